#include "check/Wide.h"

namespace check {
namespace {

std::uint64_t magnitude(std::int64_t x)
{
    return x < 0 ? 0 - static_cast<std::uint64_t>(x) : static_cast<std::uint64_t>(x);
}

}  // namespace

Wide Wide::square(std::int64_t x)
{
    const std::uint64_t m = magnitude(x);
    const unsigned __int128 product = static_cast<unsigned __int128>(m) * m;
    Wide square;
    square.limbs_[0] = static_cast<std::uint64_t>(product);
    square.limbs_[1] = static_cast<std::uint64_t>(product >> 64);
    return square;
}

Wide Wide::cube(std::int64_t x)
{
    // |x|² below 2^126, times |x| in two 64-bit halves: below 2^189.
    const std::uint64_t m = magnitude(x);
    const unsigned __int128 square = static_cast<unsigned __int128>(m) * m;
    const unsigned __int128 low = static_cast<unsigned __int128>(static_cast<std::uint64_t>(square)) * m;
    const unsigned __int128 high = static_cast<unsigned __int128>(static_cast<std::uint64_t>(square >> 64)) * m;
    const unsigned __int128 middle = (low >> 64) + static_cast<std::uint64_t>(high);
    Wide cube;
    cube.limbs_[0] = static_cast<std::uint64_t>(low);
    cube.limbs_[1] = static_cast<std::uint64_t>(middle);
    cube.limbs_[2] = static_cast<std::uint64_t>(middle >> 64) + static_cast<std::uint64_t>(high >> 64);
    return x < 0 ? -cube : cube;
}

std::string Wide::decimal() const
{
    Wide left = negative() ? -*this : *this;
    // 19 digits at a time, dividing from the highest limb down.
    constexpr std::uint64_t Chunk = 10'000'000'000'000'000'000ULL;
    std::string digits;
    for (;;) {
        unsigned __int128 rest = 0;
        bool zero = true;
        for (int k = 3; k >= 0; --k) {
            const unsigned __int128 part = (rest << 64) | left.limbs_[k];
            left.limbs_[k] = static_cast<std::uint64_t>(part / Chunk);
            rest = part % Chunk;
            zero = zero && left.limbs_[k] == 0;
        }
        std::string chunk = std::to_string(static_cast<std::uint64_t>(rest));
        if (!zero)
            chunk.insert(0, 19 - chunk.size(), '0');
        digits.insert(0, chunk);
        if (zero)
            break;
    }
    return negative() ? "-" + digits : digits;
}

}  // namespace check
