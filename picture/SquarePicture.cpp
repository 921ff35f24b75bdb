#include "picture/SquarePicture.h"

#include "core/MagicSquare.h"
#include "core/RuntimeError.h"
#include "picture/PictureRows.h"
#include "picture/PngStream.h"

#include <cerrno>
#include <algorithm>
#include <new>
#include <stdexcept>
#include <string>

namespace picture {
namespace {

constexpr int DefaultSmallest = 512;
constexpr int DefaultLargest = 4096;

// Cells of whole pixels where the order allows: as many pixels a cell as fit in width (atMost), or
// as make the picture at least width across (at least). Area averaging down to width where the
// order has more cells than width.
int widthFor(int n, int width, bool atMost)
{
    if (n >= width)
        return width;
    return n * (atMost ? width / n : (width + n - 1) / n);
}

}  // namespace

int pictureWidth(int n, std::optional<int> size)
{
    if (size)
        return widthFor(n, *size, true);
    if (n < DefaultSmallest)
        return widthFor(n, DefaultSmallest, false);
    return std::min(n, DefaultLargest);
}

void writeSquarePicture(int fd, int n, const RowFill& rows, int width, std::string_view version,
                        const core::WrittenBytes& written, const std::function<void(int)>& rowsDone)
{
    // A pixel's sums stay exact in 64 bits for every order up to the largest square's.
    if (n < 1 || n > core::MagicSquare::MaxOrder)
        throw std::invalid_argument("no picture of a square of order " + std::to_string(n));
    if (width < 1 || (width % n != 0 && width > n))
        throw std::invalid_argument("no picture " + std::to_string(width) + " pixels across of a square of order " +
                                    std::to_string(n));
    try {
        // libpng checks the header before any worker starts.
        PngStream png(fd, width, written);
        const std::string order = std::to_string(n);
        png.start(order + "×" + order + "の魔法陣", "Kelvane " + std::string(version));
        PictureRows picture(n, rows, width);
        const std::size_t rowBytes = static_cast<std::size_t>(width) * 3;
        for (int b = 0; b < picture.bands(); ++b) {
            const PictureRows::Band band = picture.next();
            for (int r = 0; r < band.count; ++r) {
                for (int k = 0; k < band.repeat; ++k)
                    png.writeRow(band.pixels + static_cast<std::size_t>(r) * rowBytes);
            }
            if (rowsDone)
                rowsDone(band.squareRowsDone);
        }
        png.finish();
    } catch (const std::bad_alloc&) {
        throw core::RuntimeError(core::ErrorNumber::OutOfMemory, ENOMEM);
    }
}

}  // namespace picture
