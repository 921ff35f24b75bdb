#include "tests/support/ReferenceProperties.h"

#include "tests/support/ReferenceSymmetries.h"

#include <QStringList>
#include <algorithm>

namespace reference {
namespace {

using Sum = __int128;

int wrap(int k, int n)
{
    return ((k % n) + n) % n;
}

bool semiMagic(const Matrix& a, Sum s)
{
    for (int i = 0; i < a.n; ++i) {
        Sum row = 0;
        Sum column = 0;
        for (int j = 0; j < a.n; ++j) {
            row += a.at(i, j);
            column += a.at(j, i);
        }
        if (row != s || column != s)
            return false;
    }
    return true;
}

bool diagonals(const Matrix& a, Sum s)
{
    Sum down = 0;
    Sum up = 0;
    for (int i = 0; i < a.n; ++i) {
        down += a.at(i, i);
        up += a.at(i, a.n - 1 - i);
    }
    return down == s && up == s;
}

bool normal(const Matrix& a)
{
    std::vector<std::int64_t> sorted = a.cells;
    std::sort(sorted.begin(), sorted.end());
    for (std::size_t k = 0; k < sorted.size(); ++k)
        if (sorted[k] != static_cast<std::int64_t>(k) + 1)
            return false;
    return true;
}

// Every pair of cells `di` rows and `dj` columns apart (mod N) sums to 2S/N: compared times N, so
// that no division rounds.
bool pairsSum(const Matrix& a, Sum s, int di, int dj)
{
    for (int i = 0; i < a.n; ++i)
        for (int j = 0; j < a.n; ++j)
            if ((Sum(a.at(i, j)) + a.at(wrap(i + di, a.n), wrap(j + dj, a.n))) * a.n != 2 * s)
                return false;
    return true;
}

bool associative(const Matrix& a, Sum s)
{
    for (int i = 0; i < a.n; ++i)
        for (int j = 0; j < a.n; ++j)
            if ((Sum(a.at(i, j)) + a.at(a.n - 1 - i, a.n - 1 - j)) * a.n != 2 * s)
                return false;
    return true;
}

bool brokenDiagonals(const Matrix& a, Sum s)
{
    for (int d = 0; d < a.n; ++d) {
        Sum down = 0;
        Sum up = 0;
        for (int i = 0; i < a.n; ++i) {
            down += a.at(i, wrap(i + d, a.n));
            up += a.at(i, wrap(d - i, a.n));
        }
        if (down != s || up != s)
            return false;
    }
    return true;
}

bool blocks(const Matrix& a, Sum s)
{
    for (int i = 0; i < a.n; ++i)
        for (int j = 0; j < a.n; ++j) {
            const int i1 = wrap(i + 1, a.n);
            const int j1 = wrap(j + 1, a.n);
            if ((Sum(a.at(i, j)) + a.at(i, j1) + a.at(i1, j) + a.at(i1, j1)) * a.n != 4 * s)
                return false;
        }
    return true;
}

// The sums of powers of 64-bit numbers need up to 206 bits: they are compared by their residues
// modulo 2^64 and three primes near 2^61, 2^62 and 2^63, whose product, above 2^249, exceeds any
// difference of two such sums; so equal residues mean equal sums (the Chinese remainder theorem).
constexpr std::uint64_t Primes[] = {(std::uint64_t{1} << 61) - 1, (std::uint64_t{1} << 62) - 57, (std::uint64_t{1} << 63) - 25};

struct Residues {
    std::uint64_t word = 0;
    std::uint64_t prime[std::size(Primes)] = {};
    bool operator==(const Residues&) const = default;
};

Residues powerSum(const std::vector<std::int64_t>& line, int power)
{
    Residues sum;
    for (const std::int64_t x : line) {
        std::uint64_t word = 1;
        for (int k = 0; k < power; ++k)
            word *= static_cast<std::uint64_t>(x);
        sum.word += word;
        for (std::size_t m = 0; m < std::size(Primes); ++m) {
            const std::uint64_t p = Primes[m];
            const auto residue = static_cast<std::uint64_t>(((__int128{x} % p) + p) % p);
            unsigned __int128 value = 1;
            for (int k = 0; k < power; ++k)
                value = value * residue % p;
            sum.prime[m] = static_cast<std::uint64_t>((sum.prime[m] + value) % p);
        }
    }
    return sum;
}

// Every row, column and both main diagonals, as lists of numbers.
std::vector<std::vector<std::int64_t>> lines(const Matrix& a)
{
    std::vector<std::vector<std::int64_t>> all(2 * static_cast<std::size_t>(a.n) + 2);
    for (int i = 0; i < a.n; ++i) {
        for (int j = 0; j < a.n; ++j) {
            all[static_cast<std::size_t>(i)].push_back(a.at(i, j));
            all[static_cast<std::size_t>(a.n + j)].push_back(a.at(i, j));
        }
        all[2 * static_cast<std::size_t>(a.n)].push_back(a.at(i, i));
        all[2 * static_cast<std::size_t>(a.n) + 1].push_back(a.at(i, a.n - 1 - i));
    }
    return all;
}

bool powersAgree(const Matrix& a, int power)
{
    const std::vector<std::vector<std::int64_t>> all = lines(a);
    const Residues first = powerSum(all.front(), power);
    return std::all_of(all.begin(), all.end(), [&](const std::vector<std::int64_t>& line) { return powerSum(line, power) == first; });
}

}  // namespace

Matrix matrix(const Square& square)
{
    Matrix a{square.n, std::vector<std::int64_t>(static_cast<std::size_t>(square.n) * square.n)};
    for (int i = 0; i < square.n; ++i)
        for (int j = 0; j < square.n; ++j)
            a.at(i, j) = square.at(i + 1, j + 1);
    return a;
}

Properties properties(const Matrix& a)
{
    Properties p;
    for (int j = 0; j < a.n; ++j)
        p.sum += a.at(0, j);
    p.semiMagic = semiMagic(a, p.sum);
    p.magic = p.semiMagic && diagonals(a, p.sum);
    p.normal = normal(a);
    p.associative = p.magic && associative(a, p.sum);
    p.pandiagonal = p.magic && brokenDiagonals(a, p.sum);
    p.mostPerfect = p.pandiagonal && a.n % 4 == 0 && blocks(a, p.sum) && pairsSum(a, p.sum, a.n / 2, a.n / 2);
    p.bimagic = p.magic && powersAgree(a, 2);
    p.trimagic = p.bimagic && powersAgree(a, 3);
    p.standardForm = p.magic && inStandardForm(a);
    return p;
}

QString describe(const Properties& p)
{
    if (!p.magic)
        return p.semiMagic ? QStringLiteral("semi-magic") : QStringLiteral("not magic");
    QStringList names;
    if (p.normal)
        names << QStringLiteral("normal");
    if (p.associative)
        names << QStringLiteral("associative");
    if (p.pandiagonal)
        names << QStringLiteral("pandiagonal");
    if (p.mostPerfect)
        names << QStringLiteral("most-perfect");
    if (p.bimagic)
        names << QStringLiteral("bimagic");
    if (p.trimagic)
        names << QStringLiteral("trimagic");
    if (p.standardForm)
        names << QStringLiteral("in standard form");
    return names.join(QStringLiteral(", "));
}

QByteArray csv(const Matrix& a)
{
    QByteArray text;
    for (int i = 0; i < a.n; ++i) {
        for (int j = 0; j < a.n; ++j) {
            if (j > 0)
                text += ',';
            text += QByteArray::number(static_cast<qlonglong>(a.at(i, j)));
        }
        text += '\n';
    }
    return text;
}

}  // namespace reference
