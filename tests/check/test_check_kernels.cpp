// The checker's fast paths against the plain ones they stand in for, on the same input: plain
// CSV fields, read by a block's masks of digits and blanks, against NumberText, which reads any
// text; and the tally, by every kernel and in 64 and 128 bits, against the sums and prints worked
// out here from the weights themselves, with numbers at the edges where a batch goes one way or
// the other; and the sums of squares and cubes at the largest order, at the edges of each path.

#include "check/Digits.h"
#include "check/Numbers.h"
#include "check/Scan.h"
#include "check/Tally.h"
#include "core/MagicSquare.h"
#include "tests/check/ScanKernels.h"

#include <QTest>
#include <random>
#include <string>
#include <vector>

Q_DECLARE_METATYPE(std::vector<std::int64_t>)

namespace {

const char* name(check::Scan::Kernel kernel)
{
    switch (kernel) {
    case check::Scan::Kernel::Scalar:
        return "scalar";
    case check::Scan::Kernel::Sse2:
        return "SSE2";
    case check::Scan::Kernel::Avx2:
        return "AVX2";
    }
    return "";
}

// A field's text as the random source makes it: blanks, a sign now and then, leading zeros and
// digits of any count, now and then a byte that is no part of a number, blanks.
std::string randomField(std::mt19937_64& random)
{
    const auto pick = [&](const char* from) { return from[random() % std::char_traits<char>::length(from)]; };
    std::string field;
    for (auto blanks = random() % 4; blanks > 0; --blanks)
        field += pick(" \t\r");
    if (random() % 8 == 0)
        field += pick("+-");
    for (auto zeros = random() % 3 == 0 ? random() % 12 : 0; zeros > 0; --zeros)
        field += '0';
    for (auto digits = random() % 21; digits > 0; --digits)
        field += static_cast<char>('0' + random() % 10);
    if (random() % 10 == 0)
        field.insert(random() % (field.size() + 1), 1, pick("x \t\n."));
    for (auto blanks = random() % 4; blanks > 0; --blanks)
        field += pick(" \t\r");
    return field;
}

// Whether NumberText reads the text as a number the fast path must take: blanks, one to sixteen
// digits, blanks.
bool plainlyANumber(const std::string& field)
{
    const std::size_t first = field.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return false;
    const std::size_t end = field.find_first_not_of("0123456789", first);
    const std::size_t digits = (end == std::string::npos ? field.size() : end) - first;
    return digits >= 1 && digits <= 16 && (end == std::string::npos || field.find_first_not_of(" \t\r", end) == std::string::npos);
}

__int128 positiveModulo(__int128 value, __int128 n)
{
    return (value % n + n) % n;
}

}  // namespace

class TestCheckKernels : public QObject {
    Q_OBJECT

private slots:
    void plainFieldsReadAsAnyTextIs();
    void tallyByEveryPath_data();
    void tallyByEveryPath();
    void powerSumsAtTheLargestOrder_data();
    void powerSumsAtTheLargestOrder();
};

void TestCheckKernels::plainFieldsReadAsAnyTextIs()
{
    // Blocks of random fields separated by commas, masked by every kernel: a field the masks call
    // plain has the value NumberText gives it, and every field of blanks and up to sixteen digits
    // is plain.
    std::mt19937_64 random(QTest::currentTestFunction()[0] * 104729u);
    for (int round = 0; round < 300; ++round) {
        std::string block;
        std::vector<std::pair<std::size_t, std::size_t>> fields;  // from, end
        while (block.size() < 2000) {
            const std::string field = randomField(random);
            fields.emplace_back(block.size(), block.size() + field.size());
            block += field + ',';
        }
        std::vector<char> bytes(block.begin(), block.end());
        bytes.resize(bytes.size() + check::Scan::Slack);
        const std::size_t words = check::Scan::words(block.size());
        for (const check::Scan::Kernel kernel : testkernels::runnable()) {
            check::Scan::useKernel(kernel);
            // A word of room past the block's, as a block's masks have.
            std::vector<std::uint64_t> masks[4];
            for (std::vector<std::uint64_t>& mask : masks)
                mask.assign(words + 1, 0);
            check::Scan::csvMarks(bytes.data(), block.size(), {masks[0].data(), masks[1].data(), masks[2].data(), masks[3].data()});
            for (const auto& [from, end] : fields) {
                const std::string text = block.substr(from, end - from);
                check::NumberText reference;
                reference.feed(text.data(), text.data() + text.size());
                int first = 0;
                int count = 0;
                // More than sixteen digits go the slow way, as the reader sends them.
                const bool plain = check::plainDigits(masks[2].data(), masks[3].data(), from, end, first, count) && count <= 16;
                QVERIFY2(plain == plainlyANumber(text), qPrintable(QStringLiteral("%1: \"%2\"").arg(name(kernel), QString::fromStdString(text))));
                if (!plain)
                    continue;
                QCOMPARE(reference.kind(), check::NumberText::Kind::Value);
                const char* const digits = bytes.data() + from + static_cast<std::size_t>(first);
                const std::int64_t value = count <= 8 ? static_cast<std::int64_t>(check::eightDigits(check::digitsChunk(digits, count)))
                                                      : check::wideDigits(digits, count);
                QCOMPARE(value, reference.value());
            }
        }
    }
    check::Scan::useKernel(check::Scan::best());
}

void TestCheckKernels::tallyByEveryPath_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("rows");  // fed from the first; the others stay 0
    QTest::addColumn<int>("most");  // numbers in one add()
    QTest::addColumn<std::vector<std::int64_t>>("numbers");  // drawn from at random, row by row
    constexpr std::int64_t Two32 = std::int64_t{1} << 32;
    constexpr std::int64_t Two46 = std::int64_t{1} << 46;
    QTest::newRow("below 2^32") << 9 << 9 << 300 << std::vector<std::int64_t>{0, 1, 7, 99980001, Two32 - 2, Two32 - 1};
    QTest::newRow("2^32, so 64 bits without vectors") << 9 << 9 << 300 << std::vector<std::int64_t>{1, Two32 - 1, Two32, Two32 + 1};
    QTest::newRow("negative") << 10 << 10 << 300 << std::vector<std::int64_t>{-1, -2, 5, -Two32, Two32 - 1};
    QTest::newRow("at 2^46, where 64 bits end") << 11 << 11 << 300 << std::vector<std::int64_t>{Two46 - 1, -(Two46 - 1), Two46, -Two46, 3};
    QTest::newRow("the ends of 64 bits") << 5 << 5 << 300 << std::vector<std::int64_t>{INT64_MIN, INT64_MAX, -1, 0, 1};
    QTest::newRow("every print, N a multiple of 4") << 16 << 16 << 300 << std::vector<std::int64_t>{1, 2, Two32 - 1, Two32, -7, Two46};
    QTest::newRow("every print, below 2^32") << 12 << 12 << 300 << std::vector<std::int64_t>{0, 1, 12345678, Two32 - 1};
    QTest::newRow("long rows") << 600 << 600 << 300 << std::vector<std::int64_t>{1, 2, 3, 360000, Two32 - 1};
    // Rows of more numbers than the vector lanes' sums may hold, in one add(), as the first row comes.
    QTest::newRow("rows longer than one pass of the lanes") << 9000 << 2 << 9000
                                                            << std::vector<std::int64_t>{1, 81000000, Two32 - 1};
    // Those rows all of the largest narrow number: the lanes' sums of the print's limbs pass 2^64.
    QTest::newRow("long rows of 2^32 - 1") << 9000 << 2 << 9000 << std::vector<std::int64_t>{Two32 - 1};
}

void TestCheckKernels::tallyByEveryPath()
{
    // Each row fed in runs that start anywhere, in batches of any size: every path's sums and
    // prints are those of the numbers, exactly.
    QFETCH(int, n);
    QFETCH(int, rows);
    QFETCH(int, most);
    QFETCH(std::vector<std::int64_t>, numbers);
    std::mt19937_64 random(static_cast<std::uint64_t>(n) * 7777);
    const auto size = static_cast<std::size_t>(n);
    std::vector<std::int64_t> cells(static_cast<std::size_t>(rows) * size);
    for (std::int64_t& cell : cells)
        cell = numbers[random() % numbers.size()];
    // Rows of one path only, and rows that mix them.
    for (std::size_t i = 0; i < static_cast<std::size_t>(rows); i += 3)
        for (std::size_t j = 0; j < size; ++j)
            cells[i * size + j] = numbers[i / 3 % numbers.size()];
    for (const check::Scan::Kernel kernel : testkernels::runnable()) {
        check::Scan::useKernel(kernel);
        check::Tally tally(n);
        {
            check::PieceTally piece(tally);
            for (int i = 0; i < rows; ++i) {
                const int split = most >= n ? 0 : static_cast<int>(random() % static_cast<std::uint64_t>(n));
                for (const auto& [from, to] : {std::pair{split, n}, std::pair{0, split}}) {
                    if (from == to)
                        continue;
                    piece.startRun(i, from);
                    for (int j = from; j < to;) {
                        const int count = std::min(to - j, most >= n ? most : 1 + static_cast<int>(random() % static_cast<unsigned>(most)));
                        piece.add(&cells[static_cast<std::size_t>(i) * size + static_cast<std::size_t>(j)], static_cast<std::size_t>(count));
                        j += count;
                    }
                    piece.endRun(from == 0 && to == n);
                }
            }
            piece.finish();
        }
        const check::SquareFacts facts = tally.facts();
        const check::Weights& weights = *facts.weights;
        const __int128 p = check::Prime::P;
        std::vector<__int128> columns(size), down(size), up(size);
        for (int i = rows; i < n; ++i)
            QVERIFY(facts.rows[i] == 0 && facts.prints[i].prime[0] == 0 && facts.prints[i].word[0] == 0);
        for (int i = 0; i < rows; ++i) {
            __int128 row = 0;
            for (int j = 0; j < n; ++j) {
                const std::int64_t cell = cells[static_cast<std::size_t>(i) * size + static_cast<std::size_t>(j)];
                row += cell;
                columns[static_cast<std::size_t>(j)] += cell;
                down[static_cast<std::size_t>(positiveModulo(j - i, n))] += cell;
                up[static_cast<std::size_t>((i + j) % n)] += cell;
            }
            QVERIFY2(facts.rows[i] == row, qPrintable(QStringLiteral("%1: row %2").arg(name(kernel)).arg(i)));
            for (unsigned k = 0; k < check::neededPrints(n); ++k) {
                const auto print = static_cast<check::Print>(k);
                __int128 prime = 0;
                std::uint64_t word = 0;
                for (int j = 0; j < n; ++j) {
                    const std::int64_t cell = cells[static_cast<std::size_t>(i) * size + static_cast<std::size_t>(j)];
                    prime = (prime + positiveModulo(cell, p) * weights.prime(print, j)) % p;
                    word += static_cast<std::uint64_t>(cell) * weights.word(print, j);
                }
                QVERIFY2(facts.prints[i].prime[k] == static_cast<std::uint64_t>(prime),
                         qPrintable(QStringLiteral("%1: row %2, print %3 modulo p").arg(name(kernel)).arg(i).arg(k)));
                QVERIFY2(facts.prints[i].word[k] == word,
                         qPrintable(QStringLiteral("%1: row %2, print %3 modulo 2^64").arg(name(kernel)).arg(i).arg(k)));
            }
        }
        for (std::size_t d = 0; d < size; ++d) {
            QVERIFY2(facts.columns[d] == columns[d], qPrintable(QStringLiteral("%1: column %2").arg(name(kernel)).arg(d)));
            QVERIFY2(facts.down[d] == down[d], qPrintable(QStringLiteral("%1: diagonal %2 down").arg(name(kernel)).arg(d)));
            QVERIFY2(facts.up[d] == up[d], qPrintable(QStringLiteral("%1: diagonal %2 up").arg(name(kernel)).arg(d)));
        }
    }
    check::Scan::useKernel(check::Scan::best());
}

void TestCheckKernels::powerSumsAtTheLargestOrder_data()
{
    // One number in 4 cells of each of 46340 rows, or in 4 whole rows of 46340 cells: column 1's
    // sums, or row 5's (0), against the first row's. The sums were worked out by Python's integers.
    QTest::addColumn<qint64>("number");
    QTest::addColumn<bool>("wholeRows");
    QTest::addColumn<QString>("squares");
    QTest::addColumn<QString>("cubes");
    const auto columns = [](const char* name, qint64 number, const char* squares, const char* firstSquares, const char* cubes,
                            const char* firstCubes) {
        QTest::addRow("%s, in columns", name)
            << number << false << QStringLiteral("the squares of column 1 sum to %1, not %2").arg(squares, firstSquares)
            << QStringLiteral("the cubes of column 1 sum to %1, not %2").arg(cubes, firstCubes);
    };
    const auto rows = [](const char* name, qint64 number, const char* squares, const char* cubes) {
        QTest::addRow("%s, in rows", name) << number << true << QStringLiteral("the squares of row 5 sum to 0, not %1").arg(squares)
                                           << QStringLiteral("the cubes of row 5 sum to 0, not %1").arg(cubes);
    };
    constexpr qint64 Two32 = qint64{1} << 32;
    columns("-2^63", INT64_MIN, "3942171220779072099223194827097034729717760", "340282366920938463463374607431768211456",
            "-36360111802227348324518810233930407715272893912057919915950080",
            "-3138550867693340381917894711603833208051177722232017256448");
    rows("-2^63", INT64_MIN, "3942171220779072099223194827097034729717760",
         "-36360111802227348324518810233930407715272893912057919915950080");
    columns("2^63 - 1", INT64_MAX, "3942171220779072098368372706721334107878660", "340282366920938463389587631136930004996",
            "36360111802227348312692296571593191418885542611330366659578620",
            "3138550867693340380897047610841017817771734364378969931772");
    // Below 2^27, sums that the limbs take in every 512 runs; and 2^27, in the limbs at once.
    columns("2^27 - 1", (qint64{1} << 27) - 1, "834787214490096153860", "72057592964186116", "112043242457522169782531476220",
            "9671406340744252894478332");
    rows("2^27 - 1", (qint64{1} << 27) - 1, "834787214490096153860", "112043242457522169782531476220");
    columns("2^27", qint64{1} << 27, "834787226929395138560", "72057594037927936", "112043244961883831911768391680",
            "9671406556917033397649408");
    columns("2^32 - 1", Two32 - 1, "854822119977643052938500", "73786976260478468100", "3671433048346543043554811146357500",
            "316912649835696421541200789500");
    rows("2^32 - 1", Two32 - 1, "854822119977643052938500", "3671433048346543043554811146357500");
    columns("-(2^32 - 1)", 1 - Two32, "854822119977643052938500", "73786976260478468100", "-3671433048346543043554811146357500",
            "-316912649835696421541200789500");
    rows("-(2^32 - 1)", 1 - Two32, "854822119977643052938500", "-3671433048346543043554811146357500");
    columns("2^32", Two32, "854822120375700621885440", "73786976294838206464", "3671433050911009404084826658570240",
            "316912650057057350374175801344");
}

void TestCheckKernels::powerSumsAtTheLargestOrder()
{
    QFETCH(qint64, number);
    QFETCH(bool, wholeRows);
    QFETCH(QString, squares);
    QFETCH(QString, cubes);
    const int n = core::MagicSquare::MaxOrder;
    const std::vector<std::int64_t> row(wholeRows ? std::size_t(n) : 4, number);
    for (const check::Scan::Kernel kernel : testkernels::runnable()) {
        check::Scan::useKernel(kernel);
        check::Tally tally(n);
        {
            check::PieceTally piece(tally);
            for (int i = 0; i < (wholeRows ? 4 : n); ++i) {
                piece.startRun(i, 0);
                piece.add(row.data(), row.size());
                piece.endRun(wholeRows);
            }
            piece.finish();
        }
        const check::SquareFacts facts = tally.facts();
        QCOMPARE(QString::fromStdString(facts.powers->firstLineOff(check::Power::Squares).value_or("")), squares);
        QCOMPARE(QString::fromStdString(facts.powers->firstLineOff(check::Power::Cubes).value_or("")), cubes);
    }
    check::Scan::useKernel(check::Scan::best());
}

QTEST_APPLESS_MAIN(TestCheckKernels)

#include "test_check_kernels.moc"
