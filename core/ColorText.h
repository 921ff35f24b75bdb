#pragma once

#include <QString>
#include <QStringView>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Colour values and their texts. A colour value has the layout 0x00BBGGRR: red in the low byte,
// then green, then blue.
namespace core {

using ColorValue = std::uint32_t;

// Reads a colour text: hexadecimal digits in either case, any number of leading zeros ("0000000"
// is black), at most FFFFFF. Nothing else, not even a space, is part of it.
std::optional<ColorValue> parseColorText(std::string_view text);
std::optional<ColorValue> parseColorText(QStringView text);

// The display form: upper-case hexadecimal without leading zeros, "FFFFFF" for white, "FF" for
// red, "0" for black.
QString colorText(ColorValue value);

// The page's form, red first: "#" and six upper-case digits, "#FF0000" for red.
std::string htmlColor(ColorValue value);

}  // namespace core
