#include "core/MagicSquare.h"

#include <algorithm>

namespace core::MagicSquare {
namespace {

int floorMod(int value, int n)
{
    const int r = value % n;
    return r < 0 ? r + n : r;
}

// The walk's square of odd order n, with offset added to every cell. Along a row both terms of
// the closed form rise, by 1 and by 2, so the cells form arithmetic runs of step n + 2 broken only
// where a term wraps.
void fillOddRow(std::int32_t* cells, int n, int i, int j0, int j1, std::int32_t offset = 0)
{
    const int m = (n - 1) / 2;
    int a = floorMod(j0 - i + m, n);
    int b = floorMod(2 * j0 - i, n);
    std::int32_t* cell = cells + j0;
    for (int j = j0; j < j1;) {
        const int run = std::min({n - a, (n - b + 1) / 2, j1 - j});
        const std::int32_t start = n * a + b + 1 + offset;
        const std::int32_t step = n + 2;
        // Unrolled: a one-store loop runs at the speed of wherever its few bytes happen to fall.
#pragma GCC unroll 4
        for (int k = 0; k < run; ++k)
            cell[k] = start + k * step;
        cell += run;
        j += run;
        a += run;
        if (a >= n)
            a -= n;
        b += 2 * run;
        if (b >= n)
            b -= n;
    }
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

}  // namespace

void fillRow(std::int32_t* cells, int n, int i, int j0, int j1)
{
    if (n % 2 != 0)
        fillOddRow(cells, n, i, j0, j1);
    else if (n % 4 == 0)
        fillDoublyEvenRow(cells, n, i, j0, j1);
    else
        fillSinglyEvenRow(cells, n, i, j0, j1);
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
