/*
 * Adds up a square's cells on several threads, each with a PieceTally of its own, and gathers the
 * results in one shared Tally. A thread calls startRun, add as often as it has cells, and endRun
 * for each run, then finish once; facts may be read after the last finish. Row sums and prints
 * reach the Tally at each endRun, but column and diagonal sums and normality findings at finish.
 * The bits of numbers met are shared all along, guarded by one flag per range of numbers, while
 * other shared sums are guarded by the Tally's mutex or by a thread holding a row whole.
 */
#include "check/Tally.h"

#include "check/Lanes.h"
#include "check/Scan.h"
#include "core/RuntimeError.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <immintrin.h>
#include <sys/mman.h>

namespace check {

// For order 1000, count is 1,000,000, 20 bits wide, so shift_ is max(16, 12) = 16 and there are
// (1,000,001 >> 16) + 1 = 16 ranges. Alone, the shift is the full width, which puts every bit in
// range 0. The extra word in words_ gives a bit equal to count a word of its own, which setBits
// relies on when it fetches ahead.
Sightings::Sightings(std::uint64_t count, bool alone)
    : count_(count),
      alone_(alone),
      // Ranges of at least 64 Ki numbers (8 KiB, two pages), at most 256 of them.
      shift_(alone ? static_cast<int>(std::bit_width(count)) : std::max(16, static_cast<int>(std::bit_width(count)) - 8)),
      ranges_(alone ? 1 : static_cast<std::size_t>(((count + 1) >> shift_) + 1)),
      words_(static_cast<std::size_t>(count / 64 + 1)),
      range_(std::make_unique<Range[]>(ranges_))
{
    // Anonymous pages read as zeros, so every number starts as not met without a pass over the
    // memory.
    void* const memory = ::mmap(nullptr, words_ * sizeof(std::uint64_t), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // The destructor does not run when the constructor throws, and nothing is mapped at this
    // point, so there is nothing to undo.
    if (memory == MAP_FAILED)
        throw core::RuntimeError(core::ErrorNumber::OutOfMemory, ENOMEM);
    bits_ = static_cast<std::uint64_t*>(memory);
}

Sightings::~Sightings()
{
    ::munmap(bits_, words_ * sizeof(std::uint64_t));
}

// The caller must hold the range, since the writes of zero would wipe out marks made by another
// thread meanwhile.
void Sightings::faultIn(std::size_t range)
{
    // Written, not read: a read would map the zero page, and the first mark fault again, and have
    // every thread's processor forget its mapping. A range starts a page, and nothing of it is
    // marked yet, so zeros stay zeros.
    constexpr std::size_t PageWords = 4096 / sizeof(std::uint64_t);
    // The last range may reach past the end of the bits, hence the minimum. With a shift of 16,
    // range 1 covers words 1024 to 2047 and gets two writes, at 1024 and 1536.
    const std::size_t last = std::min(words_, ((range + 1) << shift_) / 64);
    for (std::size_t w = (range << shift_) / 64; w < last; w += PageWords)
        bits_[w] = 0;
}

// On true the caller owns the range and must hand it back with give. With wait set the answer is
// always true.
bool Sightings::take(std::size_t range, bool wait)
{
    std::atomic_flag& busy = range_[range].busy;
    if (wait) {
        // The acquire pairs with the release in give, so the bits written by the last holder are
        // visible here. A woken thread tries the flag again, since another may have taken it
        // first.
        while (busy.test_and_set(std::memory_order_acquire))
            busy.wait(true, std::memory_order_relaxed);
    } else if (busy.test(std::memory_order_relaxed) || busy.test_and_set(std::memory_order_acquire)) {
        // The plain test comes first so that a range seen to be busy costs no locked instruction.
        return false;
    }
    // A plain bool will do, as it is read and written only while the flag is held.
    if (!range_[range].faultedIn) {
        faultIn(range);
        range_[range].faultedIn = true;
    }
    return true;
}

void Sightings::give(std::size_t range)
{
    // The flag is cleared before the notification; a thread woken while it was still set would go
    // back to sleep. Waking one is enough, because whoever takes the range next notifies again
    // when giving it back.
    range_[range].busy.clear(std::memory_order_release);
    range_[range].busy.notify_one();
}

// Sets the bits bitAt(0) to bitAt(size - 1), those below count (others are passed over, and told
// by `outside`); gives the smallest that was set already, or UINT32_MAX.
template <class BitAt>
[[gnu::always_inline]] inline std::uint32_t Sightings::setBits(std::size_t size, BitAt bitAt, bool& outside)
{
    // Local copies, because a store through a pointer to 64-bit words might, for all the compiler
    // knows, change count_ and force a reload for each number.
    std::uint64_t* const bits = bits_;
    const std::uint64_t count = count_;
    // The words are far apart, and fetched well ahead (as far as the cache of the next level
    // takes a while to answer): one at a time, each would be a wait. A bit past count is fetched
    // as the last word's.
    constexpr std::size_t Ahead = 64;
    // A cell of 0 or less becomes a huge unsigned bit; the minimum with count turns it into the
    // last word, which exists, so no address outside the array is formed.
    const auto fetch = [&](std::size_t k) { __builtin_prefetch(&bits[std::min<std::uint64_t>(bitAt(k), count) / 64], 1); };
    for (std::size_t k = 0; k < std::min(size, Ahead); ++k)
        fetch(k);
    std::uint32_t twice = UINT32_MAX;
    const auto set = [&](std::size_t k) {
        const std::uint64_t bit = bitAt(k);
        if (bit >= count) [[unlikely]] {
            outside = true;
            return;
        }
        const std::uint64_t word = bits[bit / 64];
        const std::uint64_t mask = std::uint64_t{1} << (bit % 64);
        // Numbers are set one after another, each reading the word as the last one left it, so a
        // number that comes twice within the same batch is found too.
        if (word & mask)
            twice = std::min(twice, static_cast<std::uint32_t>(bit));
        bits[bit / 64] = word | mask;
    };
    std::size_t k = 0;
    // Each word is fetched once. With 256 numbers, the loop above fetches 0 to 63, this one
    // fetches 64 to 255 while setting 0 to 191, and the next sets 192 to 255.
    for (; k + Ahead < size; ++k) {
        fetch(k + Ahead);
        set(k);
    }
    for (; k < size; ++k)
        set(k);
    return twice;
}

// Nothing and 0 mean different things: nothing says that the range was busy and no number was
// marked, so the caller must keep them; 0 says that all were marked and none had been met before.
std::optional<std::uint64_t> Sightings::mark(std::size_t range, const std::uint32_t* bits, std::size_t size, bool wait)
{
    if (!take(range, wait))
        return std::nullopt;
    bool outside = false;
    const std::uint32_t twice = setBits(size, [bits](std::size_t k) { return std::uint64_t{bits[k]}; }, outside);
    give(range);
    // A bit stands for the number one above it, so adding 1 gives back the number and leaves 0
    // free for none.
    return twice == UINT32_MAX ? 0 : std::uint64_t{twice} + 1;
}

std::uint64_t Sightings::markCells(const std::int64_t* cells, std::size_t size, bool& outside)
{
    // Nobody competes for the single range, but taking it still faults in its pages on the first
    // call.
    take(0, true);
    // Subtracting 1 in unsigned arithmetic sends 0 and negative cells to the top of the 64-bit
    // range, so the one comparison with count in setBits rejects them along with those that are
    // too large.
    const std::uint32_t twice = setBits(size, [cells](std::size_t k) { return static_cast<std::uint64_t>(cells[k]) - 1; }, outside);
    give(0);
    return twice == UINT32_MAX ? 0 : std::uint64_t{twice} + 1;
}

std::uint64_t Sightings::firstMissing() const
{
    // Word by word: up to 2^31 bits. Those past count_ are never set.
    for (std::size_t w = 0; w < words_; ++w) {
        if (bits_[w] == ~std::uint64_t{0})
            continue;
        // With count 9 and 1 to 4 met, the word is 1111 in binary, has 4 trailing ones, and gives
        // 5. With all nine met it gives bit 9, which is not below count, hence 0.
        const std::uint64_t bit = 64 * w + static_cast<std::uint64_t>(std::countr_one(bits_[w]));
        return bit < count_ ? bit + 1 : 0;
    }
    return 0;
}

// Takes no lock, so it must wait until marking is over. The result is empty when no number is
// missing or `most` is 0.
std::vector<std::int64_t> Sightings::missing(std::size_t most) const
{
    std::vector<std::int64_t> numbers;
    for (std::size_t w = 0; w < words_ && numbers.size() < most; ++w) {
        // The zeros of a word become ones, and free & (free - 1) drops the lowest of them each
        // time round, so the numbers come out in ascending order.
        for (std::uint64_t free = ~bits_[w]; free != 0 && numbers.size() < most; free &= free - 1) {
            const std::uint64_t bit = 64 * w + static_cast<std::uint64_t>(std::countr_zero(free));
            if (bit >= count_)
                return numbers;
            numbers.push_back(static_cast<std::int64_t>(bit) + 1);
        }
    }
    return numbers;
}

// The order is widened to 64 bits before it is squared, so the product cannot overflow an int. It
// must be at least 1, as facts reads the first row.
Tally::Tally(int n, bool alone)
    : n_(n),
      weights_(drawWeights(n)),
      seen_(std::uint64_t(n) * std::uint64_t(n), alone),
      powers_(n),
      frenicle_(n),
      rows_(std::size_t(n)),
      prints_(std::size_t(n)),
      columns_(std::size_t(n)),
      down_(std::size_t(n)),
      up_(std::size_t(n))
{
}

// A row may arrive in several runs from several threads. Sums and prints are both plain additions
// over cells weighted by their column in the row, so the parts can be added in any order and give
// what one run would have given.
void Tally::addRun(int row, Sum sum, const RowPrints& prints, bool whole)
{
    std::unique_lock lock(mutex_, std::defer_lock);
    // No other thread meets a row this run holds whole.
    if (!whole)
        lock.lock();
    rows_[std::size_t(row)] += sum;
    RowPrints& kept = prints_[std::size_t(row)];
    for (unsigned k = 0; k < Prints; ++k) {
        kept.prime[k] = Prime::add(kept.prime[k], prints.prime[k]);
        kept.word[k] += prints.word[k];
    }
}

// Called once or twice by each PieceTally, for its 64-bit sums and for its 128-bit ones if it has
// them; both add into the same 128-bit totals.
template <class Narrow>
void Tally::join(const Narrow* columns, const Narrow* down, const Narrow* up)
{
    std::lock_guard lock(mutex_);
    for (std::size_t j = 0; j < std::size_t(n_); ++j) {
        columns_[j] += columns[j];
        down_[j] += down[j];
        up_[j] += up[j];
    }
}

void Normality::outsideAt(std::int64_t value, int row, int column)
{
    // Pairs compare by row and then by column, so (2, 5) comes before (3, 0). An equal position
    // changes nothing.
    if (outside && std::pair{outsideRow, outsideColumn} <= std::pair{row, column})
        return;
    outside = true;
    outsideValue = value;
    outsideRow = row;
    outsideColumn = column;
}

void Normality::seenTwice(std::uint64_t number)
{
    // 0 stands for none on both sides, and must be kept out of the comparison or it would win as
    // the smallest.
    if (number != 0 && (twice == 0 || number < twice))
        twice = number;
}

void Normality::join(const Normality& other)
{
    if (other.outside)
        outsideAt(other.outsideValue, other.outsideRow, other.outsideColumn);
    seenTwice(other.twice);
}

void Tally::joinNormality(const Normality& normality)
{
    std::lock_guard lock(mutex_);
    normality_.join(normality);
}

// The pointers lead into this tally's own vectors, so the facts hold only as long as the tally
// lives. No lock is taken, which is why every thread must have finished first.
SquareFacts Tally::facts()
{
    SquareFacts facts;
    facts.n = n_;
    facts.sum = rows_[0];
    facts.rows = rows_.data();
    facts.columns = columns_.data();
    facts.down = down_.data();
    facts.up = up_.data();
    facts.prints = prints_.data();
    facts.weights = &weights_;
    facts.powers = &powers_;
    facts.frenicle = frenicle_.cells();
    facts.outside = normality_.outside;
    facts.outsideValue = normality_.outsideValue;
    facts.outsideRow = normality_.outsideRow;
    facts.outsideColumn = normality_.outsideColumn;
    facts.twice = normality_.twice;
    // With all N² cells inside 1 to N², a repeated number means that another is missing, and no
    // repeat means none is. For order 3 with cells 1 to 8 and a second 8, twice is 8 and missing
    // is 9. With a number outside, the search is skipped.
    if (normality_.twice != 0 && !normality_.outside)
        facts.missing = seen_.firstMissing();
    return facts;
}

// Keeps references into the tally, which must outlive it. Alone, no bucket is allocated, and the
// single fill count stays 0, so finish has nothing to flush.
PieceTally::PieceTally(Tally& tally)
    : tally_(tally),
      n_(tally.order()),
      count_(std::uint64_t(n_) * std::uint64_t(n_)),
      shift_(tally.sightings().shift()),
      weights_(tally.weights()),
      allPrints_(neededPrints(n_) == Prints),
      alone_(tally.sightings().alone()),
      smallColumns_(std::size_t(n_)),
      smallDown_(std::size_t(n_)),
      smallUp_(std::size_t(n_)),
      buckets_(tally.sightings().alone() ? 0 : tally.sightings().ranges() * BucketSize),
      filled_(tally.sightings().ranges()),
      powers_(n_)
{
}

// The general path, for negative or large numbers and for processors without the vector kernel.
// Narrow is the type of the column and diagonal sums, and the caller has checked that they fit. It
// resumes from the members and writes them back, so a run may come in any number of batches.
template <unsigned Kept, class Narrow>
void PieceTally::addAll(const std::int64_t* values, std::size_t count, Narrow* const columns, Narrow* const down,
                        Narrow* const up)
{
    // Named accumulators rather than arrays, so that they stay in registers.
    unsigned __int128 prime0 = prime_[0], prime1 = prime_[1], prime2 = prime_[2], prime3 = prime_[3];
    std::uint64_t word0 = word_[0], word1 = word_[1], word2 = word_[2], word3 = word_[3];
    Sum rowSum = rowSum_;
    int column = column_;
    int downAt = downAt_;
    int upAt = upAt_;
    const int n = n_;
    const std::uint64_t* const primes[Prints] = {weights_.primes[0].data(), weights_.primes[1].data(), weights_.primes[2].data(),
                                                 weights_.primes[3].data()};
    const std::uint64_t* const words[Prints] = {weights_.words[0].data(), weights_.words[1].data(), weights_.words[2].data(),
                                                weights_.words[3].data()};
    // 31 products below 2^123 come to less than 2^128 - 2^123, which leaves room for the reduced
    // sum carried over from the batch before.
    for (std::size_t from = 0; from < count; from += MostUnreduced) {
        const std::size_t to = std::min(count, from + MostUnreduced);
        for (std::size_t c = from; c < to; ++c, ++column) {
            const std::int64_t value = values[c];
            rowSum += value;
            columns[column] += value;
            down[downAt] += value;
            up[upAt] += value;
            // One cell to the right moves both broken diagonals on by one, as one is numbered by
            // column - row and the other by column + row, modulo n.
            downAt = downAt + 1 == n ? 0 : downAt + 1;
            upAt = upAt + 1 == n ? 0 : upAt + 1;
            const std::uint64_t r = Prime::residue(value);
            // The cast keeps a negative number right modulo 2^64: -1 becomes 2^64 - 1, and its
            // product with a weight is minus that weight.
            const auto bits = static_cast<std::uint64_t>(value);
            prime0 += static_cast<unsigned __int128>(r) * primes[0][column];
            prime1 += static_cast<unsigned __int128>(r) * primes[1][column];
            word0 += bits * words[0][column];
            word1 += bits * words[1][column];
            // When these prints are not kept, their accumulators stay at the zeros set by
            // startRun.
            if constexpr (Kept == Prints) {
                prime2 += static_cast<unsigned __int128>(r) * primes[2][column];
                prime3 += static_cast<unsigned __int128>(r) * primes[3][column];
                word2 += bits * words[2][column];
                word3 += bits * words[3][column];
            }
        }
        prime0 = Prime::reduce(prime0);
        prime1 = Prime::reduce(prime1);
        if constexpr (Kept == Prints) {
            prime2 = Prime::reduce(prime2);
            prime3 = Prime::reduce(prime3);
        }
    }
    rowSum_ = rowSum;
    prime_[0] = static_cast<std::uint64_t>(prime0);
    prime_[1] = static_cast<std::uint64_t>(prime1);
    prime_[2] = static_cast<std::uint64_t>(prime2);
    prime_[3] = static_cast<std::uint64_t>(prime3);
    word_[0] = word0;
    word_[1] = word1;
    word_[2] = word2;
    word_[3] = word3;
    column_ = column;
    downAt_ = downAt;
    upAt_ = upAt;
}

namespace {

using Lanes::laneSum;
using Lanes::load;
using Lanes::wideLaneSum;

// into[k] += values[k]
__attribute__((target("avx2"), always_inline)) inline void addTo(std::int64_t* into, const std::int64_t* values, std::size_t count)
{
    std::size_t k = 0;
    for (; k + 4 <= count; k += 4)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(into + k), _mm256_add_epi64(load(into + k), load(values + k)));
    for (; k < count; ++k)
        into[k] += values[k];
}

// A row's print over a run of columns, for numbers below 2^32: modulo 2^64, v w as
// v lo(w) + 2^32 v hi(w); modulo p, v w exactly as the sum of v times w's 21-bit limbs, each
// product below 2^53, so that a lane holds 2^11 of them (and four lanes together need 128 bits).
struct PrintLanes {
    __m256i word;
    __m256i limb0;
    __m256i limb1;
    __m256i limb2;
};

__attribute__((target("avx2"), always_inline)) inline void addPrint(PrintLanes& sums, __m256i v, const std::uint64_t* prime,
                                                                    const std::uint64_t* word)
{
    const __m256i limb = _mm256_set1_epi64x((std::int64_t{1} << 21) - 1);
    const __m256i w = load(word);
    // The multiplication reads just the low 32 bits of each lane, so w needs no mask for its low
    // half. What the shift pushes past bit 63 is a multiple of 2^64 and drops out.
    sums.word = _mm256_add_epi64(sums.word, _mm256_add_epi64(_mm256_mul_epu32(v, w),
                                                             _mm256_slli_epi64(_mm256_mul_epu32(v, _mm256_srli_epi64(w, 32)), 32)));
    const __m256i p = load(prime);
    sums.limb0 = _mm256_add_epi64(sums.limb0, _mm256_mul_epu32(v, _mm256_and_si256(p, limb)));
    sums.limb1 = _mm256_add_epi64(sums.limb1, _mm256_mul_epu32(v, _mm256_and_si256(_mm256_srli_epi64(p, 21), limb)));
    // No mask is needed here: at most 22 bits are left after the shift, within the 32 that the
    // multiplication reads.
    sums.limb2 = _mm256_add_epi64(sums.limb2, _mm256_mul_epu32(v, _mm256_srli_epi64(p, 42)));
}

// The bits set in any of the numbers: they are all in [0, 2^32) where none is from bit 32 up.
__attribute__((target("avx2"))) std::uint64_t allBits(const std::int64_t* values, std::size_t count)
{
    // A negative number sets bit 63, so one test of the high bits tells both negative and large
    // numbers from narrow ones.
    __m256i high = _mm256_setzero_si256();
    std::size_t k = 0;
    for (; k + 4 <= count; k += 4)
        high = _mm256_or_si256(high, load(values + k));
    std::uint64_t rest = 0;
    for (; k < count; ++k)
        rest |= static_cast<std::uint64_t>(values[k]);
    alignas(32) std::uint64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), high);
    return lanes[0] | lanes[1] | lanes[2] | lanes[3] | rest;
}

}  // namespace

// Needs numbers in [0, 2^32), at most MostAtOnce of them, and all within the row from column_ on;
// add sees to the first two, and its caller to the third.
template <unsigned Kept>
__attribute__((target("avx2"))) void PieceTally::addNarrowVectors(const std::int64_t* values, std::size_t count)
{
    const auto n = static_cast<std::size_t>(n_);
    const auto column = static_cast<std::size_t>(column_);
    const auto downAt = static_cast<std::size_t>(downAt_);
    const auto upAt = static_cast<std::size_t>(upAt_);
    // The sums of a run of columns and of broken diagonals, each run of diagonals wrapping round
    // once at most, since the cells lie in one row.
    addTo(smallColumns_.data() + column, values, count);
    // With n = 10, downAt = 7 and 5 cells, the first 3 go to diagonals 7, 8 and 9, the other 2 to
    // 0 and 1, and downAt_ ends at 12 - 10 = 2.
    const std::size_t downFirst = std::min(count, n - downAt);
    addTo(smallDown_.data() + downAt, values, downFirst);
    addTo(smallDown_.data(), values + downFirst, count - downFirst);
    const std::size_t upFirst = std::min(count, n - upAt);
    addTo(smallUp_.data() + upAt, values, upFirst);
    addTo(smallUp_.data(), values + upFirst, count - upFirst);
    const std::size_t whole = count / 4 * 4;
    __m256i rowLanes = _mm256_setzero_si256();
    for (std::size_t k = 0; k < whole; k += 4)
        rowLanes = _mm256_add_epi64(rowLanes, load(values + k));
    // 64 bits are ample: 4096 numbers below 2^32 add up to less than 2^44.
    std::uint64_t rowSum = laneSum(rowLanes);
    for (std::size_t k = whole; k < count; ++k)
        rowSum += static_cast<std::uint64_t>(values[k]);
    rowSum_ += rowSum;
    // Two prints at a time need eight accumulators, which leaves half of the sixteen AVX2
    // registers for the weights and products.
    for (unsigned first = 0; first < Kept; first += 2) {
        const std::uint64_t* const primes[2] = {weights_.primes[first].data() + column, weights_.primes[first + 1].data() + column};
        const std::uint64_t* const words[2] = {weights_.words[first].data() + column, weights_.words[first + 1].data() + column};
        PrintLanes one{};
        PrintLanes other{};
        for (std::size_t k = 0; k < whole; k += 4) {
            const __m256i v = load(values + k);
            addPrint(one, v, primes[0] + k, words[0] + k);
            addPrint(other, v, primes[1] + k, words[1] + k);
        }
        const PrintLanes* const lanes[2] = {&one, &other};
        for (unsigned k = 0; k < 2; ++k) {
            std::uint64_t word = laneSum(lanes[k]->word);
            // Puts the weight's limbs back in place, at bits 0, 21 and 42. Each lane holds at most
            // 1024 products below 2^53, so less than 2^63, and the shifted totals need the 128
            // bits.
            unsigned __int128 prime =
                wideLaneSum(lanes[k]->limb0) + (wideLaneSum(lanes[k]->limb1) << 21) + (wideLaneSum(lanes[k]->limb2) << 42);
            for (std::size_t c = whole; c < count; ++c) {
                const auto v = static_cast<std::uint64_t>(values[c]);
                word += v * words[k][c];
                prime += static_cast<unsigned __int128>(v) * primes[k][c];
            }
            word_[first + k] += word;
            // The sum so far is added before the reduction, so that what is stored is again below
            // p.
            prime_[first + k] = Prime::reduce(prime + prime_[first + k]);
        }
    }
    column_ += static_cast<int>(count);
    downAt_ = static_cast<int>(downAt + count < n ? downAt + count : downAt + count - n);
    upAt_ = static_cast<int>(upAt + count < n ? upAt + count : upAt + count - n);
}

void PieceTally::sight(const std::int64_t* values, std::size_t count)
{
    const std::uint64_t cells = count_;
    const int shift = shift_;
    std::uint32_t* __restrict const buckets = buckets_.data();
    std::uint32_t* __restrict const filled = filled_.data();
    const auto one = [&](std::size_t c) __attribute__((always_inline)) {
        // 0 and negative numbers wrap to huge values and fail the same test as those above N².
        const std::uint64_t bit = static_cast<std::uint64_t>(values[c]) - 1;
        if (bit < cells) [[likely]] {
            // With a shift of 16, the number 70,000 is bit 69,999 and goes to range 1.
            const auto range = static_cast<std::size_t>(bit >> shift);
            const std::uint32_t at = filled[range];
            buckets[range * BucketSize + at] = static_cast<std::uint32_t>(bit);
            filled[range] = at + 1;
            // Tries at 192 and 224 numbers without waiting, and at 256 waits. A failed try leaves
            // the bucket to go on filling, and the wait at 256 guarantees that it never overflows.
            if ((at + 1) % TryEvery == 0 && at + 1 >= BucketSize - 2 * TryEvery) [[unlikely]]
                flush(range, at + 1 == BucketSize);
        } else {
            outside(values[c], column_ + static_cast<int>(c));
        }
    };
    // Neighbouring numbers often share a range, and each one's count would wait for the store of
    // the one before: the quarters of the batch are taken in turn, whose numbers lie far apart.
    const std::size_t quarter = count / 4;
    // A batch of 4096 is taken as cells 0, 1024, 2048, 3072, 1, 1025 and so on. Leaving column
    // order does no harm, since outsideAt compares positions and marking does not depend on order.
    for (std::size_t c = 0; c < quarter; ++c) {
        one(c);
        one(c + quarter);
        one(c + 2 * quarter);
        one(c + 3 * quarter);
    }
    for (std::size_t c = 4 * quarter; c < count; ++c)
        one(c);
}

void PieceTally::sightAlone(const std::int64_t* values, std::size_t count)
{
    bool anyOutside = false;
    normality_.seenTwice(tally_.sightings().markCells(values, count, anyOutside));
    // The cells are gone through a second time only if some were outside, to learn which; marking
    // itself reports no position.
    for (std::size_t c = 0; anyOutside && c < count; ++c)
        if (static_cast<std::uint64_t>(values[c]) - 1 >= count_) [[unlikely]]
            outside(values[c], column_ + static_cast<int>(c));
}

void PieceTally::add(const std::int64_t* values, std::size_t count)
{
    // Most squares' numbers are small: their sums take half the room, and half the time.
    constexpr std::uint64_t Small = std::uint64_t{1} << 46;
    static_assert(MostAtOnce <= PiecePowers::MostAtOnce);
    // The vector functions are compiled for AVX2 and would be illegal instructions on a processor
    // without it.
    const bool vectors = Scan::kernel() == Scan::Kernel::Avx2;
    tally_.frenicle().see(row_, column_, values, count);
    for (std::size_t from = 0; from < count; from += MostAtOnce) {
        const std::int64_t* const batch = values + from;
        const std::size_t size = std::min(count - from, MostAtOnce);
        // Sighting must come before the sums: it works out positions from column_, which the
        // summing functions move past the batch.
        if (alone_)
            sightAlone(batch, size);
        else
            sight(batch, size);
        // Without the vector kernel, all bits set makes the batch count as not narrow, and it
        // takes the scalar path.
        const std::uint64_t bits = vectors ? allBits(batch, size) : ~std::uint64_t{0};
        const bool narrow = bits >> 32 == 0;
        powers_.add(batch, size, bits);
        if (narrow) {
            if (allPrints_)
                addNarrowVectors<Prints>(batch, size);
            else
                addNarrowVectors<HalfOver>(batch, size);
            continue;
        }
        std::uint64_t large = 0;
        // Adding 2^46 moves the range from -2^46 to 2^46 - 1 onto 0 to 2^47 - 1, so any bit from
        // 47 up betrays a number outside it. -1 becomes 2^46 - 1 and passes; 2^46 becomes 2^47 and
        // does not.
        for (std::size_t k = 0; k < size; ++k)
            large |= (static_cast<std::uint64_t>(batch[k]) + Small) & ~(2 * Small - 1);
        if (large == 0) {
            if (allPrints_)
                addAll<Prints>(batch, size, smallColumns_.data(), smallDown_.data(), smallUp_.data());
            else
                addAll<HalfOver>(batch, size, smallColumns_.data(), smallDown_.data(), smallUp_.data());
            continue;
        }
        // Each batch chooses its sums for itself, so one thread may fill both sets; finish joins
        // both. resize starts these at zero.
        if (columns_.empty()) {
            columns_.resize(std::size_t(n_));
            down_.resize(std::size_t(n_));
            up_.resize(std::size_t(n_));
        }
        if (allPrints_)
            addAll<Prints>(batch, size, columns_.data(), down_.data(), up_.data());
        else
            addAll<HalfOver>(batch, size, columns_.data(), down_.data(), up_.data());
    }
}

void PieceTally::startRun(int row, int column)
{
    row_ = row;
    column_ = column;
    // The remainder of a negative number is negative in C++, hence the second step: for column 1,
    // row 3 and n = 5, -2 becomes 3. The other diagonal is (1 + 3) % 5 = 4.
    downAt_ = ((column - row) % n_ + n_) % n_;
    upAt_ = static_cast<int>((std::int64_t{column} + row) % n_);
    rowSum_ = 0;
    powers_.startRun(row, column);
    std::fill(std::begin(prime_), std::end(prime_), 0);
    std::fill(std::begin(word_), std::end(word_), 0);
}

// `whole` must be true only for a run with every cell of the row, as addRun then goes without the
// lock. It must come before the next startRun, which clears the row's sum and prints.
void PieceTally::endRun(bool whole)
{
    RowPrints prints;
    for (unsigned k = 0; k < Prints; ++k) {
        prints.prime[k] = prime_[k];
        prints.word[k] = word_[k];
    }
    tally_.addRun(row_, rowSum_, prints, whole);
    powers_.endRun(tally_.powers(), whole);
}

void PieceTally::flush(std::size_t range, bool wait)
{
    const std::optional<std::uint64_t> twice = tally_.sightings().mark(range, &buckets_[range * BucketSize], filled_[range], wait);
    // The range was busy: the bucket and its fill count stay as they are, for a later try.
    if (!twice)
        return;
    normality_.seenTwice(*twice);
    filled_[range] = 0;
}

void PieceTally::outside(std::int64_t value, int column)
{
    normality_.outsideAt(value, row_, column);
}

// To be called once, after the last endRun: the sums are not cleared, and a second call would add
// them again.
void PieceTally::finish()
{
    // Buckets that never filled up are marked now, waiting for their ranges. This precedes
    // joinNormality because marking may still find a number met twice.
    for (std::size_t range = 0; range < filled_.size(); ++range)
        if (filled_[range] > 0)
            flush(range, true);
    tally_.join(smallColumns_.data(), smallDown_.data(), smallUp_.data());
    if (!columns_.empty())
        tally_.join(columns_.data(), down_.data(), up_.data());
    tally_.joinNormality(normality_);
    tally_.powers().join(powers_);
}

}  // namespace check
