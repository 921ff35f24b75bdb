#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>

// A square's rows, read one at a time in any layout --check reads, for a reader that takes blank
// cells too (kelvane --solve fills them).
namespace check {

// What reads a square's rows one at a time, in order, where a blank may stand in for a number.
class RowSink {
public:
    virtual ~RowSink() = default;
    // Row `row` (from 0): its numbers (0 where a cell is blank) and its blank columns, ascending.
    virtual void row(int row, std::span<const std::int64_t> numbers, std::span<const int> blanks) = 0;
};

// A fault of the input's layout; what() is the text --check shows after "not a square of numbers: " ("line 3: ...").
class NotASquare : public std::runtime_error { using std::runtime_error::runtime_error; };

// Reads the square on fd in any layout --check reads, blanks allowed, row by row on one thread, and returns its order.
// Throws NotASquare for a fault of the layout, core::RuntimeError when a read fails.
int readRows(int fd, RowSink& sink);

}  // namespace check
