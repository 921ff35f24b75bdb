// Set on its own, with stand-alone controls wired like the main window's: where the file is, how
// a write that cannot be done leaves the old file, and the applying state.
#include "settings/Set.h"
#include "tests/settings/WriteLock.h"
#include "tests/support/TestSupport.h"
#include "forms/DialogSeam.h"

#include <QDir>
#include <QGroupBox>
#include <QTest>

#include <optional>
#include <stdexcept>

using namespace settingstest;
using testsupport::fixture;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// Compared whole with what the seam recorded, so a change to the text, the number or the title in
// Set has to be made here too.
const forms::DialogSeam::Message writeFailed{
    QStringLiteral("設定ファイル set.ini に書き込めません。変更はこの実行の間だけ有効です。"), 16,
    QStringLiteral("保存エラー")};

// The controls that Set reaches, at their values at start, with change handlers that save.
struct Controls {
    // Declared first because the controls below take its address as their parent. Members are
    // destroyed in reverse order, so settings and form are gone before the window deletes its
    // children.
    QWidget window;
    forms::ColorSwatch* ColorMo = new forms::ColorSwatch(&window);
    forms::ColorSwatch* ColorHa = new forms::ColorSwatch(&window);
    QLineEdit* ColorMo2 = new QLineEdit(QStringLiteral("0000000"), &window);
    QLineEdit* ColorHa2 = new QLineEdit(QStringLiteral("FFFFFF"), &window);
    QGroupBox* Frame2 = new QGroupBox(&window);
    // Both radio buttons share Frame2 as parent, which makes them exclusive: checking one unchecks
    // the other.
    QRadioButton* Option2 = new QRadioButton(Frame2);
    QRadioButton* Option1 = new QRadioButton(Frame2);
    forms::ValueCheckBox* Check1 = new forms::ValueCheckBox(Frame2);
    Form1Controls form;
    // Built before the constructor body runs, while the pointers in form are not yet assigned. The
    // body fills them before anything can call SetRead or SetWrite.
    Set settings{form};

    Controls()
    {
        ColorHa->setBackColor(0xFFFFFF);
        Option2->setChecked(true);
        form.Check1 = Check1;
        form.Option1 = Option1;
        form.ColorMo = ColorMo;
        form.ColorHa = ColorHa;
        form.ColorMo2 = ColorMo2;
        form.ColorHa2 = ColorHa2;
        const auto save = [this] { settings.SetWrite(); };
        // Connected only after the starting values are set, so that building the controls saves
        // nothing. Option2 has no handler: a switch between the two options saves once, through
        // Option1.
        QObject::connect(Option1, &QRadioButton::toggled, save);
        QObject::connect(Check1, &QCheckBox::stateChanged, save);
        QObject::connect(ColorMo2, &QLineEdit::textChanged, save);
        QObject::connect(ColorHa2, &QLineEdit::textChanged, save);
    }
};

QStringList entries(const QString& folder)
{
    // Hidden and system entries are listed too, so that a temporary file left behind by a write
    // would show in the comparison.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

}  // namespace

class TestSetWrite : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { forms::DialogSeam::activate(); }
    void init() { forms::DialogSeam::reset(); }

    void pathIsFixedAtStart();
    void refusedWriteLeavesTheOldFile_data();
    void refusedWriteLeavesTheOldFile();
    void folderWithoutNewFilesRewritesInPlace();
    void unreadableFileAppliesNothing();
    void applyingEndsWhenAHandlerThrows();
};

void TestSetWrite::pathIsFixedAtStart()
{
    testsupport::TempCurrentDir start;
    writeFile(start.filePath("set.ini"), fixture("settings/example.ini"));
    // Must be built while start is the current folder, since the path is settled here and not at
    // the first read or write.
    Controls controls;
    QCOMPARE(controls.settings.path(), start.filePath("set.ini"));

    testsupport::TempCurrentDir elsewhere;
    writeFile(elsewhere.filePath("set.ini"), fixture("settings/first_tick.ini"));
    controls.settings.SetRead();
    // "FF" is the colour in example.ini, the file in start, so SetRead did not look in the folder
    // that is current now.
    QCOMPARE(controls.ColorMo2->text(), QStringLiteral("FF"));

    // The value goes from 1, as read, to 0. Only a real change emits stateChanged and so saves.
    controls.Check1->setValue(0);
    QCOMPARE(readFile(start.filePath("set.ini")), fixture("settings/example_cleared.ini"));
    QCOMPARE(readFile(elsewhere.filePath("set.ini")), fixture("settings/first_tick.ini"));
}

void TestSetWrite::refusedWriteLeavesTheOldFile_data()
{
    QTest::addColumn<QString>("locked");  // "set.ini", "." for the folder, or "" for none
    QTest::addColumn<int>("lock");
    QTest::addColumn<bool>("folderAsFile");
    QTest::newRow("file without write permission") << "set.ini" << int(Lock::WriteBits) << false;
    QTest::newRow("immutable file") << "set.ini" << int(Lock::Immutable) << false;
    QTest::newRow("folder takes no new file") << "." << int(folderLock()) << false;
    // With an empty name no lock is taken, so the 0 is never used as a Lock.
    QTest::newRow("set.ini is a folder") << "" << 0 << true;
}

void TestSetWrite::refusedWriteLeavesTheOldFile()
{
    QFETCH(QString, locked);
    QFETCH(int, lock);
    QFETCH(bool, folderAsFile);

    testsupport::TempCurrentDir dir;
    const QString path = dir.filePath("set.ini");
    // The row that locks the folder gets no set.ini, so the write there would have to create one.
    // With a file already present the write succeeds in place, as
    // folderWithoutNewFilesRewritesInPlace shows.
    if (folderAsFile)
        QVERIFY(QDir(dir.path()).mkdir("set.ini"));
    else if (locked == "set.ini")
        writeFile(path, fixture("settings/six_lines.ini"));
    const QStringList before = entries(dir.path());
    Controls controls;
    // Optional because one row needs no lock. Declared after dir, so it is destroyed before the
    // folder is.
    std::optional<WriteLock> hold;
    if (!locked.isEmpty()) {
        hold.emplace(dir.filePath(locked), static_cast<Lock>(lock));
        LOCK_OR_SKIP(*hold);
    }

    controls.Option1->setChecked(true);

    QVERIFY(controls.Option1->isChecked());
    QCOMPARE(forms::DialogSeam::messages(), std::vector{writeFailed});
    // The same names as before also means that the failed attempt left no temporary file.
    QCOMPARE(entries(dir.path()), before);
    if (locked == "set.ini")
        QCOMPARE(readFile(path), fixture("settings/six_lines.ini"));
}

void TestSetWrite::folderWithoutNewFilesRewritesInPlace()
{
    testsupport::TempCurrentDir dir;
    writeFile(dir.filePath("set.ini"), fixture("settings/six_lines.ini"));
    Controls controls;
    // Read before the folder is locked, so Check1 stands at 1 and setting it to 0 below is a
    // change that saves.
    controls.settings.SetRead();
    WriteLock hold(dir.path(), folderLock());
    LOCK_OR_SKIP(hold);

    controls.Check1->setValue(0);

    QCOMPARE(readFile(dir.filePath("set.ini")), fixture("settings/example_cleared.ini"));
    QCOMPARE(entries(dir.path()), QStringList{"set.ini"});
    QVERIFY(forms::DialogSeam::messages().empty());
}

void TestSetWrite::unreadableFileAppliesNothing()
{
    testsupport::TempCurrentDir dir;
    QVERIFY(QDir(dir.path()).mkdir("set.ini"));
    Controls controls;
    // A read that fails is silent, unlike a write that fails: the controls keep the values that
    // Controls gave them, and no message appears.
    controls.settings.SetRead();
    QCOMPARE(controls.ColorMo->backColor(), 0u);
    QCOMPARE(controls.ColorMo2->text(), QStringLiteral("0000000"));
    QCOMPARE(controls.ColorHa->backColor(), 0xFFFFFFu);
    QVERIFY(controls.Option2->isChecked());
    QCOMPARE(controls.Check1->value(), 0);
    QVERIFY(forms::DialogSeam::messages().empty());
}

// A handler that throws while the settings are applied must not leave saving switched off.
void TestSetWrite::applyingEndsWhenAHandlerThrows()
{
    testsupport::TempCurrentDir dir;
    writeFile(dir.filePath("set.ini"), fixture("settings/example.ini"));
    Controls controls;
    // Runs after the save handler, since slots are called in the order they were connected. The
    // save handler is therefore also called while the settings are applied, and must write nothing
    // then.
    const auto throwing = QObject::connect(controls.Check1, &QCheckBox::stateChanged, [] {
        throw std::runtime_error("handler failed");
    });
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, controls.settings.SetRead());
    // Without this the change of Check1 below would throw again.
    QObject::disconnect(throwing);
    QCOMPARE(readFile(dir.filePath("set.ini")), fixture("settings/example.ini"));

    // The hex boxes were not reached before the throw.
    controls.Check1->setValue(0);
    // The file now holds option 1, a cleared check and the colours at start. Option1 had been
    // applied before Check1 threw, and this save went through.
    QCOMPARE(readFile(dir.filePath("set.ini")), fixture("settings/first_option1.ini"));
}

QTEST_MAIN(TestSetWrite)
#include "test_set_write.moc"
