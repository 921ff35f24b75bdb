#pragma once

// What a square of integers is, worked out here plainly over the whole matrix, one definition at a
// time, apart from the program's streaming checker. With S the sum of the first row:
// - semi-magic: every row and every column sums to S;
// - magic: semi-magic, and both main diagonals sum to S;
// - normal: its numbers are 1 to N², each once;
// - associative: magic, and every cell and its mirror through the centre sum to 2S/N;
// - pandiagonal: magic, and all 2N broken diagonals, in both directions, sum to S;
// - most-perfect: pandiagonal, N divisible by 4, every 2 x 2 block (wrapping around) sums to
//   4S/N, and every two cells N/2 apart along a diagonal (indices mod N) sum to 2S/N;
// - bimagic: magic, and the squares of the numbers of every row, column and both main diagonals
//   have one sum; trimagic: bimagic, and their cubes too;
// - in standard form: magic, and in Frénicle's standard form as ReferenceSymmetries has it.

#include "tests/support/ReferenceSquare.h"

#include <QString>
#include <cstdint>
#include <vector>

namespace reference {

// Any square of integers, row-major, rows and columns counted from 0.
struct Matrix {
    int n = 0;
    std::vector<std::int64_t> cells;
    std::int64_t at(int i, int j) const { return cells[static_cast<std::size_t>(i) * n + j]; }
    std::int64_t& at(int i, int j) { return cells[static_cast<std::size_t>(i) * n + j]; }
};

Matrix matrix(const Square& square);

struct Properties {
    __int128 sum = 0;  // of the first row
    bool semiMagic = false;
    bool magic = false;
    bool normal = false;
    bool associative = false;
    bool pandiagonal = false;
    bool mostPerfect = false;
    bool bimagic = false;
    bool trimagic = false;
    bool standardForm = false;

    bool operator==(const Properties&) const = default;
};

Properties properties(const Matrix& square);

// The properties a magic square has, named and in order as the program names them
// ("normal, associative"), or "not magic" / "semi-magic" for a square that is not magic.
QString describe(const Properties& properties);

// As CSV, the numbers of a row separated by commas, each line ended by LF.
QByteArray csv(const Matrix& square);

}  // namespace reference
