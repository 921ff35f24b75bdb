#include "output/ResultFormat.h"

#include "ui/platform/RuntimeError.h"

#include <QString>
#include <QStringEncoder>
#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace Hozon {
namespace {

using platform::ErrorNumber::OutOfMemory;
using platform::ErrorNumber::TypeMismatch;
using platform::RuntimeError;

constexpr std::string_view kCrLf = "\r\n";

// ---- numbers ----------------------------------------------------------------------------------

// Every group 0..9999 as four digits with leading zeros.
constexpr auto kGroups = [] {
    std::array<char, 10000 * 4> table{};
    for (int g = 0; g < 10000; ++g) {
        table[4 * g] = static_cast<char>('0' + g / 1000);
        table[4 * g + 1] = static_cast<char>('0' + g / 100 % 10);
        table[4 * g + 2] = static_cast<char>('0' + g / 10 % 10);
        table[4 * g + 3] = static_cast<char>('0' + g % 10);
    }
    return table;
}();

// The longest plain form of a cell: "-2147483648".
constexpr std::size_t kMaxDigits = 11;

// Writes the group's digits without leading zeros. It copies four bytes whatever the length, so up
// to three bytes beyond the digits are scratch; every number is followed by at least three bytes of
// text that overwrite them.
char* putLeadingGroup(char* p, std::uint32_t g)
{
    const std::size_t len = g >= 1000 ? 4 : g >= 100 ? 3 : g >= 10 ? 2 : 1;
    std::memcpy(p, &kGroups[4 * g + 4 - len], 4);
    return p + len;
}

// Plain form. Every cell of a complete walk is below 10^8, so two groups cover it; any other
// value still comes out right, only slower.
char* putPlain(char* p, std::int32_t v)
{
    if (v >= 0 && v < 100'000'000) [[likely]] {
        const auto u = static_cast<std::uint32_t>(v);
        if (u < 10000)
            return putLeadingGroup(p, u);
        p = putLeadingGroup(p, u / 10000);
        std::memcpy(p, &kGroups[4 * (u % 10000)], 4);
        return p + 4;
    }
    return std::to_chars(p, p + kMaxDigits, v).ptr;
}

template <std::size_t size>
char* putText(char* p, const char (&text)[size])
{
    std::memcpy(p, text, size - 1);
    return p + size - 1;
}

// ---- rows -------------------------------------------------------------------------------------

// How a format lays out a stretch of one row.
struct RowFormat {
    std::size_t cellBytes;  // the most one cell can take
    std::size_t rowBytes;   // the most a row adds besides its cells
    // Formats cells[first..last] of a row of n cells; returns the end.
    char* (*put)(char* p, const std::int32_t* cells, int first, int last, int n);
};

constexpr RowFormat kCsvRow{
    kMaxDigits + 3,
    1,
    [](char* p, const std::int32_t* cells, int first, int last, int n) {
        for (int c = first, end = std::min(last, n - 1); c <= end; ++c) {
            p = putPlain(p, cells[c]);
            p = putText(p, " , ");
        }
        if (last == n) {
            // The last number in print form: a space for the sign, the digits, a space.
            if (cells[n] >= 0)
                *p++ = ' ';
            p = putPlain(p, cells[n]);
            p = putText(p, " \r\n");
        }
        return p;
    },
};

constexpr char kCellStart[] = "     <td align=\"right\">";
constexpr char kCellEnd[] = "</td>\r\n";
constexpr char kRowStart[] = "<tr>\r\n";
constexpr char kRowEnd[] = "</tr>\r\n";

constexpr RowFormat kHtmlRow{
    sizeof kCellStart - 1 + kMaxDigits + sizeof kCellEnd - 1,
    sizeof kRowStart - 1 + sizeof kRowEnd - 1,
    [](char* p, const std::int32_t* cells, int first, int last, int n) {
        if (first == 1)
            p = putText(p, kRowStart);
        for (int c = first; c <= last; ++c) {
            p = putText(p, kCellStart);
            p = putPlain(p, cells[c]);
            p = putText(p, kCellEnd);
        }
        if (last == n)
            p = putText(p, kRowEnd);
        return p;
    },
};

// ---- output -----------------------------------------------------------------------------------

void writeAll(int fd, const char* p, std::size_t size)
{
    while (size > 0) {
        const ssize_t done = ::write(fd, p, size);
        if (done < 0) {
            if (errno == EINTR)
                continue;
            throw RuntimeError(platform::errorNumberFromErrno(errno));
        }
        if (done == 0)  // no progress and no reason given: never spin on it
            throw RuntimeError(platform::ErrorNumber::DeviceIO);
        p += done;
        size -= static_cast<std::size_t>(done);
    }
}

// Formats the cells, in batches of consecutive cells, on worker threads into a ring of buffers,
// while the calling thread writes the batches in order. Memory stays at a few buffers of under
// 1 MiB each, whatever the size of the square.
class RowWriter {
public:
    RowWriter(const Grid& grid, int n, RowFormat format);
    ~RowWriter();
    RowWriter(const RowWriter&) = delete;
    RowWriter& operator=(const RowWriter&) = delete;

    void write(int fd);

private:
    // Large enough that each write() call's fixed cost does not count.
    static constexpr std::size_t kBatchTarget = std::size_t{768} << 10;
    static constexpr std::size_t kNone = SIZE_MAX;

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
    std::vector<std::size_t> filledWith_;  // per slot: the batch it holds, or kNone
    std::vector<std::size_t> filledBytes_;
    std::vector<std::thread> workers_;
};

RowWriter::RowWriter(const Grid& grid, int n, RowFormat format)
    : grid_(grid),
      n_(n),
      format_(format),
      cells_(static_cast<std::size_t>(n) * static_cast<std::size_t>(n)),
      cellsPerBatch_(kBatchTarget / format.cellBytes),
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
    filledWith_.assign(slots_, kNone);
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
                filledWith_[slot] = kNone;
                ++written_;
            }
            slotFreed_.notify_one();
        }
    }
}

void writeRows(int fd, const Grid& grid, int n, RowFormat format, std::string_view head, std::string_view tail)
{
    writeAll(fd, head.data(), head.size());
    try {
        if (n > 0)
            RowWriter(grid, n, format).write(fd);
    } catch (const std::bad_alloc&) {
        throw RuntimeError(OutOfMemory);
    }
    writeAll(fd, tail.data(), tail.size());
}

int hexDigit(char16_t ch)
{
    if (ch >= u'0' && ch <= u'9')
        return ch - u'0';
    if (ch >= u'A' && ch <= u'F')
        return ch - u'A' + 10;
    if (ch >= u'a' && ch <= u'f')
        return ch - u'a' + 10;
    return -1;
}

}  // namespace

std::string htmlColour(QStringView hexText)
{
    if (hexText.isEmpty())
        throw RuntimeError(TypeMismatch);
    std::uint32_t value = 0;  // 0x00BBGGRR
    for (const QChar ch : hexText) {
        const int digit = hexDigit(ch.unicode());
        if (digit < 0)
            throw RuntimeError(TypeMismatch);
        value = value * 16 + static_cast<std::uint32_t>(digit);
        if (value > 0xFFFFFF)
            throw RuntimeError(TypeMismatch);
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string html = "#";
    for (int shift = 0; shift < 24; shift += 8) {
        const std::uint32_t byte = (value >> shift) & 0xFF;
        html += kHex[byte >> 4];
        html += kHex[byte & 0xF];
    }
    return html;
}

std::string htmlHead(int n, std::string_view background, std::string_view text)
{
    // Code page 932, the encoding of the systems the page is meant for.
    QStringEncoder toAnsi("Shift_JIS");
    const QByteArray title = toAnsi(QStringLiteral("%1×%1の魔法陣").arg(n));

    std::string head;
    const auto line = [&head](std::initializer_list<std::string_view> parts) {
        for (const auto part : parts)
            head += part;
        head += kCrLf;
    };
    line({"<html>"});
    line({"<head>"});
    line({});
    line({"<meta name=\"GENERATOR\" content=\"Kelvane\">"});
    line({"<title>", std::string_view(title.constData(), static_cast<std::size_t>(title.size())), "</title>"});
    line({"</head>"});
    line({});
    line({"<body>"});
    line({});
    line({"<body bgcolor=\"", background, "\" text=\"", text, "\">"});
    line({"<div align=\"center\"><center>"});
    line({"<table border=\"2\">"});
    return head;
}

void writeCsv(int fd, const Grid& grid, int n)
{
    writeRows(fd, grid, n, kCsvRow, {}, {});
}

void writeHtml(int fd, const Grid& grid, int n, std::string_view head)
{
    writeRows(fd, grid, n, kHtmlRow, head, "</table>\r\n</center>\r\n</div>\r\n</body>\r\n</html>\r\n");
}

}  // namespace Hozon
