// The methods of making a square: which orders each takes and how they are named; each method's
// rows, from its closed form, against its step-by-step construction at every order from 1 to 64 and
// against its construction's cells at large orders; any stretch of a row alone; and the properties
// each method's squares have.

#include "core/MagicSquare.h"
#include "tests/support/ReferenceOrders.h"
#include "tests/support/ReferenceProperties.h"

#include <QTest>
#include <algorithm>
#include <functional>
#include <numeric>
#include <vector>

using core::MagicSquare::Method;
// Needed for the test tables, which carry a Method as a column and fetch it back by type.
Q_DECLARE_METATYPE(core::MagicSquare::Method)

namespace {

using core::MagicSquare::fillRow;
using core::MagicSquare::makes;
using core::MagicSquare::methodName;
using core::MagicSquare::Methods;

QString nameOf(Method method)
{
    return QString::fromLatin1(methodName(method));
}

// The method's square as fillRow() gives it, whole rows at a time.
reference::Square computed(Method method, int n)
{
    // The layout is that of the reference squares: (n + 1)² cells with row 0 and column 0 left at
    // zero, so two squares can be compared as whole vectors. fillRow() counts rows and columns
    // from 0, so row i starts at index (i + 1)(n + 1) + 1; for n = 4, row 0 starts at 6 and row 1
    // at 11. Widening before the multiplication keeps the index out of int arithmetic.
    reference::Square square{n, std::vector<std::int32_t>(static_cast<std::size_t>(n + 1) * (n + 1), 0)};
    for (int i = 0; i < n; ++i)
        fillRow(&square.cells[static_cast<std::size_t>(i + 1) * (n + 1) + 1], method, n, i, 0, n);
    return square;
}

// Here i counts from 0, as in fillRow(), and the offset steps over the zero row and the zero
// column. The result is a copy, so it stays valid whatever happens to the square.
std::vector<std::int32_t> rowOf(const reference::Square& square, int i)
{
    const auto first = square.cells.begin() + static_cast<std::ptrdiff_t>(i + 1) * (square.n + 1) + 1;
    return {first, first + square.n};
}

// Nested lists let QCOMPARE set a computed square against one written out in a table.
QList<QList<int>> rowsOf(const reference::Square& square)
{
    QList<QList<int>> rows;
    for (int i = 0; i < square.n; ++i) {
        const std::vector<std::int32_t> row = rowOf(square, i);
        rows << QList<int>(row.begin(), row.end());
    }
    return rows;
}

}  // namespace

class TestSquareMethods : public QObject {
    Q_OBJECT

private slots:
    void ordersEachMethodMakes_data();
    void ordersEachMethodMakes();
    void names_data();
    void names();
    void ordersTakenInWords_data();
    void ordersTakenInWords();
    void knownSquares_data();
    void knownSquares();
    void rowsMatchTheConstruction_data();
    void rowsMatchTheConstruction();
    void anyStretchOfARow_data();
    void anyStretchOfARow();
    void largeOrdersMatchTheConstruction_data();
    void largeOrdersMatchTheConstruction();
    void propertiesOfEachMethod_data();
    void propertiesOfEachMethod();
};

void TestSquareMethods::ordersEachMethodMakes_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<QStringList>("methods");  // those that make it; the default first
    // The order within these lists matters: the first name is the one defaultMethod() must choose,
    // the others are only required to be accepted.
    const QStringList odd = {"walk", "pandiagonal"};
    const QStringList doublyEven = {"complement", "pandiagonal", "most-perfect"};
    const QStringList singlyEven = {"strachey", "lux"};
    QTest::newRow("0") << 0 << QStringList();
    QTest::newRow("1") << 1 << odd;
    // No magic square of order 2 exists, so no method may take it and exists() has to say no.
    QTest::newRow("2") << 2 << QStringList();
    // Order 3 is odd but has no pandiagonal square, which leaves the walk alone.
    QTest::newRow("3") << 3 << QStringList{"walk"};
    QTest::newRow("4") << 4 << doublyEven;
    QTest::newRow("5") << 5 << odd;
    QTest::newRow("6") << 6 << singlyEven;
    QTest::newRow("7") << 7 << odd;
    QTest::newRow("8") << 8 << doublyEven;
    QTest::newRow("9") << 9 << odd;
    QTest::newRow("15") << 15 << odd;
    QTest::newRow("46338") << 46338 << singlyEven;
    QTest::newRow("46339") << 46339 << odd;
    // This is the largest order whose numbers fit a 32-bit signed cell: 46340² is 2147395600,
    // below 2147483647, while 46341² is 2147488281 and above it. The rows around it check that
    // each class of orders stops there.
    QTest::newRow("46340") << 46340 << doublyEven;
    QTest::newRow("46341") << 46341 << QStringList();
    QTest::newRow("46342") << 46342 << QStringList();
    QTest::newRow("-1") << -1 << QStringList();
}

void TestSquareMethods::ordersEachMethodMakes()
{
    QFETCH(int, n);
    QFETCH(QStringList, methods);
    QStringList making;
    for (const Method method : Methods)
        if (makes(method, n))
            making << nameOf(method);
    // Both sides are sorted so that the order of Methods plays no part. The sorting is done on a
    // copy, because methods.first() is still needed below as the default.
    std::sort(making.begin(), making.end());
    QStringList expected = methods;
    std::sort(expected.begin(), expected.end());
    QCOMPARE(making, expected);
    // The orders that exist are those their default method makes.
    QCOMPARE(core::MagicSquare::exists(n), !methods.isEmpty());
    if (!methods.isEmpty())
        QCOMPARE(nameOf(core::MagicSquare::defaultMethod(n)), methods.first());
}

void TestSquareMethods::names_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("method");  // -1 for none
    QTest::newRow("walk") << QByteArray("walk") << int(Method::Walk);
    QTest::newRow("complement") << QByteArray("complement") << int(Method::Complement);
    QTest::newRow("strachey") << QByteArray("strachey") << int(Method::Strachey);
    QTest::newRow("lux") << QByteArray("lux") << int(Method::Lux);
    QTest::newRow("pandiagonal") << QByteArray("pandiagonal") << int(Method::Pandiagonal);
    QTest::newRow("most-perfect") << QByteArray("most-perfect") << int(Method::MostPerfect);
    // Names match exactly: a change of case, a space at either end, another separator or a
    // shortened form must all find nothing.
    for (const char* other : {"", "Walk", "LUX", "lux ", " lux", "most perfect", "mostperfect", "most_perfect",
                              "pan", "default", "siamese"})
        QTest::addRow("\"%s\"", other) << QByteArray(other) << -1;
    // The length 4 takes the zero byte into the name. It must not match "lux", so the lookup has
    // to go by the length of the view and not stop at the zero.
    QTest::newRow("lux and a zero byte") << QByteArray("lux\0", 4) << -1;
}

void TestSquareMethods::names()
{
    QFETCH(QByteArray, name);
    QFETCH(int, method);
    // The view is built from pointer and size, which carries a zero byte through to the lookup.
    const auto named = core::MagicSquare::methodNamed(std::string_view(name.constData(), name.size()));
    if (method < 0) {
        QVERIFY(!named);
        return;
    }
    QVERIFY(named);
    QCOMPARE(int(*named), method);
    // Going back from the method to its name closes the circle: the two functions have to agree on
    // the spelling for each method in the table.
    QCOMPARE(QByteArray::fromStdString(std::string(methodName(*named))), name);
}

void TestSquareMethods::ordersTakenInWords_data()
{
    QTest::addColumn<Method>("method");
    QTest::addColumn<QString>("orders");
    QTest::newRow("walk") << Method::Walk << "odd orders";
    QTest::newRow("complement") << Method::Complement << "orders divisible by 4";
    QTest::newRow("strachey") << Method::Strachey << "orders 6, 10, 14, ... (4k + 2)";
    QTest::newRow("lux") << Method::Lux << "orders 6, 10, 14, ... (4k + 2)";
    // The words have to agree with ordersEachMethodMakes(): 1, 4, 5, 7, 8 and 9 are taken, while
    // 2, 3 and 6 are not.
    QTest::newRow("pandiagonal") << Method::Pandiagonal << "1 and every order from 4 up that is not 4k + 2";
    QTest::newRow("most-perfect") << Method::MostPerfect << "orders divisible by 4";
}

void TestSquareMethods::ordersTakenInWords()
{
    QFETCH(Method, method);
    QFETCH(QString, orders);
    QCOMPARE(QString::fromLatin1(core::MagicSquare::ordersTaken(method)), orders);
}

// In the LUX square each 2 by 2 block holds four numbers in a row, set by the Siamese cell v: from
// 4(v - 1) + 1 to 4v. The first block stands on 8 and so holds 29 to 32. The middle block of the
// second block row and the one beneath it have exchanged their patterns, which is why 17 and 20
// share a row there while 36 comes before 33.
void TestSquareMethods::knownSquares_data()
{
    QTest::addColumn<Method>("method");
    QTest::addColumn<QList<QList<int>>>("rows");
    // Conway's LUX square on the Siamese 8 1 6 / 3 5 7 / 4 9 2, as it is usually shown.
    QTest::newRow("lux 6") << Method::Lux
                           << QList<QList<int>>{{32, 29, 4, 1, 24, 21},
                                                {30, 31, 2, 3, 22, 23},
                                                {12, 9, 17, 20, 28, 25},
                                                {10, 11, 18, 19, 26, 27},
                                                {13, 16, 36, 33, 5, 8},
                                                {14, 15, 34, 35, 6, 7}};
    // The "basic key" method's square in A. Breedijk's "How to produce perfect magic squares":
    // 0 1 3 2 / 3 2 0 1 / ..., plus 4 times its transpose, plus 1.
    QTest::newRow("most-perfect 4") << Method::MostPerfect
                                    << QList<QList<int>>{{1, 14, 4, 15}, {8, 11, 5, 10}, {13, 2, 16, 3}, {12, 7, 9, 6}};
    // At order 4 this method gives the same square as the most-perfect one, so the two rows of the
    // table must stay equal.
    QTest::newRow("pandiagonal 4") << Method::Pandiagonal
                                   << QList<QList<int>>{{1, 14, 4, 15}, {8, 11, 5, 10}, {13, 2, 16, 3}, {12, 7, 9, 6}};
    // Worked by hand: 5 * ((i + 2j) mod 5) + ((i - 2j) mod 5) + 1.
    QTest::newRow("pandiagonal 5") << Method::Pandiagonal
                                   << QList<QList<int>>{{1, 14, 22, 10, 18},
                                                        {7, 20, 3, 11, 24},
                                                        {13, 21, 9, 17, 5},
                                                        {19, 2, 15, 23, 6},
                                                        {25, 8, 16, 4, 12}};
}

void TestSquareMethods::knownSquares()
{
    QFETCH(Method, method);
    QFETCH(QList<QList<int>>, rows);
    const int n = int(rows.size());
    // Both the closed form and the reference construction are held to the written square.
    // Otherwise the later tests, which only compare these two with each other, could pass on a
    // mistake they share.
    QCOMPARE(rowsOf(computed(method, n)), rows);
    QCOMPARE(rowsOf(reference::square(method, n)), rows);
}

void TestSquareMethods::rowsMatchTheConstruction_data()
{
    QTest::addColumn<Method>("method");
    QTest::addColumn<int>("n");
    // The orders are filtered by makes(), so fillRow() is never asked here for an order its method
    // does not take. A method that wrongly refused an order would lose its row silently;
    // ordersEachMethodMakes() is the test that watches for that.
    for (const Method method : Methods)
        for (int n = 1; n <= 64; ++n)
            if (makes(method, n))
                QTest::addRow("%s %d", methodName(method).data(), n) << method << n;
}

void TestSquareMethods::rowsMatchTheConstruction()
{
    QFETCH(Method, method);
    QFETCH(int, n);
    const reference::Square square = computed(method, n);
    const reference::Square expected = reference::square(method, n);
    // Comparing the problem as text, not as a yes or no, puts what was found into the failure
    // message.
    QCOMPARE(reference::magicProblem(square), QString());
    // The whole vectors are compared, so the zero row and zero column take part as well.
    QVERIFY(square.cells == expected.cells);
    const reference::Properties properties = reference::properties(reference::matrix(square));
    QVERIFY(properties.normal && properties.magic);
    // Being equal to the construction does not show that the construction has the promised
    // property, so it is worked out from the cells themselves.
    if (method == Method::Pandiagonal || method == Method::MostPerfect)
        QVERIFY(properties.pandiagonal);
    if (method == Method::MostPerfect)
        QVERIFY(properties.mostPerfect);
    // The cell by cell rows the large orders are checked against are the whole constructions' rows.
    if (method == Method::Lux || method == Method::Pandiagonal || method == Method::MostPerfect)
        for (int i = 0; i < n; ++i)
            QVERIFY2(reference::row(method, n, i) == rowOf(expected, i), qPrintable(QStringLiteral("row %1").arg(i)));
}

void TestSquareMethods::anyStretchOfARow_data()
{
    QTest::addColumn<Method>("method");
    QTest::addColumn<int>("n");
    // Nothing is filtered by makes() here, so the orders listed must be ones the method takes.
    const auto add = [](Method method, std::initializer_list<int> orders) {
        for (int n : orders)
            QTest::addRow("%s %d", methodName(method).data(), n) << method << n;
    };
    add(Method::Walk, {1, 3, 9});
    add(Method::Complement, {4, 8});
    add(Method::Strachey, {6, 10});
    add(Method::Lux, {6, 10, 14, 18});
    // Each class of orders has its examples: 4 and 8 are divisible by 4, 5 and 7 are prime to 3,
    // and 9, 15 and 21 are 3m with m = 3, 5 and 7, which leave 0, 2 and 1 when divided by 3.
    add(Method::Pandiagonal, {1, 4, 5, 7, 8, 9, 15, 21});
    add(Method::MostPerfect, {4, 8, 12, 16});
}

void TestSquareMethods::anyStretchOfARow()
{
    // Every stretch of columns of every row, alone into a row of marked cells: it gives the whole
    // row's cells and leaves every other cell as it was.
    QFETCH(Method, method);
    QFETCH(int, n);
    // The numbers of a square start at 1, so a negative mark cannot be mistaken for a cell that
    // was filled.
    constexpr std::int32_t Mark = -7;
    const reference::Square square = reference::square(method, n);
    for (int i = 0; i < n; ++i) {
        const std::vector<std::int32_t> whole = rowOf(square, i);
        // Both limits may reach n and may be equal, so empty stretches are tried too, even at the
        // very end of the row; they must write nothing. The count grows fast: order 21 has 253
        // stretches in each of its 21 rows, 5313 fills in all, which is why the orders stay small.
        for (int j0 = 0; j0 <= n; ++j0) {
            for (int j1 = j0; j1 <= n; ++j1) {
                std::vector<std::int32_t> row(static_cast<std::size_t>(n), Mark);
                // The pointer stands for column 0 of the row, not for column j0, and j1 itself is
                // not filled.
                fillRow(row.data(), method, n, i, j0, j1);
                for (int j = 0; j < n; ++j) {
                    // With n = 4, j0 = 1 and j1 = 3, columns 1 and 2 must hold the row's numbers,
                    // and columns 0 and 3 must still hold the mark.
                    const std::int32_t expected = j >= j0 && j < j1 ? whole[static_cast<std::size_t>(j)] : Mark;
                    QVERIFY2(row[static_cast<std::size_t>(j)] == expected,
                             qPrintable(QStringLiteral("row %1, columns %2 to %3: column %4 holds %5, not %6")
                                            .arg(i)
                                            .arg(j0)
                                            .arg(j1 - 1)
                                            .arg(j)
                                            .arg(row[static_cast<std::size_t>(j)])
                                            .arg(expected)));
                }
            }
        }
    }
}

// For the pandiagonal orders divisible by 3, 9999 is 3 * 3333, 46335 is 3 * 15445 and 10005 is 3 *
// 3335; those factors leave 0, 1 and 2 when divided by 3. No order may be above 46340, where the
// numbers stop fitting a cell.
void TestSquareMethods::largeOrdersMatchTheConstruction_data()
{
    QTest::addColumn<Method>("method");
    QTest::addColumn<int>("n");
    const auto add = [](Method method, std::initializer_list<int> orders) {
        for (int n : orders)
            QTest::addRow("%s %d", methodName(method).data(), n) << method << n;
    };
    // Written as 4k + 2, these have k = 2499, 2500, 11583 and 11584: one odd and one even k at
    // each size, and 46338 is the largest such order allowed.
    add(Method::Lux, {9998, 10002, 46334, 46338});
    // Prime to 3, and 3m with m = 0, 1 and 2 mod 3 (the three ways of evening out the classes).
    add(Method::Pandiagonal, {10001, 46339, 9999, 46335, 10005, 10000, 46340});
    // The largest order, 46340, is 4 * 11585, so it belongs to this method and brings the numbers
    // closest to the 32-bit limit.
    add(Method::MostPerfect, {10000, 46336, 46340});
}

void TestSquareMethods::largeOrdersMatchTheConstruction()
{
    // Too large to build whole: the first and last rows, and those around the middle (where LUX has
    // its U row and its swapped pair), against the constructions' cells worked out one by one; each
    // then holds distinct numbers from 1 to N² with the magic sum, so none has overflowed.
    QFETCH(Method, method);
    QFETCH(int, n);
    // At order 46340 the whole square would take more than 8 GB, so one row at a time is held. The
    // count is 64 bits wide, which also makes the product for the magic sum 64 bits wide; it runs
    // to about 10^14 there.
    const std::int64_t cells = std::int64_t(n) * n;
    const std::int64_t magic = n * (cells + 1) / 2;
    // For n = 9998 the middle rows are 4997 to 5001; two rows at each end complete the set.
    for (int i : {0, 1, n / 2 - 2, n / 2 - 1, n / 2, n / 2 + 1, n / 2 + 2, n - 2, n - 1}) {
        std::vector<std::int32_t> row(static_cast<std::size_t>(n));
        fillRow(row.data(), method, n, i, 0, n);
        QVERIFY2(row == reference::row(method, n, i), qPrintable(QStringLiteral("row %1").arg(i)));
        // A number that had wrapped round in 32 bits could turn negative, which the lower bound
        // catches.
        QVERIFY(std::all_of(row.begin(), row.end(), [&](std::int32_t v) { return v >= 1 && v <= cells; }));
        // The start value sets the type of the sum. With a plain 0 the adding would be done in
        // int, and the sum of a large row does not fit there.
        QCOMPARE(std::accumulate(row.begin(), row.end(), std::int64_t{0}), magic);
        // Sorting brings equal numbers side by side, where adjacent_find sees them. It has to come
        // last, because it destroys the column order that the comparison with the reference row
        // needs.
        std::sort(row.begin(), row.end());
        QVERIFY(std::adjacent_find(row.begin(), row.end()) == row.end());
    }
}

void TestSquareMethods::propertiesOfEachMethod_data()
{
    // What each method's squares are, for each class of the orders it takes, checked at every
    // order of the class up to 64.
    QTest::addColumn<Method>("method");
    QTest::addColumn<QList<int>>("orders");
    QTest::addColumn<QString>("properties");
    // The class is given twice, in words for the row's name and as a test on n that picks the
    // orders. Orders the method does not take drop out through makes(), so a class may be
    // described loosely, as "any" does.
    const auto add = [](Method method, const char* orders, const std::function<bool(int)>& inClass,
                        const char* properties) {
        QList<int> list;
        for (int n = 1; n <= 64; ++n)
            if (makes(method, n) && inClass(n))
                list << n;
        QTest::addRow("%s, %s", methodName(method).data(), orders) << method << list << QString::fromLatin1(properties);
    };
    const auto one = [](int n) { return n == 1; };
    const auto fromThree = [](int n) { return n >= 3; };
    const auto any = [](int) { return true; };
    // The single cell 1 meets nearly every definition trivially, so order 1 has rows of its own;
    // otherwise no one description would fit all the odd orders.
    add(Method::Walk, "1", one, "normal, associative, pandiagonal, bimagic, trimagic, in standard form");
    // The description is compared in full, so a property left out here is claimed to be absent: a
    // walk square that turned out pandiagonal at some order from 3 to 63 would fail the test.
    add(Method::Walk, "odd from 3", fromThree, "normal, associative");
    add(Method::Complement, "divisible by 4", any, "normal, associative");
    add(Method::Strachey, "4k + 2", any, "normal");
    add(Method::Lux, "4k + 2", any, "normal");
    add(Method::Pandiagonal, "1", one, "normal, associative, pandiagonal, bimagic, trimagic, in standard form");
    add(Method::Pandiagonal, "odd from 5, not divisible by 3", [](int n) { return n % 2 != 0 && n > 1 && n % 3 != 0; },
        "normal, pandiagonal");
    add(Method::Pandiagonal, "odd, divisible by 3", [](int n) { return n % 2 != 0 && n % 3 == 0; },
        "normal, pandiagonal");
    // For orders divisible by 4 the pandiagonal method has to give most-perfect squares too, the
    // same description as the row below.
    add(Method::Pandiagonal, "divisible by 4", [](int n) { return n % 4 == 0; }, "normal, pandiagonal, most-perfect");
    add(Method::MostPerfect, "divisible by 4", any, "normal, pandiagonal, most-perfect");
}

void TestSquareMethods::propertiesOfEachMethod()
{
    QFETCH(Method, method);
    QFETCH(QList<int>, orders);
    QFETCH(QString, properties);
    // Without this an empty list, from a class that matches no order, would skip the loop and pass
    // with nothing checked.
    QVERIFY(!orders.isEmpty());
    // The squares come from fillRow() through computed(), so the properties are those of the
    // program's own rows, not of the reference construction.
    for (int n : orders)
        QVERIFY2(reference::describe(reference::properties(reference::matrix(computed(method, n)))) == properties,
                 qPrintable(QStringLiteral("order %1").arg(n)));
}

// This main sets up a QCoreApplication but nothing graphical, so the tests run without a display.
QTEST_GUILESS_MAIN(TestSquareMethods)
#include "test_square_methods.moc"
