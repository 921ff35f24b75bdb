/*
 * Judges a square from the sums, fingerprints and other facts gathered about it, and puts the
 * result into words. drawWeights supplies the random weights that the fingerprints are made with,
 * so it comes before any reading of cells into them. judge then finds the first line that fails,
 * settles the kind, and asks one function for each property, which answers with a Judgement. Where
 * fingerprints disagree, only the two rows are known; they are kept in the verdict, and
 * firstCellThatFails can name the cells once it is given those rows' numbers.
 */
#include "check/Properties.h"

#include "check/PowerSums.h"
#include "core/RuntimeError.h"

#include <cerrno>
#include <utility>
#include <sys/random.h>

namespace check {
namespace {

// Random bytes from the kernel, whole. Throws RuntimeError.
void randomBytes(void* into, std::size_t size)
{
    // getrandom may give fewer bytes than asked for, so the loop goes on from where it stopped. A
    // call interrupted by a signal is made again with nothing moved on.
    auto* bytes = static_cast<unsigned char*>(into);
    while (size > 0) {
        const ssize_t got = ::getrandom(bytes, size, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            core::throwErrno();
        }
        bytes += got;
        size -= static_cast<std::size_t>(got);
    }
}

// The first row i, from 0 to count, whose fingerprint joined with its partner's, print(i) (modulo
// p, modulo 2^64), is not `total` times the weights' sum both ways; or -1.
template <class Joined>
int firstDisagreement(const SquareFacts& facts, int count, __int128 total, Joined print)
{
    // If each cell and its partner sum to `total`, then weighting every pair by its column's
    // weight gives `total` times the sum of the weights. With weights 3 and 5 and a total of 10
    // that is 80; pairs that sum to 10 and 11 give 85 and are found out. The other prints hold the
    // same weights in another order, so Straight's sum serves them too.
    std::uint64_t weightsPrime = 0;
    std::uint64_t weightsWord = 0;
    for (int j = 0; j < facts.n; ++j) {
        weightsPrime = Prime::add(weightsPrime, facts.weights->prime(Straight, j));
        weightsWord += facts.weights->word(Straight, j);
    }
    const std::uint64_t expectedPrime = Prime::multiply(Prime::residue(total), weightsPrime);
    // The cast keeps the total modulo 2^64, also for a negative one, to match the fingerprints
    // that wrap at 64 bits.
    const std::uint64_t expectedWord = static_cast<std::uint64_t>(total) * weightsWord;
    for (int i = 0; i < count; ++i)
        if (print(i) != std::pair{expectedPrime, expectedWord})
            return i;
    return -1;
}

// The fingerprint of cells of row i with weights `mine`, joined with those of row k with `theirs`.
std::pair<std::uint64_t, std::uint64_t> joined(const SquareFacts& f, int i, Print mine, int k, Print theirs)
{
    // Each print is a weighted sum of its row, so adding two gives the print of the cells summed
    // pair by pair. The word part is meant to wrap.
    const RowPrints& a = f.prints[i];
    const RowPrints& b = f.prints[k];
    return {Prime::add(a.prime[mine], b.prime[theirs]), a.word[mine] + b.word[theirs]};
}

// `rows` is set just where fingerprints found the fault, and names the two rows to be looked at
// again.
struct Judgement {
    bool holds = false;
    std::string why;  // when it does not
    std::optional<FailingRows> rows;
};

Judgement holds()
{
    return Judgement{true, {}, std::nullopt};
}

Judgement lacks(std::string why, std::optional<FailingRows> rows = std::nullopt)
{
    return Judgement{false, std::move(why), rows};
}

// N * N cells, all from 1 to N * N and none twice, must be each number once, so two tests are
// enough. For the same reason a number that occurs twice means that another is missing, and both
// can be named.
Judgement normal(const SquareFacts& f)
{
    if (f.outside)
        return lacks(decimal(f.outsideValue) + ", in " + cellName(f.outsideRow, f.outsideColumn) +
                           ", is not a number from 1 to " + decimal(__int128{f.n} * f.n));
    if (f.twice != 0)
        return lacks(std::to_string(f.twice) + " occurs more than once, and " + std::to_string(f.missing) +
                           " not at all");
    return holds();
}

Judgement associative(const SquareFacts& f)
{
    // All N² cells add up to N S, and N² / 2 mirrored pairs of one sum would have to share that
    // out, so each pair's sum is 2S/N. With whole numbers there is none unless N divides 2S.
    if (2 * f.sum % f.n != 0)
        return lacks("twice the sum, " + decimal(2 * f.sum) + ", is not a multiple of the order " + std::to_string(f.n) +
                           ", so no cell and its mirror can sum to 2S/N");
    // For order 3 and sum 15 each pair must sum to 10. Half the rows, rounded up, cover every
    // pair, since row N-1-i has the same pairs as row i; the middle row of an odd order is its own
    // partner.
    const __int128 pair = 2 * f.sum / f.n;
    // Rows i and N-1-i: their mirrored cells sum to 2S/N.
    const int i = firstDisagreement(f, (f.n + 1) / 2, pair, [&](int r) { return joined(f, r, Straight, f.n - 1 - r, Reversed); });
    if (i < 0)
        return holds();
    return lacks("a cell of row " + std::to_string(i + 1) + " and its mirror through the centre, in row " +
                std::to_string(f.n - i) + ", do not sum to " + decimal(pair),
            FailingRows{FailingRows::Join::Mirror, i, f.n - 1 - i, 0, pair});
}

Judgement pandiagonal(const SquareFacts& f)
{
    const auto off = [&](int line, __int128 sum) { return lacks(lineName(f.n, line) + sumsTo(sum, f.sum)); };
    for (int d = 0; d < f.n; ++d)
        if (f.down[d] != f.sum)
            return off(2 * f.n + 2 + d, f.down[d]);
    for (int d = 0; d < f.n; ++d)
        if (f.up[d] != f.sum)
            return off(3 * f.n + 2 + d, f.up[d]);
    return holds();
}

// The tests that need no fingerprints come first, and the first failure is the reason given. An
// order that is a multiple of 4 also makes N / 2 a whole number for the last test.
Judgement mostPerfect(const SquareFacts& f, bool isPandiagonal)
{
    if (f.n % 4 != 0)
        return lacks("its order " + std::to_string(f.n) + " is not a multiple of 4");
    if (!isPandiagonal)
        return lacks("it is not pandiagonal");
    if (4 * f.sum % f.n != 0)
        return lacks("four times the sum, " + decimal(4 * f.sum) + ", is not a multiple of the order " +
                           std::to_string(f.n) + ", so no 2 × 2 block can sum to 4S/N");
    // Straight and OneOver together weigh each cell with its right neighbour (wrapping): both rows'
    // pairs of neighbours make the blocks between them.
    const __int128 block = 4 * f.sum / f.n;
    // All N rows are tried, as the last one makes blocks with the first. For order 4 and sum 34
    // each block must sum to 34.
    const int i = firstDisagreement(f, f.n, block, [&](int r) {
        const auto [first, firstWord] = joined(f, r, Straight, r, OneOver);
        const auto [second, secondWord] = joined(f, (r + 1) % f.n, Straight, (r + 1) % f.n, OneOver);
        return std::pair{Prime::add(first, second), firstWord + secondWord};
    });
    if (i >= 0) {
        return lacks("a 2 × 2 block of rows " + std::to_string(i + 1) + " and " + std::to_string((i + 1) % f.n + 1) +
                    " (wrapping around) does not sum to " + decimal(block),
                FailingRows{FailingRows::Join::Block, i, (i + 1) % f.n, 0, block});
    }
    const __int128 pair = 2 * f.sum / f.n;
    // The upper half of the rows is enough: each cell of the lower half is the partner of one in
    // the upper. For order 4 and sum 34 the two must sum to 17.
    const int half = f.n / 2;
    const int k = firstDisagreement(f, half, pair, [&](int r) { return joined(f, r, Straight, r + half, HalfOver); });
    if (k >= 0)
        return lacks("a cell of row " + std::to_string(k + 1) + " and the one " + std::to_string(half) + " rows down and " +
                    std::to_string(half) + " columns over (wrapping around), in row " + std::to_string(k + half + 1) +
                    ", do not sum to " + decimal(pair),
                FailingRows{FailingRows::Join::Half, k, k + half, 0, pair});
    return holds();
}

// Bimagic (the squares) or trimagic (the cubes), once the lower powers hold.
Judgement multimagic(const SquareFacts& f, Power power, bool lowerHolds)
{
    // A false `lowerHolds` comes only with the cubes, since judge passes true for the squares;
    // that is why the reason can speak of bimagic.
    if (!lowerHolds)
        return lacks("it is not bimagic");
    // f.powers is followed without a test for null, so it must be set for any square that judge
    // finds magic.
    if (std::optional<std::string> off = f.powers->firstLineOff(power))
        return lacks(std::move(*off));
    return holds();
}

Judgement standardForm(const SquareFacts& f)
{
    // Of order 1, the one cell is every corner, and the square its every turn.
    if (f.n == 1)
        return holds();
    const FrenicleCells& c = f.frenicle;
    const int n = f.n;
    const std::pair<std::int64_t, std::string> corners[] = {
        {c.topRight, cellName(0, n - 1)}, {c.bottomLeft, cellName(n - 1, 0)}, {c.bottomRight, cellName(n - 1, n - 1)}};
    // A corner equal to the top-left one fails as well, since the top-left must be strictly the
    // smallest.
    for (const auto& [value, where] : corners)
        if (value <= c.topLeft)
            return lacks("the corner in " + where + " (" + std::to_string(value) + ") is " +
                         (value < c.topLeft ? "smaller than" : "as small as") + " the top-left one (" + std::to_string(c.topLeft) + ")");
    if (c.right >= c.below)
        return lacks("the cell right of the top-left corner (" + std::to_string(c.right) +
                     ") is not smaller than the one below it (" + std::to_string(c.below) + ")");
    return holds();
}

}  // namespace

// Goes over the two rows that a fingerprint comparison named, `a` being rows.row and `b`
// rows.other, of the same length. Partners are paired exactly as the weights paired them, or the
// cell named would not be the one that made the fingerprints differ. The sums are made in 128
// bits, so that large cells cannot overflow.
std::optional<std::string> firstCellThatFails(const FailingRows& rows, const std::vector<std::int64_t>& a,
                                              const std::vector<std::int64_t>& b)
{
    const int n = static_cast<int>(a.size());
    const auto shown = [](int row, int column, std::int64_t value) {
        return cellName(row, column) + " (" + std::to_string(value) + ")";
    };
    for (int j = 0; j < n; ++j) {
        switch (rows.join) {
        // With N = 4, column 1 goes with column 2 of the other row.
        case FailingRows::Join::Mirror: {
            const int k = n - 1 - j;
            const __int128 sum = __int128{a[j]} + b[k];
            if (sum != rows.total)
                return "not associative: " + shown(rows.row, j, a[j]) + " and its mirror through the centre, " +
                       shown(rows.other, k, b[k]) + ", sum to " + decimal(sum) + ", not " + decimal(rows.total);
            break;
        }
        // The partner lies half the order over, wrapping: with N = 4, column 3 goes with column 1.
        case FailingRows::Join::Half: {
            const int k = (j + n / 2) % n;
            const __int128 sum = __int128{a[j]} + b[k];
            if (sum != rows.total)
                return "not most-perfect: " + shown(rows.row, j, a[j]) + " and " + shown(rows.other, k, b[k]) +
                       ", " + std::to_string(n / 2) + " apart along a diagonal, sum to " + decimal(sum) + ", not " +
                       decimal(rows.total);
            break;
        }
        // The last column's right neighbour is column 0, so with N = 4 the block from column 3
        // takes columns 3 and 0 of both rows.
        case FailingRows::Join::Block: {
            const int k = (j + 1) % n;
            const __int128 sum = __int128{a[j]} + a[k] + b[j] + b[k];
            if (sum != rows.total)
                return "not most-perfect: the 2 × 2 block from " + cellName(rows.row, j) + " (wrapping around)" +
                       sumsTo(sum, rows.total);
            break;
        }
        }
    }
    // Every sum came out right, so these rows hold no failing cell.
    return std::nullopt;
}

// `naming` picks which of a property's names is listed. The last join stands before the last name
// only: with " and " three names read "a, b and c", two read "a and b", and a single one stands
// alone.
std::string propertyList(unsigned properties, std::string_view lastJoin, std::string_view NamedProperty::*naming)
{
    std::vector<std::string_view> names;
    for (const NamedProperty& named : PropertyNames)
        if (properties & named.property)
            names.push_back(named.*naming);
    std::string list;
    for (std::size_t k = 0; k < names.size(); ++k) {
        if (k > 0)
            list += k + 1 == names.size() ? lastJoin : ", ";
        list += names[k];
    }
    return list;
}

// Names must match exactly, blanks included; a name given twice changes nothing. The first name
// not found ends the parse and is told through `unknown`, if that is not null.
std::optional<unsigned> parseProperties(std::string_view list, std::string* unknown)
{
    unsigned properties = 0;
    for (;;) {
        const std::size_t comma = list.find(',');
        // Without a comma left, substr takes all the rest, as npos is more than any length.
        const std::string_view name = list.substr(0, comma);
        unsigned found = 0;
        for (const NamedProperty& named : PropertyNames)
            if (name == named.name)
                found = named.property;
        if (found == 0) {
            if (unknown)
                *unknown = std::string(name);
            return std::nullopt;
        }
        properties |= found;
        if (comma == std::string_view::npos)
            return properties;
        list.remove_prefix(comma + 1);
    }
}

std::string helpText()
{
    return "--check reads text (integers, in decimal or exponent form, separated by\n"
           "commas, semicolons, tabs or blanks, perhaps quoted, under a header or after\n"
           "rows' names), JSON arrays of rows or an HTML table, and names what the square\n"
           "is: magic (its rows, columns and both diagonals sum to S, the first row's\n"
           "sum) or semi-magic (only the diagonals fail), and of a magic square its\n"
           "properties: normal (the numbers 1 to N*N, each once), associative (each cell\n"
           "and its mirror through the centre sum to 2S/N), pandiagonal (the broken\n"
           "diagonals sum to S), most-perfect (pandiagonal, N a multiple of 4, each\n"
           "2 x 2 block sums to 4S/N and each two cells N/2 apart along a diagonal to\n"
           "2S/N), bimagic (the squares of the numbers of each row, column and both\n"
           "diagonals sum alike), trimagic (bimagic, and the cubes too) and in standard\n"
           "form (Frenicle's: the top-left corner is the smallest of the four corners,\n"
           "and the cell right of it is smaller than the one below it; --require calls\n"
           "it standard). Otherwise it names the first row or column that fails, or,\n"
           "where the file is not a square of numbers, the first line that cannot be\n"
           "read.\n"
           "Associativity and the most-perfect conditions are checked by random\n"
           "fingerprints: a wrong yes has a chance of at most 2^-59.\n";
}

std::uint64_t Prime::residue(__int128 value)
{
    // A negative value turns into value + 2^128 when read as unsigned, which adds 64 modulo p, to
    // be taken off again below. For -1 the bits give 63, and 63 + P - 64 is P - 1. P is added
    // first so that the difference does not go below zero.
    const auto bits = static_cast<unsigned __int128>(value);
    // 2^128 is 2^(128 mod 61) = 2^6 modulo p.
    const std::uint64_t folded = reduce(bits);
    return value < 0 ? (folded + P - 64 % P) % P : folded;
}

// Makes and fills only the prints that order n needs. The words may be any 64-bit numbers, while
// the primes must be below p.
Weights drawWeights(int n)
{
    const std::size_t size = static_cast<std::size_t>(n);
    Weights weights;
    for (unsigned k = 0; k < neededPrints(n); ++k) {
        weights.primes[k].resize(size);
        weights.words[k].resize(size);
    }
    // Each print's weights are Straight's, in another order. All in one call each: every thread
    // waits for the weights, and a call costs far more than its bytes.
    std::vector<std::uint64_t>& v = weights.primes[Straight];
    std::vector<std::uint64_t>& w = weights.words[Straight];
    randomBytes(w.data(), size * sizeof(std::uint64_t));
    randomBytes(v.data(), size * sizeof(std::uint64_t));
    // Zero and p are the same modulo p, so keeping p would make zero twice as likely as any other
    // weight. A second draw is needed about once in 2^61.
    for (std::uint64_t& value : v) {
        // Uniform below p: 61 random bits, drawn again on the one value that is p itself.
        for (value &= Prime::P; value == Prime::P; value &= Prime::P)
            randomBytes(&value, sizeof value);
    }
    const std::size_t half = size / 2;
    // `from` lists, in the order of the Print values, the column whose weight each print gives to
    // column j. For size 4 and j = 0 that is 0, 3, 2 and 3. Adding `size` before subtracting keeps
    // the unsigned index from wrapping below zero. The copying starts at Reversed, so Straight's
    // own weights, the source, stay as drawn.
    for (std::size_t j = 0; j < size; ++j) {
        const std::size_t from[Prints] = {j, size - 1 - j, (j + size - half) % size, (j + size - 1) % size};
        for (unsigned k = Reversed; k < neededPrints(n); ++k) {
            weights.primes[k][j] = v[from[k]];
            weights.words[k][j] = w[from[k]];
        }
    }
    return weights;
}

std::string decimal(__int128 value)
{
    // The loop below would leave zero with no digits at all.
    if (value == 0)
        return "0";
    // Negated as unsigned, so that even -2^127 has its magnitude. The digits come out lowest
    // first, hence the insertion at the front.
    unsigned __int128 magnitude = value < 0 ? 0 - static_cast<unsigned __int128>(value) : value;
    std::string digits;
    for (; magnitude > 0; magnitude /= 10)
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(magnitude % 10)));
    return value < 0 ? "-" + digits : digits;
}

std::string cellName(int row, int column)
{
    return "row " + std::to_string(row + 1) + ", column " + std::to_string(column + 1);
}

// Numbers a square's lines in one sequence, and firstLineOff, pandiagonal and judge count on it.
// For n = 3, rows are 0 to 2, columns 3 to 5, the main diagonals 6 and 7, those down to the right
// 8 to 10 and those down to the left 11 to 13. The tests go upwards, each relying on the ones
// before it.
std::string lineName(int n, int line)
{
    if (line < n)
        return "row " + std::to_string(line + 1);
    if (line < 2 * n)
        return "column " + std::to_string(line - n + 1);
    if (line == 2 * n)
        return "the diagonal from the top left";
    if (line == 2 * n + 1)
        return "the diagonal from the top right";
    if (line < 3 * n + 2)
        return "the broken diagonal from " + cellName(0, line - (2 * n + 2)) + " down to the right";
    return "the broken diagonal from " + cellName(0, line - (3 * n + 2)) + " down to the left";
}

// Begins with a blank, so that it can follow a line's name directly.
std::string sumsTo(__int128 sum, __int128 target)
{
    return " sums to " + decimal(sum) + ", not " + decimal(target);
}

std::string Verdict::text() const
{
    const std::string names = propertyList(properties, ", ", &NamedProperty::shown);
    // Made for every kind, though just the two magic ones show it; a verdict without a sum
    // therefore needs the zero.
    const std::string shape = " square of order " + std::to_string(order) + ", sum " + decimal(sum.value_or(0)) +
                              (names.empty() ? "" : " (" + names + ")");
    switch (kind) {
    case Kind::Magic:
        return "magic" + shape;
    case Kind::SemiMagic:
        return "semi-magic" + shape + ": " + fault;
    case Kind::NotMagic:
        return "not a magic square: " + fault;
    case Kind::NotASquare:
        break;
    }
    return "not a square of numbers: " + fault;
}

Verdict notASquare(std::string fault)
{
    Verdict verdict;
    verdict.kind = Verdict::Kind::NotASquare;
    verdict.fault = std::move(fault);
    return verdict;
}

// Rows, then columns, then diagonals are compared with f.sum, and the first fault found is kept,
// as each loop ends once `fault` has text. The loop over the rows starts at 1, so row 0 is taken
// to sum to f.sum.
Verdict judge(const SquareFacts& f)
{
    Verdict verdict;
    verdict.kind = Verdict::Kind::NotMagic;
    verdict.order = f.n;
    verdict.sum = f.sum;
    const auto sums = [&](__int128 value) { return sumsTo(value, f.sum); };
    for (int i = 1; i < f.n && verdict.fault.empty(); ++i)
        if (f.rows[i] != f.sum)
            verdict.fault = lineName(f.n, i) + sums(f.rows[i]);
    for (int j = 0; j < f.n && verdict.fault.empty(); ++j)
        if (f.columns[j] != f.sum)
            verdict.fault = lineName(f.n, f.n + j) + sums(f.columns[j]);
    // Rows and columns all agree here, so a diagonal that fails makes the square semi-magic and no
    // worse. The main diagonals are down[0], from the first column, and up[N - 1], from the last.
    if (verdict.fault.empty()) {
        if (f.down[0] != f.sum)
            verdict.fault = lineName(f.n, 2 * f.n) + sums(f.down[0]);
        else if (f.up[f.n - 1] != f.sum)
            verdict.fault = lineName(f.n, 2 * f.n + 1) + sums(f.up[f.n - 1]);
        verdict.kind = verdict.fault.empty() ? Verdict::Kind::Magic : Verdict::Kind::SemiMagic;
    }
    const bool magic = verdict.magic();
    // Judged once, ahead of the loop, because the most-perfect test needs the answer too; trimagic
    // needs the bimagic one in the same way.
    const Judgement isPandiagonal = magic ? pandiagonal(f) : lacks("it is not magic");
    const Judgement isBimagic = magic ? multimagic(f, Power::Squares, true) : lacks("it is not magic");
    const auto judged = [&](Property property) {
        // Being normal is a matter of which numbers occur, so it is the one property judged for
        // squares that are not magic.
        if (property != Normal && !magic)
            return lacks("it is not magic");
        switch (property) {
        case Normal:
            return normal(f);
        case Associative:
            return associative(f);
        case Pandiagonal:
            return isPandiagonal;
        case MostPerfect:
            return mostPerfect(f, isPandiagonal.holds);
        case Bimagic:
            return isBimagic;
        case Trimagic:
            return multimagic(f, Power::Cubes, isBimagic.holds);
        case StandardForm:
            return standardForm(f);
        }
        return lacks("it is not known");
    };
    // The explanations in the order of PropertyNames.
    for (const NamedProperty& named : PropertyNames) {
        const Judgement judgement = judged(named.property);
        if (judgement.holds) {
            verdict.properties |= named.property;
            continue;
        }
        if (judgement.rows) {
            verdict.failing.push_back(*judgement.rows);
            // The index is taken before the explanation is added, so it is the place the
            // explanation is about to get; after the push_back it would be one too high.
            verdict.failing.back().explanation = verdict.explanations.size();
        }
        verdict.explanations.push_back("not " + std::string(named.shown) + ": " + judgement.why);
    }
    return verdict;
}

}  // namespace check
