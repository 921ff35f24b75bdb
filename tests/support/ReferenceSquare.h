#pragma once

// The expected squares and files, worked out here step by step, apart from the program's own
// engine and writer: the walk is the literal one, number by number, and the formats are composed
// line by line.

#include "core/Grid.h"

#include <QByteArray>
#include <cstdint>
#include <vector>

namespace reference {

struct Square {
    int n = 0;
    std::vector<std::int32_t> cells;  // (n + 1)², row-major, row 0 and column 0 left 0
    std::int32_t at(int r, int c) const { return cells[static_cast<std::size_t>(r) * (n + 1) + c]; }
};

Square walk(int n);
// The square in the program's own grid type, for handing to the writer.
core::Grid grid(const Square& square);

QByteArray csv(const Square& square);
// background and text: colour values 0x00BBGGRR.
QByteArray html(const Square& square, std::uint32_t background = 0xFFFFFF, std::uint32_t text = 0x000000);

}  // namespace reference
