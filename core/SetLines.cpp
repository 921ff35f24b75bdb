/*
 * Converts between the settings and their four lines of text. parse cuts the bytes into trimmed
 * lines and hands each to the reader for its position, so one unreadable line leaves only its own
 * field empty. The truth and check readers share readNumber, which keeps a number as pieces of its
 * text, so its length cannot overflow anything. The views point into the caller's bytes and are
 * used only while parse runs.
 */
#include "core/SetLines.h"

#include "core/ColorText.h"

#include <algorithm>
#include <array>

namespace core::SetLines {
namespace {

constexpr std::size_t LineCount = 4;

// Only the space character is trimmed: a tab stays and makes a number unreadable. Text of nothing
// but spaces becomes empty.
std::string_view trimSpaces(std::string_view text)
{
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool equalsIgnoringCase(std::string_view text, std::string_view word)
{
    // Lengths must match too, so "Tru" is not "True". Only A to Z are folded, whatever the locale.
    return std::ranges::equal(text, word, [](char a, char b) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(a) == lower(b);
    });
}

// A number as the lines hold one: an optional sign, then digits with an optional fraction ("1",
// "-1", "+0.5", ".5", "2.", "01"). No exponent.
struct Number {
    bool negative;
    std::string_view whole;     // digits, leading zeros included
    std::string_view fraction;  // digits
};

std::optional<Number> readNumber(std::string_view text)
{
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    const auto point = text.find('.');
    // Without a point, find gives npos and the whole text is taken. A second point lands in the
    // fraction, where the digit test refuses it.
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
    const auto allDigits = [](std::string_view part) { return std::ranges::all_of(part, isDigit); };
    // all_of holds for an empty part, which lets "2." and ".5" through; the first test is what
    // refuses "", "-" and ".".
    if ((whole.empty() && fraction.empty()) || !allDigits(whole) || !allDigits(fraction))
        return std::nullopt;
    return Number{negative, whole, fraction};
}

bool isZero(std::string_view digits)
{
    return std::ranges::all_of(digits, [](char c) { return c == '0'; });
}

std::optional<bool> readTruth(std::string_view text)
{
    if (equalsIgnoringCase(text, "True"))
        return true;
    if (equalsIgnoringCase(text, "False"))
        return false;
    const std::optional<Number> number = readNumber(text);
    if (!number)
        return std::nullopt;
    // Any digit other than 0 makes the number non-zero, however long it is.
    return !isZero(number->whole) || !isZero(number->fraction);
}

// The whole numbers 0, 1 and 2 in any form a number takes here ("1", "01", "+1", "1.0").
std::optional<int> readCheckValue(std::string_view text)
{
    const std::optional<Number> number = readNumber(text);
    if (!number || !isZero(number->fraction))
        return std::nullopt;
    std::string_view digits = number->whole;
    // With zeros alone the search gives npos, which min cuts to the length, so "00" becomes empty
    // and reads as 0. The sign is not looked at by then, so "-0" is 0 too.
    digits.remove_prefix(std::min(digits.find_first_not_of('0'), digits.size()));
    if (digits.empty())
        return 0;
    if (number->negative || digits.size() != 1 || digits.front() > '2')
        return std::nullopt;
    return digits.front() - '0';
}

}  // namespace

std::optional<Saved> parse(std::string_view bytes, bool cut)
{
    // Keeps everything up to the last line feed: "a\nb" becomes "a\n". Without one, npos + 1 wraps
    // to 0 and nothing is left.
    if (cut)  // the last line goes on past what was read: it is not whole
        bytes = bytes.substr(0, bytes.rfind('\n') + 1);
    std::array<std::string_view, LineCount> lines;
    std::size_t count = 0;
    while (count < LineCount && !bytes.empty()) {
        const auto end = bytes.find('\n');
        std::string_view line = bytes.substr(0, end);
        bytes = end == std::string_view::npos ? std::string_view{} : bytes.substr(end + 1);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        lines[count++] = trimSpaces(line);
    }
    // A line feed at the very end starts no further line, so "a\nb\nc\n" has three lines and is
    // refused. A cut text goes on with the lines it has.
    if (count < LineCount && !cut)
        return std::nullopt;
    Saved saved;
    if (count > 0)
        saved.colorMo = parseColorText(lines[0]);
    if (count > 1)
        saved.colorHa = parseColorText(lines[1]);
    if (count > 2)
        saved.option1 = readTruth(lines[2]);
    if (count > 3)
        saved.check1 = readCheckValue(lines[3]);
    return saved;
}

std::string compose(std::string_view colorMo2, std::string_view colorHa2, bool option1, int check1)
{
    // A number that is not negative gets a space in the sign's place, and each gets one after it:
    // 1 gives " 1 ", -1 gives "-1 ". parse trims these spaces again.
    const std::string printForm = check1 < 0 ? std::to_string(check1) + ' ' : ' ' + std::to_string(check1) + ' ';
    std::string bytes;
    for (const std::string_view line : {colorMo2, colorHa2, std::string_view(option1 ? "True" : "False"),
                                        std::string_view(printForm)}) {
        bytes += line;
        bytes += "\r\n";
    }
    return bytes;
}

}  // namespace core::SetLines
