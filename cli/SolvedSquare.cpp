/*
 * Turns a square with blanks and the numbers that complete it into CSV, HTML or PNG bytes on a
 * file descriptor. Rows come from one of two places: a square held in memory, which a row source
 * hands over row by row, or the input file parsed a second time, each row patched and buffered as
 * it arrives. The pictures take rows counted from 0, the text writers rows and cells counted from
 * 1, so the row sources offer both forms over one fill. Output is reported through an optional
 * callback as it is written.
 */
#include "cli/SolvedSquare.h"

#include "cli/StandardError.h"
#include "core/ColorText.h"
#include "core/FileOutput.h"
#include "core/HtmlPage.h"
#include "core/RowFormats.h"
#include "core/RuntimeError.h"
#include "core/SquareFile.h"
#include "picture/SquarePicture.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <unistd.h>

namespace cli {
namespace {

std::size_t digitsOf(int n)
{
    // Widened before multiplying: 46341 squared is 2147488281, already past a 32-bit int. Order 4
    // gives 16, so 2 digits.
    return std::to_string(static_cast<std::int64_t>(n) * n).size();
}

// The held square's rows, a blank's number from the completion, in the writer's 1-based cells.
class FilledRows final : public core::RowSource {
public:
    FilledRows(const solve::Givens& givens, const std::vector<std::int32_t>& numbers)
        : givens_(givens), numbers_(numbers)
    {
    }

    // Row i (from 0) into cells[0..n).
    void fill(int i, std::int32_t* cells) const
    {
        const std::span<const std::int32_t> row = givens_.narrowRow(i);
        std::copy(row.begin(), row.end(), cells);
        const std::vector<solve::Cell>& blanks = givens_.blanks();
        // The search relies on the blanks being sorted by row. A blank's index in that list is
        // also its number's index in numbers_: with blanks (0,2), (1,0), (1,3) and numbers 7, 5,
        // 9, row 1 starts at index 1 and gets 5 in column 0 and 9 in column 3.
        auto at = std::lower_bound(blanks.begin(), blanks.end(), i, [](const solve::Cell& b, int r) { return b.row < r; });
        for (; at != blanks.end() && at->row == i; ++at)
            cells[at->column] = numbers_[static_cast<std::size_t>(at - blanks.begin())];
    }

    const std::int32_t* cells(int r, int, int, std::int32_t* scratch) const override
    {
        // Shifting by one puts column c, counted from 1, at scratch[c]; scratch[0] is left unset.
        // The whole row is filled whatever columns are asked for, so scratch needs room for n + 1
        // numbers.
        fill(r - 1, scratch + 1);
        return scratch;
    }
    std::size_t mostDigits() const override { return digitsOf(givens_.order()); }

private:
    const solve::Givens& givens_;
    const std::vector<std::int32_t>& numbers_;
};

// The puzzle's rows: a blank is 0.
class PuzzleRows final : public core::RowSource {
public:
    PuzzleRows(int n, std::span<const std::int32_t> square, const std::vector<bool>& blank)
        : n_(n), square_(square), blank_(blank)
    {
    }
    void fill(int i, std::int32_t* cells) const
    {
        for (int c = 0; c < n_; ++c) {
            // Both factors are widened first, so the row-major index is not computed in int.
            const std::size_t k = static_cast<std::size_t>(i) * static_cast<std::size_t>(n_) + static_cast<std::size_t>(c);
            cells[c] = blank_[k] ? 0 : square_[k];
        }
    }
    const std::int32_t* cells(int r, int, int, std::int32_t* scratch) const override
    {
        fill(r - 1, scratch + 1);
        return scratch;
    }
    std::size_t mostDigits() const override { return digitsOf(n_); }

private:
    int n_;
    std::span<const std::int32_t> square_;
    const std::vector<bool>& blank_;
};

// The rows as the window's layouts, with the page around them for HTML; blanks left empty where
// the format is told so.
void writeText(int fd, const Request& request, int n, const core::RowSource& rows, bool blanks,
               const core::WrittenBytes& written)
{
    const bool html = request.format == Format::Html;
    core::RowFormat format = html ? core::HtmlRow : core::CsvRow;
    // This changes the local copy of the format, so the shared CSV and HTML formats keep their
    // usual way of putting a row.
    if (blanks)
        format.put = format.putWithBlanks;
    const auto put = [&](std::string_view text) {
        core::writeAll(fd, text.data(), text.size());
        if (written)
            written(text.size());
    };
    if (html)
        put(core::htmlHead(n, core::htmlColor(request.background), core::htmlColor(request.text)));
    core::writeRows(fd, n, rows, format, written);
    if (html)
        put(core::htmlTail());
}

void writePicture(int fd, const Request& request, int n, const picture::RowFill& rows, const core::WrittenBytes& written)
{
    picture::writeSquarePicture(fd, n, rows, picture::pictureWidth(n, request.pictureSize), KELVANE_VERSION, written);
}

// Each row read again is written with its blanks filled, in a buffer of about a megabyte.
class RowsWrittenAgain final : public check::RowSink {
public:
    RowsWrittenAgain(int fd, const core::RowFormat& format, const solve::Givens& givens,
                     const std::vector<std::int32_t>& numbers, const core::WrittenBytes& written)
        : fd_(fd), format_(format), givens_(givens), numbers_(numbers), written_(written),
          cells_(static_cast<std::size_t>(givens.order()) + 1),
          room_(static_cast<std::size_t>(givens.order()) * format.cellBytes + format.rowBytes + (std::size_t{1} << 20)),
          buffer_(std::make_unique_for_overwrite<char[]>(room_))
    {
    }

    void row(int row, std::span<const std::int64_t> numbers, std::span<const int> blanks) override
    {
        const int n = givens_.order();
        // The length is compared first, as the copy below writes n cells. The fingerprint then
        // ties the row to the one the completion was computed from; a mismatch throws, though rows
        // flushed earlier are already in the output.
        if (static_cast<int>(numbers.size()) != n || solve::Givens::fingerprint(numbers) != givens_.rowFingerprint(row))
            throw check::NotASquare("the file changed while it was read");
        for (int c = 0; c < n; ++c)
            cells_[static_cast<std::size_t>(c) + 1] = static_cast<std::int32_t>(numbers[static_cast<std::size_t>(c)]);
        for (const int c : blanks) {
            // next_ runs on across rows, so blanks must come back in the order they were first
            // recorded. A blank elsewhere, or one too many, would pair the remaining numbers with
            // the wrong cells.
            if (next_ >= givens_.blanks().size() || !(givens_.blanks()[next_] == solve::Cell{row, c}))
                throw check::NotASquare("the file changed while it was read");
            cells_[static_cast<std::size_t>(c) + 1] = numbers_[next_++];
        }
        used_ = static_cast<std::size_t>(format_.put(buffer_.get() + used_, cells_.data(), 1, n, n) - buffer_.get());
        // Testing after each row means the next one starts with less than a megabyte used, and
        // room_ adds a row's space to that megabyte. A row is therefore never split between
        // flushes.
        if (used_ >= (std::size_t{1} << 20))
            flush();
    }

    // Also has to be called after the last row, since row() leaves anything short of a megabyte in
    // the buffer.
    void flush()
    {
        core::writeAll(fd_, buffer_.get(), used_);
        if (written_)
            written_(used_);
        used_ = 0;
    }

private:
    int fd_;
    const core::RowFormat& format_;
    const solve::Givens& givens_;
    const std::vector<std::int32_t>& numbers_;
    const core::WrittenBytes& written_;
    // One longer than a row: the format's put is given columns 1 to n, and index 0 is unused.
    std::vector<std::int32_t> cells_;
    std::size_t next_ = 0;  // the next blank
    // Declared before buffer_, because members are initialised in this order and the allocation
    // reads it.
    std::size_t room_;
    std::unique_ptr<char[]> buffer_;
    std::size_t used_ = 0;
};

}  // namespace

void GivensReader::row(int row, std::span<const std::int64_t> numbers, std::span<const int> blanks)
{
    if (!givens_) {
        const int n = static_cast<int>(numbers.size());
        // The first row's length fixes the order, and with it whether numbers are held: order 2048
        // is held in any case, 2049 only if the caller or the rules require it.
        givens_.emplace(n, rules_, mustHold_ || rules_.beyondLines() || n <= MostHeld);
    }
    givens_->addRow(row, numbers, blanks);
}

std::uint64_t filledBytes(const Request& request, int n)
{
    switch (request.format) {
    case Format::Csv:
        return core::SquareFile::csv(n).bytes();
    case Format::Html:
        // The colours are part of the page's head, so the size is worked out from the same ones
        // the writers use.
        return core::SquareFile::html(n, core::htmlColor(request.background), core::htmlColor(request.text)).bytes();
    default:
        return 0;
    }
}

void writeFilled(int fd, const Request& request, const solve::Givens& givens, const std::vector<std::int32_t>& numbers,
                 const core::WrittenBytes& written)
{
    const FilledRows rows(givens, numbers);
    if (request.format == Format::Png)
        writePicture(fd, request, givens.order(), [&rows](int i, std::int32_t* cells) { rows.fill(i, cells); }, written);
    else
        writeText(fd, request, givens.order(), rows, false, written);
}

void writeFilledAgain(int fd, const Request& request, int input, const solve::Givens& givens,
                      const std::vector<std::int32_t>& numbers, const core::WrittenBytes& written)
{
    // Done before anything is written, so an input that cannot seek, such as a pipe, throws with
    // the output still untouched.
    if (::lseek(input, 0, SEEK_SET) != 0)
        core::throwErrno();
    const bool html = request.format == Format::Html;
    const auto put = [&](std::string_view text) {
        core::writeAll(fd, text.data(), text.size());
        if (written)
            written(text.size());
    };
    if (html)
        put(core::htmlHead(givens.order(), core::htmlColor(request.background), core::htmlColor(request.text)));
    RowsWrittenAgain rows(fd, html ? core::HtmlRow : core::CsvRow, givens, numbers, written);
    check::readRows(input, rows);
    // The tail goes straight to the descriptor, so rows still buffered must go out first or they
    // would land after it.
    rows.flush();
    if (html)
        put(core::htmlTail());
}

void writePuzzle(int fd, const Request& request, int n, std::span<const std::int32_t> square,
                 const std::vector<bool>& blank, const core::WrittenBytes& written)
{
    const PuzzleRows rows(n, square, blank);
    if (request.format == Format::Png)
        writePicture(fd, request, n, [&rows](int i, std::int32_t* cells) { rows.fill(i, cells); }, written);
    else
        writeText(fd, request, n, rows, true, written);
}

void SearchLine::show(const solve::SearchState& state)
{
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(state.elapsed).count();
    // The carriage return moves back to the start of the line to overwrite it. Minutes are not
    // split into hours: 65 seconds shows as 1:05, 3725 as 62:05.
    std::string line = "\rsearching: " + std::to_string(state.nodes) + " nodes, " + std::to_string(state.found) +
                       " found, " + std::to_string(seconds / 60) + ":" + (seconds % 60 < 10 ? "0" : "") +
                       std::to_string(seconds % 60);
    const std::size_t length = line.size();
    // Spaces cover what a longer earlier line left behind: after 40 characters, a line of 37 gets
    // 3. The length kept is the one without padding, as those columns are blank by then.
    if (length < lastLength_)
        line.append(lastLength_ - length, ' ');
    lastLength_ = length;
    toStandardError(line);
}

void SearchLine::end()
{
    if (lastLength_ == 0)
        return;
    // Cleared so that a second call prints no further newline, and a later search starts afresh.
    lastLength_ = 0;
    toStandardError("\n");
}

}  // namespace cli
