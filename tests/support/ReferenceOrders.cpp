#include "tests/support/ReferenceOrders.h"

#include <QTest>
#include <algorithm>
#include <array>
#include <numeric>
#include <string>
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

std::int64_t wrap(std::int64_t k, std::int64_t n)
{
    return (k % n + n) % n;
}

// Where Conway's letters put the numbers 1 to 4 of their 2 x 2 block, in turn, as (row, column)
// within the block: L top right, bottom left, bottom right, top left; U down the left and up the
// right; X top left, bottom right, bottom left, top right.
using LetterPath = std::array<std::pair<int, int>, 4>;

const LetterPath& letterPath(char letter)
{
    static const LetterPath L = {{{0, 1}, {1, 0}, {1, 1}, {0, 0}}};
    static const LetterPath U = {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
    static const LetterPath X = {{{0, 0}, {1, 1}, {1, 0}, {0, 1}}};
    return letter == 'L' ? L : letter == 'U' ? U : X;
}

// The letter of block (row, column) of the LUX square on a Siamese square of order m.
char luxLetter(int m, int row, int column)
{
    const int k = (m - 1) / 2;
    if (column == k && (row == k || row == k + 1))
        return row == k ? 'U' : 'L';
    return row <= k ? 'L' : row == k + 1 ? 'U' : 'X';
}

// The most-perfect square's key row: 0, 1, ..., n/2 - 1, then n - 1 down to n/2.
std::vector<std::int32_t> keyRow(int n)
{
    std::vector<std::int32_t> key(static_cast<std::size_t>(n / 2));
    std::iota(key.begin(), key.end(), 0);
    for (int x = n - 1; x >= n / 2; --x)
        key.push_back(x);
    return key;
}

// The key row in even rows, its complement to n - 1 in odd ones.
std::int32_t keyGrid(const std::vector<std::int32_t>& key, int i, int j)
{
    const std::int32_t x = key[static_cast<std::size_t>(j)];
    return i % 2 == 0 ? x : static_cast<std::int32_t>(key.size()) - 1 - x;
}

// The permutation s of the pandiagonal squares: for n = 3m, the sums of its numbers at the
// positions of each class mod 3 must be equal. The identity's are m less, equal and m more; each
// exchange moves its difference from one class to another.
std::vector<int> evenedClasses(int n)
{
    std::vector<int> s(static_cast<std::size_t>(n));
    std::iota(s.begin(), s.end(), 0);
    if (n % 3 != 0)
        return s;
    const int m = n / 3;
    std::vector<std::pair<int, int>> exchanges;
    if (m % 3 == 2)
        exchanges = {{0, m}};
    else if (m % 3 == 1)
        exchanges = {{0, m + 1}, {2, 3}};
    else
        exchanges = {{0, 1}, {3, m + 2}, {7, 8}};
    for (const auto& [a, b] : exchanges)
        std::swap(s[static_cast<std::size_t>(a)], s[static_cast<std::size_t>(b)]);
    std::int64_t sums[3] = {};
    for (int x = 0; x < n; ++x)
        sums[x % 3] += s[static_cast<std::size_t>(x)];
    if (sums[0] != sums[1] || sums[1] != sums[2])
        qFatal("the classes of order %d sum to %lld, %lld and %lld", n, static_cast<long long>(sums[0]),
               static_cast<long long>(sums[1]), static_cast<long long>(sums[2]));
    return s;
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

QByteArray file(int n, bool html, std::uint32_t background, std::uint32_t text)
{
    const Square whole = square(n);
    return html ? reference::html(whole, background, text) : csv(whole);
}

QByteArray fileWithABlankInEachRow(int n, const QByteArray& mark)
{
    QByteArray holed;
    int row = 0;
    for (const QByteArray& line : file(n, false).split('\n')) {
        if (line.isEmpty())
            continue;
        QList<QByteArray> fields = line.split(',');
        fields[(row * 37) % n] = mark;
        holed += fields.join(',') + '\n';
        ++row;
    }
    return holed;
}

Square siamese(int n)
{
    if (n % 2 == 0)
        qFatal("%d is not odd", n);
    Square square = empty(n);
    int r = 1;
    int c = (n + 1) / 2;
    for (std::int32_t d = 1; d <= std::int32_t(n) * n; ++d) {
        if (cell(square, r, c) != 0)
            qFatal("the Siamese walk met a filled cell at %d", d);
        cell(square, r, c) = d;
        const int up = r == 1 ? n : r - 1;
        const int right = c == n ? 1 : c + 1;
        if (cell(square, up, right) == 0) {
            r = up;
            c = right;
        } else {
            r = r == n ? 1 : r + 1;
        }
    }
    return square;
}

Square lux(int n)
{
    if (n % 4 != 2 || n < 6)
        qFatal("%d is not 4k + 2 from 6", n);
    const int m = n / 2;
    const int k = (m - 1) / 2;
    const Square base = siamese(m);
    // k + 1 rows of L, one of U, k - 1 of X; then the middle U and the L above it swap.
    std::vector<std::string> letters;
    for (int r = 0; r < m; ++r)
        letters.emplace_back(static_cast<std::size_t>(m), r <= k ? 'L' : r == k + 1 ? 'U' : 'X');
    std::swap(letters[static_cast<std::size_t>(k)][static_cast<std::size_t>(k)],
              letters[static_cast<std::size_t>(k + 1)][static_cast<std::size_t>(k)]);
    Square square = empty(n);
    for (int r = 0; r < m; ++r) {
        for (int c = 0; c < m; ++c) {
            std::int32_t next = 4 * (base.at(r + 1, c + 1) - 1) + 1;
            for (const auto& [dr, dc] : letterPath(letters[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]))
                cell(square, 2 * r + 1 + dr, 2 * c + 1 + dc) = next++;
        }
    }
    return square;
}

Square mostPerfect(int n)
{
    if (n % 4 != 0)
        qFatal("%d is not divisible by 4", n);
    const std::vector<std::int32_t> key = keyRow(n);
    Square square = empty(n);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            cell(square, r + 1, c + 1) = keyGrid(key, r, c) + n * keyGrid(key, c, r) + 1;
    return square;
}

Square pandiagonal(int n)
{
    if (n % 4 == 0)
        return mostPerfect(n);
    if (n % 2 == 0 || n == 3)
        qFatal("no pandiagonal square of order %d is built here", n);
    const std::vector<int> s = evenedClasses(n);
    std::vector<std::int32_t> a;
    std::vector<std::int32_t> b;
    for (int j = 0; j < n; ++j) {
        a.push_back(s[static_cast<std::size_t>(2 * j % n)]);
        b.push_back(s[static_cast<std::size_t>((n - 2 * j % n) % n)]);
    }
    Square square = empty(n);
    for (int r = 1; r <= n; ++r) {
        for (int c = 1; c <= n; ++c)
            cell(square, r, c) = n * a[static_cast<std::size_t>(c - 1)] + b[static_cast<std::size_t>(c - 1)] + 1;
        std::rotate(a.begin(), a.end() - (n - 1) / 2, a.end());
        std::rotate(b.begin(), b.end() - (n + 1) / 2, b.end());
    }
    return square;
}

Square square(Method method, int n)
{
    switch (method) {
    case Method::Walk:
        return walk(n);
    case Method::Complement:
        return doublyEven(n);
    case Method::Strachey:
        return singlyEven(n);
    case Method::Lux:
        return lux(n);
    case Method::Pandiagonal:
        return pandiagonal(n);
    case Method::MostPerfect:
        return mostPerfect(n);
    }
    qFatal("no such method");
}

std::vector<std::int32_t> row(Method method, int n, int i)
{
    std::vector<std::int32_t> cells(static_cast<std::size_t>(n));
    if (method == Method::Lux) {
        const int m = n / 2;
        const int h = (m - 1) / 2;
        for (int j = 0; j < n; ++j) {
            const int r = i / 2;
            const int c = j / 2;
            const std::int64_t v = m * wrap(r + c - h, m) + wrap(r + 2 * c + 1, m) + 1;
            const LetterPath& path = letterPath(luxLetter(m, r, c));
            const auto place = std::find(path.begin(), path.end(), std::pair(i % 2, j % 2)) - path.begin();
            cells[static_cast<std::size_t>(j)] = static_cast<std::int32_t>(4 * (v - 1) + place + 1);
        }
    } else if (method == Method::MostPerfect || (method == Method::Pandiagonal && n % 4 == 0)) {
        const std::vector<std::int32_t> key = keyRow(n);
        for (int j = 0; j < n; ++j)
            cells[static_cast<std::size_t>(j)] = keyGrid(key, i, j) + n * keyGrid(key, j, i) + 1;
    } else if (method == Method::Pandiagonal) {
        const std::vector<int> s = evenedClasses(n);
        const auto at = [&](std::int64_t x) { return s[static_cast<std::size_t>(wrap(x, n))]; };
        for (int j = 0; j < n; ++j)
            cells[static_cast<std::size_t>(j)] = n * at(i + 2 * j) + at(i - 2 * j) + 1;
    } else {
        qFatal("no row of its own for the %s method", core::MagicSquare::methodName(method).data());
    }
    return cells;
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
