#pragma once

#include <cstdint>
#include <immintrin.h>

// AVX2 in 64-bit lanes, for the tallies' kernels: numbers below 2^32, whose products of two 32-bit
// halves are exact in their lanes (vpmuludq).
namespace check::Lanes {

__attribute__((target("avx2"), always_inline)) inline __m256i load(const void* p)
{
    return _mm256_loadu_si256(static_cast<const __m256i*>(p));
}

// The four lanes' sum, modulo 2^64.
__attribute__((target("avx2"), always_inline)) inline std::uint64_t laneSum(__m256i lanes)
{
    const __m128i half = _mm_add_epi64(_mm256_castsi256_si128(lanes), _mm256_extracti128_si256(lanes, 1));
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(half)) + static_cast<std::uint64_t>(_mm_extract_epi64(half, 1));
}

// The same, exact, for lanes each below 2^64 whose sum may not be.
__attribute__((target("avx2"), always_inline)) inline unsigned __int128 wideLaneSum(__m256i lanes)
{
    alignas(32) std::uint64_t lane[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lane), lanes);
    return static_cast<unsigned __int128>(lane[0]) + lane[1] + lane[2] + lane[3];
}

}  // namespace check::Lanes
