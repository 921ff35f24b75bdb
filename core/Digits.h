#pragma once

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

// Numbers in plain form (the decimal digits alone, a minus sign for a negative one), written
// straight into an output buffer. The result writers spend most of their time here.
namespace core::Digits {

// The longest plain form of a cell: "-2147483648".
inline constexpr std::size_t MaxPlain = 11;

// Every group 0..9999 as four digits with leading zeros.
inline constexpr auto Groups = [] {
    std::array<char, 10000 * 4> table{};
    for (int g = 0; g < 10000; ++g) {
        table[4 * g] = static_cast<char>('0' + g / 1000);
        table[4 * g + 1] = static_cast<char>('0' + g / 100 % 10);
        table[4 * g + 2] = static_cast<char>('0' + g / 10 % 10);
        table[4 * g + 3] = static_cast<char>('0' + g % 10);
    }
    return table;
}();

// Writes the group's digits without leading zeros. It copies four bytes whatever the length, so up
// to three bytes beyond the digits are scratch; every number is followed by at least three bytes of
// text that overwrite them.
inline char* putLeadingGroup(char* p, std::uint32_t g)
{
    const std::size_t len = g >= 1000 ? 4 : g >= 100 ? 3 : g >= 10 ? 2 : 1;
    std::memcpy(p, &Groups[4 * g + 4 - len], 4);
    return p + len;
}

// Plain form. Every cell of a square of order up to 9999 is below 10^8, so two groups cover it; the
// larger orders' cells, up to 10 digits, take a leading group of at most two digits more. Only a
// negative value, which no square holds, goes the slow way.
inline char* putPlain(char* p, std::int32_t v)
{
    if (v < 0) [[unlikely]]
        return std::to_chars(p, p + MaxPlain, v).ptr;
    auto u = static_cast<std::uint32_t>(v);
    if (u < 100'000'000) [[likely]] {
        if (u < 10000)
            return putLeadingGroup(p, u);
        p = putLeadingGroup(p, u / 10000);
    } else {
        p = putLeadingGroup(p, u / 100'000'000);
        u %= 100'000'000;
        std::memcpy(p, &Groups[4 * (u / 10000)], 4);
        p += 4;
    }
    std::memcpy(p, &Groups[4 * (u % 10000)], 4);
    return p + 4;
}

// The longest plain form of any 64-bit number: "-9223372036854775808".
inline constexpr std::size_t MaxWidePlain = 20;

// Plain form of any 64-bit number, for squares whose numbers were given a sum of their own: eight
// digits at a time, from the top.
inline char* putPlain(char* p, std::int64_t v)
{
    std::uint64_t u = static_cast<std::uint64_t>(v);
    if (v < 0) {
        *p++ = '-';
        u = 0 - u;
    }
    if (u <= 0x7FFFFFFF)
        return putPlain(p, static_cast<std::int32_t>(u));
    std::uint32_t groups[3];
    int count = 0;
    for (; u >= 100'000'000; u /= 100'000'000)
        groups[count++] = static_cast<std::uint32_t>(u % 100'000'000);
    p = putPlain(p, static_cast<std::int32_t>(u));
    while (count > 0) {
        const std::uint32_t g = groups[--count];
        std::memcpy(p, &Groups[4 * (g / 10000)], 4);
        std::memcpy(p + 4, &Groups[4 * (g % 10000)], 4);
        p += 8;
    }
    return p;
}

// The number of digits of a number in plain form.
constexpr std::size_t plainLength(std::uint64_t u)
{
    std::size_t length = 1;
    for (; u >= 10; u /= 10)
        ++length;
    return length;
}

template <std::size_t size>
char* putText(char* p, const char (&text)[size])
{
    std::memcpy(p, text, size - 1);
    return p + size - 1;
}

}  // namespace core::Digits
