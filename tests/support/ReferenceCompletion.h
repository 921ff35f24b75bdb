#pragma once

// The normal magic squares that complete a partly filled square, found here by a plain search of
// its own, apart from the program's solver: the next blank is one on a line with the fewest blanks
// left; a line's last blank takes the one number its sum leaves, any other blank each number not
// used yet that keeps its lines within reach of the sum. Every square found is then judged whole by
// the plain reference of what a square is. Only for the small orders the tests need.

#include "tests/support/ReferenceProperties.h"

#include <cstddef>
#include <vector>

namespace reference {

// The completions of the square (0 for a blank) into normal magic squares that also have the
// properties asked for (associative, pandiagonal, mostPerfect; the rest are ignored), up to `most`.
std::vector<Matrix> completions(const Matrix& partial, std::size_t most, const Properties& required = {});

}  // namespace reference
