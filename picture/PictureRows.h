#pragma once

#include "core/OrderedBatches.h"
#include "picture/SquarePicture.h"
#include "picture/ValueColours.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// The picture's pixels, by the size rules of SquarePicture.h, in bands of consecutive rows worked
// out on worker threads ahead of the thread that encodes them, each band from the square's rows as
// the row fill gives them. Memory: a few bands of pixels, and per thread a row of cells and a band
// of sums, whatever the order.
namespace picture {

class PictureRows {
public:
    struct Band {
        const unsigned char* pixels;  // count rows of RGB pixels, one after the other
        int count;
        int repeat;           // how many times in turn each of its rows is shown
        int squareRowsDone;   // the square's rows in the picture once this band is
    };

    // width: a multiple of n, each cell enlarged to a square of whole pixels, or below n, by area
    // averaging.
    PictureRows(int n, const RowFill& fill, int width);
    PictureRows(const PictureRows&) = delete;
    PictureRows& operator=(const PictureRows&) = delete;

    int bands() const { return bands_; }
    // The next band, from the first, once it is ready; its pixels stay until the next call.
    // Rethrows what the row fill threw for it.
    Band next();

private:
    // Where a pixel column takes its cells from when averaging: cells first..last, the two ends
    // counted by their shares, in 1/width of a cell, and those between them whole.
    struct ColumnCells {
        int first;
        int last;
        std::uint64_t firstShare;
        std::uint64_t lastShare;
    };
    // What each thread works with: a row of cells, and for averaging their running sums, one cell
    // row's sums per pixel column and the band's sums per pixel.
    struct Scratch {
        std::unique_ptr<std::int32_t[]> cells;
        std::unique_ptr<std::uint64_t[]> runningSums;
        std::unique_ptr<std::uint64_t[]> rowSums;
        std::unique_ptr<std::uint64_t[]> pixelSums;
    };
    Band make(int band, unsigned char* pixels, Scratch& scratch) const;
    Band enlarge(int band, unsigned char* pixels, Scratch& scratch) const;
    Band reduce(int band, unsigned char* pixels, Scratch& scratch) const;
    Scratch scratchFor() const;

    const int n_;
    const RowFill& fill_;
    const int width_;
    const ValueColours colours_;
    const bool reducing_;
    const int rowsPerBand_;  // cell rows when enlarging, pixel rows when averaging
    const int bands_;
    std::vector<ColumnCells> columns_;

    std::vector<Scratch> scratch_;  // per worker, or one for the calling thread
    std::vector<std::unique_ptr<unsigned char[]>> pixels_;  // per slot
    std::optional<core::OrderedBatches<Band>> bandsMade_;
};

}  // namespace picture
