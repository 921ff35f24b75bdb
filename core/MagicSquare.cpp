#include "core/MagicSquare.h"

#include <algorithm>
#include <span>
#include <utility>

namespace core::MagicSquare {
namespace {

// Row i of the walk's square of odd order n, columns j0..j1-1, as arithmetic runs: along a row
// both terms of the closed form rise, by 1 and by 2, so the cells rise by n + 2 until a term
// wraps. Calls run(j, count, first) for each run, cells j..j+count-1 holding first, first + n + 2,
// and so on.
template <typename Run>
void forEachOddRun(int n, int i, int j0, int j1, Run&& run)
{
    const int m = (n - 1) / 2;
    int a = floorMod(j0 - i + m, n);
    int b = floorMod(2 * j0 - i, n);
    for (int j = j0; j < j1;) {
        const int count = std::min({n - a, (n - b + 1) / 2, j1 - j});
        run(j, count, n * a + b + 1);
        j += count;
        a += count;
        if (a >= n)
            a -= n;
        b += 2 * count;
        if (b >= n)
            b -= n;
    }
}

// The walk's square of odd order n, with offset added to every cell.
void fillOddRow(std::int32_t* cells, int n, int i, int j0, int j1, std::int32_t offset = 0)
{
    const std::int32_t step = n + 2;
    forEachOddRun(n, i, j0, j1, [&](int j, int count, std::int32_t first) {
        std::int32_t* cell = cells + j;
        const std::int32_t start = first + offset;
        // Unrolled: a one-store loop runs at the speed of wherever its few bytes happen to fall.
#pragma GCC unroll 4
        for (int k = 0; k < count; ++k)
            cell[k] = start + k * step;
    });
}

// Cells from..to-1 of two arithmetic runs interleaved from the even column origin: the columns
// origin + 2t hold even + t * step, the columns origin + 2t + 1 hold odd + t * step.
void fillInterleaved(std::int32_t* cells, int origin, int from, int to, std::int32_t even, std::int32_t odd,
                     std::int32_t step)
{
    int j = from;
    if (j < to && (j - origin) % 2 != 0) {
        cells[j] = odd + (j - origin) / 2 * step;
        ++j;
    }
    even += (j - origin) / 2 * step;
    odd += (j - origin) / 2 * step;
#pragma GCC unroll 4
    for (; j + 2 <= to; j += 2) {
        cells[j] = even;
        cells[j + 1] = odd;
        even += step;
        odd += step;
    }
    if (j < to)
        cells[j] = even;
}

void fillDoublyEvenRow(std::int32_t* cells, int n, int i, int j0, int j1)
{
    const std::int32_t counted = n * i + 1;                   // N * i + j + 1 at j = 0
    const std::int32_t complemented = n * n + 1 - counted;    // N² + 1 - (N * i + j + 1) at j = 0
    // Column j mod 4 says which of the two a cell is: a cell rises by 1, or falls by 1, along the row.
    const int a = i % 4;
    std::int32_t start[4];
    std::int32_t step[4];
    for (int b = 0; b < 4; ++b) {
        const bool complement = b == a || b == 3 - a;
        start[b] = complement ? complemented : counted;
        step[b] = complement ? -1 : 1;
    }
    const auto cell = [&](int j) { return start[j % 4] + step[j % 4] * j; };
    int j = j0;
    for (; j < j1 && j % 4 != 0; ++j)
        cells[j] = cell(j);
    // Whole blocks of four columns, each cell of a block moving on by four.
    std::int32_t block[4];
    for (int b = 0; b < 4; ++b)
        block[b] = cell(j + b);
    for (; j + 4 <= j1; j += 4) {
        for (int b = 0; b < 4; ++b) {
            cells[j + b] = block[b];
            block[b] += 4 * step[b];
        }
    }
    for (; j < j1; ++j)
        cells[j] = cell(j);
}

// Columns [from, to) of row r of the walk's square of order p, those in [e0, e1) with `inside`
// added and the others with `outside`.
void fillQuadrantRow(std::int32_t* cells, int p, int r, int from, int to, int e0, int e1, std::int32_t outside,
                     std::int32_t inside)
{
    const int a = std::clamp(e0, from, to);
    const int b = std::clamp(e1, from, to);
    fillOddRow(cells, p, r, from, a, outside);
    fillOddRow(cells, p, r, a, b, inside);
    fillOddRow(cells, p, r, b, to, outside);
}

void fillSinglyEvenRow(std::int32_t* cells, int n, int i, int j0, int j1)
{
    const int p = n / 2;
    const int k = (p - 1) / 2;
    const std::int32_t q = p * p;
    const bool top = i < p;
    const int r = top ? i : i - p;

    // Left half: M's row r, the top-left quadrant above the bottom-left one, and the exchanged
    // columns the other way round.
    if (const int end = std::min(j1, p); j0 < end) {
        const int exchangedFrom = r == k ? 1 : 0;
        fillQuadrantRow(cells, p, r, j0, end, exchangedFrom, exchangedFrom + k, top ? 0 : 3 * q, top ? 3 * q : 0);
    }
    // Right half, column j - p of M: the top-right quadrant above the bottom-right one, and the
    // last k - 1 columns exchanged.
    if (const int from = std::max(j0, p) - p, to = j1 - p; from < to)
        fillQuadrantRow(cells + p, p, r, from, to, p - k + 1, p, top ? 2 * q : q, top ? q : 2 * q);
}

// Conway's LUX method (J. H. Conway; the encyclopaedia article "Conway's LUX method for magic
// squares") for n = 2m, m = 2k + 1. The Siamese (de la Loubère) square S of order m gives each
// 2 x 2 block of the square one number v: its block holds 4(v - 1) plus 1 to 4 in the order of
// the block's letter. k + 1 rows of blocks are L, one row U and k - 1 rows X; then the middle U is
// swapped with the L above it. Along any row, column or diagonal the 4(v - 1) add up to 8 times
// the sum of the line of S it crosses, less 8m: the same for all, as S is magic. The letters add
// 5 to either row of a block, so 5m to a row; a column of blocks has k + 1 L, one U and k - 1 X,
// whose left cells add 6, 3 and 4 and right cells 4, 7 and 6: 5m either way; and either diagonal,
// through the centre block, meets k L, two U and k - 1 X once the swap has put a U there, adding
// 7, 4 and 3, or 3, 6 and 7: 5m again. So any odd magic square would do as S.
//
// It rests on the Siamese square, as Conway describes it, so that its squares are the published
// ones (the 6 x 6 one begins 32 29 4 1 24 21). The walk's square is the Siamese one upside down:
// it would give magic squares too, but other ones. Row r of S is the walk's row m - 1 - r.
using LetterOrder = LuxLetter;

void fillLuxRow(std::int32_t* cells, int n, int i, int j0, int j1)
{
    const int m = n / 2;
    const int k = (m - 1) / 2;
    const int blockRow = i / 2;
    const int half = i % 2;
    const LetterOrder& letter = blockRow <= k ? LuxL : blockRow == k + 1 ? LuxU : LuxX;
    const std::int32_t* order = letter[half];
    // A run of the Siamese row's numbers, rising by m + 2 from block to block, spreads into two
    // runs rising by 4(m + 2): the blocks' left cells and their right cells.
    const int blocksEnd = j0 < j1 ? (j1 - 1) / 2 + 1 : j0 / 2;
    forEachOddRun(m, m - 1 - blockRow, j0 / 2, blocksEnd, [&](int b, int count, std::int32_t first) {
        const std::int32_t base = 4 * (first - 1);
        fillInterleaved(cells, 2 * b, std::max(j0, 2 * b), std::min(j1, 2 * (b + count)), base + order[0],
                        base + order[1], 4 * (m + 2));
    });
    // The middle U, swapped with the L above it.
    if (blockRow == k || blockRow == k + 1) {
        const std::int32_t* swapped = (blockRow == k ? LuxU : LuxL)[half];
        for (int j = std::max(j0, 2 * k); j < std::min(j1, 2 * k + 2); ++j)
            cells[j] += swapped[j % 2] - order[j % 2];
    }
}

// Pandiagonal squares of odd order n but 3, by the method of two orthogonal cyclic Latin squares
// (de la Hire's; the encyclopaedia article "Pandiagonal magic square"): n * A + B + 1 with
// A = s((i + 2j) mod n), B = s((i - 2j) mod n) and s a permutation of 0..n-1.
// - Normal: (i, j) -> (i + 2j, i - 2j) is one to one mod n, as its determinant -4 is prime to n.
// - Each row, column and broken diagonal of A, and of B, sums to n(n - 1)/2. Along a row, a column
//   and one family of diagonals the argument moves by 2, 1 or -1 a cell, so it meets every residue
//   once. Along the other family (for A those parallel to the leading diagonal, for B the others)
//   it moves by 3. When 3 does not divide n that meets every residue too, and s is the identity.
//   When n = 3m, it meets the residues of one class mod 3 three times each: s must give each class
//   the same sum, m(3m - 1)/2. The identity's sums over the classes 0, 1 and 2 are that less m,
//   that, and that plus m; s exchanges a few numbers across the classes to even them out.
struct Exchanges {
    std::pair<int, int> pairs[3];
    int count;
};

// The numbers s exchanges (it leaves every other one). m is odd; the pairs, named by the classes
// mod 3 of their numbers, move m into class 0 and out of class 2 in all.
Exchanges pandiagonalExchanges(int n)
{
    if (n % 3 != 0)
        return {{}, 0};
    const int m = n / 3;
    switch (m % 3) {
    case 2:  // classes 0 and 2: m
        return {{{0, m}}, 1};
    case 1:  // classes 0 and 2: m + 1, and back 1
        return {{{0, m + 1}, {3, 2}}, 2};
    default:  // classes 0 and 1: 1; classes 0 and 2: m - 1; classes 1 and 2: 1
        return {{{0, 1}, {3, m + 2}, {7, 8}}, 3};
    }
}

void fillPandiagonalOddRow(std::int32_t* cells, int n, int i, int j0, int j1)
{
    // First with s the identity: along the row u = i + 2j rises by 2 and v = i - 2j falls by 2,
    // so n * u + v + 1 forms runs of step 2n - 2 broken only where one of them wraps.
    int u = floorMod(i + 2 * j0, n);
    int v = floorMod(i - 2 * j0, n);
    std::int32_t* cell = cells + j0;
    for (int j = j0; j < j1;) {
        const int run = std::min({(n - u + 1) / 2, v / 2 + 1, j1 - j});
        const std::int32_t start = n * u + v + 1;
        const std::int32_t step = 2 * n - 2;
#pragma GCC unroll 4
        for (int t = 0; t < run; ++t)
            cell[t] = start + t * step;
        cell += run;
        j += run;
        u += 2 * run;
        if (u >= n)
            u -= n;
        v -= 2 * run;
        if (v < 0)
            v += n;
    }
    // Then the exchanges: u, and v, take each number in one column of the row, 2 having the
    // inverse (n + 1) / 2 mod n.
    const Exchanges exchanges = pandiagonalExchanges(n);
    const std::int64_t halve = (n + 1) / 2;
    const auto patch = [&](std::int64_t twiceJ, std::int32_t change) {
        const std::int64_t j = (twiceJ % n + n) % n * halve % n;
        if (j >= j0 && j < j1)
            cells[j] += change;
    };
    for (const auto& [x, y] : std::span(exchanges.pairs, static_cast<std::size_t>(exchanges.count))) {
        for (const auto& [from, to] : {std::pair(x, y), std::pair(y, x)}) {
            patch(from - i, n * (to - from));  // where u = from
            patch(i - from, to - from);        // where v = from
        }
    }
}

// Column j of it: down a column u and v both rise by 1, so n * u + v + 1 forms runs of step n + 1
// broken only where one of them wraps; then the exchanges, in the one row where u, or v, takes
// each number.
void fillPandiagonalOddColumn(std::int32_t* cells, int n, int j, int i0, int i1)
{
    int u = floorMod(i0 + 2 * j, n);
    int v = floorMod(i0 - 2 * j, n);
    for (int i = i0; i < i1;) {
        const int run = std::min({n - u, n - v, i1 - i});
        const std::int32_t start = n * u + v + 1;
#pragma GCC unroll 4
        for (int t = 0; t < run; ++t)
            cells[i + t] = start + t * (n + 1);
        i += run;
        u += run;
        if (u >= n)
            u -= n;
        v += run;
        if (v >= n)
            v -= n;
    }
    const Exchanges exchanges = pandiagonalExchanges(n);
    const auto patch = [&](int wrapped, std::int32_t change) {
        const int i = floorMod(wrapped, n);
        if (i >= i0 && i < i1)
            cells[i] += change;
    };
    for (const auto& [x, y] : std::span(exchanges.pairs, static_cast<std::size_t>(exchanges.count))) {
        for (const auto& [from, to] : {std::pair(x, y), std::pair(y, x)}) {
            patch(from - 2 * j, n * (to - from));  // where u = from
            patch(from + 2 * j, to - from);        // where v = from
        }
    }
}

// Most-perfect squares of order n = 4k (Ollerenshaw and Brée's sense: every 2 x 2 block, wrapping
// around, sums to 2(n² + 1), and any two cells n/2 apart along a diagonal to n² + 1), which they
// show are pandiagonal. With key(x) = x below n/2 and 3n/2 - 1 - x from there (0, 1, ...,
// n/2 - 1, n - 1, ..., n/2), so that key(x) + key(x + n/2) = n - 1: n * A + B + 1, where B(i, j)
// is key(j) in even rows and n - 1 - key(j) in odd ones, and A is B's transpose (at order 4 the
// square of the "basic key" method in A. Breedijk's "How to produce perfect magic squares").
// - Normal: two cells with the same A in columns of the same parity have key(i) = key(i'), so
//   i = i', and then the same B gives j = j'. In columns of different parities key(i) = n - 1 -
//   key(i') = key(i' + n/2): the rows are n/2 apart, so of the same parity as n/2 is even, and the
//   same B then gives j = j', against the columns' parities.
// - A 2 x 2 block has a row and a column of each parity, so its A are a, n - 1 - a, a', n - 1 - a'
//   and its B likewise: it sums to 2n(n - 1) + 2(n - 1) + 4 = 2(n² + 1).
// - Cells n/2 apart along a diagonal have rows, and columns, of the same parity, and their A, and
//   their B, are key(x) and key(x + n/2) or both complements: they sum to n(n - 1) + n - 1 + 2.
void fillMostPerfectRow(std::int32_t* cells, int n, int i, int j0, int j1)
{
    const int half = n / 2;
    const int key = i < half ? i : 3 * half - 1 - i;
    const bool evenRow = i % 2 == 0;
    // n * A + 1 in even and in odd columns.
    const std::int32_t even = n * key + 1;
    const std::int32_t odd = n * (n - 1 - key) + 1;
    // Along each half of the row B is first + step * j, with step 1 or -1.
    const auto fillHalf = [&](int from, int to, std::int32_t first, std::int32_t step) {
        fillInterleaved(cells, 0, std::max(from, j0), std::min(to, j1), even + first, odd + first + step, 2 * step);
    };
    if (evenRow) {
        fillHalf(0, half, 0, 1);
        fillHalf(half, n, 3 * half - 1, -1);
    } else {
        fillHalf(0, half, n - 1, -1);
        fillHalf(half, n, -half, 1);
    }
}

// Cell by cell, the same closed forms as the row fills above, for reading a square in any order.
std::int32_t walkCell(int n, int i, int j)
{
    const int m = (n - 1) / 2;
    return n * floorMod(j - i + m, n) + floorMod(2 * j - i, n) + 1;
}

std::int32_t complementCell(int n, int i, int j)
{
    const std::int32_t counted = n * i + j + 1;
    const int a = i % 4;
    const int b = j % 4;
    return a == b || a + b == 3 ? n * n + 1 - counted : counted;
}

// s of the pandiagonal square: the exchanges, both ways, and every other number left.
int pandiagonalSymbol(const Exchanges& exchanges, int x)
{
    for (const auto& [a, b] : std::span(exchanges.pairs, static_cast<std::size_t>(exchanges.count))) {
        if (x == a)
            return b;
        if (x == b)
            return a;
    }
    return x;
}

std::int32_t pandiagonalOddCell(int n, int i, int j)
{
    const Exchanges exchanges = pandiagonalExchanges(n);
    return n * pandiagonalSymbol(exchanges, floorMod(i + 2 * j, n)) + pandiagonalSymbol(exchanges, floorMod(i - 2 * j, n)) + 1;
}

std::int32_t mostPerfectCell(int n, int i, int j)
{
    const int half = n / 2;
    const auto key = [&](int x) { return x < half ? x : 3 * half - 1 - x; };
    const int a = j % 2 == 0 ? key(i) : n - 1 - key(i);
    const int b = i % 2 == 0 ? key(j) : n - 1 - key(j);
    return n * a + b + 1;
}

// Column j of the walk's square, cells i0..i1-1: down a column both terms of the closed form fall
// by 1, so the cells fall by n + 1 until one of them wraps.
void fillOddColumn(std::int32_t* cells, int n, int j, int i0, int i1)
{
    const int m = (n - 1) / 2;
    int a = floorMod(j - i0 + m, n);
    int b = floorMod(2 * j - i0, n);
    for (int i = i0; i < i1;) {
        const int count = std::min({a + 1, b + 1, i1 - i});
        const std::int32_t start = n * a + b + 1;
#pragma GCC unroll 4
        for (int t = 0; t < count; ++t)
            cells[i + t] = start - t * (n + 1);
        i += count;
        a -= count;
        if (a < 0)
            a += n;
        b -= count;
        if (b < 0)
            b += n;
    }
}

}  // namespace

std::string_view methodName(Method method)
{
    switch (method) {
    case Method::Walk:
        return "walk";
    case Method::Complement:
        return "complement";
    case Method::Strachey:
        return "strachey";
    case Method::Lux:
        return "lux";
    case Method::Pandiagonal:
        return "pandiagonal";
    case Method::MostPerfect:
        return "most-perfect";
    }
    return {};
}

std::optional<Method> methodNamed(std::string_view name)
{
    for (const Method method : Methods)
        if (methodName(method) == name)
            return method;
    return std::nullopt;
}

std::string_view ordersTaken(Method method)
{
    switch (method) {
    case Method::Walk:
        return "odd orders";
    case Method::Complement:
    case Method::MostPerfect:
        return "orders divisible by 4";
    case Method::Strachey:
    case Method::Lux:
        return "orders 6, 10, 14, ... (4k + 2)";
    case Method::Pandiagonal:
        return "1 and every order from 4 up that is not 4k + 2";
    }
    return {};
}

void fillRow(std::int32_t* cells, Method method, int n, int i, int j0, int j1)
{
    switch (method) {
    case Method::Walk:
        fillOddRow(cells, n, i, j0, j1);
        return;
    case Method::Complement:
        fillDoublyEvenRow(cells, n, i, j0, j1);
        return;
    case Method::Strachey:
        fillSinglyEvenRow(cells, n, i, j0, j1);
        return;
    case Method::Lux:
        fillLuxRow(cells, n, i, j0, j1);
        return;
    case Method::Pandiagonal:
        // Orders divisible by 4 take the most-perfect square: every most-perfect square is
        // pandiagonal, and a construction of their own would be more to prove for a square
        // with no property that this one lacks.
        if (n % 2 != 0)
            fillPandiagonalOddRow(cells, n, i, j0, j1);
        else
            fillMostPerfectRow(cells, n, i, j0, j1);
        return;
    case Method::MostPerfect:
        fillMostPerfectRow(cells, n, i, j0, j1);
        return;
    }
}

void fillRow(std::int32_t* cells, int n, int i, int j0, int j1)
{
    fillRow(cells, defaultMethod(n), n, i, j0, j1);
}

std::int32_t cell(Method method, int n, int i, int j)
{
    switch (method) {
    case Method::Walk:
        return walkCell(n, i, j);
    case Method::Complement:
        return complementCell(n, i, j);
    case Method::Strachey: {
        const QuadrantPlace place = stracheyPlace(n, i, j);
        return walkCell(n / 2, place.r, place.c) + place.offset;
    }
    case Method::Lux: {
        // The Siamese square's row r is the walk's row m - 1 - r.
        const LuxPlace place = luxPlace(n, i, j);
        return 4 * (walkCell(n / 2, n / 2 - 1 - place.r, place.c) - 1) + place.letter;
    }
    case Method::Pandiagonal:
        return n % 2 != 0 ? pandiagonalOddCell(n, i, j) : mostPerfectCell(n, i, j);
    case Method::MostPerfect:
        return mostPerfectCell(n, i, j);
    }
    return 0;
}

void fillColumn(std::int32_t* cells, Method method, int n, int j, int i0, int i1)
{
    if (method == Method::Walk) {
        fillOddColumn(cells, n, j, i0, i1);
        return;
    }
    if (method == Method::Pandiagonal && n % 2 != 0) {
        fillPandiagonalOddColumn(cells, n, j, i0, i1);
        return;
    }
    for (int i = i0; i < i1; ++i)
        cells[i] = cell(method, n, i, j);
}

void fillCells(Grid& grid, std::int64_t first, std::int64_t last)
{
    const int n = grid.order();
    while (first < last) {
        const int i = static_cast<int>(first / n);
        const int j0 = static_cast<int>(first % n);
        const int j1 = static_cast<int>(std::min<std::int64_t>(n, j0 + (last - first)));
        fillRow(grid.row(i + 1) + 1, n, i, j0, j1);
        first += j1 - j0;
    }
}

}  // namespace core::MagicSquare
