#pragma once

// The squares of every method worked out here step by step, apart from the program's closed
// forms: the doubly even one by complementing the diagonals of every 4 x 4 block of the counted
// square, the singly even one by Strachey's quadrant copies and column exchanges done literally on
// the literal walk of ReferenceSquare; Conway's LUX square by filling each 2 x 2 block by its
// letter on the literal Siamese walk; the pandiagonal squares by rotating the rows of two Latin
// squares one by one and superposing them; the most-perfect squares by copying a key row and its
// complement down the square and superposing its transpose.

#include "core/MagicSquare.h"
#include "tests/support/ReferenceSquare.h"

#include <QString>
#include <cstdint>
#include <vector>

namespace reference {

using core::MagicSquare::Method;

// N divisible by 4.
Square doublyEven(int n);
// N = 4k + 2, from 6.
Square singlyEven(int n);
// Any order from 1 but 2: walk(), doublyEven() or singlyEven().
Square square(int n);
// The file the program writes of square(n): CSV text, or the HTML page in those colours.
QByteArray file(int n, bool html, std::uint32_t background = 0xFFFFFF, std::uint32_t text = 0x000000);
// file(n, false) with one cell of each row, in column (37 i) mod N of row i, a blank: the mark.
QByteArray fileWithABlankInEachRow(int n, const QByteArray& mark);

// The Siamese (de la Loubère) square of odd order: 1 in the middle of the top row, each next
// number up and to the right of the last, wrapping around the edges, or straight below the last
// where that cell is taken.
Square siamese(int n);
// N = 4k + 2, from 6: Conway's LUX square on siamese(N / 2).
Square lux(int n);
// N divisible by 4: the key row 0, 1, ..., N/2 - 1, N - 1, N - 2, ..., N/2 in the even rows and
// its complement to N - 1 in the odd ones, plus N times that grid's transpose, plus 1.
Square mostPerfect(int n);
// Odd N but 3: N * A + B + 1 for two Latin squares whose every row is the row above rotated right,
// A's by (N - 1)/2 places from a first row s(2j mod N), B's by (N + 1)/2 places from a first row
// s(-2j mod N); s is the identity, but for a few exchanges when 3 divides N, that give each class of
// residues mod 3 the same sum. N divisible by 4: mostPerfect().
Square pandiagonal(int n);
// The method's square, of any order it makes.
Square square(Method method, int n);

// Row i (from 0) of the lux, pandiagonal or most-perfect square of order n, each cell worked out on
// its own from the definitions above, for orders too large to build whole: Siamese cell (i, j) of
// order m holds m * ((i + j - (m - 1)/2) mod m) + ((i + 2j + 1) mod m) + 1, since its number
// q * m + r (r from 0 to m - 1) lies r steps up and to the right of the cell 2q rows down and q
// columns left of the top row's middle.
std::vector<std::int32_t> row(Method method, int n, int i);

// What keeps the square from being magic (a line whose sum is not N(N²+1)/2, a number outside 1 to
// N² or met twice), or an empty text for a magic square.
QString magicProblem(const Square& square);

}  // namespace reference
