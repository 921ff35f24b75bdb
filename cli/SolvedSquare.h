#pragma once

#include "cli/Options.h"
#include "check/ReadRows.h"
#include "core/RowWriter.h"
#include "solve/Givens.h"
#include "solve/SearchStop.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The files of --solve and --puzzle: the givens read from a square with blanks, the completed square
// written in the format asked for, the puzzle with its blanks, and the line that shows a search on
// standard error.
namespace cli {

// Reads the given cells. It holds every number (4 bytes a cell) where the rules beyond the lines
// need them, where the input cannot be read again (a pipe) or is to be drawn, and for every square
// up to order MostHeld (16 MiB of numbers); above that it keeps only the lines' sums, the numbers used and the blanks,
// and the completed square is written by reading the file again.
class GivensReader final : public check::RowSink {
public:
    static constexpr int MostHeld = 2048;
    GivensReader(const solve::Rules& rules, bool mustHold) : rules_(rules), mustHold_(mustHold) {}
    void row(int row, std::span<const std::int64_t> numbers, std::span<const int> blanks) override;
    // After the reading; nullopt where the square had no rows.
    std::optional<solve::Givens>& givens() { return givens_; }

private:
    solve::Rules rules_;
    bool mustHold_;
    std::optional<solve::Givens> givens_;
};

// The size of the completed square's file in the format asked for, known before it is written, as
// the room an output sets aside: that of every normal square of order n. 0 for a picture.
std::uint64_t filledBytes(const Request& request, int n);

// Writes the held square with the completion's numbers (in the order of its blanks) filled in.
// Throws core::RuntimeError as the writers do.
void writeFilled(int fd, const Request& request, const solve::Givens& givens, const std::vector<std::int32_t>& numbers,
                 const core::WrittenBytes& written);

// Writes it by reading the square's file, input, again from its start: CSV or HTML.
void writeFilledAgain(int fd, const Request& request, int input, const solve::Givens& givens,
                      const std::vector<std::int32_t>& numbers, const core::WrittenBytes& written);

// Writes the order-n square (row-major) with the cells marked blank left empty.
void writePuzzle(int fd, const Request& request, int n, std::span<const std::int32_t> square,
                 const std::vector<bool>& blank, const core::WrittenBytes& written);

// The line a search shows on standard error while it runs: "searching: 1234567 nodes, 2 found,
// 0:05". It ends with a newline when the search does.
class SearchLine {
public:
    void show(const solve::SearchState& state);
    void end();

private:
    std::size_t lastLength_ = 0;  // 0 until a line is shown
};

}  // namespace cli
