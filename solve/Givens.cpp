/*
 * Builds up what the given cells say about each line, one row per addRow() call. The constructor
 * sizes the totals for the rules asked for; addRow() then adds a row's numbers and blanks to the
 * lines they lie on, marks the numbers as used and keeps either the cells or a hash of the row. A
 * column's sum is split between lineSums_ and columnParts_, and lineSum() joins the two. Faults
 * are only recorded on the way, for numberFault() to word afterwards.
 */
#include "solve/Givens.h"

#include "check/Properties.h"

#include <algorithm>
#include <stdexcept>

namespace solve {

// Either cells_ or rowPrints_ gets its full size, never both: addRow() tells the two modes apart
// by whether cells_ is empty.
Givens::Givens(int n, const Rules& rules, bool holdCells)
    : n_(n),
      rules_(rules),
      lineSums_(static_cast<std::size_t>(Line::count(n, rules.pandiagonal || rules.mostPerfect))),
      lineBlanks_(lineSums_.size()),
      columnParts_(static_cast<std::size_t>(n)),
      used_(std::make_unique<check::Sightings>(static_cast<std::uint64_t>(n) * static_cast<std::uint64_t>(n), true)),
      rowPrints_(holdCells ? 0 : static_cast<std::size_t>(n))
{
    if (holdCells)
        cells_.resize(static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
}

void Givens::addRow(int r, std::span<const std::int64_t> numbers, std::span<const int> blanks)
{
    // Every call adds to the running totals, so a row fed twice would count twice.
    const int n = n_;
    if (r < 0 || r >= n || static_cast<int>(numbers.size()) != n)
        throw std::invalid_argument("a row outside the square");
    const auto squared = static_cast<std::int64_t>(n) * n;
    // Order 4 has 10 lines without the broken diagonals and 18 with them, so the size alone tells
    // which were asked for.
    const bool broken = lineSums_.size() > static_cast<std::size_t>(Line::count(n, false));
    // Held in locals: the stores through them could otherwise change the vectors' own pointers.
    const std::int64_t* const row = numbers.data();
    __int128* const sums = lineSums_.data();
    // Blanks, read as 0, and numbers outside 1 to N² are passed over here.
    bool outside = false;
    const auto twice = static_cast<std::int64_t>(used_->markCells(row, numbers.size(), outside));
    if (twice != 0 && (twice_ == 0 || twice < twice_))
        twice_ = twice;
    // Where only the blanks lie outside 1 to N², the row holds no fault, and its numbers are small.
    std::size_t outsideCount = 0;
    // Less 1 and unsigned, 0 and negatives wrap to huge values, so one comparison catches both
    // ends: for order 4, 16 gives 15 and passes, while 17 gives 16 and counts.
    if (outside)
        for (int c = 0; c < n; ++c)
            outsideCount += static_cast<std::uint64_t>(row[c]) - 1 >= static_cast<std::uint64_t>(squared);
    const bool inRange = outsideCount == blanks.size();
    if (!inRange && !outside_) {
        // Walks the ascending blank columns alongside the cells, so that a blank's 0 is not taken
        // for a number below 1. Only the first such number of the whole square is kept.
        std::size_t next = 0;
        for (int c = 0; c < n; ++c) {
            const bool blank = next < blanks.size() && blanks[next] == c;
            if (blank) {
                ++next;
                continue;
            }
            if (row[c] < 1 || row[c] > squared) {
                outside_ = true;
                outsideValue_ = row[c];
                outsideCell_ = {r, c};
                break;
            }
        }
    }
    __int128 rowSum = 0;
    if (inRange) {
        std::int64_t* const parts = columnParts_.data();
        // N numbers of at most N² sum to at most N³, so 64 bits do for the row here.
        std::int64_t small = 0;
        for (int c = 0; c < n; ++c) {
            small += row[c];
            parts[c] += row[c];
        }
        rowSum = small;
    } else {
        // Numbers of any size may stand here, so the columns' 128-bit sums take them.
        for (int c = 0; c < n; ++c) {
            rowSum += row[c];
            sums[n + c] += row[c];
        }
    }
    if (broken) {
        for (int c = 0; c < n; ++c) {
            // Adding n keeps the remainder from going negative: row 1, column 0 of order 4 lies on
            // diagonal 3.
            sums[Line::brokenDown(n, (c - r + n) % n)] += row[c];
            sums[Line::brokenUp(n, (r + c) % n)] += row[c];
        }
    }
    if (!cells_.empty()) {
        std::int32_t* const held = cells_.data() + static_cast<std::ptrdiff_t>(r) * n;
        for (int c = 0; c < n; ++c)
            held[c] = static_cast<std::int32_t>(row[c]);
        for (int c = 0; !inRange && c < n; ++c) {
            // A number changed by the cast, or equal to the marker itself, goes to wide_; cell()
            // looks there whenever it meets Wide, so the entry must exist.
            if (held[c] != row[c] || held[c] == Wide) {
                held[c] = Wide;
                wide_[static_cast<std::size_t>(r) * static_cast<std::size_t>(n) + static_cast<std::size_t>(c)] = row[c];
            }
        }
    } else {
        rowPrints_[static_cast<std::size_t>(r)] = fingerprint(numbers);
    }
    sums[r] += rowSum;
    sums[Line::down(n)] += row[r];
    sums[Line::up(n)] += row[n - 1 - r];
    for (const int c : blanks) {
        blanks_.push_back({r, c});
        ++lineBlanks_[static_cast<std::size_t>(r)];
        ++lineBlanks_[static_cast<std::size_t>(n + c)];
        // Two separate tests, as the centre of an odd order lies on both diagonals.
        if (c == r)
            ++lineBlanks_[static_cast<std::size_t>(Line::down(n))];
        if (c == n - 1 - r)
            ++lineBlanks_[static_cast<std::size_t>(Line::up(n))];
        if (broken) {
            ++lineBlanks_[static_cast<std::size_t>(Line::brokenDown(n, (c - r + n) % n))];
            ++lineBlanks_[static_cast<std::size_t>(Line::brokenUp(n, (r + c) % n))];
        }
    }
}

std::uint64_t Givens::fingerprint(std::span<const std::int64_t> numbers)
{
    // Each number through SplitMix64's finalizer, folded in by position, so that a changed number
    // and two numbers swapped both change the hash.
    std::uint64_t hash = 0;
    for (const std::int64_t number : numbers) {
        std::uint64_t z = static_cast<std::uint64_t>(number) + hash + 0x9e3779b97f4a7c15;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9;
        z = (z ^ (z >> 27)) * 0x94d049bb133111eb;
        hash = z ^ (z >> 31);
    }
    return hash;
}

std::optional<std::string> Givens::numberFault() const
{
    // A number out of range is told before a repeated one, whichever row came first.
    if (outside_) {
        const std::string where =
            check::cellName(outsideCell_.row, outsideCell_.column) + " holds " + std::to_string(outsideValue_);
        return outsideValue_ < 1 ? where + ", a number below 1"
                                 : where + ", a number beyond " + std::to_string(static_cast<std::int64_t>(n_) * n_);
    }
    if (twice_ != 0)
        return std::to_string(twice_) + " is given twice";
    return std::nullopt;
}

}  // namespace solve
