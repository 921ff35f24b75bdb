#include "check/StandardForm.h"

namespace check {

void FrenicleWatch::keep(int row, int column, const std::int64_t* values, std::size_t count)
{
    const auto at = [&](int wanted, Cell cell) {
        if (wanted >= column && static_cast<std::size_t>(wanted - column) < count)
            cells_[cell].store(values[wanted - column], std::memory_order_relaxed);
    };
    // A row may be the first, the second and the last at once: in squares of order 1 and 2.
    if (row == 0) {
        at(0, TopLeft);
        at(n_ - 1, TopRight);
        at(1, Right);
    }
    if (row == 1)
        at(0, Below);
    if (row == n_ - 1) {
        at(0, BottomLeft);
        at(n_ - 1, BottomRight);
    }
}

FrenicleCells FrenicleWatch::cells() const
{
    const auto cell = [&](Cell c) { return cells_[c].load(std::memory_order_relaxed); };
    return {cell(TopLeft), cell(TopRight), cell(BottomLeft), cell(BottomRight), cell(Right), cell(Below)};
}

}  // namespace check
