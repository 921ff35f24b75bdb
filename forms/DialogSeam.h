#pragma once

#include "forms/Controls.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// The test seam of the dialog layer. Once activated, no real dialog or message box is ever built:
// each one takes the next queued answer (or cancels / answers with its default button when none is
// queued) and is recorded, so tests can drive every command without a modal dialog waiting.
namespace forms::DialogSeam {

enum class DialogKind { Save, Color };

// What a dialog was given when it was shown.
struct DialogShown {
    DialogKind kind;
    std::int16_t filterIndex;
    QString fileName;
    ColorValue color;
    bool cancelError;
};

struct Message {
    QString text;
    int style;
    QString title;
    bool operator==(const Message&) const = default;
};

void activate();
void deactivate();
bool active();
// Forgets every queued answer, record and hook.
void reset();

// std::nullopt answers with Cancel.
void queueSave(std::optional<QString> path);
void queueColor(std::optional<ColorValue> color);
// The button the next message box returns (MsgBoxResult).
void queueAnswer(int button);
// Called as each message box is shown, before it takes its answer.
void setMessageHook(std::function<void(const Message&)> hook);

const std::vector<DialogShown>& dialogs();
const std::vector<Message>& messages();
int beeps();

// Used by the dialog layer itself, only while the seam is active: each records what was shown.
std::optional<QString> takeSaveAnswer(const DialogShown& shown);
std::optional<ColorValue> takeColorAnswer(const DialogShown& shown);
int takeMessageAnswer(const Message& message, int defaultButton);
void recordBeep();

}  // namespace forms::DialogSeam
