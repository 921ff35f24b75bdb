#pragma once

#include "core/Grid.h"

#include <cstdint>

// The magic squares of every order, each row computed on its own from a closed form, so a square
// can be had row by row without ever being held whole. With i and j the row and the column
// counted from 0:
// - odd N, the diagonal walk's square: with m = (N - 1) / 2, cell (i, j) holds
//   N * ((j - i + m) mod N) + ((2j - i) mod N) + 1;
// - N divisible by 4: N * i + j + 1, replaced by N² + 1 - (N * i + j + 1) where i mod 4 = j mod 4
//   or (i mod 4) + (j mod 4) = 3 (the cells on the diagonals of every 4 x 4 block);
// - N = 4k + 2, Strachey's square: the walk's square M of order p = N / 2, with k = (p - 1) / 2, in
//   four quadrants: top left M, bottom right M + p², top right M + 2p², bottom left M + 3p². In every
//   row of the top half the first k columns are exchanged between the top-left and bottom-left
//   quadrants, in its middle row (row k) columns 1 to k instead; in every row the last k - 1
//   columns are exchanged between the top-right and bottom-right quadrants.
// There is no magic square of order 2.
namespace core::MagicSquare {

// The largest order whose numbers, up to N², fit 32 bits.
inline constexpr int MaxOrder = 46340;

constexpr bool exists(int n)
{
    return n >= 1 && n <= MaxOrder && n != 2;
}

// Writes cells j0..j1-1 of row i of the order-n square to cells[j0..j1-1]. The order must exist.
void fillRow(std::int32_t* cells, int n, int i, int j0, int j1);

// Fills the cells with row-major index first..last-1 of the N x N square, index (r-1)*N + (c-1).
void fillCells(Grid& grid, std::int64_t first, std::int64_t last);

inline void fill(Grid& grid)
{
    const std::int64_t n = grid.order();
    fillCells(grid, 0, n * n);
}

}  // namespace core::MagicSquare
