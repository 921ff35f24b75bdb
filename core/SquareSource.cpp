#include "core/SquareSource.h"

#include "core/SquareFamilies.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <sys/random.h>
#include <utility>

namespace core {
namespace {

using squares::composed;
using squares::Layer;
using squares::Symmetries;
using squares::Symmetry;
using squares::Turned;

Symmetry symmetryOf(Transform transform)
{
    switch (transform) {
    case Transform::Rotate90:
        return {true, true, false};
    case Transform::Rotate180:
        return {false, true, true};
    case Transform::Rotate270:
        return {true, false, true};
    case Transform::FlipRows:
        return {false, true, false};
    case Transform::FlipColumns:
        return {false, false, true};
    case Transform::Transpose:
        return {true, false, false};
    case Transform::AntiTranspose:
        return {true, true, true};
    case Transform::None:
    case Transform::Standard:
        break;
    }
    return {};
}

// The symmetry, read after `drawn`, that gives the one of the eight whose top-left corner is the
// smallest of the four corners and whose cell right of it is smaller than the cell below it
// (Frénicle's standard form). A normal square's numbers are distinct, so exactly one of the eight
// has it; order 1 is its own.
Symmetry standardForm(const Layer& square, Symmetry drawn)
{
    const int n = square.order();
    if (n < 2)
        return drawn;
    for (const Symmetry candidate : Symmetries) {
        const Symmetry whole = composed(candidate, drawn);
        const auto at = [&](int i, int j) {
            const auto [r, c] = whole.source(n, i, j);
            return square.cell(r, c);
        };
        const std::int32_t corner = at(0, 0);
        if (corner < at(0, n - 1) && corner < at(n - 1, 0) && corner < at(n - 1, n - 1) && at(0, 1) < at(1, 0))
            return whole;
    }
    return drawn;
}

// The plain forms of first, first + step, ... (count numbers, step from 1) together: each stretch
// of one length at a time, a minus sign for each negative one.
std::uint64_t plainLengths(__int128 first, __int128 step, __int128 count)
{
    std::uint64_t bytes = 0;
    while (count > 0) {
        const __int128 magnitude = first < 0 ? -first : first;
        __int128 length = 1;
        __int128 bound = 10;  // the first magnitude with one more digit
        for (; magnitude >= bound; bound *= 10)
            ++length;
        // How many from first on keep this length: up to the next power of ten from 0 up, down to
        // the power of ten below (to 1 for one digit) while negative.
        const __int128 lowest = length == 1 ? 1 : bound / 10;
        const __int128 room = first < 0 ? (magnitude - lowest) / step + 1 : (bound - 1 - first) / step + 1;
        const __int128 taken = std::min(count, room);
        bytes += static_cast<std::uint64_t>(taken * (length + (first < 0 ? 1 : 0)));
        first += taken * step;
        count -= taken;
    }
    return bytes;
}

std::int64_t normalSum(int n)
{
    const auto m = static_cast<std::int64_t>(n);
    return m * (m * m + 1) / 2;
}

}  // namespace

// How the square is made: a normal square (the method's, or one drawn from its family), read
// through a symmetry, and its numbers then mapped to the sum asked for.
class SquareSource::Square {
public:
    explicit Square(const SquareRecipe& recipe);

    int n;
    std::unique_ptr<Layer> normal;
    squares::SumMap sum;
};

SquareSource::Square::Square(const SquareRecipe& recipe) : n(recipe.order)
{
    if (n == 2)
        throw SquareRefused("there is no magic square of order 2");
    if (!MagicSquare::exists(n))
        throw SquareRefused("there is no square of order " + std::to_string(n) + " here: give an order from 1 to " +
                            std::to_string(MagicSquare::MaxOrder) + ", but not 2");
    if (recipe.method && !MagicSquare::makes(*recipe.method, n))
        throw SquareRefused("--method " + std::string(MagicSquare::methodName(*recipe.method)) +
                            " makes no square of order " + std::to_string(n) + ": it takes " +
                            std::string(MagicSquare::ordersTaken(*recipe.method)));
    // A sum that no shift of the numbers reaches needs a square with its n largest numbers on a
    // transversal (squares::sumMap); where no method is asked for, one is chosen that has them.
    const bool anySum = recipe.sum && !recipe.method && (static_cast<__int128>(*recipe.sum) - normalSum(n)) % n != 0;
    Symmetry drawn;
    if (recipe.seed) {
        squares::Random random(*recipe.seed);
        normal = squares::randomSquare(n, recipe.method, anySum, random);
        if (n >= 3)
            drawn = Symmetries[random.below(Symmetries.size())];
    } else {
        if (anySum)
            normal = squares::squareForAnySum(n);
        if (!normal)
            normal = squares::methodSquare(recipe.method.value_or(MagicSquare::defaultMethod(n)), n);
    }
    const Symmetry symmetry = recipe.transform == Transform::Standard ? standardForm(*normal, drawn)
                                                                      : composed(symmetryOf(recipe.transform), drawn);
    if (symmetry != Symmetry{})
        normal = std::make_unique<Turned>(std::move(normal), symmetry);
    sum = squares::sumMap(*normal, recipe.method.has_value(), recipe.sum.value_or(normalSum(n)));
}

SquareSource::SquareSource(const SquareRecipe& recipe) : square_(std::make_shared<const Square>(recipe)) {}

int SquareSource::order() const
{
    return square_->n;
}

std::int64_t SquareSource::magicSum() const
{
    return square_->sum.sum;
}

std::int64_t SquareSource::smallest() const
{
    return square_->sum.smallest;
}

std::int64_t SquareSource::largest() const
{
    return square_->sum.largest;
}

bool SquareSource::normal() const
{
    return square_->sum.identity();
}

// The numbers are a scale and a shift of 1 to N², those above raisedAbove raised more
// (squares::SumMap): two progressions.
std::uint64_t SquareSource::plainDigits() const
{
    const squares::SumMap& map = square_->sum;
    const auto n = static_cast<__int128>(square_->n);
    const __int128 below = std::min<__int128>(n * n, map.raisedAbove);
    std::uint64_t digits =
        plainLengths(map.first, map.scale, below) +
        plainLengths(map.first + static_cast<__int128>(map.scale) * below + map.raise, map.scale, n * n - below);
    return digits;
}

void SquareSource::fillRow(std::int32_t* cells, int i, int j0, int j1) const
{
    square_->normal->row(cells, i, j0, j1);
}

void SquareSource::fillRow(std::int64_t* cells, int i, int j0, int j1) const
{
    const squares::ScratchRow normalRow(square_->n);
    std::int32_t* normal = normalRow.data();
    square_->normal->row(normal, i, j0, j1);
    const squares::SumMap& sum = square_->sum;
    for (int j = j0; j < j1; ++j)
        cells[j] = sum(normal[j]);
}

std::int64_t SquareSource::cell(int i, int j) const
{
    return square_->sum(square_->normal->cell(i, j));
}

std::vector<std::int64_t> SquareSource::row(int i) const
{
    std::vector<std::int64_t> cells(static_cast<std::size_t>(square_->n));
    fillRow(cells.data(), i, 0, square_->n);
    return cells;
}

std::string_view transformName(Transform transform)
{
    switch (transform) {
    case Transform::None:
        return {};
    case Transform::Rotate90:
        return "rotate-90";
    case Transform::Rotate180:
        return "rotate-180";
    case Transform::Rotate270:
        return "rotate-270";
    case Transform::FlipRows:
        return "flip-rows";
    case Transform::FlipColumns:
        return "flip-columns";
    case Transform::Transpose:
        return "transpose";
    case Transform::AntiTranspose:
        return "anti-transpose";
    case Transform::Standard:
        return "standard";
    }
    return {};
}

std::optional<Transform> transformNamed(std::string_view name)
{
    for (const Transform transform : Transforms)
        if (transformName(transform) == name)
            return transform;
    return std::nullopt;
}

std::uint64_t randomSeed()
{
    std::uint64_t seed = 0;
    auto* bytes = reinterpret_cast<unsigned char*>(&seed);
    for (std::size_t got = 0; got < sizeof seed;) {
        const ssize_t n = ::getrandom(bytes + got, sizeof seed - got, 0);
        if (n > 0)
            got += static_cast<std::size_t>(n);
        else if (errno != EINTR)
            throw std::runtime_error("getrandom failed");
    }
    return seed;
}

}  // namespace core
