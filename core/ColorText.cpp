/*
 * Converts between colour values and hexadecimal text. Both parseColorText overloads widen their
 * characters to char32_t and share one parser, which gives up at the first character that is no
 * digit. The two output forms differ in byte order: colorText prints the number as it stands,
 * while htmlColor starts from the low byte.
 */
#include "core/ColorText.h"

namespace core {
namespace {

int hexDigit(char32_t c)
{
    if (c >= '0' && c <= '9')
        return static_cast<int>(c - '0');
    if (c >= 'A' && c <= 'F')
        return static_cast<int>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f')
        return static_cast<int>(c - 'a' + 10);
    return -1;
}

template <typename Text, typename CodeOf>
std::optional<ColorValue> parse(const Text& text, CodeOf codeOf)
{
    if (text.empty())
        return std::nullopt;
    ColorValue value = 0;
    for (const auto c : text) {
        const int digit = hexDigit(codeOf(c));
        if (digit < 0)
            return std::nullopt;
        value = value << 4 | static_cast<ColorValue>(digit);
        // Leading zeros keep the value at 0; a value past FFFFFF stops before a shift could lose digits.
        if (value > 0xFFFFFF)
            return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<ColorValue> parseColorText(std::string_view text)
{
    // The step through unsigned char keeps bytes from 0x80 up at 128 to 255 where char is signed.
    return parse(text, [](char c) { return static_cast<char32_t>(static_cast<unsigned char>(c)); });
}

std::optional<ColorValue> parseColorText(QStringView text)
{
    return parse(text, [](QChar c) { return static_cast<char32_t>(c.unicode()); });
}

QString colorText(ColorValue value)
{
    return QString::number(value, 16).toUpper();
}

std::string htmlColor(ColorValue value)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string html = "#";
    // Takes the low byte first, so 0x123456 becomes "#563412".
    for (int shift = 0; shift < 24; shift += 8) {
        const ColorValue byte = (value >> shift) & 0xFF;
        html += hex[byte >> 4];
        html += hex[byte & 0xF];
    }
    return html;
}

}  // namespace core
