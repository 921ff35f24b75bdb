/*
 * Holds the queued answers and the records that stand in for real dialogs. Callers queue answers
 * in advance; each take function first records what was shown, then removes the front answer of
 * its own queue. All of it lives in one state object shared by the whole process, so it carries
 * over from one use to the next until reset.
 */
#include "forms/DialogSeam.h"

#include <deque>

namespace forms::DialogSeam {
namespace {

// An answer that is either a value or Cancel.
template <typename T>
struct Answer {
    bool cancel;
    T value;
};

struct State {
    bool active = false;
    std::deque<Answer<QString>> saves;
    std::deque<Answer<ColorValue>> colors;
    std::deque<int> answers;
    std::function<void(const Message&)> messageHook;
    std::vector<DialogShown> dialogs;
    std::vector<Message> messages;
    int beeps = 0;
};

State& state()
{
    static State s;
    return s;
}

template <typename T>
std::optional<T> takeFront(std::deque<Answer<T>>& queue)
{
    // An empty queue and a queued Cancel both return nullopt, but only the queued Cancel is
    // removed. After "a.csv" and a Cancel are queued, the first call returns the path, and the
    // second and third both cancel.
    if (queue.empty() || queue.front().cancel) {
        if (!queue.empty())
            queue.pop_front();
        return std::nullopt;
    }
    T value = std::move(queue.front().value);
    queue.pop_front();
    return value;
}

}  // namespace

void activate() { state().active = true; }
void deactivate() { state().active = false; }
bool active() { return state().active; }

void reset()
{
    // The active flag outlives the reset, so clearing the queues does not bring real dialogs back.
    const bool wasActive = state().active;
    state() = State{};
    state().active = wasActive;
}

// The empty string beside a Cancel only fills the field; takeFront checks cancel first and never
// returns it.
void queueSave(std::optional<QString> path) { state().saves.push_back({!path, path.value_or(QString())}); }
void queueColor(std::optional<ColorValue> color) { state().colors.push_back({!color, color.value_or(0)}); }
void queueAnswer(int button) { state().answers.push_back(button); }
void setMessageHook(std::function<void(const Message&)> hook) { state().messageHook = std::move(hook); }

const std::vector<DialogShown>& dialogs() { return state().dialogs; }
const std::vector<Message>& messages() { return state().messages; }
int beeps() { return state().beeps; }

std::optional<QString> takeSaveAnswer(const DialogShown& shown)
{
    state().dialogs.push_back(shown);
    return takeFront(state().saves);
}

std::optional<ColorValue> takeColorAnswer(const DialogShown& shown)
{
    state().dialogs.push_back(shown);
    return takeFront(state().colors);
}

int takeMessageAnswer(const Message& message, int defaultButton)
{
    state().messages.push_back(message);
    // The hook runs from a copy, so it may replace itself or call reset while running. The queue
    // is looked at afterwards, so the hook can still queue the answer to this very message.
    if (auto hook = state().messageHook)
        hook(message);
    if (state().answers.empty())
        return defaultButton;
    const int answer = state().answers.front();
    state().answers.pop_front();
    return answer;
}

void recordBeep() { ++state().beeps; }

}  // namespace forms::DialogSeam
