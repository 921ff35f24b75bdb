// Module Set through the real main window: what a start applies from "set.ini", what each change
// of an option writes, and what the file's name may be besides a file of settings: nothing of it
// is ever followed, waited on, read whole or written through.

#include "tests/support/Faults.h"
#include "tests/support/FormFixture.h"

#include <QDir>
#include <QRadioButton>
#include <QRandomGenerator>
#include <fcntl.h>
#include <optional>
#include <stdexcept>
#include <unistd.h>

using testsupport::fixture;
using testsupport::readFile;
using testsupport::snapshot;
using testsupport::writeFile;
using namespace Qt::StringLiterals;

namespace {

// The window's four settings as one comparable value.
struct Shown {
    core::ColorValue colorMo;
    // Compared apart from the colour because one colour can have two texts: black is "0000000" at
    // start but "0" once read from a file.
    QString colorMo2;
    core::ColorValue colorHa;
    QString colorHa2;
    bool option1;
    int check1;
    bool operator==(const Shown&) const = default;
};

Shown shown(FormFixture& f)
{
    Form1Controls& c = f.ctl();
    return {c.ColorMo->backColor(), c.ColorMo2->text(), c.ColorHa->backColor(), c.ColorHa2->text(),
            c.Option1->isChecked(), c.Check1->value()};
}

QRadioButton* option2(FormFixture& f)
{
    return f.child<QRadioButton>("Option2");
}

// The seven zeros are the box's own text at start, not what colorText gives for black.
const Shown atStart{0x000000, "0000000", 0xFFFFFF, "FFFFFF", false, 0};
const Shown example{0x0000FF, "FF", 0xC0C0C0, "C0C0C0", true, 1};

// What stands where set.ini is looked for.
enum class Name { ReadOnlyFile, ImmutableFile, Folder, Fifo, Device, LinkToFile, LinkToDevice, SparseHuge,
                  SparseEmpty };

// Makes it in folder (the start folder); anything a link points at goes into elsewhere. False
// where it cannot be made here (a device node needs root).
bool make(Name name, const QString& folder, const QString& elsewhere)
{
    const QString path = folder + u"/set.ini"_s;
    // Writes the given bytes, then extends the file to 100 GiB with a hole that reads as zeros and
    // takes no disk space. The cast comes before the shift because 100 << 30 is 107374182400, too
    // large for a 32-bit int.
    const auto sparse = [&](const QByteArray& start) {
        writeFile(path, start);
        return ::truncate(QFile::encodeName(path).constData(), off_t(100) << 30) == 0;
    };
    switch (name) {
    case Name::ReadOnlyFile:
        writeFile(path, fixture(u"settings/three_lines.ini"_s));
        // Only the file loses its write permission. The folder would still allow a new file to
        // replace it, so the refusal expected in refusedWrite has to come from the file's own
        // permissions.
        return QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    case Name::ImmutableFile:
        writeFile(path, fixture(u"settings/three_lines.ini"_s));
        // Only the content is made here. The caller sets the immutable flag afterwards, since the
        // file could not be written once it is set.
        return true;
    case Name::Folder:
        return QDir().mkdir(path);
    case Name::Fifo:
        return faults::makeFifo(path);
    case Name::Device:
        return faults::makeDeviceNode(path, true);
    case Name::LinkToFile:
        writeFile(elsewhere + u"/kept.ini"_s, fixture(u"settings/example.ini"_s));
        return QFile::link(elsewhere + u"/kept.ini"_s, path);
    case Name::LinkToDevice:
        // The link is made only if the node was, so a failure leaves no dangling link behind.
        return faults::makeDeviceNode(elsewhere + u"/zero"_s, true) && QFile::link(elsewhere + u"/zero"_s, path);
    case Name::SparseHuge:
        return sparse(fixture(u"settings/example.ini"_s));
    case Name::SparseEmpty:
        return sparse({});
    }
    return false;
}

}  // namespace

// QTest needs these to carry the types in data columns and fetch them again. The macro specialises
// a Qt template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Shown)
Q_DECLARE_METATYPE(Name)
Q_DECLARE_METATYPE(std::optional<QByteArray>)

namespace QTest {
// Used by QCOMPARE to print both values when they differ. It must be declared before the first
// comparison of two Shown values. QTest frees the result with delete[], hence qstrdup.
template <>
char* toString(const Shown& s)
{
    return qstrdup(u"{%1 \"%2\", %3 \"%4\", option1 %5, check1 %6}"_s
                       .arg(core::colorText(s.colorMo), s.colorMo2, core::colorText(s.colorHa), s.colorHa2)
                       .arg(s.option1)
                       .arg(s.check1)
                       .toUtf8()
                       .constData());
}
}  // namespace QTest

class TestSettings : public QObject {
    Q_OBJECT
private slots:
    // Runs after each test function and after each data row, also when one has failed.
    void cleanup() { CLOSE_ALL_AND_VERIFY_NONE_LEFT(); }

    void startWithoutFile();
    void startApplies_data();
    void startApplies();
    void unreadableLineKeepsItsSetting_data();
    void unreadableLineKeepsItsSetting();
    void whatTheNameIsAtStart_data();
    void whatTheNameIsAtStart();
    void nextChangeWritesFourLines_data();
    void nextChangeWritesFourLines();
    void formatWritesTrueThenFalse();
    void pathIsFixedAtStart();
    void linkIsReplacedNotWrittenThrough_data();
    void linkIsReplacedNotWrittenThrough();
    void refusedWrite_data();
    void refusedWrite();
    void failureIsToldOncePerStreak();
    void folderWithoutNewFilesRewritesInPlace();
    void applyingEndsWhenAHandlerThrows();
    void randomFilesAreNeverWritten();
};

void TestSettings::startWithoutFile()
{
    FormFixture f;
    QCOMPARE(shown(f), atStart);
    QVERIFY(option2(f)->isChecked());
    // A start alone creates no settings file; the first change does.
    QVERIFY(testsupport::entries(f.dir.path()).isEmpty());
    QVERIFY(forms::DialogSeam::messages().empty());
}

void TestSettings::startApplies_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<Shown>("expected");
    QTest::newRow("example") << "example.ini" << example;
    QTest::newRow("no CR LF after line 4") << "no_final_crlf.ini" << example;
    QTest::newRow("LF line ends") << "lf_only.ini" << example;
    QTest::newRow("six lines") << "six_lines.ini" << example;
    // Fewer than four lines apply nothing at all, not even the lines that are there. More than
    // four, as in the row above, apply the first four.
    QTest::newRow("three lines") << "three_lines.ini" << atStart;
    QTest::newRow("lower case") << "lower_case.ini" << Shown{0xFF8000, "FF8000", 0xFFFFFF, "FFFFFF", false, 0};
    // The box shows "0" and no longer the "0000000" it has at start, which proves that the line
    // was applied even though the colour is the same.
    QTest::newRow("seven zeros") << "seven_zeros.ini" << Shown{0, "0", 0xFFFFFF, "FFFFFF", false, 0};
    QTest::newRow("green") << "green.ini" << Shown{0x00FF00, "FF00", 0xFFFFFF, "FFFFFF", false, 0};
}

void TestSettings::startApplies()
{
    QFETCH(QString, file);
    QFETCH(Shown, expected);
    const QByteArray bytes = fixture("settings/" + file);
    FormFixture f(bytes);
    QCOMPARE(shown(f), expected);
    QCOMPARE(option2(f)->isChecked(), !expected.option1);
    // The folder holds one regular file with the same bytes. Applying the settings changes the
    // controls, and a save set off by that would show here, for example as LF line ends turned
    // into CR LF.
    QCOMPARE(snapshot(f.dir.path()), (QMap<QString, QByteArray>{{u"set.ini"_s, "file " + bytes}}));
    QVERIFY(forms::DialogSeam::messages().empty());
}

void TestSettings::unreadableLineKeepsItsSetting_data()
{
    QTest::addColumn<int>("line");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("colour line empty") << 1 << QByteArray("");
    QTest::newRow("colour above FFFFFF") << 1 << QByteArray("1000000");
    // General number conversions often accept a prefix, a sign or an exponent. These rows make
    // sure that such forms are refused and not read as a value.
    QTest::newRow("colour with 0x") << 1 << QByteArray("0xFF");
    QTest::newRow("background not hexadecimal") << 2 << QByteArray("C0C0CG");
    QTest::newRow("background with a sign") << 2 << QByteArray("-1");
    QTest::newRow("format a word") << 3 << QByteArray("Yes");
    QTest::newRow("format in exponent form") << 3 << QByteArray("1E0");
    QTest::newRow("progress 3") << 4 << QByteArray("3");
    QTest::newRow("progress negative") << 4 << QByteArray("-1");
    QTest::newRow("progress as a fraction") << 4 << QByteArray("1.5");
}

void TestSettings::unreadableLineKeepsItsSetting()
{
    QFETCH(int, line);
    QFETCH(QByteArray, text);
    QList<QByteArray> lines = fixture(u"settings/example.ini"_s).split('\n');
    lines[line - 1] = text + '\r';
    const QByteArray bytes = lines.join('\n');
    FormFixture f(bytes);

    // Starts from the whole example and puts back one setting, so the other three lines must still
    // be applied. A colour line stands for two fields, the swatch and its hex box.
    Shown expected = example;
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
    QCOMPARE(shown(f), expected);
    // The unreadable line also stays in the file: it is neither corrected nor removed by the
    // start.
    QCOMPARE(readFile(f.settingsPath()), bytes);
}

void TestSettings::whatTheNameIsAtStart_data()
{
    QTest::addColumn<Name>("name");
    QTest::addColumn<Shown>("expected");
    QTest::newRow("a folder") << Name::Folder << atStart;
    // Opening a FIFO to read normally waits for a writer, so a mistake here would show as a start
    // that hangs rather than as a failed comparison.
    QTest::newRow("a FIFO") << Name::Fifo << atStart;
    QTest::newRow("a device node") << Name::Device << atStart;
    QTest::newRow("a link to a device node") << Name::LinkToDevice << atStart;
    QTest::newRow("a link to a file") << Name::LinkToFile << example;
    QTest::newRow("100 GB, four lines first") << Name::SparseHuge << example;
    QTest::newRow("100 GB of nothing") << Name::SparseEmpty << atStart;
}

// Only a regular file is read, and only its start: the window opens at once with what it holds.
void TestSettings::whatTheNameIsAtStart()
{
    QFETCH(Name, name);
    QFETCH(Shown, expected);
    // Both folders are declared before the window, so they outlive it.
    const QTemporaryDir folder;
    const QTemporaryDir elsewhere;
    if (!make(name, folder.path(), elsewhere.path()))
        QSKIP("cannot make it here: a device node needs root");
    // Taken before the window exists, so that whatever the start itself might change is seen.
    const auto before = snapshot(folder.path());

    // No bytes are given, so the fixture uses the folder as make left it.
    FormFixture f(std::nullopt, folder.path());

    QCOMPARE(shown(f), expected);
    QVERIFY(forms::DialogSeam::messages().empty());
    QCOMPARE(snapshot(folder.path()), before);
}

void TestSettings::nextChangeWritesFourLines_data()
{
    // Optional, so that a missing file can be told from an empty one.
    QTest::addColumn<std::optional<QByteArray>>("file");
    QTest::addColumn<QString>("written");
    QTest::newRow("no file") << std::optional<QByteArray>() << "first_tick.ini";
    // Three lines apply nothing, so the tick is written along with the values at start, just as
    // without a file.
    QTest::newRow("three lines") << std::optional(fixture(u"settings/three_lines.ini"_s)) << "first_tick.ini";
    // Here the example is applied and Check1 starts at 1, so the click clears it. Lines five and
    // six are gone from the file afterwards.
    QTest::newRow("six lines") << std::optional(fixture(u"settings/six_lines.ini"_s)) << "example_cleared.ini";
}

void TestSettings::nextChangeWritesFourLines()
{
    QFETCH(std::optional<QByteArray>, file);
    QFETCH(QString, written);
    FormFixture f(file);
    f.ctl().Check1->click();
    QCOMPARE(snapshot(f.dir.path()), (QMap<QString, QByteArray>{{u"set.ini"_s, "file " + fixture("settings/" + written)}}));
}

void TestSettings::formatWritesTrueThenFalse()
{
    FormFixture f;
    f.ctl().Option1->click();
    QCOMPARE(readFile(f.settingsPath()), fixture(u"settings/first_option1.ini"_s));
    // Checking Option2 unchecks Option1, and that change has to be saved as well.
    option2(f)->click();
    QCOMPARE(readFile(f.settingsPath()), fixture(u"settings/then_option2.ini"_s));
}

// A file dialog that changes folders never scatters settings files elsewhere.
void TestSettings::pathIsFixedAtStart()
{
    FormFixture f(fixture(u"settings/example.ini"_s));
    QCOMPARE(f.form->settings().path(), f.settingsPath());
    const QTemporaryDir elsewhere;
    writeFile(elsewhere.filePath(u"set.ini"_s), fixture(u"settings/first_tick.ini"_s));
    // Declared after elsewhere, so it is destroyed before that folder is removed.
    const testsupport::CurrentDir moved(elsewhere.path());

    f.form->settings().SetRead();
    // The window has shown "FF" since its start. Reading the other file, which holds the colours
    // at start, would have changed it.
    QCOMPARE(f.ctl().ColorMo2->text(), u"FF"_s);
    f.ctl().Check1->setValue(0);

    QCOMPARE(readFile(f.settingsPath()), fixture(u"settings/example_cleared.ini"_s));
    QCOMPARE(readFile(elsewhere.filePath(u"set.ini"_s)), fixture(u"settings/first_tick.ini"_s));
}

void TestSettings::linkIsReplacedNotWrittenThrough_data()
{
    QTest::addColumn<Name>("name");
    QTest::newRow("a link to a file elsewhere") << Name::LinkToFile;
    QTest::newRow("a link to a device node") << Name::LinkToDevice;
}

// Nothing outside the start folder is ever written: the link gives way to a file of its own.
void TestSettings::linkIsReplacedNotWrittenThrough()
{
    QFETCH(Name, name);
    const QTemporaryDir folder;
    const QTemporaryDir elsewhere;
    if (!make(name, folder.path(), elsewhere.path()))
        QSKIP("cannot make it here: a device node needs root");
    const auto outside = snapshot(elsewhere.path());
    FormFixture f(std::nullopt, folder.path());

    // The new value must differ from the one shown, or nothing is saved. Through the link to a
    // file the window read 1, so it is set to 0; behind the device node nothing was read and it
    // stands at 0, so it is set to 1.
    f.ctl().Check1->setValue(name == Name::LinkToFile ? 0 : 1);

    const QByteArray written = name == Name::LinkToFile ? fixture(u"settings/example_cleared.ini"_s)
                                                        : fixture(u"settings/first_tick.ini"_s);
    // The word "file" in the snapshot shows that a regular file now stands where the link was.
    QCOMPARE(snapshot(folder.path()), (QMap<QString, QByteArray>{{u"set.ini"_s, "file " + written}}));
    QCOMPARE(snapshot(elsewhere.path()), outside);
    QVERIFY(forms::DialogSeam::messages().empty());
}

void TestSettings::refusedWrite_data()
{
    QTest::addColumn<Name>("name");
    QTest::newRow("set.ini without write permission") << Name::ReadOnlyFile;
    QTest::newRow("an immutable set.ini") << Name::ImmutableFile;
    QTest::newRow("set.ini is a folder") << Name::Folder;
    QTest::newRow("set.ini is a FIFO") << Name::Fifo;
    QTest::newRow("set.ini is a device node") << Name::Device;
}

// The program goes on, the window keeps what the user chose, the user is told once, and what
// stands at the name is left as it was.
void TestSettings::refusedWrite()
{
    QFETCH(Name, name);
    const QTemporaryDir folder;
    // None of the rows here is a link, so the second folder is not used and the first can serve
    // for both.
    if (!make(name, folder.path(), folder.path()))
        QSKIP("cannot make it here: a device node needs root");
    // Locked after make has written the content, and destroyed before folder, which is declared
    // earlier.
    std::optional<faults::Immutable> lock;
    if (name == Name::ImmutableFile) {
        lock.emplace(folder.path() + u"/set.ini"_s);
        HELD_OR_SKIP(*lock);
    }
    FormFixture f(std::nullopt, folder.path());
    const auto before = snapshot(folder.path());

    // Two changes mean two refused writes, yet only one message is expected below.
    f.ctl().Option1->click();
    f.ctl().Check1->click();

    QVERIFY(f.ctl().Option1->isChecked());
    QCOMPARE(f.ctl().Check1->value(), 1);
    QCOMPARE(forms::DialogSeam::messages(), Messages{expected::SettingsNotSaved});
    QCOMPARE(snapshot(folder.path()), before);
}

void TestSettings::failureIsToldOncePerStreak()
{
    // Three lines apply nothing, so the window begins at its starting values while a file is
    // already there to be made read-only.
    FormFixture f(fixture(u"settings/three_lines.ini"_s));
    const auto readOnly = [&] {
        QFile::setPermissions(f.settingsPath(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    };
    readOnly();
    f.ctl().Option1->click();
    f.ctl().Check1->click();
    QCOMPARE(forms::DialogSeam::messages(), Messages{expected::SettingsNotSaved});

    QVERIFY(QFile::setPermissions(f.settingsPath(), QFile::ReadOwner | QFile::WriteOwner));
    // The third change is the first that can be written. It saves everything the window shows,
    // including the option chosen while writes were refused: option 1 is on, and the check is back
    // at 0 after two clicks.
    f.ctl().Check1->click();
    QCOMPARE(readFile(f.settingsPath()), fixture(u"settings/first_option1.ini"_s));
    QCOMPARE(forms::DialogSeam::messages().size(), std::size_t(1));

    // The successful write ended the first streak, so the next refusal is told again. That makes
    // two messages in all.
    readOnly();
    option2(f)->click();
    QVERIFY(option2(f)->isChecked());
    QCOMPARE(forms::DialogSeam::messages(), (Messages{expected::SettingsNotSaved, expected::SettingsNotSaved}));
    // The file keeps the last state that could be saved, although the window has moved on to
    // option 2.
    QCOMPARE(readFile(f.settingsPath()), fixture(u"settings/first_option1.ini"_s));
}

// Where no new file can be made, the file is rewritten where it is.
void TestSettings::folderWithoutNewFilesRewritesInPlace()
{
    FormFixture f(fixture(u"settings/six_lines.ini"_s));
    // Taken after the fixture has written set.ini. Linux lets no entry be added, renamed or
    // removed in an immutable folder, but a file already in it can still be written.
    faults::Immutable lock(f.dir.path());
    HELD_OR_SKIP(lock);

    f.ctl().Check1->setValue(0);

    QCOMPARE(snapshot(f.dir.path()),
             (QMap<QString, QByteArray>{{u"set.ini"_s, "file " + fixture(u"settings/example_cleared.ini"_s)}}));
    QVERIFY(forms::DialogSeam::messages().empty());
}

// A handler that throws while the settings are applied must not leave saving switched off.
void TestSettings::applyingEndsWhenAHandlerThrows()
{
    FormFixture f;
    // Written only after the window has started without a file. Had the start applied it, Check1
    // would already stand at 1, and SetRead would not change it or reach the throwing handler.
    writeFile(f.settingsPath(), fixture(u"settings/example.ini"_s));
    const auto throwing = QObject::connect(f.ctl().Check1, &QCheckBox::stateChanged, [] {
        throw std::runtime_error("handler failed");
    });
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, f.form->settings().SetRead());
    // Must come before the next change of Check1, which would otherwise throw outside the check.
    QObject::disconnect(throwing);
    // The save handler was called during the failed SetRead too. An unchanged file shows that it
    // wrote nothing while only some of the settings were applied.
    QCOMPARE(readFile(f.settingsPath()), fixture(u"settings/example.ini"_s));

    // The hex boxes were not reached before the throw.
    f.ctl().Check1->setValue(0);
    // Option 1 came from the file before the throw, the check was just set to 0, and both colours
    // are those at start. That this was written at all shows that saving is on again.
    QCOMPARE(readFile(f.settingsPath()), fixture(u"settings/first_option1.ini"_s));
}

// Whatever a settings file holds, a start leaves it as it was, and each hex box agrees with its
// swatch or still shows its text at start.
void TestSettings::randomFilesAreNeverWritten()
{
    // Mixes values that some line accepts with near misses and raw bytes. The zero byte needs its
    // length given, since a plain string would end before it.
    static const QList<QByteArray> pieces{"FF",  "ff8000", "0000000", "1000000", "C0C0CG", "",   "True", "false",
                                          "-1",  "0.5",    "Yes",     " 1 ",     "2",      "3",  "+1",   "  ",
                                          "1E5", "\t",     "\r",      "\xff\xfe", QByteArray("\0", 1)};
    // A fixed seed gives the same forty files on each run, so a failure can be repeated.
    QRandomGenerator random(4242);
    for (int round = 0; round < 40; ++round) {
        QByteArray bytes;
        // The bound is exclusive: 0 to 6 lines, so files that are empty, too short and too long
        // all occur.
        const int lines = random.bounded(7);
        for (int line = 0; line < lines; ++line) {
            // Two pieces make one line, so a readable value appears mostly when one of them is
            // empty or blank. "FF" with "" stays "FF", while "FF" with "ff8000" has eight digits
            // and is above FFFFFF.
            bytes += pieces[random.bounded(int(pieces.size()))] + pieces[random.bounded(int(pieces.size()))];
            // The last line goes without a line end about half the time. Of the line ends written,
            // about two in three are CR LF.
            if (line + 1 < lines || random.bounded(2))
                bytes += random.bounded(3) ? "\r\n" : "\n";
        }
        FormFixture f(bytes);
        // On failure the bytes are printed in hexadecimal, since they may hold control characters
        // and zeros.
        QVERIFY2(snapshot(f.dir.path()) == (QMap<QString, QByteArray>{{u"set.ini"_s, "file " + bytes}}),
                 bytes.toHex().constData());
        const Shown now = shown(f);
        // The second case is needed because the text at start, "0000000", is not what colorText
        // gives for black.
        QVERIFY(now.colorMo2 == core::colorText(now.colorMo) ||
                (now.colorMo2 == atStart.colorMo2 && now.colorMo == atStart.colorMo));
        // One comparison is enough here: the background's text at start, "FFFFFF", is already what
        // colorText gives for its colour.
        QCOMPARE(now.colorHa2, core::colorText(now.colorHa));
        QVERIFY(forms::DialogSeam::messages().empty());
    }
}

QTEST_MAIN(TestSettings)
#include "test_settings.moc"
