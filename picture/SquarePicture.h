#pragma once

#include "core/RowWriter.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

// The picture of an N x N square as a PNG file, each cell's value from 1 to N² in the viridis
// colour map, written row by row as the rows of the square come, so memory stays at a few rows
// whatever the order.
//
// Colours: a value v (or a pixel's mean value) takes the position x = 255 (v - 1) / (N² - 1) along
// the map's 256 entries (x = 0 for N = 1), so 1 is entry 0, dark violet, and N² entry 255, yellow.
// Between entries the colour is interpolated linearly: with i = floor(x) (at most 254) and
// f = x - i, each channel is e[i] + f (e[i + 1] - e[i]), then scaled by 255 and rounded to the
// nearest byte, halves up.
//
// Size: a width W for an order N either enlarges, each cell a square of W / N whole pixels (W a
// multiple of N), or reduces by area averaging (W < N): pixel p across covers the stretch
// [p N / W, (p + 1) N / W) of the square's columns, pixel q down the same of its rows, and shows
// the mean of the cells under it, each counted by the part of its area under the pixel. A cell cut
// by a pixel's edge thus counts in both pixels, by its share in each.
namespace picture {

// The sizes that may be asked for, in pixels across.
inline constexpr int MinWidth = 1;
inline constexpr int MaxWidth = 16384;

inline constexpr unsigned char BlankGrey = 0x80;

// The picture's width, and height, in pixels for order n (from 1), by these rules:
// - with size, the width asked for (MinWidth..MaxWidth), the largest the picture may be: below
//   size cells across, each cell is a square of floor(size / n) pixels, so the picture is
//   n floor(size / n) pixels across, at most size (and above size / 2); from size cells up, the
//   picture is size pixels across, by area averaging (exactly one pixel per cell at n = size);
// - without a size: below 512 cells, each cell a square of ceil(512 / n) pixels, so at least 512
//   across; one pixel per cell from 512 to 4096; above 4096, 4096 across by area averaging.
int pictureWidth(int n, std::optional<int> size);

// Fills cells[0..n) with row i (from 0) of the square. It is called from several threads at once,
// each time for another row. A cell of 0 is a blank, a puzzle's cell to fill in: where cells are
// enlarged, it is drawn neutral grey, BlankGrey in each channel, which no colour of the map is.
using RowFill = std::function<void(int i, std::int32_t* cells)>;

// Writes the whole PNG of the order-n square to the open descriptor fd: 8-bit RGB, not interlaced,
// width x width pixels (width a multiple of n, or below n), with the title "N×Nの魔法陣" (iTXt,
// UTF-8) and the software "Kelvane <version>" (tEXt). written is told the size of every write,
// rowsDone how many of the n rows of the square are in the picture so far. Throws RuntimeError with
// the errno of the first write that fails, or ENOMEM when memory runs out; libpng's own errors
// become a RuntimeError whose what() is libpng's message. What was written before a failure stays.
// Throws std::invalid_argument for an order outside 1..core::MagicSquare::MaxOrder, or a width it
// cannot draw.
void writeSquarePicture(int fd, int n, const RowFill& rows, int width, std::string_view version,
                        const core::WrittenBytes& written = {}, const std::function<void(int)>& rowsDone = {});

}  // namespace picture
