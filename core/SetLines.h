#pragma once

#include "core/ColorText.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The four lines of "set.ini", apart from any window, so they can be checked with any bytes.
namespace core::SetLines {

// What the lines hold. A field is empty where its line cannot be read; that setting then keeps
// its value at start.
struct Saved {
    std::optional<ColorValue> colorMo;  // line 1
    std::optional<ColorValue> colorHa;  // line 2
    std::optional<bool> option1;        // line 3: the CSV format
    std::optional<int> check1;          // line 4: 0, 1 or 2

    bool operator==(const Saved&) const = default;
};

// Reads the first four lines of a file's bytes. Lines end with CR LF or a lone LF; a last line
// without an ending (or with its CR alone) counts like one with it; lines after the fourth are
// ignored. Spaces at a line's start and end do not count. Empty when the file has fewer than
// four lines. With cut, the bytes are only the start of a longer file: the line they end in and
// any line after it count as unreadable.
//   lines 1, 2: a colour text (parseColorText);
//   line 3:     "True" or "False" in any case, or a number: an optional sign, then digits with
//               an optional fraction ("1", "-1", "+0.5", ".5", "2."); non-zero is true;
//   line 4:     a number of that form whose value is one of 0, 1, 2 ("1", "01", "+1", "1.0").
std::optional<Saved> parse(std::string_view bytes, bool cut = false);

// The file's bytes: the two hex box texts as they are, "True" or "False", and the check box's
// value in print form (" 1 "), each line ending with CR LF.
std::string compose(std::string_view colorMo2, std::string_view colorHa2, bool option1, int check1);

}  // namespace core::SetLines
