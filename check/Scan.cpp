/*
 * Turns text into bit masks, one bit per byte and 64 bytes per word. marks() looks for three given
 * characters and csvMarks() for four classes of CSV bytes; both pick a scalar, SSE2 or AVX2 loop
 * by the process-wide kernel in chosen, and each loop yields the same masks. The vector loops work
 * on whole 64-byte chunks and then clear the bits past the end, so that countBits() can count
 * whole words.
 */
#include "check/Scan.h"

#include "check/Numbers.h"

#include <algorithm>
#include <atomic>
#include <emmintrin.h>
#include <immintrin.h>

namespace check::Scan {
namespace {

// Atomic since useKernel() may store while another thread scans.
std::atomic<Kernel> chosen{best()};

// Bit k of word w stands for byte 64w + k: in "1\n2", the mask for '\n' is binary 010, or 2.
template <std::size_t Count>
void scalarWords(const char* p, std::size_t size, const char (&bytes)[Count], std::uint64_t* const (&masks)[Count])
{
    for (std::size_t w = 0; w < words(size); ++w) {
        std::uint64_t found[Count] = {};
        // With size 70, word 1 takes 70 - 64 = 6 bytes; its other bits stay 0 from found, so no
        // clearPast() is needed here.
        const std::size_t end = std::min<std::size_t>(64, size - 64 * w);
        for (std::size_t k = 0; k < end; ++k)
            #pragma GCC unroll 4
            for (std::size_t m = 0; m < Count; ++m)
                found[m] |= std::uint64_t{p[64 * w + k] == bytes[m]} << k;
        #pragma GCC unroll 4
        for (std::size_t m = 0; m < Count; ++m)
            masks[m][w] = found[m];
    }
}

// The bits of a last word that stand for no byte are cleared.
template <std::size_t Count>
void clearPast(std::size_t size, std::uint64_t* const (&masks)[Count])
{
    // With a multiple of 64, 0 included, no word is partial, and mask[size / 64] would lie past
    // the last one.
    if (size % 64 == 0)
        return;
    // For size 70, 70 % 64 = 6 and kept is 63, so word 1 keeps bits 0 to 5.
    const std::uint64_t kept = (std::uint64_t{1} << (size % 64)) - 1;
    for (std::uint64_t* mask : masks)
        mask[size / 64] &= kept;
}

template <std::size_t Count>
void sse2Words(const char* p, std::size_t size, const char (&bytes)[Count], std::uint64_t* const (&masks)[Count])
{
    __m128i wanted[Count];
    #pragma GCC unroll 4
    for (std::size_t m = 0; m < Count; ++m)
        wanted[m] = _mm_set1_epi8(bytes[m]);
    // The loads take whole chunks, so memory at p must be readable up to the next multiple of 64:
    // for size 70, through byte 127.
    for (std::size_t w = 0; w < words(size); ++w) {
        __m128i chunk[4];
        #pragma GCC unroll 4
        for (int q = 0; q < 4; ++q)
            chunk[q] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 64 * w + 16 * q));
        #pragma GCC unroll 4
        for (std::size_t m = 0; m < Count; ++m) {
            std::uint64_t bits = 0;
            #pragma GCC unroll 4
            // Each comparison gives 16 bits, one per byte: byte 37 is bit 5 of quarter 2 and lands
            // at 5 + 32 = 37.
            for (int q = 0; q < 4; ++q)
                bits |= std::uint64_t(std::uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk[q], wanted[m])))) << (16 * q);
            masks[m][w] = bits;
        }
    }
    clearPast(size, masks);
}

// The attribute allows AVX2 instructions in this function alone, so it may run only where the
// processor has them.
template <std::size_t Count>
__attribute__((target("avx2"))) void avx2Words(const char* p, std::size_t size, const char (&bytes)[Count],
                                               std::uint64_t* const (&masks)[Count])
{
    __m256i wanted[Count];
    #pragma GCC unroll 4
    for (std::size_t m = 0; m < Count; ++m)
        wanted[m] = _mm256_set1_epi8(bytes[m]);
    for (std::size_t w = 0; w < words(size); ++w) {
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 64 * w));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 64 * w + 32));
        #pragma GCC unroll 4
        for (std::size_t m = 0; m < Count; ++m) {
            // movemask returns a signed int: without the unsigned cast, a match in byte 31 would
            // fill the upper half with ones when widened.
            const auto lowBits = std::uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, wanted[m])));
            const auto highBits = std::uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, wanted[m])));
            masks[m][w] = lowBits | std::uint64_t{highBits} << 32;
        }
    }
    clearPast(size, masks);
}

template <std::size_t Count>
void anyWords(const char* p, std::size_t size, const char (&bytes)[Count], std::uint64_t* const (&masks)[Count])
{
    // Relaxed order is enough, as the value picks a loop and guards no other data.
    switch (chosen.load(std::memory_order_relaxed)) {
    case Kernel::Avx2:
        return avx2Words(p, size, bytes, masks);
    case Kernel::Sse2:
        return sse2Words(p, size, bytes, masks);
    case Kernel::Scalar:
        return scalarWords(p, size, bytes, masks);
    }
}

// CSV's four masks: line feeds, separators, digits, blanks (those isBlank names but the separator,
// byte for byte below).
constexpr std::size_t CsvClasses = 4;

void scalarCsv(const char* p, std::size_t size, std::uint64_t* const (&masks)[CsvClasses], char separator)
{
    for (std::size_t w = 0; w < words(size); ++w) {
        std::uint64_t found[CsvClasses] = {};
        const std::size_t end = std::min<std::size_t>(64, size - 64 * w);
        for (std::size_t k = 0; k < end; ++k) {
            const char c = p[64 * w + k];
            // The cast wraps bytes below '0' to large values: '/' gives -1, which becomes 255 and
            // fails the test, as ':' does with 10. A tab given as separator is not a blank too.
            const bool is[CsvClasses] = {c == '\n', c == separator, static_cast<unsigned char>(c - '0') < 10,
                                         isBlank(c) && c != separator};
            #pragma GCC unroll 4
            for (std::size_t m = 0; m < CsvClasses; ++m)
                found[m] |= std::uint64_t{is[m]} << k;
        }
        #pragma GCC unroll 4
        for (std::size_t m = 0; m < CsvClasses; ++m)
            masks[m][w] = found[m];
    }
}

void sse2Csv(const char* p, std::size_t size, std::uint64_t* const (&masks)[CsvClasses], char separator)
{
    const __m128i lineFeed = _mm_set1_epi8('\n'), comma = _mm_set1_epi8(separator), zero = _mm_set1_epi8('0'),
                  nine = _mm_set1_epi8(9), space = _mm_set1_epi8(' '), tab = _mm_set1_epi8('\t'), cr = _mm_set1_epi8('\r');
    for (std::size_t w = 0; w < words(size); ++w) {
        std::uint64_t found[CsvClasses] = {};
        #pragma GCC unroll 4
        for (int q = 0; q < 4; ++q) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 64 * w + 16 * q));
            // A digit less '0' is at most 9, unsigned; every other byte is more.
            const __m128i fromZero = _mm_sub_epi8(chunk, zero);
            // SSE2 orders bytes only as signed, so "at most 9" is tested by a minimum that changes
            // nothing: 7 stays 7, but the 10 of ':' becomes 9. andnot inverts its first operand,
            // which takes the separator out of the blanks.
            const __m128i is[CsvClasses] = {
                _mm_cmpeq_epi8(chunk, lineFeed), _mm_cmpeq_epi8(chunk, comma),
                _mm_cmpeq_epi8(_mm_min_epu8(fromZero, nine), fromZero),
                _mm_andnot_si128(_mm_cmpeq_epi8(chunk, comma),
                                 _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, space), _mm_cmpeq_epi8(chunk, tab)),
                                              _mm_cmpeq_epi8(chunk, cr)))};
            #pragma GCC unroll 4
            for (std::size_t m = 0; m < CsvClasses; ++m)
                found[m] |= std::uint64_t(std::uint32_t(_mm_movemask_epi8(is[m]))) << (16 * q);
        }
        #pragma GCC unroll 4
        for (std::size_t m = 0; m < CsvClasses; ++m)
            masks[m][w] = found[m];
    }
    clearPast(size, masks);
}

__attribute__((target("avx2"))) void avx2Csv(const char* p, std::size_t size, std::uint64_t* const (&masks)[CsvClasses],
                                             char separator)
{
    const __m256i lineFeed = _mm256_set1_epi8('\n'), comma = _mm256_set1_epi8(separator), zero = _mm256_set1_epi8('0'),
                  nine = _mm256_set1_epi8(9), space = _mm256_set1_epi8(' '), tab = _mm256_set1_epi8('\t'),
                  cr = _mm256_set1_epi8('\r');
    for (std::size_t w = 0; w < words(size); ++w) {
        std::uint64_t found[CsvClasses] = {};
        #pragma GCC unroll 4
        for (int half = 0; half < 2; ++half) {
            const __m256i chunk = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 64 * w + 32 * half));
            const __m256i fromZero = _mm256_sub_epi8(chunk, zero);
            const __m256i is[CsvClasses] = {
                _mm256_cmpeq_epi8(chunk, lineFeed), _mm256_cmpeq_epi8(chunk, comma),
                _mm256_cmpeq_epi8(_mm256_min_epu8(fromZero, nine), fromZero),
                _mm256_andnot_si256(_mm256_cmpeq_epi8(chunk, comma),
                                    _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(chunk, space), _mm256_cmpeq_epi8(chunk, tab)),
                                                    _mm256_cmpeq_epi8(chunk, cr)))};
            #pragma GCC unroll 4
            // The second half's 32 bits go above the first's; the unsigned cast keeps byte 31 of
            // the first from spilling into them.
            for (std::size_t m = 0; m < CsvClasses; ++m)
                found[m] |= std::uint64_t(std::uint32_t(_mm256_movemask_epi8(is[m]))) << (32 * half);
        }
        #pragma GCC unroll 4
        for (std::size_t m = 0; m < CsvClasses; ++m)
            masks[m][w] = found[m];
    }
    clearPast(size, masks);
}

}  // namespace

// Built twice, with the processor's popcnt instruction and without, and the one it runs chosen
// when the program starts.
__attribute__((target_clones("popcnt", "default"))) std::uint64_t countBits(const std::uint64_t* words, std::size_t count)
{
    // The last word's bits past the text must already be 0, or the total comes out too high.
    std::uint64_t bits = 0;
    for (std::size_t w = 0; w < count; ++w)
        bits += static_cast<std::uint64_t>(__builtin_popcountll(words[w]));
    return bits;
}

Kernel best()
{
    // CSV's fields are read by AVX2 with BMI's shifts and bit scans too.
    const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
    // SSE2 belongs to every x86-64 processor and needs no test; Scalar is never chosen here, only
    // through useKernel().
    return avx2 ? Kernel::Avx2 : Kernel::Sse2;
}

Kernel kernel()
{
    return chosen.load();
}

// Changes the kernel for later scans in the whole process without asking the processor, so Avx2
// may be passed only where best() would give it.
void useKernel(Kernel kernel)
{
    chosen.store(kernel);
}

void marks(const char* p, std::size_t size, char a, char b, char c, std::uint64_t* maskA, std::uint64_t* maskB,
           std::uint64_t* maskC)
{
    // Count is deduced as 3 from the two lists, whose order pairs each character with its mask;
    // each mask needs room for words(size) words.
    anyWords(p, size, {a, b, c}, {maskA, maskB, maskC});
}

void csvMarks(const char* p, std::size_t size, const CsvMasks& masks, char separator)
{
    // This order must match that of is[] in all three CSV loops, which fill the masks by index
    // alone.
    std::uint64_t* const all[CsvClasses] = {masks.lineFeeds, masks.commas, masks.digits, masks.blanks};
    switch (chosen.load(std::memory_order_relaxed)) {
    case Kernel::Avx2:
        return avx2Csv(p, size, all, separator);
    case Kernel::Sse2:
        return sse2Csv(p, size, all, separator);
    case Kernel::Scalar:
        return scalarCsv(p, size, all, separator);
    }
}

}  // namespace check::Scan
