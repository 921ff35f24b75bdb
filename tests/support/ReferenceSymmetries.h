#pragma once

// The eight symmetries of a square and Frénicle's standard form, done here cell by cell by hand,
// apart from the program's; and every normal magic square of order 4, found by a search of its
// own, row by row.

#include "tests/support/ReferenceProperties.h"

#include <QString>
#include <array>
#include <cstdint>
#include <vector>

namespace reference {

// The square turned as the name says: "rotate-90", "rotate-180", "rotate-270" (clockwise),
// "flip-rows" (upside down), "flip-columns" (mirrored), "transpose", "anti-transpose", or ""
// for the square itself.
Matrix turned(const Matrix& square, const QString& name);

// Frénicle's standard form: the top-left corner the smallest of the four, the cell right of it
// smaller than the cell below it.
bool inStandardForm(const Matrix& square);

// Whether its numbers are all different.
bool distinct(const Matrix& square);

// Every normal magic square of order 4, as its 16 numbers row by row: the 880 in standard form
// (Frénicle, 1693) and their eight turns each; none if the search finds other than 880.
std::vector<std::array<std::uint8_t, 16>> orderFourSquares();

}  // namespace reference
