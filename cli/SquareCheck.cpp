#include "cli/SquareCheck.h"

#include "core/MagicSquare.h"
#include "core/RuntimeError.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <vector>

namespace cli {
namespace {

using core::MagicSquare::MaxOrder;

// Large enough that handing a block from thread to thread costs nothing beside reading it.
constexpr std::size_t BlockBytes = std::size_t{1} << 20;
constexpr std::size_t MostReaders = 8;

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

std::string decimal(std::int64_t value)
{
    return std::to_string(value);
}

// A piece of the input as it can be shown on one line.
std::string quoted(std::string_view text)
{
    constexpr std::size_t Most = 24;
    std::string shown = "\"" + std::string(text.substr(0, Most)) + (text.size() > Most ? "...\"" : "\"");
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < ' ')
            c = ' ';
    return shown;
}

// Reads up to size bytes, fewer only at the end of the input. Throws RuntimeError.
std::size_t readSome(int fd, char* into, std::size_t size)
{
    // Reads of more than this, from a file in the page cache, take several times as long here.
    constexpr std::size_t MostPerRead = std::size_t{128} << 10;
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, into + done, std::min(size - done, MostPerRead));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            core::throwErrno();
        }
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

// Every block has this much room after its input, so that eight bytes can be read anywhere in it.
constexpr std::size_t Slack = 8;

// The digits at p, before end, and their value; beyond 19 digits the value is only large. Eight
// bytes are taken at a time, and must be readable from p whatever end is.
const char* readDigits(const char* p, const char* end, std::uint64_t& value)
{
    static constexpr std::uint64_t scale[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
    constexpr std::uint64_t Bytes = 0x0101010101010101;
    value = 0;
    for (;;) {
        std::uint64_t chunk;
        std::memcpy(&chunk, p, sizeof chunk);
        // Each byte's distance from '0'; a byte is a digit where that is below 10.
        const std::uint64_t x = chunk ^ (Bytes * '0');
        const std::uint64_t notDigit = (((x & Bytes * 0x7F) + Bytes * 0x76) | x) & Bytes * 0x80;
        const auto run = std::min<std::size_t>(notDigit ? std::countr_zero(notDigit) / 8 : 8,
                                               static_cast<std::size_t>(end - p));
        if (run == 0)
            return p;
        // The run's digits at the top, where the first byte is the most significant, then summed
        // in pairs, fours and eights.
        std::uint64_t d = x << (8 * (8 - run));
        d = (d * 10 + (d >> 8)) & 0x00FF00FF00FF00FF;
        d = (d * 100 + (d >> 16)) & 0x0000FFFF0000FFFF;
        d = (d * 10000 + (d >> 32)) & 0xFFFFFFFF;
        value = value * scale[run] + d;
        p += run;
        if (run < 8)
            return p;
    }
}

// Where the line starting at p ends: its LF, or the end.
const char* lineEnd(const char* p, const char* end)
{
    const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
    return lf ? static_cast<const char*>(lf) : end;
}

// The LFs in the bytes.
std::uint64_t linesIn(const char* p, const char* end)
{
    std::uint64_t lines = 0;
    for (; (p = lineEnd(p, end)) < end; ++p)
        ++lines;
    return lines;
}

// The first of the failures of one kind, by where it is: found apart, the first is kept.
class FirstFailure {
public:
    template <class Describe>
    void keep(std::uint64_t at, Describe describe)
    {
        if (at < at_) {
            at_ = at;
            text_ = describe();
        }
    }
    void join(const FirstFailure& other)
    {
        if (other.at_ < at_)
            *this = other;
    }
    bool found() const { return at_ != UINT64_MAX; }
    std::uint64_t at() const { return at_; }
    const std::string& text() const { return text_; }

private:
    std::uint64_t at_ = UINT64_MAX;
    std::string text_;
};

// Where on a line: lines first, then the number's place on it.
std::uint64_t place(std::uint64_t line, std::int64_t column)
{
    return line << 20 | static_cast<std::uint64_t>(std::min<std::int64_t>(column, (1 << 20) - 1));
}

// The numbers met so far, one bit each. The bits are marked by every thread that reads rows, a
// range at a time under the range's lock: a locked instruction per number, or a cache line
// bounced between threads at each, would cost far more than reading the number.
class Sightings {
public:
    explicit Sightings(std::uint64_t count)
        : count_(count),
          // Ranges of whole words, about 64 of them.
          shift_(std::max(6, static_cast<int>(std::bit_width(count)) - 6)),
          ranges_(static_cast<std::size_t>(count >> shift_) + 1),
          words_(static_cast<std::uint64_t*>(std::calloc(count / 64 + 1, sizeof(std::uint64_t)))),
          locks_(std::make_unique<std::mutex[]>(ranges_))
    {
        if (!words_)
            throw core::RuntimeError(core::ErrorNumber::OutOfMemory, ENOMEM);
    }

    std::size_t ranges() const { return ranges_; }
    std::size_t rangeOf(std::uint64_t value) const { return static_cast<std::size_t>(value >> shift_); }

    // Marks the numbers of one range, 1 to count each; returns the smallest that was marked
    // before, or UINT64_MAX. Unless told to wait, it leaves a range that another thread is
    // marking, and returns nothing.
    std::optional<std::uint64_t> mark(std::size_t range, std::span<const std::uint32_t> values, bool wait)
    {
        std::unique_lock lock(locks_[range], std::defer_lock);
        if (wait)
            lock.lock();
        else if (!lock.try_lock())
            return std::nullopt;
        std::uint64_t twice = UINT64_MAX;
        std::uint64_t* const words = words_.get();
        // The words are far apart, and fetched well ahead: one at a time, each would be a wait.
        constexpr std::size_t Ahead = 16;
        for (std::size_t k = 0; k < values.size(); ++k) {
            if (k + Ahead < values.size())
                __builtin_prefetch(&words[values[k + Ahead] / 64], 1);
            const std::uint32_t value = values[k];
            const std::uint64_t bit = std::uint64_t{1} << (value % 64);
            std::uint64_t& word = words[value / 64];
            if (word & bit)
                twice = std::min<std::uint64_t>(twice, value);
            word |= bit;
        }
        return twice;
    }

    // The smallest number not met, or 0. Called once every thread is done.
    std::uint64_t firstMissing() const
    {
        for (std::uint64_t value = 1; value <= count_; ++value)
            if (!(words_.get()[value / 64] >> (value % 64) & 1))
                return value;
        return 0;
    }

private:
    struct Free {
        void operator()(std::uint64_t* p) const noexcept { std::free(p); }
    };
    std::uint64_t count_;
    int shift_;
    std::size_t ranges_;
    std::unique_ptr<std::uint64_t, Free> words_;
    std::unique_ptr<std::mutex[]> locks_;
};

// Everything a stretch of the rows of an order-n square adds up to; the tallies of stretches read
// apart are joined at the end.
class Tally {
public:
    // Tallies that share the sightings mark them starting at ranges apart, so that they seldom wait
    // for one another: tally t of all.
    Tally(int n, Sightings& seen, std::size_t t = 0, std::size_t all = 1)
        : n_(n),
          cells_(std::int64_t{n} * n),
          magic_(n * (cells_ + 1) / 2),
          seen_(seen),
          columns_(std::size_t(n), 0),
          unmarked_(MostUnmarked + std::size_t(n)),
          rangeStarts_(seen.ranges() + 1),
          startRange_(t * seen.ranges() / all)
    {
    }

    int order() const { return n_; }
    bool failed() const { return line_.found(); }
    std::uint64_t failedAt() const { return line_.at(); }

    // One line of CSV, line number `line` (from 1), without its LF. False once the line cannot
    // be read.
    bool csvLine(const char* p, const char* end, std::uint64_t line);

    // A row of an HTML page, one cell at a time. Row r counts from 0.
    bool cell(std::int64_t r, std::int64_t c, std::string_view text, std::uint64_t line);
    bool rowEnd(std::int64_t r, std::int64_t cells, std::uint64_t line);

    // A line that cannot be read, its number, and what is wrong with it.
    void lineFails(std::uint64_t line, std::int64_t column, const std::string& what)
    {
        line_.keep(place(line, column), [&] { return "line " + std::to_string(line) + ": " + what; });
    }

    // Marks the numbers met since the last time.
    void markSeen();
    // Whether enough numbers wait to be marked that they are better marked now.
    bool manyUnmarked() const { return unmarkedCount_ > MostUnmarked; }

    void join(const Tally& other);
    Verdict verdict() const;

private:
    bool startRow(std::int64_t r, std::uint64_t line);
    bool outOfRange(std::string_view text, std::uint64_t line, std::int64_t column);
    bool numberCountFails(std::int64_t count, std::uint64_t line, std::int64_t column);
    void endRow(std::int64_t r, std::int64_t sum);

    void add(std::int64_t r, std::int64_t c, std::uint64_t value)
    {
        unmarked_[unmarkedCount_++] = static_cast<std::uint32_t>(value);
        columns_[static_cast<std::size_t>(c)] += static_cast<std::int64_t>(value);
        if (c == r)
            down_ += static_cast<std::int64_t>(value);
        if (c == n_ - 1 - r)
            up_ += static_cast<std::int64_t>(value);
    }

    int n_;
    std::int64_t cells_;
    std::int64_t magic_;
    Sightings& seen_;
    std::vector<std::int64_t> columns_;
    std::int64_t down_ = 0;  // from the top left
    std::int64_t up_ = 0;    // from the top right
    std::int64_t rows_ = 0;  // one beyond the last row met
    std::int64_t rowSum_ = 0;
    std::uint64_t duplicate_ = UINT64_MAX;  // the smallest number met twice
    // The numbers met and not yet marked, with room for a row more; and the same sorted by range.
    std::vector<std::uint32_t> unmarked_;
    std::size_t unmarkedCount_ = 0;
    std::vector<std::uint32_t> byRange_;
    std::vector<std::size_t> rangeStarts_;
    std::vector<bool> marked_;
    std::size_t startRange_;
    static constexpr std::size_t MostUnmarked = std::size_t{1} << 16;
    FirstFailure line_;
    FirstFailure row_;
};

bool Tally::startRow(std::int64_t r, std::uint64_t line)
{
    if (r >= n_) {
        lineFails(line, 0, "more than " + std::to_string(n_) + " rows");
        return false;
    }
    rows_ = std::max(rows_, r + 1);
    rowSum_ = 0;
    return true;
}

bool Tally::outOfRange(std::string_view text, std::uint64_t line, std::int64_t column)
{
    lineFails(line, column, std::string(text) + " is not a number from 1 to " + decimal(cells_));
    return false;
}

bool Tally::numberCountFails(std::int64_t count, std::uint64_t line, std::int64_t column)
{
    lineFails(line, column, decimal(count) + (count == 1 ? " number, not " : " numbers, not ") + decimal(n_));
    return false;
}

void Tally::endRow(std::int64_t r, std::int64_t sum)
{
    if (sum != magic_)
        row_.keep(static_cast<std::uint64_t>(r),
                  [&] { return "row " + decimal(r + 1) + " sums to " + decimal(sum) + ", not " + decimal(magic_); });
}

bool Tally::csvLine(const char* p, const char* const end, std::uint64_t line)
{
    const auto r = static_cast<std::int64_t>(line) - 1;
    while (p < end && isBlank(*p))
        ++p;
    if (p == end) {
        // Blank lines may follow the last row, and nothing else.
        if (r < n_)
            lineFails(line, 0, "no numbers, where row " + decimal(r + 1) + " of " + decimal(n_) + " should be");
        return r >= n_;
    }
    if (!startRow(r, line))
        return false;
    std::int64_t sum = 0;
    for (std::int64_t c = 0;; ++c) {
        while (p < end && isBlank(*p))
            ++p;
        const char* const field = p;
        const bool sign = p < end && (*p == '-' || *p == '+');
        p += sign;
        std::uint64_t value;
        const char* const digits = p;
        p = readDigits(p, end, value);
        const std::string_view shown(field, static_cast<std::size_t>(p - field));
        const bool readable = p > digits;
        while (p < end && isBlank(*p))
            ++p;
        if (!readable || (p < end && *p != ',')) {
            const char* const comma = std::find(field, end, ',');
            const char* last = comma;
            while (last > field && isBlank(last[-1]))
                --last;
            lineFails(line, c,
                      last == field ? "number " + decimal(c + 1) + " is missing"
                                    : quoted(std::string_view(field, static_cast<std::size_t>(last - field))) +
                                          " is not a number");
            return false;
        }
        if (c == n_)
            return numberCountFails(c + 1 + std::count(p, end, ','), line, c);
        if ((sign && *field == '-') || p - digits > 19 || value == 0 ||
            value > static_cast<std::uint64_t>(cells_))
            return outOfRange(shown, line, c);
        add(r, c, value);
        sum += static_cast<std::int64_t>(value);
        if (p == end) {
            if (c + 1 != n_)
                return numberCountFails(c + 1, line, c + 1);
            endRow(r, sum);
            return true;
        }
        ++p;  // the comma
    }
}

bool Tally::cell(std::int64_t r, std::int64_t c, std::string_view text, std::uint64_t line)
{
    if (c == 0 && !startRow(r, line))
        return false;
    while (!text.empty() && (isBlank(text.front()) || text.front() == '\n'))
        text.remove_prefix(1);
    while (!text.empty() && (isBlank(text.back()) || text.back() == '\n'))
        text.remove_suffix(1);
    if (text.empty()) {
        lineFails(line, c, "a cell without a number");
        return false;
    }
    const bool sign = text.front() == '-' || text.front() == '+';
    const std::string_view digits = text.substr(sign);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char d) { return d >= '0' && d <= '9'; })) {
        lineFails(line, c, quoted(text) + " is not a number");
        return false;
    }
    if (c >= n_)
        return numberCountFails(c + 1, line, c);
    std::uint64_t value = 0;
    for (const char d : digits.substr(0, 20))
        value = value * 10 + static_cast<unsigned char>(d - '0');
    if (text.front() == '-' || digits.size() > 19 || value == 0 || value > static_cast<std::uint64_t>(cells_))
        return outOfRange(text, line, c);
    add(r, c, value);
    rowSum_ += static_cast<std::int64_t>(value);
    return true;
}

bool Tally::rowEnd(std::int64_t r, std::int64_t cells, std::uint64_t line)
{
    if (cells == 0) {
        if (r < n_)
            lineFails(line, 0, "no numbers, where row " + decimal(r + 1) + " of " + decimal(n_) + " should be");
        else
            lineFails(line, 0, "more than " + decimal(n_) + " rows");
        return false;
    }
    if (cells != n_)
        return numberCountFails(cells, line, cells);
    endRow(r, rowSum_);
    if (manyUnmarked())
        markSeen();
    return true;
}

void Tally::markSeen()
{
    // Sorted by range, counting first.
    const std::size_t ranges = seen_.ranges();
    std::fill(rangeStarts_.begin(), rangeStarts_.end(), 0);
    for (std::size_t k = 0; k < unmarkedCount_; ++k)
        ++rangeStarts_[seen_.rangeOf(unmarked_[k]) + 1];
    for (std::size_t range = 0; range < ranges; ++range)
        rangeStarts_[range + 1] += rangeStarts_[range];
    byRange_.resize(unmarkedCount_);
    std::vector<std::size_t> next(rangeStarts_.begin(), rangeStarts_.end() - 1);
    for (std::size_t k = 0; k < unmarkedCount_; ++k)
        byRange_[next[seen_.rangeOf(unmarked_[k])]++] = unmarked_[k];
    // A range another thread is marking is left for later, rather than waited for.
    marked_.assign(ranges, false);
    for (bool wait = false, left = true; left; wait = true) {
        left = false;
        for (std::size_t step = 0; step < ranges; ++step) {
            const std::size_t range = (startRange_ + step) % ranges;
            const std::size_t from = rangeStarts_[range];
            const std::size_t to = rangeStarts_[range + 1];
            if (from == to || marked_[range])
                continue;
            const std::optional<std::uint64_t> twice = seen_.mark(range, {byRange_.data() + from, to - from}, wait);
            marked_[range] = twice.has_value();
            left |= !marked_[range];
            if (twice)
                duplicate_ = std::min(duplicate_, *twice);
        }
    }
    unmarkedCount_ = 0;
}

void Tally::join(const Tally& other)
{
    for (std::size_t c = 0; c < columns_.size(); ++c)
        columns_[c] += other.columns_[c];
    down_ += other.down_;
    up_ += other.up_;
    rows_ = std::max(rows_, other.rows_);
    duplicate_ = std::min(duplicate_, other.duplicate_);
    line_.join(other.line_);
    row_.join(other.row_);
}

Verdict Tally::verdict() const
{
    const auto fails = [](const std::string& what) { return Verdict{false, "not a magic square: " + what}; };
    if (line_.found())
        return fails(line_.text());
    if (rows_ < n_)
        return fails(decimal(rows_) + (rows_ == 1 ? " row, not " : " rows, not ") + decimal(n_));
    if (row_.found())
        return fails(row_.text());
    const auto sums = [&](std::int64_t sum) { return " sums to " + decimal(sum) + ", not " + decimal(magic_); };
    for (int c = 0; c < n_; ++c)
        if (columns_[static_cast<std::size_t>(c)] != magic_)
            return fails("column " + decimal(c + 1) + sums(columns_[static_cast<std::size_t>(c)]));
    if (down_ != magic_)
        return fails("the diagonal from the top left" + sums(down_));
    if (up_ != magic_)
        return fails("the diagonal from the top right" + sums(up_));
    if (duplicate_ != UINT64_MAX)
        return fails(decimal(static_cast<std::int64_t>(duplicate_)) + " occurs more than once, and " +
                     decimal(static_cast<std::int64_t>(seen_.firstMissing())) + " not at all");
    return {true, "magic square of order " + decimal(n_) + ", sum " + decimal(magic_)};
}

// The order a first line of CSV gives, or 0 when it gives none.
int csvOrder(std::string_view firstLine)
{
    if (std::all_of(firstLine.begin(), firstLine.end(), isBlank))
        return 0;
    return static_cast<int>(std::min<std::int64_t>(std::count(firstLine.begin(), firstLine.end(), ',') + 1, MaxOrder + 1));
}

// A first row longer than any square's.
std::string tooManyNumbers()
{
    return "more than " + std::to_string(MaxOrder) + " numbers, the most a square here can have";
}

// CSV, read in blocks of whole lines by this thread and tallied by others, each block apart: the
// lines' numbers in the input tell the rows. The threads that tally count a block's lines, and
// take its first line's number in the blocks' order.
class CsvCheck {
public:
    CsvCheck(int fd, std::vector<char> start) : fd_(fd), carried_(std::move(start)) {}
    ~CsvCheck();
    CsvCheck(const CsvCheck&) = delete;
    CsvCheck& operator=(const CsvCheck&) = delete;

    Verdict run(bool ended);

private:
    struct Block {
        std::vector<char> bytes;
        std::size_t size = 0;
        std::uint64_t index = 0;
        std::uint64_t firstLine = 0;
    };

    bool fill(Block& block);
    static void tallyLines(const Block& block, Tally& tally);
    void work(std::size_t reader);
    void numberLines(Block& block);
    Block* freeBlock();

    const int fd_;
    std::vector<char> carried_;  // the start of a line not yet whole
    bool ended_ = false;
    std::uint64_t nextIndex_ = 0;

    std::unique_ptr<Sightings> seen_;
    std::vector<Tally> tallies_;
    std::vector<std::unique_ptr<Block>> blocks_;

    std::mutex mutex_;
    // Each waited on by one side only: waking a thread costs more than tallying many lines.
    std::condition_variable filled_;
    std::condition_variable freed_;
    std::condition_variable numbered_;
    std::uint64_t blocksNumbered_ = 0;
    std::uint64_t nextLine_ = 1;
    std::deque<Block*> full_;
    std::vector<Block*> free_;
    bool finished_ = false;
    std::atomic<std::uint64_t> stopAfter_ = UINT64_MAX;  // the first line that cannot be read
    std::vector<std::thread> readers_;
};

CsvCheck::~CsvCheck()
{
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
    }
    filled_.notify_all();
    for (auto& reader : readers_)
        reader.join();
}

// Reads whole lines into the block, after the part of a line the last block left; false when
// there is nothing more.
bool CsvCheck::fill(Block& block)
{
    block.bytes.resize(std::max(block.bytes.size(), std::max(BlockBytes, carried_.size() * 2) + Slack));
    std::copy(carried_.begin(), carried_.end(), block.bytes.begin());
    std::size_t size = carried_.size();
    carried_.clear();
    for (;;) {
        const std::size_t room = block.bytes.size() - Slack;
        if (!ended_) {
            const std::size_t got = readSome(fd_, block.bytes.data() + size, room - size);
            ended_ = size + got < room;
            size += got;
        }
        char* const bytes = block.bytes.data();
        const auto* lastLf = static_cast<const char*>(::memrchr(bytes, '\n', size));
        if (ended_ || lastLf) {
            const std::size_t kept = ended_ ? size : static_cast<std::size_t>(lastLf - bytes) + 1;
            carried_.assign(bytes + kept, bytes + size);
            block.size = kept;
            block.index = nextIndex_++;
            return kept > 0;
        }
        // A line longer than the block: the block grows to hold it.
        block.bytes.resize(room * 2 + Slack);
    }
}

void CsvCheck::tallyLines(const Block& block, Tally& tally)
{
    const char* p = block.bytes.data();
    const char* const end = p + block.size;
    for (std::uint64_t line = block.firstLine; p < end; ++line) {
        const char* const lf = lineEnd(p, end);
        if (!tally.csvLine(p, lf, line))
            return;
        if (tally.manyUnmarked())
            tally.markSeen();
        p = lf + (lf < end);
    }
}

void CsvCheck::numberLines(Block& block)
{
    const std::uint64_t lines = linesIn(block.bytes.data(), block.bytes.data() + block.size);
    {
        std::unique_lock lock(mutex_);
        numbered_.wait(lock, [&] { return blocksNumbered_ == block.index; });
        block.firstLine = nextLine_;
        nextLine_ += lines;
        ++blocksNumbered_;
    }
    numbered_.notify_all();
}

CsvCheck::Block* CsvCheck::freeBlock()
{
    std::unique_lock lock(mutex_);
    freed_.wait(lock, [&] { return !free_.empty(); });
    Block* block = free_.back();
    free_.pop_back();
    return block;
}

void CsvCheck::work(std::size_t reader)
{
    for (;;) {
        Block* block;
        {
            std::unique_lock lock(mutex_);
            filled_.wait(lock, [&] { return finished_ || !full_.empty(); });
            if (full_.empty())
                return;
            block = full_.front();
            full_.pop_front();
        }
        Tally& tally = tallies_[reader];
        numberLines(*block);
        // Lines after one that cannot be read are never looked at.
        if (block->firstLine <= stopAfter_.load(std::memory_order_relaxed)) {
            tallyLines(*block, tally);
            tally.markSeen();
            if (tally.failed())
                for (std::uint64_t seen = stopAfter_.load(); tally.failedAt() >> 20 < seen;)
                    if (stopAfter_.compare_exchange_weak(seen, tally.failedAt() >> 20))
                        break;
        }
        {
            std::lock_guard lock(mutex_);
            free_.push_back(block);
        }
        freed_.notify_one();
    }
}

Verdict CsvCheck::run(bool ended)
{
    ended_ = ended;
    auto first = std::make_unique<Block>();
    if (!fill(*first))
        return {false, "not a magic square: no numbers"};
    const char* const begin = first->bytes.data();
    const int n = csvOrder(std::string_view(begin, static_cast<std::size_t>(lineEnd(begin, begin + first->size) - begin)));
    if (n == 0)
        return {false, "not a magic square: line 1: no numbers"};
    if (n > MaxOrder)
        return {false, "not a magic square: line 1: " + tooManyNumbers()};
    seen_ = std::make_unique<Sightings>(std::uint64_t(n) * std::uint64_t(n));

    // A square that fits one block is read where it is.
    if (ended_) {
        Tally tally(n, *seen_);
        first->firstLine = 1;
        tallyLines(*first, tally);
        tally.markSeen();
        return tally.verdict();
    }
    const std::size_t readers = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, MostReaders);
    while (tallies_.size() < readers)
        tallies_.emplace_back(n, *seen_, tallies_.size(), readers);
    blocks_.push_back(std::move(first));
    full_.push_back(blocks_.back().get());
    for (std::size_t spare = 0; spare < readers + 1; ++spare) {
        blocks_.push_back(std::make_unique<Block>());
        free_.push_back(blocks_.back().get());
    }
    for (std::size_t reader = 0; reader < readers; ++reader) {
        try {
            readers_.emplace_back(&CsvCheck::work, this, reader);
        } catch (const std::system_error&) {
            if (readers_.empty())
                throw;
            break;
        }
    }
    filled_.notify_one();
    for (;;) {
        Block* block = freeBlock();
        // Every line before one that cannot be read has been read by then.
        const bool more = stopAfter_.load(std::memory_order_relaxed) == UINT64_MAX && fill(*block);
        {
            std::lock_guard lock(mutex_);
            if (more)
                full_.push_back(block);
            else
                free_.push_back(block);
            finished_ = !more;
        }
        if (more)
            filled_.notify_one();
        else
            filled_.notify_all();
        if (!more)
            break;
    }
    for (auto& reader : readers_)
        reader.join();
    readers_.clear();
    for (std::size_t t = 1; t < tallies_.size(); ++t)
        tallies_[0].join(tallies_[t]);
    return tallies_[0].verdict();
}

// An HTML page laid out as Kelvane's, read in one pass: <tr> starts a row, each <td ...> cell
// holds a number up to its </td>, </tr> ends the row; other tags and the text outside cells do
// not count, and nothing after </table> is read.
class HtmlCheck {
public:
    HtmlCheck(int fd, std::vector<char> start) : fd_(fd), block_(std::move(start)) {}

    Verdict run(bool ended);

private:
    // False once the page is read as far as it counts.
    bool feed(const char* p, const char* end);
    bool tag(std::string_view text);
    bool cellEnd();
    bool rowEnd();
    bool fails(std::uint64_t line, const std::string& what);

    // Longer than any number; a cell holding more is no square's.
    static constexpr std::size_t MostCellText = 4096;
    // Enough of a tag for its name.
    static constexpr std::size_t MostTagText = 16;

    const int fd_;
    std::vector<char> block_;
    enum class State { Text, Tag, Cell } state_ = State::Text;
    std::uint64_t line_ = 1;
    std::uint64_t tagLine_ = 1;
    std::string tag_;
    std::string cell_;
    std::uint64_t cellLine_ = 1;
    bool cellRead_ = false;  // a cell's text is read, and its end tag is due
    bool inRow_ = false;
    bool tableEnded_ = false;
    std::int64_t row_ = 0;
    std::int64_t cells_ = 0;
    std::string failure_;  // a failure before the order is known
    // The first row's cells and their lines, kept until its end tells the order.
    std::vector<std::pair<std::string, std::uint64_t>> firstRow_;
    std::unique_ptr<Sightings> seen_;
    std::unique_ptr<Tally> tally_;
};

bool HtmlCheck::fails(std::uint64_t line, const std::string& what)
{
    if (tally_)
        tally_->lineFails(line, cells_, what);
    else if (failure_.empty())
        failure_ = "line " + std::to_string(line) + ": " + what;
    return false;
}

bool HtmlCheck::feed(const char* p, const char* const end)
{
    while (p < end) {
        // Up to the next tag's start or end, whichever is due, a stretch at a time.
        const char wanted = state_ == State::Tag ? '>' : '<';
        const auto* found = static_cast<const char*>(std::memchr(p, wanted, static_cast<std::size_t>(end - p)));
        const char* const stop = found ? found : end;
        line_ += static_cast<std::uint64_t>(std::count(p, stop, '\n'));
        const std::size_t length = static_cast<std::size_t>(stop - p);
        if (state_ == State::Tag) {
            tag_.append(p, std::min(length, MostTagText - std::min(MostTagText, tag_.size())));
        } else if (state_ == State::Cell) {
            if (cell_.size() + length > MostCellText)
                return fails(cellLine_, "a cell too long for a number");
            cell_.append(p, length);
        }
        if (!found)
            return true;
        p = found + 1;
        if (state_ == State::Tag) {
            state_ = State::Text;
            if (!tag(tag_))
                return false;
        } else {
            state_ = State::Tag;
            tag_.clear();
            tagLine_ = line_;
        }
    }
    return true;
}

bool HtmlCheck::tag(std::string_view text)
{
    const std::size_t nameEnd = std::find_if(text.begin() + (!text.empty() && text.front() == '/'), text.end(),
                                             [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }) -
                                text.begin();
    std::string name(text.substr(0, nameEnd));
    std::transform(name.begin(), name.end(), name.begin(), [](char c) { return std::tolower(static_cast<unsigned char>(c)); });
    if (cellRead_) {
        cellRead_ = false;
        if (name != "/td")
            return fails(tagLine_, "a cell holds more than a number");
        return cellEnd();
    }
    if (name == "tr") {
        if (inRow_)
            return fails(tagLine_, "a row begins inside a row");
        inRow_ = true;
        cells_ = 0;
    } else if (name == "td") {
        if (!inRow_)
            return fails(tagLine_, "a cell outside a row");
        state_ = State::Cell;
        cellRead_ = true;
        cell_.clear();
        cellLine_ = line_;
    } else if (name == "/td") {
        return fails(tagLine_, "a cell ends that never began");
    } else if (name == "/tr") {
        if (!inRow_)
            return fails(tagLine_, "a row ends that never began");
        inRow_ = false;
        return rowEnd();
    } else if (name == "/table") {
        tableEnded_ = true;
        return false;
    }
    return true;
}

bool HtmlCheck::cellEnd()
{
    if (tally_)
        return tally_->cell(row_, cells_++, cell_, cellLine_);
    if (firstRow_.size() == static_cast<std::size_t>(MaxOrder))
        return fails(cellLine_, tooManyNumbers());
    firstRow_.emplace_back(cell_, cellLine_);
    ++cells_;
    return true;
}

bool HtmlCheck::rowEnd()
{
    if (!tally_) {
        if (firstRow_.empty())
            return fails(tagLine_, "no numbers");
        const auto n = static_cast<int>(firstRow_.size());
        seen_ = std::make_unique<Sightings>(std::uint64_t(n) * std::uint64_t(n));
        tally_ = std::make_unique<Tally>(n, *seen_);
        for (std::size_t c = 0; c < firstRow_.size(); ++c)
            if (!tally_->cell(0, static_cast<std::int64_t>(c), firstRow_[c].first, firstRow_[c].second))
                return false;
        firstRow_.clear();
    }
    return tally_->rowEnd(row_++, cells_, tagLine_);
}

Verdict HtmlCheck::run(bool ended)
{
    bool reading = feed(block_.data(), block_.data() + block_.size());
    while (reading && !ended) {
        block_.resize(BlockBytes);
        const std::size_t size = readSome(fd_, block_.data(), block_.size());
        ended = size < block_.size();
        reading = feed(block_.data(), block_.data() + size);
    }
    if (reading && (inRow_ || state_ != State::Text))
        fails(line_, "the page ends inside a row");
    if (!failure_.empty())
        return {false, "not a magic square: " + failure_};
    if (!tally_)
        return {false, "not a magic square: no numbers"};
    tally_->markSeen();
    return tally_->verdict();
}

}  // namespace

Verdict checkSquare(int fd)
{
    std::vector<char> start(BlockBytes);
    const std::size_t size = readSome(fd, start.data(), start.size());
    const bool ended = size < start.size();
    start.resize(size);
    const auto text = std::find_if_not(start.begin(), start.end(), [](char c) { return isBlank(c) || c == '\n'; });
    if (text != start.end() && *text == '<')
        return HtmlCheck(fd, std::move(start)).run(ended);
    return CsvCheck(fd, std::move(start)).run(ended);
}

}  // namespace cli
