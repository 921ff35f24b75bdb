#include "check/PlainFields.h"

#include "check/Digits.h"
#include "check/Scan.h"

#include <algorithm>
#include <bit>
#include <immintrin.h>

namespace check {
namespace {

// The fields from `from` on whose text is plainly a number, each ended by a comma, at most `most`
// of them, into `into`: those of up to eight digits as their digits' chunks (digitsChunk), to be
// made numbers a run at a time. A field of more digits ends the run, its number stored after the
// chunks, and told by `wide`. Gives how many chunks, and moves `from` past what it read. `shape`
// is that of the fields read last, kept from one run to the next.
[[gnu::always_inline]] inline std::size_t plainChunks(const char* bytes, const FieldMasks& masks, std::size_t& from,
                                                      std::int64_t* into, std::size_t most, bool& wide, FieldShape& kept)
{
    // A copy, which the stores of the chunks cannot change, so that it stays in registers.
    FieldShape shape = kept;
    const std::uint64_t* const digits = masks.digits;
    const std::uint64_t* const blanks = masks.blanks;
    const std::uint64_t* const commaWords = masks.commas;
    const std::size_t words = masks.words;
    std::size_t at = from;
    std::size_t w = at / 64;
    std::uint64_t commas = commaWords[w] & (~std::uint64_t{0} << (at % 64));
    std::size_t count = 0;
    wide = false;
    // A line feed is no blank: a field that holds one is not plain, so the run stops at its line's end.
    while (count < most) {
        if (shape.fields != 0) {
            // The next fields as the shape has them, every byte of them in its mask (past the
            // block's end, no mask holds a bit).
            const std::size_t fields = std::min(shape.fields, most - count);
            const std::uint64_t span = ~std::uint64_t{0} >> (64 - fields * shape.width);
            const std::uint64_t differ = (bitsFrom(digits, at) ^ shape.digits) | (bitsFrom(blanks, at) ^ shape.blanks) |
                                         (bitsFrom(commaWords, at) ^ shape.commas);
            if ((differ & span) == 0) {
                const char* p = bytes + at + static_cast<std::size_t>(shape.first);
                for (std::size_t k = 0; k < fields; ++k, p += shape.width)
                    into[count + k] = static_cast<std::int64_t>(digitsChunk(p, shape.length));
                count += fields;
                at += fields * shape.width;
                w = at / 64;
                commas = commaWords[w] & (~std::uint64_t{0} << (at % 64));
                continue;
            }
            shape.fields = 0;
        }
        while (commas == 0) {
            if (++w >= words) {
                from = at;
                kept = shape;
                return count;
            }
            commas = commaWords[w];
        }
        const std::size_t comma = 64 * w + static_cast<std::size_t>(std::countr_zero(commas));
        int first;
        int length;
        if (!plainDigits(digits, blanks, at, comma, first, length) || length > 16)
            break;
        const char* const p = bytes + at + static_cast<std::size_t>(first);
        if (length > 8) [[unlikely]] {
            into[count] = wideDigits(p, length);
            wide = true;
            from = comma + 1;
            kept = shape;
            return count;
        }
        into[count++] = static_cast<std::int64_t>(digitsChunk(p, length));
        // Two fields alike in a row make a shape to try on the next.
        const std::size_t width = comma + 1 - at;
        if (!shape.is(width, first, length))
            shape = {width, first, length};
        else if (shape.fields == 0)
            shape.take(width, first, length);
        at = comma + 1;
        commas &= commas - 1;
    }
    from = at;
    kept = shape;
    return count;
}

// The fields from `from` on whose text is plainly a number, each ended by a comma, at most `most`,
// read into `into` as numbers, the chunks made numbers by toNumbers. Gives how many, and moves
// `from` past them.
template <void (*toNumbers)(std::int64_t*, std::size_t)>
[[gnu::always_inline]] inline std::size_t plainFieldsBy(const char* bytes, const FieldMasks& masks, std::size_t& from,
                                                        std::int64_t* into, std::size_t most, FieldShape& shape)
{
    std::size_t count = 0;
    for (bool wide = true; wide && count < most;) {
        const std::size_t chunks = plainChunks(bytes, masks, from, into + count, most - count, wide, shape);
        toNumbers(into + count, chunks);
        count += chunks + wide;
    }
    return count;
}

// Apart from the loops that read the fields, whose registers they would take.
[[gnu::noinline]] void chunksToNumbers(std::int64_t* chunks, std::size_t count)
{
    for (std::size_t k = 0; k < count; ++k)
        chunks[k] = static_cast<std::int64_t>(eightDigits(static_cast<std::uint64_t>(chunks[k])));
}

// Four chunks at once: digit pairs, fours and eights by multiply-adds of bytes, then of 16-bit words.
[[gnu::noinline]] __attribute__((target("avx2"))) void chunksToNumbersAvx2(std::int64_t* chunks, std::size_t count)
{
    const __m256i tens = _mm256_set1_epi16(0x010A);                  // bytes 10, 1
    const __m256i hundreds = _mm256_set1_epi32(0x00010064);          // words 100, 1
    const __m256i tenThousands = _mm256_set1_epi32(0x00012710);      // words 10000, 1
    std::size_t k = 0;
    for (; k + 4 <= count; k += 4) {
        const __m256i digits = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(chunks + k));
        const __m256i fours = _mm256_madd_epi16(_mm256_maddubs_epi16(digits, tens), hundreds);
        // In each half: the fours of its two chunks as words, twice over; then each chunk's eight.
        const __m256i eights = _mm256_madd_epi16(_mm256_packus_epi32(fours, fours), tenThousands);
        const __m128i both = _mm256_castsi256_si128(_mm256_permute4x64_epi64(eights, 0x08));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(chunks + k), _mm256_cvtepu32_epi64(both));
    }
    chunksToNumbers(chunks + k, count - k);
}

std::size_t plainFields(const char* bytes, const FieldMasks& masks, std::size_t& from, std::int64_t* into, std::size_t most,
                        FieldShape& shape)
{
    return plainFieldsBy<chunksToNumbers>(bytes, masks, from, into, most, shape);
}

// The same with BMI's shifts and bit scans, which Scan::best() asks of a processor for AVX2.
__attribute__((target("avx2,bmi,bmi2"))) std::size_t plainFieldsAvx2(const char* bytes, const FieldMasks& masks, std::size_t& from,
                                                                    std::int64_t* into, std::size_t most, FieldShape& shape)
{
    return plainFieldsBy<chunksToNumbersAvx2>(bytes, masks, from, into, most, shape);
}

}  // namespace

PlainFieldsReader plainFieldsReader()
{
    return Scan::kernel() == Scan::Kernel::Avx2 ? plainFieldsAvx2 : plainFields;
}

}  // namespace check
