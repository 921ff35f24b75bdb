#pragma once

#include "core/MagicSquare.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The square a user asks for: of an order, by a method or drawn at random, with any magic sum,
// turned or mirrored. Any cell, any stretch of a row, can be had on its own, from any thread, so
// the square is streamed row by row in the memory of a few tables of N numbers, whatever its order.
namespace core {

// The eight symmetries of a square, and Frénicle's standard form, applied once it is made.
enum class Transform {
    None,
    Rotate90,       // clockwise: the first column, read upwards, is the first row
    Rotate180,
    Rotate270,      // clockwise, three times
    FlipRows,       // upside down: the last row first
    FlipColumns,    // mirrored: the last column first
    Transpose,      // rows become columns, about the diagonal from the top left
    AntiTranspose,  // about the other diagonal
    Standard,       // Frénicle's standard form: the one of the eight whose top-left corner is the
                    // smallest of the four, and whose cell right of it is smaller than the one below
};

// Every transform that can be named, in the order the help lists them.
inline constexpr std::array<Transform, 8> Transforms = {
    Transform::Rotate90,  Transform::Rotate180, Transform::Rotate270, Transform::FlipRows,
    Transform::FlipColumns, Transform::Transpose, Transform::AntiTranspose, Transform::Standard,
};

// "rotate-90", "rotate-180", "rotate-270", "flip-rows", "flip-columns", "transpose",
// "anti-transpose", "standard"; "" for None.
std::string_view transformName(Transform transform);
std::optional<Transform> transformNamed(std::string_view name);

struct SquareRecipe {
    int order = 0;
    // The method; without one, the order's default method, or at random every method that makes
    // the order.
    std::optional<MagicSquare::Method> method;
    // The magic sum asked for; without it the normal sum N(N² + 1)/2 and the numbers 1 to N².
    std::optional<std::int64_t> sum;
    // A square drawn at random, by this seed, from the method's family (SquareSource.cpp).
    std::optional<std::uint64_t> seed;
    Transform transform = Transform::None;
};

// A recipe that makes no square; what() is the one line that says why.
class SquareRefused : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

class SquareSource {
public:
    // Throws SquareRefused for a recipe that makes no square: an order that has none, a method that
    // does not make the order, a sum that no square of the order has, or one whose numbers would
    // not fit 64 bits. Order 4 at random, or with a sum no shift reaches, first searches out all
    // 7040 of its squares, once in a process: about a third of a second.
    explicit SquareSource(const SquareRecipe& recipe);

    int order() const;
    std::int64_t magicSum() const;
    // The smallest and the largest number in the square.
    std::int64_t smallest() const;
    std::int64_t largest() const;
    // Whether its numbers are 1 to N², each once.
    bool normal() const;
    // The digits of all its numbers in plain form together, with a minus sign for each negative one.
    std::uint64_t plainDigits() const;

    // Cells j0..j1-1 of row i (counted from 0) to cells[j0..j1-1], and nothing else. Safe from
    // several threads at once.
    void fillRow(std::int64_t* cells, int i, int j0, int j1) const;
    // The same as the numbers' ranks among the square's numbers, 1 to N² (its numbers themselves
    // when it is normal), as the writers of 32-bit cells and the picture take them.
    void fillRow(std::int32_t* cells, int i, int j0, int j1) const;
    std::int64_t cell(int i, int j) const;
    std::vector<std::int64_t> row(int i) const;

private:
    class Square;  // how it is made (SquareSource.cpp)
    std::shared_ptr<const Square> square_;
};

// A seed from the system's random source (getrandom).
std::uint64_t randomSeed();

}  // namespace core
