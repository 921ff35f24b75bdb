#pragma once

#include "check/Tally.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

// What the rows of a square feed, from every thread that reads them: the first fault in the
// input, the first row (held until its end gives the order N), the order, and the tally.
namespace check {

class Square {
public:
    // blockBytes: the input's, to tell which block a place lies in; alone: one thread reads it.
    Square(std::size_t blockBytes, bool alone);

    // A fault at a place in the input (a byte offset from the first byte that counts; rank orders
    // two faults at one place), on a line (0 for a fault of the whole input). The first is kept;
    // reading stops soon after it.
    void fail(std::uint64_t offset, int rank, std::uint64_t line, const std::string& what);
    // No block past this one need be read: a fault, or the end of an HTML table, comes before.
    std::uint64_t stopAfter() const { return stopAfter_.load(std::memory_order_relaxed); }
    void stopAfter(std::uint64_t block);
    // "line 3: ..." for the first fault.
    std::optional<std::string> fault() const;

    // The first row's cells, until the order is known.
    void setFirst(int column, std::int64_t value) { first_[static_cast<std::size_t>(column)] = value; }
    // The order, once the first row has ended; the tally is made then. Only the first order
    // given counts, and only one a square may have. Throws core::RuntimeError.
    void setOrder(int n);
    int order() const { return order_.load(std::memory_order_acquire); }
    Tally& tally() { return *tally_; }

    // Where row r begins, from the first byte that counts: where --explain can read it again.
    void setRowStart(std::int64_t row, std::uint64_t offset)
    {
        if (row > 0 && row < static_cast<std::int64_t>(rowStarts_.size()))
            rowStarts_[static_cast<std::size_t>(row)] = offset;
    }
    std::uint64_t rowStart(int row) const { return rowStarts_[static_cast<std::size_t>(row)]; }

    // The rows the input held, once it has ended.
    void setRows(std::int64_t rows) { rows_ = rows; }
    std::int64_t rows() const { return rows_; }

    // Once every thread is done: the first row's cells into the tally.
    void addFirstRow();

private:
    std::unique_ptr<std::int64_t[]> first_;
    std::atomic<int> order_ = 0;
    std::unique_ptr<Tally> tally_;
    std::vector<std::uint64_t> rowStarts_;
    std::int64_t rows_ = 0;
    mutable std::mutex mutex_;
    std::uint64_t faultOffset_ = UINT64_MAX;
    int faultRank_ = 0;
    std::string fault_;
    std::atomic<std::uint64_t> stopAfter_ = UINT64_MAX;
    std::size_t blockBytes_;
    bool alone_;
};

// The wording of the faults CSV and HTML share: "more than 46340 numbers, the most a square here
// can have", "more than 3 rows", "4 numbers, not 3", "2 rows, not 3", "no numbers, where row 2 of
// 3 should be".
std::string tooManyNumbers();
std::string moreRowsThan(int n);
std::string numbersNot(std::int64_t count, int n);
std::string rowsNot(std::int64_t rows, int n);
std::string noNumbersForRow(std::int64_t row, int n);
// "field 3 is blank; kelvane --solve fills blanks": a cell left for a number, which --check cannot
// judge. The noun is "field" or "cell".
std::string blankCell(const char* noun, std::int64_t column);
// A comment, script or style in a page that the block readers took: where the page can be read
// again, readLayout reads it.
std::string skippedMarkup();

// One thread's cells, in runs along rows.
class Rows {
public:
    explicit Rows(Square& square) : square_(square) {}

    // Cell (row, column), both counted from 0; row 0 waits for the order.
    void cell(int row, int column, std::int64_t value)
    {
        if (row == 0) {
            square_.setFirst(column, value);
            return;
        }
        if (row != runRow_ || column != nextColumn_)
            startRun(row, column);
        waiting_[waitingCount_++] = value;
        ++nextColumn_;
        if (waitingCount_ == Batch)
            addWaiting();
    }
    // Room for the next cells of a row past the first, from a column on, in order: up to its size
    // of them are written there, then counted by added().
    std::span<std::int64_t> room(int row, int column)
    {
        if (row != runRow_ || column != nextColumn_)
            startRun(row, column);
        return {waiting_ + waitingCount_, Batch - waitingCount_};
    }
    void added(std::size_t count)
    {
        waitingCount_ += count;
        nextColumn_ += static_cast<int>(count);
        if (waitingCount_ == Batch)
            addWaiting();
    }
    // The row has ended: a run of it that began at its first cell held it whole.
    void rowEnd(int row)
    {
        if (row == runRow_)
            endRun(runColumn_ == 0);
    }
    // The thread's block ends: a run still open holds part of its row.
    void blockEnd()
    {
        if (runRow_ >= 0)
            endRun(false);
    }
    // Joins the thread's tally into the square's.
    void finish();
    // The first row's cells, once the order is known.
    void firstRow(const std::int64_t* cells, int n);

private:
    // Long enough that what each batch costs once (a lock, the lanes' sums) is spread thin, short
    // enough to stay in the first-level cache.
    static constexpr std::size_t Batch = 1024;

    void startRun(int row, int column);
    void endRun(bool whole);
    void addWaiting();

    Square& square_;
    std::unique_ptr<PieceTally> piece_;
    int runRow_ = -1;
    int runColumn_ = 0;
    int nextColumn_ = 0;
    // The run's cells not yet tallied: tallied a batch at a time, in one tight loop.
    std::int64_t waiting_[Batch];
    std::size_t waitingCount_ = 0;
};

}  // namespace check
