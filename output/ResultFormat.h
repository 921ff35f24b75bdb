#pragma once

#include "engine/Grid.h"

#include <QStringView>
#include <string>
#include <string_view>

// The two result formats, written to a descriptor that is already open. Nothing here touches a
// window, so the writer's speed can be measured on its own.
namespace Hozon {

// A hex box text (a 0x00BBGGRR value) as the page's colour attribute "#RRGGBB". Throws
// RuntimeError(TypeMismatch) for a text that is not a hexadecimal colour value.
std::string htmlColour(QStringView hexText);

// The page's lines up to the table's start tag, the title encoded for the file.
std::string htmlHead(int n, std::string_view background, std::string_view text);

// Rows 1..n of the grid, which must be of order n. Throws RuntimeError with the error number of
// the first write that fails; what was written before it stays.
void writeCsv(int fd, const Grid& grid, int n);
void writeHtml(int fd, const Grid& grid, int n, std::string_view head);

}  // namespace Hozon
