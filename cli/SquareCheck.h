#pragma once

#include <string>

namespace cli {

// What a check found: a magic square, or the first thing that keeps it from being one.
struct Verdict {
    bool magic = false;
    // "magic square of order 5, sum 65", or what fails first: a line that cannot be read, then a
    // row, a column or a diagonal whose sum is not N(N²+1)/2, then a number met twice.
    std::string text;
};

// Reads a square from the descriptor to its end, or to the first line that cannot be read, and
// checks it. It may be CSV text (numbers separated by commas, with any blanks around them, one row
// per line, CR LF or LF line ends) or an HTML page laid out as Kelvane's (a table row per row, a
// number in each cell); the first row gives the order N. It streams: memory holds a few blocks of
// the input, the column sums and one bit per number. Throws core::RuntimeError when a read fails.
Verdict checkSquare(int fd);

}  // namespace cli
