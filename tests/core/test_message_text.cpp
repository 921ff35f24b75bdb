// Outside text shown in messages: names, values and pieces of files, byte by byte, with nothing
// that acts on a terminal and nothing lost; and the same text as a JSON string.
#include "core/MessageText.h"

#include <QTest>

#include <string>

namespace {

// The conversion goes by length, not by a closing zero, so a text with a NUL in it reaches the
// tested functions whole.
std::string bytes(const QByteArray& b)
{
    return b.toStdString();
}

}  // namespace

class TestMessageText : public QObject {
    Q_OBJECT
private slots:
    void shown_data();
    void shown();
    void excerptIsCut();
};

void TestMessageText::shown_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("quoted");
    QTest::addColumn<QByteArray>("excerpt");
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("utf8");
    // The expected texts are C strings that end at their first zero byte, so they spell a NUL as
    // an escape; only the input is a QByteArray and may hold a real one. A row counts as valid
    // UTF-8 unless it passes false.
    const auto row = [](const char* what, const QByteArray& text, const char* name, const char* quoted,
                        const char* excerpt, const char* json, bool utf8 = true) {
        QTest::newRow(what) << text << QByteArray(name) << QByteArray(quoted) << QByteArray(excerpt)
                            << QByteArray(json) << utf8;
    };
    row("plain", "square.csv", "square.csv", "'square.csv'", "\"square.csv\"", "\"square.csv\"");
    row("a path", "/tmp/a-b_c/d+e=f:g@h%i,j", "/tmp/a-b_c/d+e=f:g@h%i,j", "'/tmp/a-b_c/d+e=f:g@h%i,j'",
        "\"/tmp/a-b_c/d+e=f:g@h%i,j\"", "\"/tmp/a-b_c/d+e=f:g@h%i,j\"");
    // Written bare, an empty name would vanish in a message, so even name() has to give the two
    // quotes.
    row("empty", "", "''", "''", "\"\"", "\"\"");
    row("a space", "a b", "'a b'", "'a b'", "\"a b\"", "\"a b\"");
    // Nothing can be escaped inside shell single quotes, so the quote closes them, stands alone
    // after a backslash, and a new pair opens.
    row("a single quote", "it's", "'it'\\''s'", "'it'\\''s'", "\"it's\"", "\"it's\"");
    row("a double quote and a backslash", "a\"b\\c", "'a\"b\\c'", "'a\"b\\c'", "\"a\\\"b\\\\c\"", "\"a\\\"b\\\\c\"");
    row("a line feed", "a\nb", "'a'$'\\n''b'", "'a'$'\\n''b'", "\"a\\nb\"", "\"a\\nb\"");
    row("an escape sequence", "\x1b[31mRED", "''$'\\033''[31mRED'", "''$'\\033''[31mRED'",
        "\"\\x1B[31mRED\"", "\"\\u001b[31mRED\"");
    row("ends in a control", "a\r", "'a'$'\\r'", "'a'$'\\r'", "\"a\\r\"", "\"a\\r\"");
    row("controls together", "\t\x01", "''$'\\t\\001'", "''$'\\t\\001'", "\"\\t\\x01\"", "\"\\t\\u0001\"");
    row("DEL", "a\x7f", "'a'$'\\177'", "'a'$'\\177'", "\"a\\x7F\"", "\"a\\u007f\"");
    row("a byte that is no UTF-8", "\xff.csv", "''$'\\377''.csv'", "''$'\\377''.csv'",
        "\"\\xFF.csv\"", "\"\\ufffd.csv\"", false);
    // 魔法陣 in code page 932: bytes that are not UTF-8, each shown.
    row("Shift-JIS", "\x96\x82\x96\x40\x90\x77", "''$'\\226\\202\\226''@'$'\\220''w'",
        "''$'\\226\\202\\226''@'$'\\220''w'", "\"\\x96\\x82\\x96@\\x90w\"",
        "\"\\ufffd\\ufffd\\ufffd@\\ufffdw\"", false);
    row("Japanese in UTF-8", "魔法陣.csv", "魔法陣.csv", "'魔法陣.csv'", "\"魔法陣.csv\"", "\"魔法陣.csv\"");
    // U+009B is well-formed UTF-8, hence true, yet both of its bytes are escaped. The literal is
    // split because the hex escape would otherwise swallow the digits 31 that follow.
    row("a C1 control in UTF-8", "a\xc2\x9b" "31m", "'a'$'\\302\\233''31m'", "'a'$'\\302\\233''31m'",
        "\"a\\xC2\\x9B31m\"", "\"a\\u009b31m\"");
    row("a C1 byte", "a\x9b" "31m", "'a'$'\\233''31m'", "'a'$'\\233''31m'", "\"a\\x9B31m\"", "\"a\\ufffd31m\"", false);
    row("a right-to-left override", "a\xe2\x80\xae" "b", "'a'$'\\342\\200\\256''b'", "'a'$'\\342\\200\\256''b'",
        "\"a\\xE2\\x80\\xAEb\"", "\"a\\u202eb\"");
    row("a byte order mark", "\xef\xbb\xbf" "22", "''$'\\357\\273\\277''22'", "''$'\\357\\273\\277''22'",
        "\"\\xEF\\xBB\\xBF22\"", "\"\\ufeff22\"");
    // C0 AF would decode to 0x2F, a slash, in two bytes where one is enough. UTF-8 forbids that,
    // and JSON gets one U+FFFD for each byte.
    row("an overlong form", "\xc0\xaf", "''$'\\300\\257'", "''$'\\300\\257'",
        "\"\\xC0\\xAF\"", "\"\\ufffd\\ufffd\"", false);
    // ED A0 80 would decode to 0xD800, a UTF-16 surrogate, which UTF-8 may not carry.
    row("a surrogate", "\xed\xa0\x80", "''$'\\355\\240\\200'", "''$'\\355\\240\\200'",
        "\"\\xED\\xA0\\x80\"", "\"\\ufffd\\ufffd\\ufffd\"", false);
    row("cut short", "a\xe9\xad", "'a'$'\\351\\255'", "'a'$'\\351\\255'",
        "\"a\\xE9\\xAD\"", "\"a\\ufffd\\ufffd\"", false);
    // The length 3 is needed: without it the QByteArray would stop at the zero byte and hold only
    // the first letter.
    row("a NUL", QByteArray("a\0b", 3), "'a'$'\\000''b'", "'a'$'\\000''b'", "\"a\\x00b\"", "\"a\\u0000b\"");
}

void TestMessageText::shown()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, quoted);
    QFETCH(QByteArray, excerpt);
    QFETCH(QByteArray, json);
    QFETCH(bool, utf8);
    QCOMPARE(QByteArray::fromStdString(core::MessageText::name(bytes(text))), name);
    QCOMPARE(QByteArray::fromStdString(core::MessageText::quoted(bytes(text))), quoted);
    QCOMPARE(QByteArray::fromStdString(core::MessageText::excerpt(bytes(text))), excerpt);
    QCOMPARE(QByteArray::fromStdString(core::MessageText::json(bytes(text))), json);
    QCOMPARE(core::MessageText::isUtf8(bytes(text)), utf8);
}

void TestMessageText::excerptIsCut()
{
    // The limit covers the text alone, and the dots come on top of it, inside the quotes. Text of
    // exactly the limit gets no dots.
    QCOMPARE(core::MessageText::excerpt("0123456789", 4), std::string("\"0123...\""));
    QCOMPARE(core::MessageText::excerpt("0123", 4), std::string("\"0123\""));
}

QTEST_APPLESS_MAIN(TestMessageText)

#include "test_message_text.moc"
