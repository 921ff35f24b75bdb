#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

// Where given bytes are in a block, as bit masks: bit k of word i stands for byte 64i + k. The
// readers of CSV and HTML walk these masks instead of the bytes, as simdjson's first stage does
// (Langdale and Lemire, "Parsing gigabytes of JSON per second"). The masks are made 64 bytes at a
// time by SSE2 or AVX2 where the CPU has them, or byte by byte.
namespace check::Scan {

enum class Kernel { Scalar, Sse2, Avx2 };

// The best kernel this CPU runs. The kernel chosen also reads CSV fields and tallies numbers.
Kernel best();
// The kernel in use: best() unless told otherwise.
Kernel kernel();
// Tests and benchmarks compare the kernels on the same input.
void useKernel(Kernel kernel);

// Bytes a block's buffer holds past its input, so that the kernels may load whole 64-byte words.
inline constexpr std::size_t Slack = 64;

// The number of words for size bytes.
constexpr std::size_t words(std::size_t size)
{
    return (size + 63) / 64;
}

// The masks of bytes a, b and c in the first size bytes from p; bits past size are clear.
void marks(const char* p, std::size_t size, char a, char b, char c, std::uint64_t* maskA, std::uint64_t* maskB,
           std::uint64_t* maskC);

// What a CSV block is read by: where its line feeds and separators (commas, or semicolons or tabs)
// are, and where the bytes of plain numbers are, digits and the blanks around them (spaces, tabs,
// CRs, but for the separator).
struct CsvMasks {
    std::uint64_t* lineFeeds;
    std::uint64_t* commas;  // or the separator's
    std::uint64_t* digits;
    std::uint64_t* blanks;
};
// The CSV masks of the first size bytes from p; bits past size are clear.
void csvMarks(const char* p, std::size_t size, const CsvMasks& masks, char separator = ',');

// The set bits of the words (by the POPCNT instruction where the CPU has it).
std::uint64_t countBits(const std::uint64_t* words, std::size_t count);

// The first set bit at or after `from` and before `to`, or `to`, of the mask whose word w is
// word(w): one mask, or several joined.
template <class Word>
std::size_t nextBit(Word word, std::size_t from, std::size_t to)
{
    for (std::size_t w = from / 64; w * 64 < to; ++w) {
        std::uint64_t bits = word(w);
        if (w == from / 64)
            bits &= ~std::uint64_t{0} << (from % 64);
        if (bits)
            return std::min(to, 64 * w + static_cast<std::size_t>(std::countr_zero(bits)));
    }
    return to;
}

}  // namespace check::Scan
