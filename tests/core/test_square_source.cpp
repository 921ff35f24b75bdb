// The square a recipe asks for, through the core's SquareSource: every transform against the
// method's reference square turned by hand; random squares of every order from 1 to 64 and of large
// orders with the properties of their method, by the whole-matrix reference; the same seed giving
// the same square and different seeds different ones; order 3's eight squares equally often and
// order 4's 7040 all reached; squares of any sum distinct, with that sum, positive where promised;
// the sums that have no square refused; any stretch of a row the same as its cells; and the files of
// squares of any sum the size they are told to be, with every number in them.

#include "core/SquareFile.h"
#include "core/SquareSource.h"
#include "tests/support/ReferenceOrders.h"
#include "tests/support/ReferenceProperties.h"
#include "tests/support/ReferenceSymmetries.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <fcntl.h>
#include <limits>
#include <map>
#include <set>
#include <unistd.h>

using core::MagicSquare::Method;
Q_DECLARE_METATYPE(core::MagicSquare::Method)
Q_DECLARE_METATYPE(std::optional<core::MagicSquare::Method>)

namespace {

using core::SquareRecipe;
using core::SquareSource;
using core::Transform;

// The square as its rows come, in two stretches each, so that a row begun anywhere is tried too.
reference::Matrix matrixOf(const SquareSource& source)
{
    const int n = source.order();
    reference::Matrix a{n, std::vector<std::int64_t>(static_cast<std::size_t>(n) * n)};
    std::vector<std::int64_t> row(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const int split = (i * 7) % n;
        source.fillRow(row.data(), i, 0, split);
        source.fillRow(row.data(), i, split, n);
        std::copy(row.begin(), row.end(), a.cells.begin() + static_cast<std::ptrdiff_t>(i) * n);
    }
    return a;
}

SquareSource made(int n, std::optional<Method> method, std::optional<std::int64_t> sum = {},
                  std::optional<std::uint64_t> seed = {}, Transform transform = Transform::None)
{
    return SquareSource(SquareRecipe{.order = n, .method = method, .sum = sum, .seed = seed, .transform = transform});
}

QString nameOf(std::optional<Method> method)
{
    return method ? QString::fromLatin1(core::MagicSquare::methodName(*method)) : QStringLiteral("any");
}

// The methods that make order n, and none.
std::vector<std::optional<Method>> methodsOf(int n)
{
    std::vector<std::optional<Method>> methods{std::nullopt};
    for (const Method method : core::MagicSquare::Methods)
        if (core::MagicSquare::makes(method, n))
            methods.emplace_back(method);
    return methods;
}

// What every square of the method has besides magic and normal.
void verifyKept(const reference::Properties& p, std::optional<Method> method, const QByteArray& what)
{
    QVERIFY2(p.magic, what.constData());
    if (method == Method::Walk || method == Method::Complement)
        QVERIFY2(p.associative, what.constData());
    if (method == Method::Pandiagonal)
        QVERIFY2(p.pandiagonal, what.constData());
    if (method == Method::MostPerfect)
        QVERIFY2(p.mostPerfect, what.constData());
}

qint64 normalSum(int n)
{
    return static_cast<qint64>(n) * (static_cast<qint64>(n) * n + 1) / 2;
}

}  // namespace

class TestSquareSource : public QObject {
    Q_OBJECT

private slots:
    void transformsTurnTheSquareAsNamed_data();
    void transformsTurnTheSquareAsNamed();
    void randomSquaresKeepTheirMethodsProperties();
    void largeRandomSquaresKeepTheirMethodsProperties_data();
    void largeRandomSquaresKeepTheirMethodsProperties();
    void theSeedDecidesTheSquare();
    void orderThreeDrawsItsEightSquaresEquallyOften();
    void orderFourReachesEveryOneOfItsSquares();
    void anySumGivesDistinctNumbersWithThatSum_data();
    void anySumGivesDistinctNumbersWithThatSum();
    void fourfoldBlocksFitAtEverySmallOrder_data();
    void fourfoldBlocksFitAtEverySmallOrder();
    void sumsWithoutASquareAreRefused_data();
    void sumsWithoutASquareAreRefused();
    void cellsAndStretchesAgree();
    void filesOfAnySumAreTheSizeTold_data();
    void filesOfAnySumAreTheSizeTold();
};

void TestSquareSource::transformsTurnTheSquareAsNamed_data()
{
    QTest::addColumn<Method>("method");
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("transform");
    for (const Method method : core::MagicSquare::Methods)
        for (const int n : {1, 3, 4, 5, 6, 7, 8, 9, 10, 12, 15, 16})
            if (core::MagicSquare::makes(method, n))
                for (const Transform transform : core::Transforms)
                    QTest::addRow("%s %d %s", core::MagicSquare::methodName(method).data(), n,
                                  core::transformName(transform).data())
                        << method << n << static_cast<int>(transform);
}

void TestSquareSource::transformsTurnTheSquareAsNamed()
{
    QFETCH(Method, method);
    QFETCH(int, n);
    QFETCH(int, transform);
    const auto asked = static_cast<Transform>(transform);
    const reference::Matrix square = reference::matrix(reference::square(method, n));
    const reference::Matrix got = matrixOf(made(n, method, {}, {}, asked));
    if (asked != Transform::Standard) {
        QCOMPARE(got.cells, reference::turned(square, QString::fromLatin1(core::transformName(asked))).cells);
        return;
    }
    // Exactly one of the eight is in standard form, and it is that one.
    int standard = 0;
    for (const QString name : {"", "rotate-90", "rotate-180", "rotate-270", "flip-rows", "flip-columns", "transpose",
                               "anti-transpose"}) {
        const reference::Matrix candidate = reference::turned(square, name);
        if (reference::inStandardForm(candidate)) {
            ++standard;
            QCOMPARE(got.cells, candidate.cells);
        }
    }
    QCOMPARE(standard, n == 1 ? 8 : 1);
}

void TestSquareSource::randomSquaresKeepTheirMethodsProperties()
{
    for (int n = 1; n <= 64; ++n) {
        if (n == 2)
            continue;
        for (const std::optional<Method> method : methodsOf(n)) {
            for (const std::uint64_t seed : {0ull, 1ull, 0xFFFFFFFFFFFFFFFFull}) {
                for (const Transform transform : {Transform::None, Transform::Rotate90, Transform::Standard}) {
                    const QByteArray what = QStringLiteral("order %1, %2, seed %3, %4")
                                                .arg(n)
                                                .arg(nameOf(method))
                                                .arg(seed)
                                                .arg(QString::fromLatin1(core::transformName(transform)))
                                                .toUtf8();
                    const reference::Matrix square = matrixOf(made(n, method, {}, seed, transform));
                    const reference::Properties p = reference::properties(square);
                    QVERIFY2(p.normal, what.constData());
                    verifyKept(p, method, what);
                    if (transform == Transform::Standard)
                        QVERIFY2(reference::inStandardForm(square), what.constData());
                }
            }
        }
    }
}

void TestSquareSource::largeRandomSquaresKeepTheirMethodsProperties_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<std::optional<Method>>("method");
    for (const int n : {996, 999, 1000, 1001, 1002, 1005, 1008})
        for (const std::optional<Method> method : methodsOf(n))
            QTest::addRow("%d %s", n, qPrintable(nameOf(method))) << n << method;
}

void TestSquareSource::largeRandomSquaresKeepTheirMethodsProperties()
{
    QFETCH(int, n);
    QFETCH(std::optional<Method>, method);
    const reference::Matrix square = matrixOf(made(n, method, {}, 2026, Transform::Rotate270));
    const reference::Properties p = reference::properties(square);
    QVERIFY(p.normal);
    verifyKept(p, method, "large order");
}

void TestSquareSource::theSeedDecidesTheSquare()
{
    for (const int n : {3, 4, 5, 6, 8, 9, 10, 12, 15, 21, 64}) {
        for (const std::optional<Method> method : methodsOf(n)) {
            const QByteArray what = QStringLiteral("order %1, %2").arg(n).arg(nameOf(method)).toUtf8();
            const reference::Matrix first = matrixOf(made(n, method, {}, 42));
            QVERIFY2(matrixOf(made(n, method, {}, 42)).cells == first.cells, what.constData());
            // Order 4 pandiagonal has 48 squares, order 3 eight: of five other seeds, one at least
            // gives another square.
            bool another = false;
            for (std::uint64_t seed = 43; seed < 48; ++seed)
                another = another || matrixOf(made(n, method, {}, seed)).cells != first.cells;
            QVERIFY2(another, what.constData());
        }
    }
}

void TestSquareSource::orderThreeDrawsItsEightSquaresEquallyOften()
{
    std::map<std::vector<std::int64_t>, int> drawn;
    constexpr int Draws = 8000;
    for (std::uint64_t seed = 0; seed < Draws; ++seed)
        ++drawn[matrixOf(made(3, std::nullopt, {}, seed)).cells];
    QCOMPARE(drawn.size(), std::size_t{8});
    // Each 1000 times on average: 4.5 standard deviations either way.
    for (const auto& [square, count] : drawn)
        QVERIFY2(count > 860 && count < 1140, qPrintable(QString::number(count)));
}

void TestSquareSource::orderFourReachesEveryOneOfItsSquares()
{
    const std::vector<std::array<std::uint8_t, 16>> all = reference::orderFourSquares();
    QCOMPARE(all.size(), std::size_t{7040});
    std::set<std::vector<std::int64_t>> left;
    for (const auto& square : all)
        left.insert(std::vector<std::int64_t>(square.begin(), square.end()));
    QCOMPARE(left.size(), std::size_t{7040});
    // About 66,000 draws reach all 7040 on average; the chance that 200,000 do not is below 10^-9.
    std::uint64_t seed = 0;
    for (; seed < 200'000 && !left.empty(); ++seed) {
        const reference::Matrix square = matrixOf(made(4, std::nullopt, {}, seed));
        left.erase(square.cells);
    }
    QVERIFY2(left.empty(), qPrintable(QStringLiteral("%1 squares never drawn").arg(left.size())));
    qInfo("all 7040 squares drawn by seed %llu", static_cast<unsigned long long>(seed));
}

void TestSquareSource::anySumGivesDistinctNumbersWithThatSum_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<std::optional<Method>>("method");
    QTest::addColumn<qint64>("sum");
    constexpr qint64 Most = std::numeric_limits<qint64>::max();
    constexpr qint64 Least = std::numeric_limits<qint64>::min();
    for (int n = 1; n <= 64; ++n) {
        if (n == 2)
            continue;
        const qint64 s0 = normalSum(n);
        // Sums a shift reaches keep every property, by every method.
        for (const std::optional<Method> method : methodsOf(n))
            for (const qint64 sum : {s0, s0 + 7 * n, s0 - 3 * n, s0 % n - n})
                QTest::addRow("%d %s %lld", n, qPrintable(nameOf(method)), static_cast<long long>(sum))
                    << n << method << sum;
    }
    // Any sum, where no method is asked for: just above and just below the normal sum, far from it,
    // and the most and least of 64 bits.
    for (int n = 4; n <= 64; ++n) {
        const qint64 s0 = normalSum(n);
        for (const qint64 sum : {s0 + 1, s0 + n - 1, s0 - 1, s0 - n + 1, qint64{2026}, qint64{-2026}, qint64{1} << 50, Most,
                                 Least})
            QTest::addRow("%d any %lld", n, static_cast<long long>(sum)) << n << std::optional<Method>() << sum;
    }
    QTest::addRow("1 any 2026") << 1 << std::optional<Method>() << qint64{2026};
    // The fields of 9 and 27 elements, and products of them, in the square of the order's fields.
    for (const int n : {81, 144, 243, 324})
        for (const qint64 sum : {normalSum(n) + 1, normalSum(n) + n - 1})
            QTest::addRow("%d any %lld", n, static_cast<long long>(sum)) << n << std::optional<Method>() << sum;
    // Lo Shu blocks around squares of fields, odd and even, and around Lo Shu blocks.
    for (const int n : {111, 132, 396})
        for (const qint64 sum : {normalSum(n) + 1, normalSum(n) + n - 1})
            QTest::addRow("%d any %lld", n, static_cast<long long>(sum)) << n << std::optional<Method>() << sum;
    // Fourfold blocks around squares of every kind of odd order: de la Hire's, of fields, of Lo Shu
    // blocks; and large orders.
    for (const int n : {90, 110, 126, 162, 202})
        for (const qint64 sum : {normalSum(n) + 1, normalSum(n) - 1})
            QTest::addRow("%d any %lld", n, static_cast<long long>(sum)) << n << std::optional<Method>() << sum;
    QTest::addRow("1000 any 2026") << 1000 << std::optional<Method>() << qint64{2026};
    QTest::addRow("1001 any -5") << 1001 << std::optional<Method>() << qint64{-5};
    QTest::addRow("1002 any S0 + 1") << 1002 << std::optional<Method>() << normalSum(1002) + 1;
    // Order 3: the multiples of 3; even orders by a scale of 2 with their method.
    QTest::addRow("3 -3") << 3 << std::optional<Method>() << qint64{-3};
    QTest::addRow("3 2025") << 3 << std::optional<Method>(Method::Walk) << qint64{2025};
    QTest::addRow("4 complement 64") << 4 << std::optional<Method>(Method::Complement) << qint64{64};
    QTest::addRow("4 complement 0") << 4 << std::optional<Method>(Method::Complement) << qint64{0};
    QTest::addRow("8 most-perfect 512") << 8 << std::optional<Method>(Method::MostPerfect) << qint64{512};
    QTest::addRow("10 lux 1000") << 10 << std::optional<Method>(Method::Lux) << qint64{1000};
}

void TestSquareSource::anySumGivesDistinctNumbersWithThatSum()
{
    QFETCH(int, n);
    QFETCH(std::optional<Method>, method);
    QFETCH(qint64, sum);
    for (const std::optional<std::uint64_t> seed : {std::optional<std::uint64_t>(), std::optional<std::uint64_t>(9)}) {
        const SquareSource source = made(n, method, sum, seed, Transform::Transpose);
        const reference::Matrix square = matrixOf(source);
        const reference::Properties p = reference::properties(square);
        QCOMPARE(static_cast<qint64>(p.sum), sum);
        QVERIFY(reference::distinct(square));
        verifyKept(p, method, "a sum of its own");
        const auto [least, most] = std::minmax_element(square.cells.begin(), square.cells.end());
        QCOMPARE(source.smallest(), *least);
        QCOMPARE(source.largest(), *most);
        QCOMPARE(source.magicSum(), sum);
        QCOMPARE(source.normal(), sum == normalSum(n));
        if (sum >= normalSum(n))
            QVERIFY(*least >= 1);
        for (int k = 0; k < n * n; k += 1 + n / 4)
            QCOMPARE(source.cell(k / n, k % n), square.cells[static_cast<std::size_t>(k)]);
        // As close together as n² distinct numbers can be, but for the n largest raised by less
        // than n; twice as far apart where a method's square is doubled.
        const bool shifted = (static_cast<__int128>(sum) - normalSum(n)) % n == 0;
        const bool doubled = method && !shifted;
        const __int128 cells = static_cast<__int128>(n) * n;
        QVERIFY(static_cast<__int128>(*most) - *least < (doubled ? 2 * cells : cells + n));
    }
}

// Orders 10 to 22, where the blocks around a square of half the order are not proven to fit every
// such square: each of many draws, and the order's own square, takes the sum just above the normal
// one, magic with its numbers distinct.
void TestSquareSource::fourfoldBlocksFitAtEverySmallOrder_data()
{
    QTest::addColumn<int>("n");
    for (const int n : {10, 14, 18, 22})
        QTest::addRow("%d", n) << n;
}

void TestSquareSource::fourfoldBlocksFitAtEverySmallOrder()
{
    QFETCH(int, n);
    std::vector<std::optional<std::uint64_t>> seeds{std::nullopt};
    for (std::uint64_t seed = 0; seed < 300; ++seed)
        seeds.emplace_back(seed);
    for (const std::optional<std::uint64_t> seed : seeds) {
        const reference::Matrix square = matrixOf(made(n, {}, normalSum(n) + 1, seed));
        const reference::Properties p = reference::properties(square);
        const QByteArray what = QByteArray::number(seed.value_or(0));
        QVERIFY2(p.magic && static_cast<qint64>(p.sum) == normalSum(n) + 1, what.constData());
        QVERIFY2(reference::distinct(square), what.constData());
        QVERIFY2(*std::min_element(square.cells.begin(), square.cells.end()) >= 1, what.constData());
    }
}

void TestSquareSource::sumsWithoutASquareAreRefused_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<std::optional<Method>>("method");
    QTest::addColumn<qint64>("sum");
    QTest::addColumn<QString>("reason");
    QTest::addRow("order 3, not a multiple of 3") << 3 << std::optional<Method>() << qint64{2026}
                                                 << "no magic square of order 3 has sum 2026: its centre is always a "
                                                    "third of the sum, so give a multiple of 3";
    QTest::addRow("a method's square cannot reach it")
        << 5 << std::optional<Method>(Method::Walk) << qint64{66}
        << "no square a * M + b of this method's square M has sum 66 at order 5: give 65 plus a multiple of 5, or no "
           "--method";
    QTest::addRow("a method's square would need numbers below 1")
        << 4 << std::optional<Method>(Method::Complement) << qint64{36}
        << "no square a * M + b of this method's square M has sum 36 at order 4: give 34 plus a multiple of 4, or a "
           "multiple of 4 below 34 or from 64 up, or no --method";
    QTest::addRow("order 2") << 2 << std::optional<Method>() << qint64{10} << "there is no magic square of order 2";
}

void TestSquareSource::sumsWithoutASquareAreRefused()
{
    QFETCH(int, n);
    QFETCH(std::optional<Method>, method);
    QFETCH(qint64, sum);
    QFETCH(QString, reason);
    for (const std::optional<std::uint64_t> seed : {std::optional<std::uint64_t>(), std::optional<std::uint64_t>(9)}) {
        try {
            made(n, method, sum, seed);
            QFAIL("made a square");
        } catch (const core::SquareRefused& refused) {
            QCOMPARE(QString::fromUtf8(refused.what()), reason);
        }
    }
}

void TestSquareSource::cellsAndStretchesAgree()
{
    for (const int n : {5, 8, 9, 10, 12, 36})
        for (const std::optional<Method> method : methodsOf(n))
            for (const Transform transform : core::Transforms) {
                const SquareSource source = made(n, method, normalSum(n) + n, 5, transform);
                const SquareSource normal = made(n, method, {}, 5, transform);
                std::vector<std::int32_t> ranks(static_cast<std::size_t>(n));
                std::vector<std::int64_t> cells(static_cast<std::size_t>(n));
                for (int i = 0; i < n; ++i) {
                    for (int j0 = 0; j0 < n; j0 += 3) {
                        const int j1 = std::min(n, j0 + 4);
                        source.fillRow(cells.data(), i, j0, j1);
                        source.fillRow(ranks.data(), i, j0, j1);
                        for (int j = j0; j < j1; ++j) {
                            QCOMPARE(cells[j], source.cell(i, j));
                            // A shift of the normal square keeps its numbers' order.
                            QCOMPARE(ranks[j], static_cast<std::int32_t>(normal.cell(i, j)));
                            QCOMPARE(cells[j], normal.cell(i, j) + 1);
                        }
                    }
                    QCOMPARE(source.row(i), std::vector<std::int64_t>(cells.begin(), cells.end()));
                }
            }
}

void TestSquareSource::filesOfAnySumAreTheSizeTold_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<qint64>("sum");
    QTest::addColumn<bool>("html");
    for (const bool html : {false, true}) {
        // Numbers on both sides of zero, so that some rows end in a negative number and some not;
        // numbers of every length up to 19 digits and the sign.
        QTest::addRow("%s 5 around zero", html ? "html" : "csv") << 5 << qint64{0} << html;
        QTest::addRow("%s 8 around zero", html ? "html" : "csv") << 8 << qint64{3} << html;
        QTest::addRow("%s 7 from 9999", html ? "html" : "csv") << 7 << qint64{70007} << html;
        QTest::addRow("%s 4 the largest", html ? "html" : "csv") << 4 << std::numeric_limits<qint64>::max() << html;
        QTest::addRow("%s 16 the smallest", html ? "html" : "csv") << 16 << std::numeric_limits<qint64>::min() << html;
        QTest::addRow("%s 101", html ? "html" : "csv") << 101 << qint64{-123456789012} << html;
    }
}

void TestSquareSource::filesOfAnySumAreTheSizeTold()
{
    QFETCH(int, n);
    QFETCH(qint64, sum);
    QFETCH(bool, html);
    const SquareSource source = made(n, std::nullopt, sum, 3, Transform::Rotate90);
    const core::SquareFile file =
        html ? core::SquareFile::html(source, "#FFFFFF", "#000000") : core::SquareFile::csv(source);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("square"));
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    QVERIFY(fd >= 0);
    std::uint64_t told = 0;
    file.write(fd, [&](std::size_t bytes) { told += bytes; });
    ::close(fd);
    const QByteArray written = testsupport::readFile(path);
    QCOMPARE(static_cast<std::uint64_t>(written.size()), file.bytes());
    QCOMPARE(told, file.bytes());
    // Every number once, in the plain form, row by row.
    const reference::Matrix square = matrixOf(source);
    qsizetype at = 0;
    for (const std::int64_t x : square.cells) {
        const QByteArray number = QByteArray::number(static_cast<qlonglong>(x));
        at = written.indexOf(number, at);
        QVERIFY2(at >= 0, number.constData());
        at += number.size();
    }
}

QTEST_APPLESS_MAIN(TestSquareSource)
#include "test_square_source.moc"
