// --check through the built program, as a script runs it: every construction's files as CSV and
// as HTML, damaged squares and the first fault of each, what a file may hold around its numbers
// (blanks, leading zeros, a byte-order mark, blank lines before a page), bytes that are no part of
// a square and how a message shows them, numbers beyond 64 bits, --require and --explain.

#include "core/MagicSquare.h"
#include "tests/support/MultimagicSquares.h"
#include "tests/support/Program.h"
#include "tests/support/ReferenceOrders.h"
#include "tests/support/ReferenceProperties.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

namespace {

using program::kelvane;
using program::oneLine;
using program::Result;

// "magic square of order N, sum S (normal, ...)" for one of the program's own squares.
QString expectedVerdict(int n)
{
    // The expected text is built from the reference code's own square and properties, so the
    // program's verdict is compared with a separate calculation.
    const reference::Properties p = reference::properties(reference::matrix(reference::square(n)));
    // The sum is n(n² + 1)/2, worked in 64 bits; n(n² + 1) is even for any n, so the division is
    // exact. For n = 3 that is 3 * 10 / 2 = 15. A square with no property to name gets no brackets
    // at all.
    const QString names = reference::describe(p);
    return QStringLiteral("magic square of order %1, sum %2").arg(n).arg(std::int64_t(n) * (std::int64_t(n) * n + 1) / 2) +
           (names.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(names));
}

// Runs --check on `bytes` saved as a file named "square", with `more` placed after the file name
// on the command line. The program names its input in what it prints, so expected lines begin with
// "square: ".
Result checkBytes(const QByteArray& bytes, const QList<QByteArray>& more = {})
{
    QTemporaryDir folder;
    testsupport::writeFile(folder.filePath(QStringLiteral("square")), bytes);
    program::Run how;
    how.arguments = QList<QByteArray>{"--check", "square"} + more;
    how.folder = folder.path();
    // The result is complete before `folder` goes out of scope and deletes the file, so the
    // program has its input for the whole run.
    return program::run(how);
}

// Its rows, columns and both diagonals sum to 15, and opposite cells sum to 10 (4 + 6, 9 + 1),
// which makes it associative as well as normal.
const QByteArray LoShu = "4,9,2\n3,5,7\n8,1,6\n";

}  // namespace

// Qt Test pairs each slot whose name ends in _data with the slot of the same name without it, and
// runs that slot once for each row of the table. The table's column names must match the names in
// QFETCH. Each run makes its own temporary folder, so no state passes from one row to the next.
class TestCheckProgram : public QObject {
    Q_OBJECT

private slots:
    void goodSquares_data();
    void goodSquares();
    void damagedSquares_data();
    void damagedSquares();
    void aLargeDamagedSquare_data();
    void aLargeDamagedSquare();
    void whatSurroundsTheNumbers_data();
    void whatSurroundsTheNumbers();
    void bytesThatAreNoPartOfASquare_data();
    void bytesThatAreNoPartOfASquare();
    void required_data();
    void required();
    void explained();
    void theFileIsNamedAsAShellReadsIt();
    void unreadable();
};

// Each row holds a file's bytes and the order they should be read as; the test derives the
// expected verdict from the order alone, so a row may change the layout but not the numbers' magic
// properties.
void TestCheckProgram::goodSquares_data()
{
    QTest::addColumn<QByteArray>("square");
    QTest::addColumn<int>("n");
    // The large squares are read in many blocks, on several threads.
    for (int n : {1, 3, 4, 6, 8, 10, 12, 101, 102, 1001, 1002, 1004})
        QTest::addRow("csv %d", n) << reference::file(n, false) << n;
    for (int n : {1, 3, 4, 6, 8, 10, 12, 101, 102, 1002})
        QTest::addRow("html %d", n) << reference::file(n, true, 0x123456, 0xABCDEF) << n;
    // The reference file ends its lines with CR LF; the two rows below use LF, and then drop the
    // last LF too, so that the final row is ended by the end of the file.
    QByteArray lf = reference::file(1001, false);
    lf.replace("\r\n", "\n");
    QTest::newRow("LF only") << lf << 1001;
    QTest::newRow("no line end at the end") << lf.chopped(1) << 1001;
    // After the complete square come an empty line, a line holding two blanks and another empty
    // line. They must not count as rows, or the order would no longer be 5.
    QTest::newRow("blank lines after") << reference::file(5, false) + "\r\n  \n\n" << 5;
    QByteArray html = reference::file(4, true);
    // Tag names now differ in case between a start and its end (<TR class=x> with </tr>, <td ...>
    // with </TD>), and one carries an attribute, so tags have to be matched without regard to case
    // or to what follows the name.
    html.replace("<tr>", "<TR class=x>").replace("</td>", "</TD>").replace("\r\n", "\n");
    QTest::newRow("html, other spelling") << html << 4;
}

// Checks the same bytes twice, as a named file and as standard input, and with both ways of giving
// the option's value: as a separate argument and after "=". The verdict must be the same apart
// from the name in front.
void TestCheckProgram::goodSquares()
{
    QFETCH(QByteArray, square);
    QFETCH(int, n);
    QTemporaryDir folder;
    testsupport::writeFile(folder.filePath(QStringLiteral("square")), square);
    const Result fromFile = kelvane({QStringLiteral("--check"), QStringLiteral("square")}, folder.path());
    QCOMPARE(fromFile.err, QByteArray());
    QCOMPARE(fromFile.out, oneLine(QStringLiteral("square: ") + expectedVerdict(n)));
    QCOMPARE(fromFile.status, 0);
    // Standard input, here a file too; through a pipe in the memory tests.
    const Result fromInput = kelvane({QStringLiteral("--check=-")}, folder.path(), square);
    QCOMPARE(fromInput.out, oneLine(QStringLiteral("standard input: ") + expectedVerdict(n)));
    QCOMPARE(fromInput.status, 0);
}

// The verdict column leaves out the "square: " in front, which the test adds. Sums in the messages
// are compared with the first row's, and one fault is reported for each file.
void TestCheckProgram::damagedSquares_data()
{
    QTest::addColumn<QByteArray>("square");
    QTest::addColumn<QString>("verdict");
    QTest::addColumn<int>("status");
    // Status defaults to 1, for a file that is not a magic square; the rows that pass 0 hold
    // squares that are still magic after the change.
    const auto row = [](const char* name, const QByteArray& square, const char* verdict, int status = 1) {
        QTest::newRow(name) << square << QString::fromUtf8(verdict) << status;
    };
    // The walk's 4 9 2 / 3 5 7 / 8 1 6, damaged. The first row gives the sum.
    row("cells swapped in a row", "9,4,2\n3,5,7\n8,1,6\n", "not a magic square: column 1 sums to 20, not 15");
    // The change is in the first row too, which now sums to 3 + 9 + 2 = 14. That becomes the sum
    // expected, so row 2, with 4 + 5 + 7 = 16, is the one named.
    row("cells swapped in a column", "3,9,2\n4,5,7\n8,1,6\n", "not a magic square: row 2 sums to 16, not 14");
    // Swapping whole rows leaves the row and column sums at 15 but moves the diagonals: 3 + 9 + 6
    // = 18. The other diagonal is wrong as well (7 + 9 + 8 = 24), and the one from the top left is
    // named first.
    row("rows swapped", "3,5,7\n4,9,2\n8,1,6\n",
        "semi-magic square of order 3, sum 15 (normal): the diagonal from the top left sums to 18, not 15");
    row("columns swapped", "9,4,2\n5,3,7\n1,8,6\n",
        "semi-magic square of order 3, sum 15 (normal): the diagonal from the top left sums to 18, not 15");
    // The square mirrored in its main diagonal: rows become columns and the sums stay, so this is
    // no damage and the status is 0.
    row("the other diagonal", "4,3,8\n9,5,1\n2,7,6\n", "magic square of order 3, sum 15 (normal, associative)", 0);
    row("a number changed", "4,9,2\n3,5,7\n8,1,4\n", "not a magic square: row 3 sums to 13, not 15");
    // Equal numbers give equal sums in any power: 15, then 75 for the squares and 375 for the
    // cubes. It is not normal, because the numbers repeat.
    row("all fives", "5,5,5\n5,5,5\n5,5,5\n", "magic square of order 3, sum 15 (associative, pandiagonal, bimagic, trimagic)", 0);
    // The rows, the columns and the first diagonal (1 + 3 + 2) sum to 6, which leaves the diagonal
    // 3 + 3 + 3 = 9 to be found. The repeated numbers keep "normal" out of the verdict.
    row("a Latin square", "1,2,3\n2,3,1\n3,1,2\n",
        "semi-magic square of order 3, sum 6: the diagonal from the top right sums to 9, not 6");
    row("zero and beyond N²", "4,9,2\n3,10,7\n8,1,6\n", "not a magic square: row 2 sums to 20, not 15");
    row("negatives", "-4,-9,-2\n-3,-5,-7\n-8,-1,-6\n", "magic square of order 3, sum -15 (associative)", 0);
    row("order 2", "1,2\n3,4\n", "not a magic square: row 2 sums to 7, not 3");
    // An empty field still counts as a field, so this row has its three and is reported as blank,
    // not as short.
    row("a blank cell", "4,9,2\n3,,7\n8,1,6\n", "not a square of numbers: line 2: field 2 is blank; kelvane --solve fills blanks");
    row("a blank's mark", "4,9,2\n3,5,?\n8,1,6\n", "not a square of numbers: line 2: field 3 is blank; kelvane --solve fills blanks");
    row("a short row", "4,9,2\n3,5\n8,1,6\n", "not a square of numbers: line 2: 2 numbers, not 3");
    row("a long row", "4,9,2\n3,5,7,1\n8,1,6\n", "not a square of numbers: line 2: 4 numbers, not 3");
    row("not a number", "4,9,2\n3,5,7\n8,one,6\n", "not a square of numbers: line 3: \"one\" is not a number");
    row("two numbers in a field", "4,9,2\n3,5 7\n8,1,6\n", "not a square of numbers: line 2: \"5 7\" is not a number");
    // 5.5 is printed without quotes, as a number that is not whole, unlike text that is no number.
    // In the next row 5.0 is read as 5 and accepted.
    row("a fraction", "4,9,2\n3,5.5,7\n8,1,6\n", "not a square of numbers: line 2: 5.5 is not a whole number");
    row("a whole number as a decimal", "4,9,2\n3,5.0,7\n8,1,6\n", "magic square of order 3, sum 15 (normal, associative)", 0);
    row("a sign alone", "4,9,2\n3,-,7\n8,1,6\n", "not a square of numbers: line 2: \"-\" is not a number");
    // A missing row shows only at the end of the input, so the message gives a count of rows and
    // no line.
    row("too few rows", "4,9,2\n3,5,7\n", "not a square of numbers: 2 rows, not 3");
    row("too many rows", "4,9,2\n3,5,7\n8,1,6\n1,2,3\n", "not a square of numbers: line 4: more than 3 rows");
    row("more than one row", "1\n\n2\n", "not a square of numbers: line 3: more than 1 row");
    row("a blank line inside", "4,9,2\n\n3,5,7\n8,1,6\n", "not a square of numbers: line 2: no numbers, where row 2 of 3 should be");
    row("first line blank", "\n4,9,2\n3,5,7\n8,1,6\n", "not a square of numbers: line 1: no numbers");
    row("empty", "", "not a square of numbers: no numbers");
    row("the first fault of several", "4,9,2\n3,a,7\n8,1,b\n", "not a square of numbers: line 2: \"a\" is not a number");

    QByteArray html = reference::file(3, true);
    // Works on a copy, so each row below starts from the undamaged page. Searching for the number
    // with its brackets, as in ">4<", matches a whole cell and not a digit elsewhere.
    const auto damaged = [&html](QByteArray from, QByteArray to) { return QByteArray(html).replace(from, to); };
    row("html: a word", damaged(">4<", ">four<"), "not a square of numbers: line 14: \"four\" is not a number");
    // The 4 goes through a temporary "x"; without it, the second replacement would leave two cells
    // of 4 and the third would change both to 9.
    row("html: cells swapped", damaged(">4<", ">x<").replace(">9<", ">4<").replace(">x<", ">9<"),
        "not a magic square: column 1 sums to 20, not 15");
    row("html: a missing cell", damaged("     <td align=\"right\">7</td>\r\n", ""),
        "not a square of numbers: line 21: 2 numbers, not 3");
    row("html: an empty cell", damaged(">5<", "><"), "not a square of numbers: line 20: cell 2 is blank; kelvane --solve fills blanks");
    row("html: markup in a cell", damaged(">5<", "><b>5</b><"), "not a square of numbers: line 20: a cell holds more than a number");
    row("html: a row not ended", damaged("</tr>\r\n<tr>", "<tr>"), "not a square of numbers: line 17: a row begins inside a row");
    row("html: cut short", html.left(html.indexOf(">8<")), "not a square of numbers: line 24: the page ends inside a row");
    // Cuts from the last <tr> to just after its </tr>: 7 is the five characters of the tag plus CR
    // LF. The table is still closed properly, so the row count is what fails.
    row("html: a row missing", html.left(html.lastIndexOf("<tr>")) + html.mid(html.lastIndexOf("</tr>") + 7),
        "not a square of numbers: 2 rows, not 3");
    // The extra row holds an "x" that would be a fault inside the table; the verdict stays good
    // because reading for numbers ends with the first table.
    row("html: nothing after the table counts", html + "<tr><td>x</td></tr>", "magic square of order 3, sum 15 (normal, associative)", 0);
}

// A verdict on the contents goes to standard output, even a bad one, and standard error stays
// empty.
void TestCheckProgram::damagedSquares()
{
    QFETCH(QByteArray, square);
    QFETCH(QString, verdict);
    QFETCH(int, status);
    const Result result = checkBytes(square);
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.out, oneLine(QStringLiteral("square: ") + verdict));
    QCOMPARE(result.status, status);
}

void TestCheckProgram::aLargeDamagedSquare_data()
{
    // Large enough to be read in many blocks on several threads: the fault reported is still the
    // first, wherever the blocks fall.
    QTest::addColumn<QString>("damage");
    // %1 and %2 stand for the sum found and the sum expected. They depend on the reference
    // square's numbers, so the test fills them in after it has made the damage.
    QTest::addColumn<QString>("failure");
    QTest::newRow("swap in a row") << QStringLiteral("swap in a row")
                                   << QStringLiteral("not a magic square: column 4 sums to %1, not %2");
    QTest::newRow("swap across rows") << QStringLiteral("swap across rows")
                                      << QStringLiteral("not a magic square: row 301 sums to %1, not %2");
    QTest::newRow("unreadable late and early")
        << QStringLiteral("unreadable") << QStringLiteral("not a square of numbers: line 651: \"a\" is not a number");
    QTest::newRow("a row missing") << QStringLiteral("row missing")
                                   << QStringLiteral("not a square of numbers: 1000 rows, not 1001");
}

// Damages a square of order 1001 in one of four ways, two by swapping cells before the text is
// made and two by editing its lines. Its rows should sum to 1001 * 1002002 / 2 = 501502001.
void TestCheckProgram::aLargeDamagedSquare()
{
    QFETCH(QString, damage);
    QFETCH(QString, failure);
    const int n = 1001;
    const std::int64_t magic = std::int64_t(n) * (std::int64_t(n) * n + 1) / 2;
    reference::Square square = reference::square(n);
    // Rows and columns count from 1 and each row takes n + 1 places in `cells`, so cell(701, 4) is
    // at 701 * 1002 + 4 = 702406. It returns a reference so that std::swap can change the square.
    auto cell = [&](int r, int c) -> std::int32_t& { return square.cells[std::size_t(r) * (n + 1) + c]; };
    if (damage == u"swap in a row") {
        // A swap inside row 701 leaves that row's sum alone and upsets columns 4 and 6; column 4
        // comes first and is the one named.
        std::swap(cell(701, 4), cell(701, 6));
        // The cells are read after the swap, so at(701, 6) is the number column 4 lost and at(701,
        // 4) the one it gained.
        failure = failure.arg(magic - square.at(701, 6) + square.at(701, 4)).arg(magic);
    } else if (damage == u"swap across rows") {
        // Rows 301 and 801 and columns 11 and 12 all lose one number and gain another. Rows are
        // reported before columns, and the lower row first, hence row 301. As above, the sum is
        // worked out from the swapped cells.
        std::swap(cell(301, 11), cell(801, 12));
        failure = failure.arg(magic - square.at(801, 12) + square.at(301, 11)).arg(magic);
    }
    QByteArray text = reference::csv(square);
    if (damage == u"unreadable") {
        QList<QByteArray> lines = text.split('\n');
        lines[650].replace(0, lines[650].indexOf(' '), "a");
        lines[990].replace(0, lines[990].indexOf(' '), "b");
        text = lines.join('\n');
    } else if (damage == u"row missing") {
        QList<QByteArray> lines = text.split('\n');
        // Removes row 501 whole. The rows left each have 1001 numbers and no line is wrong in
        // itself, so the fault is the count of 1000 at the end.
        lines.removeAt(500);
        text = lines.join('\n');
    }
    const Result result = checkBytes(text);
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.out, oneLine(QStringLiteral("square: ") + failure));
    QCOMPARE(result.status, 1);
}

// There is no column for the verdict: each row spells the same 3 by 3 square in another way, and
// the test expects one fixed line for them all.
void TestCheckProgram::whatSurroundsTheNumbers_data()
{
    QTest::addColumn<QByteArray>("square");
    const QByteArray blanks(1000, ' ');
    // The last row ends in 1000 blanks with no line end, and the second ends in CR LF while the
    // first has LF, so line ends are mixed as well.
    QTest::newRow("1000 blanks after numbers")
        << "4" + blanks + ",9" + blanks + ",2" + blanks + "\n3,5,7" + blanks + "\r\n8,1,6" + blanks;
    QTest::newRow("1000 blanks and tabs before numbers") << blanks + "4,\t\t" + blanks + "9,2\n3,5,7\n8,1," + blanks + "6\n";
    // printf '%-20s' and '%20s': fixed-width fields, left- and right-aligned.
    QByteArray left;
    QByteArray right;
    for (const char* line : {"4,9,2", "3,5,7", "8,1,6"}) {
        for (const QByteArray& number : QByteArray(line).split(',')) {
            left += number.leftJustified(20) + ',';
            right += number.rightJustified(20) + ',';
        }
        // The loop puts a comma after each number, the third included; that last comma is turned
        // into the line end, as it would otherwise start a fourth, blank field.
        left.back() = '\n';
        right.back() = '\n';
    }
    QTest::newRow("printf %-20s") << left;
    QTest::newRow("printf %20s") << right;
    const QByteArray zeros(1000, '0');
    // The number of digits must not be taken for size: "4" after 1000 zeros is still 4, though no
    // 64-bit number needs more than 19 digits. The second number also has a plus sign in front of
    // its zeros.
    QTest::newRow("1000 leading zeros") << zeros + "4,+" + zeros + "9,2\n3,5,7\n8," + zeros + "1,6\n";
    QTest::newRow("20 leading zeros") << QByteArray("00000000000000000004,9,2\n3,5,7\n8,1,00000000000000000006\n");
    QTest::newRow("a byte-order mark") << "\xEF\xBB\xBF" + LoShu;
    QTest::newRow("a byte-order mark and blanks") << "\xEF\xBB\xBF   " + LoShu;
    QTest::newRow("html after a byte-order mark") << "\xEF\xBB\xBF" + reference::file(3, true);
    // Blank lines are allowed before a page, though a first blank line is a fault before plain
    // numbers. So the kind of file can be settled only after looking past 2 MiB of line feeds to
    // the first tag.
    QTest::newRow("html after 2 MiB of blank lines") << QByteArray(2 << 20, '\n') + "  \r\n\t" + reference::file(3, true);
    // Inside a cell, blanks, line ends and leading zeros around the number are ignored, so "0004"
    // on a line of its own still reads as 4.
    QTest::newRow("html cells with blanks and line feeds")
        << reference::file(3, true).replace(">4<", ">\r\n   0004   \n<").replace(">9<", ">" + blanks + "9" + blanks + "<");
}

void TestCheckProgram::whatSurroundsTheNumbers()
{
    QFETCH(QByteArray, square);
    const Result result = checkBytes(square);
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.out, QByteArray("square: magic square of order 3, sum 15 (normal, associative)\n"));
    QCOMPARE(result.status, 0);
}

// The fault column holds the message after "square: not a square of numbers: ". Bytes that are not
// printable must appear there as \x and two hex digits, and long fields must be cut and end in
// "...".
void TestCheckProgram::bytesThatAreNoPartOfASquare_data()
{
    QTest::addColumn<QByteArray>("square");
    QTest::addColumn<QByteArray>("fault");
    const auto row = [](const char* name, const QByteArray& square, const QByteArray& fault) {
        QTest::newRow(name) << square << fault;
    };
    // The length is given because a NUL would otherwise end the literal: three lines of 6 bytes
    // make 18.
    const QByteArray nul("4,9,2\n3,\0,7\n8,1,6\n", 18);
    row("a NUL", nul, "line 2: \"\\x00\" is not a number");
    row("NULs to the end", QByteArray("4,9,2\n", 6) + QByteArray(100000, '\0'), "line 2: \"\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00...\" is not a number");
    row("an escape sequence", "4,9,2\n3,\x1b[31m5,7\n8,1,6\n", "line 2: \"\\x1B[31m5\" is not a number");
    // The literal is split after \x9b because a hex escape takes in as many hex digits as follow,
    // so the "5" would become part of it. The same holds for the rows below that are split this
    // way.
    row("a C1 control in UTF-8", "4,9,2\n3,\xc2\x9b" "5,7\n8,1,6\n", "line 2: \"\\xC2\\x9B5\" is not a number");
    row("a C1 byte", "4,9,2\n3,\x9b" "5,7\n8,1,6\n", "line 2: \"\\x9B5\" is not a number");
    // A vertical tab does not count as a blank around a number, as a space or a tab does; it
    // belongs to the field and makes it no number.
    row("a vertical tab", "4,9,2\n3,\v5,7\n8,1,6\n", "line 2: \"\\x0B5\" is not a number");
    row("a right-to-left override", "4,9,2\n3,\xe2\x80\xae" "5,7\n8,1,6\n", "line 2: \"\\xE2\\x80\\xAE5\" is not a number");
    row("a long field", "4,9,2\n3," + QByteArray(100, 'x') + ",7\n8,1,6\n",
        "line 2: \"xxxxxxxxxxxxxxxxxxxxxxxx...\" is not a number");
    QByteArray html = reference::file(3, true);
    row("html: controls in a cell", html.replace(">5<", ">\x1b[2J5<"), "line 20: \"\\x1B[2J5\" is not a number");
    // The limits of a signed 64-bit number. A value beyond them is still a number, so the message
    // shows it without quotes and gives the range instead.
    const std::string range = " is not a number from -9223372036854775808 to 9223372036854775807";
    row("2^63", "9223372036854775808,1\n1,1\n", QByteArray("line 1: 9223372036854775808") + range.c_str());
    row("-2^63 - 1", "1,1\n-9223372036854775809,1\n", QByteArray("line 2: -9223372036854775809") + range.c_str());
    // The leading zeros are dropped from the message, and of the 30 digits that follow, 24 are
    // shown before the dots.
    row("30 digits", "1,1\n1,000123456789012345678901234567890\n",
        QByteArray("line 2: 123456789012345678901234...") + range.c_str());
    // The letter comes after the part that the message shows, yet it decides the fault: the whole
    // field has to be read before it can be called out of range, or no number at all. The next row
    // does the same with a sign inside the digits.
    row("30 digits, then a letter", "1,1\n1,123456789012345678901234567890x\n", "line 2: \"123456789012345678901234...\" is not a number");
    row("30 digits, then a sign and a letter", "1,1\n1,12345678901234567890123456789-x\n", "line 2: \"123456789012345678901234...\" is not a number");
    // At 22 characters the field is within the 24 that a message shows, so it appears whole, with
    // no dots.
    row("21 digits, then a letter", "1,1\n1,123456789012345678901x\n", "line 2: \"123456789012345678901x\" is not a number");
    QByteArray longCell = reference::file(3, true);
    row("html: 21 digits, then line feeds, in a cell", longCell.replace(">5<", ">\n123456789012345678901\n\n\n<"),
        QByteArray("line 21: 123456789012345678901") + range.c_str());
    QByteArray wide;
    // Goes up to and including MaxOrder, so `wide` holds one number more than the largest order.
    // The limit in the messages, 46340, is the largest whole number whose square fits a signed
    // 32-bit integer: 46340² = 2147395600, below 2147483647.
    for (int k = 0; k <= core::MagicSquare::MaxOrder; ++k)
        wide += "1,";
    row("more numbers than any square", wide + "1\n", "line 1: more than 46340 numbers, the most a square here can have");
    // The first row has three numbers, so this line is too long for the square as well; the
    // message names the general limit, not the mismatch with 3.
    row("more numbers than any square, after the first line", "1,1,1\n" + wide, "line 2: more than 46340 numbers, the most a square here can have");
}

void TestCheckProgram::bytesThatAreNoPartOfASquare()
{
    QFETCH(QByteArray, square);
    QFETCH(QByteArray, fault);
    const Result result = checkBytes(square);
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.out, "square: not a square of numbers: " + fault + '\n');
    QCOMPARE(result.status, 1);
}

// `list` is the value given to --require. When a magic square lacks something on it, the verdict
// is followed by "; not ..., as required" and the status is 1.
void TestCheckProgram::required_data()
{
    QTest::addColumn<QByteArray>("square");
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QByteArray>("verdict");
    QTest::addColumn<int>("status");
    // This is the verdict; LoShu, with a capital, is the file it belongs to.
    const QByteArray loShu = "magic square of order 3, sum 15 (normal, associative)";
    // Magic with sum 34. Each 2 by 2 block also sums to 34 (7 + 12 + 2 + 13), and numbers two
    // steps apart along a diagonal sum to 17 (7 + 10), which is what most-perfect asks for.
    const QByteArray perfect = "7,12,1,14\n2,13,8,11\n16,3,10,5\n9,6,15,4\n";
    const QByteArray perfectVerdict = "magic square of order 4, sum 34 (normal, pandiagonal, most-perfect)";
    const QByteArray fives = "5,5,5\n5,5,5\n5,5,5\n";
    const QByteArray fivesVerdict = "magic square of order 3, sum 15 (associative, pandiagonal, bimagic, trimagic)";
    // Magic, with none of the four: a normal square of order 4 that lacks the other three, doubled
    // (in standard form, as it was).
    const QByteArray doubled = "2,4,30,32\n24,28,6,10\n26,14,20,8\n16,22,12,18\n";
    QTest::newRow("normal") << LoShu << QByteArray("normal") << loShu << 0;
    QTest::newRow("normal and associative") << LoShu << QByteArray("normal,associative") << loShu << 0;
    QTest::newRow("named twice") << LoShu << QByteArray("associative,associative") << loShu << 0;
    QTest::newRow("pandiagonal, lacking") << LoShu << QByteArray("pandiagonal") << loShu + "; not pandiagonal, as required" << 1;
    QTest::newRow("most-perfect") << perfect << QByteArray("most-perfect,pandiagonal") << perfectVerdict << 0;
    QTest::newRow("all four, lacking one") << perfect << QByteArray("normal,associative,pandiagonal,most-perfect")
                                           << perfectVerdict + "; not associative, as required" << 1;
    // What is missing is named in the properties' order, whatever the order asked.
    QTest::newRow("two lacking, asked the other way round")
        << fives << QByteArray("most-perfect,pandiagonal,normal") << fivesVerdict + "; not normal or most-perfect, as required" << 1;
    QTest::newRow("normal, of a square with repeats") << fives << QByteArray("normal") << fivesVerdict + "; not normal, as required" << 1;
    QTest::newRow("all four lacking")
        << doubled << QByteArray("pandiagonal,most-perfect,normal,associative")
        << QByteArray("magic square of order 4, sum 68 (in standard form); not normal, associative, pandiagonal or most-perfect, as required")
        << 1;
    const QByteArray pfeffermann = reference::csv(reference::pfeffermann());
    const QByteArray pfeffermannVerdict = "magic square of order 8, sum 260 (normal, bimagic)";
    QTest::newRow("bimagic") << pfeffermann << QByteArray("bimagic,normal") << pfeffermannVerdict << 0;
    QTest::newRow("trimagic, of a bimagic square") << pfeffermann << QByteArray("trimagic") << pfeffermannVerdict + "; not trimagic, as required" << 1;
    QTest::newRow("trimagic") << reference::csv(reference::trimagic32()) << QByteArray("trimagic,bimagic")
                              << QByteArray("magic square of order 32, sum 16400 (normal, bimagic, trimagic)") << 0;
    QTest::newRow("trimagic, all fives") << fives << QByteArray("trimagic") << fivesVerdict << 0;
    // Standard form needs the smallest corner at the top left: here 2, of 2, 6, 4 and 8. The
    // square in LoShu has 4 there and 2 at the top right, so it lacks the property in the next
    // row.
    QTest::newRow("standard") << QByteArray("2,7,6\n9,5,1\n4,3,8\n") << QByteArray("standard,normal")
                              << QByteArray("magic square of order 3, sum 15 (normal, associative, in standard form)") << 0;
    QTest::newRow("standard and trimagic, lacking") << LoShu << QByteArray("standard,trimagic,normal")
                                                    << loShu + "; not trimagic or in standard form, as required" << 1;
    // A square that is not magic fails whatever is required, and its line says why already.
    QTest::newRow("normal, of a semi-magic square")
        << QByteArray("3,5,7\n4,9,2\n8,1,6\n") << QByteArray("normal")
        << QByteArray("semi-magic square of order 3, sum 15 (normal): the diagonal from the top left sums to 18, not 15") << 1;
    QTest::newRow("pandiagonal, of no square")
        << QByteArray("4,9,2\n3,5\n") << QByteArray("pandiagonal") << QByteArray("not a square of numbers: line 2: 2 numbers, not 3") << 1;
}

// Runs the check without --explain and then with it, to show that the explanation changes neither
// the status nor the first line.
void TestCheckProgram::required()
{
    QFETCH(QByteArray, square);
    QFETCH(QByteArray, list);
    QFETCH(QByteArray, verdict);
    QFETCH(int, status);
    const Result result = checkBytes(square, {"--require", list});
    QCOMPARE(result.err, QByteArray());
    QCOMPARE(result.status, status);
    QCOMPARE(result.out, "square: " + verdict + '\n');
    // --explain adds its lines after the verdict line, which stays as it is.
    const Result explained = checkBytes(square, {"--require", list, "--explain"});
    QCOMPARE(explained.status, status);
    // `result.out` ends in a line end, so the comparison covers the whole verdict line and not
    // just its beginning.
    QVERIFY2(explained.out.startsWith(result.out), explained.out.constData());
}

// With --explain, each property the square lacks gets a line of its own, in the same order as in a
// verdict, with the first place where it fails. Properties it has get none.
void TestCheckProgram::explained()
{
    // A square that is not magic cannot have the other properties, so the same reason is given for
    // each. "Normal" has no line because the numbers are still 1 to 9.
    const Result lacking = checkBytes("3,5,7\n4,9,2\n8,1,6\n", {"--explain"});
    QCOMPARE(lacking.out, QByteArray("square: semi-magic square of order 3, sum 15 (normal): the diagonal from the top left sums to 18, not 15\n"
                                     "square: not associative: it is not magic\n"
                                     "square: not pandiagonal: it is not magic\n"
                                     "square: not most-perfect: it is not magic\n"
                                     "square: not bimagic: it is not magic\n"
                                     "square: not trimagic: it is not magic\n"
                                     "square: not in standard form: it is not magic\n"));
    QCOMPARE(lacking.status, 1);
    // Mirrored cells should sum to 4² + 1 = 17, but 7 + 4 = 11. The first row sets the sum of
    // squares, 49 + 144 + 1 + 196 = 390, and row 2 gives 4 + 169 + 64 + 121 = 358. What --explain
    // finds lacking does not affect the status, since most-perfect alone is required.
    const Result perfect = checkBytes("7,12,1,14\n2,13,8,11\n16,3,10,5\n9,6,15,4\n", {"--explain", "--require", "most-perfect"});
    QCOMPARE(perfect.out, QByteArray("square: magic square of order 4, sum 34 (normal, pandiagonal, most-perfect)\n"
                                     "square: not associative: row 1, column 1 (7) and its mirror through the centre, row 4, column 4 (4), sum to 11, not 17\n"
                                     "square: not bimagic: the squares of row 2 sum to 358, not 390\n"
                                     "square: not trimagic: it is not bimagic\n"
                                     "square: not in standard form: the corner in row 4, column 4 (4) is smaller than the top-left one (7)\n"));
    QCOMPARE(perfect.status, 0);
    // Pfeffermann's square: bimagic, and the first row whose cubes sum otherwise named.
    const QByteArray pfeffermann = reference::csv(reference::pfeffermann());
    // The corner named is the first one smaller than the top left, not the smallest: 31 at the top
    // right comes before the 3 in row 8, column 8. The cubes should sum to 2080² / 8 = 540800 in
    // each row.
    const QByteArray bimagicLacks = "square: not most-perfect: it is not pandiagonal\n"
                                    "square: not trimagic: the cubes of row 2 sum to 543104, not 540800\n"
                                    "square: not in standard form: the corner in row 1, column 8 (31) is smaller than the top-left one (56)\n";
    const Result bimagic = checkBytes(pfeffermann, {"--explain", "--require", "bimagic"});
    QCOMPARE(bimagic.out, "square: magic square of order 8, sum 260 (normal, bimagic)\n"
                          "square: not associative: row 1, column 1 (56) and its mirror through the centre, row 8, column 8 (3), sum to 59, not 65\n"
                          "square: not pandiagonal: the broken diagonal from row 1, column 2 down to the right sums to 286, not 260\n" +
                              bimagicLacks);
    QCOMPARE(bimagic.status, 0);
    // Nothing to explain of a file that holds no square.
    const Result unread = checkBytes("4,9,2\n3,a,7\n", {"--explain"});
    QCOMPARE(unread.out, QByteArray("square: not a square of numbers: line 2: \"a\" is not a number\n"));

    QTemporaryDir folder;
    // Runs the program with arguments it should refuse. Status 2 stands for wrong usage, apart
    // from 1 for a square or file that fails.
    const auto usage = [&](const QList<QByteArray>& arguments) {
        program::Run how;
        how.arguments = arguments;
        how.folder = folder.path();
        return program::run(how);
    };
    // One word of the list is good and one is not; the message quotes the unknown word alone and
    // lists those allowed.
    const Result unknown = usage({"--check", "-", "--require", "normal,magic"});
    QCOMPARE(unknown.status, 2);
    QCOMPARE(unknown.err, QByteArray("kelvane: invalid --require 'magic': give a comma-separated list of normal, associative, "
                                     "pandiagonal, most-perfect, bimagic, trimagic, standard\n"));
    QCOMPARE(unknown.out, QByteArray());
    QCOMPARE(usage({"--check", "-", "--require", ""}).err,
             QByteArray("kelvane: invalid --require '': give a comma-separated list of normal, associative, pandiagonal, most-perfect, "
                        "bimagic, trimagic, standard\n"));
    const Result alone = usage({"-n", "3", "--explain"});
    QCOMPARE(alone.status, 2);
    QCOMPARE(alone.err, QByteArray("kelvane: --explain goes with --check\nTry 'kelvane --help' for more information.\n"));
}

// A line feed or an escape byte in a file's name must not reach the output as it is: the first
// would break the one-line verdict in two. The name is printed as adjacent quoted parts, with
// $'\n' and $'\033' for those bytes, which a shell such as bash joins back into the same name.
void TestCheckProgram::theFileIsNamedAsAShellReadsIt()
{
    QTemporaryDir folder;
    const QByteArray name = "a\nb\x1b[31m.csv";
    testsupport::writeFile(folder.filePath(QString::fromUtf8(name)), LoShu);
    program::Run how;
    how.arguments = {"--check", name};
    how.folder = folder.path();
    const Result result = program::run(how);
    QCOMPARE(result.out, QByteArray("'a'$'\\n''b'$'\\033''[31m.csv': magic square of order 3, sum 15 (normal, associative)\n"));
    QCOMPARE(result.status, 0);
}

// A file that cannot be read has status 1, like a bad square, but its message goes to standard
// error with the system's own reason. A script can tell the two apart by that.
void TestCheckProgram::unreadable()
{
    QTemporaryDir folder;
    // A folder is tried as well as a missing file, because on Linux a folder can be opened for
    // reading and fails only when it is read.
    QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("folder")));
    const Result missing = kelvane({QStringLiteral("--check"), QStringLiteral("nothing.csv")}, folder.path());
    QCOMPARE(missing.status, 1);
    QCOMPARE(missing.out, QByteArray());
    QCOMPARE(missing.err, QByteArray("kelvane: nothing.csv: No such file or directory\n"));
    const Result aFolder = kelvane({QStringLiteral("--check"), QStringLiteral("folder")}, folder.path());
    QCOMPARE(aFolder.status, 1);
    QCOMPARE(aFolder.err, QByteArray("kelvane: folder: Is a directory\n"));
}

// No application object is made, since the tests need no event loop: they start the program and
// compare what it prints.
QTEST_APPLESS_MAIN(TestCheckProgram)

#include "test_check_program.moc"
