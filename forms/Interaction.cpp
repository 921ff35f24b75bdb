#include "forms/Interaction.h"

#include "forms/DialogSeam.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QTranslator>
#include <QUrl>

namespace forms {

namespace {

bool isYesNo(int style)
{
    return (style & 0xF) == MsgBoxStyle::YesNo;
}

}  // namespace

std::unique_ptr<QMessageBox> makeMessageBox(const QString& text, int style, const QString& title)
{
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
    const bool yesNo = isYesNo(style);
    auto box = std::make_unique<QMessageBox>(icon, title, text,
                                             yesNo ? (QMessageBox::Yes | QMessageBox::No) : QMessageBox::Ok,
                                             QApplication::activeWindow());
    box->setWindowModality(Qt::ApplicationModal);
    box->setDefaultButton(yesNo ? QMessageBox::Yes : QMessageBox::Ok);
    return box;
}

int MsgBox(const QString& text, int style, const QString& title)
{
    // The box blocks the windows beneath it, and what reaches a blocked window is dropped: a close
    // asked for while a long save let no events through would be lost. What arrived before the box
    // is delivered first, while the windows can still take it.
    DoEvents();
    const bool yesNo = isYesNo(style);
    if (DialogSeam::active())
        return DialogSeam::takeMessageAnswer({text, style, title}, yesNo ? MsgBoxResult::Yes : MsgBoxResult::Ok);
    const int pressed = makeMessageBox(text, style, title)->exec();
    if (yesNo)
        return pressed == QMessageBox::Yes ? MsgBoxResult::Yes : MsgBoxResult::No;
    return MsgBoxResult::Ok;
}

void DoEvents()
{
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
    auto* translator = new QTranslator(qApp);
    if (!translator->load(QStringLiteral("qtbase_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

}  // namespace forms
