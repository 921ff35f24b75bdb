#pragma once

#include "core/Grid.h"
#include "core/RowFormats.h"

// Formats the cells in batches on worker threads into a ring of buffers, while the calling thread
// writes the batches in order, so formatting keeps pace with the disk. Memory stays at a few
// buffers of under 1 MiB each, whatever the size of the square.
namespace core {

// Writes rows 1..n of the grid (of order n) in the format. Throws RuntimeError with the error
// number of the first write that fails, or OutOfMemory when no buffer can be had.
void writeRows(int fd, const Grid& grid, int n, const RowFormat& format);

}  // namespace core
