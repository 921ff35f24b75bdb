#pragma once

#include <string>
#include <string_view>

// The lines of the HTML page around its table rows.
namespace core {

// The page's lines up to the table's start tag, the title "N×Nの魔法陣" in Shift-JIS. The colours
// are in the page's form (htmlColor).
std::string htmlHead(int n, std::string_view background, std::string_view text);

// The lines after the last row.
std::string_view htmlTail();

}  // namespace core
