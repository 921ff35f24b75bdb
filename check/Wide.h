#pragma once

#include <cstdint>
#include <immintrin.h>
#include <string>

// A signed integer of 256 bits, in two's complement in four 64-bit limbs, the lowest first: wide
// enough for the sum of the cubes of 46340 numbers of 64 bits (below 2^205 in magnitude), where
// the sum of their squares needs 143 bits and 128 do not do.
namespace check {

class Wide {
public:
    constexpr Wide() = default;
    constexpr Wide(__int128 value)
        : limbs_{static_cast<std::uint64_t>(value), static_cast<std::uint64_t>(static_cast<unsigned __int128>(value) >> 64),
                 value < 0 ? ~std::uint64_t{0} : 0, value < 0 ? ~std::uint64_t{0} : 0}
    {
    }

    Wide& operator+=(const Wide& other)
    {
        unsigned long long sum[4];
        unsigned char carry = _addcarry_u64(0, limbs_[0], other.limbs_[0], &sum[0]);
        carry = _addcarry_u64(carry, limbs_[1], other.limbs_[1], &sum[1]);
        carry = _addcarry_u64(carry, limbs_[2], other.limbs_[2], &sum[2]);
        _addcarry_u64(carry, limbs_[3], other.limbs_[3], &sum[3]);
        for (int k = 0; k < 4; ++k)
            limbs_[k] = sum[k];
        return *this;
    }
    Wide operator-() const
    {
        Wide negated;
        for (int k = 0; k < 4; ++k)
            negated.limbs_[k] = ~limbs_[k];
        return negated += Wide(1);
    }
    friend bool operator==(const Wide&, const Wide&) = default;
    bool negative() const { return limbs_[3] >> 63 != 0; }

    // x² and x³, exact.
    static Wide square(std::int64_t x);
    static Wide cube(std::int64_t x);

    std::string decimal() const;

private:
    std::uint64_t limbs_[4] = {};
};

}  // namespace check
