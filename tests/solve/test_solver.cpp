// The solver on partly filled squares held in memory. Every count and completion is checked against
// the tests' own plain search (ReferenceCompletion), never against the program; the faults of given
// cells by the words the user reads; each strategy of the model gives the same completions; a search
// told to stop stops; a square of order 1001 with a blank in every row is filled by its lines alone;
// and every puzzle made, for orders 3 to 8 and several seeds, has exactly one completion, its answer,
// and needs every cell it gives.

#include "solve/Completion.h"
#include "solve/PuzzleMaker.h"
#include "tests/support/Faults.h"
#include "tests/support/ReferenceCompletion.h"
#include "tests/support/ReferenceOrders.h"
#include "tests/support/ReferenceProperties.h"

#include <QTest>
#include <algorithm>

namespace {

using reference::Matrix;

// A square in rows of comma-separated numbers, an empty field for a blank: "16,,2,13;5,10,11,8;...".
Matrix partial(const QString& text)
{
    Matrix m;
    const QStringList rows = text.split(';');
    m.n = static_cast<int>(rows.size());
    for (const QString& row : rows)
        for (const QString& field : row.split(','))
            m.cells.push_back(field.trimmed().isEmpty() ? 0 : field.trimmed().toLongLong());
    return m;
}

solve::Givens givensOf(const Matrix& m, const solve::Rules& rules = {}, bool hold = true)
{
    solve::Givens givens(m.n, rules, hold);
    for (int r = 0; r < m.n; ++r) {
        std::vector<std::int64_t> numbers;
        std::vector<int> blanks;
        for (int c = 0; c < m.n; ++c) {
            numbers.push_back(m.at(r, c));
            if (m.at(r, c) == 0)
                blanks.push_back(c);
        }
        givens.addRow(r, numbers, blanks);
    }
    return givens;
}

// The square with the completion's numbers in its blanks.
Matrix filled(const Matrix& m, const solve::Givens& givens, const std::vector<std::int32_t>& numbers)
{
    Matrix f = m;
    for (std::size_t b = 0; b < givens.blanks().size(); ++b)
        f.at(givens.blanks()[b].row, givens.blanks()[b].column) = numbers[b];
    return f;
}

reference::Properties requiredOf(const solve::Rules& rules)
{
    reference::Properties p;
    p.associative = rules.associative;
    p.pandiagonal = rules.pandiagonal;
    p.mostPerfect = rules.mostPerfect;
    return p;
}

Matrix matrixOf(const reference::Square& square)
{
    return reference::matrix(square);
}

}  // namespace

Q_DECLARE_METATYPE(solve::Rules)
Q_DECLARE_METATYPE(solve::Strategy)

class TestSolver : public QObject {
    Q_OBJECT

private slots:
    void completions_data();
    void completions();
    void faults_data();
    void faults();
    void everyStrategy_data();
    void everyStrategy();
    void stoppedSearch();
    void largeSquareByItsLines();
    void puzzles_data();
    void puzzles();
    void puzzleWithBlanksAskedFor();
};

void TestSolver::completions_data()
{
    QTest::addColumn<QString>("square");
    QTest::addColumn<solve::Rules>("rules");
    QTest::addColumn<int>("expected");  // worked out by hand, or a known count

    // The centre must be 5 and the opposite corner 10 - 2; the square and its transpose remain.
    QTest::newRow("3x3, centre and a corner") << ",,;,5,;,,2" << solve::Rules{} << 2;
    QTest::newRow("3x3, all blank: the Lo Shu's 8 turns") << ",,;,,;,," << solve::Rules{} << 8;
    QTest::newRow("3x3, whole") << "2,7,6;9,5,1;4,3,8" << solve::Rules{} << 1;
    QTest::newRow("4x4, one completion") << ",3,,;,,,;,6,,12;,15,," << solve::Rules{} << 1;
    QTest::newRow("4x4, two completions") << ",,,;5,,,8;,,,;,15,14," << solve::Rules{} << 2;
    QTest::newRow("4x4, a row by its columns") << ",,,;5,10,11,8;9,6,7,12;4,15,14,1" << solve::Rules{} << 1;
    QTest::newRow("4x4, last cells fixed in turn") << ",,,;,10,11,8;,6,7,12;,15,14,1" << solve::Rules{} << 1;
    // Two numbers of Dürer's square exchanged: no line is broken by its givens alone.
    QTest::newRow("4x4, no completion past the givens") << "16,3,2,;,10,,15;9,,,12;,,14," << solve::Rules{} << 0;
    QTest::newRow("4x4 associative") << "16,,,;,,,;,,,;,,,1" << solve::Rules{true, false, false} << -1;
    QTest::newRow("4x4 pandiagonal") << "1,,,;,,,;,,,;,,," << solve::Rules{false, true, false} << -1;
    QTest::newRow("4x4 most-perfect") << "1,,,;,,,;,,,;,,," << solve::Rules{false, true, true} << -1;
    // The plain search takes half a minute over these under the sanitizer.
    if (faults::AddressSanitizer)
        return;
    QTest::newRow("5x5 pandiagonal, a row given") << "1,15,24,8,17;,,,,;,,,,;,,,,;,,,," << solve::Rules{false, true, false} << -1;
    QTest::newRow("5x5 associative") << "1,,,,;,,,7,;,,13,,;,19,,,;,,,,25" << solve::Rules{true, false, false} << -1;
}

// The solver's count and first completion against the plain search's; where a count is known by
// hand, both must give it.
void TestSolver::completions()
{
    QFETCH(QString, square);
    QFETCH(solve::Rules, rules);
    QFETCH(int, expected);
    const Matrix m = partial(square);
    const solve::Givens givens = givensOf(m, rules);
    solve::SearchStop stop;
    const solve::Completions found = solve::complete(givens, 0, stop);
    QVERIFY(found.finished);
    const std::vector<Matrix> plain = reference::completions(m, 100000, requiredOf(rules));
    if (expected >= 0)
        QCOMPARE(plain.size(), std::size_t(expected));
    QCOMPARE(found.count, plain.size());
    if (found.count > 0) {
        const Matrix first = filled(m, givens, found.first);
        QVERIFY(std::find_if(plain.begin(), plain.end(), [&](const Matrix& p) { return p.cells == first.cells; }) !=
                plain.end());
    }
    QVERIFY(!found.fault);
    // Asked for two, it stops at two.
    const solve::Completions two = solve::complete(givens, 2, stop);
    QCOMPARE(two.count, std::min<std::uint64_t>(plain.size(), 2));
    QVERIFY(two.finished);
}

void TestSolver::faults_data()
{
    QTest::addColumn<QString>("square");
    QTest::addColumn<solve::Rules>("rules");
    QTest::addColumn<QString>("fault");

    QTest::newRow("more than the sum") << ",,,;3,40,,;,,,;,,," << solve::Rules{}
                                       << "row 2 has 3 + 40 and 2 blanks, more than the sum 34 allows";
    QTest::newRow("less than the sum") << "1,2,3,;,,,;,,,;,,," << solve::Rules{}
                                       << "row 1 has 1 + 2 + 3 and a blank, less than the sum 34 needs";
    QTest::newRow("a column") << "16,,,;,,,;10,,,;15,,," << solve::Rules{}
                              << "column 1 has 16 + 10 + 15 and a blank, more than the sum 34 allows";
    QTest::newRow("a diagonal") << "16,,,;,15,,;,,14,;,,," << solve::Rules{}
                                << "the diagonal from the top left has 16 + 15 + 14 and a blank, more than the sum 34 allows";
    QTest::newRow("a whole row") << "16,3,2,12;,,,;,,,;,,," << solve::Rules{} << "row 1 sums to 33, not 34";
    QTest::newRow("the last blank's number is taken")
        << "16,3,2,;,,,;,,,;,13,," << solve::Rules{}
        << "row 1 has 16 + 3 + 2 and a blank, which would be 13, a number given already";
    QTest::newRow("a number beyond") << "1,20,,;,,,;,,,;,,," << solve::Rules{} << "row 1, column 2 holds 20, a number beyond 16";
    QTest::newRow("a number below") << "16,-3,,;,,,;,,,;,,," << solve::Rules{} << "row 1, column 2 holds -3, a number below 1";
    QTest::newRow("given twice") << "17,,,,;,,,,;,,,,17;,,,,;,,,," << solve::Rules{} << "17 is given twice";
    QTest::newRow("beyond 32 bits") << ",,,;3,5000000000,,;,,,;,,," << solve::Rules{}
                                    << "row 2 has 3 + 5000000000 and 2 blanks, more than the sum 34 allows";
    QTest::newRow("the least of 32 bits") << ",,,;3,-2147483648,,;,,,;,,," << solve::Rules{}
                                          << "row 2 has 3 + -2147483648 and 2 blanks, less than the sum 34 needs";
    QTest::newRow("the mirror") << "16,,,;,,,;,,,;,,,2" << solve::Rules{true, false, false}
                                << "row 1, column 1 and its mirror through the centre, row 4, column 4, sum to 18, not 17";
    QTest::newRow("a broken diagonal") << ",16,,;,,15,;,,,14;,,," << solve::Rules{false, true, false}
                                       << "the broken diagonal from row 1, column 2 down to the right has 16 + 15 + 14 and a "
                                          "blank, more than the sum 34 allows";
    QTest::newRow("pandiagonal at order 6") << ",,,,,;,,,,,;,,,,,;,,,,,;,,,,,;,,,,," << solve::Rules{false, true, false}
                                            << "a pandiagonal square has no order 6 (none of 3, nor of 4k + 2)";
    QTest::newRow("pandiagonal at order 3") << ",,;,,;,," << solve::Rules{false, true, false}
                                            << "a pandiagonal square has no order 3 (none of 3, nor of 4k + 2)";
    QTest::newRow("associative at order 6") << ",,,,,;,,,,,;,,,,,;,,,,,;,,,,,;,,,,," << solve::Rules{true, false, false}
                                            << "an associative square has no order 6 (none of 4k + 2)";
    QTest::newRow("most-perfect at order 6") << ",,,,,;,,,,,;,,,,,;,,,,,;,,,,,;,,,,," << solve::Rules{false, true, true}
                                             << "a most-perfect square has an order divisible by 4, not 6";
}

void TestSolver::faults()
{
    QFETCH(QString, square);
    QFETCH(solve::Rules, rules);
    QFETCH(QString, fault);
    const Matrix m = partial(square);
    solve::SearchStop stop;
    const solve::Completions found = solve::complete(givensOf(m, rules), 0, stop);
    QCOMPARE(found.count, 0u);
    QVERIFY(found.finished);
    QVERIFY(found.fault);
    QCOMPARE(QString::fromStdString(*found.fault), fault);
    // The plain search agrees that nothing completes it.
    if (m.n <= 4)
        QVERIFY(reference::completions(m, 1, requiredOf(rules)).empty());
}

void TestSolver::everyStrategy_data()
{
    QTest::addColumn<solve::Strategy>("strategy");
    using D = solve::Strategy::Distinct;
    using B = solve::Strategy::Branching;
    for (const D d : {D::Domain, D::Bounds, D::Values})
        for (const B b : {B::FewestValues, B::InOrder, B::MostFailures})
            QTest::addRow("distinct %d, branching %d", int(d), int(b)) << solve::Strategy{d, b};
}

// Every strategy finds the same completions: the count of the 4 x 4 squares with a corner given,
// and the one completion of a 5 x 5 puzzle.
void TestSolver::everyStrategy()
{
    QFETCH(solve::Strategy, strategy);
    solve::SearchStop stop;
    const Matrix corner = partial("16,,,;,,,;,,,;,,,");
    const solve::Completions counted = solve::complete(givensOf(corner), 0, stop, strategy);
    QCOMPARE(counted.count, reference::completions(corner, 100000).size());

    const Matrix five = matrixOf(reference::square(5));
    Matrix puzzle = five;
    for (const int k : {0, 2, 4, 6, 7, 8, 11, 12, 13, 16, 17, 18, 20, 22, 24})
        puzzle.cells[static_cast<std::size_t>(k)] = 0;
    const std::vector<Matrix> plain = reference::completions(puzzle, 100000);
    const solve::Givens givens = givensOf(puzzle);
    const solve::Completions found = solve::complete(givens, 0, stop, strategy);
    QCOMPARE(found.count, plain.size());
    QCOMPARE(filled(puzzle, givens, found.first).cells, plain.front().cells);
}

// A search told to stop ends at once, short of its end, with what it found so far.
void TestSolver::stoppedSearch()
{
    class AfterNodes final : public solve::SearchStop {
    public:
        using SearchStop::SearchStop;
        mutable std::uint64_t calls = 0;

    protected:
        bool asked() const override { return ++calls > 2000; }
    };
    std::uint64_t progressCalls = 0;
    AfterNodes stop([&](const solve::SearchState&) { ++progressCalls; });
    const Matrix blank = partial(",,,,;,,,,;,,,,;,,,,;,,,,");
    const solve::Completions found = solve::complete(givensOf(blank), 0, stop);
    QVERIFY(!found.finished);
    QVERIFY(stop.stopped());
    QVERIFY(stop.calls <= 2002);
    QVERIFY(found.count < 275305224);
}

// Order 1001 with one blank in each row, the cells not held: every blank is fixed by its row
// before any search, and the completion is the square itself.
void TestSolver::largeSquareByItsLines()
{
    constexpr int n = 1001;
    const reference::Square square = reference::square(n);
    solve::Givens givens(n, {}, false);
    std::vector<std::int64_t> numbers(n);
    for (int r = 0; r < n; ++r) {
        const int blank = (r * 7) % n;
        for (int c = 0; c < n; ++c)
            numbers[static_cast<std::size_t>(c)] = c == blank ? 0 : square.at(r + 1, c + 1);
        const int blanks[] = {blank};
        givens.addRow(r, numbers, blanks);
    }
    solve::SearchStop stop;
    const solve::Completions found = solve::complete(givens, 2, stop);
    QVERIFY(found.finished);
    QCOMPARE(found.count, 1u);
    for (std::size_t b = 0; b < givens.blanks().size(); ++b) {
        const solve::Cell cell = givens.blanks()[b];
        QCOMPARE(found.first[b], square.at(cell.row + 1, cell.column + 1));
    }
}

void TestSolver::puzzles_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<quint64>("seed");
    // Order 6 takes seconds a puzzle: one seed of it where the sanitizer slows the plain search.
    for (const int n : {3, 4, 5, 6})
        for (const quint64 seed : {1ull, 2ull, 20261225ull})
            if (n < 6 || seed == 1 || !faults::AddressSanitizer)
                QTest::addRow("order %d, seed %llu", n, seed) << n << seed;
    // Orders 7 and 8 take from a second to minutes a puzzle, with the proofs that every given is
    // needed: seeds that take seconds. Seed 9 of order 7 kept a cell that is not needed when its
    // proofs were cut short at 200 000 nodes. Under the sanitizer the one of order 7 that takes least.
    for (const quint64 seed : {1ull, 4ull, 9ull})
        if (seed == 4 || !faults::AddressSanitizer)
            QTest::addRow("order 7, seed %llu", seed) << 7 << seed;
    for (const quint64 seed : {8ull, 9ull})
        if (!faults::AddressSanitizer)
            QTest::addRow("order 8, seed %llu", seed) << 8 << seed;
}

// Each puzzle made has its square as its one completion, by the solver and (to order 6) by the
// plain search, and every given cell is needed: with any one of them blanked too, a second normal
// magic square fills the puzzle, one that differs from the answer in that cell, judged whole by the
// plain reference of what a square is.
void TestSolver::puzzles()
{
    QFETCH(int, n);
    QFETCH(quint64, seed);
    const Matrix square = matrixOf(reference::square(n));
    std::vector<std::int32_t> cells(square.cells.begin(), square.cells.end());
    solve::SearchStop stop;
    const solve::Puzzle made = solve::makePuzzle(n, cells, seed, std::nullopt, stop);
    QVERIFY(made.reached);
    QVERIFY(made.blanks > 0);
    Matrix puzzle = square;
    for (std::size_t k = 0; k < cells.size(); ++k)
        if (made.blank[k])
            puzzle.cells[k] = 0;
    QCOMPARE(int(std::count(puzzle.cells.begin(), puzzle.cells.end(), 0)), made.blanks);
    const solve::Givens givens = givensOf(puzzle);
    const solve::Completions found = solve::complete(givens, 0, stop);
    QCOMPARE(found.count, 1u);
    QCOMPARE(filled(puzzle, givens, found.first).cells, square.cells);
    if (n <= 6) {
        const std::vector<Matrix> plain = reference::completions(puzzle, 2);
        QCOMPARE(plain.size(), std::size_t(1));
        QCOMPARE(plain.front().cells, square.cells);
    }
    for (std::size_t k = 0; k < cells.size(); ++k) {
        if (made.blank[k])
            continue;
        Matrix wider = puzzle;
        wider.cells[k] = 0;
        const solve::Givens widerGivens = givensOf(wider);
        const auto at = std::find(widerGivens.blanks().begin(), widerGivens.blanks().end(),
                                  solve::Cell{int(k) / n, int(k) % n});
        const solve::Avoided answer{std::size_t(at - widerGivens.blanks().begin()), cells[k]};
        const solve::Completions other = solve::complete(widerGivens, 1, stop, {}, answer);
        QVERIFY2(other.count == 1, qPrintable(QStringLiteral("cell %1 is not needed").arg(k)));
        const Matrix second = filled(wider, widerGivens, other.first);
        const reference::Properties p = reference::properties(second);
        QVERIFY(p.magic && p.normal);
        QVERIFY(second.cells[k] != square.cells[k]);
        for (std::size_t g = 0; g < cells.size(); ++g)
            if (wider.cells[g] != 0)
                QCOMPARE(second.cells[g], wider.cells[g]);
    }
    // The same seed gives the same puzzle; another seed, at orders with room for it, another.
    if (n >= 6)
        return;
    QCOMPARE(solve::makePuzzle(n, cells, seed, std::nullopt, stop).blank, made.blank);
    if (n >= 4)
        QVERIFY(solve::makePuzzle(n, cells, seed + 1, std::nullopt, stop).blank != made.blank);
}

// With a number of blanks asked for, it stops there; past what the square allows, it says so.
void TestSolver::puzzleWithBlanksAskedFor()
{
    const Matrix square = matrixOf(reference::square(5));
    std::vector<std::int32_t> cells(square.cells.begin(), square.cells.end());
    solve::SearchStop stop;
    const solve::Puzzle most = solve::makePuzzle(5, cells, 7, std::nullopt, stop);
    const solve::Puzzle fewer = solve::makePuzzle(5, cells, 7, most.blanks - 3, stop);
    QVERIFY(fewer.reached);
    QCOMPARE(fewer.blanks, most.blanks - 3);
    const solve::Puzzle tooMany = solve::makePuzzle(5, cells, 7, most.blanks + 1, stop);
    QVERIFY(!tooMany.reached);
    QCOMPARE(tooMany.blanks, most.blanks);
}

QTEST_GUILESS_MAIN(TestSolver)
#include "test_solver.moc"
