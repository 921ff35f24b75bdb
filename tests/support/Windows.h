#pragma once

// Windows left when a test has run. Each test program's cleanup() closes every window and checks
// that none is left, so that no window of one test steals the activation in the next.

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <algorithm>

// Whether any window is still shown: when none is, the program ends.
inline bool anyWindowVisible()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    return std::any_of(windows.cbegin(), windows.cend(), [](const QWidget* w) { return w->isVisible(); });
}

inline void closeAllWindows()
{
    QApplication::closeAllWindows();
    // Windows that refuse the window system's close, such as About, still take the program's.
    for (QWidget* window : QApplication::topLevelWidgets())
        window->close();
}

#define CLOSE_ALL_AND_VERIFY_NONE_LEFT()                                                   \
    do {                                                                                   \
        closeAllWindows();                                                                 \
        QTRY_VERIFY2(QApplication::topLevelWidgets().isEmpty(), "a window is still open"); \
    } while (false)
