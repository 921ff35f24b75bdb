#include "help/Help.h"

#include "forms/Interaction.h"
#include "help/About.h"

#include <QPointer>

namespace Help {
namespace {

// The one About window while it is open; it deletes itself on closing, which clears this.
QPointer<About>& aboutWindow()
{
    static QPointer<About> window;
    return window;
}

}  // namespace

void M_H_M_Click()
{
    forms::ShellOpen(QStringLiteral("klv.htm"));
}

void M_H_A_Click()
{
    QPointer<About>& about = aboutWindow();
    if (!about)
        about = new About;
    about->show();
    about->raise();
    about->activateWindow();
}

}  // namespace Help
