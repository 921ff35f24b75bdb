// The layouts --check reads besides Kelvane's own: the files that R, numpy, pandas, Octave, Python
// and LibreOffice write (tests/fixtures/layouts, made by those tools with make-fixtures.sh there),
// each read row by row by check::readRows and judged by check::checkSquare; large squares written
// here by each layout's rules, from a file and from a pipe; the faults of each layout; blank cells;
// and an HTML page whose reading must end at its </table>, from an endless FIFO and a sparse file.

#include "check/Layouts.h"
#include "check/ReadRows.h"
#include "check/Scan.h"
#include "check/SquareCheck.h"
#include "tests/check/ScanKernels.h"
#include "tests/support/ReferenceOrders.h"
#include "tests/support/ReferenceProperties.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using reference::Matrix;

// KELVANE_FIXTURES has to be a string literal set by the build, because it is pasted to
// "/layouts/" at compile time; only the name is added at run time.
QString fixturePath(const QString& name)
{
    return QStringLiteral(KELVANE_FIXTURES "/layouts/") + name;
}

// Octave's magic(n), as its dlmwrite wrote it: the numbers every other layout holds.
Matrix octaveMagic(int n)
{
    // The cells are appended row after row, so cell (i, j) ends up at index i * n + j, the same
    // order in which Collected gathers them.
    Matrix a{n, {}};
    // The file's last line feed leaves an empty piece after the split. Splitting that piece at
    // commas would give one empty field, which toLongLong turns into 0, an extra cell; an empty
    // line is therefore given no fields at all.
    for (const QByteArray& line : testsupport::fixture(QStringLiteral("layouts/octave-dlmwrite-%1.csv").arg(n)).split('\n'))
        for (const QByteArray& field : line.isEmpty() ? QList<QByteArray>{} : line.split(','))
            a.cells.push_back(field.toLongLong());
    // Neither the number of cells nor the fields are checked here: a field that does not parse
    // becomes 0. Such a mistake shows up only when a test compares these cells with the rows it
    // has read.
    return a;
}

// The rows readRows gives, with their blanks.
struct Collected : check::RowSink {
    // Row after row, with a blank cell holding whatever number the reader passed for it; blanks is
    // what tells such a cell from a real number of the same value.
    std::vector<std::int64_t> cells;
    // Both counted from 0, while the messages about faults count lines and fields from 1.
    std::vector<std::pair<int, int>> blanks;  // row, column
    int rows = 0;
    void row(int row, std::span<const std::int64_t> numbers, std::span<const int> blankColumns) override
    {
        // Rows must come in order from 0, none left out or repeated. On a failure QCOMPARE returns
        // from this method only: the reading goes on, but nothing of this row is kept and rows
        // stays behind, so the later rows fail too.
        QCOMPARE(row, rows);
        ++rows;
        // The numbers are copied, so what is collected does not depend on how long the reader
        // keeps the storage behind the span.
        cells.insert(cells.end(), numbers.begin(), numbers.end());
        for (const int column : blankColumns)
            blanks.emplace_back(row, column);
    }
};

// The verdict on a file that holds no square of numbers.
QString refused(const QString& fault)
{
    // The prefix is kept here so that the data tables need to hold only the part of the message
    // that differs from case to case.
    return QStringLiteral("not a square of numbers: ") + fault;
}

// The caller owns the descriptor and must close it. A failed open ends the whole program, so no
// caller has to test for a negative one. On a FIFO this call waits until some writer has opened
// the other end.
int openFile(const QString& path)
{
    // The encoded name is a temporary that lives until the end of this full expression, which is
    // just long enough for open to use its constData.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        qFatal("cannot open %s", qPrintable(path));
    return fd;
}

// What the process has read so far, by the kernel's count of bytes that read and pread returned.
qint64 bytesRead()
{
    // The count covers the whole process, all its threads included, and reading this file adds a
    // little to it as well. Only the difference of two calls says anything, and only against a
    // limit far above that small addition.
    for (const QByteArray& line : testsupport::readFile(QStringLiteral("/proc/self/io")).split('\n'))
        if (line.startsWith("rchar: "))
            return line.mid(7).toLongLong();
    // qFatal does not return, so this path needs no value.
    qFatal("no /proc/self/io");
}

// Each call opens the file anew, so a reading starts at its first byte whatever earlier calls did
// with other descriptors.
check::Verdict checkFile(const QString& path, check::Reading reading = {})
{
    const int fd = openFile(path);
    check::Verdict verdict = check::checkSquare(fd, reading);
    ::close(fd);
    return verdict;
}

// The checker on bytes from a pipe that a thread fills.
check::Verdict checkPipe(const QByteArray& bytes, check::Reading reading = {})
{
    // The pipe must outlive the check, which reads from its end; being a local, it goes only after
    // the verdict to return has been made.
    const testsupport::FedPipe pipe(bytes);
    return check::checkSquare(pipe.readEnd(), reading);
}

check::Verdict checkBytes(const QByteArray& bytes, check::Reading reading = {})
{
    // The folder and the file in it are removed when this function returns, so the verdict has to
    // carry everything the tests look at, the explanations included.
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("square"));
    testsupport::writeFile(path, bytes);
    return checkFile(path, reading);
}

// "magic square of order 4, sum 34 (normal, associative)", as the reference has the matrix.
QString expectedVerdict(const Matrix& a)
{
    // The properties are worked out from the matrix itself by the reference code and not by the
    // checker, so the two can disagree, and the test then shows it.
    const reference::Properties p = reference::properties(a);
    const QString names = reference::describe(p);
    // A square with no named property gets no parentheses, not an empty pair. The cast picks one
    // definite overload of arg for the sum.
    return QStringLiteral("magic square of order %1, sum %2").arg(a.n).arg(static_cast<qlonglong>(p.sum)) +
           (names.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(names));
}

// A large square in each layout, written by that layout's rules.
using Writer = QByteArray (*)(const Matrix&);

// This is the default number writer of joined. It has to be a plain function, since joined takes a
// function pointer.
QByteArray decimal(std::int64_t v)
{
    return QByteArray::number(static_cast<qlonglong>(v));
}

// Writes the matrix as lines: before, then the row's name with a separator if there is a name
// function, then the numbers with separators between them, then lineEnd, after the last row too.
// With ",", "\n" and quotedIndex, the rows 1 2 and 3 4 become "1",1,2 and "2",3,4.
QByteArray joined(const Matrix& a, const char* separator, const char* lineEnd, const char* before = "",
                  QByteArray (*number)(std::int64_t) = decimal, QByteArray (*name)(int) = nullptr)
{
    QByteArray text;
    for (int i = 0; i < a.n; ++i) {
        text += before;
        // The name brings its own separator, so the first number after it still needs none.
        if (name)
            text += name(i) + separator;
        for (int j = 0; j < a.n; ++j)
            text += (j > 0 ? separator : "") + number(a.at(i, j));
        text += lineEnd;
    }
    return text;
}

// numpy's savetxt by default: "%.18e", the digits after the first as the fraction.
QByteArray exponentForm(std::int64_t v)
{
    // For example, 1000000 has the digits 1000000: the first goes before the point, the other six
    // are filled up to 18 with zeros, and the exponent is 7 - 1, which gives
    // 1.000000000000000000e+06. A 64-bit number has at most 19 digits, so the fraction always
    // holds the rest exactly. The smallest 64-bit integer must not be passed, because its negation
    // overflows.
    const QByteArray digits = QByteArray::number(static_cast<qlonglong>(v < 0 ? -v : v));
    return (v < 0 ? "-" : "") + digits.left(1) + '.' + digits.mid(1).leftJustified(18, '0') + "e+" +
           QByteArray::number(digits.size() - 1).rightJustified(2, '0');
}

// Rows' names count from 1, in quotes: i = 0 gives "1".
QByteArray quotedIndex(int i)
{
    return '"' + QByteArray::number(i + 1) + '"';
}

// Writes the header line, with first as the title over the rows' names. An empty first writes
// nothing, not even a separator, so for n = 2 the line is "V1" "V2", one field fewer than the rows
// below it. With "\"\"" as first it is "","V1","V2", as many fields as the rows have.
QByteArray titles(int n, const char* first, const char* separator, const char* lineEnd)
{
    QByteArray text = first;
    // *first is the terminating zero when first is empty; this is what leaves out the separator
    // before the first title in that case.
    for (int j = 0; j < n; ++j)
        text += (j > 0 || *first ? separator : "") + ("\"V" + QByteArray::number(j + 1) + '"');
    return text + lineEnd;
}

// The lambdas capture nothing, so they convert to the plain function pointer Writer. largeSquares
// refers to an entry by its index, and the index also decides whether the order is even or odd, so
// an entry put in the middle changes the orders of those after it.
const std::pair<const char*, Writer> LargeLayouts[] = {
    {"blanks between", [](const Matrix& a) { return joined(a, " ", "\n"); }},
    {"tabs, CR LF", [](const Matrix& a) { return joined(a, "\t", "\r\n"); }},
    {"semicolons, a byte-order mark", [](const Matrix& a) { return "\xEF\xBB\xBF" + joined(a, ";", "\r\n"); }},
    {"Octave's text format", [](const Matrix& a) {
         // The header names the order twice, as rows and as columns; each row then begins with a
         // blank, and two empty lines follow the matrix.
         return "# Created by a test\n# name: m\n# type: matrix\n# rows: " + QByteArray::number(a.n) + "\n# columns: " +
                QByteArray::number(a.n) + '\n' + joined(a, " ", "\n", " ") + "\n\n";
     }},
    {"numpy's exponent form", [](const Matrix& a) { return joined(a, " ", "\n", "", exponentForm); }},
    {"R's write.table", [](const Matrix& a) { return titles(a.n, "", " ", "\n") + joined(a, " ", "\n", "", decimal, quotedIndex); }},
    {"R's write.csv", [](const Matrix& a) { return titles(a.n, "\"\"", ",", "\n") + joined(a, ",", "\n", "", decimal, quotedIndex); }},
    {"quoted numbers", [](const Matrix& a) {
         return joined(a, ",", "\n", "", [](std::int64_t v) { return '"' + QByteArray::number(static_cast<qlonglong>(v)) + '"'; });
     }},
    {"JSON", [](const Matrix& a) {
         // Each row goes on a line of its own within the outer array: 1 2 and 3 4 give [[1, 2],
         // then a line feed, a blank and [3, 4]].
         QByteArray text = "[";
         for (int i = 0; i < a.n; ++i) {
             text += i > 0 ? ",\n [" : "[";
             for (int j = 0; j < a.n; ++j)
                 text += (j > 0 ? ", " : "") + QByteArray::number(static_cast<qlonglong>(a.at(i, j)));
             text += ']';
         }
         return text + "]\n";
     }},
    {"HTML with a comment, a script and a style", [](const Matrix& a) {
         // Each of the style, the script and the comment holds a cell with 1 in it, and the script
         // also has a '<' that begins no tag. A reader that took any of these for markup would
         // find a wrong table before the real one.
         QByteArray page = "<!DOCTYPE html><html><head><style>td { color: red } /* <td>1</td> */</style>"
                           "<script>if (a < b) document.write('<table><tr><td>1</td></tr></table>')</script></head><body>\n"
                           "<!-- an old square: <table><tr><td>1</td></tr></table> -->\n<table>\n";
         for (int i = 0; i < a.n; ++i) {
             page += "<tr>";
             for (int j = 0; j < a.n; ++j)
                 page += "<td>" + QByteArray::number(static_cast<qlonglong>(a.at(i, j))) + "</td>";
             page += "</tr>\n";
         }
         // The row with x stands after the table's end. Taken for a row of the square, it would be
         // a fault, so the expected verdict also shows that it was passed over.
         return page + "</table><!-- <tr><td>x</td></tr> --></body></html>\n";
     }},
};

// What a reading of the whole input gives: the order and rows, or the first fault's text.
struct Reading {
    // Stays 0 when the reading throws, because the assignment from readLayout then never happens.
    int order = 0;
    // Keeps the rows that came before a fault, so two readings can be compared even where both
    // fail.
    Collected rows;
    QString fault;
};

// Reads through Input and readLayout directly, because only there can the block size and the
// choice of plainLines be set together. With plainLines false, splitLine alone reads the lines.
Reading readBlocks(const QString& path, std::size_t blockBytes, bool blanksAllowed, bool plainLines)
{
    Reading reading;
    const int fd = openFile(path);
    // The fault is caught here so that the descriptor is closed on both paths. The input is
    // declared inside the try block and is therefore gone before that close.
    try {
        check::Input input(fd, blockBytes);
        // The start has to be taken first: readLayout is given it together with the input it came
        // from.
        const check::Input::Start start = input.start();
        reading.order = check::readLayout(input, start, reading.rows, blanksAllowed, plainLines);
    } catch (const check::NotASquare& fault) {
        // The text is copied, since the exception and what() end with this handler.
        reading.fault = QString::fromUtf8(fault.what());
    }
    ::close(fd);
    return reading;
}

}  // namespace

// Qt Test finds the private slots by name and runs each once for every row that its partner ending
// in _data has added, or once if it has no partner. A failed comparison leaves the slot at once,
// skipping the rest of that row.
class TestCheckLayouts : public QObject {
    Q_OBJECT

private slots:
    void filesOfOtherTools_data();
    void filesOfOtherTools();
    void largeSquares_data();
    void largeSquares();
    void separatorsInBlocks_data();
    void separatorsInBlocks();
    void faultsOfEachLayout_data();
    void faultsOfEachLayout();
    void blanks_data();
    void blanks();
    void blanksInTheFirstRow_data();
    void blanksInTheFirstRow();
    void faultsWhateverTheBlocks_data();
    void faultsWhateverTheBlocks();
    void nothingAfterTheTableIsRead();
    void endlessFieldsAreAnswered_data();
    void endlessFieldsAreAnswered();
    void commentsLateInAPage();
    void plainLinesAsEveryLine_data();
    void plainLinesAsEveryLine();
};

void TestCheckLayouts::filesOfOtherTools_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("n");
    // The pattern takes only names with a dash followed by a digit, that is, files named after
    // their order; anything else in the folder is left out.
    const QStringList files = QDir(QStringLiteral(KELVANE_FIXTURES "/layouts")).entryList(QStringList{QStringLiteral("*-[0-9]*.*")}, QDir::Files);
    // A missing or empty folder gives an empty list and not an error, and the test would then have
    // no rows and check nothing.
    QVERIFY(files.size() >= 90);
    for (const QString& file : files) {
        // The order is read from the name: octave-dlmwrite-4.csv gives 4.csv after the last dash,
        // then 4 before the first point.
        const int n = file.section(u'-', -1).section(u'.', 0, 0).toInt();
        QTest::newRow(qPrintable(file)) << file << n;
    }
}

void TestCheckLayouts::filesOfOtherTools()
{
    // Every file holds Octave's magic(n): read row by row, and judged, it is that square.
    QFETCH(QString, name);
    QFETCH(int, n);
    // This needs a file octave-dlmwrite-n.csv for each order n that appears in the folder.
    const Matrix expected = octaveMagic(n);
    Collected rows;
    const int fd = openFile(fixturePath(name));
    // An exception that left the slot would not be reported as this file's fault; here its text
    // becomes the failure message. QFAIL returns, so the descriptor is closed before it.
    try {
        QCOMPARE(check::readRows(fd, rows), n);
    } catch (const check::NotASquare& fault) {
        ::close(fd);
        QFAIL(fault.what());
    }
    ::close(fd);
    QCOMPARE(rows.rows, n);
    QCOMPARE(rows.cells, expected.cells);
    QVERIFY(rows.blanks.empty());
    // The file is opened a second time, since the first descriptor has already been read and
    // closed.
    QCOMPARE(QString::fromStdString(checkFile(fixturePath(name)).text()), expectedVerdict(expected));
}

void TestCheckLayouts::largeSquares_data()
{
    QTest::addColumn<int>("layout");
    QTest::addColumn<int>("n");
    // Orders of both parities, the layouts in turn.
    for (int layout = 0; layout < int(std::size(LargeLayouts)); ++layout) {
        // Layout 0 gets order 1000, layout 1 order 1001, layout 2 order 1000 again. Each layout is
        // written once, not once for each parity, which keeps the test short.
        const int n = 1000 + layout % 2;
        QTest::newRow(qPrintable(QStringLiteral("%1, order %2").arg(QString::fromUtf8(LargeLayouts[layout].first)).arg(n))) << layout << n;
    }
}

void TestCheckLayouts::largeSquares()
{
    QFETCH(int, layout);
    QFETCH(int, n);
    const Matrix a = reference::matrix(reference::square(n));
    // The same bytes go to the file and to the pipe, so a difference between the two verdicts can
    // come only from the way they are read.
    const QByteArray text = LargeLayouts[layout].second(a);
    const QString verdict = expectedVerdict(a);
    QCOMPARE(QString::fromStdString(checkBytes(text).text()), verdict);
    QCOMPARE(QString::fromStdString(checkPipe(text).text()), verdict);
    // A most-perfect square is not associative: the cells that show it are named, read again in the
    // layout, as they are only where the file can be read again.
    const Matrix perfect = reference::matrix(reference::mostPerfect(8));
    // This goes through a file and not a pipe, because the explanations need a second reading.
    const check::Verdict explained = checkBytes(LargeLayouts[layout].second(perfect));
    QCOMPARE(QString::fromStdString(explained.text()), expectedVerdict(perfect));
    // Only the fixed parts of the line are looked for, not the cells it names, so the test does
    // not depend on which pair the checker picks.
    QVERIFY(std::any_of(explained.explanations.begin(), explained.explanations.end(), [](const std::string& line) {
        return line.starts_with("not associative: row ") && line.find("and its mirror through the centre, row ") != std::string::npos;
    }));
}

void TestCheckLayouts::separatorsInBlocks_data()
{
    QTest::addColumn<QByteArray>("separator");
    QTest::newRow("semicolons") << QByteArray(";");
    QTest::newRow("tabs") << QByteArray("\t");
    QTest::newRow("single spaces") << QByteArray(" ");
}

void TestCheckLayouts::separatorsInBlocks()
{
    // Integers with one separator are read in blocks as CSV is: by every kernel, from a file and
    // a pipe, in blocks of any size; the same when a later line holds a run of blanks, and the
    // same first fault.
    QFETCH(QByteArray, separator);
    // Order 12 gives lines longer than the smallest block below, so the blocks end inside lines
    // and also inside numbers.
    const Matrix a = reference::matrix(reference::square(12));
    const QByteArray text = joined(a, separator.constData(), "\r\n");
    QByteArray spaced = text;
    // The last separator stands before the last number of the last row. Two blanks are put in
    // front of it, so all the lines before it are plain and only the final one holds a run. With a
    // blank as the separator, the run is three blanks long.
    spaced.replace(spaced.lastIndexOf(separator), 1, "  " + separator);
    QByteArray broken = text;
    broken.replace(broken.indexOf(separator, broken.indexOf('\n')), 1, separator + "5x" + separator);
    const QString verdict = expectedVerdict(a);
    for (const check::Scan::Kernel kernel : testkernels::runnable()) {
        check::Scan::useKernel(kernel);
        // 16 is the smallest block size the tests use, and 61 is odd, so that its ends fall at
        // ever different places in the lines.
        for (const std::size_t block : {std::size_t{16}, std::size_t{61}, std::size_t{0}}) {
            QCOMPARE(QString::fromStdString(checkBytes(text, {3, block}).text()), verdict);
            QCOMPARE(QString::fromStdString(checkPipe(text, {3, block}).text()), verdict);
            QCOMPARE(QString::fromStdString(checkBytes(spaced, {3, block}).text()), verdict);
            QCOMPARE(QString::fromStdString(checkPipe(spaced, {3, block}).text()), verdict);
            QCOMPARE(QString::fromStdString(checkBytes(broken, {3, block}).text()), refused(QStringLiteral("line 2: \"5x\" is not a number")));
        }
    }
    // The kernel chosen by useKernel stays in force after the slot ends, so the best one is put
    // back for the slots that follow.
    check::Scan::useKernel(check::Scan::best());
}

void TestCheckLayouts::faultsOfEachLayout_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // An empty fault means that the bytes hold a magic square and have to be accepted.
    QTest::addColumn<QString>("fault");
    const auto row = [](const char* name, const QByteArray& bytes, const char* fault) {
        QTest::newRow(name) << bytes << QString::fromUtf8(fault);
    };
    row("a fraction", "16 2 3 13\n5 16.5 10 8\n9 7 6 12\n4 14 15 1\n", "line 2: 16.5 is not a whole number");
    // 1.65e1 is 16.5, but the message quotes the field as it is written, not its value.
    row("a fraction in exponent form", "16,2,3,13\n5,1.65e1,10,8\n9,7,6,12\n4,14,15,1\n", "line 2: 1.65e1 is not a whole number");
    row("a number past 64 bits in exponent form", "16\t2\t3\t13\n5\t1e400\t10\t8\n", "line 2: 1e400 is not a number from -9223372036854775808 to 9223372036854775807");
    row("NaN", "1.0 2.0\nnan 4.0\n", "line 2: nan is NaN, not a number");
    row("an infinity", "[[1, 2], [-Inf, 4]]", "line 1: -Inf is infinite, not a whole number");
    // This is the largest 64-bit integer, with a digit for each of its 19 places. A double cannot
    // hold it and would round it up to one past the range, so it is accepted only if its digits
    // are read exactly.
    row("the largest number in exponent form", "9.223372036854775807e18\n", "");
    // Two quotes inside a quoted field stand for one, so the field's text is 4 and a quote. The
    // message shows the field with its outer quotes, each quote written with a backslash.
    row("a quote inside quotes", "\"V1\",\"V2\"\n\"1\",\"2\"\n\"3\",\"4\"\"\"\n", "line 3: \"\\\"4\\\"\\\"\\\"\" is not a number");
    row("a quote left open", "1;\"2\n3;4\n", "line 1: \"\\\"2\" is not a number");
    row("tabs: a short row", "1\t2\t3\n4\t5\n7\t8\t9\n", "line 2: 2 numbers, not 3");
    row("blanks: a long row", "1 2\n3 4 5\n", "line 2: 3 numbers, not 2");
    row("a header alone", "\"a\",\"b\"\n", "no numbers");
    row("a comment after the first row", "# m\n1 2\n# no\n3 4\n", "line 3: \"#\" is not a number");
    row("blank lines after the last row", "# m\n 1 1\n 1 1\n\n\n", "");
    row("tabs around a lone number", "\t\t16\t\n", "");
    // The comma separates the fields and the tab is only space around a number: the first row is
    // 4, 9, 2.
    row("a comment, then a tab after a number", "# m\n4,9\t,2\n3,5,7\n8,1,6\n", "");
    row("a comment, then a tab before the numbers", "# m\n\t4;9;2\n3;5;7\n8;1;6\n", "");
    row("tabs around a lone number, then a row", "\t16\t\n16\n", "line 2: more than 1 row");
    row("too many rows", "1 2\n3 4\n5 6\n", "line 3: more than 2 rows");
    row("JSON: a row not an array", "[[1, 2], 3]", "line 1: \"3]\" stands where a row's '[' should be");
    row("JSON: cut short", "[[1, 2], [3,", "line 1: the input ends where a number should be");
    row("JSON: rows of unequal length", "[[1, 2],\n [3]]", "line 2: 1 number, not 2");
    row("JSON: something after it", "[[1]] x", "line 1: \"x\" stands where nothing after the last ']' should be");
    // The only table is inside the comment, so the page is judged as one without numbers, not as a
    // square of order 1.
    row("HTML: the table in a comment only", "<!-- <table><tr><td>1</td></tr></table> -->", "no numbers");
    row("HTML: a cell outside a row", "<!-- x --><table><td>1</td></table>", "line 1: a cell outside a row");
    row("HTML: a word in a cell", "<!-- x -->\n<table><tr><td>\n one</td></tr></table>", "line 3: \"one\" is not a number");
    row("HTML: a script in a cell", "<!-- x --><table><tr><td>1<script>x</script></td></tr></table>", "");
    // The length is given because the bytes hold zeros, at the first of which a C string would
    // end: 8 bytes of signature, 4 of length and 4 of IHDR make 16.
    row("a PNG image", QByteArray("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16), "a PNG image, not text");
    row("a NUL before anything else", QByteArray("\xFE\0\x01\n", 4), "a binary file, not text");
    // Here a number comes before the zero byte, so it is reported as a bad field of its line and
    // not as the sign of a binary file.
    row("a NUL after a number", QByteArray("1 \0\n", 4), "line 1: \"\\x00\" is not a number");
}

void TestCheckLayouts::faultsOfEachLayout()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, fault);
    const check::Verdict verdict = checkBytes(bytes);
    if (fault.isEmpty())
        QVERIFY2(verdict.text().starts_with("magic square"), verdict.text().c_str());
    else
        QCOMPARE(QString::fromStdString(verdict.text()), refused(fault));
    // The pipe's verdict is compared with the file's, which has just been checked; this also
    // covers the cases without a fault, whose full text the table does not hold.
    QCOMPARE(QString::fromStdString(checkPipe(bytes).text()), QString::fromStdString(verdict.text()));
}

void TestCheckLayouts::blanks_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("fault");
    // Each: the cells (0, 1) and (1, 0) of a 2 x 2 square left blank.
    QTest::newRow("commas, empty fields") << QByteArray("1,\n,4\n") << QStringLiteral("line 1: field 2 is blank; kelvane --solve fills blanks");
    QTest::newRow("commas, marks") << QByteArray("1,_\n?,4\n") << QStringLiteral("line 1: field 2 is blank; kelvane --solve fills blanks");
    QTest::newRow("blanks between, marks") << QByteArray(" 1 .\n x 4\n") << QStringLiteral("line 1: field 2 is blank; kelvane --solve fills blanks");
    QTest::newRow("tabs, a mark and an empty field") << QByteArray("1\t_\n\t4\n") << QStringLiteral("line 1: field 2 is blank; kelvane --solve fills blanks");
    QTest::newRow("quoted marks") << QByteArray("\"a\";\"b\"\n\"1\";\"x\"\n\"\";\"4\"\n") << QStringLiteral("line 2: field 2 is blank; kelvane --solve fills blanks");
    // Both null and a quoted mark stand for a blank in JSON. The message speaks of a cell here, as
    // it does for HTML, and of a field in the layouts made of lines.
    QTest::newRow("JSON") << QByteArray("[[1, null], [\"x\", 4]]") << QStringLiteral("line 1: cell 2 is blank; kelvane --solve fills blanks");
    QTest::newRow("HTML") << QByteArray("<table><tr><td>1</td><td></td></tr><tr><td> x </td><td>4</td></tr></table>")
                          << QStringLiteral("line 1: cell 2 is blank; kelvane --solve fills blanks");
}

void TestCheckLayouts::blanks()
{
    // readRows gives 0 for a blank and its column; --check names the first blank as a fault.
    QFETCH(QByteArray, bytes);
    QFETCH(QString, fault);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("square"));
    testsupport::writeFile(path, bytes);
    Collected rows;
    const int fd = openFile(path);
    // The order is 2 although no row is complete: blanks count as cells when the rows are
    // measured.
    QCOMPARE(check::readRows(fd, rows), 2);
    ::close(fd);
    // A blank keeps its place with a 0, so there are always n * n cells and those after a blank do
    // not move up.
    QCOMPARE(rows.cells, (std::vector<std::int64_t>{1, 0, 0, 4}));
    QCOMPARE(rows.blanks, (std::vector<std::pair<int, int>>{{0, 1}, {1, 0}}));
    QCOMPARE(QString::fromStdString(checkFile(path).text()), refused(fault));
}

void TestCheckLayouts::blanksInTheFirstRow_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("cells");
    QTest::addColumn<QString>("fault");
    // A first row that begins with a blank is a row, not a header, and its blank no row's name;
    // the headers of R and pandas and rows' names stay skipped.
    const auto row = [](const char* name, const QByteArray& bytes, const char* cells, const char* fault) {
        QTest::newRow(name) << bytes << QString::fromUtf8(cells) << QString::fromUtf8(fault);
    };
    // The form in which the test writes out what was read: cells apart by blanks, rows by " / ",
    // and _ for a blank cell.
    const char* const lastOfLine1 = "_ 7 6 / 9 5 1 / 4 3 8";
    row("commas, no header", ",7,6\n9,5,1\n4,3,8\n", lastOfLine1, "line 1: field 1 is blank");
    row("titles, then a blank first", "\"V1\",\"V2\",\"V3\"\n,7,6\n9,5,1\n4,3,8\n", lastOfLine1, "line 2: field 1 is blank");
    row("titles, semicolons", "a;b;c\r\n;7;6\r\n9;5;1\r\n4;3;8\r\n", lastOfLine1, "line 2: field 1 is blank");
    row("titles, a quoted blank first", "a,b,c\n\"\",7,6\n9,5,1\n4,3,8\n", lastOfLine1, "line 2: field 1 is blank");
    row("titles, a mark first", "a,b,c\nx,7,6\n9,5,1\n4,3,8\n", lastOfLine1, "line 2: field 1 is blank");
    // Three fields in a line, but the first of each is a name and no cell, so the square has order
    // 2 and the blank after r1 is field 1.
    row("titles and rows' names", "a,b,c\nr1,,6\nr2,9,5\n", "_ 6 / 9 5", "line 2: field 1 is blank");
    row("R's write.csv", "\"\",\"V1\",\"V2\",\"V3\"\n\"1\",,7,6\n\"2\",9,5,1\n\"3\",4,3,8\n", lastOfLine1,
        "line 2: field 1 is blank");
    // The header has three fields and the rows four, so the first field of each row is its name;
    // the mark after "1" is then the first cell.
    row("R's write.table", "\"V1\" \"V2\" \"V3\"\n\"1\" _ 7 6\n\"2\" 9 5 1\n\"3\" 4 3 8\n", lastOfLine1,
        "line 2: field 1 is blank");
    row("pandas' to_csv", ",0,1,2\n0,,7,6\n1,9,5,1\n2,4,3,8\n", lastOfLine1, "line 2: field 1 is blank");
    row("tabs, the first field empty", "\t7\t6\n9\t5\t1\n4\t3\t8\n", lastOfLine1, "line 1: field 1 is blank");
    row("tabs, one number first", "\t\t6\r\n9\t5\t1\r\n4\t3\t8\r\n", "_ _ 6 / 9 5 1 / 4 3 8", "line 1: field 1 is blank");
    // The tabs after the 2 are separators and not space at the line's end: the line holds three
    // fields, two of them blank.
    row("tabs, one number last", "2\t\t\n9\t5\t1\n4\t3\t8\n", "2 _ _ / 9 5 1 / 4 3 8", "line 1: field 2 is blank");
    row("pandas' to_csv with tabs", "\t0\t1\t2\n0\t\t7\t6\n1\t9\t5\t1\n2\t4\t3\t8\n", lastOfLine1, "line 2: field 1 is blank");
}

void TestCheckLayouts::blanksInTheFirstRow()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, cells);
    QFETCH(QString, fault);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("square"));
    testsupport::writeFile(path, bytes);
    Collected rows;
    const int fd = openFile(path);
    try {
        // The order returned is left unused: a wrong one would go with wrong rows, and those are
        // compared in full below.
        check::readRows(fd, rows);
    } catch (const check::NotASquare& failure) {
        ::close(fd);
        QFAIL(failure.what());
    }
    ::close(fd);
    QStringList read;
    for (int row = 0; row < rows.rows; ++row) {
        // Computed inside the loop, which does not run without rows, so there is no division by
        // zero; with no rows the text is empty and the comparison fails.
        const int n = static_cast<int>(rows.cells.size()) / rows.rows;
        QStringList line;
        // The blanks are looked up by row and column, because a blank's cell holds 0 and could not
        // be told from a number 0.
        for (int column = 0; column < n; ++column)
            line << (std::find(rows.blanks.begin(), rows.blanks.end(), std::pair{row, column}) != rows.blanks.end()
                         ? QStringLiteral("_")
                         : QString::number(rows.cells[std::size_t(row * n + column)]));
        read << line.join(u' ');
    }
    QCOMPARE(read.join(QStringLiteral(" / ")), cells);
    QCOMPARE(QString::fromStdString(checkFile(path).text()), refused(fault + QStringLiteral("; kelvane --solve fills blanks")));
    // The same words are expected from the pipe: naming the first blank needs no second reading.
    QCOMPARE(QString::fromStdString(checkPipe(bytes).text()), refused(fault + QStringLiteral("; kelvane --solve fills blanks")));
}

void TestCheckLayouts::faultsWhateverTheBlocks_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("fault");
    // Far longer than the 24 bytes a message quotes and than the smaller blocks, so one word runs
    // across many blocks.
    const QByteArray letters(300, 'y');
    QTest::newRow("a long word past the last row") << "1\n" + letters + '\n' << QStringLiteral("line 2: more than 1 row");
    QTest::newRow("a long word in a row") << "1,2\n3," + letters + '\n'
                                          << QStringLiteral("line 2: \"yyyyyyyyyyyyyyyyyyyyyyyy...\" is not a number");
    // The digits alone could still be a number, one out of range; only the junk after 300 of them
    // shows that the field is none. The message must be the same even where that junk lies many
    // blocks further on.
    QTest::newRow("digits, then junk") << "1,1\n1," + QByteArray(300, '7') + "-x\n"
                                       << QStringLiteral("line 2: \"777777777777777777777777...\" is not a number");
    // The excerpt's 24 bytes would end between the two bytes of the é. The whole character is left
    // out, so 23 letters are quoted and not half a character.
    QTest::newRow("an excerpt cut inside a character") << "1,1\n1," + QByteArray(23, 'z') + "é" + QByteArray(10, 'z') + '\n'
                                                       << QStringLiteral("line 2: \"%1...\" is not a number").arg(QString(23, u'z'));
    QTest::newRow("runs of blanks: a long word") << "1  2\n3  " + letters + '\n'
                                                  << QStringLiteral("line 2: \"yyyyyyyyyyyyyyyyyyyyyyyy...\" is not a number");
    // The opening quote counts as one of the 24 characters, which leaves 23 letters.
    QTest::newRow("a header: a long quoted word") << "a,b\n1,2\n3,\"" + letters + "\"\n"
                                                   << QStringLiteral("line 3: \"\\\"yyyyyyyyyyyyyyyyyyyyyyy...\" is not a number");
    QTest::newRow("JSON: a long word") << "[[1, 2],\n [3, " + letters + "]]"
                                       << QStringLiteral("line 2: \"yyyyyyyyyyyyyyyyyyyyyyyy...\" is not a number");
    const QByteArray head = "<table>\n<tr><td>1</td><td>2</td></tr>\n";
    QTest::newRow("html: a long cell outside a row") << head + "<td>" + letters + "</td></table>"
                                                     << QStringLiteral("line 3: a cell outside a row");
    QTest::newRow("html: a long cell after a cell") << head + "<tr><td>3<td>" + letters + "</td></tr></table>"
                                                    << QStringLiteral("line 3: a cell holds more than a number");
    QTest::newRow("html: a long word in a cell") << head + "<tr><td>3</td><td>\n" + letters + "</td></tr></table>"
                                                 << QStringLiteral("line 4: \"yyyyyyyyyyyyyyyyyyyyyyyy...\" is not a number");
}

void TestCheckLayouts::faultsWhateverTheBlocks()
{
    // The first fault, in the same words, wherever the blocks end: every block size from the
    // smallest to one past the input, on several threads, from a file and a pipe.
    QFETCH(QByteArray, bytes);
    QFETCH(QString, fault);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("square"));
    testsupport::writeFile(path, bytes);
    const QString expected = refused(fault);
    // Growing the block by one byte at a time puts a block's end at each place in the input in
    // turn; the last size takes the input whole.
    for (std::size_t block = 16; block <= std::size_t(bytes.size()) + 1; ++block) {
        QCOMPARE(QString::fromStdString(checkFile(path, {4, block}).text()), expected);
        QCOMPARE(QString::fromStdString(checkPipe(bytes, {2, block}).text()), expected);
    }
}

void TestCheckLayouts::nothingAfterTheTableIsRead()
{
    const QByteArray page = "<table><tr><td>1</td></tr></table>";
    QTemporaryDir folder;

    // From a FIFO whose writer goes on, without another '<', for longer than any reading of it would
    // take: the verdict comes while it still writes.
    const QString fifo = folder.filePath(QStringLiteral("fifo"));
    QVERIFY(::mkfifo(QFile::encodeName(fifo).constData(), 0600) == 0);
    // 64 GiB. The limit makes the test end with a failure, not run forever, if the checker does
    // read on.
    constexpr qint64 Most = qint64{64} << 30;
    std::atomic<bool> stop = false;
    std::atomic<qint64> written = 0;
    // The thread has to be running before the FIFO is opened for reading, since each of the two
    // opens waits for the other.
    std::thread writer([&] {
        const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        // Blanks, so that nothing in the stream after the page could be taken for a tag.
        const QByteArray more(1 << 16, ' ');
        bool ok = ::write(fd, page.constData(), std::size_t(page.size())) == page.size();
        // The count leaves out the page itself. A write waits while the pipe is full, so the count
        // can be ahead of the reader by no more than the pipe holds, and it tells how far the
        // reading has come.
        for (ssize_t wrote; ok && !stop.load() && written.load() < Most; written += wrote)
            ok = (wrote = ::write(fd, more.constData(), std::size_t(more.size()))) > 0;
        ::close(fd);
    });
    const int fd = openFile(fifo);
    const check::Verdict fromFifo = check::checkSquare(fd);
    // Taken before the drain below, which lets the writer go on and would raise the count.
    const qint64 writtenThen = written.load();
    stop.store(true);
    // Drained until the writer has stopped, so that it never writes into a pipe that no one reads.
    char drain[1 << 16];
    // The read returns 0 once the writer has closed its end. If this end were closed earlier, a
    // write would raise SIGPIPE, which by default kills the process.
    while (::read(fd, drain, sizeof drain) > 0) {
    }
    ::close(fd);
    // Joined only after the drain: a writer waiting on a full pipe would otherwise never see stop,
    // and this call would never return.
    writer.join();
    QCOMPARE(QString::fromStdString(fromFifo.text()),
             QStringLiteral("magic square of order 1, sum 1 (normal, associative, pandiagonal, bimagic, trimagic, in standard form)"));
    // Had the checker waited for the end of the input, the writer would have reached the limit by
    // itself.
    QVERIFY(writtenThen < Most);

    // From a sparse file of 16 GiB whose last '<' is the table's end: what the process has read, by
    // the kernel's count, is a few blocks, not the hole. By the block readers, and by the reader of
    // other layouts for a page with a comment.
    for (const QByteArray& before : {QByteArray(), QByteArray("<!-- a -->")}) {
        const QString sparse = folder.filePath(QStringLiteral("sparse.htm"));
        testsupport::writeFile(sparse, before + page);
        // The file is made longer without writing to it: the added part is a hole that takes no
        // room on the disk and reads as zeros.
        QVERIFY(::truncate(QFile::encodeName(sparse).constData(), off_t{16} << 30) == 0);
        // Taken after the file is written and just before the check, so the difference holds
        // little else than what the checker read.
        const qint64 readBefore = bytesRead();
        QCOMPARE(QString::fromStdString(checkFile(sparse).text()), QString::fromStdString(fromFifo.text()));
        // 256 MiB is a sixty-fourth of the file: wide enough for blocks read ahead, and far too
        // little for a reading of the whole.
        QVERIFY2(bytesRead() - readBefore < (qint64{256} << 20), qPrintable(QString::number(bytesRead() - readBefore)));
    }
}

void TestCheckLayouts::endlessFieldsAreAnswered_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QString>("fault");
    // Each is followed by letters without end, read on one thread.
    const QString word = QStringLiteral("\"%1...\" is not a number").arg(QString(24, u'y'));
    QTest::newRow("runs of blanks") << QByteArray("1  2\n3  ") << QStringLiteral("line 2: ") + word;
    QTest::newRow("past the last row") << QByteArray("1  2\n3  4\n") << QStringLiteral("line 3: more than 2 rows");
    QTest::newRow("a header, a quoted field") << QByteArray("\"a\",\"b\"\n1,2\n3,\"") << QStringLiteral("line 3: \"\\\"%1...\" is not a number").arg(QString(23, u'y'));
    QTest::newRow("JSON") << QByteArray("[[1, 2], [3, ") << QStringLiteral("line 1: ") + word;
    // The first two brackets open the square and its first row. The third stands where a number
    // should, so it begins the field that is quoted.
    QTest::newRow("JSON, arrays in arrays") << QByteArray("[[[") << QStringLiteral("line 1: \"[%1...\" is not a number").arg(QString(23, u'y'));
    QTest::newRow("HTML with a comment") << QByteArray("<!-- a --><table><tr><td>1</td><td>2</td></tr>\n<tr><td>3</td><td>")
                                         << QStringLiteral("line 2: ") + word;
}

void TestCheckLayouts::endlessFieldsAreAnswered()
{
    // A field that can be no number is judged as soon as more of it cannot change the words, as
    // the block readers judge it: the verdict comes while the writer still writes.
    QFETCH(QByteArray, before);
    QFETCH(QString, fault);
    int ends[2];
    QVERIFY(::pipe2(ends, O_CLOEXEC) == 0);
    // 1 GiB, the point where the writer gives up if no verdict comes, so that a checker waiting
    // for the field's end fails the test and does not hang it.
    constexpr qint64 Most = qint64{1} << 30;
    std::atomic<bool> stop = false;
    std::atomic<qint64> written = 0;
    std::thread writer([&] {
        // The same letter without a separator, quote or line feed, so the field begun in before
        // never ends.
        const QByteArray more(1 << 16, 'y');
        bool ok = ::write(ends[1], before.constData(), std::size_t(before.size())) == before.size();
        for (ssize_t wrote; ok && !stop.load() && written.load() < Most; written += wrote)
            ok = (wrote = ::write(ends[1], more.constData(), std::size_t(more.size()))) > 0;
        ::close(ends[1]);
    });
    const check::Verdict verdict = check::checkSquare(ends[0]);
    // Read before stop is set and the rest drained, so it shows how much had been written when the
    // verdict came.
    const qint64 writtenThen = written.load();
    stop.store(true);
    char drain[1 << 16];
    // As with the FIFO, this frees a writer that waits on a full pipe and goes on until it has
    // closed its end; only then can this end be closed and the thread joined.
    while (::read(ends[0], drain, sizeof drain) > 0) {
    }
    ::close(ends[0]);
    writer.join();
    QCOMPARE(QString::fromStdString(verdict.text()), refused(fault));
    QVERIFY2(writtenThen < Most, qPrintable(QString::number(writtenThen)));
}

void TestCheckLayouts::commentsLateInAPage()
{
    // A comment and a script inside the table, past the start the layout is found from: a file is
    // read again as a browser reads it; a pipe, which cannot be, says so.
    const Matrix a = reference::matrix(reference::square(100));
    QByteArray page = "<table>\n";
    for (int i = 0; i < a.n; ++i) {
        page += "<tr>";
        // The attribute makes each cell longer, so that the 61 rows before the comment take more
        // than 64 KiB: some 27 bytes for each of 6100 cells, about 160 KiB.
        for (int j = 0; j < a.n; ++j)
            page += "<td align=\"right\">" + decimal(a.at(i, j)) + "</td>";
        page += "</tr>\n";
        // The tag is in capitals because HTML takes names in either case. A reader that missed the
        // comment or the script would find in each a row of one cell among rows of 100.
        if (i == 60)
            page += "<!-- <tr><td>1</td></tr> --><SCRIPT>document.write('<tr><td>1</td></tr>')</SCRIPT>\n";
    }
    page += "</table>\n";
    // The test would prove nothing if the comment lay within the start of the page, so its place
    // is checked before the verdicts.
    QVERIFY(page.indexOf("<!--") > 64 << 10);
    QCOMPARE(QString::fromStdString(checkBytes(page).text()), expectedVerdict(a));
    // Small blocks on one thread put many block ends before the comment, and the file still has to
    // be read again from its beginning.
    QCOMPARE(QString::fromStdString(checkBytes(page, {1, 1000}).text()), expectedVerdict(a));
    const QByteArray before = page.left(page.indexOf("<!--"));
    QCOMPARE(QString::fromStdString(checkPipe(page).text()),
             refused(QStringLiteral("line %1: a comment, script or style past the page's first 64 KiB, which a pipe cannot be read again for")
                         .arg(before.count('\n') + 1)));
}

void TestCheckLayouts::plainLinesAsEveryLine_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // Kelvane's CSV, and one separator with blanks and their marks: the lines readRows reads by masks.
    QTest::newRow("Kelvane's CSV") << QByteArray("3, , 1\r\n, 5, 9\r\n4, 9, \r\n");
    QTest::newRow("marks") << QByteArray("1,_,3\n.,?,x\n7,8,9\n");
    QTest::newRow("semicolons") << QByteArray("1;2\n;4\n");
    QTest::newRow("tabs") << QByteArray("1\t2\n\t4\n");
    QTest::newRow("single spaces") << QByteArray("1 2\r\n3 _\r\n");
    QTest::newRow("signs and zeros") << QByteArray("-1,+2\n-0,0003\n");
    QTest::newRow("no last line feed") << QByteArray("1,2\n3,4");
    QTest::newRow("a row of empty fields") << QByteArray("1,2\n,\n");
    QTest::newRow("blank lines after the rows") << QByteArray("1,2\n3,4\n\n \r\n\n");
    // The blank of row i is in column i * 5 mod 12. As 5 and 12 have no common factor, each column
    // has just one blank: rows 0, 1, 2 and 3 have it in columns 0, 5, 10 and 3.
    QTest::newRow("a square's rows") << [] {
        QByteArray bytes;
        for (int i = 0; i < 12; ++i) {
            for (int j = 0; j < 12; ++j)
                bytes += (j == 0 ? "" : ", ") + (j == (i * 5) % 12 ? QByteArray() : QByteArray::number(i * 1000003 + j * 7));
            bytes += "\r\n";
        }
        return bytes;
    }();
    // Runs of plain fields read from the masks, alike (several checked at once) and not, broken by
    // blanks at a line's start, end and middle, several in a row, and by numbers not plain.
    const auto runs = [](const QByteArray& separator, const QByteArray& lineEnd) {
        QByteArray bytes;
        for (int i = 0; i < 6; ++i) {
            for (int j = 0; j < 16; ++j) {
                // One blank moves along from row to row, at columns 0, 7, 14, 5, 12 and 3. Rows 0
                // and 5 are also blank at both ends, and rows 1 and 5 in columns 8 to 11, four in
                // a row.
                const bool blank = j == (i * 7) % 16 || (i % 5 == 0 && (j == 0 || j == 15)) || (i % 4 == 1 && j >= 8 && j < 12);
                // Rows 0 and 3 hold numbers of four digits throughout, so their fields are all of
                // one width. In the other rows the square of j makes the widths differ: row 1 goes
                // from 16 and 993 to six digits.
                const QByteArray number = QByteArray::number(i % 3 == 0 ? 1000 + i * 16 + j : i * 16 + j * j * 977);
                bytes += (j == 0 ? "" : separator) + (blank ? QByteArray(i % 2 ? " " : "") : " " + number + " ");
            }
            bytes += lineEnd;
        }
        return bytes;
    };
    QTest::newRow("runs, CR LF") << runs(",", "\r\n");
    QTest::newRow("runs, semicolons") << runs(";", "\n");
    QTest::newRow("runs, tabs") << runs("\t", "\r\n");
    QTest::newRow("runs among wide and signed numbers")
        << QByteArray("1,2,3,4,5\n1234567890123,12,-3,4,5\n12345678901234567,+1, 00042 ,6,7\n1,2,3,4,5\n1,2,3,4,5\n");
    QTest::newRow("a blank last, with a line feed") << QByteArray("1,2,3\n4,5,6\n7,8,\n");
    // The input ends straight after the comma, so the last field is empty and has neither a byte
    // nor a line end of its own.
    QTest::newRow("a blank last, without") << QByteArray("1,2,3\n4,5,6\n7,8,");
    QTest::newRow("a mark last, without") << QByteArray("1,2,3\n4,5,6\n7,8, ?");
    // Digits up to the most that fit, and past them.
    QTest::newRow("18 digits") << QByteArray("1,2\n123456789012345678,-999999999999999999\n");
    // The smallest number is one further from zero than the largest, so its digits without the
    // sign do not fit a signed 64-bit integer.
    QTest::newRow("the largest") << QByteArray("1,2\n9223372036854775807,-9223372036854775808\n");
    QTest::newRow("out of range") << QByteArray("1,2\n9223372036854775808,1\n");
    // Far more digits than a 64-bit number can have, but the value is 1: the length of a field
    // alone cannot decide whether it is in range.
    QTest::newRow("leading zeros") << QByteArray("1,2\n000000000000000000000000001,2\n");
    // Faults, and lines that only splitLine reads, among plain ones.
    QTest::newRow("a short row") << QByteArray("1,2,3\n4,5\n6,7,8\n");
    QTest::newRow("a long row") << QByteArray("1,2\n3,4,5\n");
    QTest::newRow("a row too many") << QByteArray("1,2\n3,4\n5,6\n");
    QTest::newRow("an empty line among rows") << QByteArray("1,2\n\n3,4\n");
    QTest::newRow("not a number") << QByteArray("1,2\n3,y\n");
    QTest::newRow("not whole") << QByteArray("1,2\n3,4.5\n5,6\n");
    QTest::newRow("an exponent") << QByteArray("1,2\n3,1e1\n");
    QTest::newRow("a sign alone") << QByteArray("1,2\n3,-\n");
    QTest::newRow("marks not alone") << QByteArray("1,2\n-_,xx\n");
    // The quoted field goes on over the line feed, so the end of the line is not the end of the
    // row.
    QTest::newRow("quotes over lines") << QByteArray("1,2\n\"3\n\",4\n");
    QTest::newRow("quoted numbers") << QByteArray("1,2\n\"3\",\"\"\n");
    QTest::newRow("runs of blanks") << QByteArray("1 2\n3  4\n 5 6\n7\t8 \n");
    QTest::newRow("runs of blanks: too many") << QByteArray("1 2\n3  4\n5 6\n");
    QTest::newRow("tabs and spaces") << QByteArray("1\t2\n3 \t 4\n");
    QTest::newRow("a header") << QByteArray("a,b\n1,2\n3,\n");
    QTest::newRow("rows' names") << QByteArray(",0,1\n0,1,2\n1,,4\n");
    QTest::newRow("a blank first") << QByteArray(",2\n3,4\n");
}

void TestCheckLayouts::plainLinesAsEveryLine()
{
    // readRows reads plain lines by masks, and the rest by splitLine: the same rows, blanks and first
    // fault as splitLine alone gives, wherever the blocks end, by every kernel, blanks allowed or not
    // (as --check reads).
    QFETCH(QByteArray, bytes);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("square"));
    testsupport::writeFile(path, bytes);
    for (const check::Scan::Kernel kernel : testkernels::runnable()) {
        check::Scan::useKernel(kernel);
        // An input shorter than 15 bytes would give an upper bound below 16 and no round at all;
        // the maximum makes sure of one. Its type is written out because the size of a QByteArray
        // is signed.
        for (std::size_t block = 16; block <= std::max<std::size_t>(16, bytes.size() + 1); ++block) {
            for (const bool blanksAllowed : {true, false}) {
                // No expected values are given in this test: splitLine's reading is the measure,
                // and whether it is right itself is for the other tests to show.
                const Reading general = readBlocks(path, block, blanksAllowed, false);
                const Reading plain = readBlocks(path, block, blanksAllowed, true);
                // The fault comes first because its text says most when the two differ. The rows
                // are compared even where there is a fault, so both readings must also have passed
                // on the same rows before it.
                QCOMPARE(plain.fault, general.fault);
                QCOMPARE(plain.order, general.order);
                QCOMPARE(plain.rows.rows, general.rows.rows);
                QCOMPARE(plain.rows.cells, general.rows.cells);
                QCOMPARE(plain.rows.blanks, general.rows.blanks);
            }
        }
    }
    check::Scan::useKernel(check::Scan::best());
}

// Runs the slots with a QCoreApplication, so no display is needed. The generated file included
// below is required because the class with Q_OBJECT is defined in a source file and not in a
// header.
QTEST_GUILESS_MAIN(TestCheckLayouts)
#include "test_check_layouts.moc"
