#include "core/SetLines.h"

#include "core/ColorText.h"

#include <algorithm>
#include <array>

namespace core::SetLines {
namespace {

constexpr std::size_t LineCount = 4;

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
    return std::ranges::equal(text, word, [](char a, char b) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(a) == lower(b);
    });
}

std::optional<bool> readTruth(std::string_view text)
{
    if (equalsIgnoringCase(text, "True"))
        return true;
    if (equalsIgnoringCase(text, "False"))
        return false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-'))
        text.remove_prefix(1);
    const auto point = text.find('.');
    const std::string_view whole = text.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view{} : text.substr(point + 1);
    const auto allDigits = [](std::string_view part) { return std::ranges::all_of(part, isDigit); };
    if (whole.empty() && fraction.empty())
        return std::nullopt;
    if (!allDigits(whole) || !allDigits(fraction))
        return std::nullopt;
    // Any digit other than 0 makes the number non-zero, however long it is.
    return std::ranges::any_of(text, [](char c) { return c >= '1' && c <= '9'; });
}

std::optional<int> readCheckValue(std::string_view text)
{
    if (text.size() == 1 && text.front() >= '0' && text.front() <= '2')
        return text.front() - '0';
    return std::nullopt;
}

}  // namespace

std::optional<Saved> parse(std::string_view bytes)
{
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
    if (count < LineCount)
        return std::nullopt;
    return Saved{parseColorText(lines[0]), parseColorText(lines[1]), readTruth(lines[2]), readCheckValue(lines[3])};
}

std::string compose(std::string_view colorMo2, std::string_view colorHa2, bool option1, int check1)
{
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
