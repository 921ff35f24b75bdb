// The settings through the real main window: what a start applies from "set.ini", and what each
// change of an option writes.
#include "tests/settings/WriteLock.h"
#include "tests/support/TestSupport.h"
#include "ui/Form1.h"
#include "forms/DialogSeam.h"

#include <QDir>
#include <QRandomGenerator>
#include <QTest>

#include <memory>
#include <optional>

using namespace settingstest;
using testsupport::fixture;
using testsupport::readFile;

namespace {

// refusedWrite compares the recorded messages with this value, so a change to the message in the
// window must be matched here.
const forms::DialogSeam::Message writeFailed{
    QStringLiteral("設定ファイル set.ini に書き込めません。変更はこの実行の間だけ有効です。"), 16,
    QStringLiteral("保存エラー")};

// A start of the program in a fresh current folder holding the given "set.ini", if any.
struct Start {
    // Declared before form so that it is destroyed after it: the window goes while its folder
    // still exists.
    testsupport::TempCurrentDir dir;
    std::unique_ptr<Form1> form;

    explicit Start(const std::optional<QByteArray>& file)
    {
        // The file has to be there before Form1 is built, since the settings are applied during
        // construction. std::nullopt leaves the folder empty.
        if (file)
            testsupport::writeFile(path(), *file);
        form = std::make_unique<Form1>();
    }

    QString path() const { return dir.filePath("set.ini"); }
    // Hidden entries are listed too, so a stray hidden file beside "set.ini" fails the comparison.
    QStringList entries() const
    {
        return QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    Form1Controls& ctl() { return form->controls(); }
    QRadioButton* option2() const { return form->findChild<QRadioButton*>("Option2"); }
};

// The window's four settings as one comparable value.
struct Shown {
    core::ColorValue colorMo;
    QString colorMo2;
    core::ColorValue colorHa;
    QString colorHa2;
    bool option1;
    int check1;
    bool operator==(const Shown&) const = default;
};

Shown shown(Start& start)
{
    Form1Controls& c = start.ctl();
    return {c.ColorMo->backColor(), c.ColorMo2->text(), c.ColorHa->backColor(), c.ColorHa2->text(),
            c.Option1->isChecked(), c.Check1->value()};
}

// The text has seven zeros, while black read from a file shows as "0" (the "seven zeros" row), so
// an untouched box can be told from one set to black.
const Shown atStart{0x000000, "0000000", 0xFFFFFF, "FFFFFF", false, 0};
// What the window shows after reading example.ini. Colours are shown without leading zeros:
// 0x0000FF gives "FF".
const Shown example{0x0000FF, "FF", 0xC0C0C0, "C0C0C0", true, 1};

}  // namespace

Q_DECLARE_METATYPE(Shown)
Q_DECLARE_METATYPE(std::optional<QByteArray>)

namespace QTest {
// Lets a failed QCOMPARE print both values. QTest releases the result with delete[], so it must
// come from qstrdup, which also copies the text before the temporary UTF-8 array is gone.
template <>
char* toString(const Shown& s)
{
    return qstrdup(QStringLiteral("{%1 \"%2\", %3 \"%4\", option1 %5, check1 %6}")
                       .arg(core::colorText(s.colorMo), s.colorMo2, core::colorText(s.colorHa), s.colorHa2)
                       .arg(s.option1)
                       .arg(s.check1)
                       .toUtf8()
                       .constData());
}
}  // namespace QTest

class TestSetForm1 : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { forms::DialogSeam::activate(); }
    // Runs before each test function and each data row, which the message checks rely on to see
    // only their own messages.
    void init() { forms::DialogSeam::reset(); }

    void startWithoutFile();
    void startApplies_data();
    void startApplies();
    void unreadableLineKeepsItsSetting_data();
    void unreadableLineKeepsItsSetting();
    void nextChangeWritesFourLines_data();
    void nextChangeWritesFourLines();
    void formatWritesTrueThenFalse();
    void refusedWrite_data();
    void refusedWrite();
    void randomFilesAreNeverWritten();
};

void TestSetForm1::startWithoutFile()
{
    Start start(std::nullopt);
    QCOMPARE(shown(start), atStart);
    QVERIFY(start.option2()->isChecked());
    // A start alone must not create "set.ini"; only a changed option does.
    QVERIFY(start.entries().isEmpty());
    QVERIFY(forms::DialogSeam::messages().empty());
}

// Lines past the fourth change nothing, but a file of three lines leaves all four settings as at
// start. Text is shown in its normal form: lower case becomes upper case and seven zeros become
// "0".
void TestSetForm1::startApplies_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<Shown>("expected");
    QTest::newRow("example") << "example.ini" << example;
    QTest::newRow("no CR LF after line 4") << "no_final_crlf.ini" << example;
    QTest::newRow("LF line ends") << "lf_only.ini" << example;
    QTest::newRow("six lines") << "six_lines.ini" << example;
    QTest::newRow("three lines") << "three_lines.ini" << atStart;
    QTest::newRow("lower case") << "lower_case.ini" << Shown{0xFF8000, "FF8000", 0xFFFFFF, "FFFFFF", false, 0};
    QTest::newRow("seven zeros") << "seven_zeros.ini" << Shown{0, "0", 0xFFFFFF, "FFFFFF", false, 0};
    QTest::newRow("green") << "green.ini" << Shown{0x00FF00, "FF00", 0xFFFFFF, "FFFFFF", false, 0};
}

void TestSetForm1::startApplies()
{
    QFETCH(QString, file);
    QFETCH(Shown, expected);
    const QByteArray bytes = fixture("settings/" + file);
    Start start(bytes);
    QCOMPARE(shown(start), expected);
    QCOMPARE(start.option2()->isChecked(), !expected.option1);
    QCOMPARE(readFile(start.path()), bytes);
    QCOMPARE(start.entries(), QStringList{"set.ini"});
    QVERIFY(forms::DialogSeam::messages().empty());
}

void TestSetForm1::unreadableLineKeepsItsSetting_data()
{
    QTest::addColumn<int>("line");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("colour line empty") << 1 << QByteArray("");
    QTest::newRow("colour above FFFFFF") << 1 << QByteArray("1000000");
    QTest::newRow("colour with 0x") << 1 << QByteArray("0xFF");
    QTest::newRow("background not hexadecimal") << 2 << QByteArray("C0C0CG");
    QTest::newRow("background with a sign") << 2 << QByteArray("-1");
    QTest::newRow("format a word") << 3 << QByteArray("Yes");
    QTest::newRow("format in exponent form") << 3 << QByteArray("1E0");
    QTest::newRow("progress 3") << 4 << QByteArray("3");
    QTest::newRow("progress negative") << 4 << QByteArray("-1");
    QTest::newRow("progress as a fraction") << 4 << QByteArray("1.5");
}

void TestSetForm1::unreadableLineKeepsItsSetting()
{
    QFETCH(int, line);
    QFETCH(QByteArray, text);
    QList<QByteArray> lines = fixture("settings/example.ini").split('\n');
    lines[line - 1] = text + '\r';
    const QByteArray bytes = lines.join('\n');
    Start start(bytes);

    Shown expected = example;
    // Only the unreadable line falls back to its start value; the other three still match the
    // example. A colour line sets both the swatch and its text, so both fall back together.
    switch (line) {
    case 1:
        expected.colorMo = atStart.colorMo;
        expected.colorMo2 = atStart.colorMo2;
        break;
    case 2:
        expected.colorHa = atStart.colorHa;
        expected.colorHa2 = atStart.colorHa2;
        break;
    case 3:
        expected.option1 = atStart.option1;
        break;
    default:
        expected.check1 = atStart.check1;
    }
    QCOMPARE(shown(start), expected);
    QCOMPARE(readFile(start.path()), bytes);
}

// A file of three lines counts for nothing in the next write, so it ends the same as no file. With
// six lines Check1 starts at 1, and the click clears it.
void TestSetForm1::nextChangeWritesFourLines_data()
{
    QTest::addColumn<std::optional<QByteArray>>("file");
    QTest::addColumn<QString>("written");
    QTest::newRow("no file") << std::optional<QByteArray>() << "first_tick.ini";
    QTest::newRow("three lines") << std::optional(fixture("settings/three_lines.ini")) << "first_tick.ini";
    QTest::newRow("six lines") << std::optional(fixture("settings/six_lines.ini")) << "example_cleared.ini";
}

void TestSetForm1::nextChangeWritesFourLines()
{
    QFETCH(std::optional<QByteArray>, file);
    QFETCH(QString, written);
    Start start(file);
    start.ctl().Check1->click();
    QCOMPARE(readFile(start.path()), fixture("settings/" + written));
    QCOMPARE(start.entries(), QStringList{"set.ini"});
}

void TestSetForm1::formatWritesTrueThenFalse()
{
    Start start(std::nullopt);
    start.ctl().Option1->click();
    QCOMPARE(readFile(start.path()), fixture("settings/first_option1.ini"));
    start.option2()->click();
    QCOMPARE(readFile(start.path()), fixture("settings/then_option2.ini"));
}

void TestSetForm1::refusedWrite_data()
{
    QTest::addColumn<bool>("folder");
    QTest::newRow("read-only set.ini") << false;
    QTest::newRow("read-only folder") << true;
}

// The program goes on, the window keeps what the user chose, and the user is told once for each
// run of failed writes.
void TestSetForm1::refusedWrite()
{
    QFETCH(bool, folder);
    // Too short to be applied, so both rows begin from the start values and can share the expected
    // files below.
    const QByteArray old = fixture("settings/three_lines.ini");
    Start start(folder ? std::nullopt : std::optional(old));
    // Held by pointer so the lock can be lifted midway. If a check returns early, it is still
    // released before start removes its folder.
    auto lock = std::make_unique<WriteLock>(folder ? start.dir.path() : start.path(),
                                            folder ? folderLock() : Lock::WriteBits);
    LOCK_OR_SKIP(*lock);

    start.ctl().Option1->click();
    QVERIFY(start.ctl().Option1->isChecked());
    QCOMPARE(forms::DialogSeam::messages(), std::vector{writeFailed});
    // A second failure in the same run: the choice stays in the window, but no second message
    // appears.
    start.ctl().Check1->click();
    QCOMPARE(start.ctl().Check1->value(), 1);
    QCOMPARE(forms::DialogSeam::messages().size(), std::size_t(1));
    QCOMPARE(readFile(start.path()), folder ? QByteArray() : old);
    QCOMPARE(start.entries(), folder ? QStringList{} : QStringList{"set.ini"});

    lock.reset();
    // Check1 goes from 1 back to 0 while Option1 stays chosen, so the file equals the one a single
    // click on Option1 writes. It also shows that the choice refused earlier reaches the file with
    // the next write that succeeds.
    start.ctl().Check1->click();
    QCOMPARE(readFile(start.path()), fixture("settings/first_option1.ini"));
    QCOMPARE(forms::DialogSeam::messages().size(), std::size_t(1));

    // The successful write ended the first run of failures, so the next refusal is told again. The
    // file exists by now in both rows, so the file itself is locked.
    WriteLock again(start.path(), Lock::WriteBits);
    start.option2()->click();
    QVERIFY(start.option2()->isChecked());
    QCOMPARE(forms::DialogSeam::messages(), (std::vector{writeFailed, writeFailed}));
    QCOMPARE(readFile(start.path()), fixture("settings/first_option1.ini"));
}

// Whatever a settings file holds, a start leaves it as it was, and each hex box agrees with its
// swatch or still shows its text at start.
void TestSetForm1::randomFilesAreNeverWritten()
{
    // The NUL piece needs its length given, as a plain C string would end before it. Two pieces
    // make a line: "FF" and "" stay readable, while "FF" and "ff8000" join to a value above
    // FFFFFF.
    static const QList<QByteArray> pieces{"FF",  "ff8000", "0000000", "1000000", "C0C0CG", "",   "True", "false",
                                          "-1",  "0.5",    "Yes",     " 1 ",     "2",      "3",  "+1",   "  ",
                                          "1E5", "\t",     "\r",      "\xff\xfe", QByteArray("\0", 1)};
    // A fixed seed gives the same files on every run, so a failure can be repeated.
    QRandomGenerator random(4242);
    for (int round = 0; round < 40; ++round) {
        QByteArray bytes;
        // From 0 to 6 lines, so empty, short, exact and overlong files all can occur.
        const int lines = random.bounded(7);
        for (int line = 0; line < lines; ++line) {
            bytes += pieces[random.bounded(int(pieces.size()))] + pieces[random.bounded(int(pieces.size()))];
            // Every line but the last gets a line end, the last one about half the time; about two
            // in three are CR LF.
            if (line + 1 < lines || random.bounded(2))
                bytes += random.bounded(3) ? "\r\n" : "\n";
        }
        Start start(bytes);
        QVERIFY2(readFile(start.path()) == bytes, bytes.toHex().constData());
        QCOMPARE(start.entries(), QStringList{"set.ini"});
        const Shown now = shown(start);
        // The second case is needed because the untouched box shows "0000000", while colorText
        // gives "0" for black. The background needs none, as its start text "FFFFFF" is already
        // the normal form.
        QVERIFY(now.colorMo2 == core::colorText(now.colorMo) ||
                (now.colorMo2 == atStart.colorMo2 && now.colorMo == atStart.colorMo));
        QCOMPARE(now.colorHa2, core::colorText(now.colorHa));
        QVERIFY(forms::DialogSeam::messages().empty());
    }
}

// Form1 is made of widgets, which need the application object this main creates.
QTEST_MAIN(TestSetForm1)
#include "test_set_form1.moc"
