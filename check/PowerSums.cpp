/*
 * Adds up the squares and cubes of a square's cells in whole numbers, line by line, and finds the
 * first line whose sum differs from the first row's. A thread calls startRun, then add for
 * successive stretches of cells, then endRun, which passes the run's row sums to the shared
 * PowerSums; its column and diagonal sums stay in its PiecePowers until join. For each stretch,
 * add takes one of three ways, by how many bits the numbers need. The mutex guards joins and runs
 * of part of a row, but firstLineOff takes no lock, so all adding must be finished before it is
 * called.
 */
#include "check/PowerSums.h"

#include "check/Lanes.h"
#include "check/Properties.h"

#include <utility>

namespace check {
namespace {

constexpr std::uint64_t Low32 = 0xFFFF'FFFF;

// Limbs in 32 bits, summed in 64: the exact value.
__int128 joinedLimbs(const std::int64_t* limbs, int count)
{
    // Works down from the top limb. A limb may have grown past 32 bits or be negative, since its
    // excess simply carries into the value: limbs {-1, 1} give 2^32 - 1. Hence the multiplication
    // and addition, where joining bits by shift and or would be wrong.
    __int128 value = 0;
    for (int k = count - 1; k >= 0; --k)
        value = value * (__int128{1} << 32) + limbs[k];
    return value;
}

using Lanes::load;

// Adds four 64-bit lanes to those in memory. The store is the unaligned kind, as a run may start
// at any column.
__attribute__((target("avx2"), always_inline)) inline void addAt(void* into, __m256i values)
{
    _mm256_storeu_si256(static_cast<__m256i*>(into), _mm256_add_epi64(load(into), values));
}

// The limbs of x² and x³ for 0 <= x < 2^32: x² = s0 + 2^32 s1; with a = s0 x and b = s1 x (each
// below 2^64), x³ = a + 2^32 b = c0 + 2^32 c1 + 2^64 c2.
struct Limbs {
    std::uint64_t square[2];
    std::uint64_t cube[3];
};

// Needs x below 2^32, or x * x would wrap. For x = 65537, x² = 2^32 + 131073, so s0 = 131073 and
// s1 = 1; then a = 2 * 2^32 + 196609 and b = 65537, which gives the cube's limbs 196609, 65539 and
// 0.
inline Limbs limbsOf(std::uint64_t x)
{
    const std::uint64_t square = x * x;
    const std::uint64_t a = (square & Low32) * x;
    const std::uint64_t b = (square >> 32) * x;
    // The middle limb is left with its carry, so it can reach almost 2^33; joinedLimbs puts the
    // carry in its place later.
    return {{square & Low32, square >> 32}, {a & Low32, (a >> 32) + (b & Low32), b >> 32}};
}

}  // namespace

PowerSums::PowerSums(int n)
    : n_(n),
      rows_{std::vector<Wide>(std::size_t(n)), std::vector<Wide>(std::size_t(n))},
      columns_{std::vector<Wide>(std::size_t(n)), std::vector<Wide>(std::size_t(n))}
{
}

// Adds to the row instead of setting it, because a row may come in several runs, from several
// threads. Rows are separate elements, so threads that each hold a whole row never write to the
// same one.
void PowerSums::addRun(int row, const Wide& squares, const Wide& cubes, bool whole)
{
    std::unique_lock lock(mutex_, std::defer_lock);
    // No other thread meets a row this run holds whole.
    if (!whole)
        lock.lock();
    rows_[0][std::size_t(row)] += squares;
    rows_[1][std::size_t(row)] += cubes;
}

// To be called once for each piece: a second call would count its columns and diagonals twice. The
// rows are not touched here, since endRun has already handed them over.
void PowerSums::join(const PiecePowers& piece)
{
    std::lock_guard lock(mutex_);
    for (int j = 0; j < n_; ++j) {
        columns_[0][std::size_t(j)] += piece.column(Power::Squares, j);
        columns_[1][std::size_t(j)] += piece.column(Power::Cubes, j);
    }
    for (const Power power : {Power::Squares, Power::Cubes}) {
        down_[int(power)] += piece.diagonal(power, true);
        up_[int(power)] += piece.diagonal(power, false);
    }
}

// Row 0 is the yardstick and is not compared with itself, so the order must be at least 1. The
// line numbers given to lineName are its own: rows from 0, columns from N, then 2N and 2N + 1 for
// the two diagonals.
std::optional<std::string> PowerSums::firstLineOff(Power power) const
{
    const int p = int(power);
    const Wide& first = rows_[p][0];
    const auto off = [&](const std::string& line, const Wide& sum) {
        return std::string(power == Power::Squares ? "the squares of " : "the cubes of ") + line + " sum to " + sum.decimal() +
               ", not " + first.decimal();
    };
    for (int i = 1; i < n_; ++i)
        if (rows_[p][std::size_t(i)] != first)
            return off(lineName(n_, i), rows_[p][std::size_t(i)]);
    for (int j = 0; j < n_; ++j)
        if (columns_[p][std::size_t(j)] != first)
            return off(lineName(n_, n_ + j), columns_[p][std::size_t(j)]);
    if (down_[p] != first)
        return off(lineName(n_, 2 * n_), down_[p]);
    if (up_[p] != first)
        return off(lineName(n_, 2 * n_ + 1), up_[p]);
    return std::nullopt;
}

PiecePowers::PiecePowers(int n)
    : n_(n),
      squareLimbs_{std::vector<std::int64_t>(std::size_t(n)), std::vector<std::int64_t>(std::size_t(n))},
      cubeLimbs_{std::vector<std::int64_t>(std::size_t(n)), std::vector<std::int64_t>(std::size_t(n)),
                 std::vector<std::int64_t>(std::size_t(n))},
      shortSquares_(std::size_t(n)),
      shortCubesHigh_(std::size_t(n)),
      shortCubesLow_(std::size_t(n))
{
}

void PiecePowers::startRun(int row, int column)
{
    // The flush comes before the new run adds anything, so the short sums never hold more than 512
    // runs: 2^9 numbers below 2^54 stay below 2^63.
    if (++runsSinceFlush_ == ShortRuns)
        flushShort();
    row_ = row;
    column_ = column;
    // What the last run added up is dropped here, so endRun must have passed it on before.
    runSquares_ = 0;
    runCubes_ = 0;
    runWideSquares_ = Wide();
    runWideCubes_ = Wide();
}

// Moves each column's short sums into its limbs and leaves zeros behind, so no number is counted
// twice when column adds both stores together.
void PiecePowers::flushShort()
{
    for (std::size_t j = 0; j < std::size_t(n_); ++j) {
        const std::uint64_t square = std::exchange(shortSquares_[j], 0);
        // The high part's sum, shifted by 27 bits, can outgrow 64 bits, so the cube is put
        // together in 128 before it is cut into limbs again.
        const unsigned __int128 cube =
            (static_cast<unsigned __int128>(std::exchange(shortCubesHigh_[j], 0)) << ShortBits) + std::exchange(shortCubesLow_[j], 0);
        squareLimbs_[0][j] += static_cast<std::int64_t>(square & Low32);
        squareLimbs_[1][j] += static_cast<std::int64_t>(square >> 32);
        cubeLimbs_[0][j] += static_cast<std::int64_t>(static_cast<std::uint64_t>(cube) & Low32);
        cubeLimbs_[1][j] += static_cast<std::int64_t>(static_cast<std::uint64_t>(cube >> 32) & Low32);
        cubeLimbs_[2][j] += static_cast<std::int64_t>(cube >> 64);
    }
    runsSinceFlush_ = 0;
}

// For numbers below 2^27 only. For x = 20000, x² = 400000000 = 2 * 2^27 + 131564544, so h x =
// 40000 and l x = 2631290880000, and 2^27 * 40000 + 2631290880000 is 8 * 10^12, the cube. Leaving
// the two products unjoined spares the splitting into 32-bit limbs at every step.
__attribute__((target("avx2"))) void PiecePowers::addShortVectors(const std::int64_t* values, std::size_t count)
{
    const auto column = static_cast<std::size_t>(column_);
    std::uint64_t* const squares = shortSquares_.data() + column;
    std::uint64_t* const high = shortCubesHigh_.data() + column;
    std::uint64_t* const low = shortCubesLow_.data() + column;
    const __m256i lowBits = _mm256_set1_epi64x((std::int64_t{1} << ShortBits) - 1);
    __m256i rowSquares = _mm256_setzero_si256(), rowHigh = rowSquares, rowLow = rowSquares;
    const std::size_t whole = count / 4 * 4;
    for (std::size_t k = 0; k < whole; k += 4) {
        const __m256i x = load(values + k);
        const __m256i square = _mm256_mul_epu32(x, x);
        // The multiplication reads just the low 32 bits of each lane; both halves of the square
        // are below 2^27, so nothing is lost.
        const __m256i h = _mm256_mul_epu32(_mm256_srli_epi64(square, ShortBits), x);
        const __m256i l = _mm256_mul_epu32(_mm256_and_si256(square, lowBits), x);
        addAt(squares + k, square);
        addAt(high + k, h);
        addAt(low + k, l);
        rowSquares = _mm256_add_epi64(rowSquares, square);
        rowHigh = _mm256_add_epi64(rowHigh, h);
        rowLow = _mm256_add_epi64(rowLow, l);
    }
    // With 1024 steps of numbers below 2^54, one lane may come close to 2^64, so the four lanes
    // together need more than 64 bits.
    runSquares_ += Lanes::wideLaneSum(rowSquares);
    runCubes_ += (static_cast<__int128>(Lanes::wideLaneSum(rowHigh)) << ShortBits) + Lanes::wideLaneSum(rowLow);
    // The column moves on before the last one to three cells go to addEach, which writes at
    // column_. Of 10 cells, 8 are added here and 2 there.
    column_ += static_cast<int>(whole);
    addEach(values + whole, count - whole);
}

// For numbers from 0 to below 2^32: the arithmetic of limbsOf on four numbers at once, added
// straight into the long-lived limbs, so these sums need no flush.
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
    // A limb is below 2^33 and a lane takes at most 1024 of them in a call, so a 64-bit sum of the
    // four lanes is enough here.
    const std::int64_t squares[SquareLimbs] = {static_cast<std::int64_t>(Lanes::laneSum(rowS0)),
                                               static_cast<std::int64_t>(Lanes::laneSum(rowS1))};
    const std::int64_t cubes[CubeLimbs] = {static_cast<std::int64_t>(Lanes::laneSum(rowC0)),
                                           static_cast<std::int64_t>(Lanes::laneSum(rowC1)),
                                           static_cast<std::int64_t>(Lanes::laneSum(rowC2))};
    runSquares_ += joinedLimbs(squares, SquareLimbs);
    runCubes_ += joinedLimbs(cubes, CubeLimbs);
    column_ += static_cast<int>(whole);
    addEach(values + whole, count - whole);
}

// Takes numbers of either sign and any size, one at a time. It also finishes what the vector loops
// leave over, and moves column_ on past each cell.
void PiecePowers::addEach(const std::int64_t* values, std::size_t count)
{
    for (std::size_t k = 0; k < count; ++k, ++column_) {
        const std::int64_t value = values[k];
        const auto j = static_cast<std::size_t>(column_);
        // Negating in unsigned arithmetic keeps the smallest 64-bit number right: -2^63 has the
        // magnitude 2^63, which a signed negation could not hold.
        const std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
        if (magnitude > Low32) {
            // Both vectors are sized together, which lets column test just one of them.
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
        for (int l = 0; l < SquareLimbs; ++l)
            squareLimbs_[l][j] += static_cast<std::int64_t>(limbs.square[l]);
        // A negative number's cube is the negated cube of its magnitude.
        for (int l = 0; l < CubeLimbs; ++l) {
            const auto limb = static_cast<std::int64_t>(limbs.cube[l]);
            cubeLimbs_[l][j] += value < 0 ? -limb : limb;
        }
        // The square of a magnitude below 2^32 fits 64 bits; it is widened before the third
        // factor, as the cube may need 96.
        const unsigned __int128 cube = static_cast<unsigned __int128>(magnitude * magnitude) * magnitude;
        runSquares_ += magnitude * magnitude;
        runCubes_ += value < 0 ? -static_cast<__int128>(cube) : static_cast<__int128>(cube);
    }
}

// Has to run before the cells are added, while column_ still tells where `values` starts. With N =
// 5, row 1 and three cells from column 2, the first diagonal's column 1 is not among them, and the
// second's column 3 is values[1]. The centre cell of an odd order counts on both diagonals.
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

// A negative number has its top bit set, so it sends the whole stretch to addEach, as all ones do.
// The narrowest way that fits is tried first.
void PiecePowers::add(const std::int64_t* values, std::size_t count, std::uint64_t bits)
{
    addDiagonals(values, count);
    if (bits >> ShortBits == 0)
        addShortVectors(values, count);
    else if (bits >> 32 == 0)
        addNarrowVectors(values, count);
    else
        addEach(values, count);
}

// Joins the run's 128-bit sums with its wide ones for the row. The column sums, short ones
// included, stay in this piece.
void PiecePowers::endRun(PowerSums& sums, bool whole)
{
    Wide squares = runWideSquares_;
    squares += runSquares_;
    Wide cubes = runWideCubes_;
    cubes += runCubes_;
    sums.addRun(row_, squares, cubes, whole);
}

// Adds up the column's three stores: wide sums, limbs and the short sums not yet flushed. So a
// piece can be joined at any time between runs, with no flush first.
Wide PiecePowers::column(Power power, int j) const
{
    const auto at = static_cast<std::size_t>(j);
    const bool squares = power == Power::Squares;
    Wide sum = wideSquares_.empty() ? Wide() : squares ? wideSquares_[at] : wideCubes_[at];
    if (squares) {
        const std::int64_t limbs[SquareLimbs] = {squareLimbs_[0][at], squareLimbs_[1][at]};
        sum += joinedLimbs(limbs, SquareLimbs) + shortSquares_[at];
    } else {
        const std::int64_t limbs[CubeLimbs] = {cubeLimbs_[0][at], cubeLimbs_[1][at], cubeLimbs_[2][at]};
        sum += joinedLimbs(limbs, CubeLimbs) + (static_cast<__int128>(shortCubesHigh_[at]) << ShortBits) + shortCubesLow_[at];
    }
    return sum;
}

Wide PiecePowers::diagonal(Power power, bool down) const
{
    return down ? down_[int(power)] : up_[int(power)];
}

}  // namespace check
