#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

// The input in blocks of a fixed size, numbered in order from the first byte that counts. A
// regular file is read by every thread at once, each block where it lies (pread); anything else
// (a pipe, a FIFO, a terminal) one block after another. Each block also holds the first bytes of
// the next, so that a tag's name cut by the block's end can still be read.
namespace check {

inline constexpr std::size_t BlockBytes = std::size_t{128} << 10;
inline constexpr std::size_t Lookahead = 8;


struct Block {
    std::uint64_t index = 0;
    std::uint64_t offset = 0;  // of its first byte, from the first byte that counts
    char* bytes = nullptr;
    std::size_t size = 0;   // up to the input's block size
    bool last = false;      // the input ends in it
};

class Input {
public:
    // What comes first, once a UTF-8 byte-order mark, blanks and line feeds are skipped: text, an
    // HTML page (a '<'), a JSON array (a '['), or a file of another kind, told by its first bytes.
    enum class Kind { Nothing, Csv, Html, Json, Binary };
    struct Start {
        Kind kind = Kind::Nothing;
        std::uint64_t lineFeeds = 0;  // skipped before it
        // Up to 64 KiB from the first byte that counts, until the first block is read.
        std::string_view head;
        const char* binary = nullptr;  // what a file of another kind is: "a PNG image"
    };

    // Blocks of blockBytes, at least 16 (tests take small ones, to find the faults of their edges).
    explicit Input(int fd, std::size_t blockBytes = BlockBytes);
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    // Reads up to the first byte that counts. Once, before any block. Throws core::RuntimeError.
    Start start();

    std::size_t blockBytes() const { return blockBytes_; }
    // A block's room: its bytes, those of the next it holds, and slack for whole-word loads.
    std::size_t room() const;

    // Reads the next block into a room; false once the input has ended. Safe from any thread.
    // Throws core::RuntimeError.
    bool next(char* room, Block& block);

    // Whether bytes already read can be read again (a regular file), and reads up to size of them
    // from an offset from the first byte that counts. Throws core::RuntimeError.
    bool rereadable() const { return positional_; }
    // Blocks from the first again, where the input is rereadable.
    void rewind()
    {
        nextIndex_.store(0);
        endIndex_.store(UINT64_MAX);
    }
    std::size_t readAgain(char* into, std::size_t size, std::uint64_t offset) { return readFully(into, size, base_ + offset); }

private:
    // Until size bytes are in or the input ends: from where the input stands, or at an offset.
    std::size_t readFully(char* into, std::size_t size, std::optional<std::uint64_t> offset = std::nullopt);

    const int fd_;
    const std::size_t blockBytes_;
    bool positional_ = false;
    std::uint64_t base_ = 0;  // the file's offset of the first byte that counts
    // What start() read past that byte, or the next block's first bytes, still to be handed on.
    std::unique_ptr<char[]> carried_;
    std::size_t carriedSize_ = 0;
    std::mutex mutex_;  // one reader at a time, where the input is read in order
    std::atomic<std::uint64_t> nextIndex_ = 0;
    std::atomic<std::uint64_t> endIndex_ = UINT64_MAX;  // the block the input ends in
};

}  // namespace check
