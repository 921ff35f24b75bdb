#pragma once

#include "core/Grid.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

// The magic squares of every order, each row computed on its own from a closed form, so a square
// can be had row by row without ever being held whole. Every order but 2 has a square by one
// method or more; each method's closed form, and why it is magic, is with its fill in
// MagicSquare.cpp.
// With i and j the row and the column counted from 0, the default methods are:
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

enum class Method {
    Walk,         // odd orders: the window's diagonal walk
    Complement,   // orders divisible by 4: GNU Octave's magic(n)
    Strachey,     // orders 4k + 2: Strachey's quadrants of the walk's square
    Lux,          // orders 4k + 2: Conway's LUX method on the Siamese square
    Pandiagonal,  // 1 and every order from 4 that is not 4k + 2: every broken diagonal sums too
    MostPerfect,  // orders divisible by 4: most-perfect in Ollerenshaw and Brée's sense
};

// Every method, in that order.
inline constexpr std::array<Method, 6> Methods = {
    Method::Walk, Method::Complement, Method::Strachey, Method::Lux, Method::Pandiagonal, Method::MostPerfect,
};

// "walk", "complement", "strachey", "lux", "pandiagonal", "most-perfect".
std::string_view methodName(Method method);
// The method of that name, spelt exactly as methodName() spells it.
std::optional<Method> methodNamed(std::string_view name);

// The orders the method takes, as the end of a sentence: "odd orders", "orders divisible by 4",
// "orders 6, 10, 14, ... (4k + 2)", "1 and every order from 4 up that is not 4k + 2". All of
// them are at most MaxOrder.
std::string_view ordersTaken(Method method);

// Whether the method makes a square of order n.
constexpr bool makes(Method method, int n)
{
    if (n < 1 || n > MaxOrder)
        return false;
    switch (method) {
    case Method::Walk:
        return n % 2 != 0;
    case Method::Complement:
    case Method::MostPerfect:
        return n % 4 == 0;
    case Method::Strachey:
    case Method::Lux:
        return n % 4 == 2 && n >= 6;
    case Method::Pandiagonal:
        return n == 1 || (n >= 4 && n % 4 != 2);
    }
    return false;
}

// The method for order n when none is asked for: the walk for odd orders, the complement square
// for orders divisible by 4, Strachey's for the others.
constexpr Method defaultMethod(int n)
{
    if (n % 2 != 0)
        return Method::Walk;
    return n % 4 == 0 ? Method::Complement : Method::Strachey;
}

// Writes cells j0..j1-1 of row i of the method's order-n square to cells[j0..j1-1], and nothing
// else. The method must make the order.
void fillRow(std::int32_t* cells, Method method, int n, int i, int j0, int j1);

// The same, by the order's default method. The order must exist.
void fillRow(std::int32_t* cells, int n, int i, int j0, int j1);

// value mod n, from 0 to n - 1 whatever the sign of value: the closed forms' Latin squares wrap round so.
inline int floorMod(int value, int n)
{
    const int r = value % n;
    return r < 0 ? r + n : r;
}

// Cell (i, j) of the method's order-n square, counted from 0, from the same closed form. The
// method must make the order.
std::int32_t cell(Method method, int n, int i, int j);

// Strachey's and Conway's LUX squares hold, at each cell, a number of a smaller odd magic square
// of order N/2 (the walk's square, or the Siamese one), shifted: any odd magic square there gives
// a magic square of order N, as MagicSquare.cpp shows. Cell (i, j) of Strachey's square is
// M(r, c) + offset, M the square of order N/2; cell (i, j) of the LUX square is 4(S(r, c) - 1) +
// letter, S the square of order N/2 (the Siamese square, in the method's own).
struct QuadrantPlace {
    int r;
    int c;
    std::int32_t offset;
};

// Strachey's exchanges (MagicSquare.cpp): with p = N/2 and k = (p - 1)/2, in every row of the top
// half the first k columns of the left half come from the other quadrant, in its middle row (row k)
// columns 1 to k instead, and in every row the last k - 1 columns of the right half.
inline QuadrantPlace stracheyPlace(int n, int i, int j)
{
    const int p = n / 2;
    const int k = (p - 1) / 2;
    const std::int32_t q = p * p;
    const bool top = i < p;
    const int r = top ? i : i - p;
    if (j < p) {
        const int exchangedFrom = r == k ? 1 : 0;
        const bool exchanged = j >= exchangedFrom && j < exchangedFrom + k;
        return {r, j, top == exchanged ? 3 * q : 0};
    }
    const int c = j - p;
    const bool exchanged = c >= p - k + 1;
    return {r, c, top == exchanged ? q : 2 * q};
}

// The order in which a LUX block takes 1 to 4: [row of the block][column of the block].
using LuxLetter = std::int32_t[2][2];
inline constexpr LuxLetter LuxL = {{4, 1}, {2, 3}};
inline constexpr LuxLetter LuxU = {{1, 4}, {2, 3}};
inline constexpr LuxLetter LuxX = {{1, 4}, {3, 2}};

struct LuxPlace {
    int r;
    int c;
    std::int32_t letter;
};

// With m = N/2 and k = (m - 1)/2: k + 1 rows of blocks are L, one U, the others X, and the middle
// U swapped with the L above it.
inline LuxPlace luxPlace(int n, int i, int j)
{
    const int k = (n / 2 - 1) / 2;
    const int blockRow = i / 2;
    const int blockColumn = j / 2;
    const bool swapped = blockColumn == k && (blockRow == k || blockRow == k + 1);
    const bool l = swapped ? blockRow == k + 1 : blockRow <= k;
    const bool u = swapped ? blockRow == k : blockRow == k + 1;
    const LuxLetter& letter = l ? LuxL : u ? LuxU : LuxX;
    return {blockRow, blockColumn, letter[i % 2][j % 2]};
}

// Writes cells i0..i1-1 of column j of the method's order-n square to cells[i0..i1-1], and nothing
// else, so that a square can be had column by column as well (turned, it is read so).
void fillColumn(std::int32_t* cells, Method method, int n, int j, int i0, int i1);

// Fills the cells with row-major index first..last-1 of the N x N square, index (r-1)*N + (c-1).
void fillCells(Grid& grid, std::int64_t first, std::int64_t last);

inline void fill(Grid& grid)
{
    const std::int64_t n = grid.order();
    fillCells(grid, 0, n * n);
}

}  // namespace core::MagicSquare
