// The square: the grid against the design's known squares and against a literal step-by-step
// walk, filled whole or in slices, with every line adding up to the magic sum.

#include "core/Grid.h"
#include "core/MagicSquare.h"
#include "tests/support/ReferenceSquare.h"

#include <QTest>
#include <algorithm>
#include <vector>

namespace {

// A fresh grid is filled in one call, the whole-square path that slicedFillMatches() sets against
// filling in parts.
core::Grid filledGrid(int n)
{
    core::Grid grid = core::Grid::allocate(n);
    core::MagicSquare::fill(grid);
    return grid;
}

// Rows and columns count from 1 here, so the extra row 0 and column 0 stay out of the comparison
// with the printed squares.
QList<QList<int>> rowsOf(const core::Grid& grid)
{
    QList<QList<int>> rows;
    for (int r = 1; r <= grid.order(); ++r) {
        QList<int> row;
        for (int c = 1; c <= grid.order(); ++c)
            row << grid.at(r, c);
        rows << row;
    }
    return rows;
}

// The whole grid, row 0 and column 0 included, as the literal walk leaves it.
bool sameAsLiteralWalk(const core::Grid& grid)
{
    // The comparison runs over as many cells as the walk has, reading on from the start of row 0.
    // It relies on the grid keeping its rows one after another in memory, each with its column 0.
    const std::vector<std::int32_t> walk = reference::walk(grid.order()).cells;
    return std::equal(walk.begin(), walk.end(), grid.row(0));
}

}  // namespace

class TestSquare : public QObject {
    Q_OBJECT

private slots:
    void knownSquares_data();
    void knownSquares();
    void matchesLiteralWalk_data();
    void matchesLiteralWalk();
    void slicedFillMatches();
    void everyLineHasTheMagicSum();
};

void TestSquare::knownSquares_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<QList<QList<int>>>("rows");
    QTest::newRow("1") << 1 << QList<QList<int>>{{1}};
    // A turned or mirrored square would be just as magic but must fail: 1 belongs in the middle of
    // the last row. From there the numbers go down and right with wrapping, and after each
    // multiple of n one step up, as from 3 to 4.
    QTest::newRow("3") << 3 << QList<QList<int>>{{4, 9, 2}, {3, 5, 7}, {8, 1, 6}};
    QTest::newRow("5") << 5
                       << QList<QList<int>>{{11, 18, 25, 2, 9},
                                            {10, 12, 19, 21, 3},
                                            {4, 6, 13, 20, 22},
                                            {23, 5, 7, 14, 16},
                                            {17, 24, 1, 8, 15}};
    QTest::newRow("7") << 7
                       << QList<QList<int>>{{22, 31, 40, 49, 2, 11, 20},
                                            {21, 23, 32, 41, 43, 3, 12},
                                            {13, 15, 24, 33, 42, 44, 4},
                                            {5, 14, 16, 25, 34, 36, 45},
                                            {46, 6, 8, 17, 26, 35, 37},
                                            {38, 47, 7, 9, 18, 27, 29},
                                            {30, 39, 48, 1, 10, 19, 28}};
}

void TestSquare::knownSquares()
{
    QFETCH(int, n);
    QFETCH(QList<QList<int>>, rows);
    QCOMPARE(rowsOf(filledGrid(n)), rows);
}

void TestSquare::matchesLiteralWalk_data()
{
    QTest::addColumn<int>("n");
    // Every odd order up to 201 is tried, then a few large ones, since the cost grows with the
    // square of the order.
    for (int n = 1; n <= 201; n += 2)
        QTest::addRow("%d", n) << n;
    for (int n : {499, 1001, 2047, 4001})
        QTest::addRow("%d", n) << n;
}

// Row 0 and column 0 stay 0 as well.
void TestSquare::matchesLiteralWalk()
{
    QFETCH(int, n);
    QVERIFY(sameAsLiteralWalk(filledGrid(n)));
}

// Filling in slices, as the progress display does, gives the same cells.
void TestSquare::slicedFillMatches()
{
    // One cell per call, a size that does not divide the 1369 cells, and everything at once.
    for (const int slice : {1, 29, 37 * 37}) {
        const int n = 37;
        core::Grid sliced = core::Grid::allocate(n);
        // Each slice runs from first up to but not including its end. With 29, the last slice
        // starts at 1363 and is cut to 6 cells instead of running on to 1392.
        for (std::int64_t first = 0; first < n * n; first += slice)
            core::MagicSquare::fillCells(sliced, first, std::min<std::int64_t>(n * n, first + slice));
        QVERIFY2(sameAsLiteralWalk(sliced), qPrintable(QStringLiteral("slices of %1").arg(slice)));
    }
}

void TestSquare::everyLineHasTheMagicSum()
{
    for (int n = 1; n <= 201; n += 2) {
        const core::Grid grid = filledGrid(n);
        // The numbers 1 to n² add up to n²(n² + 1)/2, shared equally by n rows. For n = 3 that is
        // 3 * 10 / 2 = 15.
        const std::int64_t magic = static_cast<std::int64_t>(n) * (static_cast<std::int64_t>(n) * n + 1) / 2;
        std::int64_t diagonal = 0, antiDiagonal = 0;
        for (int i = 1; i <= n; ++i) {
            std::int64_t row = 0, column = 0;
            for (int j = 1; j <= n; ++j) {
                row += grid.at(i, j);
                column += grid.at(j, i);
            }
            QCOMPARE(row, magic);
            QCOMPARE(column, magic);
            diagonal += grid.at(i, i);
            // The column runs backwards as the row goes down: for n = 3 the cells are (1,3), (2,2)
            // and (3,1), holding 2 + 5 + 8 = 15.
            antiDiagonal += grid.at(i, n + 1 - i);
        }
        QCOMPARE(diagonal, magic);
        QCOMPARE(antiDiagonal, magic);
    }
}

QTEST_APPLESS_MAIN(TestSquare)
#include "test_square.moc"
