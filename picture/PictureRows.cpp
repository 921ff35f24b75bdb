#include "picture/PictureRows.h"

#include <algorithm>
#include <cstring>

namespace picture {
namespace {

// About this many pixels make a band: enough that handing bands over costs nothing, few enough
// that the bands in flight stay small.
constexpr int BandPixels = 1 << 16;
// Enough to keep ahead of the encoder, which works on one core, at the largest order.
constexpr unsigned MaxWorkers = 4;

bool enlarges(int n, int width)
{
    return width % n == 0;
}

int rowsPerBand(int n, int width)
{
    if (enlarges(n, width))
        return std::clamp(BandPixels / width, 1, n);
    // At least 16 bands, so that the workers share even a narrow picture of a large square.
    return std::clamp(std::min(BandPixels / width, width / 16), 1, width);
}

}  // namespace

PictureRows::PictureRows(int n, const RowFill& fill, int width)
    : n_(n),
      fill_(fill),
      width_(width),
      colours_(n),
      reducing_(!enlarges(n, width)),
      rowsPerBand_(rowsPerBand(n, width)),
      bands_(((reducing_ ? width : n) + rowsPerBand_ - 1) / rowsPerBand_)
{
    if (reducing_) {
        // Pixel p spans [p n, (p + 1) n) and cell j [j w, (j + 1) w), in 1/w of a cell; a pixel is
        // longer than a cell, so it always meets two cells or more.
        const std::int64_t w = width;
        columns_.reserve(static_cast<std::size_t>(width));
        for (std::int64_t p = 0; p < w; ++p) {
            const std::int64_t start = p * n;
            const std::int64_t end = start + n;
            const std::int64_t first = start / w;
            const std::int64_t last = (end - 1) / w;
            columns_.push_back({static_cast<int>(first), static_cast<int>(last),
                                static_cast<std::uint64_t>((first + 1) * w - start),
                                static_cast<std::uint64_t>(end - last * w)});
        }
    }
    const std::size_t workers = core::OrderedBatches<Band>::workersFor(static_cast<std::size_t>(bands_), MaxWorkers);
    const std::size_t bandBytes = static_cast<std::size_t>(rowsPerBand_) * static_cast<std::size_t>(width) * 3;
    pixels_.resize(core::OrderedBatches<Band>::mostSlots(workers));
    for (auto& slot : pixels_)
        slot = std::make_unique_for_overwrite<unsigned char[]>(bandBytes);
    scratch_.resize(std::max<std::size_t>(workers, 1));
    for (Scratch& scratch : scratch_)
        scratch = scratchFor();
    bandsMade_.emplace(static_cast<std::size_t>(bands_), workers, [this](std::size_t band, std::size_t slot, std::size_t worker) {
        return make(static_cast<int>(band), pixels_[slot].get(), scratch_[worker]);
    });
}

PictureRows::Scratch PictureRows::scratchFor() const
{
    const auto n = static_cast<std::size_t>(n_);
    const auto w = static_cast<std::size_t>(width_);
    Scratch scratch;
    scratch.cells = std::make_unique_for_overwrite<std::int32_t[]>(n);
    if (reducing_) {
        scratch.runningSums = std::make_unique_for_overwrite<std::uint64_t[]>(n + 1);
        scratch.rowSums = std::make_unique_for_overwrite<std::uint64_t[]>(w);
        scratch.pixelSums = std::make_unique_for_overwrite<std::uint64_t[]>(static_cast<std::size_t>(rowsPerBand_) * w);
    }
    return scratch;
}

PictureRows::Band PictureRows::make(int band, unsigned char* pixels, Scratch& scratch) const
{
    return reducing_ ? reduce(band, pixels, scratch) : enlarge(band, pixels, scratch);
}

PictureRows::Band PictureRows::enlarge(int band, unsigned char* pixels, Scratch& scratch) const
{
    const int side = width_ / n_;
    const std::size_t rowBytes = static_cast<std::size_t>(width_) * 3;
    const int first = band * rowsPerBand_;
    const int last = std::min(n_, first + rowsPerBand_);
    std::int32_t* cells = scratch.cells.get();
    for (int i = first; i < last; ++i) {
        fill_(i, cells);
        unsigned char* out = pixels + static_cast<std::size_t>(i - first) * rowBytes;
        for (int j = 0; j < n_; ++j, out += 3 * side) {
            if (cells[j] == 0)
                std::memset(out, BlankGrey, 3);
            else
                colours_.put(cells[j], out);
            for (int k = 1; k < side; ++k)
                std::memcpy(out + 3 * k, out, 3);
        }
    }
    return {pixels, last - first, side, last};
}

// Area averaging: every pixel's sum of its cells' values, each times its share of the pixel's
// area, kept exact in 64 bits (at most N⁴ for N below 65536) and divided only for the colour.
PictureRows::Band PictureRows::reduce(int band, unsigned char* pixels, Scratch& scratch) const
{
    const std::int64_t n = n_;
    const std::int64_t w = width_;
    const int q0 = band * rowsPerBand_;
    const int q1 = std::min(width_, q0 + rowsPerBand_);
    std::int32_t* cells = scratch.cells.get();
    std::uint64_t* running = scratch.runningSums.get();
    std::uint64_t* rowSums = scratch.rowSums.get();
    std::uint64_t* pixelSums = scratch.pixelSums.get();
    std::fill(pixelSums, pixelSums + (q1 - q0) * w, 0);

    // The cell rows that meet pixel rows q0..q1-1: row i spans [i w, (i + 1) w) in 1/w of a cell.
    const auto firstRow = static_cast<int>(q0 * n / w);
    const auto endRow = static_cast<int>((q1 * n + w - 1) / w);
    for (int i = firstRow; i < endRow; ++i) {
        fill_(i, cells);
        running[0] = 0;
        for (std::int64_t j = 0; j < n; ++j)
            running[j + 1] = running[j] + static_cast<std::uint64_t>(cells[j]);
        for (std::int64_t p = 0; p < w; ++p) {
            const ColumnCells& c = columns_[static_cast<std::size_t>(p)];
            rowSums[p] = c.firstShare * static_cast<std::uint64_t>(cells[c.first]) +
                         static_cast<std::uint64_t>(w) * (running[c.last] - running[c.first + 1]) +
                         c.lastShare * static_cast<std::uint64_t>(cells[c.last]);
        }
        // A cell row is shorter than a pixel row, so it meets one pixel row or two.
        const std::int64_t top = i * w;
        const std::int64_t bottom = top + w;
        for (std::int64_t q = std::max<std::int64_t>(q0, top / n); q < q1 && q * n < bottom; ++q) {
            const auto share = static_cast<std::uint64_t>(std::min(bottom, (q + 1) * n) - std::max(top, q * n));
            std::uint64_t* sums = pixelSums + (q - q0) * w;
            for (std::int64_t p = 0; p < w; ++p)
                sums[p] += share * rowSums[p];
        }
    }
    const double pixelArea = static_cast<double>(n) * static_cast<double>(n);
    for (std::int64_t k = 0; k < (q1 - q0) * w; ++k)
        colours_.put(static_cast<double>(pixelSums[k]) / pixelArea, pixels + 3 * k);
    return {pixels, q1 - q0, 1, endRow};
}

PictureRows::Band PictureRows::next()
{
    return bandsMade_->take();
}

}  // namespace picture
