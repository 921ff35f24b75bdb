#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// Frénicle's standard form (1693): of the eight squares that a square's rotations and reflections
// make, the one whose top-left corner is smaller than its other three corners and whose cell right
// of that corner is smaller than the one below it. Six cells tell whether a square is that one.
namespace check {

struct FrenicleCells {
    std::int64_t topLeft = 0;
    std::int64_t topRight = 0;
    std::int64_t bottomLeft = 0;
    std::int64_t bottomRight = 0;
    std::int64_t right = 0;  // row 1, column 2
    std::int64_t below = 0;  // row 2, column 1
};

// The six cells of an order-n square, each kept by whichever thread reads it.
class FrenicleWatch {
public:
    explicit FrenicleWatch(int n) : n_(n) {}

    // Cells of a row, from a column on.
    void see(int row, int column, const std::int64_t* values, std::size_t count)
    {
        if (row <= 1 || row == n_ - 1)
            keep(row, column, values, count);
    }
    // Once every thread is done.
    FrenicleCells cells() const;

private:
    enum Cell { TopLeft, TopRight, BottomLeft, BottomRight, Right, Below, Cells };

    void keep(int row, int column, const std::int64_t* values, std::size_t count);

    int n_;
    std::atomic<std::int64_t> cells_[Cells] = {};
};

}  // namespace check
