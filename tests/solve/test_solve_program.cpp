// --solve, --count and --puzzle through the built program, as a script runs them: squares whose
// completions are known by hand, and checked against the tests' own search; the faults named; a
// square without blanks judged as --check judges it; the formats written; a search ended by a real
// signal; the square of order 1001 with a blank in each row; and puzzles of orders 3 to 6 for several
// seeds, each solved back to its answer and shown by the tests' own search to have no other.

#include "tests/picture/PngReading.h"
#include "tests/support/Faults.h"
#include "tests/support/Program.h"
#include "tests/support/ReferenceCompletion.h"
#include "tests/support/ReferenceOrders.h"
#include "tests/support/ReferenceProperties.h"
#include "tests/support/TestSupport.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <csignal>
#include <malloc.h>

namespace {

using program::Result;
using reference::Matrix;

// The numbers of a CSV or HTML square, a blank as 0: a row per line of CSV, or per <tr>.
Matrix numbersOf(const QByteArray& file)
{
    Matrix m;
    QList<QByteArray> rows;
    if (file.contains("<tr>")) {
        rows = file.split('\n');
        QList<QByteArray> joined;
        QByteArray row;
        for (const QByteArray& line : rows) {
            if (line.contains("<td")) {
                const qsizetype start = line.indexOf('>') + 1;
                row += line.mid(start, line.indexOf("</td>") - start).trimmed() + ',';
            } else if (line.contains("</tr>")) {
                row.chop(1);
                joined << row;
                row.clear();
            }
        }
        rows = joined;
    } else {
        rows = file.trimmed().split('\n');
    }
    m.n = static_cast<int>(rows.size());
    for (const QByteArray& row : rows)
        for (const QByteArray& field : row.split(','))
            m.cells.push_back(field.trimmed().toLongLong());
    return m;
}

// A square in rows of comma-separated numbers, an empty field for a blank.
QByteArray csvOf(const QString& rows)
{
    return rows.split(';').join('\n').toUtf8() + '\n';
}

Result solve(const QByteArray& input, const QList<QByteArray>& more = {}, const QString& folder = QDir::tempPath())
{
    program::Run how;
    how.arguments = QList<QByteArray>{"--solve", "-"} + more;
    how.folder = folder;
    how.input = input;
    return program::run(how);
}

Result runIn(const QString& folder, const QList<QByteArray>& arguments)
{
    program::Run how;
    how.arguments = arguments;
    how.folder = folder;
    return program::run(how);
}

bool isCompletion(const Matrix& partial, const Matrix& whole)
{
    if (whole.n != partial.n || whole.cells.size() != partial.cells.size())
        return false;
    for (std::size_t k = 0; k < whole.cells.size(); ++k)
        if (partial.cells[k] != 0 && partial.cells[k] != whole.cells[k])
            return false;
    const reference::Properties p = reference::properties(whole);
    return p.magic && p.normal;
}

}  // namespace

class TestSolveProgram : public QObject {
    Q_OBJECT

private slots:
    void solved_data();
    void solved();
    void counted_data();
    void counted();
    void nothingCompletes_data();
    void nothingCompletes();
    void withoutBlanks_data();
    void withoutBlanks();
    void badInput();
    void formats();
    void endedBySignal_data();
    void endedBySignal();
    void largeSquare();
    void aboveTheHeldOrders();
    void puzzles_data();
    void puzzles();
    void puzzleFiles();
    void puzzleBlanks();
    void usage_data();
    void usage();
};

void TestSolveProgram::solved_data()
{
    QTest::addColumn<QString>("square");
    QTest::addColumn<QByteArray>("require");
    QTest::addColumn<int>("status");

    // Centre 5, the opposite corner 8: the square and its transpose.
    QTest::newRow("3x3, centre and a corner") << ",,;,5,;,,2" << QByteArray() << 3;
    QTest::newRow("4x4, one completion") << ",3,,;,,,;,6,,12;,15,," << QByteArray() << 0;
    QTest::newRow("4x4, two completions") << ",,,;5,,,8;,,,;,15,14," << QByteArray() << 3;
    QTest::newRow("4x4, associative") << "16,,,;,,,;,,7,;,,,1" << QByteArray("associative") << 3;
    // The plain search takes half a minute over it under the sanitizer.
    if (!faults::AddressSanitizer)
        QTest::newRow("5x5, pandiagonal") << "1,15,24,8,17;,,,,;,,,,;,,,,;,,,," << QByteArray("pandiagonal") << -1;
}

// The square written is a completion the tests' own search finds; the status says whether it is the
// only one, and a line says when it is not.
void TestSolveProgram::solved()
{
    QFETCH(QString, square);
    QFETCH(QByteArray, require);
    QFETCH(int, status);
    const QByteArray input = csvOf(square);
    const Matrix partial = numbersOf(input);
    reference::Properties required;
    required.associative = require == "associative";
    required.pandiagonal = require == "pandiagonal";
    const std::vector<Matrix> plain = reference::completions(partial, 2, required);
    const int expected = plain.size() == 1 ? 0 : 3;
    if (status >= 0)
        QCOMPARE(expected, status);
    const Result result = solve(input, require.isEmpty() ? QList<QByteArray>() : QList<QByteArray>{"--require", require});
    QCOMPARE(result.status, expected);
    QCOMPARE(result.err, expected == 0 ? QByteArray()
                                       : program::oneLine("kelvane: standard input: it has other completions too; this is "
                                                          "the first found"));
    const Matrix written = numbersOf(result.out);
    QVERIFY(isCompletion(partial, written));
    if (expected == 0)
        QCOMPARE(written.cells, plain.front().cells);
    const reference::Properties p = reference::properties(written);
    QVERIFY(!required.associative || p.associative);
    QVERIFY(!required.pandiagonal || p.pandiagonal);
}

void TestSolveProgram::counted_data()
{
    QTest::addColumn<QString>("square");
    QTest::addColumn<int>("status");
    QTest::newRow("3x3, all blank") << ",,;,,;,," << 3;
    QTest::newRow("4x4, one completion") << ",3,,;,,,;,6,,12;,15,," << 0;
    QTest::newRow("4x4, a corner") << "16,,,;,,,;,,,;,,," << 3;
    QTest::newRow("4x4, none") << "16,3,2,;,10,,15;9,,,12;,,14," << 1;
}

// The number printed is the number of completions the tests' own search finds.
void TestSolveProgram::counted()
{
    QFETCH(QString, square);
    QFETCH(int, status);
    const QByteArray input = csvOf(square);
    const std::size_t plain = reference::completions(numbersOf(input), 1000000).size();
    const Result result = solve(input, {"--count"});
    QCOMPARE(result.out, QByteArray::number(qulonglong(plain)) + '\n');
    QCOMPARE(result.status, status);
    QCOMPARE(result.status, plain == 0 ? 1 : plain == 1 ? 0 : 3);
}

void TestSolveProgram::nothingCompletes_data()
{
    QTest::addColumn<QString>("square");
    QTest::addColumn<QString>("fault");
    QTest::newRow("more than the sum") << ",,,;3,40,,;,,,;,,,"
                                       << ": row 2 has 3 + 40 and 2 blanks, more than the sum 34 allows";
    QTest::newRow("given twice") << "17,,,,;,,,,;,,,,17;,,,,;,,,," << ": 17 is given twice";
    QTest::newRow("a number beyond") << "1,20,,;,,,;,,,;,,," << ": row 1, column 2 holds 20, a number beyond 16";
    QTest::newRow("a whole line") << "16,3,2,12;,,,;,,,;,,," << ": row 1 sums to 33, not 34";
    QTest::newRow("past the givens") << "16,3,2,;,10,,15;9,,,12;,,14," << "";
}

void TestSolveProgram::nothingCompletes()
{
    QFETCH(QString, square);
    QFETCH(QString, fault);
    const Result result = solve(csvOf(square));
    QCOMPARE(result.status, 1);
    QCOMPARE(result.out, QByteArray());
    QCOMPARE(result.err, program::oneLine("kelvane: standard input: no normal magic square completes it" + fault));
}

void TestSolveProgram::withoutBlanks_data()
{
    QTest::addColumn<QByteArray>("square");
    QTest::addColumn<bool>("normal");
    QTest::addColumn<QByteArray>("require");
    QTest::newRow("the Lo Shu") << QByteArray("4,9,2\n3,5,7\n8,1,6\n") << true << QByteArray();
    QTest::newRow("magic, not normal") << QByteArray("5,10,3\n4,6,8\n9,2,7\n") << false << QByteArray();
    QTest::newRow("not magic") << QByteArray("4,9,2\n3,5,7\n8,6,1\n") << false << QByteArray();
    // Held apart from the numbers of 32 bits, and judged as they are.
    QTest::newRow("numbers beyond 32 bits") << QByteArray("5000000000,2\n-2147483648,4\n") << false << QByteArray();
    QTest::newRow("Duerer's, associative") << QByteArray("16,3,2,13\n5,10,11,8\n9,6,7,12\n4,15,14,1\n") << true
                                           << QByteArray("associative");
    QTest::newRow("Duerer's, not pandiagonal") << QByteArray("16,3,2,13\n5,10,11,8\n9,6,7,12\n4,15,14,1\n") << false
                                               << QByteArray("pandiagonal");
}

// A square without blanks, from a pipe or a file, is its own completion when --check finds it a
// normal magic square, and otherwise the line says what --check says of it.
void TestSolveProgram::withoutBlanks()
{
    QFETCH(QByteArray, square);
    QFETCH(bool, normal);
    QFETCH(QByteArray, require);
    QTemporaryDir folder;
    testsupport::writeFile(folder.filePath(QStringLiteral("square.csv")), square);
    // --solve fills in normal squares: --check is asked for that too.
    const QString required = QStringLiteral("normal") + (require.isEmpty() ? QString() : "," + QString::fromUtf8(require));
    const Result checked =
        program::kelvane({QStringLiteral("--check"), QStringLiteral("square.csv"), QStringLiteral("--require"), required},
                         folder.path());
    const QByteArray verdict = checked.out.mid(checked.out.indexOf(": ") + 2).trimmed();
    for (const bool piped : {true, false}) {
        program::Run how;
        how.arguments = {"--solve", piped ? "-" : "square.csv"};
        if (!require.isEmpty())
            how.arguments += {"--require", require};
        how.folder = folder.path();
        how.input = piped ? square : QByteArray();
        const Result result = program::run(how);
        QCOMPARE(result.status, normal ? 0 : 1);
        if (normal) {
            QCOMPARE(numbersOf(result.out).cells, numbersOf(square).cells);
            QCOMPARE(result.err, QByteArray());
        } else {
            QCOMPARE(result.out, QByteArray());
            QCOMPARE(result.err, "kelvane: " + QByteArray(piped ? "standard input" : "square.csv") + ": no blanks to fill: " +
                                     verdict + '\n');
        }
    }
}

// A file that is no square is refused in --check's words, with its line.
void TestSolveProgram::badInput()
{
    const QByteArray input = "1,2,3\n4,z,6\n7,8,9\n";
    QTemporaryDir folder;
    testsupport::writeFile(folder.filePath(QStringLiteral("bad.csv")), input);
    const Result checked = program::kelvane({QStringLiteral("--check"), QStringLiteral("bad.csv")}, folder.path());
    const QByteArray fault = checked.out.mid(checked.out.indexOf("line 2"));
    QVERIFY(!fault.isEmpty());
    const Result result = program::kelvane({QStringLiteral("--solve"), QStringLiteral("bad.csv")}, folder.path());
    QCOMPARE(result.status, 1);
    QCOMPARE(result.out, QByteArray());
    QCOMPARE(result.err, "kelvane: bad.csv: not a square of numbers: " + fault);
}

// HTML in, with empty cells; the completion as the window's HTML page, CSV and a picture, each by
// its name, through a new file that replaces the old.
void TestSolveProgram::formats()
{
    QTemporaryDir folder;
    const Matrix answer = reference::matrix(reference::square(4));
    Matrix partial = answer;
    for (const int k : {0, 5, 10, 15, 3})
        partial.cells[static_cast<std::size_t>(k)] = 0;
    QByteArray page = "<html><body><table>\n";
    for (int i = 0; i < 4; ++i) {
        page += "<tr>";
        for (int j = 0; j < 4; ++j)
            page += partial.at(i, j) ? "<td>" + QByteArray::number(qlonglong(partial.at(i, j))) + "</td>" : QByteArray("<td></td>");
        page += "</tr>\n";
    }
    page += "</table></body></html>\n";
    testsupport::writeFile(folder.filePath(QStringLiteral("puzzle.htm")), page);
    testsupport::writeFile(folder.filePath(QStringLiteral("out.htm")), "the old file\n");
    const std::size_t completions = reference::completions(partial, 2).size();
    const int status = completions == 1 ? 0 : 3;

    Result result = program::kelvane({"--solve", "puzzle.htm", "-o", "out.htm", "--text-color", "1f2937"}, folder.path());
    QCOMPARE(result.status, status);
    const QByteArray html = testsupport::readFile(folder.filePath(QStringLiteral("out.htm")));
    QVERIFY(html.contains("text=\"#1F2937\"") || html.contains("text=\"#1f2937\""));
    QVERIFY(isCompletion(partial, numbersOf(html)));
    result = program::kelvane({"--check", "out.htm", "--require", "normal"}, folder.path());
    QCOMPARE(result.status, 0);

    result = program::kelvane({"--solve", "puzzle.htm", "-o", "out.csv"}, folder.path());
    QCOMPARE(result.status, status);
    QCOMPARE(numbersOf(testsupport::readFile(folder.filePath(QStringLiteral("out.csv")))).cells,
             numbersOf(html).cells);

    result = program::kelvane({"--solve", "puzzle.htm", "-o", "out.png"}, folder.path());
    QCOMPARE(result.status, status);
    const pngreading::Png png = pngreading::read(testsupport::readFile(folder.filePath(QStringLiteral("out.png"))));
    QCOMPARE(png.error, QString());
    QCOMPARE(png.width, 512);
}

void TestSolveProgram::endedBySignal_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<QByteArray>("progress");
    QTest::newRow("SIGINT, as Ctrl+C sends") << SIGINT << QByteArray("--no-progress");
    QTest::newRow("SIGTERM, with the progress line") << SIGTERM << QByteArray("--progress");
    QTest::newRow("SIGHUP") << SIGHUP << QByteArray("--no-progress");
}

// Counting the 275 305 224 squares of order 5 takes long: a signal ends the search at once, and the
// program by that signal, having written nothing; the progress line, where asked for, showed the
// search going on and is ended.
void TestSolveProgram::endedBySignal()
{
    QFETCH(int, signal);
    QFETCH(QByteArray, progress);
    program::Run how;
    how.arguments = {"--solve", "-", "--count", progress};
    how.folder = QDir::tempPath();
    how.input = csvOf(",,,,;,,,,;,,,,;,,,,;,,,,");
    QElapsedTimer timer;
    how.whileRunning = [&](pid_t child) {
        QThread::msleep(1200);
        timer.start();
        ::kill(child, signal);
    };
    const Result result = program::run(how);
    QVERIFY(timer.elapsed() < 2000);
    QVERIFY(result.signaled);
    QCOMPARE(result.status, signal);
    QCOMPARE(result.out, QByteArray());
    if (progress == "--progress") {
        QVERIFY(result.err.startsWith("\rsearching: "));
        QVERIFY(result.err.endsWith('\n'));
        QVERIFY(result.err.contains(" nodes, "));
    } else {
        QCOMPARE(result.err, QByteArray());
    }
}

// Order 1001 with a blank in every row: filled by the lines alone, written as the window writes the
// square, byte for byte.
void TestSolveProgram::largeSquare()
{
    constexpr int n = 1001;
    const QByteArray whole = reference::file(n, false);
    const QByteArray holed = reference::fileWithABlankInEachRow(n, " ");
    QTemporaryDir folder;
    testsupport::writeFile(folder.filePath(QStringLiteral("holed.csv")), holed);
    const Result result = program::kelvane({"--solve", "holed.csv", "-o", "whole.csv"}, folder.path());
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.status, 0);
    QVERIFY(testsupport::readFile(folder.filePath(QStringLiteral("whole.csv"))) == whole);
}

// Above order 2048 a file's numbers are not held: the completed square is written by reading the
// file again, in the memory of a small solve and a bit per number, where holding them would take 4
// bytes a cell (36 MB at order 3000); from a pipe they are held.
void TestSolveProgram::aboveTheHeldOrders()
{
    if (faults::AddressSanitizer)
        QSKIP("the sanitizer's own memory hides the bound");
    constexpr int n = 3000;
    QTemporaryDir folder;
    {
        // Made and let go before the runs: a child's peak counts what its parent holds at the fork.
        testsupport::writeFile(folder.filePath(QStringLiteral("holed.csv")), reference::fileWithABlankInEachRow(n, "_"));
    }
    ::malloc_trim(0);
    const Result small = solve(csvOf(",3,,;,,,;,6,,12;,15,,"));
    const Result file = runIn(folder.path(), {"--solve", "holed.csv", "-o", "whole.csv"});
    QCOMPARE(file.err, QByteArray());
    QCOMPARE(file.status, 0);
    qInfo("order %d from a file: peak %ld KiB, %ld KiB beyond a small solve's", n, file.peakKiB, file.peakKiB - small.peakKiB);
    QVERIFY2(file.peakKiB - small.peakKiB < 24 * 1024, qPrintable(QString::number(file.peakKiB)));
    const QByteArray whole = reference::file(n, false);
    QVERIFY(testsupport::readFile(folder.filePath(QStringLiteral("whole.csv"))) == whole);

    program::Run piped;
    piped.arguments = {"--solve", "-", "-o", "piped.csv"};
    piped.folder = folder.path();
    piped.inputFile = folder.filePath(QStringLiteral("holed.csv"));
    const Result pipe = program::run(piped);
    QCOMPARE(pipe.status, 0);
    QVERIFY(testsupport::readFile(folder.filePath(QStringLiteral("piped.csv"))) == whole);
}

void TestSolveProgram::puzzles_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<QByteArray>("seed");
    // Under the sanitizer, where the program and the plain search are slower, one seed an order.
    for (const int n : {3, 4, 5, 6})
        for (const char* seed : {"1", "42", "18446744073709551615"})
            if ((n < 6 || seed[0] != '4') && (QByteArray(seed) == "1" || !faults::AddressSanitizer))
                QTest::addRow("order %d, seed %s", n, seed) << n << QByteArray(seed);
}

// Each puzzle's answer is a normal magic square whose cells the puzzle gives where it gives any;
// --solve gives it back and says it is the only one, and the tests' own search finds no other.
void TestSolveProgram::puzzles()
{
    QFETCH(int, n);
    QFETCH(QByteArray, seed);
    QTemporaryDir folder;
    Result result = runIn(folder.path(), {"-n", QByteArray::number(n), "--puzzle", "--seed", seed, "-o", "puzzle.csv",
                                   "--answer", "answer.csv"});
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.status, 0);
    const Matrix puzzle = numbersOf(testsupport::readFile(folder.filePath(QStringLiteral("puzzle.csv"))));
    const Matrix answer = numbersOf(testsupport::readFile(folder.filePath(QStringLiteral("answer.csv"))));
    QCOMPARE(puzzle.n, n);
    QVERIFY(isCompletion(puzzle, answer));
    QVERIFY(std::count(puzzle.cells.begin(), puzzle.cells.end(), 0) > 0);

    result = program::kelvane({"--check", "answer.csv", "--require", "normal"}, folder.path());
    QCOMPARE(result.status, 0);
    result = program::kelvane({"--solve", "puzzle.csv"}, folder.path());
    QCOMPARE(result.status, 0);
    QCOMPARE(numbersOf(result.out).cells, answer.cells);
    const std::vector<Matrix> plain = reference::completions(puzzle, 2);
    QCOMPARE(plain.size(), std::size_t(1));
    QCOMPARE(plain.front().cells, answer.cells);

    // The seed decides the puzzle.
    result = runIn(folder.path(), {"-n", QByteArray::number(n), "--puzzle", "--seed", seed});
    QCOMPARE(numbersOf(result.out).cells, puzzle.cells);
}

// The puzzle as the window's HTML page with empty cells, in the colours asked for, and as a picture
// whose blank cells are neutral grey.
void TestSolveProgram::puzzleFiles()
{
    QTemporaryDir folder;
    Result result = runIn(folder.path(), {"-n", "5", "--puzzle", "--seed", "7", "-o", "puzzle.csv"});
    QCOMPARE(result.status, 0);
    const Matrix puzzle = numbersOf(testsupport::readFile(folder.filePath(QStringLiteral("puzzle.csv"))));
    const auto blanks = std::count(puzzle.cells.begin(), puzzle.cells.end(), 0);

    result = runIn(folder.path(), {"-n", "5", "--puzzle", "--seed", "7", "-o", "puzzle.htm", "--background-color", "F9FAFB"});
    QCOMPARE(result.status, 0);
    const QByteArray page = testsupport::readFile(folder.filePath(QStringLiteral("puzzle.htm")));
    QCOMPARE(page.count("<td align=\"right\"></td>"), qsizetype(blanks));
    QVERIFY(page.contains("bgcolor=\"#F9FAFB\""));
    QCOMPARE(numbersOf(page).cells, puzzle.cells);

    result = runIn(folder.path(), {"-n", "5", "--puzzle", "--seed", "7", "-o", "puzzle.png"});
    QCOMPARE(result.status, 0);
    const pngreading::Png png = pngreading::read(testsupport::readFile(folder.filePath(QStringLiteral("puzzle.png"))));
    QCOMPARE(png.error, QString());
    const int side = png.width / 5;
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j) {
            const unsigned char* rgb = png.pixel(j * side + side / 2, i * side + side / 2);
            const bool grey = rgb[0] == 0x80 && rgb[1] == 0x80 && rgb[2] == 0x80;
            QCOMPARE(grey, puzzle.at(i, j) == 0);
        }
}

// --blanks K stops at K blanks, or says in one line that the square allows no puzzle with so many.
void TestSolveProgram::puzzleBlanks()
{
    QTemporaryDir folder;
    Result result = runIn(folder.path(), {"-n", "4", "--puzzle", "--seed", "5", "--blanks", "6"});
    QCOMPARE(result.status, 0);
    const Matrix puzzle = numbersOf(result.out);
    QCOMPARE(std::count(puzzle.cells.begin(), puzzle.cells.end(), 0), 6);
    QCOMPARE(reference::completions(puzzle, 2).size(), std::size_t(1));

    result = runIn(folder.path(), {"-n", "4", "--puzzle", "--seed", "5", "--blanks", "16"});
    QCOMPARE(result.status, 1);
    QCOMPARE(result.out, QByteArray());
    QVERIFY(QRegularExpression(QStringLiteral("^kelvane: no puzzle with 16 blanks and one answer comes from this square: "
                                              "at most \\d+ \\(another --seed gives another square\\)\n$"))
                .match(QString::fromUtf8(result.err))
                .hasMatch());
}

void TestSolveProgram::usage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::newRow("--count alone") << QStringList{"-n", "3", "--count"} << "--count goes with --solve";
    QTest::newRow("--solve with an order") << QStringList{"--solve", "-", "-n", "3"} << "--solve takes no --order";
    QTest::newRow("--blanks alone") << QStringList{"-n", "3", "--blanks", "2"} << "--blanks goes with --puzzle";
    QTest::newRow("--count with a file") << QStringList{"--solve", "-", "--count", "-o", "x"}
                                         << "--count prints a number: it takes no --output";
    QTest::newRow("a property the solver does not know") << QStringList{"--solve", "-", "--require", "bimagic"}
                                                        << "--solve fills squares to be normal, associative, pandiagonal or "
                                                           "most-perfect, not bimagic";
    QTest::newRow("too many blanks") << QStringList{"-n", "3", "--puzzle", "--blanks", "10"}
                                     << "invalid --blanks '10': give a number of cells from 0 to 9";
    QTest::newRow("a puzzle of order 1") << QStringList{"-n", "1", "--puzzle"}
                                         << "--puzzle makes puzzles of order 3 and more, not 1";
    QTest::newRow("the answer over the puzzle") << QStringList{"-n", "3", "--puzzle", "-o", "p.csv", "--answer", "p.csv"}
                                                << "--answer and --output name the same file: the answer would replace the puzzle";
    QTest::newRow("the answer over the puzzle, by another name")
        << QStringList{"-n", "3", "--puzzle", "-o", "given.csv", "--answer", "./given.csv"}
        << "--answer and --output name the same file: the answer would replace the puzzle";
}

void TestSolveProgram::usage()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    QTemporaryDir folder;
    // A file that exists, for the names that only its place makes one.
    testsupport::writeFile(folder.filePath(QStringLiteral("given.csv")), "kept\n");
    const Result result = program::kelvane(arguments, folder.path());
    QCOMPARE(result.status, 2);
    QCOMPARE(testsupport::readFile(folder.filePath(QStringLiteral("given.csv"))), QByteArray("kept\n"));
    QVERIFY2(result.err.startsWith(program::oneLine("kelvane: " + message)), result.err.constData());
}

QTEST_GUILESS_MAIN(TestSolveProgram)
#include "test_solve_program.moc"
