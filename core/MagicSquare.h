#pragma once

#include "core/Grid.h"

#include <cstdint>

// The square that the diagonal walk builds, filled row by row from its closed form:
// with i = r - 1, j = c - 1 and m = (N - 1) / 2, cell (r, c) holds
// N * ((j - i + m) mod N) + ((2j - i) mod N) + 1.
// Row by row touches memory in order; the walk itself jumps to a new page at every step.
namespace core::MagicSquare {

// Fills the cells with row-major index first..last-1 of the N x N square, index (r-1)*N + (c-1).
void fillCells(Grid& grid, std::int64_t first, std::int64_t last);

inline void fill(Grid& grid)
{
    const std::int64_t n = grid.order();
    fillCells(grid, 0, n * n);
}

}  // namespace core::MagicSquare
