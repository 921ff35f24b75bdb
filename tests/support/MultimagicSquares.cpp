#include "tests/support/MultimagicSquares.h"

#include <bit>

namespace reference {

Matrix pfeffermann()
{
    return Matrix{8, {56, 34, 8,  57, 18, 47, 9,  31, 33, 20, 54, 48, 7,  29, 59, 10, 26, 43, 13, 23, 64, 38,
                      4,  49, 19, 5,  35, 30, 53, 12, 46, 60, 15, 25, 63, 2,  41, 24, 50, 40, 6,  55, 17, 11,
                      36, 58, 32, 45, 61, 16, 42, 52, 27, 1,  39, 22, 44, 62, 28, 37, 14, 51, 21, 3}};
}

Matrix trimagic32()
{
    // Row i and column j, as vectors of 5 bits, give the 10 bits of the cell's number less 1 by a
    // linear map over GF(2): bit t is (rowBits[t] . i) + (columnBits[t] . j). Along a row the bits
    // run through the vectors columnBits . j, along a column through rowBits . i, along the main
    // diagonal through (rowBits + columnBits) . i, and along the other (j is i with every bit
    // flipped) through the same plus a constant. Where every three of a line's 10 vectors are
    // linearly independent, every three bits of its numbers take each of their 8 values equally
    // often; a number, its square and its cube are sums of terms of at most three bits each, so
    // every line's sum of each is the same. The map is one to one, so the square is normal. These
    // rows were found by a search for ones that meet the conditions.
    constexpr unsigned rowBits[10] = {10, 1, 19, 28, 30, 3, 26, 24, 21, 14};
    constexpr unsigned columnBits[10] = {31, 24, 2, 11, 12, 21, 4, 18, 5, 3};
    Matrix a{32, std::vector<std::int64_t>(32 * 32)};
    for (unsigned i = 0; i < 32; ++i)
        for (unsigned j = 0; j < 32; ++j) {
            std::int64_t number = 0;
            for (int t = 0; t < 10; ++t)
                number |= std::int64_t((std::popcount(rowBits[t] & i) + std::popcount(columnBits[t] & j)) & 1) << t;
            a.at(static_cast<int>(i), static_cast<int>(j)) = number + 1;
        }
    return a;
}

}  // namespace reference
