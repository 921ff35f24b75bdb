#include "tests/support/ReferenceCompletion.h"

#include <functional>

namespace reference {

std::vector<Matrix> completions(const Matrix& partial, std::size_t most, const Properties& required)
{
    const int n = partial.n;
    const std::int64_t squared = std::int64_t(n) * n;
    const std::int64_t s = n * (squared + 1) / 2;
    const auto cellOf = [n](int i, int j) { return static_cast<std::size_t>(i) * n + j; };

    // The lines as lists of cells, and the lines through each cell.
    std::vector<std::vector<std::size_t>> lines;
    for (int i = 0; i < n; ++i) {
        std::vector<std::size_t> row, column;
        for (int k = 0; k < n; ++k) {
            row.push_back(cellOf(i, k));
            column.push_back(cellOf(k, i));
        }
        lines.push_back(row);
        lines.push_back(column);
        if (required.pandiagonal || required.mostPerfect) {
            std::vector<std::size_t> down, up;
            for (int k = 0; k < n; ++k) {
                down.push_back(cellOf(k, (i + k) % n));
                up.push_back(cellOf(k, (i - k + n) % n));
            }
            lines.push_back(down);
            lines.push_back(up);
        }
    }
    std::vector<std::size_t> diagonal, antidiagonal;
    for (int k = 0; k < n; ++k) {
        diagonal.push_back(cellOf(k, k));
        antidiagonal.push_back(cellOf(k, n - 1 - k));
    }
    lines.push_back(diagonal);
    lines.push_back(antidiagonal);
    std::vector<std::vector<std::size_t>> through(partial.cells.size());
    for (std::size_t l = 0; l < lines.size(); ++l)
        for (const std::size_t cell : lines[l])
            through[cell].push_back(l);

    Matrix m = partial;
    std::vector<bool> used(static_cast<std::size_t>(squared) + 1);
    std::vector<std::int64_t> sum(lines.size());
    std::vector<int> open(lines.size());
    for (std::size_t k = 0; k < m.cells.size(); ++k) {
        const std::int64_t v = m.cells[k];
        if (v != 0 && (v < 1 || v > squared || used[static_cast<std::size_t>(v)]))
            return {};
        if (v != 0)
            used[static_cast<std::size_t>(v)] = true;
        for (const std::size_t l : through[k]) {
            sum[l] += v;
            open[l] += v == 0 ? 1 : 0;
        }
    }

    std::vector<Matrix> found;
    const std::function<void()> fill = [&] {
        if (found.size() >= most)
            return;
        // The blank whose lines have the fewest blanks left.
        std::size_t next = m.cells.size();
        int fewest = n + 1;
        for (std::size_t k = 0; k < m.cells.size(); ++k) {
            if (m.cells[k] != 0)
                continue;
            for (const std::size_t l : through[k])
                if (open[l] < fewest) {
                    fewest = open[l];
                    next = k;
                }
        }
        if (next == m.cells.size()) {
            const Properties p = properties(m);
            if (p.magic && p.normal && p.sum == s && (!required.associative || p.associative) &&
                (!required.pandiagonal || p.pandiagonal) && (!required.mostPerfect || p.mostPerfect))
                found.push_back(m);
            return;
        }
        const auto fits = [&](std::int64_t v) {
            if (used[static_cast<std::size_t>(v)])
                return false;
            for (const std::size_t l : through[next]) {
                const std::int64_t after = sum[l] + v;
                const int left = open[l] - 1;
                if (after + left > s || after + left * squared < s || (left == 0 && after != s))
                    return false;
            }
            return true;
        };
        const auto place = [&](std::int64_t v) {
            used[static_cast<std::size_t>(v)] = true;
            m.cells[next] = v;
            for (const std::size_t l : through[next])
                sum[l] += v, --open[l];
            fill();
            for (const std::size_t l : through[next])
                sum[l] -= v, ++open[l];
            m.cells[next] = 0;
            used[static_cast<std::size_t>(v)] = false;
        };
        if (fewest == 1) {
            for (const std::size_t l : through[next])
                if (open[l] == 1) {
                    const std::int64_t v = s - sum[l];
                    if (v >= 1 && v <= squared && fits(v))
                        place(v);
                    return;
                }
        }
        for (std::int64_t v = 1; v <= squared; ++v)
            if (fits(v))
                place(v);
    };
    fill();
    return found;
}

}  // namespace reference
