#pragma once

#include <QString>
#include <memory>

class QMessageBox;

namespace forms {

// Message box styles: a button set plus an icon.
namespace MsgBoxStyle {
inline constexpr int OkOnly = 0;
inline constexpr int YesNo = 4;
inline constexpr int Critical = 16;
inline constexpr int Information = 64;
}  // namespace MsgBoxStyle

// Buttons as the message box returns them.
namespace MsgBoxResult {
inline constexpr int Ok = 1;
inline constexpr int Yes = 6;
inline constexpr int No = 7;
}  // namespace MsgBoxResult

// A modal message box; returns the button pressed. The events that arrived before it are let
// through first.
int MsgBox(const QString& text, int style, const QString& title);

// The box MsgBox shows for a style, before it is shown.
std::unique_ptr<QMessageBox> makeMessageBox(const QString& text, int style, const QString& title);

// Handles the window events that are waiting, then returns.
void DoEvents();

void Beep();

// Opens a document (a bare file name, looked up in the current folder) or an address such as
// "mailto:..." or "https://..." with the desktop's default handler. Reports nothing.
void ShellOpen(const QString& target);

// Loads Qt's own Japanese translation, so the dialogs and message boxes speak Japanese whatever
// the system locale. Returns false where the translation is not installed.
bool installJapaneseTranslation();

}  // namespace forms
