// The command line's --sum, --random, --seed and --transform, run as a script runs the program:
// GNU Octave's and R's magic(n), made by those tools into the fixtures, as the README says Kelvane
// makes them; the same seed giving the same bytes and a fresh seed a new square; squares of any sum
// as CSV and HTML, with the numbers of 64 bits and below zero, and --check naming their sum; their
// picture that of the square they come from; and the usage errors, with nothing made.

#include "tests/support/Program.h"
#include "tests/support/ReferenceProperties.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using program::Result;

namespace {

// The numbers of a CSV text, row by row, whatever blanks and line ends it has.
QList<QList<qint64>> numbersOf(const QByteArray& csv)
{
    QList<QList<qint64>> rows;
    for (const QByteArray& line : csv.split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        QList<qint64> row;
        for (const QByteArray& cell : line.split(','))
            row << cell.trimmed().toLongLong();
        rows << row;
    }
    return rows;
}

Result kelvane(const QStringList& arguments)
{
    QTemporaryDir folder;
    return program::kelvane(arguments, folder.path());
}

}  // namespace

class TestSquareOptions : public QObject {
    Q_OBJECT

private slots:
    void octaveAndRMagic_data();
    void octaveAndRMagic();
    void octavesOrdersFourKPlusTwoAreNoneOfThese();
    void theSeedGivesTheBytes();
    void anySumAsCsvAndHtml_data();
    void anySumAsCsvAndHtml();
    void aSumsPictureIsItsSquares();
    void usageErrors_data();
    void usageErrors();
};

void TestSquareOptions::octaveAndRMagic_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QStringList>("options");
    for (int n = 3; n <= 12; ++n) {
        const QString order = QString::number(n);
        // Octave: the walk upside down for odd orders, the complement square as it is for orders
        // divisible by 4; its orders 4k + 2 are Strachey's quadrants around the Siamese square,
        // which no method here makes.
        if (n % 2 != 0)
            QTest::addRow("octave %d", n) << "octave-" + order << QStringList{"--method", "walk", "--transform", "flip-rows"};
        else if (n % 4 == 0)
            QTest::addRow("octave %d", n) << "octave-" + order << QStringList{"--method", "complement"};
        // R's magic(n) is in Frénicle's standard form: the walk's, the complement square's or the
        // LUX square's.
        const char* method = n % 2 != 0 ? "walk" : n % 4 == 0 ? "complement" : "lux";
        QTest::addRow("r %d", n) << "r-" + order << QStringList{"--method", method, "--transform", "standard"};
    }
}

void TestSquareOptions::octaveAndRMagic()
{
    QFETCH(QString, fixture);
    QFETCH(QStringList, options);
    const QString order = fixture.section(u'-', 1);
    const Result result = kelvane(QStringList{"-n", order} + options);
    QCOMPARE(result.status, 0);
    QCOMPARE(numbersOf(result.out), numbersOf(testsupport::fixture("anchors/" + fixture + ".csv")));
}

// As the README says: Octave's squares of orders 6 and 10 are no method's square in any of the
// eight positions.
void TestSquareOptions::octavesOrdersFourKPlusTwoAreNoneOfThese()
{
    for (const QString order : {"6", "10"}) {
        const QList<QList<qint64>> octave = numbersOf(testsupport::fixture("anchors/octave-" + order + ".csv"));
        for (const QString method : {"strachey", "lux"})
            for (const QString transform : {"", "rotate-90", "rotate-180", "rotate-270", "flip-rows", "flip-columns",
                                            "transpose", "anti-transpose"}) {
                const Result result = kelvane(QStringList{"-n", order, "-m", method} +
                                              (transform.isEmpty() ? QStringList() : QStringList{"--transform", transform}));
                QCOMPARE(result.status, 0);
                QVERIFY2(numbersOf(result.out) != octave, qPrintable(method + ' ' + transform));
            }
    }
}

void TestSquareOptions::theSeedGivesTheBytes()
{
    for (const QStringList& square : {QStringList{"-n", "7"}, QStringList{"-n", "12", "-m", "most-perfect"},
                                      QStringList{"-n", "10", "--sum", "2025", "-m", "strachey", "-f", "html"}}) {
        const Result first = kelvane(square + QStringList{"--random", "--seed", "18446744073709551615"});
        QCOMPARE(first.status, 0);
        QCOMPARE(kelvane(square + QStringList{"--random", "--seed=18446744073709551615"}).out, first.out);
        QVERIFY(kelvane(square + QStringList{"--random", "--seed", "0"}).out != first.out);
        // From getrandom: two runs all but never draw the same of (7!)² squares and more.
        QVERIFY(kelvane(square + QStringList{"--random"}).out != kelvane(square + QStringList{"--random"}).out);
    }
}

void TestSquareOptions::anySumAsCsvAndHtml_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<qint64>("sum");
    QTest::addRow("order 4, 2026") << QStringList{"-n", "4"} << qint64{2026};
    QTest::addRow("order 5, below zero") << QStringList{"-n", "5", "--transform", "rotate-90"} << qint64{-1001};
    QTest::addRow("order 7 at random, the largest") << QStringList{"-n", "7", "--random"} << qint64{9223372036854775807};
    QTest::addRow("order 8, the smallest") << QStringList{"-n", "8"} << qint64{-9223372036854775804};
    QTest::addRow("order 9, the walk's, far below") << QStringList{"-n", "9", "-m", "walk"} << qint64{-45000000000000000};
    QTest::addRow("order 6, just above") << QStringList{"-n", "6"} << qint64{112};
    QTest::addRow("order 14 at random, just above") << QStringList{"-n", "14", "--random", "--seed", "3"} << qint64{1381};
    QTest::addRow("order 9 at random, just below") << QStringList{"-n", "9", "--random", "--seed", "4"} << qint64{368};
    QTest::addRow("order 12, the largest") << QStringList{"-n", "12", "--transform", "standard"}
                                           << qint64{9223372036854775807};
    QTest::addRow("order 10, the smallest") << QStringList{"-n", "10"} << qint64{-9223372036854775807 - 1};
}

void TestSquareOptions::anySumAsCsvAndHtml()
{
    QFETCH(QStringList, options);
    QFETCH(qint64, sum);
    const QStringList asked = options + QStringList{"--sum", QString::number(sum)};
    const Result csv = kelvane(asked);
    QCOMPARE(csv.status, 0);
    const QList<QList<qint64>> numbers = numbersOf(csv.out);
    reference::Matrix square{static_cast<int>(numbers.size()), {}};
    for (const auto& row : numbers)
        square.cells.insert(square.cells.end(), row.begin(), row.end());
    const reference::Properties p = reference::properties(square);
    QVERIFY(p.magic);
    QCOMPARE(static_cast<qint64>(p.sum), sum);
    // The program's own layout: " , " between numbers, a space for the sign of the last, CR LF.
    QByteArray expected;
    for (const auto& row : numbers) {
        for (qsizetype j = 0; j < row.size(); ++j)
            expected += (j + 1 < row.size() ? QByteArray::number(row[j]) + " , "
                                            : (row[j] >= 0 ? " " : "") + QByteArray::number(row[j]) + " \r\n");
    }
    QCOMPARE(csv.out, expected);
    const Result check = program::kelvane({"--check", "-"}, QDir::tempPath(), csv.out);
    const QByteArray properties = reference::describe(p).toUtf8();
    QCOMPARE(check.out, "standard input: magic square of order " + QByteArray::number(square.n) + ", sum " +
                            QByteArray::number(sum) + (properties.isEmpty() ? "" : " (" + properties + ")") + "\n");
    const Result html = kelvane(asked + QStringList{"-f", "html"});
    QCOMPARE(html.status, 0);
    for (const auto& row : numbers)
        for (const qint64 x : row)
            QVERIFY(html.out.contains("<td align=\"right\">" + QByteArray::number(x) + "</td>\r\n"));
}

void TestSquareOptions::aSumsPictureIsItsSquares()
{
    // 1000 is the normal sum 65 plus 187 times 5: the walk's square moved by 187, in the same order.
    const Result moved = kelvane({"-n", "5", "--sum", "1000", "-f", "png"});
    QCOMPARE(moved.status, 0);
    QCOMPARE(moved.out, kelvane({"-n", "5", "-f", "png"}).out);
}

void TestSquareOptions::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<bool>("pointsToHelp");
    const auto row = [](const char* name, const QStringList& arguments, const char* message, bool pointsToHelp = false) {
        QTest::newRow(name) << arguments << QByteArray(message) << pointsToHelp;
    };
    row("seed without random", {"-n", "5", "--seed", "3"}, "kelvane: --seed goes with --random or --puzzle", true);
    row("seed too large", {"-n", "5", "--random", "--seed", "18446744073709551616"},
        "kelvane: invalid --seed '18446744073709551616': give a whole number from 0 to 18446744073709551615");
    row("seed below zero", {"-n", "5", "--random", "--seed", "-1"},
        "kelvane: invalid --seed '-1': give a whole number from 0 to 18446744073709551615");
    // Signs are for the sum alone: an order, a size or a seed takes none, as today's options do.
    row("seed with a sign", {"-n", "5", "--random", "--seed", "+5"},
        "kelvane: invalid --seed '+5': give a whole number from 0 to 18446744073709551615");
    row("seed of minus zero", {"-n", "5", "--random", "--seed", "-0"},
        "kelvane: invalid --seed '-0': give a whole number from 0 to 18446744073709551615");
    row("random with a value", {"-n", "5", "--random=yes"}, "kelvane: --random takes no value", true);
    row("sum too large", {"-n", "5", "--sum", "9223372036854775808"},
        "kelvane: invalid --sum '9223372036854775808': give a whole number from -9223372036854775808 to "
        "9223372036854775807");
    row("sum not a number", {"-n", "5", "--sum", "2e3"},
        "kelvane: invalid --sum '2e3': give a whole number from -9223372036854775808 to 9223372036854775807");
    row("sum of order 3", {"-n", "3", "--sum", "100"},
        "kelvane: no magic square of order 3 has sum 100: its centre is always a third of the sum, so give a "
        "multiple of 3");
    row("sum of order 2", {"-n", "2", "--sum", "100"}, "kelvane: there is no magic square of order 2");
    row("sum a method cannot reach", {"-n", "7", "-m", "pandiagonal", "--sum", "2026"},
        "kelvane: no square a * M + b of this method's square M has sum 2026 at order 7: give 175 plus a multiple "
        "of 7, or no --method");
    row("unknown transform", {"-n", "5", "--transform", "rotate-45"},
        "kelvane: unknown --transform 'rotate-45': give rotate-90, rotate-180, rotate-270, flip-rows, flip-columns, "
        "transpose, anti-transpose or standard");
    row("check with a sum", {"--check", "-", "--sum", "5"}, "kelvane: --check takes no --sum", true);
    row("check with random", {"--check", "-", "--random"}, "kelvane: --check takes no --random", true);
    row("check with a transform", {"--check", "-", "--transform", "transpose"}, "kelvane: --check takes no --transform",
        true);
}

void TestSquareOptions::usageErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, message);
    QFETCH(bool, pointsToHelp);
    QTemporaryDir folder;
    const Result result = program::kelvane(arguments + QStringList{"-o", "out.csv"}, folder.path());
    QCOMPARE(result.status, 2);
    QCOMPARE(result.err, message + '\n' + (pointsToHelp ? "Try 'kelvane --help' for more information.\n" : ""));
    QCOMPARE(result.out, QByteArray());
    QCOMPARE(testsupport::snapshot(folder.path()), (QMap<QString, QByteArray>{}));
}

QTEST_APPLESS_MAIN(TestSquareOptions)
#include "test_square_options.moc"
