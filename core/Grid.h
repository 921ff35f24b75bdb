#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace core {

// Houjin: the square's cells, indices 0 to N in both dimensions, row first. Only 1 to N are
// written; row 0 and column 0 stay 0.
class Grid {
public:
    Grid() = default;

    // A grid of order n with every cell 0. Throws RuntimeError(OutOfMemory) when it cannot be had.
    static Grid allocate(int n);

    int order() const noexcept { return n_; }
    bool empty() const noexcept { return !cells_; }
    std::size_t stride() const noexcept { return static_cast<std::size_t>(n_) + 1; }
    std::size_t bytes() const noexcept { return empty() ? 0 : stride() * stride() * sizeof(std::int32_t); }

    std::int32_t* row(int r) noexcept { return cells_.get() + static_cast<std::size_t>(r) * stride(); }
    const std::int32_t* row(int r) const noexcept { return cells_.get() + static_cast<std::size_t>(r) * stride(); }
    std::int32_t at(int r, int c) const noexcept { return row(r)[c]; }

private:
    struct Free {
        void operator()(std::int32_t* p) const noexcept { std::free(p); }
    };
    std::unique_ptr<std::int32_t[], Free> cells_;
    int n_ = 0;
};

}  // namespace core
