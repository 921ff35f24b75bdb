#pragma once

#include "check/Wide.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// The sums of the squares and of the cubes of the numbers of every row, every column and both
// main diagonals, exact: a magic square is bimagic when each set of the squares' sums is one
// number, trimagic when the cubes' are too. Tallied as the sums are, by many threads at once.
namespace check {

// Also the index of each power's sums.
enum class Power { Squares = 0, Cubes = 1 };

class PiecePowers;

class PowerSums {
public:
    explicit PowerSums(int n);

    // A run of a row's cells, from a thread's own sums.
    void addRun(int row, const Wide& squares, const Wide& cubes, bool whole);
    // A thread's columns and diagonals, once it is done.
    void join(const PiecePowers& piece);

    // The first line, in the order rows, columns, the diagonal from the top left, the one from the
    // top right, whose sum of the power is not the first row's: "the squares of row 2 sum to 11200,
    // not 11180". Nothing when every line's is the same.
    std::optional<std::string> firstLineOff(Power power) const;

private:
    int n_;
    std::vector<Wide> rows_[2];
    std::vector<Wide> columns_[2];
    Wide down_[2];
    Wide up_[2];
    std::mutex mutex_;  // for runs that are not whole rows, and joins
};

// One thread's part of the power sums. Numbers below 2^32 in magnitude, as nearly every square's
// are, are summed in 64-bit limbs of 32 bits each, those below 2^27 (the numbers of squares to
// order 11585) in three sums that are added into the limbs every so many runs, with AVX2 where the
// caller says so; others exactly in 256 bits.
class PiecePowers {
public:
    explicit PiecePowers(int n);

    // A run of cells of one row, from the column given.
    void startRun(int row, int column);
    // The run's next cells, at most MostAtOnce; the caller keeps within the row. With AVX2 where
    // bits, the bits set in any of the numbers, says they are all in [0, 2^32) (all ones where
    // AVX2 may not be used).
    void add(const std::int64_t* values, std::size_t count, std::uint64_t bits);
    // The run ends; whole when it held every cell of its row.
    void endRun(PowerSums& sums, bool whole);

    // What this part's cells of column j, and of the diagonal from the top left (down) or right,
    // add up to.
    Wide column(Power power, int j) const;
    Wide diagonal(Power power, bool down) const;

    static constexpr std::size_t MostAtOnce = 4096;

private:
    // Limbs of x² (two) and x³ (three), each summed apart: x² = s0 + 2^32 s1 and
    // x³ = c0 + 2^32 c1 + 2^64 c2. A limb adds at most 2^33 for each row, so 64 bits hold its sum.
    static constexpr int SquareLimbs = 2;
    static constexpr int CubeLimbs = 3;
    // For x below 2^27: x² below 2^54, and x³ = 2^27 h x + l x with x² = 2^27 h + l, h x and l x
    // below 2^54 too. A run adds at most one of each to a column, so 64 bits hold 2^10 runs' sums;
    // they go into the limbs after half as many. A lane of a row's sums in one call takes a
    // quarter of MostAtOnce, 2^10, of them.
    static constexpr int ShortBits = 27;
    static constexpr int ShortRuns = 512;

    void addShortVectors(const std::int64_t* values, std::size_t count);
    void addNarrowVectors(const std::int64_t* values, std::size_t count);
    void addEach(const std::int64_t* values, std::size_t count);
    void addDiagonals(const std::int64_t* values, std::size_t count);
    // The short sums, into the limbs.
    void flushShort();

    int n_;
    int row_ = 0;
    int column_ = 0;
    std::vector<std::int64_t> squareLimbs_[SquareLimbs];
    std::vector<std::int64_t> cubeLimbs_[CubeLimbs];
    // x², h x and l x of numbers below 2^27, since the last flush.
    std::vector<std::uint64_t> shortSquares_;
    std::vector<std::uint64_t> shortCubesHigh_;
    std::vector<std::uint64_t> shortCubesLow_;
    int runsSinceFlush_ = 0;
    // The sums of cells of 2^32 and more in magnitude, made once a run needs them.
    std::vector<Wide> wideSquares_;
    std::vector<Wide> wideCubes_;
    // The run's, of cells below 2^32 in magnitude (below 2^112 for a whole row), and of the others.
    __int128 runSquares_ = 0;
    __int128 runCubes_ = 0;
    Wide runWideSquares_;
    Wide runWideCubes_;
    Wide down_[2];  // squares, cubes
    Wide up_[2];
};

}  // namespace check
