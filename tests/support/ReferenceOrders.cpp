#include "tests/support/ReferenceOrders.h"

#include <QTest>
#include <utility>

namespace reference {
namespace {

Square empty(int n)
{
    return {n, std::vector<std::int32_t>(static_cast<std::size_t>(n + 1) * (n + 1), 0)};
}

std::int32_t& cell(Square& square, int r, int c)
{
    return square.cells[static_cast<std::size_t>(r) * (square.n + 1) + c];
}

}  // namespace

Square doublyEven(int n)
{
    if (n % 4 != 0)
        qFatal("%d is not divisible by 4", n);
    Square square = empty(n);
    std::int32_t next = 1;
    for (int r = 1; r <= n; ++r)
        for (int c = 1; c <= n; ++c)
            cell(square, r, c) = next++;
    const std::int32_t complement = std::int32_t(n) * n + 1;
    for (int top = 1; top <= n; top += 4) {
        for (int left = 1; left <= n; left += 4) {
            for (int t = 0; t < 4; ++t) {
                std::int32_t& down = cell(square, top + t, left + t);
                down = complement - down;
                std::int32_t& up = cell(square, top + t, left + 3 - t);
                up = complement - up;
            }
        }
    }
    return square;
}

Square singlyEven(int n)
{
    if (n % 4 != 2 || n < 6)
        qFatal("%d is not 4k + 2 from 6", n);
    const int p = n / 2;
    const int k = (p - 1) / 2;
    const std::int32_t q = std::int32_t(p) * p;
    const Square m = walk(p);
    Square square = empty(n);

    // The quadrants by the rows and columns before them: top left, bottom right, top right and bottom
    // left, each adding p² more than the one before.
    const std::pair<int, int> corners[] = {{0, 0}, {p, p}, {0, p}, {p, 0}};
    for (int quadrant = 0; quadrant < 4; ++quadrant)
        for (int r = 1; r <= p; ++r)
            for (int c = 1; c <= p; ++c)
                cell(square, corners[quadrant].first + r, corners[quadrant].second + c) = m.at(r, c) + quadrant * q;

    const auto exchange = [&](int r, int c) { std::swap(cell(square, r, c), cell(square, r + p, c)); };
    for (int r = 1; r <= p; ++r) {
        // The first k columns; in the middle row (row k counted from 0) columns 1 to k instead.
        const int first = r == k + 1 ? 2 : 1;
        for (int c = first; c < first + k; ++c)
            exchange(r, c);
        // The last k - 1 columns of the right half.
        for (int c = n - (k - 1) + 1; c <= n; ++c)
            exchange(r, c);
    }
    return square;
}

Square square(int n)
{
    if (n % 2 != 0)
        return walk(n);
    return n % 4 == 0 ? doublyEven(n) : singlyEven(n);
}

QString magicProblem(const Square& square)
{
    const int n = square.n;
    const std::int64_t cells = std::int64_t(n) * n;
    const std::int64_t magic = n * (cells + 1) / 2;
    std::vector<bool> seen(static_cast<std::size_t>(cells) + 1, false);
    std::vector<std::int64_t> columns(static_cast<std::size_t>(n) + 1, 0);
    std::int64_t down = 0;
    std::int64_t up = 0;
    for (int r = 1; r <= n; ++r) {
        std::int64_t row = 0;
        for (int c = 1; c <= n; ++c) {
            const std::int32_t v = square.at(r, c);
            if (v < 1 || v > cells)
                return QStringLiteral("%1 at (%2, %3) is outside 1 to %4").arg(v).arg(r).arg(c).arg(cells);
            if (seen[static_cast<std::size_t>(v)])
                return QStringLiteral("%1 at (%2, %3) is there twice").arg(v).arg(r).arg(c);
            seen[static_cast<std::size_t>(v)] = true;
            row += v;
            columns[static_cast<std::size_t>(c)] += v;
        }
        if (row != magic)
            return QStringLiteral("row %1 sums to %2").arg(r).arg(row);
        down += square.at(r, r);
        up += square.at(r, n + 1 - r);
    }
    for (int c = 1; c <= n; ++c)
        if (columns[static_cast<std::size_t>(c)] != magic)
            return QStringLiteral("column %1 sums to %2").arg(c).arg(columns[static_cast<std::size_t>(c)]);
    if (down != magic || up != magic)
        return QStringLiteral("the diagonals sum to %1 and %2").arg(down).arg(up);
    return {};
}

}  // namespace reference
