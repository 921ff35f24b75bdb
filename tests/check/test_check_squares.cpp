// What the checker names a square, against the plain whole-matrix reference: every construction at
// small orders, squares changed on purpose, squares of any integers, semi-magic squares, bimagic
// and trimagic squares and ones off by one kind of line, and rows with known answers written out
// (which check the reference too); as CSV and as HTML, from a file read by many threads and from a
// pipe read in order, in blocks of many sizes, by every kernel that finds the bytes; fuzzed,
// random and mutated squares at random block sizes; and the one of eight symmetries in standard
// form.

#include "check/Scan.h"
#include "check/SquareCheck.h"
#include "core/MagicSquare.h"
#include "tests/check/ScanKernels.h"
#include "tests/support/MultimagicSquares.h"
#include "tests/support/ReferenceOrders.h"
#include "tests/support/ReferenceProperties.h"
#include "tests/support/ReferenceSymmetries.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <random>
#include <unistd.h>

// Turns a matrix into CSV or HTML bytes, hands them to the checker through a file or a pipe, and
// holds the verdict against properties worked out from the matrix itself. Data rows carry the
// matrices, which is why their type is made known to Qt here, and compare does the judging for
// most tests. Rows with written answers compare the whole text and the whole list of explanations,
// where compare looks at the start of the text and at the flags. The scanning kernel is a setting
// shared by the whole process, so tests that choose one put the best one back at their end. Random
// tests use fixed seeds, so a round that fails comes again on the next run.
Q_DECLARE_METATYPE(reference::Matrix)

namespace {

using reference::Matrix;

// The cells are given row by row, and n × n of them are needed: nothing here counts them.
Matrix literal(int n, std::initializer_list<std::int64_t> cells)
{
    return Matrix{n, std::vector<std::int64_t>(cells)};
}

// The project's own square of order n, in the form the reference and the writers of text take.
Matrix construction(int n)
{
    return reference::matrix(reference::square(n));
}

// Kelvane's page around any matrix, with the head's other tags and text.
QByteArray html(const Matrix& a)
{
    // The title holds a bare > outside a tag, and the page ends its lines with CR LF. Both must
    // pass without being taken for part of a cell.
    QByteArray page = "<html>\r\n<head>\r\n<title>a > b</title>\r\n</head>\r\n<body>\r\n<table border=\"2\">\r\n";
    for (int i = 0; i < a.n; ++i) {
        page += "<tr>\r\n";
        for (int j = 0; j < a.n; ++j)
            page += "     <td align=\"right\">" + QByteArray::number(static_cast<qlonglong>(a.at(i, j))) + "</td>\r\n";
        page += "</tr>\r\n";
    }
    return page + "</table>\r\n</body>\r\n</html>\r\n";
}

// The checker on bytes: from a file (read by every thread where it lies) or from a pipe fed by a
// thread (read in order).
check::Verdict checked(const QByteArray& bytes, check::Reading reading, bool fromPipe)
{
    // The pipe object lives until the return, so its read end stays open and fed for the whole of
    // the check.
    if (fromPipe) {
        const testsupport::FedPipe pipe(bytes);
        return check::checkSquare(pipe.readEnd(), reading);
    }
    // The folder and the file in it go when this scope ends, after the descriptor has been closed
    // and the verdict made. Nothing of one call is left for the next.
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("square"));
    testsupport::writeFile(path, bytes);
    // The check gets a descriptor, as it does for a pipe, and the descriptor stays this function's
    // to close.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    check::Verdict verdict = check::checkSquare(fd, reading);
    ::close(fd);
    return verdict;
}

// Normality holds of any square; the others only of a magic one.
unsigned flags(const reference::Properties& p)
{
    // Gives the property's bit when it holds and no bit when it does not, so that the bits can be
    // joined with |.
    const auto flag = [](bool holds, check::Property property) { return holds ? unsigned{property} : 0u; };
    // The reference may find a property in a square that is not magic, so the others are dropped
    // here. The cells 1, 2, 3, 4 of order 2 are normal with row sums 3 and 7: the flags are Normal
    // alone.
    if (!p.magic)
        return flag(p.normal, check::Normal);
    return flag(p.normal, check::Normal) | flag(p.associative, check::Associative) | flag(p.pandiagonal, check::Pandiagonal) |
           flag(p.mostPerfect, check::MostPerfect) | flag(p.bimagic, check::Bimagic) | flag(p.trimagic, check::Trimagic) |
           flag(p.standardForm, check::StandardForm);
}

// For a magic square this is the whole text, names of properties included. For the others it is
// only the start: what follows says which line is off, and that is left to the rows with written
// answers.
QString expectedText(const Matrix& a, const reference::Properties& p)
{
    // The sum goes through the checker's own decimal, since it may pass 64 bits, as
    // 27670116110564327409 does. That decimal writes the right digits is shown by knownAnswers,
    // whose texts are spelled out.
    const QString shape = QStringLiteral(" square of order %1, sum %2").arg(a.n).arg(QString::fromStdString(check::decimal(p.sum)));
    if (p.magic) {
        const QString names = reference::describe(p);
        return QStringLiteral("magic") + shape + (names.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(names));
    }
    if (p.semiMagic)
        return QStringLiteral("semi-magic") + shape;
    // Neither order nor sum is in this text, so compare checks them by the verdict's fields.
    return QStringLiteral("not a magic square: ");
}

// The verdict agrees with the reference: the same properties, and a text that starts as it should.
void compare(const Matrix& a, const check::Verdict& verdict, const char* how)
{
    // A failed check in here leaves this function only, not the test that called it. Callers that
    // go on in a loop must ask QTest::currentTestFailed themselves.
    const reference::Properties p = reference::properties(a);
    const QString text = QString::fromStdString(verdict.text());
    // A start is enough even for a magic square: if the verdict had named a property too many
    // after the sum, the comparison of the flags below would catch it.
    QVERIFY2(text.startsWith(expectedText(a, p)), qPrintable(QStringLiteral("%1: %2").arg(QString::fromUtf8(how), text)));
    QCOMPARE(verdict.magic(), p.magic);
    QCOMPARE(verdict.semiMagic(), p.semiMagic);
    QCOMPARE(verdict.order, a.n);
    QVERIFY(verdict.sum == p.sum);
    QCOMPARE(verdict.properties, flags(p));
    // A magic square that is not normal must say so before it explains anything else, so the first
    // explanation is the one looked at.
    if (p.magic && !p.normal)
        QVERIFY(!verdict.explanations.empty() && verdict.explanations.front().rfind("not normal: ", 0) == 0);
}

// Every way of reading a matrix's CSV and HTML gives the same verdict: by every kernel, from a
// file or a pipe, in blocks of any size.
void everyWay(const Matrix& a)
{
    // The two texts hold the same numbers, so a single reference answer serves both.
    const QByteArray texts[] = {reference::csv(a), html(a)};
    for (const check::Scan::Kernel kernel : testkernels::runnable()) {
        // This changes the kernel for the whole process, not for one call, hence the line after
        // the loops that puts the best one back.
        check::Scan::useKernel(kernel);
        for (const QByteArray& text : texts)
            for (const bool fromPipe : {false, true})
                for (const std::size_t blockBytes : {std::size_t{16}, std::size_t{61}, std::size_t{0}}) {
                    // Four threads are allowed. Blocks of 16 bytes are shorter than many a number
                    // with the markup around it, and 61 is no multiple of 8 or 16, so the cuts
                    // between blocks wander through numbers, tags and line ends.
                    const check::Verdict verdict = checked(text, {4, blockBytes}, fromPipe);
                    compare(a, verdict, fromPipe ? "pipe" : "file");
                    if (QTest::currentTestFailed())
                        break;
                }
    }
    check::Scan::useKernel(check::Scan::best());
}

// CSV with blanks and leading zeros where a number may have them, as many as the random source says.
QByteArray paddedCsv(const Matrix& a, std::mt19937_64& random)
{
    // From 0 to 29 blanks, all spaces or all tabs. Such a run can be longer than the smallest
    // block of 16 bytes, so a block may hold nothing but blanks.
    const auto blanks = [&] { return QByteArray(static_cast<int>(random() % 30), " \t"[random() % 2]); };
    QByteArray text;
    for (int i = 0; i < a.n; ++i) {
        for (int j = 0; j < a.n; ++j) {
            // The sign is written first, then up to 29 zeros, then the digits of the magnitude.
            // The magnitude is taken by unsigned subtraction from 0, which also works for the
            // least 64-bit number: it has no positive signed counterpart, but comes out here as
            // 9223372036854775808. A plus sign may stand before numbers that are not negative.
            const std::int64_t cell = a.at(i, j);
            text += blanks() + (cell < 0 ? "-" : random() % 2 ? "+" : "") + QByteArray(static_cast<int>(random() % 30), '0') +
                    QByteArray::number(static_cast<qulonglong>(cell < 0 ? 0 - static_cast<std::uint64_t>(cell) : cell)) +
                    blanks() + (j + 1 < a.n ? "," : random() % 2 ? "\r\n" : "\n");
        }
    }
    // Half of the texts end with an empty line and a line of two spaces. The order must still come
    // out as a.n, so such lines at the end may not count as rows.
    return text + (random() % 2 ? "\n  \n" : "");
}

// Every cell times k plus c: the sums change, magic stays, normality goes.
Matrix affine(Matrix a, std::int64_t k, std::int64_t c)
{
    // A line's sum S becomes k × S + n × c: for order 8, sum 260, times 2^56 less 1, that is 260 ×
    // 2^56 - 8 = 18734974449861263352. The products must fit in 64 bits, which the callers see to
    // by their choice of k and c. With k = 0 all cells become c.
    for (std::int64_t& cell : a.cells)
        cell = cell * k + c;
    return a;
}

// Pfeffermann's square with its rows and columns in the orders given (counted from 1): every row's
// and column's numbers stay, and so do their sums and their squares' sums; the diagonals' change.
Matrix permuted(const Matrix& a, std::initializer_list<int> rows, std::initializer_list<int> columns)
{
    // Row i of the result is the row of a that the list names at i, and columns likewise. Both
    // lists need a.n entries, a permutation of 1 to a.n. With rows starting 3 and columns starting
    // 5, the top-left cell is the one from row 3, column 5.
    Matrix b = a;
    for (int i = 0; i < a.n; ++i)
        for (int j = 0; j < a.n; ++j)
            b.at(i, j) = a.at(rows.begin()[i] - 1, columns.begin()[j] - 1);
    return b;
}

// Pfeffermann's square with the cells of columns 2 and 7 swapped in rows 1 and 5, whose pairs there
// have one sum (34 + 25, 9 + 50): the rows keep their numbers, the columns their sums, not their
// squares' sums.
Matrix pfeffermannSwapped()
{
    // Column 2 gives up 34 and 25 for 9 and 50. Both pairs sum to 59, but their squares sum to
    // 1781 and 2581, so the column's squares go from 11180 to 11980 and column 7's fall by the
    // same 800. None of the four cells lies on a main diagonal, so the columns alone are off.
    Matrix a = reference::pfeffermann();
    for (const int i : {0, 4})
        std::swap(a.at(i, 1), a.at(i, 6));
    return a;
}

}  // namespace

// Qt Test runs the private slots in the order they stand in, and a slot ending in _data first, to
// fill the table for the test of the same name.
class TestCheckSquares : public QObject {
    Q_OBJECT

private slots:
    void knownAnswers_data();
    void knownAnswers();
    void againstTheReference_data();
    void againstTheReference();
    void kernelsFindTheSameBytes();
    void fuzzed();
    void damagedAlikeInAnyBlocks();
    void oneFieldOfAlikeOnes_data();
    void oneFieldOfAlikeOnes();
    void normalityOfManyNumbers_data();
    void normalityOfManyNumbers();
    void explanations_data();
    void explanations();
    void aPipeNamesRowsAlone();
    void theFirstCellThatFails_data();
    void theFirstCellThatFails();
    void oneOfEightInStandardForm();
};

void TestCheckSquares::knownAnswers_data()
{
    // The explained column holds the full list in the order the checker gives it. A property
    // missing from both the text and the list would therefore show as a failure.
    QTest::addColumn<Matrix>("square");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("explained");
    // Shared by the rows below that are magic without being bimagic: the cubes are not looked at,
    // and this is said instead.
    const QString notMultimagic = QStringLiteral("not trimagic: it is not bimagic");
    // The broken diagonal is 9, 7, 8, which sums to 24. The squares of row 1 sum to 16 + 81 + 4 =
    // 101, and those of row 2 to 9 + 25 + 49 = 83: row 1 sets the measure and row 2 is named as
    // the first line to differ.
    QTest::newRow("Lo Shu") << literal(3, {4, 9, 2, 3, 5, 7, 8, 1, 6})
                            << QStringLiteral("magic square of order 3, sum 15 (normal, associative)")
                            << QStringList{QStringLiteral("not pandiagonal: the broken diagonal from row 1, column 2 down to the right sums to 24, not 15"),
                                           QStringLiteral("not most-perfect: its order 3 is not a multiple of 4"),
                                           QStringLiteral("not bimagic: the squares of row 2 sum to 83, not 101"), notMultimagic,
                                           QStringLiteral("not in standard form: the corner in row 1, column 3 (2) is smaller than the top-left one (4)")};
    // The square above, turned and mirrored. The corner 2 is the smallest of 2, 6, 4 and 8, and
    // the 7 to its right is smaller than the 9 below it, so the line on standard form goes from
    // the explanations to the text.
    QTest::newRow("Lo Shu in Frénicle's standard form")
        << literal(3, {2, 7, 6, 9, 5, 1, 4, 3, 8}) << QStringLiteral("magic square of order 3, sum 15 (normal, associative, in standard form)")
        << QStringList{QStringLiteral("not pandiagonal: the broken diagonal from row 1, column 2 down to the right sums to 12, not 15"),
                       QStringLiteral("not most-perfect: its order 3 is not a multiple of 4"),
                       QStringLiteral("not bimagic: the squares of row 2 sum to 107, not 89"), notMultimagic};
    // The corners are 7, 14, 9 and 4, so only the last is smaller than the top-left one. A centre
    // mirror pair would have to sum to 17, half of 34, and 7 + 4 is 11.
    QTest::newRow("most-perfect 4") << literal(4, {7, 12, 1, 14, 2, 13, 8, 11, 16, 3, 10, 5, 9, 6, 15, 4})
                                    << QStringLiteral("magic square of order 4, sum 34 (normal, pandiagonal, most-perfect)")
                                    << QStringList{QStringLiteral("not associative: row 1, column 1 (7) and its mirror through the centre, row 4, column 4 (4), sum to 11, not 17"),
                                                   QStringLiteral("not bimagic: the squares of row 2 sum to 358, not 390"), notMultimagic,
                                                   QStringLiteral("not in standard form: the corner in row 4, column 4 (4) is smaller than the top-left one (7)")};
    // Rows and columns sum to 6 and so does the diagonal 1, 3, 2, but the other diagonal is 3, 3,
    // 3. Normality is still judged on its own, while the other properties are refused at once
    // because the square is not magic.
    QTest::newRow("Latin") << literal(3, {1, 2, 3, 2, 3, 1, 3, 1, 2})
                           << QStringLiteral("semi-magic square of order 3, sum 6: the diagonal from the top right sums to 9, not 6")
                           << QStringList{QStringLiteral("not normal: 1 occurs more than once, and 4 not at all"),
                                          QStringLiteral("not associative: it is not magic"),
                                          QStringLiteral("not pandiagonal: it is not magic"),
                                          QStringLiteral("not most-perfect: it is not magic"),
                                          QStringLiteral("not bimagic: it is not magic"),
                                          QStringLiteral("not trimagic: it is not magic"),
                                          QStringLiteral("not in standard form: it is not magic")};
    // Of order 1 every line is the one cell, and every symmetry the square itself.
    QTest::newRow("1 x 1") << literal(1, {1})
                           << QStringLiteral("magic square of order 1, sum 1 (normal, associative, pandiagonal, bimagic, trimagic, in standard form)")
                           << QStringList{QStringLiteral("not most-perfect: its order 1 is not a multiple of 4")};
    // One number everywhere: every power of it sums alike on every line.
    QTest::newRow("all fives") << literal(3, {5, 5, 5, 5, 5, 5, 5, 5, 5})
                               << QStringLiteral("magic square of order 3, sum 15 (associative, pandiagonal, bimagic, trimagic)")
                               << QStringList{QStringLiteral("not normal: 5 occurs more than once, and 1 not at all"),
                                              QStringLiteral("not most-perfect: its order 3 is not a multiple of 4"),
                                              QStringLiteral("not in standard form: the corner in row 1, column 3 (5) is as small as the top-left one (5)")};
    // The 9 becomes the largest signed 64-bit number itself. Three such cells sum to more than
    // even an unsigned 64-bit number holds, and their squares need more than 64 bits each, so the
    // sums here must be kept wider than the cells.
    QTest::newRow("near 2^63") << affine(literal(3, {4, 9, 2, 3, 5, 7, 8, 1, 6}), 1, INT64_MAX - 9)
                               << QStringLiteral("magic square of order 3, sum 27670116110564327409 (associative)")
                               << QStringList{QStringLiteral("not normal: 9223372036854775802, in row 1, column 1, is not a number from 1 to 9"),
                                              QStringLiteral("not pandiagonal: the broken diagonal from row 1, column 2 down to the right sums to 27670116110564327418, not 27670116110564327409"),
                                              QStringLiteral("not most-perfect: its order 3 is not a multiple of 4"),
                                              QStringLiteral("not bimagic: the squares of row 2 sum to 255211775190703847320829794468182884435, not 255211775190703847320829794468182884453"),
                                              notMultimagic,
                                              QStringLiteral("not in standard form: the corner in row 1, column 3 (9223372036854775800) is smaller than the top-left one (9223372036854775802)")};
    // Bimagic, its cubes' sums apart.
    const QStringList pfeffermannLacks{
        QStringLiteral("not associative: row 1, column 1 (56) and its mirror through the centre, row 8, column 8 (3), sum to 59, not 65"),
        QStringLiteral("not pandiagonal: the broken diagonal from row 1, column 2 down to the right sums to 286, not 260"),
        QStringLiteral("not most-perfect: it is not pandiagonal")};
    // The three lines shared with the next rows come first, then the two that this row words by
    // itself. The order of the joined list matters, as it is compared as a whole.
    QTest::newRow("Pfeffermann 1890")
        << reference::pfeffermann() << QStringLiteral("magic square of order 8, sum 260 (normal, bimagic)")
        << pfeffermannLacks + QStringList{QStringLiteral("not trimagic: the cubes of row 2 sum to 543104, not 540800"),
                                          QStringLiteral("not in standard form: the corner in row 1, column 8 (31) is smaller than the top-left one (56)")};
    // Its squares near 2^125 and cubes near 2^187: sums that only 256 bits hold.
    QTest::newRow("Pfeffermann times 2^56, less 1")
        << affine(reference::pfeffermann(), std::int64_t{1} << 56, -1)
        << QStringLiteral("magic square of order 8, sum 18734974449861263352 (bimagic)")
        << QStringList{QStringLiteral("not normal: 4035225266123964415, in row 1, column 1, is not a number from 1 to 64"),
                       QStringLiteral("not associative: row 1, column 1 (4035225266123964415) and its mirror through the centre, row 8, column 8 (216172782113783807), sum to 4251398048237748222, not 4683743612465315838"),
                       QStringLiteral("not pandiagonal: the broken diagonal from row 1, column 2 down to the right sums to 20608471894847389688, not 18734974449861263352"),
                       QStringLiteral("not most-perfect: it is not pandiagonal"),
                       QStringLiteral("not trimagic: the cubes of row 2 sum to 203199330621686450638802439495953189710739266949573771256, not 202337301879949388155975869293181140794953726193345495032"),
                       QStringLiteral("not in standard form: the corner in row 1, column 8 (2233785415175766015) is smaller than the top-left one (4035225266123964415)")};
    // Negating turns the order round: the top-left 56 was the largest corner and becomes the
    // smallest, and -34 to its right is now smaller than -33 below it. So the square gains
    // standard form, and the signs of the wide sums are tried as well.
    QTest::newRow("Pfeffermann negated, times 2^56, plus 1")
        << affine(reference::pfeffermann(), -(std::int64_t{1} << 56), 1)
        << QStringLiteral("magic square of order 8, sum -18734974449861263352 (bimagic, in standard form)")
        << QStringList{QStringLiteral("not normal: -4035225266123964415, in row 1, column 1, is not a number from 1 to 64"),
                       QStringLiteral("not associative: row 1, column 1 (-4035225266123964415) and its mirror through the centre, row 8, column 8 (-216172782113783807), sum to -4251398048237748222, not -4683743612465315838"),
                       QStringLiteral("not pandiagonal: the broken diagonal from row 1, column 2 down to the right sums to -20608471894847389688, not -18734974449861263352"),
                       QStringLiteral("not most-perfect: it is not pandiagonal"),
                       QStringLiteral("not trimagic: the cubes of row 2 sum to -203199330621686450638802439495953189710739266949573771256, not -202337301879949388155975869293181140794953726193345495032")};
    // The top-left cell is 1, so no corner can be smaller, and standard form is decided by its two
    // neighbours: 810 to the right is larger than 295 below.
    QTest::newRow("trimagic 32") << reference::trimagic32() << QStringLiteral("magic square of order 32, sum 16400 (normal, bimagic, trimagic)")
                                 << QStringList{QStringLiteral("not associative: row 1, column 1 (1) and its mirror through the centre, row 32, column 32 (804), sum to 805, not 1025"),
                                                QStringLiteral("not pandiagonal: the broken diagonal from row 1, column 2 down to the right sums to 16144, not 16400"),
                                                QStringLiteral("not most-perfect: it is not pandiagonal"),
                                                QStringLiteral("not in standard form: the cell right of the top-left corner (810) is not smaller than the one below it (295)")};
    // Magic, and bimagic but for one kind of line.
    const auto offBy = [&](int a, int b, int mirrorSum, int broken, const QString& line, int squares, const QString& notStandard) {
        // The parts that stay the same belong to any normal square of order 8: mirror pairs of 64
        // + 1 = 65, lines of 260, and squares of 89440 / 8 = 11180. The line named is the one
        // whose squares' sum differs.
        return QStringList{QStringLiteral("not associative: row 1, column 1 (%1) and its mirror through the centre, row 8, column 8 (%2), sum to %3, not 65")
                               .arg(a)
                               .arg(b)
                               .arg(mirrorSum),
                           QStringLiteral("not pandiagonal: the broken diagonal from row 1, column 2 down to the right sums to %1, not 260").arg(broken),
                           QStringLiteral("not most-perfect: it is not pandiagonal"),
                           QStringLiteral("not bimagic: the squares of %1 sum to %2, not 11180").arg(line).arg(squares), notMultimagic,
                           QStringLiteral("not in standard form: ") + notStandard};
    };
    // Without bimagic in its names: all four squares below keep their sums and fail only with the
    // squares.
    const QString magic8 = QStringLiteral("magic square of order 8, sum 260 (normal)");
    QTest::newRow("two columns' squares off")
        << pfeffermannSwapped() << magic8
        << offBy(56, 3, 59, 261, QStringLiteral("column 2"), 11980, QStringLiteral("the corner in row 1, column 8 (31) is smaller than the top-left one (56)"));
    // The transpose makes the two columns that are off into rows, so that the fault is found in
    // row 2 with the same sum, 11980.
    QTest::newRow("two rows' squares off")
        << reference::turned(pfeffermannSwapped(), QStringLiteral("transpose")) << magic8
        << offBy(56, 3, 59, 202, QStringLiteral("row 2"), 11980, QStringLiteral("the corner in row 1, column 8 (44) is smaller than the top-left one (56)"));
    // This order brings 64, 46, 15, 29, 17, 3, 34 and 52 to the diagonal from the top left. They
    // sum to 260, so the square stays magic, but their squares sum to 11436. The other diagonal
    // keeps both 260 and 11180, so just one line is off.
    const Matrix diagonalOff = permuted(reference::pfeffermann(), {3, 4, 5, 2, 6, 8, 1, 7}, {5, 7, 1, 6, 3, 8, 2, 4});
    QTest::newRow("the diagonal's squares off")
        << diagonalOff << magic8
        << offBy(64, 52, 116, 292, QStringLiteral("the diagonal from the top left"), 11436,
                 QStringLiteral("the corner in row 1, column 8 (23) is smaller than the top-left one (64)"));
    // Turning the column order round swaps the two diagonals, so the fault moves to the one from
    // the top right. The new top-left corner 23 is smaller than the other corners, 64, 27 and 52,
    // and the neighbours 43 and 30 decide.
    QTest::newRow("the other diagonal's squares off")
        << reference::turned(diagonalOff, QStringLiteral("flip-columns")) << magic8
        << offBy(23, 27, 50, 292, QStringLiteral("the diagonal from the top right"), 11436,
                 QStringLiteral("the cell right of the top-left corner (43) is not smaller than the one below it (30)"));
}

void TestCheckSquares::knownAnswers()
{
    QFETCH(Matrix, square);
    QFETCH(QString, text);
    QFETCH(QStringList, explained);
    // From a file, since its cells can be read a second time and named in the explanations. A pipe
    // gives other words, which aPipeNamesRowsAlone checks.
    const check::Verdict verdict = checked(reference::csv(square), {}, false);
    QCOMPARE(QString::fromStdString(verdict.text()), text);
    QStringList explanations;
    for (const std::string& line : verdict.explanations)
        explanations << QString::fromStdString(line);
    // The whole list, in order: an explanation too many fails as much as one missing.
    QCOMPARE(explanations, explained);
    // The reference says the same of them.
    compare(square, verdict, "csv");
}

void TestCheckSquares::againstTheReference_data()
{
    // These rows hold no answers: the reference works them out, so a square can be added here
    // without writing down what it is.
    QTest::addColumn<Matrix>("square");
    for (int n : {1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 16, 18})
        QTest::addRow("construction %d", n) << construction(n);
    // Every method's squares: each has its own mix of properties.
    for (const core::MagicSquare::Method method : core::MagicSquare::Methods)
        for (int n : {1, 4, 5, 6, 8, 9, 10, 12, 15, 16, 18, 21, 24})
            if (core::MagicSquare::makes(method, n))
                QTest::addRow("%s %d", core::MagicSquare::methodName(method).data(), n)
                    << reference::matrix(reference::square(method, n));
    // In this square opposite cells two apart along a diagonal sum to 17, and each 2 × 2 block to
    // 34. A multiple and an added number keep such equalities, so the two rows below stay
    // most-perfect and lose normality only.
    const Matrix perfect = literal(4, {7, 12, 1, 14, 2, 13, 8, 11, 16, 3, 10, 5, 9, 6, 15, 4});
    QTest::newRow("most-perfect, times 3 plus 7") << affine(perfect, 3, 7);
    QTest::newRow("most-perfect, negated") << affine(perfect, -1, 0);
    // Tiled, it keeps its blocks and diagonals but not its pairs N/2 apart.
    Matrix tiled{8, std::vector<std::int64_t>(64)};
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j)
            tiled.at(i, j) = perfect.at(i % 4, j % 4);
    QTest::newRow("most-perfect, tiled") << tiled;
    // Pandiagonal squares of orders prime to 6: n ((i + 2j) mod n) + ((2i + j) mod n) + 1.
    for (int n : {5, 7, 11, 13}) {
        // A step along a row, a column or a broken diagonal changes i + 2j and 2i + j by 1, 2, 3
        // or -1. All of these are prime to n, so both remainders run through 0 to n - 1 once on
        // each line. For n = 5 a line sums to 5 × 10 + 10 + 5 = 65.
        Matrix a{n, std::vector<std::int64_t>(std::size_t(n) * n)};
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                a.at(i, j) = std::int64_t{n} * ((i + 2 * j) % n) + (2 * i + j) % n + 1;
        QTest::addRow("pandiagonal %d", n) << a;
        QTest::addRow("pandiagonal %d, times -5 plus 2^40", n) << affine(a, -5, std::int64_t{1} << 40);
    }
    // The two cells share neither row nor column, so different numbers in them break those sums,
    // while the square still holds the same numbers and stays normal.
    Matrix swappedCells = construction(8);
    std::swap(swappedCells.at(2, 3), swappedCells.at(5, 6));
    QTest::newRow("two cells swapped") << swappedCells;
    // Whole rows change places: the sums of rows and columns stay as they were, and only the
    // diagonals can be off.
    Matrix swappedRows = construction(7);
    for (int j = 0; j < 7; ++j)
        std::swap(swappedRows.at(1, j), swappedRows.at(4, j));
    QTest::newRow("rows swapped") << swappedRows;
    // The centre cell lies on a row, a column and both diagonals, so all four sums go up by 1. The
    // numbers 1 to 81 are no longer there once each either.
    Matrix changed = construction(9);
    changed.at(4, 4) += 1;
    QTest::newRow("a number changed") << changed;
    // Rows keep their sums, and so does the block itself, 12 + 7 + 13 + 2 = 34. Column 1 becomes
    // 12 + 13 + 16 + 9 = 50, so the square is not even semi-magic.
    Matrix block = perfect;
    std::swap(block.at(0, 0), block.at(0, 1));
    std::swap(block.at(1, 0), block.at(1, 1));
    QTest::newRow("most-perfect, two columns of a block swapped") << block;
    QTest::newRow("times 3 plus 7") << affine(construction(10), 3, 7);
    // Numbers of nine to sixteen digits, read in two pieces of eight; and of seventeen, the slow way.
    QTest::newRow("twelve digits") << affine(construction(9), 1000, 999999999000);
    // Added to 1 to 64, this gives 9999999999999937 up to 10^16: the largest number alone needs a
    // seventeenth digit, and so the two ways of reading meet in one square.
    QTest::newRow("sixteen digits") << affine(construction(8), 1, 9999999999999936);
    QTest::newRow("seventeen digits") << affine(construction(8), 3, 10000000000000000);
    // From 7777778 for 1 to 1119999889 for 144, so the widths of neighbouring fields differ.
    QTest::newRow("seven to ten digits") << affine(construction(12), 7777777, 1);
    QTest::newRow("negatives") << affine(construction(5), -1, -100);
    // Every line sums to 0 although its cells lie at the ends of the range. The squares tell the
    // lines apart: rows hold two of about 2^126, the diagonal from the top right holds three
    // zeros.
    QTest::newRow("at the ends of 64 bits") << affine(literal(3, {-1, 1, 0, 1, 0, -1, 0, -1, 1}), INT64_MAX, 0);
    // Its magnitude, 2^63, does not fit a signed 64-bit number, so sign and digits cannot simply
    // be read as a positive number and then negated. Both cells of a line make -2^64.
    QTest::newRow("INT64_MIN everywhere") << Matrix{2, {INT64_MIN, INT64_MIN, INT64_MIN, INT64_MIN}};
    // Bimagic and trimagic squares, with numbers whose squares and cubes pass 64 and 128 bits, or
    // negative, and each with one kind of line off.
    QTest::newRow("Pfeffermann") << reference::pfeffermann();
    QTest::newRow("Pfeffermann times 2^56, less 1") << affine(reference::pfeffermann(), std::int64_t{1} << 56, -1);
    QTest::newRow("trimagic 32") << reference::trimagic32();
    // The largest cell is 1024 × 2^21 + 12345 = 2^31 + 12345. Just below a bound on the cells'
    // size, the sums of squares and cubes must still come out whole.
    QTest::newRow("trimagic 32, times 2^21, plus 12345, all below 2^32") << affine(reference::trimagic32(), std::int64_t{1} << 21, 12345);
    QTest::newRow("trimagic 32, times 2^16, plus 3, all below 2^27") << affine(reference::trimagic32(), std::int64_t{1} << 16, 3);
    // Rows with 1024 times 2^17, 2^27, and rows without: both kinds of sums in a column.
    QTest::newRow("trimagic 32, times 2^17, about 2^27") << affine(reference::trimagic32(), std::int64_t{1} << 17, 0);
    QTest::newRow("Pfeffermann times 2^25, plus 1, all below 2^32") << affine(reference::pfeffermann(), std::int64_t{1} << 25, 1);
    // The cells come near 2^50, so that the squares, near 2^100, still fit 128 bits and the cubes,
    // near 2^150, do not.
    QTest::newRow("trimagic 32, times 2^40, less 5") << affine(reference::trimagic32(), std::int64_t{1} << 40, -5);
    // The cells run from 997 down to -2072, so positive and negative cubes meet in the same sums.
    QTest::newRow("trimagic 32, times -3, plus 1000") << affine(reference::trimagic32(), -3, 1000);
    QTest::newRow("trimagic 32, turned") << reference::turned(reference::trimagic32(), QStringLiteral("rotate-90"));
    QTest::newRow("two columns' squares off") << pfeffermannSwapped();
    QTest::newRow("two rows' squares off") << reference::turned(pfeffermannSwapped(), QStringLiteral("transpose"));
    QTest::newRow("a diagonal's squares off") << permuted(reference::pfeffermann(), {3, 4, 5, 2, 6, 8, 1, 7}, {5, 7, 1, 6, 3, 8, 2, 4});
    QTest::newRow("Lo Shu in standard form") << literal(3, {2, 7, 6, 9, 5, 1, 4, 3, 8});
    // Normal, but with rows of 3 and 7: the case in which a flag is set for a square that is not
    // magic.
    QTest::newRow("order 2") << literal(2, {1, 2, 3, 4});
    QTest::newRow("1 x 1, negative") << literal(1, {-7});
}

void TestCheckSquares::againstTheReference()
{
    QFETCH(Matrix, square);
    everyWay(square);
}

void TestCheckSquares::kernelsFindTheSameBytes()
{
    std::mt19937_64 random(20261225);
    // The buffer runs on past any size drawn below and is filled to its end with the same
    // characters. Bytes past the size therefore look like marks, and the masks may not show them.
    std::vector<char> bytes(5000 + check::Scan::Slack);
    // Beside the bytes looked for there are near misses: / and : stand right before 0 and right
    // after 9 in ASCII, so a digit range one too wide would be seen. The string's closing zero
    // byte is left out of the draw.
    const char alphabet[] = "<>\n,0 1a\r\t9/:";
    for (int round = 0; round < 50; ++round) {
        for (char& c : bytes)
            c = alphabet[random() % (sizeof alphabet - 1)];
        // From 0 to 4999, so most sizes end inside a mask word, and an empty text can be drawn
        // too.
        const std::size_t size = random() % 5000;
        const std::size_t words = check::Scan::words(size);
        std::vector<std::uint64_t> expected[3];
        for (const check::Scan::Kernel kernel : testkernels::runnable()) {
            check::Scan::useKernel(kernel);
            // The words start as 7, not 0, so that a word the kernel leaves unwritten does not
            // pass for one without marks.
            std::vector<std::uint64_t> masks[3] = {std::vector<std::uint64_t>(words, 7), std::vector<std::uint64_t>(words, 7),
                                                   std::vector<std::uint64_t>(words, 7)};
            check::Scan::marks(bytes.data(), size, '<', '>', '\n', masks[0].data(), masks[1].data(), masks[2].data());
            if (expected[0].empty()) {
                // The first kernel run gives the masks the others are held to, once they have been
                // checked against the bytes. Byte k is bit k % 64 of word k / 64: byte 70 is bit 6
                // of word 1.
                for (int m = 0; m < 3; ++m)
                    expected[m] = masks[m];
                // The scalar kernel, byte by byte, against the bytes themselves.
                for (std::size_t k = 0; k < size; ++k)
                    for (int m = 0; m < 3; ++m)
                        QCOMPARE(bool(expected[m][k / 64] >> (k % 64) & 1), bytes[k] == "<>\n"[m]);
                continue;
            }
            // Whole words are compared, so the bits past the last byte must agree as well.
            for (int m = 0; m < 3; ++m)
                QCOMPARE(masks[m], expected[m]);
        }
        // CSV's masks, against the bytes themselves, by every kernel.
        for (const check::Scan::Kernel kernel : testkernels::runnable()) {
            check::Scan::useKernel(kernel);
            std::vector<std::uint64_t> csv[4];
            for (std::vector<std::uint64_t>& mask : csv)
                mask.assign(words, 7);
            check::Scan::csvMarks(bytes.data(), size, {csv[0].data(), csv[1].data(), csv[2].data(), csv[3].data()});
            // Goes on to the end of the last word, not just of the text: the bits past the size
            // must be 0 whatever the buffer holds there.
            for (std::size_t k = 0; k < 64 * words; ++k) {
                const char c = k < size ? bytes[k] : '\0';
                // The order of the masks is newline, comma, digit, blank. A carriage return counts
                // as a blank, which is how lines ending in CR LF can be read like the others.
                const bool is[4] = {k < size && c == '\n', k < size && c == ',', k < size && c >= '0' && c <= '9',
                                    k < size && (c == ' ' || c == '\t' || c == '\r')};
                for (int m = 0; m < 4; ++m)
                    QCOMPARE(bool(csv[m][k / 64] >> (k % 64) & 1), is[m]);
            }
        }
    }
    check::Scan::useKernel(check::Scan::best());
}

void TestCheckSquares::fuzzed()
{
    // Constructions turned and changed at random, each checked by a random kernel, at a random
    // block size, by a random number of threads, from a file or a pipe.
    std::mt19937_64 random(QTest::currentTestFunction()[0] * 7919u);
    // The kernel is drawn anew in each round, so a kernel may follow any other with texts of quite
    // different shape.
    const check::Scan::Kernel kernels[] = {check::Scan::Kernel::Scalar, check::Scan::Kernel::Sse2, check::Scan::best()};
    for (int round = 0; round < 300; ++round) {
        const int orders[] = {1, 3, 4, 5, 6, 8, 9, 12};
        Matrix a = construction(orders[random() % std::size(orders)]);
        // The factor runs from -3 to 3 and the addend from -500 to 499. A factor of 0 makes all
        // cells alike: magic, but not normal beyond order 1.
        if (random() % 3 == 0)
            a = affine(a, static_cast<std::int64_t>(random() % 7) - 3, static_cast<std::int64_t>(random() % 1000) - 500);
        // A quarter turn to the left: the top-left cell is taken from the top right. Properties
        // stay but for standard form, which depends on how the square lies.
        if (random() % 2) {
            Matrix turned = a;
            for (int i = 0; i < a.n; ++i)
                for (int j = 0; j < a.n; ++j)
                    turned.at(i, j) = a.at(j, a.n - 1 - i);
            a = turned;
        }
        // Half of the rounds leave the square whole. The two drawn cells may be the same one and
        // the change may be 0, which does no harm: the reference judges the square as it is after
        // this.
        switch (random() % 4) {
        case 0:
            std::swap(a.cells[random() % a.cells.size()], a.cells[random() % a.cells.size()]);
            break;
        case 1:
            a.cells[random() % a.cells.size()] += static_cast<std::int64_t>(random() % 5) - 2;
            break;
        default:
            break;
        }
        const int format = static_cast<int>(random() % 3);
        // The padded form draws from the same random source, so what later rounds get depends on
        // it too.
        const QByteArray text = format == 0 ? reference::csv(a) : format == 1 ? paddedCsv(a, random) : html(a);
        check::Scan::useKernel(kernels[random() % std::size(kernels)]);
        // One to four threads, and blocks of 16 to 215 bytes: shorter or longer than a line, and
        // seldom ending with one.
        const check::Reading reading{static_cast<unsigned>(1 + random() % 4), 16 + random() % 200};
        compare(a, checked(text, reading, random() % 2), "fuzzed");
        // Printed before leaving, since compare knows neither the round nor the text. The first
        // 300 bytes are enough to see the format.
        if (QTest::currentTestFailed()) {
            qWarning("round %d, order %d, block %zu: %s", round, a.n, reading.blockBytes, text.left(300).constData());
            break;
        }
    }
    check::Scan::useKernel(check::Scan::best());
}

void TestCheckSquares::damagedAlikeInAnyBlocks()
{
    // Files damaged at random, byte by byte: whatever they hold, every way of reading them says
    // the same as reading them in one block on one thread, down to the line of the first fault.
    std::mt19937_64 random(4242);
    // The signs of both formats, letters of the tags in both cases, digits, and letters foreign to
    // both. Many changes thus leave something almost right, such as another tag or a longer
    // number.
    const char alphabet[] = "<>/tdrTDR,\n\r 0123456789-+x\t";
    for (int round = 0; round < 300; ++round) {
        const int orders[] = {1, 3, 4, 5, 8, 20};
        const Matrix a = construction(orders[random() % std::size(orders)]);
        QByteArray text = random() % 2 ? reference::csv(a) : html(a);
        // The count starts at 0 to 3 and goes down to 0, so there are one to four changes. The
        // text must not be empty, since the place is drawn modulo its size.
        for (int change = static_cast<int>(random() % 4); change >= 0 && !text.isEmpty(); --change) {
            const auto at = static_cast<qsizetype>(random() % static_cast<std::uint64_t>(text.size()));
            const char byte = random() % 16 == 0 ? '\0' : alphabet[random() % (sizeof alphabet - 1)];
            switch (random() % 3) {
            case 0:
                text[at] = byte;
                break;
            case 1:
                text.insert(at, byte);
                break;
            default:
                // One to three bytes go, or fewer at the end of the text. A separator or line end
                // lost here changes the count of fields in a row.
                text.remove(at, 1 + static_cast<qsizetype>(random() % 3));
                break;
            }
        }
        // A file names the first cell that fails where a pipe names the rows: each against its kind.
        const bool fromPipe = random() % 2;
        check::Scan::useKernel(check::Scan::Kernel::Scalar);
        // The measure is this one plain reading by the scalar kernel: the longest text, a page of
        // order 20, is far below a block of 1 MiB. The reference cannot serve here, as the damaged
        // text may not hold a square at all.
        const check::Verdict whole = checked(text, {1, std::size_t{1} << 20}, fromPipe);
        check::Scan::useKernel(random() % 2 ? check::Scan::Kernel::Scalar : check::Scan::best());
        const check::Reading reading{static_cast<unsigned>(1 + random() % 4), 16 + random() % 100};
        const check::Verdict pieces = checked(text, reading, fromPipe);
        // Said before the comparisons, as the first of them to fail leaves the test. Percent signs
        // make zero bytes, tabs and line ends visible in the output.
        if (pieces.text() != whole.text() || pieces.explanations != whole.explanations || pieces.properties != whole.properties)
            qWarning("round %d, block %zu: %s", round, reading.blockBytes, text.left(400).toPercentEncoding().constData());
        QCOMPARE(QString::fromStdString(pieces.text()), QString::fromStdString(whole.text()));
        QCOMPARE(pieces.explanations, whole.explanations);
        QCOMPARE(pieces.properties, whole.properties);
    }
    check::Scan::useKernel(check::Scan::best());
}

// How a field of a run of fields alike in width is changed.
enum class Change { None, LeadingZero, DigitBefore, Tab, Letter, BlankInside };

void TestCheckSquares::oneFieldOfAlikeOnes_data()
{
    // The change travels as an int, which Qt's tables take without a declared type, and is cast
    // back where it is used.
    QTest::addColumn<int>("change");
    QTest::addColumn<QString>("fault");  // %1 for the field's digits after the one changed
    QTest::newRow("none") << int(Change::None) << QString();
    QTest::newRow("a leading zero") << int(Change::LeadingZero) << QString();
    QTest::newRow("a digit before its digits") << int(Change::DigitBefore) << QString();
    QTest::newRow("a tab for a blank") << int(Change::Tab) << QString();
    // The letter takes the place of the first digit: 8123 becomes x123, and the three digits after
    // it fill the message.
    QTest::newRow("a letter among its digits") << int(Change::Letter) << QStringLiteral("\"x%1\" is not a number");
    // The blank takes the place of the second digit: 8123 becomes 8 23, so the digits kept are the
    // first, which is 8 in all these numbers, and the last two.
    QTest::newRow("a blank among its digits") << int(Change::BlankInside) << QStringLiteral("\"8 %1\" is not a number");
}

void TestCheckSquares::oneFieldOfAlikeOnes()
{
    // Fields padded to one width, as Kelvane and printf's widths write them, are told from the
    // block's masks several at a time. One field changed, at every column of a row and at the end
    // of the last, read by every kernel, in blocks of every size, on one thread and on four: it
    // reads as that field alone says.
    QFETCH(int, change);
    QFETCH(QString, fault);
    // The numbers 1 to 256 become 8001 to 8256, so that all fields have one width without any
    // padding by zeros.
    const Matrix a = affine(construction(16), 1, 8000);  // four digits each
    const auto text = [&](int row, int column, Matrix& read) {
        QByteArray bytes;
        for (int i = 0; i < a.n; ++i)
            for (int j = 0; j < a.n; ++j) {
                // Seven bytes: blanks at 0 and 1, digits at 2 to 5, a blank at 6. With the comma
                // or newline a field takes 8 bytes, so eight of them fill one 64-bit mask word and
                // a row fills two.
                QByteArray field = "  " + QByteArray::number(static_cast<qlonglong>(a.at(i, j))) + " ";
                if (i == row && j == column) {
                    switch (Change(change)) {
                    case Change::None:
                        break;
                    case Change::LeadingZero:
                        field[1] = '0';
                        break;
                    case Change::DigitBefore:
                        // The blank before the digits becomes a 7, so 8123 is read as 78123: the
                        // matrix to compare with goes up by 70000 in this cell. The square is then
                        // no longer magic, and the reference says so of the changed matrix.
                        field[1] = '7';
                        read.at(i, j) += 70000;
                        break;
                    case Change::Tab:
                        field[0] = '\t';
                        break;
                    case Change::Letter:
                        field[2] = 'x';
                        break;
                    case Change::BlankInside:
                        field[3] = ' ';
                        break;
                    }
                }
                bytes += field + (j + 1 < a.n ? "," : "\n");
            }
        return bytes;
    };
    const int row = 5;
    // One row's columns cover the eight places a field can take in a mask word, in both words of
    // the row. The last cell of all is added because the text ends right after it.
    std::vector<std::pair<int, int>> places;
    for (int column = 0; column < a.n; ++column)
        places.emplace_back(row, column);
    places.emplace_back(a.n - 1, a.n - 1);
    for (const check::Scan::Kernel kernel : testkernels::runnable()) {
        check::Scan::useKernel(kernel);
        for (const auto& [i, j] : places) {
            // A fresh copy for each place: the text maker changes it when the changed field still
            // reads as a number, and the reference is asked about this copy.
            Matrix read = a;
            const QByteArray bytes = text(i, j, read);
            for (const unsigned threads : {1u, 4u})
                for (const std::size_t blockBytes : {std::size_t{16}, std::size_t{61}, std::size_t{0}}) {
                    const check::Verdict verdict = checked(bytes, {threads, blockBytes}, false);
                    if (fault.isEmpty()) {
                        compare(read, verdict, "alike");
                    } else {
                        // The digits that survive after the changed one: three after a letter in
                        // the first place, two after a blank in the second.
                        const QString number = QString::number(a.at(i, j)).mid(Change(change) == Change::Letter ? 1 : 2);
                        QCOMPARE(QString::fromStdString(verdict.text()),
                                 QStringLiteral("not a square of numbers: line %1: %2").arg(i + 1).arg(fault.arg(number)));
                    }
                    // The best kernel is put back before leaving early too, or the tests after
                    // this one would run with the kernel that failed.
                    if (QTest::currentTestFailed()) {
                        qWarning("kernel %d, row %d, column %d, %u threads, block %zu", int(kernel), i, j, threads, blockBytes);
                        check::Scan::useKernel(check::Scan::best());
                        return;
                    }
                }
        }
    }
    check::Scan::useKernel(check::Scan::best());
}

void TestCheckSquares::normalityOfManyNumbers_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<std::int64_t>("value");  // put in row 1 + n / 2, column n / 3; 0: none
    QTest::addColumn<QString>("why");         // not normal, since: %1 the number put, and then its place
    for (const int n : {101, 300}) {
        // Names a row after its order, so that the three cases can be written once for both
        // orders.
        const auto row = [&](const char* name) -> QTestData& { return QTest::addRow("order %d, %s", n, name); };
        row("normal") << n << std::int64_t{0} << QString();
        // For order 101 this is 108, which the square already holds elsewhere. So it occurs twice,
        // and the number it replaced is missing: both must be named.
        row("one number twice") << n << std::int64_t{n + 7} << QStringLiteral("%1 occurs more than once, and %2 not at all");
        // The smallest number too large: 10202 for order 101, where 10201 is the last that counts.
        row("past N squared") << n << std::int64_t{n} * n + 1 << QStringLiteral("%1, in row %2, column %3, is not a number from 1 to %4");
    }
}

void TestCheckSquares::normalityOfManyNumbers()
{
    // More numbers than a thread keeps before it marks them, in more ranges than one: on one
    // thread, which marks them alone, and on four, which share the marks, each number is seen.
    QFETCH(int, n);
    QFETCH(std::int64_t, value);
    QFETCH(QString, why);
    Matrix a = construction(n);
    // Counted from 0, while messages count from 1: for order 101 the cell is row 51, column 33
    // here, and row 52, column 34 in the text.
    const int row = 1 + n / 2;
    const int column = n / 3;
    const std::int64_t old = a.at(row, column);
    // The number put must differ from the one it replaces, or the square would stay normal and the
    // test would ask for a fault that is not there.
    QVERIFY(old != value);
    if (value != 0)
        a.at(row, column) = value;
    const QByteArray text = reference::csv(a);
    // At 4096 bytes even the smaller text, some 50 KB, falls into a dozen blocks, so with four
    // threads the two places of a doubled number can be read by different ones.
    for (const unsigned threads : {1u, 4u})
        for (const std::size_t blockBytes : {std::size_t{4096}, std::size_t{0}}) {
            const check::Verdict verdict = checked(text, {threads, blockBytes}, false);
            QCOMPARE(bool(verdict.properties & check::Normal), value == 0);
            if (value == 0)
                continue;
            // The doubled number needs itself and the one it drove out; the number too large needs
            // its place, counted from 1, and the limit N squared.
            const QString expected = QStringLiteral("not normal: ") + (value == n + 7 ? why.arg(value).arg(old)
                                                                                    : why.arg(value).arg(row + 1).arg(column + 1).arg(std::int64_t{n} * n));
            // Looked up by its start and not by its place in the list. The check that follows must
            // come before the iterator is used, as there may be no such line.
            const auto said = std::find_if(verdict.explanations.begin(), verdict.explanations.end(),
                                           [](const std::string& line) { return line.rfind("not normal: ", 0) == 0; });
            QVERIFY2(said != verdict.explanations.end(), qPrintable(QString::fromStdString(verdict.text())));
            QCOMPARE(QString::fromStdString(*said), expected);
        }
}

void TestCheckSquares::explanations_data()
{
    QTest::addColumn<Matrix>("square");
    QTest::addColumn<QString>("lacking");
    QTest::addColumn<QString>("why");
    // All ones make a magic square even of order 2, so that most-perfect is refused for the order
    // and not for want of magic.
    QTest::newRow("order 2")
        << literal(2, {1, 1, 1, 1}) << QStringLiteral("most-perfect") << QStringLiteral("its order 2 is not a multiple of 4");
    QTest::newRow("order 6") << construction(6) << QStringLiteral("most-perfect") << QStringLiteral("its order 6 is not a multiple of 4");
    QTest::newRow("not pandiagonal, order 8") << construction(8) << QStringLiteral("most-perfect")
                                              << QStringLiteral("it is not pandiagonal");
    Matrix tiled{8, std::vector<std::int64_t>(64)};
    const Matrix perfect = literal(4, {7, 12, 1, 14, 2, 13, 8, 11, 16, 3, 10, 5, 9, 6, 15, 4});
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j)
            tiled.at(i, j) = perfect.at(i % 4, j % 4);
    // Rows 1 and 5 are copies, so 7 meets 7. The order is now 8 and the sum 68, so a pair should
    // make 68 × 2 / 8 = 17, and 7 + 7 is 14.
    QTest::newRow("pairs N/2 apart") << tiled << QStringLiteral("most-perfect")
                                     << QStringLiteral("row 1, column 1 (7) and row 5, column 5 (7), 4 apart along a diagonal, sum to 14, not 17");
    QTest::newRow("walk") << construction(5) << QStringLiteral("pandiagonal")
                          << QStringLiteral("the broken diagonal from row 1, column 2 down to the right sums to 90, not 65");
    // A mirror pair of a normal square of order 6 should sum to 36 + 1 = 37, and the first pair
    // looked at already fails.
    QTest::newRow("Strachey") << construction(6) << QStringLiteral("associative")
                              << QStringLiteral("row 1, column 1 (31) and its mirror through the centre, row 6, column 6 (15), sum to 46, not 37");
}

void TestCheckSquares::explanations()
{
    QFETCH(Matrix, square);
    QFETCH(QString, lacking);
    QFETCH(QString, why);
    const check::Verdict verdict = checked(reference::csv(square), {}, false);
    QStringList explanations;
    for (const std::string& line : verdict.explanations)
        explanations << QString::fromStdString(line);
    const QString wanted = QStringLiteral("not %1: %2").arg(lacking, why);
    // Only this one line is asked for, wherever it stands in the list. On failure all of them are
    // printed, to show what was said instead.
    QVERIFY2(explanations.contains(wanted), qPrintable(explanations.join(u'\n')));
}

void TestCheckSquares::aPipeNamesRowsAlone()
{
    // A pipe cannot be read again: its rows are named, not their cells.
    const Matrix perfect = literal(4, {7, 12, 1, 14, 2, 13, 8, 11, 16, 3, 10, 5, 9, 6, 15, 4});
    // The square is normal, pandiagonal and most-perfect, so four lines are left. Only the one on
    // associativity goes without its column and the two numbers; the corner is still named with
    // its value.
    const check::Verdict verdict = checked(reference::csv(perfect), {}, true);
    QCOMPARE(verdict.explanations,
             (std::vector<std::string>{"not associative: a cell of row 1 and its mirror through the centre, in row 4, do not sum to 17",
                                       "not bimagic: the squares of row 2 sum to 358, not 390", "not trimagic: it is not bimagic",
                                       "not in standard form: the corner in row 4, column 4 (4) is smaller than the top-left one (7)"}));
}

void TestCheckSquares::theFirstCellThatFails_data()
{
    using Join = check::FailingRows::Join;
    // The join is passed as an int and the two rows as lists of Qt's 64-bit integers, and both are
    // converted again for the call.
    QTest::addColumn<int>("join");
    QTest::addColumn<QList<qint64>>("row");
    QTest::addColumn<QList<qint64>>("other");
    QTest::addColumn<QString>("named");
    // Each pair or block sums to 5 (10 for a block) up to the one named.
    QTest::newRow("a mirror") << int(Join::Mirror) << QList<qint64>{1, 2, 3, 4} << QList<qint64>{9, 9, 2, 4}
                              << QStringLiteral("not associative: row 1, column 2 (2) and its mirror through the centre, row 4, column 3 (2), sum to 4, not 5");
    // The blocks from columns 1 and 2 sum to 1 + 2 + 3 + 4 and 2 + 3 + 4 + 1, both 10. The one
    // from column 3 takes its second column from column 1: 3 + 1 + 1 + 3 = 8.
    QTest::newRow("a block, wrapping around") << int(Join::Block) << QList<qint64>{1, 2, 3} << QList<qint64>{3, 4, 1}
                                              << QStringLiteral("not most-perfect: the 2 × 2 block from row 1, column 3 (wrapping around) sums to 8, not 10");
    // A cell is joined to the one two columns on in the other row, wrapping around: 1 + 4, 2 + 3
    // and 3 + 2 are right, and 4 + 9 is the first that fails.
    QTest::newRow("N/2 apart") << int(Join::Half) << QList<qint64>{1, 2, 3, 4} << QList<qint64>{2, 9, 4, 3}
                               << QStringLiteral("not most-perfect: row 1, column 4 (4) and row 3, column 2 (9), 2 apart along a diagonal, sum to 13, not 5");
    // Mirrored, 1 + 4 and 2 + 3 both make 5, so there is no cell to name and no text comes back.
    QTest::newRow("none fails") << int(Join::Mirror) << QList<qint64>{1, 2} << QList<qint64>{3, 4} << QString();
}

void TestCheckSquares::theFirstCellThatFails()
{
    QFETCH(int, join);
    QFETCH(QList<qint64>, row);
    QFETCH(QList<qint64>, other);
    QFETCH(QString, named);
    check::FailingRows failing;
    failing.join = static_cast<check::FailingRows::Join>(join);
    failing.row = 0;
    // The other row, counted from 0, as the join needs it: the last row for a mirror of row 0, N/2
    // = 2 for order 4, and the next row for a block.
    failing.other = join == int(check::FailingRows::Join::Mirror) ? row.size() - 1 : join == int(check::FailingRows::Join::Half) ? 2 : 1;
    failing.total = join == int(check::FailingRows::Join::Block) ? 10 : 5;
    const std::optional<std::string> text =
        check::firstCellThatFails(failing, std::vector<std::int64_t>(row.begin(), row.end()), std::vector<std::int64_t>(other.begin(), other.end()));
    // No text is turned into an empty string, which is how the last data row says that nothing
    // fails.
    QCOMPARE(text ? QString::fromStdString(*text) : QString(), named);
}

void TestCheckSquares::oneOfEightInStandardForm()
{
    // Of a square of distinct numbers, exactly one of its eight symmetries is in Frénicle's
    // standard form.
    std::vector<Matrix> squares{reference::pfeffermann(), reference::trimagic32(), literal(3, {4, 9, 2, 3, 5, 7, 8, 1, 6})};
    // Odd orders, multiples of 4 and others that are merely even, beside the three squares above.
    for (const int n : {4, 5, 6, 8, 9, 12})
        squares.push_back(construction(n));
    for (const Matrix& a : squares) {
        int standard = 0;
        // The square itself, its three other rotations and its four reflections. Two of the eight
        // bring the smallest corner to the top left, mirrored in the diagonal, and the neighbours
        // decide between them: with corner 2 and neighbours 7 and 9, only the one with 7 on the
        // right counts.
        for (const char* name : {"", "rotate-90", "rotate-180", "rotate-270", "flip-rows", "flip-columns", "transpose", "anti-transpose"}) {
            const Matrix b = reference::turned(a, QString::fromLatin1(name));
            const check::Verdict verdict = checked(reference::csv(b), {}, false);
            compare(b, verdict, name);
            // Adds 1 when the flag is set and 0 when not, while compare has already checked the
            // flag of this symmetry by the reference.
            standard += (verdict.properties & check::StandardForm) != 0;
        }
        QCOMPARE(standard, 1);
    }
}

// A main without an application object: the tests run on files, pipes and threads and need no
// event loop of Qt's.
QTEST_APPLESS_MAIN(TestCheckSquares)

#include "test_check_squares.moc"
