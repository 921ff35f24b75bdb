#pragma once

#include "core/MagicSquare.h"

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// What SquareSource is made of: normal squares that can be read by rows, by columns and by cells,
// the families random squares are drawn from, and the map of a normal square's numbers to another
// magic sum. Each family, and why its squares are magic, is with its construction in
// SquareFamilies.cpp.
namespace core::squares {

// A normal magic square of order n: the numbers 1 to n², by rows, columns or cells counted from 0.
// The fills write cells[from..to-1] and nothing else; all three are safe from several threads.
class Layer {
public:
    explicit Layer(int n) : n_(n) {}
    virtual ~Layer() = default;
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    int order() const { return n_; }
    virtual std::int32_t cell(int i, int j) const = 0;
    virtual void row(std::int32_t* cells, int i, int j0, int j1) const;
    virtual void column(std::int32_t* cells, int j, int i0, int i1) const;
    // Whether its n largest numbers lie one in each row, each column and each main diagonal, as
    // a changed magic sum needs (sumMap).
    virtual bool largestOnATransversal() const { return false; }

protected:
    const int n_;
};

// One of the eight symmetries: cell (i, j) of the turned square is cell (r, c) of the square, where
// (a, b) is (j, i) when swapped and (i, j) otherwise, r is a or n - 1 - a, c is b or n - 1 - b.
struct Symmetry {
    bool swap = false;
    bool flipRows = false;
    bool flipColumns = false;

    std::pair<int, int> source(int n, int i, int j) const
    {
        const int a = swap ? j : i;
        const int b = swap ? i : j;
        return {flipRows ? n - 1 - a : a, flipColumns ? n - 1 - b : b};
    }
    bool operator==(const Symmetry&) const = default;
};

inline constexpr std::array<Symmetry, 8> Symmetries = {{
    {false, false, false}, {true, true, false},  {false, true, true}, {true, false, true},
    {false, true, false},  {false, false, true}, {true, false, false}, {true, true, true},
}};

// The symmetry that reads a square through `inner` after `outer`: cell (i, j) is inner's source of
// outer's source of (i, j).
Symmetry composed(Symmetry outer, Symmetry inner);

// A square read through a symmetry. Rows of the turned square are rows or columns of the square,
// forwards or backwards, so every row is still made by a run of the square's own fill.
class Turned final : public Layer {
public:
    Turned(std::unique_ptr<Layer> inner, Symmetry symmetry);
    std::int32_t cell(int i, int j) const override;
    void row(std::int32_t* cells, int i, int j0, int j1) const override;
    void column(std::int32_t* cells, int j, int i0, int i1) const override;
    bool largestOnATransversal() const override { return inner_->largestOnATransversal(); }

private:
    // A line of the turned square, row or column, from cells from..to-1 of a line of the square.
    void line(std::int32_t* cells, bool across, int k, int from, int to) const;

    std::unique_ptr<Layer> inner_;
    Symmetry symmetry_;
};

// A row of n cells for the calling thread while it lives, so that the layers read through one
// another need no room of their own per call: each thread keeps one row for each depth of layers
// in use at once.
class ScratchRow {
public:
    explicit ScratchRow(int n);
    ~ScratchRow();
    ScratchRow(const ScratchRow&) = delete;
    ScratchRow& operator=(const ScratchRow&) = delete;
    std::int32_t* data() const { return data_; }

private:
    std::int32_t* data_;
};

// xoshiro256** (Blackman and Vigna, "Scrambled linear pseudorandom number generators", 2018),
// seeded through splitmix64, so that every 64-bit seed gives its own stream.
class Random {
public:
    explicit Random(std::uint64_t seed);
    std::uint64_t next();
    // Uniform in 0..bound-1 (bound from 1), by Lemire's multiply and reject.
    std::uint64_t below(std::uint64_t bound);
    // A permutation of 0..n-1, every one equally likely (Fisher and Yates, as Durstenfeld writes it).
    std::vector<int> permutation(int n);

private:
    std::array<std::uint64_t, 4> state_;
};

// The method's own square.
std::unique_ptr<Layer> methodSquare(MagicSquare::Method method, int n);
// A square drawn from the method's family, or with no method from the family of all the order's
// methods, with its n largest numbers on a transversal where that is asked for and the family
// has such squares. The method, if any, makes the order. Each family holds every symmetry of its
// squares, so that the square may then be turned by a symmetry drawn at random, for orders from 3.
std::unique_ptr<Layer> randomSquare(int n, std::optional<MagicSquare::Method> method, bool largestOnATransversal,
                                    Random& random);
// For a sum no shift of the square reaches: a square of its own with its n largest numbers on a
// transversal, at every order from 4 (none below).
std::unique_ptr<Layer> squareForAnySum(int n);

// Every normal magic square of order 4, 7040 of them, found by a search when first asked for.
const std::vector<std::array<std::uint8_t, 16>>& orderFourSquares();

// A normal square's numbers v mapped to first + scale (v - 1), and those above raisedAbove raised by
// raise more: a magic square with another sum, and numbers as distinct, in the same order.
struct SumMap {
    std::int64_t first = 1;  // what 1 becomes
    std::int64_t scale = 1;
    std::int32_t raisedAbove = std::numeric_limits<std::int32_t>::max();
    std::int64_t raise = 0;
    std::int64_t sum = 0;
    std::int64_t smallest = 1;
    std::int64_t largest = 0;

    std::int64_t operator()(std::int32_t v) const { return first + scale * (v - 1) + (v > raisedAbove ? raise : 0); }
    bool identity() const { return first == 1 && scale == 1 && raise == 0; }
};

// The map that gives the square the magic sum asked for, keeping every property of the square
// where a scale and a shift reach it (keepProperties: only so), or throws SquareRefused.
SumMap sumMap(const Layer& square, bool keepProperties, std::int64_t sum);

}  // namespace core::squares
