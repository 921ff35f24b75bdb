#pragma once

#include <chrono>
#include <csignal>
#include <cstdint>
#include <functional>

// When a search stops before its end, and what it tells while it runs.
namespace solve {

// How far a search has come.
struct SearchState {
    std::uint64_t nodes = 0;  // the search tree's nodes so far
    std::uint64_t found = 0;  // completions found so far
    std::chrono::steady_clock::duration elapsed{};
};

class SearchStop {
public:
    // progress, where given, is called a few times a second while a search runs.
    explicit SearchStop(std::function<void(const SearchState&)> progress = {});
    virtual ~SearchStop() = default;

    // Whether to stop now; called at every node, so it looks at the clock only now and then.
    bool stopNow(std::uint64_t nodes, std::uint64_t found);
    // Whether a search was stopped before its end.
    bool stopped() const { return stopped_; }
    // A new search begins: its nodes count on after those of the searches before.
    void nextSearch() { nodesBefore_ += nodesNow_, nodesNow_ = 0, overBudget_ = false; }
    // Each search from now on gives up past this many nodes (0: never), which is no stop of the
    // whole: the next search starts afresh.
    void budgetNodes(std::uint64_t most) { budget_ = most; }
    // Whether the last search gave up at its budget.
    bool overBudget() const { return overBudget_; }

protected:
    // Whether something outside asks the search to stop (a signal, in SignalStop).
    virtual bool asked() const { return false; }

private:
    std::function<void(const SearchState&)> progress_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point shown_;
    std::uint64_t calls_ = 0;
    std::uint64_t nodesBefore_ = 0;  // of the searches before this one, for the progress
    std::uint64_t nodesNow_ = 0;
    bool stopped_ = false;
    std::uint64_t budget_ = 0;
    bool overBudget_ = false;
};

// A search that every signal ending the program (SIGINT from Ctrl+C, SIGTERM, SIGHUP, ...) stops:
// while it lives, such a signal only sets a flag, and when it goes, the signal that came, if any,
// ends the program as it would have at once. A signal the program was set to ignore stays ignored.
class SignalStop final : public SearchStop {
public:
    explicit SignalStop(std::function<void(const SearchState&)> progress = {});
    ~SignalStop() override;
    SignalStop(const SignalStop&) = delete;
    SignalStop& operator=(const SignalStop&) = delete;

    // The signal that came, or 0.
    static int caught();
    // Puts the signals back as they were and, if one came, ends the program by it. The destructor
    // does it too, where it was not done.
    void release();

private:
    bool asked() const override { return caught() != 0; }
    bool released_ = false;
    struct sigaction before_[10]{};
};

}  // namespace solve
