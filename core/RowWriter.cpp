/*
 * Turns a square into text and writes it to a descriptor. The cells are numbered row after row and
 * cut into batches of equal count, the last often shorter, without regard to row ends. Threads run
 * format, which splits a batch into stretches of single rows, gets each from the RowSource as 32-
 * or 64-bit cells and has the RowFormat print it into the batch's slot. Meanwhile write takes the
 * byte counts in batch order and writes the slots out.
 */
#include "core/RowWriter.h"

#include "core/Digits.h"
#include "core/FileOutput.h"
#include "core/MagicSquare.h"
#include "core/OrderedBatches.h"
#include "core/RuntimeError.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <new>

namespace core {
namespace {

class RowWriter {
public:
    RowWriter(int n, const RowSource& rows, RowFormat format, const WrittenBytes& written);

    void write(int fd);

private:
    // Large enough that each write() call's fixed cost does not count.
    static constexpr std::size_t BatchTarget = std::size_t{768} << 10;
    // Enough to keep ahead of the one thread that writes.
    static constexpr std::size_t MostWorkers = 4;

    // Formats the batch into the slot's buffer with the worker's scratch cells; returns its bytes.
    std::size_t format(std::size_t batch, std::size_t slot, std::size_t worker) const;
    char* buffer(std::size_t slot) const { return buffers_.get() + slot * bufferBytes_; }
    std::int32_t* scratch(std::size_t worker) const { return scratch_.get() + worker * (static_cast<std::size_t>(n_) + 1); }
    std::int64_t* wideScratch(std::size_t worker) const
    {
        return wideScratch_.get() + worker * (static_cast<std::size_t>(n_) + 1);
    }

    // Members are initialised in the order declared here, and later ones are computed from earlier
    // ones: buffers_, for instance, needs workers_ and bufferBytes_. Keep that order when adding
    // or moving one.
    const int n_;
    const RowSource& rows_;
    const RowFormat format_;
    const WrittenBytes& written_;
    const std::size_t cells_;
    const std::size_t cellBytes_;
    const std::size_t cellsPerBatch_;
    const std::size_t bufferBytes_;
    const std::size_t batches_;
    const std::size_t workers_;
    const bool wide_;
    std::unique_ptr<char[]> buffers_;
    std::unique_ptr<std::int32_t[]> scratch_;
    std::unique_ptr<std::int64_t[]> wideScratch_;
};

// With n = 1000 and cellBytes_ = 10, a batch is 786432 / 10 = 78643 cells, its buffer has room for
// the extra bytes of 78 + 2 rows, and there are (1000000 + 78642) / 78643 = 13 batches.
RowWriter::RowWriter(int n, const RowSource& rows, RowFormat format, const WrittenBytes& written)
    : n_(n),
      rows_(rows),
      format_(format),
      written_(written),
      cells_(static_cast<std::size_t>(n) * static_cast<std::size_t>(n)),
      // The cells' text besides their digits, and the longest digits the source holds: batches
      // then come near the target size, and write() calls smaller than it cost more per byte.
      cellBytes_(format.cellBytes - Digits::MaxPlain + rows.mostDigits()),
      cellsPerBatch_(BatchTarget / cellBytes_),
      // A batch meets at most two rows more than its cells fill.
      bufferBytes_(cellsPerBatch_ * cellBytes_ + (cellsPerBatch_ / static_cast<std::size_t>(n) + 2) * format.rowBytes),
      batches_((cells_ + cellsPerBatch_ - 1) / cellsPerBatch_),
      workers_(OrderedBatches<std::size_t>::workersFor(batches_, MostWorkers)),
      wide_(rows.wide()),
      buffers_(std::make_unique_for_overwrite<char[]>(OrderedBatches<std::size_t>::mostSlots(workers_) * bufferBytes_)),
      scratch_(std::make_unique_for_overwrite<std::int32_t[]>(wide_ ? 0 : std::max<std::size_t>(workers_, 1) *
                                                                               (static_cast<std::size_t>(n) + 1))),
      wideScratch_(std::make_unique_for_overwrite<std::int64_t[]>(wide_ ? std::max<std::size_t>(workers_, 1) *
                                                                                   (static_cast<std::size_t>(n) + 1)
                                                                             : 0))
{
}

std::size_t RowWriter::format(std::size_t batch, std::size_t slot, std::size_t worker) const
{
    const auto n = static_cast<std::size_t>(n_);
    const std::size_t end = std::min(cells_, (batch + 1) * cellsPerBatch_);
    char* const out = buffer(slot);
    char* p = out;
    // Cell k is row k / n + 1, column k % n + 1.
    for (std::size_t k = batch * cellsPerBatch_; k < end;) {
        // For n = 5 and 7 cells a batch, batch 1 covers k = 7 to 13: columns 3 to 5 of row 2, then
        // columns 1 to 4 of row 3.
        const std::size_t first = k % n;
        const std::size_t last = std::min(n, first + (end - k)) - 1;
        const int r = static_cast<int>(k / n) + 1;
        const int c0 = static_cast<int>(first) + 1;
        const int c1 = static_cast<int>(last) + 1;
        if (wide_)
            p = format_.putWide(p, rows_.wideCells(r, c0, c1, wideScratch(worker)), c0, c1, n_);
        else
            p = format_.put(p, rows_.cells(r, c0, c1, scratch(worker)), c0, c1, n_);
        k += last - first + 1;
    }
    return static_cast<std::size_t>(p - out);
}

void RowWriter::write(int fd)
{
    OrderedBatches<std::size_t> batches(batches_, workers_, [this](std::size_t batch, std::size_t slot, std::size_t worker) {
        return format(batch, slot, worker);
    });
    for (std::size_t batch = 0; batch < batches_; ++batch) {
        const std::size_t bytes = batches.take();
        // A batch's slot is its number modulo the size of the ring, so batches must be taken
        // strictly in order.
        writeAll(fd, buffer(batch % batches.slots()), bytes);
        // Reached only once writeAll has returned, so a write that throws is not reported.
        if (written_)
            written_(bytes);
    }
}

}  // namespace

// A source whose wide() is true must override this, or format would pass the null pointer on to
// putWide.
const std::int64_t* RowSource::wideCells(int, int, int, std::int64_t*) const
{
    return nullptr;
}

std::size_t SquareRows::mostDigits() const
{
    // Negating as unsigned is defined even for the smallest 64-bit number. The sign counts as one
    // more: -12 takes 3.
    const auto length = [](std::int64_t v) {
        return v < 0 ? 1 + Digits::plainLength(0 - static_cast<std::uint64_t>(v)) : Digits::plainLength(static_cast<std::uint64_t>(v));
    };
    return std::max(length(source_.smallest()), length(source_.largest()));
}

const std::int32_t* SquareRows::cells(int r, int first, int last, std::int32_t* scratch) const
{
    // fillRow counts from 0 and stops before its end, so columns 3 to 5 are asked for as 2 up to
    // 5; the shifted pointer puts column c at scratch[c].
    source_.fillRow(scratch + 1, r - 1, first - 1, last);
    return scratch;
}

const std::int64_t* SquareRows::wideCells(int r, int first, int last, std::int64_t* scratch) const
{
    source_.fillRow(scratch + 1, r - 1, first - 1, last);
    return scratch;
}

void writeRows(int fd, int n, const RowSource& rows, const RowFormat& format, const WrittenBytes& written)
{
    // n divides in the constructor and in format, so 0 must not get there, and a negative n would
    // become a huge size.
    if (n < 1)
        return;
    try {
        RowWriter(n, rows, format, written).write(fd);
    } catch (const std::bad_alloc&) {
        throw RuntimeError(ErrorNumber::OutOfMemory, ENOMEM);
    }
}

}  // namespace core
