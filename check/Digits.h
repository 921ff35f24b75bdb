#pragma once

#include "check/Numbers.h"

#include <bit>
#include <cstdint>
#include <cstring>

// The common cases of a number, read straight from a block: the whole text in hand, at most 15 or
// 16 digits (so no overflow), blanks around. Anything else goes to NumberText, which reads every
// case; each gives the same value where it gives any.
namespace check {

// Eight ASCII digits at once (SWAR, as simdjson's parse_eight_digits_unrolled does it).
inline std::uint64_t eightDigits(std::uint64_t chunk)
{
    chunk = (chunk & 0x0F0F0F0F0F0F0F0F) * 2561 >> 8;
    chunk = (chunk & 0x00FF00FF00FF00FF) * 6553601 >> 16;
    return (chunk & 0x0000FFFF0000FFFF) * 42949672960001 >> 32;
}

inline bool allDigits(std::uint64_t chunk)
{
    const std::uint64_t x = chunk ^ 0x3030303030303030;
    return ((((x & 0x7F7F7F7F7F7F7F7F) + 0x7676767676767676) | x) & 0x8080808080808080) == 0;
}

// How many of the eight bytes, from the first, are digits.
inline unsigned digitRun(std::uint64_t chunk)
{
    const std::uint64_t x = chunk ^ 0x3030303030303030;
    const std::uint64_t notDigit = (((x & 0x7F7F7F7F7F7F7F7F) + 0x7676767676767676) | x) & 0x8080808080808080;
    return notDigit ? static_cast<unsigned>(__builtin_ctzll(notDigit)) / 8 : 8;
}

// The bits of a block's mask from bit `at` on, at least 57 of them: the mask's bytes read from
// the one that holds that bit (a mask has a word of room past its last).
inline std::uint64_t bitsFrom(const std::uint64_t* mask, std::size_t at)
{
    std::uint64_t bits;
    std::memcpy(&bits, reinterpret_cast<const char*>(mask) + at / 8, 8);
    return bits >> (at % 8);
}

// Where the digits of the block's bytes [from, end) are when those bytes are blanks, one run of
// digits and blanks, told by the block's masks of digits and of blanks rather than byte by byte:
// the first digit's place from `from`, and how many there are. False for any other text.
[[gnu::always_inline]] inline bool plainDigits(const std::uint64_t* digitMask, const std::uint64_t* blankMask, std::size_t from,
                                               std::size_t end, int& first, int& count)
{
    const std::size_t length = end - from;
    if (length > 56)
        return false;
    const std::uint64_t digits = bitsFrom(digitMask, from);
    // Every byte but the blanks: the digits, the separator at `end`, anything else.
    const std::uint64_t others = ~bitsFrom(blankMask, from);
    first = std::countr_zero(digits);
    // Only blanks before the first digit, and one comes before `end`.
    if (std::countr_zero(others) != first)
        return false;
    count = std::countr_zero(~(digits >> first));
    // Only blanks from the digits' end to `end`.
    const int after = first + count;
    return after + std::countr_zero(others >> after) == static_cast<int>(length);
}

// Up to eight digits from p as eightDigits takes them: at the top of the chunk, leading zeros
// below them. Reads eight bytes from p.
[[gnu::always_inline]] inline std::uint64_t digitsChunk(const char* p, int count)
{
    std::uint64_t chunk;
    std::memcpy(&chunk, p, 8);
    return (chunk ^ 0x3030303030303030) << (8 * (8 - count));
}

// Nine to sixteen digits from p, as a number. Reads sixteen bytes from p.
inline std::int64_t wideDigits(const char* p, int count)
{
    static constexpr std::uint64_t Scale[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
    return static_cast<std::int64_t>(eightDigits(digitsChunk(p, 8)) * Scale[count - 8] + eightDigits(digitsChunk(p + 8, count - 8)));
}

// The value of [p, end) when it is plainly a number; false sends the text the slow way. Reads up
// to 16 bytes past p whatever end is (a block has room past its bytes).
[[gnu::always_inline]] inline bool quickNumber(const char* p, const char* end, std::int64_t& value)
{
    while (p < end && isBlank(*p))
        ++p;
    const bool negative = *p == '-';
    p += *p == '-' || *p == '+';
    std::uint64_t chunk;
    std::memcpy(&chunk, p, 8);
    const unsigned run = digitRun(chunk);
    if (run == 0)
        return false;
    // The run's digits moved to the top, leading zeros below them.
    std::uint64_t magnitude = eightDigits((chunk ^ 0x3030303030303030) << (8 * (8 - run)));
    p += run;
    if (run == 8) {
        std::memcpy(&chunk, p, 8);
        const unsigned more = digitRun(chunk);
        if (more == 8)
            return false;
        if (more > 0) {
            static constexpr std::uint64_t Scale[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};
            magnitude = magnitude * Scale[more] + eightDigits((chunk ^ 0x3030303030303030) << (8 * (8 - more)));
            p += more;
        }
    }
    while (p < end && isBlank(*p))
        ++p;
    if (p != end)
        return false;
    value = negative ? -static_cast<std::int64_t>(magnitude) : static_cast<std::int64_t>(magnitude);
    return true;
}

}  // namespace check
