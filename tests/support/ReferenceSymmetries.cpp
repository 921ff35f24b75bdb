/*
 * Turns and tests matrices cell by cell, and builds the normal magic squares of order 4 by search.
 * The search picks three disjoint sets of four numbers for the upper rows, tries their orders and
 * works out the last row from the columns. It keeps only squares in standard form, with the same
 * conditions as inStandardForm() but tested early to cut the search. turned() then makes eight
 * squares of each one kept.
 */
#include "tests/support/ReferenceSymmetries.h"

#include <algorithm>
#include <bit>

namespace reference {

// Each branch names the cell of a that lands on (i, j); b is separate, so no source cell is
// overwritten before it is read. With rows 1 2 and 3 4, "rotate-90" gives 3 1 and 4 2. A name not
// listed gives a plain copy, as "" does.
Matrix turned(const Matrix& a, const QString& name)
{
    const int n = a.n;
    Matrix b{n, std::vector<std::int64_t>(a.cells.size())};
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            std::int64_t& to = b.at(i, j);
            if (name == QLatin1String("rotate-90"))  // the first column, read upwards, on top
                to = a.at(n - 1 - j, i);
            else if (name == QLatin1String("rotate-180"))
                to = a.at(n - 1 - i, n - 1 - j);
            else if (name == QLatin1String("rotate-270"))  // the last column, read downwards, on top
                to = a.at(j, n - 1 - i);
            else if (name == QLatin1String("flip-rows"))
                to = a.at(n - 1 - i, j);
            else if (name == QLatin1String("flip-columns"))
                to = a.at(i, n - 1 - j);
            else if (name == QLatin1String("transpose"))
                to = a.at(j, i);
            else if (name == QLatin1String("anti-transpose"))
                to = a.at(n - 1 - j, n - 1 - i);
            else
                to = a.at(i, j);
        }
    }
    return b;
}

bool inStandardForm(const Matrix& a)
{
    const int n = a.n;
    // Below order 2 there is no cell to the right of the corner to compare.
    if (n < 2)
        return true;
    const std::int64_t corner = a.at(0, 0);
    // The comparisons are strict, so equal corners or equal neighbours are not in standard form.
    return corner < a.at(0, n - 1) && corner < a.at(n - 1, 0) && corner < a.at(n - 1, n - 1) && a.at(0, 1) < a.at(1, 0);
}

bool distinct(const Matrix& a)
{
    // Sorting a copy brings equal numbers side by side and leaves the matrix as it was.
    std::vector<std::int64_t> sorted = a.cells;
    std::sort(sorted.begin(), sorted.end());
    return std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
}

// Those in Frénicle's standard form, 880 of them, each then turned to its eight: the rows are four
// sets of four numbers summing to 34 that share no number, each in one of its 24 orders, the last
// row's order the one that completes the columns.
std::vector<std::array<std::uint8_t, 16>> orderFourSquares()
{
    std::vector<unsigned> sets;  // bit x for the number x
    // Steps of 2 keep bit 0 clear, as 0 is not among the numbers; bits 1 to 16 stand for 1 to 16.
    for (unsigned m = 0; m < 1u << 17; m += 2)
        if (std::popcount(m) == 4) {
            int sum = 0;
            for (int x = 1; x <= 16; ++x)
                sum += (m >> x & 1) != 0 ? x : 0;
            if (sum == 34)
                sets.push_back(m);
        }
    const auto orders = [](unsigned m) {
        // Filled in ascending order, which next_permutation needs to go through all 24 orders
        // before it returns false.
        std::array<int, 4> row{};
        int k = 0;
        for (int x = 1; x <= 16; ++x)
            if ((m >> x & 1) != 0)
                row[k++] = x;
        std::vector<std::array<int, 4>> all;
        do
            all.push_back(row);
        while (std::next_permutation(row.begin(), row.end()));
        return all;
    };
    std::vector<std::vector<std::array<int, 4>>> ordersOf;
    for (const unsigned m : sets)
        ordersOf.push_back(orders(m));
    std::vector<Matrix> standard;
    for (std::size_t a = 0; a < sets.size(); ++a)
        for (std::size_t b = 0; b < sets.size(); ++b) {
            if ((sets[a] & sets[b]) != 0)
                continue;
            for (std::size_t c = 0; c < sets.size(); ++c) {
                if (((sets[a] | sets[b]) & sets[c]) != 0)
                    continue;
                // 0x1FFFE has bits 1 to 16 set, so this is what the first three rows leave over.
                // Its numbers sum to 136 - 3 * 34 = 34, so the last row needs no test of its sum.
                const unsigned s3 = 0x1FFFE & ~(sets[a] | sets[b] | sets[c]);
                for (const auto& r0 : ordersOf[a]) {
                    // The top-left corner must be below the top-right one; testing it here skips
                    // both inner loops.
                    if (r0[0] > r0[3])
                        continue;
                    for (const auto& r1 : ordersOf[b]) {
                        // The other half of standard form, the cell to the right against the cell
                        // below. The two sets share no number, so they cannot be equal.
                        if (r0[1] > r1[0])
                            continue;
                        for (const auto& r2 : ordersOf[c]) {
                            std::array<int, 4> r3{};
                            unsigned m3 = 0;
                            for (int k = 0; k < 4; ++k) {
                                r3[k] = 34 - r0[k] - r1[k] - r2[k];
                                // The result can run from -11 to 28, so the range is tested before
                                // the shift. A number out of range sets no bit and a repeated one
                                // sets no new bit; either way m3 has fewer than four bits and
                                // cannot equal s3.
                                m3 |= r3[k] >= 1 && r3[k] <= 16 ? 1u << r3[k] : 0;
                            }
                            if (m3 != s3 || r0[0] > r3[0] || r0[0] > r3[3] || r0[0] + r1[1] + r2[2] + r3[3] != 34 ||
                                r0[3] + r1[2] + r2[1] + r3[0] != 34)
                                continue;
                            Matrix square{4, {}};
                            // The cast gives &r3 the same pointer type as the others; a braced
                            // list of mixed types would not compile here.
                            for (const std::array<int, 4>* row : {&r0, &r1, &r2, static_cast<const std::array<int, 4>*>(&r3)})
                                square.cells.insert(square.cells.end(), row->begin(), row->end());
                            standard.push_back(square);
                        }
                    }
                }
            }
        }
    std::vector<std::array<std::uint8_t, 16>> squares;
    // A wrong count gives an empty list, which a caller can tell from the full 880 * 8 = 7040.
    if (standard.size() != 880)
        return squares;
    for (const Matrix& square : standard)
        for (const QString name : {"", "rotate-90", "rotate-180", "rotate-270", "flip-rows", "flip-columns", "transpose",
                                   "anti-transpose"}) {
            const Matrix turnedSquare = turned(square, name);
            std::array<std::uint8_t, 16> cells{};
            std::copy(turnedSquare.cells.begin(), turnedSquare.cells.end(), cells.begin());
            squares.push_back(cells);
        }
    return squares;
}

}  // namespace reference
