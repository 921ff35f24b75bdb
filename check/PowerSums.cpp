#include "check/PowerSums.h"

#include "check/Scan.h"

#include <algorithm>
#include <immintrin.h>

namespace check {
namespace {

constexpr std::uint64_t Low32 = 0xFFFF'FFFF;

// Limbs in 32 bits, summed in 64: the exact value.
__int128 joinedLimbs(const std::int64_t* limbs, int count)
{
    __int128 value = 0;
    for (int k = count - 1; k >= 0; --k)
        value = value * (__int128{1} << 32) + limbs[k];
    return value;
}

}  // namespace

PowerSums::PowerSums(int n)
    : n_(n),
      rows_{std::vector<Wide>(std::size_t(n)), std::vector<Wide>(std::size_t(n))},
      columns_{std::vector<Wide>(std::size_t(n)), std::vector<Wide>(std::size_t(n))}
{
}

void PowerSums::addRun(int row, const Wide& squares, const Wide& cubes, bool whole)
{
    std::unique_lock lock(mutex_, std::defer_lock);
    // No other thread meets a row this run holds whole.
    if (!whole)
        lock.lock();
    rows_[0][std::size_t(row)] += squares;
    rows_[1][std::size_t(row)] += cubes;
}

void PowerSums::join(const std::vector<Wide>& squares, const std::vector<Wide>& cubes, const Wide (&down)[2], const Wide (&up)[2])
{
    std::lock_guard lock(mutex_);
    for (std::size_t j = 0; j < std::size_t(n_); ++j) {
        columns_[0][j] += squares[j];
        columns_[1][j] += cubes[j];
    }
    for (int p = 0; p < 2; ++p) {
        down_[p] += down[p];
        up_[p] += up[p];
    }
}

std::optional<std::string> PowerSums::firstLineOff(Power power) const
{
    const int p = power == Power::Squares ? 0 : 1;
    const Wide& first = rows_[p][0];
    const auto off = [&](const std::string& line, const Wide& sum) {
        return std::string(power == Power::Squares ? "the squares of " : "the cubes of ") + line + " sum to " + sum.decimal() +
               ", not " + first.decimal();
    };
    for (int i = 1; i < n_; ++i)
        if (rows_[p][std::size_t(i)] != first)
            return off("row " + std::to_string(i + 1), rows_[p][std::size_t(i)]);
    for (int j = 0; j < n_; ++j)
        if (columns_[p][std::size_t(j)] != first)
            return off("column " + std::to_string(j + 1), columns_[p][std::size_t(j)]);
    if (down_[p] != first)
        return off("the diagonal from the top left", down_[p]);
    if (up_[p] != first)
        return off("the diagonal from the top right", up_[p]);
    return std::nullopt;
}

PiecePowers::PiecePowers(int n)
    : n_(n),
      squareLimbs_{std::vector<std::int64_t>(std::size_t(n)), std::vector<std::int64_t>(std::size_t(n))},
      cubeLimbs_{std::vector<std::int64_t>(std::size_t(n)), std::vector<std::int64_t>(std::size_t(n)),
                 std::vector<std::int64_t>(std::size_t(n))}
{
}

void PiecePowers::startRun(int row, int column)
{
    row_ = row;
    column_ = column;
    std::fill(std::begin(runSquareLimbs_), std::end(runSquareLimbs_), 0);
    std::fill(std::begin(runCubeLimbs_), std::end(runCubeLimbs_), 0);
    runWideSquares_ = Wide();
    runWideCubes_ = Wide();
}

namespace {

__attribute__((target("avx2"), always_inline)) inline __m256i load(const void* p)
{
    return _mm256_loadu_si256(static_cast<const __m256i*>(p));
}

__attribute__((target("avx2"), always_inline)) inline void addAt(std::int64_t* into, __m256i values)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(into), _mm256_add_epi64(load(into), values));
}

__attribute__((target("avx2"), always_inline)) inline std::int64_t laneSum(__m256i lanes)
{
    const __m128i half = _mm_add_epi64(_mm256_castsi256_si128(lanes), _mm256_extracti128_si256(lanes, 1));
    return _mm_cvtsi128_si64(half) + _mm_extract_epi64(half, 1);
}

// Whether every number is in [0, 2^32).
__attribute__((target("avx2"))) bool allBelow32(const std::int64_t* values, std::size_t count)
{
    __m256i high = _mm256_setzero_si256();
    std::size_t k = 0;
    for (; k + 4 <= count; k += 4)
        high = _mm256_or_si256(high, load(values + k));
    std::uint64_t rest = 0;
    for (; k < count; ++k)
        rest |= static_cast<std::uint64_t>(values[k]);
    alignas(32) std::uint64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), high);
    return ((lanes[0] | lanes[1] | lanes[2] | lanes[3] | rest) >> 32) == 0;
}

// The limbs of x² and x³ for 0 <= x < 2^32: x² = s0 + 2^32 s1; with a = s0 x and b = s1 x (each
// below 2^64), x³ = a + 2^32 b = c0 + 2^32 c1 + 2^64 c2.
struct Limbs {
    std::uint64_t square[2];
    std::uint64_t cube[3];
};

inline Limbs limbsOf(std::uint64_t x)
{
    const std::uint64_t square = x * x;
    const std::uint64_t a = (square & Low32) * x;
    const std::uint64_t b = (square >> 32) * x;
    return {{square & Low32, square >> 32}, {a & Low32, (a >> 32) + (b & Low32), b >> 32}};
}

}  // namespace

__attribute__((target("avx2"))) void PiecePowers::addNarrowVectors(const std::int64_t* values, std::size_t count)
{
    const auto column = static_cast<std::size_t>(column_);
    std::int64_t* const s0 = squareLimbs_[0].data() + column;
    std::int64_t* const s1 = squareLimbs_[1].data() + column;
    std::int64_t* const c0 = cubeLimbs_[0].data() + column;
    std::int64_t* const c1 = cubeLimbs_[1].data() + column;
    std::int64_t* const c2 = cubeLimbs_[2].data() + column;
    const __m256i low = _mm256_set1_epi64x(static_cast<std::int64_t>(Low32));
    __m256i rowS0 = _mm256_setzero_si256(), rowS1 = rowS0, rowC0 = rowS0, rowC1 = rowS0, rowC2 = rowS0;
    const std::size_t whole = count / 4 * 4;
    for (std::size_t k = 0; k < whole; k += 4) {
        const __m256i x = load(values + k);
        const __m256i square = _mm256_mul_epu32(x, x);
        const __m256i squareLow = _mm256_and_si256(square, low);
        const __m256i squareHigh = _mm256_srli_epi64(square, 32);
        const __m256i a = _mm256_mul_epu32(squareLow, x);
        const __m256i b = _mm256_mul_epu32(squareHigh, x);
        const __m256i cube0 = _mm256_and_si256(a, low);
        const __m256i cube1 = _mm256_add_epi64(_mm256_srli_epi64(a, 32), _mm256_and_si256(b, low));
        const __m256i cube2 = _mm256_srli_epi64(b, 32);
        addAt(s0 + k, squareLow);
        addAt(s1 + k, squareHigh);
        addAt(c0 + k, cube0);
        addAt(c1 + k, cube1);
        addAt(c2 + k, cube2);
        rowS0 = _mm256_add_epi64(rowS0, squareLow);
        rowS1 = _mm256_add_epi64(rowS1, squareHigh);
        rowC0 = _mm256_add_epi64(rowC0, cube0);
        rowC1 = _mm256_add_epi64(rowC1, cube1);
        rowC2 = _mm256_add_epi64(rowC2, cube2);
    }
    runSquareLimbs_[0] += laneSum(rowS0);
    runSquareLimbs_[1] += laneSum(rowS1);
    runCubeLimbs_[0] += laneSum(rowC0);
    runCubeLimbs_[1] += laneSum(rowC1);
    runCubeLimbs_[2] += laneSum(rowC2);
    column_ += static_cast<int>(whole);
    addEach(values + whole, count - whole);
}

void PiecePowers::addEach(const std::int64_t* values, std::size_t count)
{
    for (std::size_t k = 0; k < count; ++k, ++column_) {
        const std::int64_t value = values[k];
        const auto j = static_cast<std::size_t>(column_);
        const std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
        if (magnitude > Low32) {
            if (wideSquares_.empty()) {
                wideSquares_.resize(std::size_t(n_));
                wideCubes_.resize(std::size_t(n_));
            }
            const Wide square = Wide::square(value);
            const Wide cube = Wide::cube(value);
            wideSquares_[j] += square;
            wideCubes_[j] += cube;
            runWideSquares_ += square;
            runWideCubes_ += cube;
            continue;
        }
        const Limbs limbs = limbsOf(magnitude);
        for (int l = 0; l < SquareLimbs; ++l) {
            squareLimbs_[l][j] += static_cast<std::int64_t>(limbs.square[l]);
            runSquareLimbs_[l] += static_cast<std::int64_t>(limbs.square[l]);
        }
        // A negative number's cube is the negated cube of its magnitude.
        for (int l = 0; l < CubeLimbs; ++l) {
            const auto limb = static_cast<std::int64_t>(limbs.cube[l]);
            cubeLimbs_[l][j] += value < 0 ? -limb : limb;
            runCubeLimbs_[l] += value < 0 ? -limb : limb;
        }
    }
}

void PiecePowers::addDiagonals(const std::int64_t* values, std::size_t count)
{
    // Each row meets each main diagonal once: in column i, and in column N - 1 - i.
    const auto cellOf = [&](int column) -> const std::int64_t* {
        return column >= column_ && column - column_ < static_cast<std::int64_t>(count) ? values + (column - column_) : nullptr;
    };
    if (const std::int64_t* cell = cellOf(row_)) {
        down_[0] += Wide::square(*cell);
        down_[1] += Wide::cube(*cell);
    }
    if (const std::int64_t* cell = cellOf(n_ - 1 - row_)) {
        up_[0] += Wide::square(*cell);
        up_[1] += Wide::cube(*cell);
    }
}

void PiecePowers::add(const std::int64_t* values, std::size_t count)
{
    addDiagonals(values, count);
    if (Scan::kernel() == Scan::Kernel::Avx2 && allBelow32(values, count))
        addNarrowVectors(values, count);
    else
        addEach(values, count);
}

void PiecePowers::endRun(PowerSums& sums, bool whole)
{
    Wide squares = runWideSquares_;
    squares += joinedLimbs(runSquareLimbs_, SquareLimbs);
    Wide cubes = runWideCubes_;
    cubes += joinedLimbs(runCubeLimbs_, CubeLimbs);
    sums.addRun(row_, squares, cubes, whole);
}

void PiecePowers::finish(PowerSums& sums)
{
    // The limbs' sums, into the wide ones.
    wideSquares_.resize(std::size_t(n_));
    wideCubes_.resize(std::size_t(n_));
    for (std::size_t j = 0; j < std::size_t(n_); ++j) {
        const std::int64_t square[SquareLimbs] = {squareLimbs_[0][j], squareLimbs_[1][j]};
        const std::int64_t cube[CubeLimbs] = {cubeLimbs_[0][j], cubeLimbs_[1][j], cubeLimbs_[2][j]};
        wideSquares_[j] += joinedLimbs(square, SquareLimbs);
        wideCubes_[j] += joinedLimbs(cube, CubeLimbs);
    }
    sums.join(wideSquares_, wideCubes_, down_, up_);
}

}  // namespace check
