#pragma once

#include "check/StandardForm.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What a square is beyond magic, and how the checker knows it without holding the square.
//
// Associativity and the two conditions of a most-perfect square join each row with one far from it.
// Rather than hold rows, the checker keeps a few random linear combinations of each row, a
// fingerprint in the manner of Freivalds ("Probabilistic machines can use less running time",
// 1977): with weights v_j drawn at random for each run, row i gives f_i = sum over j of v_j a(i, j)
// and the same with the weights reversed or shifted. A condition that every cell of two rows meets,
// a(i, j) + a(i', j') = K, holds only if the rows' fingerprints agree; where it fails, they agree
// by chance alone. Each fingerprint is taken twice: modulo the prime p = 2^61 - 1, with weights
// uniform below p, and modulo 2^64, with weights uniform over 64 bits.
//
// The chance of a wrong "yes": take one row pair that fails, with e_j the amount by which cell j
// misses (|e_j| <= 2^65 for a pair of cells, 2^66 for a 2 x 2 block, since every number lies within
// 2^63 of 0). If some e_j is not a multiple of p, the sum of v_j e_j is 0 modulo p for exactly one
// value of the last such weight given the others: a chance of 1/p < 2^-60. If every e_j is a
// multiple of p, e_j = k_j p with |k_j| <= 16 (32 for a block), so some k_j has at most 4 (5)
// factors 2, and the sum of w_j e_j is 0 modulo 2^64 with a chance of at most 2^-60 (2^-59).
namespace check {

enum Property : unsigned {
    Normal = 1,
    Associative = 2,
    Pandiagonal = 4,
    MostPerfect = 8,
    Bimagic = 16,
    Trimagic = 32,
    StandardForm = 64,
};

// Every property, by its names, in the order a verdict names them: by name as --require takes it
// and --json writes it, and as the verdict line and --explain show it.
struct NamedProperty {
    Property property;
    std::string_view name;   // "standard"
    std::string_view shown;  // "in standard form"
};
inline constexpr NamedProperty PropertyNames[] = {
    {Normal, "normal", "normal"},
    {Associative, "associative", "associative"},
    {Pandiagonal, "pandiagonal", "pandiagonal"},
    {MostPerfect, "most-perfect", "most-perfect"},
    {Bimagic, "bimagic", "bimagic"},
    {Trimagic, "trimagic", "trimagic"},
    {StandardForm, "standard", "in standard form"},
};
inline constexpr unsigned AllProperties = [] {
    unsigned all = 0;
    for (const NamedProperty& named : PropertyNames)
        all |= named.property;
    return all;
}();

// The names of the properties in the set, in the order of PropertyNames, joined by ", " but the
// last, joined by lastJoin: "normal, associative", "pandiagonal or most-perfect"; by name, or as
// shown ("bimagic, in standard form") with &NamedProperty::shown.
std::string propertyList(unsigned properties, std::string_view lastJoin = ", ",
                         std::string_view NamedProperty::*naming = &NamedProperty::name);
// A comma-separated list of those names; nothing for a name that is none of them, which is given
// back in unknown.
std::optional<unsigned> parseProperties(std::string_view list, std::string* unknown = nullptr);

// The part of --help that tells what --check, --require and --explain do.
std::string helpText();

// Arithmetic modulo p = 2^61 - 1 (a Mersenne prime, so that a product folds back by shifts).
namespace Prime {
inline constexpr std::uint64_t P = (std::uint64_t{1} << 61) - 1;

// Any 128-bit value, reduced below p.
inline std::uint64_t reduce(unsigned __int128 x)
{
    std::uint64_t folded = static_cast<std::uint64_t>(x & P) + static_cast<std::uint64_t>((x >> 61) & P) +
                           static_cast<std::uint64_t>(x >> 122);
    folded = (folded & P) + (folded >> 61);
    return folded >= P ? folded - P : folded;
}
// A 64-bit integer's residue, below 2p: (2^64 mod p) is 8.
inline std::uint64_t residue(std::int64_t value)
{
    const auto bits = static_cast<std::uint64_t>(value);
    return (bits & P) + (bits >> 61) + ((P - 8) & (0 - (bits >> 63)));
}
// A 128-bit integer's residue.
std::uint64_t residue(__int128 value);
inline std::uint64_t multiply(std::uint64_t a, std::uint64_t b)
{
    return reduce(static_cast<unsigned __int128>(a) * b);
}
inline std::uint64_t add(std::uint64_t a, std::uint64_t b)
{
    const std::uint64_t sum = a + b;
    return sum >= P ? sum - P : sum;
}
}  // namespace Prime

// The fingerprints kept of each row, each modulo p and modulo 2^64.
enum Print : unsigned {
    Straight,  // weights v_j
    Reversed,  // v_(N-1-j): a row against its mirror
    HalfOver,  // v_(j-N/2): a row against the one N/2 below, N/2 columns over
    OneOver,   // v_(j-1): a row's neighbouring cells, for the 2 x 2 blocks
    Prints
};

// The prints an order-n square needs: HalfOver and OneOver only where it may be most-perfect.
constexpr unsigned neededPrints(int n)
{
    return n % 4 == 0 ? Prints : HalfOver;
}

// The weights of each print by column, each print's apart so that a run of columns is read in
// whole words; those of the prints the square needs (neededPrints).
struct Weights {
    std::vector<std::uint64_t> primes[Prints];  // uniform below p
    std::vector<std::uint64_t> words[Prints];   // uniform over 64 bits
    std::uint64_t prime(Print print, int column) const { return primes[print][static_cast<std::size_t>(column)]; }
    std::uint64_t word(Print print, int column) const { return words[print][static_cast<std::size_t>(column)]; }
};

struct RowPrints {
    std::uint64_t prime[Prints] = {};
    std::uint64_t word[Prints] = {};
};

// Fresh random weights for the columns of an order-n square, from getrandom(). Throws
// core::RuntimeError.
Weights drawWeights(int n);

class PowerSums;

// What the checker knows of a whole square, to name what it is.
struct SquareFacts {
    int n = 0;
    __int128 sum = 0;  // of the first row
    const __int128* rows = nullptr;
    const __int128* columns = nullptr;
    const __int128* down = nullptr;  // broken diagonals down to the right, by (j - i) mod N
    const __int128* up = nullptr;    // down to the left, by (i + j) mod N
    const RowPrints* prints = nullptr;
    const Weights* weights = nullptr;
    const PowerSums* powers = nullptr;
    FrenicleCells frenicle;
    // Normality: the first number (by row, then column) outside 1 to N², or the smallest met twice
    // and the smallest missing.
    bool outside = false;
    std::int64_t outsideValue = 0;
    int outsideRow = 0;
    int outsideColumn = 0;
    std::uint64_t twice = 0;    // 0: none
    std::uint64_t missing = 0;  // 0: none
};

// Two rows whose fingerprints disagree: a row and its mirror, a row and the one below it (for the
// 2 x 2 blocks), or a row and the one N/2 below it; where the input can be read again, the first
// cell of them that fails is named.
struct FailingRows {
    enum class Join { Mirror, Block, Half };
    Join join = Join::Mirror;
    int row = 0;
    int other = 0;
    std::size_t explanation = 0;  // the line of Verdict::explanations that names them
    __int128 total = 0;           // what each pair or block of cells should sum to
};

// What the checker found a file to hold. The verdict line (text()) and every other way of telling
// it are written from these fields alone.
struct Verdict {
    enum class Kind {
        Magic,       // every row, column and both diagonals sum to the first row's sum
        SemiMagic,   // the rows and columns do, a diagonal does not
        NotMagic,    // a square of numbers, whose rows or columns do not
        NotASquare,  // the file cannot be read as a square of numbers
    };
    Kind kind = Kind::NotASquare;
    int order = 0;                // 0 where the file holds no square
    std::optional<__int128> sum;  // the first row's, where the file holds a square
    unsigned properties = 0;      // of a square that is not magic, only Normal may be set
    // What keeps it from being magic, empty for a magic square: "line 2: \"x\" is not a number",
    // "row 2 sums to 16, not 14", "the diagonal from the top left sums to 18, not 15".
    std::string fault;
    // For each property the square lacks: "not pandiagonal: ...". None where it is no square.
    std::vector<std::string> explanations;
    std::vector<FailingRows> failing;

    bool magic() const { return kind == Kind::Magic; }
    bool semiMagic() const { return kind == Kind::Magic || kind == Kind::SemiMagic; }
    // "magic square of order 4, sum 34 (normal, associative)", "semi-magic square of order 3, sum
    // 15 (normal): " and the diagonal, "not a magic square: " or "not a square of numbers: " and
    // the fault.
    std::string text() const;
};

// The verdict on a file that cannot be read as a square of numbers.
Verdict notASquare(std::string fault);

// What the explanation of the failing rows says once their numbers are known: the first pair of
// cells, or block, that fails; nothing when none does.
std::optional<std::string> firstCellThatFails(const FailingRows& rows, const std::vector<std::int64_t>& row,
                                              const std::vector<std::int64_t>& other);

Verdict judge(const SquareFacts& facts);

// Text of a 128-bit integer.
std::string decimal(__int128 value);

// The name of a cell, row and column from 0, as every message gives it: "row 2, column 3".
std::string cellName(int row, int column);

// The name of line k of an order-n square, as every message gives it. Lines are numbered rows
// 0..n-1, columns n..2n-1, the diagonal from the top left 2n, the one from the top right 2n + 1,
// then the broken diagonals down to the right by (column - row) mod n from 2n + 2 and those down to
// the left by (row + column) mod n from 3n + 2: "row 2", "column 3", "the diagonal from the top
// left", "the broken diagonal from row 1, column 3 down to the right".
std::string lineName(int n, int line);

// What follows a line's name when its sum is wrong: " sums to 16, not 14".
std::string sumsTo(__int128 sum, __int128 target);

}  // namespace check
