/*
 * Keeps what the threads that read a square share, and passes their cells on to its tally. Once
 * setOrder has made the tally, each Rows gathers cells into runs and hands them in batches to its
 * own PieceTally, which finish closes. The first row waits in first_ until addFirstRow. Threads
 * may report faults in any order; the one earliest in the input is kept.
 */
#include "check/Square.h"

#include "core/MagicSquare.h"

namespace check {

using core::MagicSquare::MaxOrder;

std::string tooManyNumbers()
{
    return "more than " + std::to_string(MaxOrder) + " numbers, the most a square here can have";
}

std::string moreRowsThan(int n)
{
    return "more than " + std::to_string(n) + (n == 1 ? " row" : " rows");
}

std::string numbersNot(std::int64_t count, int n)
{
    return std::to_string(count) + (count == 1 ? " number, not " : " numbers, not ") + std::to_string(n);
}

std::string rowsNot(std::int64_t rows, int n)
{
    return std::to_string(rows) + (rows == 1 ? " row, not " : " rows, not ") + std::to_string(n);
}

std::string noNumbersForRow(std::int64_t row, int n)
{
    return "no numbers, where row " + std::to_string(row) + " of " + std::to_string(n) + " should be";
}

std::string blankCell(const char* noun, std::int64_t column)
{
    return std::string(noun) + " " + std::to_string(column) + " is blank; kelvane --solve fills blanks";
}

std::string skippedMarkup()
{
    return "a comment, script or style past the page's first 64 KiB, which a pipe cannot be read again for";
}

Square::Square(std::size_t blockBytes, bool alone)
    : first_(new std::int64_t[core::MagicSquare::MaxOrder]), blockBytes_(blockBytes), alone_(alone)
{
}

void Square::fail(std::uint64_t offset, int rank, std::uint64_t line, const std::string& what)
{
    {
        std::lock_guard lock(mutex_);
        // The lower offset wins, then the lower rank; an equal pair keeps the text already held.
        // With 16-byte blocks, a fault at offset 40 lies in block 2, so the limit below becomes 3.
        if (std::pair{offset, rank} >= std::pair{faultOffset_, faultRank_})
            return;
        faultOffset_ = offset;
        faultRank_ = rank;
        fault_ = line == 0 ? what : "line " + std::to_string(line) + ": " + what;
    }
    // Any fault before this one is found in its block or an earlier one; the block after is read
    // too, for a fault whose text it settles.
    stopAfter(offset / blockBytes_ + 1);
}

void Square::stopAfter(std::uint64_t block)
{
    // A failed exchange reloads seen, so the limit can only go down, even when two threads lower
    // it at once.
    for (std::uint64_t seen = stopAfter_.load(); block < seen && !stopAfter_.compare_exchange_weak(seen, block);) {
    }
}

std::optional<std::string> Square::fault() const
{
    std::lock_guard lock(mutex_);
    if (faultOffset_ == UINT64_MAX)
        return std::nullopt;
    return fault_;
}

void Square::setOrder(int n)
{
    if (order() != 0 || n < 1 || n > MaxOrder)
        return;
    tally_ = std::make_unique<Tally>(n, alone_);
    rowStarts_.assign(static_cast<std::size_t>(n), 0);
    // Stored last, with release: a thread that sees a nonzero order() also sees the tally and row
    // starts made above.
    order_.store(n, std::memory_order_release);
}

void Square::addFirstRow()
{
    Rows rows(*this);
    rows.firstRow(first_.get(), order());
    rows.finish();
}

void Rows::startRun(int row, int column)
{
    if (runRow_ >= 0)
        endRun(false);
    // Made at the first run, since the square has no tally until its order is known.
    if (!piece_)
        piece_ = std::make_unique<PieceTally>(square_.tally());
    piece_->startRun(row, column);
    runRow_ = row;
    runColumn_ = column;
    nextColumn_ = column;
}

void Rows::addWaiting()
{
    piece_->add(waiting_, waitingCount_);
    waitingCount_ = 0;
}

void Rows::endRun(bool whole)
{
    // The waiting cells belong to this run, so they must go in before it is closed.
    addWaiting();
    piece_->endRun(whole);
    runRow_ = -1;
}

void Rows::firstRow(const std::int64_t* cells, int n)
{
    if (!piece_)
        piece_ = std::make_unique<PieceTally>(square_.tally());
    piece_->startRun(0, 0);
    piece_->add(cells, static_cast<std::size_t>(n));
    piece_->endRun(true);
}

void Rows::finish()
{
    blockEnd();
    // Without a run there is no piece to join.
    if (piece_)
        piece_->finish();
}

}  // namespace check
