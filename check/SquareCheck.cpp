#include "check/SquareCheck.h"

#include "check/Blocks.h"
#include "check/CsvRows.h"
#include "check/HtmlRows.h"
#include "check/Layouts.h"
#include "check/Square.h"
#include "core/UsableCpus.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace check {
namespace {

// Every thread takes the next block, sums it up, and waits for its context: the context of the
// block before joined with that block's summary, worked out by whichever thread comes first (or,
// for a block that lies inside one field, by the thread that holds its bytes). With its context,
// the block is read into the thread's own tally. A block's wait is short, since its predecessors
// were taken before it and summing up is quick.
template <class Format>
class Pipeline {
public:
    using Context = typename Format::Context;
    using Summary = typename Format::Summary;

    Pipeline(Input& input, Square& square, Context first, unsigned threads)
        : input_(input), square_(square), threads_(threads), others_(threads - 1), slots_(4 * threads + 8)
    {
        slots_[0].context = std::move(first);
        known_.store(1);
    }

    void run()
    {
        work(0);
        if (error_)
            std::rethrow_exception(error_);
    }

private:
    // Block k's summary and context are in slot k mod the slots' count. A slot takes a new
    // context only once the blocks that read its old one (its own and the one before) have
    // copied it.
    struct Slot {
        std::uint64_t summaryOf = UINT64_MAX;
        Summary summary;
        Context context;
        bool last = false;
        std::uint64_t copiedOf = UINT64_MAX;  // the block whose thread has its contexts
        // Told when the context comes: only the threads that wait for it wake.
        std::condition_variable known;
    };

    Slot& slot(std::uint64_t index) { return slots_[index % slots_.size()]; }

    bool stopped(std::uint64_t index) const
    {
        return index > square_.stopAfter() || index > lastBlock_.load() || failed_.load();
    }

    // Whether block k's following context may be stored. Under the lock.
    bool roomAfter(std::uint64_t k) const { return k + 1 < uncopied_ + slots_.size(); }

    // Joins contexts and summaries in order as far as they go. Under the lock.
    void advance()
    {
        for (;;) {
            const std::uint64_t k = known_.load() - 1;  // the last block whose context is known
            Slot& at = slot(k);
            if (at.summaryOf != k || lastBlock_.load() <= k || !Format::joinsAlone(at.summary) || !roomAfter(k))
                return;
            settle(k, Format::after(at.context, at.summary, Block{}, square_));
        }
    }

    // Block k's thread has copied its contexts. Under the lock.
    void copied(std::uint64_t k)
    {
        slot(k).copiedOf = k;
        while (slot(uncopied_).copiedOf == uncopied_)
            ++uncopied_;
        advance();
        if (sleepers_.load() > 0)
            changed_.notify_all();
    }

    // Block k's following context is known. Under the lock.
    void settle(std::uint64_t k, Context next)
    {
        Slot& at = slot(k);
        const int before = Format::order(at.context);
        const int order = Format::order(next);
        if (before == 0)
            square_.setOrder(order);
        if (at.last || Format::ended(next)) {
            lastBlock_.store(k);
            square_.stopAfter(k);
        }
        slot(k + 1).context = std::move(next);
        known_.store(k + 2, std::memory_order_release);
        if (sleepers_.load() > 0)
            slot(k + 1).known.notify_all();
    }

    // Until block k's context is known; false when the block no longer counts.
    bool waitFor(std::uint64_t k)
    {
        for (int spin = 0; spin < 4000; ++spin) {
            if (known_.load(std::memory_order_acquire) > k)
                return true;
            if (stopped(k))
                return false;
            __builtin_ia32_pause();
        }
        std::unique_lock lock(mutex_);
        ++sleepers_;
        while (known_.load() <= k && !stopped(k))
            slot(k).known.wait_for(lock, std::chrono::milliseconds(1));
        --sleepers_;
        return known_.load() > k;
    }

    // Thread t (the first is 0) starts threads 2t + 1 and 2t + 2 and joins them, so that all start
    // in the time of a few thread starts rather than one after another. The first thread starts
    // its two once it has the order, so that the tally they all wait for is made while nothing
    // else competes for the memory it takes (or after a few blocks of a long first line).
    void startChildren(unsigned t)
    {
        for (unsigned child = 2 * t + 1; child <= 2 * t + 2 && child < threads_; ++child) {
            try {
                others_[child - 1] = std::thread(&Pipeline::work, this, child);
            } catch (const std::system_error&) {
                break;  // fewer threads, then
            }
        }
    }

    void work(unsigned t)
    {
        try {
            if (t != 0)
                startChildren(t);
            read(t == 0);
        } catch (...) {
            std::lock_guard lock(mutex_);
            if (!error_)
                error_ = std::current_exception();
            failed_.store(true);
            changed_.notify_all();
        }
        for (unsigned child = 2 * t + 1; child <= 2 * t + 2 && child < threads_; ++child)
            if (others_[child - 1].joinable())
                others_[child - 1].join();
    }

    // A block a thread holds, summed up, until it is read.
    struct Held {
        std::unique_ptr<char[]> room;
        typename Format::Masks masks;
        Block block;
        Summary summary;
    };

    // Takes the next block that counts, sums it up and gives its summary; false when none is left.
    bool take(Held& held)
    {
        // Zeroed, so that its pages fault in before the block is claimed, not while the threads
        // after it wait for its summary.
        if (!held.room)
            held.room.reset(new char[input_.room()]());
        if (failed_.load() || !input_.next(held.room.get(), held.block))
            return false;
        const std::uint64_t k = held.block.index;
        if (stopped(k))
            return false;
        held.summary = Format::summarize(held.block, held.masks);
        std::lock_guard lock(mutex_);
        Slot& mine = slot(k);
        mine.summary = held.summary;
        mine.summaryOf = k;
        mine.last = held.block.last;
        advance();
        return true;
    }

    // What a thread holds, freed once every thread is done: memory handed back while the others
    // run would stop them all to forget its mapping.
    struct Own {
        explicit Own(Square& square) : rows(square) {}
        Held held[2];
        Rows rows;
    };

    void read(bool first)
    {
        constexpr std::uint64_t StartAfter = 16;
        auto own = std::make_unique<Own>(square_);
        // Two blocks: the next is taken and summed up before the one in hand is read, so that the
        // threads that wait for its summary are not held up by a slow read of this one.
        Held* const held = own->held;
        Rows& rows = own->rows;
        unsigned holding = 0;
        unsigned oldest = 0;
        bool none = false;  // no block is left to take
        bool started = !first;
        for (;;) {
            if (holding == 0) {
                if (none || !take(held[oldest]))
                    break;
                holding = 1;
            }
            if (!started && (square_.order() != 0 || held[oldest].block.index + 1 >= StartAfter)) {
                startChildren(0);
                started = true;
            }
            Held& current = held[oldest];
            const Block& block = current.block;
            const std::uint64_t k = block.index;
            if (holding == 1 && !none && !stopped(k)) {
                if (take(held[1 - oldest]))
                    holding = 2;
                else
                    none = true;
            }
            // Past the block the input ends in (a file that grew as it was read), nothing counts.
            if (!waitFor(k) || stopped(k))
                break;
            Context at;
            Context next;
            bool ahead;
            {
                std::lock_guard lock(mutex_);
                at = slot(k).context;
                ahead = known_.load() > k + 1;
                if (ahead)
                    next = slot(k + 1).context;
            }
            if (!ahead) {
                // Only this thread can: the block lies inside one field, whose reading it goes on with.
                Context computed = Format::after(at, current.summary, block, square_);
                std::unique_lock lock(mutex_);
                ++sleepers_;
                while (known_.load() <= k + 1 && !roomAfter(k) && !stopped(k))
                    changed_.wait_for(lock, std::chrono::milliseconds(1));
                --sleepers_;
                if (stopped(k))
                    break;
                if (known_.load() <= k + 1)
                    settle(k, std::move(computed));
                next = slot(k + 1).context;
            }
            {
                std::lock_guard lock(mutex_);
                copied(k);
            }
            Format::read(block, current.masks, current.summary, at, next, square_, rows);
            if (k == lastBlock_.load())
                Format::finish(next, block.offset + block.size, square_, rows);
            --holding;
            oldest = 1 - oldest;
        }
        rows.finish();
        std::lock_guard lock(mutex_);
        done_.push_back(std::move(own));
    }

    Input& input_;
    Square& square_;
    const unsigned threads_;
    std::vector<std::thread> others_;
    std::vector<std::unique_ptr<Own>> done_;
    std::vector<Slot> slots_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::atomic<std::uint64_t> known_ = 0;  // blocks whose context is known, from the first
    std::uint64_t uncopied_ = 0;            // the first block whose thread has not copied its contexts
    std::atomic<std::uint64_t> lastBlock_ = UINT64_MAX;
    std::atomic<int> sleepers_ = 0;
    std::atomic<bool> failed_ = false;
    std::exception_ptr error_;
};

template <class Format>
void readAll(Input& input, Square& square, typename Format::Context first, unsigned threads)
{
    Pipeline<Format>(input, square, std::move(first), threads).run();
}

// The rows of a layout read on one thread, into the square's tally.
class Tallied : public RowSink {
public:
    explicit Tallied(Square& square) : square_(square) {}

    void row(int row, std::span<const std::int64_t> numbers, std::span<const int>) override
    {
        if (row == 0) {
            square_.setOrder(static_cast<int>(numbers.size()));
            for (std::size_t column = 0; column < numbers.size(); ++column)
                square_.setFirst(static_cast<int>(column), numbers[column]);
            rows_ = std::make_unique<Rows>(square_);
            return;
        }
        for (std::size_t column = 0; column < numbers.size(); ++column)
            rows_->cell(row, static_cast<int>(column), numbers[column]);
        rows_->rowEnd(row);
    }
    void finish()
    {
        if (rows_)
            rows_->finish();
        square_.setRows(square_.order());
    }

private:
    Square& square_;
    std::unique_ptr<Rows> rows_;
};

// Two rows of a layout read on one thread, read again; the reading stops once it has them.
class TwoRows : public RowSink {
public:
    TwoRows(int first, int second) : wanted_{first, second} {}

    void row(int row, std::span<const std::int64_t> numbers, std::span<const int>) override
    {
        for (int k = 0; k < 2; ++k)
            if (row == wanted_[k])
                found_[k].emplace(numbers.begin(), numbers.end());
        if (found_[0] && found_[1])
            throw Found{};
    }
    struct Found {};
    std::optional<std::vector<std::int64_t>> found_[2];

private:
    int wanted_[2];
};

}  // namespace

Verdict checkSquare(int fd, Reading reading)
{
    const unsigned threads = reading.threads != 0 ? reading.threads : core::usableCpus();
    Input input(fd, reading.blockBytes != 0 ? std::max<std::size_t>(16, reading.blockBytes) : BlockBytes);
    const Input::Start start = input.start();
    const auto fails = [](const std::string& what) { return notASquare(what); };
    if (start.kind == Input::Kind::Nothing)
        return fails("no numbers");
    const bool inBlocks = blockReadable(start);
    if (inBlocks && start.kind == Input::Kind::Csv && start.lineFeeds > 0)
        return fails("line 1: no numbers");
    Square square(input.blockBytes());
    if (!inBlocks) {
        Tallied tallied(square);
        try {
            readLayout(input, start, tallied, false);
        } catch (const NotASquare& fault) {
            return fails(fault.what());
        }
        tallied.finish();
    } else if (start.kind == Input::Kind::Csv) {
        readAll<Csv>(input, square, Csv::Context{}, threads);
    } else {
        Html::Context first;
        first.line = start.lineFeeds + 1;
        readAll<Html>(input, square, first, threads);
    }
    if (const std::optional<std::string> fault = square.fault())
        return fails(*fault);
    const int n = square.order();
    if (n == 0)
        return fails("no numbers");
    if (square.rows() < n)
        return fails(rowsNot(square.rows(), n));
    square.addFirstRow();
    Verdict verdict = judge(square.tally().facts());
    if (input.rereadable())
        for (const FailingRows& failing : verdict.failing) {
            const auto readRow = [&](int row) {
                return start.kind == Input::Kind::Csv ? Csv::readRow(input, square.rowStart(row), n)
                                                      : Html::readRow(input, square.rowStart(row), n);
            };
            std::optional<std::vector<std::int64_t>> row;
            std::optional<std::vector<std::int64_t>> other;
            if (inBlocks) {
                row = readRow(failing.row);
                other = row ? readRow(failing.other) : std::nullopt;
            } else {
                TwoRows two(failing.row, failing.other);
                input.rewind();
                try {
                    readLayout(input, start, two, false);
                } catch (const TwoRows::Found&) {
                    row = std::move(two.found_[0]);
                    other = std::move(two.found_[1]);
                } catch (const NotASquare&) {
                    // The file has changed since: its rows are named without their cells.
                }
            }
            if (other)
                if (std::optional<std::string> named = firstCellThatFails(failing, *row, *other))
                    verdict.explanations[failing.explanation] = *named;
        }
    return verdict;
}

}  // namespace check
