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
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace check {
namespace {

// Threads started as a tree: thread t (the first is 0) starts threads 2t + 1 and 2t + 2 and joins
// them, so that all start in the time of a few thread starts rather than one after another. The
// first exception any of them throws is kept, and the others are told to stop.
class ThreadTree {
public:
    ThreadTree(unsigned count, std::function<void(unsigned)> work, std::function<void()> failed)
        : count_(count), others_(count - 1), work_(std::move(work)), failed_(std::move(failed))
    {
    }

    // Runs thread 0 here, to the end of all of them; throws what the first of them threw.
    void run()
    {
        go(0);
        if (error_)
            std::rethrow_exception(error_);
    }
    // Starts thread t's two, as far as threads can be had. Thread 0 does so when its work says.
    void startChildren(unsigned t)
    {
        for (unsigned child = 2 * t + 1; child <= 2 * t + 2 && child < count_; ++child) {
            try {
                others_[child - 1] = std::thread(&ThreadTree::go, this, child);
            } catch (const std::system_error&) {
                break;  // fewer threads, then
            }
        }
    }

private:
    void go(unsigned t)
    {
        try {
            if (t != 0)
                startChildren(t);
            work_(t);
        } catch (...) {
            {
                std::lock_guard lock(mutex_);
                if (!error_)
                    error_ = std::current_exception();
            }
            failed_();
        }
        for (unsigned child = 2 * t + 1; child <= 2 * t + 2 && child < count_; ++child)
            if (others_[child - 1].joinable())
                others_[child - 1].join();
    }

    const unsigned count_;
    std::vector<std::thread> others_;
    std::function<void(unsigned)> work_;
    std::function<void()> failed_;
    std::mutex mutex_;
    std::exception_ptr error_;
};

// The blocks' contexts, known in order: the context of the block before joined with that block's
// summary, worked out by whichever thread comes first (or, for a block that lies inside one field,
// by the thread that holds its bytes). Block k's summary and context are in slot k mod the slots'
// count; a slot takes a new context only once the blocks that read its old one (its own and the
// one before) have copied it.
template <class Format>
class ContextChain {
public:
    using Context = typename Format::Context;
    using Summary = typename Format::Summary;

    ContextChain(Square& square, Context first, unsigned threads) : square_(square), slots_(4 * threads + 8)
    {
        slots_[0].context = std::move(first);
        known_.store(1);
    }

    // Block k no longer counts: a fault or the input's end comes before it, or a thread failed.
    bool stopped(std::uint64_t k) const { return k > square_.stopAfter() || k > lastBlock_.load() || failed_.load(); }
    bool failed() const { return failed_.load(); }
    bool last(std::uint64_t k) const { return k == lastBlock_.load(); }

    // A thread failed: every other stops waiting.
    void fail()
    {
        std::lock_guard lock(mutex_);
        failed_.store(true);
        changed_.notify_all();
    }

    // Block k's summary, once it is taken.
    void summarized(std::uint64_t k, const Summary& summary, bool last)
    {
        std::lock_guard lock(mutex_);
        Slot& mine = slot(k);
        mine.summary = summary;
        mine.summaryOf = k;
        mine.last = last;
        advance();
    }

    // Waits for block k's context, and gives it and the context after the block, working that out
    // from the block where only this thread can; false when the block no longer counts.
    bool contexts(const Block& block, const Summary& summary, Context& at, Context& next)
    {
        const std::uint64_t k = block.index;
        if (!waitFor(k) || stopped(k))
            return false;
        bool ahead;
        {
            std::lock_guard lock(mutex_);
            at = slot(k).context;
            ahead = known_.load() > k + 1;
            if (ahead)
                next = slot(k + 1).context;
        }
        if (!ahead) {
            // The block lies inside one field, whose reading this thread goes on with.
            Context computed = Format::after(at, summary, block, square_);
            std::unique_lock lock(mutex_);
            ++sleepers_;
            while (known_.load() <= k + 1 && !roomAfter(k) && !stopped(k))
                changed_.wait_for(lock, std::chrono::milliseconds(1));
            --sleepers_;
            if (stopped(k))
                return false;
            if (known_.load() <= k + 1)
                settle(k, std::move(computed));
            next = slot(k + 1).context;
        }
        std::lock_guard lock(mutex_);
        copied(k);
        return true;
    }

private:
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
        if (Format::order(at.context) == 0)
            square_.setOrder(Format::order(next));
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

    Square& square_;
    std::vector<Slot> slots_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::atomic<std::uint64_t> known_ = 0;  // blocks whose context is known, from the first
    std::uint64_t uncopied_ = 0;            // the first block whose thread has not copied its contexts
    std::atomic<std::uint64_t> lastBlock_ = UINT64_MAX;
    std::atomic<int> sleepers_ = 0;
    std::atomic<bool> failed_ = false;
};

// Every thread takes the next block, sums it up, waits for its context from the chain, and reads
// the block into its own tally. A block's wait is short, since its predecessors were taken before
// it and summing up is quick.
template <class Format>
class Pipeline {
public:
    using Context = typename Format::Context;
    using Summary = typename Format::Summary;

    Pipeline(Input& input, Square& square, Format format, Context first, unsigned threads)
        : format_(format),
          input_(input),
          square_(square),
          chain_(square, std::move(first), threads),
          tree_(threads, [this](unsigned t) { read(t == 0); }, [this] { chain_.fail(); })
    {
    }

    void run() { tree_.run(); }

private:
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
        if (chain_.failed() || !input_.next(held.room.get(), held.block))
            return false;
        if (chain_.stopped(held.block.index))
            return false;
        held.summary = format_.summarize(held.block, held.masks);
        chain_.summarized(held.block.index, held.summary, held.block.last);
        return true;
    }

    // What a thread holds, freed once every thread is done: memory handed back while the others
    // run would stop them all to forget its mapping.
    struct Own {
        explicit Own(Square& square) : rows(square) {}
        Held held[2];
        Rows rows;
    };

    // The first thread starts its two once it has the order, so that the tally they all wait for
    // is made while nothing else competes for the memory it takes (or after a few blocks of a long
    // first line).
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
                tree_.startChildren(0);
                started = true;
            }
            Held& current = held[oldest];
            const Block& block = current.block;
            if (holding == 1 && !none && !chain_.stopped(block.index)) {
                if (take(held[1 - oldest]))
                    holding = 2;
                else
                    none = true;
            }
            // Past the block the input ends in (a file that grew as it was read), nothing counts.
            Context at;
            Context next;
            if (!chain_.contexts(block, current.summary, at, next))
                break;
            Format::read(block, current.masks, current.summary, at, next, square_, rows);
            if (chain_.last(block.index))
                Format::finish(next, block.offset + block.size, square_, rows);
            --holding;
            oldest = 1 - oldest;
        }
        rows.finish();
        std::lock_guard lock(doneMutex_);
        done_.push_back(std::move(own));
    }

    const Format format_;
    Input& input_;
    Square& square_;
    ContextChain<Format> chain_;
    ThreadTree tree_;
    std::mutex doneMutex_;
    std::vector<std::unique_ptr<Own>> done_;
};

template <class Format>
void readAll(Input& input, Square& square, Format format, typename Format::Context first, unsigned threads)
{
    Pipeline<Format>(input, square, format, std::move(first), threads).run();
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
    char separator = blockSeparator(start);
    // Single spaces are read in blocks only where the file can be read again as runs of blanks.
    if (separator == ' ' && !input.rereadable())
        separator = '\0';
    bool inBlocks = separator != '\0';
    if (inBlocks && start.kind == Input::Kind::Csv && start.lineFeeds > 0)
        return fails("line 1: no numbers");
    auto square = std::make_unique<Square>(input.blockBytes(), threads == 1 || !inBlocks);
    if (inBlocks) {
        if (start.kind == Input::Kind::Csv) {
            readAll(input, *square, Csv{separator}, Csv::Context{}, threads);
        } else {
            Html::Context first;
            first.line = start.lineFeeds + 1;
            readAll(input, *square, Html{}, first, threads);
        }
        // Runs of blanks after single spaces, or a comment, script or style late in a page: the file
        // is read again by the reader of every layout.
        const std::optional<std::string> fault = square->fault();
        const bool skipped = start.kind == Input::Kind::Html && fault && fault->ends_with(skippedMarkup()) && input.rereadable();
        if ((separator == ' ' && fault) || skipped) {
            input.rewind();
            square = std::make_unique<Square>(input.blockBytes(), true);
            inBlocks = false;
        }
    }
    if (!inBlocks) {
        Tallied tallied(*square);
        try {
            readLayout(input, start, tallied, false);
        } catch (const NotASquare& fault) {
            return fails(fault.what());
        }
        tallied.finish();
    }
    if (const std::optional<std::string> fault = square->fault())
        return fails(*fault);
    const int n = square->order();
    if (n == 0)
        return fails("no numbers");
    if (square->rows() < n)
        return fails(rowsNot(square->rows(), n));
    square->addFirstRow();
    Verdict verdict = judge(square->tally().facts());
    if (input.rereadable())
        for (const FailingRows& failing : verdict.failing) {
            const auto readRow = [&](int row) {
                return start.kind == Input::Kind::Csv ? Csv{separator}.readRow(input, square->rowStart(row), n)
                                                      : Html::readRow(input, square->rowStart(row), n);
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
