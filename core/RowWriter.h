#pragma once

#include "core/Digits.h"
#include "core/Grid.h"
#include "core/RowFormats.h"
#include "core/SquareSource.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>

// Formats the cells in batches on worker threads into a ring of buffers, while the calling thread
// writes the batches in order, so formatting keeps pace with the disk. Memory stays at a few
// buffers of under 1 MiB each, and a row's worth of cells per thread, whatever the size of the
// square.
namespace core {

// Where the writer finds the cells of a row.
class RowSource {
public:
    virtual ~RowSource() = default;
    // Cells first..last of row r (all 1-based), at those indices of the pointer returned. A source
    // that works them out puts them in scratch, which has room for n + 1 cells and belongs to the
    // calling thread alone.
    virtual const std::int32_t* cells(int r, int first, int last, std::int32_t* scratch) const = 0;
    // The most digits, and sign, that one of its cells can take in plain form.
    virtual std::size_t mostDigits() const = 0;
    // Whether its cells are read as 64-bit numbers, by wideCells() in place of cells().
    virtual bool wide() const { return false; }
    virtual const std::int64_t* wideCells(int r, int first, int last, std::int64_t* scratch) const;
};

// The window's grid.
class GridRows final : public RowSource {
public:
    explicit GridRows(const Grid& grid) : grid_(grid) {}
    const std::int32_t* cells(int r, int, int, std::int32_t*) const override { return grid_.row(r); }
    // A grid may hold any number.
    std::size_t mostDigits() const override { return Digits::MaxPlain; }

private:
    const Grid& grid_;
};

// A square from its source (SquareSource.h), each stretch of a row computed as it is formatted,
// so nothing the size of the square is ever held; wide when its numbers are not 1 to N².
class SquareRows final : public RowSource {
public:
    explicit SquareRows(SquareSource source) : source_(std::move(source)) {}
    const std::int32_t* cells(int r, int first, int last, std::int32_t* scratch) const override;
    std::size_t mostDigits() const override;
    bool wide() const override { return !source_.normal(); }
    const std::int64_t* wideCells(int r, int first, int last, std::int64_t* scratch) const override;

private:
    SquareSource source_;
};

// Told, on the writing thread, the size of each write once it is done.
using WrittenBytes = std::function<void(std::size_t)>;

// Writes rows 1..n of an order-n square in the format. Throws RuntimeError with the error number
// of the first write that fails, or OutOfMemory when no buffer can be had.
void writeRows(int fd, int n, const RowSource& rows, const RowFormat& format, const WrittenBytes& written = {});

inline void writeRows(int fd, const Grid& grid, int n, const RowFormat& format)
{
    writeRows(fd, n, GridRows(grid), format);
}

}  // namespace core
