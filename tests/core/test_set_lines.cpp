// The line reader and writer of "set.ini", without any window.
#include "core/ColorText.h"
#include "core/SetLines.h"
#include "tests/support/TestSupport.h"

#include <QRandomGenerator>
#include <QTest>

#include <string>

using core::SetLines::Saved;

// QTest columns and QFETCH pass values through QVariant, so both the plain and the optional form
// have to be known to the meta-type system.
Q_DECLARE_METATYPE(Saved)
Q_DECLARE_METATYPE(std::optional<Saved>)

namespace {

// No readable field can be negative (colours start at 0, the option is 0 or 1, the check 0 to 2),
// so -1 is free to stand for an empty optional in a table column.
constexpr qint64 Unreadable = -1;

// The view borrows the bytes, so the array must outlive it. A temporary passed straight into
// parse() lives until the end of that statement, which is long enough because the result holds
// plain values. Passing the size keeps NUL bytes in.
std::string_view view(const QByteArray& bytes) { return {bytes.constData(), static_cast<std::size_t>(bytes.size())}; }

// The example file with one line replaced.
QByteArray exampleWithLine(int line, const QByteArray& text)
{
    QList<QByteArray> lines{"FF", "C0C0C0", "True", " 1 "};
    lines[line - 1] = text;
    return lines.join("\r\n") + "\r\n";
}

// One helper serves the colours, the bool and the check state. It asks whether the optional holds
// something, not whether the value is true, so a stored false gives 0 and only a missing value
// gives -1.
template <typename T>
qint64 orUnreadable(const std::optional<T>& field)
{
    return field ? static_cast<qint64>(*field) : Unreadable;
}

// These are the values of the lines exampleWithLine() starts from. The tests use them to see that
// replacing one line leaves the other fields as they were.
const Saved example{0xFF, 0xC0C0C0, true, 1};

}  // namespace

class TestSetLines : public QObject {
    Q_OBJECT
private slots:
    void colorLine_data();
    void colorLine();
    void formatLine_data();
    void formatLine();
    void progressLine_data();
    void progressLine();
    void lineEnds_data();
    void lineEnds();
    void cutShort_data();
    void cutShort();
    void composeWritesFourLines();
    void randomBytes();
};

void TestSetLines::colorLine_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<qint64>("value");
    // The colour rule itself is the colour texts' (test_formats); here, what a line adds to it.
    QTest::newRow("red") << QByteArray("FF") << qint64(0xFF);
    QTest::newRow("lower case") << QByteArray("ff8000") << qint64(0xFF8000);
    // Seven digits are fine as long as the value fits. "1000000" below is just as long but is
    // 0x1000000, one above 0xFFFFFF, so the limit is on the value and not on the length.
    QTest::newRow("seven zeros") << QByteArray("0000000") << qint64(0);
    QTest::newRow("spaces around") << QByteArray("   C0C0C0  ") << qint64(0xC0C0C0);
    QTest::newRow("above FFFFFF") << QByteArray("1000000") << Unreadable;
    QTest::newRow("empty") << QByteArray("") << Unreadable;
    QTest::newRow("spaces only") << QByteArray("   ") << Unreadable;
    QTest::newRow("inner space") << QByteArray("FF 00") << Unreadable;
    QTest::newRow("tab is not a space") << QByteArray("\tFF") << Unreadable;
    // The explicit length makes the zero byte part of the line; it must spoil the number rather
    // than end it early.
    QTest::newRow("NUL byte") << QByteArray("FF\0", 3) << Unreadable;
}

void TestSetLines::colorLine()
{
    QFETCH(QByteArray, text);
    QFETCH(qint64, value);
    for (const int line : {1, 2}) {
        const std::optional<Saved> saved = core::SetLines::parse(view(exampleWithLine(line, text)));
        // A bad line empties its own field only. The outer optional still has to hold a Saved,
        // since all four lines are there.
        QVERIFY(saved);
        QCOMPARE(orUnreadable(line == 1 ? saved->colorMo : saved->colorHa), value);
        // The other lines are read all the same.
        QCOMPARE(orUnreadable(line == 1 ? saved->colorHa : saved->colorMo),
                 orUnreadable(line == 1 ? example.colorHa : example.colorMo));
        QCOMPARE(saved->option1, example.option1);
        QCOMPARE(saved->check1, example.check1);
    }
}

void TestSetLines::formatLine_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<qint64>("value");
    QTest::newRow("True") << QByteArray("True") << qint64(1);
    QTest::newRow("False") << QByteArray("False") << qint64(0);
    QTest::newRow("upper case") << QByteArray("TRUE") << qint64(1);
    QTest::newRow("odd case") << QByteArray("fAlSe") << qint64(0);
    QTest::newRow("spaces around") << QByteArray("  true ") << qint64(1);
    QTest::newRow("one") << QByteArray("1") << qint64(1);
    QTest::newRow("zero") << QByteArray("0") << qint64(0);
    QTest::newRow("minus one") << QByteArray("-1") << qint64(1);
    QTest::newRow("plus zero") << QByteArray("+0") << qint64(0);
    QTest::newRow("zero fraction") << QByteArray("0.000") << qint64(0);
    // Any value other than zero means true, so a fraction must not be cut down to an integer
    // first: 0.5 would become 0 and read as false.
    QTest::newRow("fraction") << QByteArray("0.5") << qint64(1);
    QTest::newRow("fraction only") << QByteArray(".5") << qint64(1);
    QTest::newRow("point at the end") << QByteArray("2.") << qint64(1);
    // The only digit that counts stands at the very end of a long run of zeros, so the reader may
    // neither give up on the length nor drop the tail.
    QTest::newRow("beyond any integer") << QByteArray("000000000000000000000000000000000000001") << qint64(1);
    QTest::newRow("word") << QByteArray("Yes") << Unreadable;
    QTest::newRow("part of a word") << QByteArray("Tru") << Unreadable;
    QTest::newRow("word and more") << QByteArray("True1") << Unreadable;
    QTest::newRow("quoted") << QByteArray("#TRUE#") << Unreadable;
    QTest::newRow("empty") << QByteArray("") << Unreadable;
    QTest::newRow("sign only") << QByteArray("-") << Unreadable;
    QTest::newRow("point only") << QByteArray(".") << Unreadable;
    QTest::newRow("two points") << QByteArray("1.2.3") << Unreadable;
    QTest::newRow("exponent") << QByteArray("1e5") << Unreadable;
    QTest::newRow("decimal comma") << QByteArray("1,5") << Unreadable;
    QTest::newRow("inner space") << QByteArray("1 0") << Unreadable;
}

void TestSetLines::formatLine()
{
    QFETCH(QByteArray, text);
    QFETCH(qint64, value);
    const std::optional<Saved> saved = core::SetLines::parse(view(exampleWithLine(3, text)));
    QVERIFY(saved);
    QCOMPARE(orUnreadable(saved->option1), value);
    QCOMPARE(saved->colorMo, example.colorMo);
    QCOMPARE(saved->check1, example.check1);
}

void TestSetLines::progressLine_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<qint64>("value");
    QTest::newRow("print form 0") << QByteArray(" 0 ") << qint64(0);
    QTest::newRow("print form 1") << QByteArray(" 1 ") << qint64(1);
    QTest::newRow("greyed") << QByteArray("2") << qint64(2);
    // The check state ends at 2; a number outside 0 to 2 is unreadable and is not brought into
    // range.
    QTest::newRow("3") << QByteArray("3") << Unreadable;
    QTest::newRow("minus one") << QByteArray("-1") << Unreadable;
    QTest::newRow("plus sign") << QByteArray("+1") << qint64(1);
    QTest::newRow("zero fraction") << QByteArray("1.0") << qint64(1);
    QTest::newRow("leading zero") << QByteArray("01") << qint64(1);
    QTest::newRow("minus zero") << QByteArray("-0") << qint64(0);
    // Unlike the option line, where 0.5 counts as true, this line needs a whole number: 1.0 reads
    // as 1, but 1.5 is refused.
    QTest::newRow("fraction") << QByteArray("1.5") << Unreadable;
    QTest::newRow("word") << QByteArray("True") << Unreadable;
    QTest::newRow("empty") << QByteArray("") << Unreadable;
}

void TestSetLines::progressLine()
{
    QFETCH(QByteArray, text);
    QFETCH(qint64, value);
    const std::optional<Saved> saved = core::SetLines::parse(view(exampleWithLine(4, text)));
    QVERIFY(saved);
    QCOMPARE(orUnreadable(saved->check1), value);
    QCOMPARE(saved->option1, example.option1);
}

void TestSetLines::lineEnds_data()
{
    using testsupport::fixture;
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<std::optional<Saved>>("saved");
    QTest::newRow("CR LF") << fixture("settings/example.ini") << std::optional(example);
    QTest::newRow("LF alone") << fixture("settings/lf_only.ini") << std::optional(example);
    QTest::newRow("no ending after line 4") << fixture("settings/no_final_crlf.ini") << std::optional(example);
    QTest::newRow("CR alone after line 4") << QByteArray("FF\r\nC0C0C0\r\nTrue\r\n 1 \r") << std::optional(example);
    QTest::newRow("lines after the fourth") << fixture("settings/six_lines.ini") << std::optional(example);
    // Fewer than four lines give no Saved at all, which is a different result from a Saved whose
    // fields are empty.
    QTest::newRow("three lines") << fixture("settings/three_lines.ini") << std::optional<Saved>();
    QTest::newRow("empty file") << QByteArray() << std::optional<Saved>();
    // The fourth line is blank but ended, so it counts as a line: the Saved exists and only check1
    // is missing.
    QTest::newRow("blank fourth line") << QByteArray("FF\r\nC0C0C0\r\nTrue\r\n\r\n")
                                       << std::optional(Saved{0xFF, 0xC0C0C0, true, std::nullopt});
    QTest::newRow("blank lines only") << QByteArray("\r\n\n\r\n\n") << std::optional(Saved{});
    QTest::newRow("CR inside a line") << QByteArray("FF\rC0C0C0\r\nTrue\r\n 1 \r\n 0 \r\n")
                                      << std::optional(Saved{std::nullopt, std::nullopt, true, 0});
}

void TestSetLines::lineEnds()
{
    QFETCH(QByteArray, bytes);
    QFETCH(std::optional<Saved>, saved);
    QVERIFY(core::SetLines::parse(view(bytes)) == saved);
}

void TestSetLines::cutShort_data()
{
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<Saved>("saved");
    QTest::newRow("four whole lines") << QByteArray("FF\r\nC0C0C0\r\nTrue\r\n 1 \r\nmore") << example;
    // Without its line end " 1" might be the start of something longer, so it does not count. In a
    // file read to its end, the same missing line end does no harm.
    QTest::newRow("the fourth goes on") << QByteArray("FF\r\nC0C0C0\r\nTrue\r\n 1")
                                        << Saved{0xFF, 0xC0C0C0, true, std::nullopt};
    // "Tr" is unfinished and the fourth line is absent, yet a Saved comes back with both colours.
    // When the input is marked as cut, too few lines no longer mean no result.
    QTest::newRow("two whole lines") << QByteArray("FF\r\nC0C0C0\r\nTr") << Saved{0xFF, 0xC0C0C0, {}, {}};
    QTest::newRow("the first goes on") << QByteArray(4096, 'F') << Saved{};
}

// Only the start of a longer file was read: what it holds whole counts, the rest is unreadable.
void TestSetLines::cutShort()
{
    QFETCH(QByteArray, start);
    QFETCH(Saved, saved);
    // An optional without a value never equals a Saved, so this also checks that parse() returned
    // something.
    QVERIFY(core::SetLines::parse(view(start), true) == saved);
}

void TestSetLines::composeWritesFourLines()
{
    QCOMPARE(QByteArray::fromStdString(core::SetLines::compose("0000000", "FFFFFF", false, 1)),
             testsupport::fixture("settings/first_tick.ini"));
    QCOMPARE(QByteArray::fromStdString(core::SetLines::compose("FF", "C0C0C0", true, 1)),
             testsupport::fixture("settings/example.ini"));
    // The colour texts go out just as they were passed in, the option as a word, and the check
    // state with a space on either side, which parse() has to accept again.
    QCOMPARE(QByteArray::fromStdString(core::SetLines::compose("0", "FFFFFF", false, 2)),
             QByteArray("0\r\nFFFFFF\r\nFalse\r\n 2 \r\n"));
}

// Any bytes: the reader yields only values the controls can hold, bytes after the fourth line's
// end never matter, and what the program writes reads back the same.
void TestSetLines::randomBytes()
{
    // The fixed seed gives the same inputs on each run, so a failing round can be repeated.
    QRandomGenerator random(20240601);
    // CR and LF appear twice to make line ends more frequent; otherwise few inputs would reach
    // four lines. The array also holds its closing zero, hence the minus 1 where an index is
    // drawn.
    static constexpr char alphabet[] = "0123456789ABCDEFabcdef TrueFalse+-.\r\n\r\n\t";
    // The length runs from 0 to maxLength, as bounded() leaves out its upper limit. About one byte
    // in eight may have any value and the others come from the alphabet, which keeps many lines
    // close to readable. The loop sets each byte, so the uninitialized start does not matter.
    const auto randomBytes = [&](int maxLength) {
        QByteArray bytes(random.bounded(maxLength + 1), Qt::Uninitialized);
        for (char& c : bytes)
            c = random.bounded(8) == 0 ? static_cast<char>(random.bounded(256))
                                       : alphabet[random.bounded(int(sizeof alphabet) - 1)];
        return bytes;
    };

    for (int round = 0; round < 20000; ++round) {
        const QByteArray bytes = randomBytes(48);
        const std::optional<Saved> saved = core::SetLines::parse(view(bytes));
        if (saved) {
            // An unreadable field counts as 0 here and passes; only values that were read are held
            // to the range.
            QVERIFY(saved->colorMo.value_or(0) <= 0xFFFFFF);
            QVERIFY(saved->colorHa.value_or(0) <= 0xFFFFFF);
            QVERIFY(saved->check1.value_or(0) >= 0 && saved->check1.value_or(0) <= 2);
        }
        if (bytes.count('\n') >= 4) {
            // Starting from -1 makes the first search begin at 0, and each later one begins just
            // after the LF found before. For "a\nb\nc\nd\nxyz" the finds are 1, 3, 5 and 7, so
            // head is the first 8 bytes, its last LF included.
            qsizetype end = -1;
            for (int line = 0; line < 4; ++line)
                end = bytes.indexOf('\n', end + 1);
            const QByteArray head = bytes.left(end + 1);
            QVERIFY2(core::SetLines::parse(view(head + randomBytes(16))) == core::SetLines::parse(view(head)),
                     bytes.toHex().constData());
        }
    }

    for (int round = 0; round < 2000; ++round) {
        // The limits are left out by bounded(), so colours reach 0xFFFFFF and the check state
        // reaches 2: the full range of each field, none of them empty.
        const Saved values{random.bounded(0x1000000u), random.bounded(0x1000000u), random.bounded(2) == 1,
                           random.bounded(3)};
        const std::string bytes = core::SetLines::compose(core::colorText(*values.colorMo).toStdString(),
                                                          core::colorText(*values.colorHa).toStdString(),
                                                    *values.option1, *values.check1);
        QVERIFY2(core::SetLines::parse(bytes) == values, bytes.c_str());
    }
}

QTEST_APPLESS_MAIN(TestSetLines)
#include "test_set_lines.moc"
