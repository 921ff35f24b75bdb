#pragma once

#include "check/PowerSums.h"
#include "check/Properties.h"
#include "check/StandardForm.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// What the numbers of an order-N square add up to, tallied by many threads at once, each over
// runs of cells of its own: the sums of every row, column and broken diagonal (exact, in 128
// bits), each row's fingerprints, one bit per number 1 to N² for normality, the sums of the
// squares and cubes of every row, column and main diagonal, and the cells of Frénicle's standard
// form.
namespace check {

using Sum = __int128;

// The numbers 1 to N² met so far, one bit each. Each thread sorts what it meets into buckets by
// range of numbers and marks a bucket's numbers at once under that range's lock: a locked
// instruction per number, or a cache line bounced between threads at each, would cost more than
// reading the number.
//
// Where one thread alone marks them, all numbers are one range: nothing waits for a lock then, and
// the numbers are marked straight from the cells, sorted into no bucket.
class Sightings {
public:
    Sightings(std::uint64_t count, bool alone);
    ~Sightings();
    Sightings(const Sightings&) = delete;
    Sightings& operator=(const Sightings&) = delete;

    std::size_t ranges() const { return ranges_; }
    bool alone() const { return alone_; }
    int shift() const { return shift_; }
    // Marks the numbers, each less 1 (0 to count - 1, all in one range), and gives the smallest
    // marked before, or 0; unless told to wait, only when no other thread is marking that range
    // (nothing then). The first mark of a range faults in its pages.
    std::optional<std::uint64_t> mark(std::size_t range, const std::uint32_t* bits, std::size_t size, bool wait);
    // Where alone: marks the cells from 1 to count (those outside are passed over, and make
    // `outside` true), and gives the smallest marked before, or 0.
    std::uint64_t markCells(const std::int64_t* cells, std::size_t size, bool& outside);
    // The smallest number not met, or 0.
    std::uint64_t firstMissing() const;
    // Whether a number from 1 to count has been met.
    bool marked(std::uint64_t number) const { return (bits_[(number - 1) / 64] >> ((number - 1) % 64)) & 1; }
    // The numbers from 1 to count not met, in order, at most `most` of them.
    std::vector<std::int64_t> missing(std::size_t most) const;

private:
    // A range's lock, to a cache line, so that threads taking neighbouring ranges do not share
    // one; and whether the range's pages are in. A flag, not a mutex: taking it is one locked
    // instruction and handing it back none, and a thread that must wait sleeps on it.
    struct alignas(64) Range {
        std::atomic_flag busy;
        bool faultedIn = false;
    };

    void faultIn(std::size_t range);
    // A range's lock, unless told to wait only when it is free (false then).
    bool take(std::size_t range, bool wait);
    void give(std::size_t range);
    template <class BitAt>
    std::uint32_t setBits(std::size_t size, BitAt bitAt, bool& outside);

    std::uint64_t count_;
    bool alone_;
    int shift_;
    std::size_t ranges_;
    std::size_t words_;
    // Pages the kernel hands over untouched, each faulted in by the first mark of its range rather
    // than all by the thread that makes them while the others wait.
    std::uint64_t* bits_;
    std::unique_ptr<Range[]> range_;
};

// What normality has found among the numbers read: the first (by row, then column) outside 1 to
// N², and the smallest met twice. Each thread keeps its own, joined into the tally's; whatever the
// order they come in, the earliest and the smallest are kept.
struct Normality {
    bool outside = false;
    std::int64_t outsideValue = 0;
    int outsideRow = 0;
    int outsideColumn = 0;
    std::uint64_t twice = 0;  // 0: none

    void outsideAt(std::int64_t value, int row, int column);
    void seenTwice(std::uint64_t number);
    void join(const Normality& other);
};

class Tally {
public:
    // Throws core::RuntimeError when no memory or no random bytes can be had.
    // alone: one thread tallies at a time.
    explicit Tally(int n, bool alone = false);

    int order() const { return n_; }
    const Weights& weights() const { return weights_; }
    Sightings& sightings() { return seen_; }
    PowerSums& powers() { return powers_; }
    FrenicleWatch& frenicle() { return frenicle_; }

    // A run of a row's cells, from a thread's own tally.
    void addRun(int row, Sum sum, const RowPrints& prints, bool whole);
    // A thread's columns and diagonals (in 64 or 128 bits), and its normality, once it is done.
    template <class Narrow>
    void join(const Narrow* columns, const Narrow* down, const Narrow* up);
    void joinNormality(const Normality& normality);

    // Once every thread has joined, the first row too; the magic sum is the first row's.
    SquareFacts facts();

private:
    int n_;
    Weights weights_;
    Sightings seen_;
    PowerSums powers_;
    FrenicleWatch frenicle_;
    std::vector<Sum> rows_;
    std::vector<RowPrints> prints_;
    std::vector<Sum> columns_;
    std::vector<Sum> down_;
    std::vector<Sum> up_;
    std::mutex mutex_;  // for runs that are not whole rows, and joins
    Normality normality_;
};

// One thread's part of the tally.
class PieceTally {
public:
    explicit PieceTally(Tally& tally);
    PieceTally(const PieceTally&) = delete;
    PieceTally& operator=(const PieceTally&) = delete;

    // A run of cells of one row, from the column given.
    void startRun(int row, int column);
    // The run's next cells; the caller keeps within the row.
    void add(const std::int64_t* values, std::size_t count);
    // The run ends; whole when it held every cell of its row.
    void endRun(bool whole);
    // Joins this part into the tally.
    void finish();

private:
    // Products below 2^123 each: 31 of them and a reduced sum fit 128 bits.
    static constexpr std::size_t MostUnreduced = 31;
    // A bucket is marked once full, or at three quarters and seven eighths full if its range is
    // free then.
    static constexpr std::uint32_t BucketSize = 256;
    static constexpr std::uint32_t TryEvery = 32;
    // The vector kernel's 64-bit lanes each take a quarter of these, so that their sums of products
    // below 2^53 fit.
    static constexpr std::size_t MostAtOnce = 4096;

    template <unsigned Kept, class Narrow>
    void addAll(const std::int64_t* values, std::size_t count, Narrow* columns, Narrow* down, Narrow* up);
    template <unsigned Kept>
    void addNarrowVectors(const std::int64_t* values, std::size_t count);
    void sight(const std::int64_t* values, std::size_t count);
    void sightAlone(const std::int64_t* values, std::size_t count);
    void flush(std::size_t range, bool wait);
    void outside(std::int64_t value, int column);

    Tally& tally_;
    int n_;
    std::uint64_t count_;
    int shift_;
    const Weights& weights_;
    int row_ = 0;
    int column_ = 0;
    int downAt_ = 0;
    int upAt_ = 0;
    Sum rowSum_ = 0;
    // Below p, between batches of cells.
    std::uint64_t prime_[Prints] = {};
    std::uint64_t word_[Prints] = {};
    // The prints that join a row with the one N/2 below and with its neighbour, kept only where a
    // square may be most-perfect.
    bool allPrints_;
    bool alone_;
    // The sums of numbers below 2^46 in magnitude: each gets at most one number of each of the N
    // rows, so 64 bits hold them.
    std::vector<std::int64_t> smallColumns_;
    std::vector<std::int64_t> smallDown_;
    std::vector<std::int64_t> smallUp_;
    // The same sums of any numbers, in 128 bits, made once a batch needs them.
    std::vector<Sum> columns_;
    std::vector<Sum> down_;
    std::vector<Sum> up_;
    std::vector<std::uint32_t> buckets_;
    std::vector<std::uint32_t> filled_;
    PiecePowers powers_;
    Normality normality_;
};

}  // namespace check
