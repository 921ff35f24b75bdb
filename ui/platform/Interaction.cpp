/*
 * Wraps Qt's message boxes, event processing, beeps, opening of files or links and translation
 * loading in free functions. While DialogSeam is active, MsgBox takes its answer from there
 * instead of showing a box.
 */
#include "ui/platform/Interaction.h"

#include "ui/platform/DialogSeam.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QTranslator>
#include <QUrl>

namespace platform {

int MsgBox(const QString& text, int style, const QString& title)
{
    // The low four bits of style choose the buttons and the next four the icon, so each is masked
    // before comparing.
    const bool yesNo = (style & 0xF) == MsgBoxStyle::YesNo;
    const int defaultButton = yesNo ? MsgBoxResult::Yes : MsgBoxResult::Ok;
    if (DialogSeam::active())
        return DialogSeam::takeMessageAnswer({text, style, title}, defaultButton);

    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (style & 0xF0) {
    case MsgBoxStyle::Critical:
        icon = QMessageBox::Critical;
        break;
    case MsgBoxStyle::Information:
        icon = QMessageBox::Information;
        break;
    default:
        break;
    }
    QMessageBox box(icon, title, text, yesNo ? (QMessageBox::Yes | QMessageBox::No) : QMessageBox::Ok,
                    QApplication::activeWindow());
    box.setWindowModality(Qt::ApplicationModal);
    box.setDefaultButton(yesNo ? QMessageBox::Yes : QMessageBox::Ok);
    const int pressed = box.exec();
    // Any result but Yes counts as No, so dismissing the box never confirms.
    if (yesNo)
        return pressed == QMessageBox::Yes ? MsgBoxResult::Yes : MsgBoxResult::No;
    return MsgBoxResult::Ok;
}

void DoEvents()
{
    // Handlers for pending events run inside this call, so the caller's state may have changed
    // when it returns.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void Beep()
{
    if (DialogSeam::active())
        DialogSeam::recordBeep();
    QApplication::beep();
}

void ShellOpen(const QString& target)
{
    const QUrl url = target.contains(u':') ? QUrl(target, QUrl::TolerantMode)
                                           : QUrl::fromLocalFile(QDir::current().absoluteFilePath(target));
    QDesktopServices::openUrl(url);
}

bool installJapaneseTranslation()
{
    // qApp owns the translator once it is installed, so the application object must exist before
    // this call.
    auto* translator = new QTranslator(qApp);
    if (!translator->load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

}  // namespace platform
