// The command line through the built program: the squares of every order and method on standard
// output and in files, exact against the step-by-step constructions and, for odd orders, the
// window's own files; pictures; usage errors; names as the bytes given; where the output goes
// (files, links, FIFOs, refusals); real write faults, limits and signals; a reader that stops
// early; and the progress line. (--check is tested in tests/check.)

#include "core/HtmlPage.h"
#include "core/MagicSquare.h"
#include "core/RowFormats.h"
#include "picture/SquarePicture.h"
#include "tests/support/Faults.h"
#include "tests/support/Program.h"
#include "tests/support/ReferenceOrders.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QtEndian>
#include <QTemporaryDir>
#include <optional>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <sched.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

// Each test starts the built program as a child process, collects its two streams and the way it
// ended in a Result, and compares them exactly with expected bytes. Runs that just have to finish
// go through kelvane or program::run, whose inChild and whileRunning hooks set up or disturb the
// child; prepare and finish do the like around a QProcess. Status 0 is success, 2 a usage error
// and 1 a failure in the work itself. Tests of refusals mostly compare the folder with what it was
// before. Helpers in faults make the hard conditions, and tests that need special rights can skip.
Q_DECLARE_METATYPE(core::MagicSquare::Method)

namespace {

using program::kelvane;
using program::oneLine;
using program::Result;
using namespace Qt::StringLiterals;

// For the runs that a test talks to while they run.
void prepare(QProcess& process, const QStringList& arguments, const QString& folder)
{
    process.setProgram(QStringLiteral(KELVANE_EXECUTABLE));
    process.setArguments(arguments);
    process.setWorkingDirectory(folder);
    // Set before start, because QProcess takes the environment when it launches the child.
    // withoutArgumentsTheWindowRuns reads this one back and adds a variable of its own to it.
    process.setProcessEnvironment(program::withoutDisplay());
}

// Waits without a time limit (-1), so a program that hangs holds the test too. waitForFinished
// also returns false for a process that did not start, and qFatal then ends the whole test program
// with the reason. After an end by a signal, status is expected to carry the signal's number:
// aClosedPipeEndsItQuietly compares it with SIGPIPE.
Result finish(QProcess& process)
{
    if (!process.waitForFinished(-1))
        qFatal("kelvane did not run: %s", qPrintable(process.errorString()));
    Result result;
    result.signaled = process.exitStatus() == QProcess::CrashExit;
    result.status = process.exitCode();
    // Stays empty where a test has sent standard output elsewhere, as fullStandardOutput does with
    // a file on its small disk.
    result.out += process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

// The window's files for an odd order: its own fill and its own writer.
QByteArray windowsFile(int n, bool html)
{
    // Fills the whole square in memory, writes it through a real descriptor, since core's writers
    // take one, and reads the file back. The descriptor is closed before the reading, and the
    // reading comes before dir goes out of scope, because QTemporaryDir then deletes its folder.
    core::Grid grid = core::Grid::allocate(n);
    core::MagicSquare::fill(grid);
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("window")));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        qFatal("cannot make %s", path.constData());
    // The page's head gets white and black, the colours oddOrdersAreTheWindowsFiles expects from a
    // command line that names none.
    if (html)
        core::writeHtml(fd, grid, n, core::htmlHead(n, "#FFFFFF", "#000000"));
    else
        core::writeCsv(fd, grid, n);
    ::close(fd);
    return testsupport::readFile(dir.filePath(QStringLiteral("window")));
}

// Reads a FIFO whole on a thread of its own, as a program at its other end would.
class FifoReader {
public:
    // The thread starts with the object, so a reader can be waiting before the program runs. The
    // lambda keeps this, so the object has to stay where it was built; std::optional's emplace
    // builds it in place. A negative most reads to the end of the data, a positive one stops after
    // that many bytes.
    explicit FifoReader(const QString& path, qint64 most = -1)
        : thread_([this, path, most] {
              // Opening a FIFO for reading waits until something opens it for writing, which is
              // why this happens off the test's own thread. The QFile is local to the lambda:
              // after a limited read it closes, and a program still writing is left without a
              // reader.
              QFile fifo(path);
              if (!fifo.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
                  return;
              bytes_ = most < 0 ? fifo.readAll() : fifo.read(most);
          })
    {
    }
    // The join waits for the reading to end and makes what the thread stored in bytes_ visible
    // here. A std::thread can be joined once and has to be joined before it is destroyed, so call
    // this exactly once for a reader, before it goes out of scope.
    QByteArray bytes()
    {
        thread_.join();
        return bytes_;
    }

private:
    // Declared before thread_ on purpose: members are built in this order, and the thread may
    // store into bytes_ as soon as it starts.
    QByteArray bytes_;
    std::thread thread_;
};

}  // namespace

// Qt Test runs the private slots in the order declared. Before a slot NAME it calls NAME_data,
// where there is one, to fill a table, and then runs NAME once for each row. QCOMPARE and QVERIFY
// return from the function when they fail, so the lines after them can rely on what was checked.
class TestCommandLine : public QObject {
    Q_OBJECT

private slots:
    void everyOrder_data();
    void everyOrder();
    void methods_data();
    void methods();
    void oddOrdersAreTheWindowsFiles_data();
    void oddOrdersAreTheWindowsFiles();
    void formatAndColours_data();
    void formatAndColours();
    void pictures_data();
    void pictures();
    void numbersAsWritten_data();
    void numbersAsWritten();
    void usageErrors_data();
    void usageErrors();
    void helpAndVersion();
    void settingsAreNeverTouched();
    void withoutArgumentsTheWindowRuns();
    void withoutADisplayTheWindowSaysSo();

    void replacesAFileKeepingItsPermissions();
    void replacesWhatALinkLeadsTo();
    void followsLinksAsTheSystemDoes_data();
    void followsLinksAsTheSystemDoes();
    void namesAreBytes_data();
    void namesAreBytes();
    void writesIntoAFifo();
    void longestNames();
    void writesThroughItsOwnDescriptors_data();
    void writesThroughItsOwnDescriptors();
    void anotherProcesssDescriptors();
    void noPictureOnATerminal_data();
    void noPictureOnATerminal();
    void refusesWhatIsNoFile_data();
    void refusesWhatIsNoFile();
    void writeFailures_data();
    void writeFailures();
    void fullStandardOutput();
    void aSignalLeavesNothing_data();
    void aSignalLeavesNothing();
    void aWriterElsewhereKeepsItsFile();

    void aClosedPipeEndsItQuietly_data();
    void aClosedPipeEndsItQuietly();
    void progressLine();
    void progressWritingToDisk();
    void aSignalEndsTheProgressLine_data();
    void aSignalEndsTheProgressLine();
    void progressOnATerminal_data();
    void progressOnATerminal();


private:
    // Shared by tests that do not look at the folder as a whole: files of earlier rows stay in it
    // and are overwritten. A test that compares a folder's contents makes a folder of its own,
    // since leftovers here would fail it.
    QTemporaryDir dir_;
};

void TestCommandLine::everyOrder_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<bool>("html");
    // Orders 1 to 40 without 2 make 39, and with the three large ones there are 42, so 84 rows in
    // two formats. The large ones cover the three kinds of order: 1001 is odd, 1002 is 4 * 250 +
    // 2, and 1004 is 4 * 251.
    QList<int> orders;
    for (int n = 1; n <= 40; ++n)
        if (n != 2)
            orders << n;
    orders << 1001 << 1002 << 1004;
    for (int n : orders) {
        QTest::addRow("csv %d", n) << n << false;
        QTest::addRow("html %d", n) << n << true;
    }
}

void TestCommandLine::everyOrder()
{
    // Standard output, exact against the construction, which is itself a magic square.
    QFETCH(int, n);
    QFETCH(bool, html);
    QStringList arguments{QStringLiteral("--order"), QString::number(n)};
    if (html)
        arguments << QStringLiteral("--format") << QStringLiteral("html");
    const Result result = kelvane(arguments, dir_.path());
    // Compared before the status, because the first failure ends the test: when the program
    // refuses something, the report then shows its own message and not just a number.
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.status, 0);
    QVERIFY(result.out == reference::file(n, html));
    QCOMPARE(reference::magicProblem(reference::square(n)), QString());
}

void TestCommandLine::methods_data()
{
    using core::MagicSquare::Method;
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<Method>("method");
    QTest::addColumn<int>("n");
    const auto row = [](const char* name, Method method, std::initializer_list<int> orders) {
        for (const int n : orders)
            QTest::addRow("%s %d", name, n) << QByteArray(name) << method << n;
    };
    row("walk", Method::Walk, {1, 3, 9, 101});
    row("complement", Method::Complement, {4, 8, 100});
    row("strachey", Method::Strachey, {6, 10, 102});
    // lux and strachey take the same orders, 4k + 2, so a run without --method can show the work
    // of one of them at most. Naming the method is what gets both constructions compared.
    row("lux", Method::Lux, {6, 10, 102});
    row("pandiagonal", Method::Pandiagonal, {1, 4, 5, 7, 8, 9, 15, 21, 100, 101});
    row("most-perfect", Method::MostPerfect, {4, 8, 12, 100});
}

void TestCommandLine::methods()
{
    // Each method's square, exact against its step-by-step construction, as CSV and as a page.
    QFETCH(QByteArray, name);
    QFETCH(core::MagicSquare::Method, method);
    QFETCH(int, n);
    // One reference square serves both formats. If the CSV matches and the page does not, the
    // fault lies in the writing and not in the numbers.
    const reference::Square square = reference::square(method, n);
    for (const bool html : {false, true}) {
        program::Run how;
        how.arguments = {"-n", QByteArray::number(n), "--method", name, "-f", html ? "html" : "csv"};
        how.folder = dir_.path();
        const Result result = program::run(how);
        QCOMPARE(result.err, QByteArray());
        QCOMPARE(result.status, 0);
        QVERIFY(result.out == (html ? reference::html(square) : reference::csv(square)));
    }
}

void TestCommandLine::oddOrdersAreTheWindowsFiles_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("name");
    for (int n : {1, 3, 5, 7, 9, 99, 1001}) {
        QTest::addRow("%d csv", n) << n << QStringLiteral("square%1.csv").arg(n);
        QTest::addRow("%d htm", n) << n << QStringLiteral("square%1.htm").arg(n);
    }
}

void TestCommandLine::oddOrdersAreTheWindowsFiles()
{
    // Into a file named as the window names them, black on white by default.
    QFETCH(int, n);
    QFETCH(QString, name);
    // No --format is given, so the ending of the name alone picks the format. The same ending
    // picks the writer in windowsFile below.
    const Result result = kelvane({QStringLiteral("-n"), QString::number(n), QStringLiteral("-o"), name}, dir_.path());
    QCOMPARE(result.status, 0);
    QCOMPARE(result.err + result.out, QByteArray());
    const QByteArray written = testsupport::readFile(dir_.filePath(name));
    QVERIFY(written == windowsFile(n, name.endsWith(u"htm")));
    // For orders 1, 3, 5 and 7 the bytes must also match stored files. windowsFile calls core's
    // own fill and writers, so a change there could alter both sides of the comparison above
    // alike; a stored file does not move with it.
    if (n <= 7)
        QCOMPARE(written, testsupport::fixture(name));
}

void TestCommandLine::formatAndColours_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("output");  // empty: standard output
    QTest::addColumn<bool>("html");
    // Both colours are held with red in the lowest byte, the reverse of how they are typed. In the
    // "colours" row, C0FFee is red C0, green FF and blue EE, which gives 0xEEFFC0; 12ab9F gives
    // 0x9FAB12 in the same way.
    QTest::addColumn<uint>("background");
    QTest::addColumn<uint>("text");
    // Puts -n 6 in front of the row's own arguments, so a row lists just what bears on the format.
    // The test compares with order 6 to match; change the two together. Rows that name no colours
    // expect white behind black.
    const auto row = [](const char* name, QStringList arguments, QString output, bool html, uint background = 0xFFFFFF,
                        uint text = 0) {
        QTest::newRow(name) << (QStringList{QStringLiteral("-n"), QStringLiteral("6")} + arguments) << output << html
                            << background << text;
    };
    row("standard output", {}, {}, false);
    row("dash", {QStringLiteral("-o"), QStringLiteral("-")}, {}, false);
    row("html to standard output", {QStringLiteral("-f"), QStringLiteral("html")}, {}, true);
    row(".htm", {QStringLiteral("-o"), QStringLiteral("a.htm")}, QStringLiteral("a.htm"), true);
    row(".HTML", {QStringLiteral("--output"), QStringLiteral("b.HTML")}, QStringLiteral("b.HTML"), true);
    row(".Htm", {QStringLiteral("--output=c.Htm")}, QStringLiteral("c.Htm"), true);
    row(".csv", {QStringLiteral("-o"), QStringLiteral("d.csv")}, QStringLiteral("d.csv"), false);
    row("any other name", {QStringLiteral("-o"), QStringLiteral("e.txt")}, QStringLiteral("e.txt"), false);
    row("--format over the name", {QStringLiteral("-f"), QStringLiteral("csv"), QStringLiteral("-o"), QStringLiteral("f.htm")},
        QStringLiteral("f.htm"), false);
    // Two attached spellings at once: a value after = for the long option, and one directly behind
    // -o. The name ends in .csv, yet a page is expected, because --format outranks the name.
    row("--format html into .csv", {QStringLiteral("--format=html"), QStringLiteral("-og.csv")}, QStringLiteral("g.csv"), true);
    // The web's order, red first, in any case, with or without '#'; written in upper case.
    row("colours", {QStringLiteral("-f"), QStringLiteral("html"), QStringLiteral("--text-color"), QStringLiteral("12ab9F"),
                    QStringLiteral("--background-color"), QStringLiteral("#C0FFee")},
        {}, true, 0xEEFFC0, 0x9FAB12);
    row("--format in capitals", {QStringLiteral("-f"), QStringLiteral("HTML")}, {}, true);
    row("--format in any case", {QStringLiteral("--format=Csv"), QStringLiteral("-o"), QStringLiteral("h.htm")},
        QStringLiteral("h.htm"), false);
}

void TestCommandLine::formatAndColours()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, output);
    QFETCH(bool, html);
    QFETCH(uint, background);
    QFETCH(uint, text);
    const Result result = kelvane(arguments, dir_.path());
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.status, 0);
    // An empty output column means the square is expected on standard output. With a file named,
    // the square is read from there, and the check below makes sure it was not printed as well.
    const QByteArray written = output.isEmpty() ? result.out : testsupport::readFile(dir_.filePath(output));
    if (!output.isEmpty())
        QCOMPARE(result.out, QByteArray());
    QCOMPARE(written, reference::file(6, html, background, text));
}

void TestCommandLine::pictures_data()
{
    QTest::addColumn<QList<QByteArray>>("arguments");
    QTest::addColumn<QString>("output");  // empty: standard output
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("width");
    const auto row = [](const char* name, QList<QByteArray> arguments, QString output, int n, int width) {
        QTest::newRow(name) << arguments << output << n << width;
    };
    // In the rows without --size, the width is the smallest multiple of the order that reaches
    // 512: for order 7 it is 7 * 74 = 518, as 7 * 73 = 511 falls short. Order 64 gives 64 * 8 =
    // 512, order 6 gives 6 * 86 = 516, and orders 1000 and 1001 already pass 512 at one pixel a
    // cell.
    row("--format png", {"-n", "7", "-f", "png"}, {}, 7, 518);
    row("a name ending in .png", {"-n", "64", "-o", "c.png"}, QStringLiteral("c.png"), 64, 512);
    row("in any case", {"-n", "6", "--output=d.PNG"}, QStringLiteral("d.PNG"), 6, 516);
    row("--format over the name", {"-n", "6", "-f", "png", "-o", "e.csv"}, QStringLiteral("e.csv"), 6, 516);
    row("one pixel a cell", {"-n", "1001", "-f", "png"}, {}, 1001, 1001);
    // 100 pixels over 9 cells allow 11 whole pixels a cell, so the picture is 9 * 11 = 99 wide. In
    // the next row 7 cells get 14 pixels each, which makes 98.
    row("--size, whole pixels", {"-n", "9", "-f", "png", "--size", "100"}, {}, 9, 99);
    row("--size, whole pixels, at most that wide", {"-n", "7", "-f", "PNG", "--size", "100"}, {}, 7, 98);
    // There are fewer pixels than cells here, so no whole number of pixels a cell fits and the
    // width is the one asked for. The zero in front of 0300 changes nothing.
    row("--size, averaged", {"-n", "1002", "-f", "png", "--size=0300"}, {}, 1002, 300);
    row("another method", {"-n", "1000", "-f", "png", "--method", "most-perfect"}, {}, 1000, 1000);
}

void TestCommandLine::pictures()
{
    // The picture the command line writes is the picture of the square of that order, at the width
    // the rules give; its pixels are checked against their definitions in the picture's own tests.
    QFETCH(QList<QByteArray>, arguments);
    QFETCH(QString, output);
    QFETCH(int, n);
    QFETCH(int, width);
    QTemporaryDir folder;
    program::Run how;
    how.arguments = arguments;
    how.folder = folder.path();
    const Result result = program::run(how);
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.status, 0);
    const QByteArray written = output.isEmpty() ? result.out : testsupport::readFile(folder.filePath(output));
    QVERIFY(written.startsWith("\x89PNG\r\n\x1a\n"));
    // A PNG begins with 8 signature bytes, then the first chunk's length in 4 bytes and its type
    // in 4 more. That puts the width at byte 16 and the height at byte 20, both big-endian. The
    // two are equal, as the picture of a square is square.
    const auto bigEndian = [&](int at) { return qFromBigEndian<quint32>(written.constData() + at); };
    QCOMPARE(bigEndian(16), quint32(width));
    QCOMPARE(bigEndian(20), quint32(width));

    // The expected picture is written beside the program's output, under a name that no row uses
    // for its own file.
    const QString path = folder.filePath(QStringLiteral("library.png"));
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    QVERIFY(fd >= 0);
    // indexOf gives -1 when --method is absent, and the default method for the order applies.
    // Otherwise the argument after it is the name, so a row has to name a known method and write
    // it as two arguments, not as --method=NAME.
    const qsizetype named = arguments.indexOf("--method");
    const core::MagicSquare::Method method =
        named < 0 ? core::MagicSquare::defaultMethod(n)
                  : *core::MagicSquare::methodNamed(arguments[named + 1].toStdString());
    // The picture writer is given a function that fills row i from column 0 on, instead of a
    // finished grid. The comparison is byte for byte, so the last argument has to equal what the
    // program passes; it is the same number that --version prints.
    picture::writeSquarePicture(
        fd, n, [n, method](int i, std::int32_t* cells) { core::MagicSquare::fillRow(cells, method, n, i, 0, n); }, width,
        "0.60");
    ::close(fd);
    QVERIFY(written == testsupport::readFile(path));
}

void TestCommandLine::numbersAsWritten_data()
{
    QTest::addColumn<QByteArray>("order");
    QTest::addColumn<int>("n");
    QTest::newRow("plain") << QByteArray("5") << 5;
    QTest::newRow("nine zeros") << QByteArray("0000000005") << 5;
    // 41 digits that stand for 7: far more than an integer type has room for if digits were
    // counted, so the order has to be judged by its value and not by its length.
    QTest::newRow("forty zeros") << QByteArray(40, '0') + "7" << 7;
    QTest::newRow("blanks around") << QByteArray(" \t 12 \t") << 12;
    QTest::newRow("four digits, with zeros") << QByteArray("0001001") << 1001;
}

void TestCommandLine::numbersAsWritten()
{
    // Leading zeros are zeros and blanks are blanks, however many.
    QFETCH(QByteArray, order);
    QFETCH(int, n);
    program::Run how;
    how.arguments = {"--order", order, "-o", "square.csv"};
    how.folder = dir_.path();
    const Result result = program::run(how);
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.status, 0);
    QVERIFY(testsupport::readFile(dir_.filePath(QStringLiteral("square.csv"))) == reference::file(n, false));
}

void TestCommandLine::usageErrors_data()
{
    QTest::addColumn<QList<QByteArray>>("arguments");
    QTest::addColumn<QByteArray>("message");
    // Where the arguments cannot be read as options at all, the usual pointer to --help follows.
    QTest::addColumn<bool>("pointsToHelp");
    // message is the first line of standard error in full, without its line feed. usageErrors adds
    // that, and the pointer to --help as a second line when pointsToHelp is set.
    const auto row = [](const char* name, QList<QByteArray> arguments, const char* message, bool pointsToHelp = false) {
        QTest::newRow(name) << arguments << QByteArray(message) << pointsToHelp;
    };
    // Many rows name an output file although the command is wrong. usageErrors then looks at the
    // folder, where a file opened before the arguments were checked would show.
    const QByteArray out = "out.csv";
    const QByteArray o = "-o";
    // This message has its own pointer to --help inside it, so the usual second line is not
    // expected.
    row("no order", {o, out}, "kelvane: no order given: use --order N (see kelvane --help)");
    row("no order value", {o, out, "-n"}, "kelvane: missing value after '-n'", true);
    row("no output value", {"-n", "5", "--output"}, "kelvane: missing value after '--output'", true);
    row("not a number", {o, out, "-n", "five"}, "kelvane: invalid order 'five': give a whole number from 1 to 46340, but not 2");
    row("zero", {o, out, "--order=0"}, "kelvane: invalid order '0': give a whole number from 1 to 46340, but not 2");
    row("zeros", {o, out, "--order=0000000000000000000000"},
        "kelvane: invalid order '0000000000000000000000': give a whole number from 1 to 46340, but not 2");
    row("negative", {o, out, "-n", "-3"}, "kelvane: invalid order '-3': give a whole number from 1 to 46340, but not 2");
    row("a fraction", {o, out, "-n", "5.0"}, "kelvane: invalid order '5.0': give a whole number from 1 to 46340, but not 2");
    // The first order past the limit. The largest number in a square is the order squared, and
    // cells are 32-bit signed integers: 46340 squared is 2147395600, which fits below 2147483647,
    // while 46341 squared is 2147488281, which does not.
    row("too large", {o, out, "-n", "46341"}, "kelvane: invalid order '46341': give a whole number from 1 to 46340, but not 2");
    row("far too large", {o, out, "-n", "99999999999999999999999"},
        "kelvane: invalid order '99999999999999999999999': give a whole number from 1 to 46340, but not 2");
    // 2 lies inside the range from 1 to 46340, so it gets a message of its own. The next row shows
    // that zeros in front do not get it past this check.
    row("order 2", {o, out, "-n", "2"}, "kelvane: there is no magic square of order 2");
    row("order 2 with zeros", {o, out, "-n", "0000000002"}, "kelvane: there is no magic square of order 2");
    // What the user typed is shown, and none of it acts on the terminal or breaks the line.
    row("an escape sequence", {o, out, "-n", "\x1b[31mRED"},
        "kelvane: invalid order ''$'\\033''[31mRED': give a whole number from 1 to 46340, but not 2");
    // The value is shown in the shell's quoting, in three pieces side by side: '5', then $'\n' for
    // the line feed, then '6'. The message stays on one line although the argument did not.
    row("a line feed", {o, out, "-n", "5\n6"},
        "kelvane: invalid order '5'$'\\n''6': give a whole number from 1 to 46340, but not 2");
    // The bytes C2 9B are U+009B in UTF-8, a control character that some terminals obey like
    // escape and bracket. Both are shown in octal, 302 and 233. The literal is split because a
    // hexadecimal escape takes in all the hexadecimal digits that follow it, here the 3 and the 1.
    row("a C1 control", {o, out, "-n", "\xc2\x9b" "31m"},
        "kelvane: invalid order ''$'\\302\\233''31m': give a whole number from 1 to 46340, but not 2");
    row("unknown option", {o, out, "-n", "5", "--colour"}, "kelvane: unknown option 'colour'", true);
    // The option is reported by its name alone, without the dashes and without what follows the
    // equals sign.
    row("unknown option with a value", {"--frobnicate=1", "-n", "5"}, "kelvane: unknown option 'frobnicate'", true);
    row("unknown short option", {o, out, "-n", "5", "-x"}, "kelvane: unknown option 'x'", true);
    row("unknown option with an escape", {"--\x1b]0;x\x07"}, "kelvane: unknown option ''$'\\033'']0;x'$'\\007'", true);
    row("a value for no value", {"-n", "5", "--progress=yes"}, "kelvane: --progress takes no value", true);
    row("bad format", {o, out, "-n", "5", "-f", "xml"}, "kelvane: invalid --format 'xml': give csv, html or png");
    row("format misspelt", {o, out, "-n", "5", "-f", "HTMl5"}, "kelvane: invalid --format 'HTMl5': give csv, html or png");
    // An option that would do nothing is refused, whatever it is.
    row("colour in CSV", {o, out, "-n", "5", "--text-color", "123456"},
        "kelvane: --text-color is for the HTML page: give --format html or a FILE ending in .htm or .html");
    row("colour on standard output", {"-n", "5", "--background-color=#ffffff"},
        "kelvane: --background-color is for the HTML page: give --format html or a FILE ending in .htm or .html");
    row("colour in a picture", {"-n", "5", "-f", "png", "--text-color", "123456"},
        "kelvane: --text-color is for the HTML page: give --format html or a FILE ending in .htm or .html");
    // -hx is read as -h with the value x attached, not as two short options, so the complaint is
    // about the value and no help is printed.
    row("help with a value", {"-hx"}, "kelvane: '-h' takes no value", true);
    row("list of methods and more", {"--list-methods", "-n", "5"},
        "kelvane: --list-methods takes no other option or argument", true);
    row("size without a picture", {o, out, "-n", "5", "--size", "100"},
        "kelvane: --size is for the picture: give --format png or a FILE ending in .png");
    row("size zero", {"-n", "5", "-f", "png", "--size", "0"}, "kelvane: invalid --size '0': give a width in pixels from 1 to 16384");
    // One past the upper limit. The name ends in .png, so --size itself is in place and its value
    // is what gets refused; in the "size without a picture" row the option is refused whatever its
    // value.
    row("size too large", {"-n", "5", "-o", "a.png", "--size", "16385"},
        "kelvane: invalid --size '16385': give a width in pixels from 1 to 16384");
    row("size not a number", {"-n", "5", "-o", "a.png", "--size", "1e3"},
        "kelvane: invalid --size '1e3': give a width in pixels from 1 to 16384");
    row("colour name", {"-f", "html", "-n", "5", "--text-color", "red"},
        "kelvane: invalid --text-color 'red': give six hexadecimal digits RRGGBB, with or without '#'");
    row("five digits", {o, "out.htm", "-n", "5", "--background-color", "FFFFF"},
        "kelvane: invalid --background-color 'FFFFF': give six hexadecimal digits RRGGBB, with or without '#'");
    row("seven digits", {"-fhtml", "-n5", "--text-color=#0000000"},
        "kelvane: invalid --text-color '#0000000': give six hexadecimal digits RRGGBB, with or without '#'");
    row("an argument", {o, out, "-n", "5", "more"}, "kelvane: unexpected argument 'more'", true);
    // After -- nothing is an option any more, so -o here is a plain argument, and a command line
    // that makes a square takes none.
    row("an argument after --", {"-n", "5", "--", "-o"}, "kelvane: unexpected argument '-o'", true);
    row("check with an order", {"--check", out, "-n", "5"}, "kelvane: --check takes no --order", true);
    row("check with a method", {"--check", out, "--method", "walk"}, "kelvane: --check takes no --method", true);
    // A method makes only the orders its construction takes.
    row("pandiagonal 6", {"-n", "6", "--method", "pandiagonal"},
        "kelvane: --method pandiagonal makes no square of order 6: it takes 1 and every order from 4 up that is not 4k + 2");
    // Refused by the lower bound and not by the remainder: 3 is odd but below 4. The row before,
    // order 6 = 4 * 1 + 2, is refused by the other half of the rule.
    row("pandiagonal 3", {"-n", "3", "-m", "pandiagonal"},
        "kelvane: --method pandiagonal makes no square of order 3: it takes 1 and every order from 4 up that is not 4k + 2");
    row("lux 7", {"-n", "7", "--method=lux"}, "kelvane: --method lux makes no square of order 7: it takes orders 6, 10, 14, ... (4k + 2)");
    row("strachey 8", {"-n", "8", "-mstrachey"},
        "kelvane: --method strachey makes no square of order 8: it takes orders 6, 10, 14, ... (4k + 2)");
    row("most-perfect 9", {"-n", "9", "--method", "most-perfect"},
        "kelvane: --method most-perfect makes no square of order 9: it takes orders divisible by 4");
    row("complement 6", {"-n", "6", "--method", "complement"},
        "kelvane: --method complement makes no square of order 6: it takes orders divisible by 4");
    row("walk 4", {"-n", "4", "--method", "walk"}, "kelvane: --method walk makes no square of order 4: it takes odd orders");
    row("unknown method", {"-n", "5", "--method", "siamese"},
        "kelvane: unknown --method 'siamese': give walk, complement, strachey, lux, pandiagonal or most-perfect");
    // Method names have to be in lower case, unlike the formats, where HTML and Csv are accepted
    // in formatAndColours.
    row("method in capitals", {"-n", "5", "--method", "Walk"},
        "kelvane: unknown --method 'Walk': give walk, complement, strachey, lux, pandiagonal or most-perfect");
    row("method twice", {"-n", "5", "-m", "walk", "-m", "pandiagonal"}, "kelvane: --method is given more than once", true);
    row("check with an output", {"--check", "-", o, out}, "kelvane: --check takes no --output", true);
    // An option given twice is a mistake, whichever value was meant.
    row("order twice", {"-n", "3", "-n", "5"}, "kelvane: --order is given more than once", true);
    // The long and the short spelling are one option, so they are counted together. The message
    // gives the long name, whichever was typed.
    row("order twice, long and short", {"--order=3", "-n5"}, "kelvane: --order is given more than once", true);
    row("format twice", {"-n", "3", "-f", "csv", "-f", "html"}, "kelvane: --format is given more than once", true);
    row("output twice", {"-n", "3", o, "a.csv", o, "b.csv"}, "kelvane: --output is given more than once", true);
    // Several files go after a single --check as plain arguments, as in the row "an empty name
    // among the files". A second --check is a repeated option like the others.
    row("check twice", {"--check", "a", "--check", "b"}, "kelvane: --check is given more than once", true);
    row("progress both ways", {"-n", "3", "--progress", "--no-progress"},
        "kelvane: --progress and --no-progress contradict each other", true);
    row("version and more", {"--version", "foo"}, "kelvane: --version takes no other option or argument", true);
    row("help and more", {"-n", "3", "--help"}, "kelvane: --help takes no other option or argument", true);
    // "-" names the standard streams; an empty name names nothing.
    row("empty output", {"-n", "3", o, ""}, "kelvane: --output needs a file name; use - for standard output");
    row("empty output, attached", {"-n", "3", "--output="}, "kelvane: --output needs a file name; use - for standard output");
    row("empty check", {"--check", ""}, "kelvane: --check needs a file name; use - for standard input");
    // The empty name is the second of three. a.csv does not exist in the test's folder, yet the
    // answer is this usage error and nothing else, so the names have to be looked over before the
    // first file is opened.
    row("an empty name among the files", {"--check", "a.csv", "", "b.csv"},
        "kelvane: --check needs a file name; use - for standard input");
    // Standard input is read to its end once.
    row("standard input twice", {"--check", "-", "a.csv", "-"}, "kelvane: --check reads standard input (\"-\") only once", true);
    // The - counts as standard input in both places, attached to --check and as an argument after
    // --, so the two together ask for it twice.
    row("standard input twice, after --", {"--check=-", "--", "-"}, "kelvane: --check reads standard input (\"-\") only once",
        true);
    row("json alone", {"-n", "3", "--json"}, "kelvane: --json goes with --check", true);
    row("json with a value", {"--check", "-", "--json=yes"}, "kelvane: --json takes no value", true);
}

void TestCommandLine::usageErrors()
{
    QFETCH(QList<QByteArray>, arguments);
    QFETCH(QByteArray, message);
    QFETCH(bool, pointsToHelp);
    QTemporaryDir folder;
    program::Run how;
    how.arguments = arguments;
    how.folder = folder.path();
    const Result result = program::run(how);
    // Bad usage ends with 2, which lets a script tell it from a failure in the work, which ends
    // with 1.
    QCOMPARE(result.status, 2);
    QVERIFY(!result.signaled);
    QCOMPARE(result.err, message + '\n' + (pointsToHelp ? "Try 'kelvane --help' for more information.\n" : ""));
    QCOMPARE(result.out, QByteArray());
    // An empty map means an empty folder: a refused command line leaves nothing behind, not even
    // an empty out.csv.
    QCOMPARE(testsupport::snapshot(folder.path()), (QMap<QString, QByteArray>{}));
}

void TestCommandLine::helpAndVersion()
{
    const Result help = kelvane({QStringLiteral("--help")}, dir_.path());
    QCOMPARE(help.status, 0);
    QCOMPARE(help.err, QByteArray());
    // Every option, each on a line of its own with a word about it.
    for (const char* option : {"-n, --order=N ", "-m, --method=NAME ", "-o, --output=FILE ", "-f, --format=csv|html|png ",
                               "--size=PIXELS ", "--text-color=RRGGBB ", "--background-color=RRGGBB\n", "--progress ",
                               "--no-progress ", "--check=FILE ", "--require=LIST ", "--explain ", "--json ",
                               "-h, --help ", "--version ", "--list-methods "})
        QVERIFY2(help.out.contains(QByteArray("\n  ") + option) || help.out.contains(QByteArray("\n      ") + option),
                 option);
    QVERIFY(help.out.startsWith("Usage: kelvane --order N"));
    QVERIFY(help.out.contains("Exit status: 0"));
    // 79 characters at most, so that no line wraps on a terminal 80 columns wide.
    for (const QByteArray& line : help.out.split('\n'))
        QVERIFY2(line.size() <= 79, line.constData());

    QCOMPARE(kelvane({QStringLiteral("-h")}, dir_.path()).out, help.out);

    // One line a method, its name first, from the same table as --method reads.
    const Result methods = kelvane({QStringLiteral("--list-methods")}, dir_.path());
    QCOMPARE(methods.status, 0);
    QCOMPARE(methods.err, QByteArray());
    QByteArray expected;
    for (const core::MagicSquare::Method method : core::MagicSquare::Methods) {
        const QByteArray name(core::MagicSquare::methodName(method).data(), qsizetype(core::MagicSquare::methodName(method).size()));
        // The names are padded to 14 characters to line up the second column: walk gets 10 blanks
        // and most-perfect, the longest with 12 letters, gets 2. leftJustified does not cut a
        // longer name, which would then run into its orders.
        expected += name.leftJustified(14, ' ') +
                    QByteArray(core::MagicSquare::ordersTaken(method).data(), qsizetype(core::MagicSquare::ordersTaken(method).size())) + '\n';
    }
    QCOMPARE(methods.out, expected);
    // Two lines written out by hand. The expected text above comes from the same table the program
    // reads, so without this a wrong entry in the table would go unseen.
    QVERIFY(methods.out.startsWith("walk          odd orders\ncomplement    orders divisible by 4\n"));
    // Feeds each listed name back to --method with order 12. As 12 is divisible by 4, some methods
    // make the square, and walk, lux and strachey refuse the order; either answer shows that the
    // name was understood, while an unknown name has a different message. trimmed drops the last
    // line feed, which would give an empty name.
    for (const QByteArray& line : methods.out.trimmed().split('\n')) {
        const QByteArray name = line.left(line.indexOf(' '));
        const Result made = kelvane({QStringLiteral("-n"), QStringLiteral("12"), QStringLiteral("-m"), QString::fromUtf8(name)},
                                    dir_.path());
        QVERIFY2(made.status == 0 || made.err.contains("makes no square of order 12"), line.constData());
    }

    const Result version = kelvane({QStringLiteral("--version")}, dir_.path());
    QCOMPARE(version.status, 0);
    QCOMPARE(version.err, QByteArray());
    QCOMPARE(version.out, QByteArray("Kelvane 0.60\n"));
}

void TestCommandLine::settingsAreNeverTouched()
{
    QTemporaryDir folder;
    // The folder starts without a set.ini, and a run must not make one.
    QVERIFY(kelvane({QStringLiteral("-n"), QStringLiteral("5")}, folder.path()).status == 0);
    QVERIFY(!QFile::exists(folder.filePath(QStringLiteral("set.ini"))));

    // One the window would read, and rewrite with its own values, stays as it is.
    const QByteArray settings = "1\r\nFF\r\n0\r\n2\r\n";
    testsupport::writeFile(folder.filePath(QStringLiteral("set.ini")), settings);
    // The page has to equal the reference with its default colours, so what set.ini holds may have
    // no influence on the output. The check after this one covers the other direction, that the
    // program does not write to the file.
    QVERIFY(kelvane({QStringLiteral("-n"), QStringLiteral("5"), QStringLiteral("-f"), QStringLiteral("html")}, folder.path())
                .out == reference::file(5, true));
    QCOMPARE(testsupport::readFile(folder.filePath(QStringLiteral("set.ini"))), settings);
}

// The window's program sets SIGPIPE and SIGXFSZ aside before anything else, so that a reader
// going away or a file-size limit is a failure with a message, never the end of the program; and
// it does not write set.ini at start.
void TestCommandLine::withoutArgumentsTheWindowRuns()
{
    QTemporaryDir folder;
    const QByteArray settings = testsupport::fixture(QStringLiteral("settings/example.ini"));
    testsupport::writeFile(folder.filePath(QStringLiteral("set.ini")), settings);
    QProcess window;
    prepare(window, {}, folder.path());
    // Adds to the environment that prepare set instead of replacing it. Qt's offscreen platform
    // lets the window program run with no display at all.
    QProcessEnvironment environment = window.processEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    window.setProcessEnvironment(environment);
    window.start();
    QVERIFY(window.waitForStarted());
    // Reads the mask of ignored signals from the SigIgn line in /proc. The label has 7 characters,
    // and the 17 after it are a tab and 16 hexadecimal digits. Signal s is bit s - 1, so with
    // SIGPIPE as 13 and SIGXFSZ as 25 the wanted bits are 0x1000 and 0x1000000. A line not found
    // counts as nothing ignored, and the caller asks again.
    const auto ignoresWriteSignals = [&] {
        const QByteArray status = testsupport::readFile(QStringLiteral("/proc/%1/status").arg(window.processId()));
        const qsizetype at = status.indexOf("SigIgn:");
        const qulonglong ignored = at >= 0 ? status.mid(at + 7, 17).trimmed().toULongLong(nullptr, 16) : 0;
        const qulonglong wanted = 1ULL << (SIGPIPE - 1) | 1ULL << (SIGXFSZ - 1);
        return (ignored & wanted) == wanted;
    };
    // The process exists before it has had time to set the signals aside, so the check is repeated
    // until it holds or Qt Test's time runs out.
    QTRY_VERIFY(ignoresWriteSignals());
    // Still running 200 ms later: the program stays with its window. Only then is it asked to end,
    // and set.ini is compared after the end, so that a write on the way out would show as well.
    QVERIFY(!window.waitForFinished(200));
    window.terminate();
    QVERIFY(window.waitForFinished());
    QCOMPARE(testsupport::readFile(folder.filePath(QStringLiteral("set.ini"))), settings);
}

void TestCommandLine::withoutADisplayTheWindowSaysSo()
{
    // No display to reach, and no display named: one line, and the status of a failure, not an
    // abort with a screenful about platform plugins.
    QTemporaryDir folder;
    // The first pass adds no DISPLAY variable, the second names a display that is expected not to
    // answer. Both must end in the same message.
    for (const QString& display : {QString(), QStringLiteral(":99")}) {
        program::Run how;
        how.folder = folder.path();
        if (!display.isEmpty())
            how.environment << QStringLiteral("DISPLAY=") + display;
        const Result result = program::run(how);
        QVERIFY(!result.signaled);
        QCOMPARE(result.status, 1);
        QCOMPARE(result.err, QByteArray("kelvane: the window needs a display, and there is none; kelvane --help shows "
                                        "the command line\n"));
        QCOMPARE(result.out, QByteArray());
    }
    QCOMPARE(testsupport::entries(folder.path()), QStringList());
}

void TestCommandLine::replacesAFileKeepingItsPermissions()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("old.csv"));
    testsupport::writeFile(path, "an old file\n");
    // 0640 is not what a new file usually gets: 0666 under a umask of 022 gives 0644. Finding 0640
    // afterwards therefore means the mode was carried over from the old file.
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0640) == 0);
    const Result result = kelvane({QStringLiteral("-n"), QStringLiteral("8"), QStringLiteral("-o"), path}, folder.path());
    QCOMPARE(result.status, 0);
    QCOMPARE(result.err, QByteArray());
    // The comparison covers the whole folder, so besides the new contents it shows that no
    // half-made file was left next to them.
    QCOMPARE(testsupport::snapshot(folder.path()),
             (QMap<QString, QByteArray>{{QStringLiteral("old.csv"), "file " + reference::file(8, false)}}));
    struct stat st {};
    QVERIFY(::stat(QFile::encodeName(path).constData(), &st) == 0);
    // The mask keeps the permission bits with set-user-ID, set-group-ID and sticky, and drops the
    // file type that st_mode also holds.
    QCOMPARE(st.st_mode & 07777, mode_t(0640));
}

void TestCommandLine::replacesWhatALinkLeadsTo()
{
    // The link stays, and leads to the new file; a link to nothing makes what it leads to.
    QTemporaryDir folder;
    QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("sub")));
    testsupport::writeFile(folder.filePath(QStringLiteral("sub/target.csv")), "old\n");
    // Relative targets are looked up from the folder the link is in. link2.htm leads to link.csv
    // and that to sub/target.csv, so the file to be replaced lies in another folder than the name
    // given.
    QVERIFY(QFile::link(QStringLiteral("sub/target.csv"), folder.filePath(QStringLiteral("link.csv"))));
    QVERIFY(QFile::link(QStringLiteral("link.csv"), folder.filePath(QStringLiteral("link2.htm"))));
    QVERIFY(QFile::link(QStringLiteral("sub/new.csv"), folder.filePath(QStringLiteral("dangling.csv"))));

    // Goes through two links. The name given ends in .htm, so a page is written, and it lands in
    // sub/target.csv although that name ends in .csv.
    QCOMPARE(kelvane({QStringLiteral("-n"), QStringLiteral("4"), QStringLiteral("-o"), QStringLiteral("link2.htm")},
                     folder.path())
                 .status,
             0);
    // sub/new.csv does not exist yet: the run has to create it where the link points, and leave
    // the link a link.
    QCOMPARE(kelvane({QStringLiteral("-n"), QStringLiteral("3"), QStringLiteral("-o"), QStringLiteral("dangling.csv")},
                     folder.path())
                 .status,
             0);
    // The format follows the name given.
    QCOMPARE(testsupport::snapshot(folder.path()),
             (QMap<QString, QByteArray>{{QStringLiteral("link.csv"), "link to " + QFile::encodeName(folder.filePath(QStringLiteral("sub/target.csv")))},
                                        {QStringLiteral("link2.htm"), "link to " + QFile::encodeName(folder.filePath(QStringLiteral("link.csv")))},
                                        {QStringLiteral("dangling.csv"), "link to " + QFile::encodeName(folder.filePath(QStringLiteral("sub/new.csv")))},
                                        {QStringLiteral("sub"), "folder"},
                                        {QStringLiteral("sub/target.csv"), "file " + reference::file(4, true)},
                                        {QStringLiteral("sub/new.csv"), "file " + reference::file(3, false)}}));
}

void TestCommandLine::followsLinksAsTheSystemDoes_data()
{
    QTest::addColumn<int>("links");
    // Linux gives up on a name after 40 links, so 39, 40 and 41 stand at the edge, 1 is the plain
    // case and 60 is well past it.
    for (int links : {1, 39, 40, 41, 60})
        QTest::addRow("%d links", links) << links;
}

void TestCommandLine::followsLinksAsTheSystemDoes()
{
    // A chain of links: link1 leads to link2, ..., the last to target.csv. The program follows as
    // many as the system follows when it opens a name, and refuses as the system refuses.
    QFETCH(int, links);
    QTemporaryDir folder;
    const auto link = [&](int k) { return folder.filePath(QStringLiteral("link%1").arg(k)); };
    // Link k leads to link k + 1, and the last one to target.csv; with one link, link1 leads there
    // directly. None of the targets has to exist when its link is made.
    for (int k = 1; k <= links; ++k)
        QVERIFY(QFile::link(k == links ? QStringLiteral("target.csv") : QStringLiteral("link%1").arg(k + 1), link(k)));
    testsupport::writeFile(folder.filePath(QStringLiteral("target.csv")), "old\n");
    const int fd = ::open(QFile::encodeName(link(1)).constData(), O_RDONLY | O_CLOEXEC);
    const bool systemFollows = fd >= 0;
    if (fd >= 0)
        ::close(fd);
    // Pins the system's own limit. Where a kernel follows a different number, the test stops here
    // and does not blame the program.
    QCOMPARE(systemFollows, links <= 40);

    const Result result = kelvane({QStringLiteral("-n"), QStringLiteral("3"), QStringLiteral("-o"), QStringLiteral("link1")},
                                  folder.path());
    if (systemFollows) {
        QCOMPARE(result.err, QByteArray());
        QCOMPARE(result.status, 0);
        QCOMPARE(testsupport::readFile(folder.filePath(QStringLiteral("target.csv"))), reference::file(3, false));
    } else {
        QCOMPARE(result.err, QByteArray("kelvane: link1: Too many levels of symbolic links\n"));
        QCOMPARE(result.status, 1);
        QCOMPARE(testsupport::readFile(folder.filePath(QStringLiteral("target.csv"))), QByteArray("old\n"));
    }
    // The links and target.csv, nothing more: 41 links must leave 42 entries, with no extra file
    // from either the success or the refusal.
    QCOMPARE(testsupport::entries(folder.path()).size(), links + 1);
}

void TestCommandLine::namesAreBytes_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("shown");
    QTest::addColumn<QByteArray>("shownInFolder");  // NAME/x.csv
    QTest::addColumn<QStringList>("locale");
    // Under any locale: an empty variable counts as unset, and then the locale is "C".
    const std::pair<const char*, QStringList> locales[] = {
        {"LC_ALL=C", {QStringLiteral("LC_ALL=C")}},
        {"C.UTF-8", {QStringLiteral("LC_ALL=C.UTF-8")}},
        {"no locale", {QStringLiteral("LC_ALL="), QStringLiteral("LC_CTYPE="), QStringLiteral("LANG=")}}};
    // Each name runs under all three locales with the same expected texts, so neither the bytes
    // used nor the way they are shown may depend on the locale. Six names make 18 rows.
    const auto row = [&](const char* what, const QByteArray& name, const char* shown, const char* shownInFolder) {
        for (const auto& [locale, variables] : locales)
            QTest::addRow("%s, %s", what, locale) << name << QByteArray(shown) << QByteArray(shownInFolder) << variables;
    };
    // The byte FF is 377 in octal. The quoting opens with an empty pair of quotes, then comes
    // $'\377', then the rest in quotes again. In the second text the whole path is quoted as one,
    // with /x.csv inside the last pair.
    row("a byte that is no UTF-8", "\xff.csv", "''$'\\377''.csv'", "''$'\\377''.csv/x.csv'");
    // 魔法陣.csv in code page 932.
    row("Shift-JIS", "\x96\x82\x96\x40\x90\x77.csv", "''$'\\226\\202\\226''@'$'\\220''w.csv'",
        "''$'\\226\\202\\226''@'$'\\220''w.csv/x.csv'");
    row("Latin-1", "carr\xe9.csv", "'carr'$'\\351''.csv'", "'carr'$'\\351''.csv/x.csv'");
    // Valid, printable UTF-8 is shown as it is, without quotes, even with LC_ALL=C.
    row("UTF-8", "魔法陣.csv", "魔法陣.csv", "魔法陣.csv/x.csv");
    row("a line feed", "a\nb.csv", "'a'$'\\n''b.csv'", "'a'$'\\n''b.csv/x.csv'");
    row("an escape sequence", "\x1b[2J.csv", "''$'\\033''[2J.csv'", "''$'\\033''[2J.csv/x.csv'");
}

void TestCommandLine::namesAreBytes()
{
    // The file named is the file touched, byte for byte; a name that decoding would turn into
    // another (U+FFFD for each byte that is no UTF-8) is left alone. Messages show the bytes.
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, shown);
    QFETCH(QByteArray, shownInFolder);
    QFETCH(QStringList, locale);
    QTemporaryDir folder;
    const QByteArray base = QFile::encodeName(folder.path()) + '/';
    // What the name would become after a trip through QString. FF.csv, for example, comes back as
    // the bytes EF BF BD before .csv, which is a different file. For a valid UTF-8 name the two
    // are equal, and the checks on the other file are left out.
    const QByteArray decoded = QString::fromUtf8(name).toUtf8();
    // Opens by the raw bytes, because a QFile given a name would convert it and could reach the
    // other file. The word "missing" is returned when the file cannot be opened, so the comparison
    // fails with a readable text.
    const auto readRaw = [](const QByteArray& path) {
        QFile file;
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
            return QByteArray("missing");
        return file.readAll();
    };
    if (decoded != name)
        testsupport::writeFile(QFile::decodeName(base + decoded), "the user's other file\n");

    program::Run how;
    how.folder = folder.path();
    how.environment = locale;
    how.arguments = {"-n", "3", "-o", name};
    const Result written = program::run(how);
    QCOMPARE(written.err, QByteArray());
    QCOMPARE(written.status, 0);
    QCOMPARE(readRaw(base + name), reference::file(3, false));
    if (decoded != name)
        QCOMPARE(readRaw(base + decoded), QByteArray("the user's other file\n"));

    how.arguments = {"--check", name};
    const Result checked = program::run(how);
    QCOMPARE(checked.err, QByteArray());
    // The sum of a row is n(n * n + 1) / 2, for order 3 that is 3 * 10 / 2 = 15. The name in front
    // is quoted by the same rules as in error messages.
    QCOMPARE(checked.out, shown + ": magic square of order 3, sum 15 (normal, associative)\n");

    // name is a regular file by now, so going through it as if it were a folder fails with "Not a
    // directory". That brings the path, raw bytes included, into an error message.
    how.arguments = {"-n", "3", "-o", name + "/x.csv"};
    const Result failed = program::run(how);
    QCOMPARE(failed.status, 1);
    QCOMPARE(failed.err, "kelvane: " + shownInFolder + ": Not a directory\n");
}

void TestCommandLine::writesIntoAFifo()
{
    // There is no file to lose: the square goes straight in, and the FIFO stays.
    QTemporaryDir folder;
    const QString fifo = folder.filePath(QStringLiteral("square.htm"));
    QVERIFY(faults::makeFifo(fifo));
    const auto before = testsupport::snapshot(folder.path());
    // Has to be running before the program starts: kelvane returns when the program has ended, and
    // the program cannot get through a FIFO that nobody reads.
    FifoReader reader(fifo);
    const Result result = kelvane({QStringLiteral("-n"), QStringLiteral("1002"), QStringLiteral("-o"), fifo}, folder.path());
    QCOMPARE(result.status, 0);
    QCOMPARE(result.err, QByteArray());
    QVERIFY(reader.bytes() == reference::file(1002, true));
    QCOMPARE(testsupport::snapshot(folder.path()), before);
    // Shows that the snapshot did record the FIFO as something special; otherwise two equal
    // snapshots would say nothing about it.
    QVERIFY(before.value(QStringLiteral("square.htm")).startsWith("special 1"));
}

void TestCommandLine::longestNames()
{
    // Every name the system takes is written, new or replacing an old file; one it does not take
    // is refused with its reason.
    QTemporaryDir folder;
    // 255 bytes is the longest file name Linux file systems usually take. The temporary names that
    // the signal tests look for, a dot, the name and ".new-", would need more than 260 bytes here,
    // so such a name cannot simply be built from this one.
    const QByteArray longest(255, 'n');
    // The first pass writes order 3 to a new file, the second order 5 over it. The different
    // orders show that the old contents are really gone.
    for (int run = 0; run < 2; ++run) {
        program::Run how;
        how.arguments = {"-n", QByteArray::number(3 + 2 * run), "-o", longest};
        how.folder = folder.path();
        const Result result = program::run(how);
        QCOMPARE(result.err, QByteArray());
        QCOMPARE(result.status, 0);
        QCOMPARE(testsupport::snapshot(folder.path()),
                 (QMap<QString, QByteArray>{{QString::fromLatin1(longest), "file " + reference::file(3 + 2 * run, false)}}));
    }
    program::Run tooLong;
    tooLong.arguments = {"-n", "3", "-o", longest + 'n'};
    tooLong.folder = folder.path();
    const Result refused = program::run(tooLong);
    QCOMPARE(refused.status, 1);
    QCOMPARE(refused.err, "kelvane: " + longest + "n: File name too long\n");
    // After the refusal the folder still holds just the file with the longest name, and no
    // shortened version of the longer one.
    QCOMPARE(testsupport::entries(folder.path()), QStringList{QString::fromLatin1(longest)});
}

void TestCommandLine::writesThroughItsOwnDescriptors_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("kind");  // what the descriptor is
    QTest::addColumn<bool>("picture");
    QTest::newRow("/dev/stdout, a pipe") << QByteArray("/dev/stdout") << u"pipe"_s << false;
    QTest::newRow("/dev/stdout, a pipe, picture") << QByteArray("/dev/stdout") << u"pipe"_s << true;
    QTest::newRow("/proc/self/fd/1, a socket") << QByteArray("/proc/self/fd/1") << u"socket"_s << false;
    QTest::newRow("/dev/fd/1, a socket, picture") << QByteArray("/dev/fd/1") << u"socket"_s << true;
    QTest::newRow("/dev/fd/3, a deleted file") << QByteArray("/dev/fd/3") << u"deleted file"_s << false;
    QTest::newRow("/proc/self/fd/3, a deleted file") << QByteArray("/proc/self/fd/3") << u"deleted file"_s << false;
}

void TestCommandLine::writesThroughItsOwnDescriptors()
{
    // The names a shell gives its descriptors are written as the shell writes them: through the
    // descriptor, whatever it is. Nothing is made under a name read from the system's link
    // ("pipe:[...]", "del.csv (deleted)").
    QFETCH(QByteArray, name);
    QFETCH(QString, kind);
    QFETCH(bool, picture);
    QTemporaryDir folder;
    // ends[0] is where the test reads and ends[1] what the child writes to, for all three kinds. A
    // pipe and a socket pair deliver both; for the deleted file the second is a duplicate of the
    // first.
    int ends[2] = {-1, -1};
    int target = STDOUT_FILENO;
    if (kind == u"pipe") {
        QVERIFY(::pipe2(ends, O_CLOEXEC) == 0);
    } else if (kind == u"socket") {
        QVERIFY(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0);
    } else {
        const QByteArray path = QFile::encodeName(folder.filePath(u"del.csv"_s));
        ends[0] = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        QVERIFY(ends[0] >= 0 && ::unlink(path.constData()) == 0);
        ends[1] = ::dup(ends[0]);
        target = 3;
    }
    program::Run how;
    // Nothing reads the pipe or the socket until the program has ended, so the output has to fit
    // into the kernel's buffer or the run would not finish. Order 5 keeps it small.
    how.arguments = {"-n", "5", "-o", name};
    if (picture)
        how.arguments << "-f" << "png";
    how.folder = folder.path();
    const int writeEnd = ends[1];
    // Runs in the child before the program is loaded. The originals are opened close-on-exec and
    // vanish at that point, while the copy dup2 makes has the flag cleared and stays open under
    // the number the name refers to.
    how.inChild = [writeEnd, target] { ::dup2(writeEnd, target); };
    const Result result = program::run(how);
    ::close(ends[1]);
    QByteArray written;
    char buffer[4096];
    const bool file = kind == u"deleted file";
    // The duplicated descriptor shares its file offset with ends[0], and after the writing that
    // stands at the end of the file. pread therefore names its own position, which starts at 0 and
    // grows with written. A pipe and a socket have no positions and are read until the write end,
    // closed above, gives the end of the data.
    for (ssize_t got; (got = file ? ::pread(ends[0], buffer, sizeof buffer, written.size())
                                  : ::read(ends[0], buffer, sizeof buffer)) > 0;)
        written.append(buffer, got);
    ::close(ends[0]);
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.status, 0);
    if (picture) {
        QVERIFY(written.startsWith("\x89PNG\r\n\x1a\n"));
        // The width in the picture's header: 5 * 103 = 515, the first multiple of 5 to reach 512.
        QCOMPARE(qFromBigEndian<quint32>(written.constData() + 16), quint32(515));
    } else {
        QCOMPARE(written, reference::file(5, false));
    }
    QCOMPARE(testsupport::entries(folder.path()), QStringList());
}

void TestCommandLine::anotherProcesssDescriptors()
{
    // This test's own descriptors, named through /proc for the program: what they lead to, never
    // what their links read as. A pipe is written straight; a file, deleted here, is refused, and
    // no "del.csv (deleted)" is made.
    QTemporaryDir folder;
    int ends[2] = {-1, -1};
    QVERIFY(::pipe2(ends, O_CLOEXEC) == 0);
    const QByteArray deletedPath = QFile::encodeName(folder.filePath(u"del.csv"_s));
    const int deleted = ::open(deletedPath.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    QVERIFY(deleted >= 0 && ::unlink(deletedPath.constData()) == 0);
    // The number of this process, not the child's, so the program has to go through another
    // process's entry in /proc.
    const QByteArray ours = "/proc/" + QByteArray::number(::getpid()) + "/fd/";

    program::Run how;
    how.folder = folder.path();
    how.arguments = {"-n", "5", "-o", ours + QByteArray::number(ends[1])};
    const Result piped = program::run(how);
    ::close(ends[1]);
    QCOMPARE(piped.err, QByteArray());
    QCOMPARE(piped.status, 0);
    QByteArray written(4096, '\0');
    // One read is enough for the small square of order 5, which fits in the 4096 bytes. A failed
    // read gives -1, and max turns that into an empty result instead of a negative length.
    written.truncate(std::max<ssize_t>(0, ::read(ends[0], written.data(), std::size_t(written.size()))));
    ::close(ends[0]);
    QCOMPARE(written, reference::file(5, false));

    how.arguments = {"-n", "5", "-o", ours + QByteArray::number(deleted)};
    const Result refused = program::run(how);
    QCOMPARE(refused.status, 1);
    QCOMPARE(refused.err, "kelvane: " + ours + QByteArray::number(deleted) +
                              ": a file another process holds open: give the file's own name\n");
    // The deleted file has no name left to look up, so its size is read through the descriptor.
    // Zero bytes shows that the refusal came before anything was written.
    struct stat st {};
    QVERIFY(::fstat(deleted, &st) == 0);
    QCOMPARE(st.st_size, off_t(0));
    ::close(deleted);
    QCOMPARE(testsupport::entries(folder.path()), QStringList());
}

void TestCommandLine::noPictureOnATerminal_data()
{
    QTest::addColumn<QList<QByteArray>>("options");
    QTest::addColumn<bool>("onStandardOutput");  // the terminal is standard output, or named by -o
    QTest::newRow("standard output") << QList<QByteArray>{"-f", "png"} << true;
    QTest::newRow("-o /dev/stdout") << QList<QByteArray>{"-f", "png", "-o", "/dev/stdout"} << true;
    // Ends with a bare -o, because the terminal's path is not known until the test has opened one;
    // the test appends it.
    QTest::newRow("-o TERMINAL") << QList<QByteArray>{"-f", "png", "-o"} << false;
}

void TestCommandLine::noPictureOnATerminal()
{
    // As gzip refuses to write compressed data to a terminal: nothing reaches it, and the status
    // is that of bad usage.
    QFETCH(QList<QByteArray>, options);
    QFETCH(bool, onStandardOutput);
    faults::Terminal terminal;
    TERMINAL_OR_SKIP(terminal);
    QTemporaryDir folder;
    program::Run how;
    how.arguments = QList<QByteArray>{"-n", "5"} + options;
    // The path goes in either as the value of the last -o or as the child's standard output. Both
    // must be recognised as a terminal, and so must the name /dev/stdout in the middle row.
    if (!onStandardOutput)
        how.arguments << QFile::encodeName(terminal.path());
    else
        how.outputFile = terminal.path();
    how.folder = folder.path();
    const Result result = program::run(how);
    QCOMPARE(result.status, 2);
    QCOMPARE(result.err, QByteArray("kelvane: a picture is not written to a terminal: use -o FILE or a pipe\n"));
    QCOMPARE(terminal.written(), QByteArray());
    QCOMPARE(testsupport::entries(folder.path()), QStringList());
}

void TestCommandLine::refusesWhatIsNoFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");
    QTest::newRow("folder") << QStringLiteral("folder") << QStringLiteral("Is a directory");
    QTest::newRow("link to a folder") << QStringLiteral("link") << QStringLiteral("Is a directory");
    QTest::newRow("socket") << QStringLiteral("socket") << QStringLiteral("not a regular file, FIFO or character device");
}

void TestCommandLine::refusesWhatIsNoFile()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);
    QTemporaryDir folder;
    QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("folder")));
    QVERIFY(QFile::link(QStringLiteral("folder"), folder.filePath(QStringLiteral("link"))));
    QVERIFY(faults::makeSocket(folder.filePath(QStringLiteral("socket"))));
    // Taken after the folder, the link and the socket are in place. An equal snapshot later means
    // that none of them was replaced by a file.
    const auto before = testsupport::snapshot(folder.path());

    const Result result = kelvane({QStringLiteral("-n"), QStringLiteral("5"), QStringLiteral("-o"), name}, folder.path());
    QCOMPARE(result.status, 1);
    QCOMPARE(result.err, oneLine(QStringLiteral("kelvane: %1: %2").arg(name, reason)));
    QCOMPARE(result.out, QByteArray());
    QCOMPARE(testsupport::snapshot(folder.path()), before);
}

void TestCommandLine::writeFailures_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QList<QByteArray>>("square");
    // Order 301 has 301 * 301 = 90601 cells, and the digits of 1 to 90601 alone take 441899 bytes.
    // That is more than both the 256k file system and the 64 KiB size limit, so the faults are met
    // in the middle of the writing.
    const QList<QByteArray> text{"-n", "301"};
    QTest::newRow("full disk") << QStringLiteral("full") << QStringLiteral("No space left on device") << text;
    QTest::newRow("read-only file") << QStringLiteral("read-only file") << QStringLiteral("Permission denied") << text;
    QTest::newRow("folder taking no new file")
        << QStringLiteral("immutable folder") << QStringLiteral("Operation not permitted") << text;
    QTest::newRow("missing folder") << QStringLiteral("missing folder") << QStringLiteral("No such file or directory") << text;
    // As a user's shell sets it, ulimit -f; the signal the limit sends is no end of the program.
    QTest::newRow("file-size limit") << QStringLiteral("file-size limit") << QStringLiteral("File too large") << text;
    // A picture is compressed, so it takes a much larger order for the file to grow past the limit
    // of 64 KiB.
    QTest::newRow("file-size limit, picture") << QStringLiteral("file-size limit") << QStringLiteral("File too large")
                                              << QList<QByteArray>{"-n", "4001", "-f", "png"};
}

void TestCommandLine::writeFailures()
{
    // The old file stays whole and nothing else is left; one line names the file and the reason.
    QFETCH(QString, fault);
    QFETCH(QString, reason);
    QFETCH(QList<QByteArray>, square);
    faults::Tmpfs disk("size=256k");
    MOUNT_OR_SKIP(disk);
    const QString old = disk.filePath(QStringLiteral("square.csv"));
    // A complete smaller square stands in for the user's old file; the snapshots before and after
    // compare its contents.
    testsupport::writeFile(old, reference::file(5, false));
    QString target = old;
    std::optional<faults::Immutable> lock;
    if (fault == u"full") {
        // The new square needs far more than is left.
        QVERIFY(faults::fillUp(disk.filePath(QStringLiteral("filler"))));
    } else if (fault == u"read-only file") {
        // Renaming a new file over an old one asks for rights to the folder and not to the file,
        // so the old file's own mode has to be looked at for this refusal to come about.
        QVERIFY(::chmod(QFile::encodeName(old).constData(), 0444) == 0);
    } else if (fault == u"immutable folder") {
        // Kept in an optional that outlives this branch: the folder has to stay immutable during
        // the run, and the lock is released by hand before the file system is unmounted.
        lock.emplace(disk.path());
        HELD_OR_SKIP(*lock);
    } else if (fault == u"missing folder") {
        target = disk.filePath(QStringLiteral("missing/square.csv"));
    }
    // Taken after the fault is set up, so that the filler file and the changed mode belong to the
    // expected state.
    const auto before = testsupport::snapshot(disk.path());

    program::Run how;
    how.arguments = square + QList<QByteArray>{"-o", QFile::encodeName(target)};
    how.folder = disk.path();
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    // Just the soft limit is lowered to 64 KiB; the hard one stays as getrlimit reported it. The
    // limit is set in the child, since setting it here would bind the test's own files too.
    limit.rlim_cur = 64 * 1024;
    if (fault == u"file-size limit")
        how.inChild = [limit] { ::setrlimit(RLIMIT_FSIZE, &limit); };
    const Result result = program::run(how);
    QCOMPARE(result.status, 1);
    // The message names the target as it was given, which for the missing folder is not the path
    // of the old file.
    QCOMPARE(result.err, oneLine(QStringLiteral("kelvane: %1: %2").arg(target, reason)));
    QCOMPARE(result.out, QByteArray());
    QCOMPARE(testsupport::snapshot(disk.path()), before);
    lock.reset();
    QVERIFY(disk.unmount());
}

void TestCommandLine::fullStandardOutput()
{
    // 64k is far less than the 441899 bytes that the digits of order 301 need, so standard output
    // runs full during the writing. There is no file name to report, and the message says
    // "standard output" in its place.
    faults::Tmpfs disk("size=64k");
    MOUNT_OR_SKIP(disk);
    QProcess process;
    prepare(process, {QStringLiteral("-n"), QStringLiteral("301")}, dir_.path());
    process.setStandardOutputFile(disk.filePath(QStringLiteral("out.csv")));
    process.start();
    const Result result = finish(process);
    QCOMPARE(result.status, 1);
    QCOMPARE(result.err, oneLine(QStringLiteral("kelvane: standard output: No space left on device")));
    QVERIFY(disk.unmount());
}

void TestCommandLine::aSignalLeavesNothing_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT, Ctrl+C") << SIGINT;
    QTest::newRow("SIGHUP, the terminal gone") << SIGHUP;
    QTest::newRow("SIGQUIT") << SIGQUIT;
}

void TestCommandLine::aSignalLeavesNothing()
{
    // On a file system without unnamed files, the new file has a name while it is written: a
    // signal that ends the program removes it first, and the program still ends by the signal.
    QFETCH(int, signal);
    faults::Mirror mirror;
    MIRROR_OR_SKIP(mirror);
    testsupport::writeFile(mirror.filePath(QStringLiteral("square.csv")), "the old square\n");
    program::Run how;
    // Order 2001 has about four million cells, so that the writing lasts long enough for the test
    // to see the new file and send its signal.
    how.arguments = {"-n", "2001", "-o", "square.csv"};
    how.folder = mirror.path();
    bool appeared = false;
    // The signal is sent once a name beginning with .square.csv.new- has appeared, so it arrives
    // while there is something to remove. The program works in mirror.path(), and the test looks
    // at the same files through mirror.source().
    how.whileRunning = [&](pid_t child) {
        appeared = testsupport::waitForEntry(mirror.source(), QStringLiteral(".square.csv.new-"));
        ::kill(child, signal);
    };
    const Result result = program::run(how);
    QVERIFY(appeared);
    QVERIFY(result.signaled);
    // For a program ended by a signal, status holds the signal's number. An ordinary exit after
    // the cleaning up would fail the check on signaled just above.
    QCOMPARE(result.status, signal);
    QCOMPARE(result.err, QByteArray());
    // Waits for the listing to settle instead of reading it once, as the removal may show up in
    // the source folder a little later.
    QVERIFY(testsupport::waitForEntries(mirror.source(), {QStringLiteral("square.csv")}));
    QCOMPARE(testsupport::snapshot(mirror.source()),
             (QMap<QString, QByteArray>{{QStringLiteral("square.csv"), "file the old square\n"}}));
}

void TestCommandLine::aWriterElsewhereKeepsItsFile()
{
    // A second writer of the same name, in a PID namespace of its own where the first one's
    // process id means nothing, leaves the first one's new file alone while it is written.
    faults::Mirror mirror;
    MIRROR_OR_SKIP(mirror);
    program::Run first;
    first.arguments = {"-n", "2001", "-o", "square.csv"};
    first.folder = mirror.path();
    Result second;
    bool appeared = false;
    first.whileRunning = [&](pid_t writer) {
        // The first writer waits, stopped, in the middle of its file while the second one runs.
        appeared = testsupport::waitForEntry(mirror.source(), QStringLiteral(".square.csv.new-"));
        ::kill(writer, SIGSTOP);
        // The destructor wakes the first writer on whatever way this function is left. If it
        // stayed stopped, the outer program::run would wait for it without end.
        struct Resume {
            pid_t writer;
            ~Resume() { ::kill(writer, SIGCONT); }
        } resume{writer};
        program::Run elsewhere;
        elsewhere.arguments = {"-n", "3", "-o", "square.csv"};
        elsewhere.folder = mirror.path();
        elsewhere.inChild = [] {
            // The program runs as process 1 of a new PID namespace, its parent waiting for it.
            if (::unshare(CLONE_NEWPID) != 0)
                ::_exit(125);
            // unshare(CLONE_NEWPID) does not move the caller, it applies to the children it makes
            // afterwards, hence the fork. The inner process gets number 1, returns from this
            // function and goes on to become the program.
            const pid_t inner = ::fork();
            if (inner < 0)
                ::_exit(125);
            // The outer process stays behind in the hook and leaves it through _exit, so just the
            // inner one runs the program. It passes on the exit status, or 128 plus the signal's
            // number as shells do. A wait broken off by a signal (EINTR) is taken up again.
            if (inner > 0) {
                int status = 0;
                while (::waitpid(inner, &status, 0) < 0)
                    if (errno != EINTR)
                        ::_exit(125);
                ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
            }
        };
        second = program::run(elsewhere);
    };
    const Result result = program::run(first);
    QVERIFY(appeared);
    // 125 is what the hook exits with when it cannot make the namespace; the program's own
    // statuses in these tests are 0, 1 and 2. Looked at before the other checks, so that missing
    // rights are a skip and not a failure.
    if (second.status == 125)
        QSKIP("cannot make a PID namespace here (needs root)");
    QCOMPARE(second.err, QByteArray());
    QCOMPARE(second.status, 0);
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.status, 0);
    // The first writer renamed its file over the second one's square last.
    QCOMPARE(testsupport::entries(mirror.source()), QStringList{QStringLiteral("square.csv")});
    // The second run put order 3 there while the first was stopped. Finding order 2001 shows that
    // the first one's new file survived and was renamed into place after it woke up.
    QVERIFY(testsupport::readFile(mirror.source() + QStringLiteral("/square.csv")) == reference::file(2001, false));
}

void TestCommandLine::aClosedPipeEndsItQuietly_data()
{
    // The order has to be the second argument in a row, because the test reads arguments[1] to
    // work out the first cell. The three orders cover the three kinds: 46340 is divisible by 4,
    // 46339 is odd and 46338 is 4 * 11584 + 2.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("fifo");
    // The largest square would take minutes to write whole.
    QTest::newRow("standard output") << QStringList{QStringLiteral("-n"), QStringLiteral("46340")} << false;
    QTest::newRow("standard output, with progress")
        << QStringList{QStringLiteral("-n"), QStringLiteral("46339"), QStringLiteral("--progress")} << false;
    QTest::newRow("a FIFO") << QStringList{QStringLiteral("-n"), QStringLiteral("46338"), QStringLiteral("-f"),
                                           QStringLiteral("html"), QStringLiteral("-o"), QStringLiteral("fifo")}
                            << true;
}

void TestCommandLine::aClosedPipeEndsItQuietly()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, fifo);
    QTemporaryDir folder;
    QProcess process;
    prepare(process, arguments, folder.path());
    std::optional<FifoReader> reader;
    int pipe[2] = {-1, -1};
    if (fifo) {
        QVERIFY(faults::makeFifo(folder.filePath(QStringLiteral("fifo"))));
        // Reads 1 << 20 bytes, one MiB, and then closes, which leaves the program writing into a
        // FIFO without a reader.
        reader.emplace(folder.filePath(QStringLiteral("fifo")), 1 << 20);
    } else {
        // Standard output is a pipe read, and closed, here.
        QVERIFY(::pipe2(pipe, O_CLOEXEC) == 0);
        // Runs in the child after QProcess has set up the standard streams, so this copy replaces
        // the one Qt made. QProcess then has no standard output to read, and finish returns an
        // empty out.
        process.setChildProcessModifier([&pipe] { ::dup2(pipe[1], STDOUT_FILENO); });
    }
    process.start();
    QVERIFY(process.waitForStarted());
    QByteArray head;
    if (fifo) {
        head = reader->bytes();  // the reader closes its end once it has had its fill
    } else {
        ::close(pipe[1]);
        // The test's own write end is closed just before this, after the child has its copy. A
        // read gives whatever the pipe holds at the moment, often far less than asked for, so the
        // loop goes on until a full MiB is there; 0 or -1 would mean that the program stopped too
        // early.
        head.resize(1 << 20);
        for (qsizetype got = 0, done = 0; done < head.size(); done += got)
            QVERIFY((got = ::read(pipe[0], head.data() + done, std::size_t(head.size() - done))) > 0);
        ::close(pipe[0]);
    }
    const Result result = finish(process);
    QCOMPARE(head.size(), qsizetype(1) << 20);
    std::int32_t first = 0;
    // Works out one cell, the first of the first row, without filling a square of some two
    // thousand million cells. The CSV has to begin with it and the separator.
    core::MagicSquare::fillRow(&first, arguments[1].toInt(), 0, 0, 1);
    QVERIFY(head.startsWith(fifo ? QByteArray("<html>\r\n") : QByteArray::number(first) + " , "));
    QVERIFY(result.signaled);
    // The program must end by SIGPIPE itself, like other tools in a pipeline, and not turn the
    // closed pipe into a message and an exit status.
    QCOMPARE(result.status, SIGPIPE);
    // Nothing is said; a progress line shown is only ended.
    QVERIFY2(result.err.isEmpty() || (arguments.contains(QStringLiteral("--progress")) && result.err.endsWith('\n') &&
                                      result.err.count('\n') == 1 && !result.err.contains("kelvane:")),
             result.err.constData());
}

namespace {

// Longer than the second a job runs before its progress is shown.
constexpr std::chrono::milliseconds Pause(1300);

// The states of the progress line as standard error had them, each checked against the line's
// form, its share never going back; the last one says the job is done, and ends the line.
QList<QByteArray> progressStates(const QByteArray& err)
{
    // The form of the whole: a carriage return in front, and one line feed, at the very end. An
    // empty list stands for any breach of the form here and below, so callers check that it is not
    // empty before they use last().
    if (!err.startsWith('\r') || !err.endsWith('\n') || err.count('\n') != 1)
        return {};
    // Drops the line feed and the first carriage return, then cuts at the others. "\r40% ...\r100%
    // ...\n" thus gives two states, with no empty one in front.
    const QList<QByteArray> states = err.chopped(1).mid(1).split('\r');
    // The blanks allowed at the end of a state can cover what is left of a longer one before it,
    // since the line is rewritten in place. The time left may also read -:--, when there is no
    // estimate.
    static const QRegularExpression state(QStringLiteral(
        R"(^(\d{1,3})% \d+(\.\d)? (B|KiB|MiB|GiB) written, \d+(\.\d)? (B|KiB|MiB|GiB)/s, ((\d+:\d\d|-:--) left|writing to disk|done in \d+:\d\d) *$)"));
    int percent = 0;
    // percent keeps the share of the state before. 40, 40, 70 passes, while 70, 40 gives an empty
    // list.
    for (const QByteArray& line : states) {
        const QRegularExpressionMatch match = state.match(QString::fromUtf8(line));
        if (!match.hasMatch() || match.captured(1).toInt() < percent)
            return {};
        percent = match.captured(1).toInt();
    }
    return states.last().contains(" done in ") ? states : QList<QByteArray>{};
}

// Opens the FIFO the program writes into, and reads it only after a pause, then whole: the program
// waits on it meanwhile, so its job takes longer than the pause on any machine.
QByteArray readAfterAPause(const QString& fifo)
{
    // The open returns once the program has opened the FIFO too. A Linux pipe holds 64 KiB by
    // default, and both orders used with this function need more: the digits alone take 190899
    // bytes for order 201 and 441899 for order 301. So the program has to wait until the reading
    // starts.
    QFile reader(fifo);
    if (!reader.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return {};
    std::this_thread::sleep_for(Pause);
    return reader.readAll();
}

}  // namespace

void TestCommandLine::progressLine()
{
    // Standard error here is a pipe, not a terminal: only --progress shows the line, and only for
    // a job that has run for a second.
    QTemporaryDir folder;
    // Without --progress nothing is shown on a pipe. The next run does ask for the line but is
    // done in under a second, so it stays silent as well.
    const Result quiet = kelvane({QStringLiteral("-n"), QStringLiteral("1001"), QStringLiteral("-o"), QStringLiteral("a.csv")},
                                 folder.path());
    QCOMPARE(quiet.err, QByteArray());
    const Result quick = kelvane({QStringLiteral("-n"), QStringLiteral("101"), QStringLiteral("--progress"),
                                  QStringLiteral("-o"), QStringLiteral("b.csv")},
                                 folder.path());
    QCOMPARE(quick.status, 0);
    QCOMPARE(quick.err, QByteArray());

    // Into a FIFO read only after a pause: the line is shown while the write waits, and ends at
    // the square's size.
    QVERIFY(faults::makeFifo(folder.filePath(QStringLiteral("fifo"))));
    program::Run how;
    how.arguments = {"-n", "301", "--progress", "-o", "fifo"};
    how.folder = folder.path();
    QByteArray square;
    // Reads on the test's thread while the program runs. The run could not end without it, as the
    // FIFO would stay full.
    how.whileRunning = [&](pid_t) { square = readAfterAPause(folder.filePath(QStringLiteral("fifo"))); };
    const Result shown = program::run(how);
    QCOMPARE(shown.status, 0);
    QCOMPARE(shown.out, QByteArray());
    QVERIFY(square == reference::file(301, false));
    const QList<QByteArray> states = progressStates(shown.err);
    QVERIFY2(!states.isEmpty(), shown.err.constData());
    // The total is given in KiB with one decimal: 1536 bytes, for example, would read 1.5 KiB. The
    // last state has to show the full size of the square that came through the FIFO.
    QVERIFY2(states.last().startsWith(QStringLiteral("100% %1 KiB written, ")
                                          .arg(double(square.size()) / 1024, 0, 'f', 1)
                                          .toUtf8()),
             states.last().constData());
    // "writing to disk" is the phase of a new file that is yet to be named. A FIFO has no such
    // file, so the word must not appear.
    QVERIFY(std::none_of(states.begin(), states.end(), [](const QByteArray& line) { return line.contains("disk"); }));
}

void TestCommandLine::progressWritingToDisk()
{
    // A new file that replaces the old one is named once the system has it whole, the last phase
    // of the job. The writer is held stopped for a while in the middle of its file, so that its
    // job lasts past a second whatever the machine.
    faults::Mirror mirror;
    MIRROR_OR_SKIP(mirror);
    testsupport::writeFile(mirror.filePath(QStringLiteral("square.csv")), "the old square\n");
    program::Run how;
    how.arguments = {"-n", "2001", "--progress", "-o", "square.csv"};
    how.folder = mirror.path();
    bool held = false;
    how.whileRunning = [&](pid_t writer) {
        // Looks about once a millisecond, up to 4000 times, for the new file with some bytes in
        // it. Its name starts with a dot, hence QDir::Hidden, and a size above 0 means that the
        // writing has begun. If it is not seen, held stays false and the test fails after the run.
        for (int tries = 0; tries < 4000 && !held; ++tries) {
            for (const QFileInfo& entry : QDir(mirror.source()).entryInfoList(QDir::Hidden | QDir::Files))
                held = held || (entry.fileName().startsWith(QStringLiteral(".square.csv.new-")) && entry.size() > 0);
            if (!held)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ::kill(writer, SIGSTOP);
        // The clock of the job goes on while the writer is stopped, so when it wakes it has passed
        // the second after which the line is shown.
        std::this_thread::sleep_for(Pause);
        ::kill(writer, SIGCONT);
    };
    const Result result = program::run(how);
    QVERIFY(held);
    QCOMPARE(result.status, 0);
    const QList<QByteArray> states = progressStates(result.err);
    // At least three: one during the writing, then "writing to disk", then "done in". The check
    // also keeps the index size() - 2 below valid.
    QVERIFY2(states.size() >= 3, result.err.constData());
    QVERIFY2(states[states.size() - 2].startsWith("100% ") && states[states.size() - 2].contains(", writing to disk"),
             result.err.constData());
    QVERIFY(testsupport::readFile(mirror.source() + QStringLiteral("/square.csv")) == reference::file(2001, false));
}

void TestCommandLine::aSignalEndsTheProgressLine_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGINT, Ctrl+C") << SIGINT;
    QTest::newRow("SIGTERM") << SIGTERM;
}

void TestCommandLine::aSignalEndsTheProgressLine()
{
    // A line shown when a signal ends the program is ended first, so that what the shell writes
    // next starts on a line of its own; the program still ends by the signal.
    QFETCH(int, signal);
    QTemporaryDir folder;
    QVERIFY(faults::makeFifo(folder.filePath(QStringLiteral("fifo"))));
    const QString err = folder.filePath(QStringLiteral("err"));
    program::Run how;
    how.arguments = {"-n", "301", "--progress", "-o", "fifo"};
    how.folder = folder.path();
    // Standard error goes to a file here, because its size can be watched while the program runs;
    // that is how the test knows the line has appeared.
    how.errorFile = err;
    bool shown = false;
    how.whileRunning = [&](pid_t child) {
        // The reader reads nothing: the program waits on the full FIFO until the signal.
        QFile reader(folder.filePath(QStringLiteral("fifo")));
        // The FIFO is held open by reader until this function returns, which is after the signal
        // is sent. If it were closed earlier, the program could end by SIGPIPE instead of the
        // signal under test.
        if (!reader.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            return;
        // Up to 1000 looks 10 ms apart, so ten seconds for a line that is due after one.
        for (int tries = 0; tries < 1000 && !shown; ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            shown = QFileInfo(err).size() > 0;
        }
        ::kill(child, signal);
    };
    const Result result = program::run(how);
    QVERIFY(shown);
    QVERIFY(result.signaled);
    QCOMPARE(result.status, signal);
    const QByteArray line = testsupport::readFile(err);
    // One line feed, and at the end: the line was closed once, and nothing was written after it.
    QVERIFY2(line.startsWith('\r') && line.endsWith('\n') && line.count('\n') == 1, line.constData());
}

void TestCommandLine::progressOnATerminal_data()
{
    QTest::addColumn<QString>("square");  // where the square goes: "terminal", "standard output" (a FIFO), "-o FIFO"
    QTest::addColumn<QList<QByteArray>>("options");
    QTest::addColumn<bool>("shown");
    QTest::newRow("square into a pipe") << u"standard output"_s << QList<QByteArray>{} << true;
    // A meter in the middle of the square would spoil what the user reads.
    QTest::newRow("square on the terminal") << u"terminal"_s << QList<QByteArray>{} << false;
    QTest::newRow("square into -o FIFO") << u"-o FIFO"_s << QList<QByteArray>{} << true;
    QTest::newRow("--no-progress") << u"standard output"_s << QList<QByteArray>{"--no-progress"} << false;
    QTest::newRow("--progress, asked for") << u"terminal"_s << QList<QByteArray>{"--progress"} << true;
}

void TestCommandLine::progressOnATerminal()
{
    // Standard error is a terminal, as it is in an interactive shell; standard output the same
    // terminal or a FIFO. Whatever the square goes to is read only after a pause, so the job takes
    // longer than a second.
    QFETCH(QString, square);
    QFETCH(QList<QByteArray>, options);
    QFETCH(bool, shown);
    faults::Terminal terminal;
    TERMINAL_OR_SKIP(terminal);
    QTemporaryDir folder;
    const QString fifo = folder.filePath(QStringLiteral("fifo"));
    QVERIFY(faults::makeFifo(fifo));
    program::Run how;
    // Order 201 is more than a FIFO holds, so the program has to wait for the late reader, and
    // still small enough to be read through a terminal.
    how.arguments = QList<QByteArray>{"-n", "201"} + options;
    if (square == u"-o FIFO")
        how.arguments << "-o" << "fifo";
    how.folder = folder.path();
    how.errorFile = terminal.path();
    // With -o FIFO the name is in the arguments and standard output is left alone, which the empty
    // string stands for.
    how.outputFile = square == u"terminal" ? terminal.path() : square == u"standard output" ? fifo : QString();
    QByteArray seen;
    QByteArray written;
    how.whileRunning = [&](pid_t child) {
        // The square comes through the FIFO, so the terminal has nothing but the progress line.
        // That is collected after the run, below.
        if (square != u"terminal") {
            written = readAfterAPause(fifo);
            return;
        }
        // The terminal is not read during the pause, so the program fills its buffer and has to
        // wait, just as it does on a FIFO.
        std::this_thread::sleep_for(Pause);
        siginfo_t info{};
        for (;;) {
            seen += terminal.written();
            // With WNOHANG, waitid returns 0 also when the child is still running, and si_pid
            // tells the two apart. It is cleared before each call so that 0 means still running.
            info.si_pid = 0;
            // WNOWAIT leaves the ended child to be collected by program::run, which needs its
            // status. An error from waitid ends the loop too, so the test cannot spin here for
            // ever.
            if (::waitid(P_PID, id_t(child), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid == child)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    };
    const Result result = program::run(how);
    QCOMPARE(result.status, 0);
    // Picks up what was written between the last look and the end of the program, where the
    // closing "done in" would be.
    seen += terminal.written();
    // Where the line is shown, both its running and its closing form have to be there. Where both
    // the line and the square go to the terminal, the two are mixed, and the square's bytes are
    // not compared below.
    QCOMPARE(seen.contains(" written, ") && seen.contains(" done in "), shown);
    const QByteArray expected = reference::file(201, false);
    if (square != u"terminal")
        QVERIFY(written == expected);
    else if (!shown)
        QVERIFY(seen == QByteArray(expected).replace("\r\n", "\r\r\n"));  // the terminal adds a CR to each LF
}

// In a mount namespace of its own, for the small file systems the faults are made on.
FAULTS_APPLESS_TEST_MAIN(TestCommandLine)

#include "test_command_line.moc"
