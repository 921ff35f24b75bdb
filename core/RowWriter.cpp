#include "core/RowWriter.h"

#include "core/FileOutput.h"
#include "core/RuntimeError.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace core {
namespace {

class RowWriter {
public:
    RowWriter(const Grid& grid, int n, RowFormat format);
    ~RowWriter();
    RowWriter(const RowWriter&) = delete;
    RowWriter& operator=(const RowWriter&) = delete;

    void write(int fd);

private:
    // Large enough that each write() call's fixed cost does not count.
    static constexpr std::size_t BatchTarget = std::size_t{768} << 10;
    static constexpr std::size_t None = SIZE_MAX;

    std::size_t format(std::size_t batch, char* out) const;
    void work();
    char* buffer(std::size_t slot) const { return buffers_.get() + slot * bufferBytes_; }

    const Grid& grid_;
    const int n_;
    const RowFormat format_;
    const std::size_t cells_;
    const std::size_t cellsPerBatch_;
    const std::size_t bufferBytes_;
    const std::size_t batches_;
    std::size_t slots_ = 1;
    std::unique_ptr<char[]> buffers_;

    std::mutex mutex_;
    std::condition_variable slotFreed_;
    std::condition_variable batchDone_;
    std::size_t nextBatch_ = 0;   // the next batch a worker takes
    std::size_t written_ = 0;     // batches written so far
    bool stopping_ = false;
    std::vector<std::size_t> filledWith_;  // per slot: the batch it holds, or None
    std::vector<std::size_t> filledBytes_;
    std::vector<std::thread> workers_;
};

RowWriter::RowWriter(const Grid& grid, int n, RowFormat format)
    : grid_(grid),
      n_(n),
      format_(format),
      cells_(static_cast<std::size_t>(n) * static_cast<std::size_t>(n)),
      cellsPerBatch_(BatchTarget / format.cellBytes),
      // A batch meets at most two rows more than its cells fill.
      bufferBytes_(cellsPerBatch_ * format.cellBytes + (cellsPerBatch_ / static_cast<std::size_t>(n) + 2) * format.rowBytes),
      batches_((cells_ + cellsPerBatch_ - 1) / cellsPerBatch_)
{
    // A single batch is formatted where it is written; so is everything when no thread can be had.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t workers = batches_ > 1 ? std::min<std::size_t>({cores, 4, batches_}) : 0;
    // One slot per worker, the one being written and one ready, so that a worker that falls
    // behind does not stall the writer.
    slots_ = workers > 0 ? workers + 2 : 1;
    buffers_ = std::make_unique_for_overwrite<char[]>(slots_ * bufferBytes_);
    filledWith_.assign(slots_, None);
    filledBytes_.assign(slots_, 0);
    workers_.reserve(workers);
    try {
        while (workers_.size() < workers)
            workers_.emplace_back(&RowWriter::work, this);
    } catch (const std::system_error&) {
        if (workers_.empty())
            slots_ = 1;
    }
}

RowWriter::~RowWriter()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    slotFreed_.notify_all();
    for (auto& worker : workers_)
        worker.join();
}

std::size_t RowWriter::format(std::size_t batch, char* out) const
{
    const auto n = static_cast<std::size_t>(n_);
    const std::size_t end = std::min(cells_, (batch + 1) * cellsPerBatch_);
    char* p = out;
    // Cell k is row k / n + 1, column k % n + 1.
    for (std::size_t k = batch * cellsPerBatch_; k < end;) {
        const std::size_t first = k % n;
        const std::size_t last = std::min(n, first + (end - k)) - 1;
        p = format_.put(p, grid_.row(static_cast<int>(k / n) + 1), static_cast<int>(first) + 1,
                        static_cast<int>(last) + 1, n_);
        k += last - first + 1;
    }
    return static_cast<std::size_t>(p - out);
}

void RowWriter::work()
{
    for (;;) {
        std::size_t batch;
        {
            std::unique_lock lock(mutex_);
            // A batch is taken only once the batch that last used its slot has been written.
            slotFreed_.wait(lock, [&] { return stopping_ || nextBatch_ >= batches_ || nextBatch_ < written_ + slots_; });
            if (stopping_ || nextBatch_ >= batches_)
                return;
            batch = nextBatch_++;
        }
        const std::size_t slot = batch % slots_;
        const std::size_t bytes = format(batch, buffer(slot));
        {
            std::lock_guard lock(mutex_);
            filledWith_[slot] = batch;
            filledBytes_[slot] = bytes;
        }
        batchDone_.notify_one();
    }
}

void RowWriter::write(int fd)
{
    for (std::size_t batch = 0; batch < batches_; ++batch) {
        const std::size_t slot = batch % slots_;
        std::size_t bytes;
        if (workers_.empty()) {
            bytes = format(batch, buffer(slot));
        } else {
            std::unique_lock lock(mutex_);
            batchDone_.wait(lock, [&] { return filledWith_[slot] == batch; });
            bytes = filledBytes_[slot];
        }
        writeAll(fd, buffer(slot), bytes);
        if (!workers_.empty()) {
            {
                std::lock_guard lock(mutex_);
                filledWith_[slot] = None;
                ++written_;
            }
            slotFreed_.notify_one();
        }
    }
}

}  // namespace

void writeRows(int fd, const Grid& grid, int n, const RowFormat& format)
{
    if (n < 1)
        return;
    try {
        RowWriter(grid, n, format).write(fd);
    } catch (const std::bad_alloc&) {
        throw RuntimeError(ErrorNumber::OutOfMemory, ENOMEM);
    }
}

}  // namespace core
