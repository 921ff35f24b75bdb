#include "check/Blocks.h"

#include "check/Numbers.h"
#include "check/Scan.h"
#include "core/RuntimeError.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace check {
namespace {

// Reads of more than this, from a file in the page cache, take several times as long here.
constexpr std::size_t MostPerRead = std::size_t{128} << 10;
constexpr std::size_t StartBytes = std::size_t{64} << 10;

// Files that are no text, by the bytes they begin with.
const char* binaryKind(std::string_view bytes)
{
    static constexpr struct {
        std::string_view magic;
        const char* kind;
    } kinds[] = {
        {"\x89PNG\r\n\x1A\n", "a PNG image"}, {"\xFF\xD8\xFF", "a JPEG image"}, {"GIF8", "a GIF image"},
        {"%PDF-", "a PDF document"},           {"\x1F\x8B", "a gzip file"},     {"PK\x03\x04", "a zip file"},
        {"\x7F" "ELF", "a program"},
    };
    for (const auto& [magic, kind] : kinds)
        if (bytes.starts_with(magic))
            return kind;
    // A NUL before anything that begins a layout, on the first line: no text at all.
    const std::size_t nul = bytes.substr(0, bytes.find('\n')).find('\0');
    if (nul == std::string_view::npos)
        return nullptr;
    const std::string_view before = bytes.substr(0, nul);
    return before.find_first_of("0123456789<[") == std::string_view::npos ? "a binary file" : nullptr;
}

}  // namespace

Input::Input(int fd, std::size_t blockBytes)
    : fd_(fd), blockBytes_(blockBytes), carried_(std::make_unique<char[]>(StartBytes + Lookahead))
{
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        const off_t at = ::lseek(fd, 0, SEEK_CUR);
        positional_ = at >= 0;
        base_ = positional_ ? static_cast<std::uint64_t>(at) : 0;
    } else if (S_ISFIFO(status.st_mode)) {
        // A pipe's usual 64 KiB would hand a block over in several pieces, each a wait for the
        // writer; as much as a process may have, where it may.
        ::fcntl(fd, F_SETPIPE_SZ, static_cast<int>(blockBytes));
    }
}

std::size_t Input::readFully(char* into, std::size_t size, std::optional<std::uint64_t> offset)
{
    std::size_t done = 0;
    while (done < size) {
        const std::size_t most = std::min(size - done, MostPerRead);
        const ssize_t got = offset ? ::pread(fd_, into + done, most, static_cast<off_t>(*offset + done))
                                   : ::read(fd_, into + done, most);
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

Input::Start Input::start()
{
    Start start;
    char* const bytes = carried_.get();
    std::size_t size = readFully(bytes, StartBytes);
    if ((start.binary = binaryKind({bytes, size}))) {
        start.kind = Kind::Binary;
        return start;
    }
    std::size_t at = 0;
    if (size >= 3 && std::memcmp(bytes, "\xEF\xBB\xBF", 3) == 0)
        at = 3;
    const std::size_t lineStart = at;
    std::uint64_t skipped = 0;
    for (;;) {
        while (at < size && (isBlank(bytes[at]) || bytes[at] == '\n'))
            start.lineFeeds += bytes[at++] == '\n';
        if (at < size || size < StartBytes)
            break;
        skipped += size;
        size = readFully(bytes, StartBytes);
        at = 0;
    }
    if (at == size)
        return start;
    start.kind = bytes[at] == '<' ? Kind::Html : bytes[at] == '[' ? Kind::Json : Kind::Csv;
    // Text keeps the blanks its first line begins with: a tab there ends an empty field (pandas'
    // "\t0\t1" header, a row whose first cell is blank).
    if (start.kind == Kind::Csv && start.lineFeeds == 0 && skipped == 0)
        at = lineStart;
    if (positional_) {
        base_ += skipped + at;
        carriedSize_ = 0;
        start.head = {bytes + at, size - at};
    } else {
        std::memmove(bytes, bytes + at, size - at);
        carriedSize_ = size - at;
        start.head = {bytes, carriedSize_};
    }
    return start;
}

std::size_t Input::room() const
{
    return blockBytes_ + Lookahead + Scan::Slack;
}

bool Input::next(char* room, Block& block)
{
    const std::size_t wanted = blockBytes_ + Lookahead;
    std::size_t got = 0;
    if (positional_) {
        block.index = nextIndex_.fetch_add(1);
        if (block.index > endIndex_.load())
            return false;
        got = readFully(room, wanted, base_ + block.index * blockBytes_);
    } else {
        std::lock_guard lock(mutex_);
        if (nextIndex_.load() > endIndex_.load())
            return false;
        block.index = nextIndex_.fetch_add(1);
        // What is carried comes first: what start() read ahead, then the bytes of this block that
        // the last one held.
        char* const carried = carried_.get();
        const std::size_t taken = std::min(carriedSize_, wanted);
        std::memcpy(room, carried, taken);
        std::memmove(carried, carried + taken, carriedSize_ - taken);
        carriedSize_ -= taken;
        got = taken + (taken < wanted ? readFully(room + taken, wanted - taken) : 0);
        const std::size_t ahead = got > blockBytes_ ? got - blockBytes_ : 0;
        std::memmove(carried + ahead, carried, carriedSize_);
        std::memcpy(carried, room + blockBytes_, ahead);
        carriedSize_ += ahead;
    }
    block.offset = block.index * blockBytes_;
    block.bytes = room;
    block.size = std::min(got, blockBytes_);
    block.last = got <= blockBytes_;
    if (block.last) {
        std::uint64_t end = endIndex_.load();
        while (block.index < end && !endIndex_.compare_exchange_weak(end, block.index)) {
        }
        // A file that grew while it was read ends where it was first seen to end.
        if (block.index > endIndex_.load())
            return false;
    }
    std::memset(room + got, 0, this->room() - got);
    return true;
}

}  // namespace check
