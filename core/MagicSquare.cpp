#include "core/MagicSquare.h"

#include <algorithm>

namespace core::MagicSquare {
namespace {

int floorMod(int value, int n)
{
    const int r = value % n;
    return r < 0 ? r + n : r;
}

// Columns j0..j1-1 (0-based) of row i. Along a row both terms of the closed form rise, by 1 and
// by 2, so the cells form arithmetic runs of step N + 2 broken only where a term wraps.
void fillRowSegment(std::int32_t* row, int n, int i, int j0, int j1)
{
    const int m = (n - 1) / 2;
    int a = floorMod(j0 - i + m, n);
    int b = floorMod(2 * j0 - i, n);
    std::int32_t* cell = row + 1 + j0;
    for (int j = j0; j < j1;) {
        const int run = std::min({n - a, (n - b + 1) / 2, j1 - j});
        const std::int32_t start = n * a + b + 1;
        const std::int32_t step = n + 2;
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

}  // namespace

void fillCells(Grid& grid, std::int64_t first, std::int64_t last)
{
    const int n = grid.order();
    while (first < last) {
        const int i = static_cast<int>(first / n);
        const int j0 = static_cast<int>(first % n);
        const int j1 = static_cast<int>(std::min<std::int64_t>(n, j0 + (last - first)));
        fillRowSegment(grid.row(i + 1), n, i, j0, j1);
        first += j1 - j0;
    }
}

}  // namespace core::MagicSquare
