#pragma once

#include "check/Tally.h"

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

// What the given cells of a partly filled square tell, taken row by row as a reader hands them
// over: the sum each line has so far and how many blanks it has, which numbers from 1 to N² are
// used (one bit each), and where the blanks are. The given numbers themselves are kept only when
// asked for (4 bytes a cell, and more only for a number beyond 32 bits): the rules beyond the lines
// join cells far apart, and a held square is written out without reading the input again.
namespace solve {

// The rules a completion must meet besides being a normal magic square.
struct Rules {
    bool associative = false;  // every cell and its mirror through the centre sum to N² + 1
    bool pandiagonal = false;  // all 2N broken diagonals sum to the magic sum
    bool mostPerfect = false;  // pandiagonal, every 2 x 2 block sums to 2(N² + 1), cells N/2 apart along a
                               // diagonal to N² + 1

    bool beyondLines() const { return associative || mostPerfect; }
};

struct Cell {
    int row = 0;  // from 0
    int column = 0;
    friend bool operator==(const Cell&, const Cell&) = default;
};

// The lines of an order-n square, by index as check::lineName names them: rows 0..n-1, columns
// n..2n-1, the diagonal from the top left 2n, the one from the top right 2n + 1, then where the
// broken diagonals count, those down to the right by (column - row) mod n from 2n + 2 and those down
// to the left by (row + column) mod n from 3n + 2.
namespace Line {
inline int row(int r) { return r; }
inline int column(int n, int c) { return n + c; }
inline int down(int n) { return 2 * n; }
inline int up(int n) { return 2 * n + 1; }
inline int brokenDown(int n, int k) { return 2 * n + 2 + k; }
inline int brokenUp(int n, int k) { return 3 * n + 2 + k; }
inline int count(int n, bool broken) { return broken ? 4 * n + 2 : 2 * n + 2; }
}  // namespace Line

class Givens {
public:
    // The lines of the rules (the broken diagonals where pandiagonal or most-perfect is asked for).
    // holdCells keeps every number given; the rules beyond the lines need it.
    Givens(int n, const Rules& rules, bool holdCells);

    // Row r, the rows in order from 0: its numbers (0 where a cell is blank) and its blank columns,
    // ascending.
    void addRow(int r, std::span<const std::int64_t> numbers, std::span<const int> blanks);

    int order() const { return n_; }
    const Rules& rules() const { return rules_; }
    bool holdsCells() const { return !cells_.empty(); }
    // Where a held number does not fit 32 bits (or is this one), it is kept apart.
    static constexpr std::int32_t Wide = std::numeric_limits<std::int32_t>::min();
    // A held cell's number, 0 for a blank.
    std::int64_t cell(int r, int c) const
    {
        const std::size_t k = static_cast<std::size_t>(r) * static_cast<std::size_t>(n_) + static_cast<std::size_t>(c);
        return cells_[k] != Wide ? cells_[k] : wide_.at(k);
    }
    // A held row's numbers, where each of them fits 32 bits, as every number of a square with a
    // completion does (Wide stands for one that does not).
    std::span<const std::int32_t> narrowRow(int r) const
    {
        return std::span(cells_).subspan(static_cast<std::size_t>(r) * static_cast<std::size_t>(n_), static_cast<std::size_t>(n_));
    }

    const std::vector<Cell>& blanks() const { return blanks_; }
    int lines() const { return static_cast<int>(lineSums_.size()); }
    __int128 lineSum(int line) const
    {
        const auto k = static_cast<std::size_t>(line);
        return lineSums_[k] + (line >= n_ && line < 2 * n_ ? columnParts_[k - static_cast<std::size_t>(n_)] : 0);
    }
    int lineBlanks(int line) const { return lineBlanks_[static_cast<std::size_t>(line)]; }
    // Whether a number from 1 to N² is given.
    bool used(std::int64_t number) const { return used_->marked(static_cast<std::uint64_t>(number)); }
    // The numbers from 1 to N² not given, in order, at most `most` of them.
    std::vector<std::int64_t> unused(std::size_t most) const { return used_->missing(most); }
    // The first number given outside 1 to N², else the smallest given twice: "row 1, column 3 holds
    // 40, a number beyond 16", "17 is given twice".
    std::optional<std::string> numberFault() const;

    // A hash of a row's numbers, in order, blanks as 0: a file read again must give each row's
    // back, or it changed between the reads. Kept where the cells are not held.
    static std::uint64_t fingerprint(std::span<const std::int64_t> numbers);
    std::uint64_t rowFingerprint(int r) const { return rowPrints_[static_cast<std::size_t>(r)]; }

private:
    int n_;
    Rules rules_;
    std::vector<std::int32_t> cells_;
    std::map<std::size_t, std::int64_t> wide_;  // the held numbers beyond 32 bits (and Wide itself), by cell
    std::vector<Cell> blanks_;
    std::vector<__int128> lineSums_;
    std::vector<int> lineBlanks_;
    // The columns' sums over the rows of numbers 1 to N² alone (and blanks): below N³, which 64 bits hold.
    std::vector<std::int64_t> columnParts_;
    std::unique_ptr<check::Sightings> used_;
    std::vector<std::uint64_t> rowPrints_;
    std::int64_t twice_ = 0;  // the smallest number given more than once; 0 for none
    bool outside_ = false;
    std::int64_t outsideValue_ = 0;
    Cell outsideCell_;
};

}  // namespace solve
