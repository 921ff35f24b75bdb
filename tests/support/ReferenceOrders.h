#pragma once

// The even squares worked out here step by step, apart from the program's closed forms: the
// doubly even one by complementing the diagonals of every 4 x 4 block of the counted square, the
// singly even one by Strachey's quadrant copies and column exchanges done literally on the literal
// walk of ReferenceSquare.

#include "tests/support/ReferenceSquare.h"

#include <QString>

namespace reference {

// N divisible by 4.
Square doublyEven(int n);
// N = 4k + 2, from 6.
Square singlyEven(int n);
// Any order from 1 but 2: walk(), doublyEven() or singlyEven().
Square square(int n);

// What keeps the square from being magic (a line whose sum is not N(N²+1)/2, a number outside 1 to
// N² or met twice), or an empty text for a magic square.
QString magicProblem(const Square& square);

}  // namespace reference
