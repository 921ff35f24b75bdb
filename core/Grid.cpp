#include "core/Grid.h"

#include "core/RuntimeError.h"

namespace core {

Grid Grid::allocate(int n)
{
    const std::size_t side = static_cast<std::size_t>(n) + 1;
    // calloc hands back pages that are already zero, so a fresh grid costs no clearing pass.
    auto* cells = static_cast<std::int32_t*>(std::calloc(side * side, sizeof(std::int32_t)));
    if (!cells)
        throw RuntimeError(ErrorNumber::OutOfMemory);
    Grid grid;
    grid.cells_.reset(cells);
    grid.n_ = n;
    return grid;
}

}  // namespace core
