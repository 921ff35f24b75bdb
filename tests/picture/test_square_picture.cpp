// The picture of a square: its pixels, read back with libpng's reader, against a picture worked out
// here plainly from the rules (the independent reference squares, the colour map's entries, and
// every pixel's mean over the whole matrix in doubles); its width by the size rules; the colour of
// each cell rising along the map with the cell's value; its header and text chunks; what it tells
// as it goes; and the orders and widths it refuses.

#include "core/MagicSquare.h"
#include "picture/SquarePicture.h"
#include "picture/Viridis.h"
#include "tests/picture/PngReading.h"
#include "tests/support/ReferenceOrders.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <array>
#include <cmath>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <png.h>
#include <stdexcept>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(std::optional<int>)

namespace {

struct Written {
    QByteArray file;
    std::vector<std::size_t> writes;
    std::vector<int> rowsDone;
};

// The picture written into a file of a temporary folder, and read back whole.
Written writePicture(int n, const picture::RowFill& rows, int width, std::string_view version = "1.2.3")
{
    QTemporaryDir folder;
    const QString path = folder.filePath(u"square.png"_s);
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        qFatal("cannot make %s", qPrintable(path));
    Written out;
    try {
        picture::writeSquarePicture(
            fd, n, rows, width, version, [&](std::size_t bytes) { out.writes.push_back(bytes); },
            [&](int done) { out.rowsDone.push_back(done); });
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    out.file = testsupport::readFile(path);
    return out;
}

picture::RowFill fillFrom(const reference::Square& square)
{
    return [&square](int i, std::int32_t* cells) {
        for (int j = 0; j < square.n; ++j)
            cells[j] = square.at(i + 1, j + 1);
    };
}

// The map's colour for a value of an order-n square: its place among the 256 entries, 255 (v - 1)
// / (N² - 1), each channel interpolated linearly between the entries on either side and rounded.
std::array<int, 3> mapColour(double value, int n)
{
    const double span = double(n) * n - 1;
    const double x = span == 0 ? 0 : 255 * (value - 1) / span;
    const int below = std::min(int(std::floor(x)), 254);
    const double f = x - below;
    std::array<int, 3> rgb{};
    for (int k = 0; k < 3; ++k) {
        const double low = picture::viridisEntries[below][k];
        const double high = picture::viridisEntries[below + 1][k];
        rgb[k] = int(std::lround((low + f * (high - low)) * 255));
    }
    return rgb;
}

// For each pixel along one side, the cells it covers and by how much: with a cell counted as
// `width` units and a pixel as n, pixel p spans [p n, (p + 1) n) and cell c [c width, (c + 1) width),
// and the weight is their overlap, found by trying every cell.
std::vector<std::vector<std::pair<int, double>>> coverage(int n, int width)
{
    std::vector<std::vector<std::pair<int, double>>> cover(width);
    for (int p = 0; p < width; ++p) {
        const double start = double(p) * n;
        const double end = start + n;
        for (int c = 0; c < n; ++c) {
            const double overlap = std::min(end, double(c + 1) * width) - std::max(start, double(c) * width);
            if (overlap > 0)
                cover[p].emplace_back(c, overlap);
        }
    }
    return cover;
}

// The whole picture by the rules: each pixel the mean of the cells under it, each counted by the
// part of its area there. Enlarged pictures need no rule of their own: each pixel then lies in one
// cell. The weights are whole numbers, so the sums are exact in doubles.
std::vector<unsigned char> expectedPixels(const reference::Square& square, int width)
{
    const int n = square.n;
    const auto cover = coverage(n, width);
    std::vector<unsigned char> pixels;
    pixels.reserve(std::size_t(width) * width * 3);
    for (int y = 0; y < width; ++y) {
        for (int x = 0; x < width; ++x) {
            double sum = 0;
            for (const auto& [r, rowWeight] : cover[y])
                for (const auto& [c, columnWeight] : cover[x])
                    sum += rowWeight * columnWeight * square.at(r + 1, c + 1);
            for (const int channel : mapColour(sum / (double(n) * n), n))
                pixels.push_back(static_cast<unsigned char>(channel));
        }
    }
    return pixels;
}

// Where along the map a colour lies, in entries from 0 to 255: the nearest point of the line
// through the 256 entries, in bytes. distance is how far the colour is from that point.
double mapPosition(const unsigned char* rgb, double* distance)
{
    double best = std::numeric_limits<double>::max();
    double position = 0;
    for (int e = 0; e < 255; ++e) {
        double along = 0;
        double length = 0;
        std::array<double, 3> a{};
        std::array<double, 3> d{};
        for (int k = 0; k < 3; ++k) {
            a[k] = picture::viridisEntries[e][k] * 255;
            d[k] = picture::viridisEntries[e + 1][k] * 255 - a[k];
            along += (rgb[k] - a[k]) * d[k];
            length += d[k] * d[k];
        }
        const double t = std::clamp(along / length, 0.0, 1.0);
        double gap = 0;
        for (int k = 0; k < 3; ++k) {
            const double off = rgb[k] - (a[k] + t * d[k]);
            gap += off * off;
        }
        if (gap < best) {
            best = gap;
            position = e + t;
        }
    }
    *distance = std::sqrt(best);
    return position;
}

QString pixelText(const unsigned char* rgb)
{
    return u"%1%2%3"_s.arg(rgb[0], 2, 16, QChar(u'0')).arg(rgb[1], 2, 16, QChar(u'0')).arg(rgb[2], 2, 16, QChar(u'0'));
}

}  // namespace

class TestSquarePicture : public QObject {
    Q_OBJECT

private slots:
    void widthRules_data();
    void widthRules();
    void pixelsFollowTheRules_data();
    void pixelsFollowTheRules();
    void cellColoursRiseAlongTheMap_data();
    void cellColoursRiseAlongTheMap();
    void textChunks_data();
    void textChunks();
    void tellsWritesAndRows_data();
    void tellsWritesAndRows();
    void refusesWhatItCannotDraw_data();
    void refusesWhatItCannotDraw();
};

void TestSquarePicture::widthRules_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<std::optional<int>>("size");
    QTest::addColumn<int>("width");
    const std::optional<int> none;
    // Below 512: whole pixels per cell, at least 512.
    QTest::newRow("1") << 1 << none << 512;
    QTest::newRow("3: 171 pixels a cell") << 3 << none << 513;
    QTest::newRow("6: 86 pixels a cell") << 6 << none << 516;
    QTest::newRow("256: 2 pixels a cell") << 256 << none << 512;
    QTest::newRow("257: 2 pixels a cell") << 257 << none << 514;
    QTest::newRow("511: 2 pixels a cell") << 511 << none << 1022;
    // 512 to 4096: one pixel per cell.
    QTest::newRow("512") << 512 << none << 512;
    QTest::newRow("4095") << 4095 << none << 4095;
    QTest::newRow("4096") << 4096 << none << 4096;
    // Above: averaged down to 4096.
    QTest::newRow("4097") << 4097 << none << 4096;
    QTest::newRow("46340") << 46340 << none << 4096;
    // A size asked for is the largest width: as many whole pixels a cell as fit, or averaged.
    QTest::newRow("5000, size 100") << 5000 << std::optional(100) << 100;
    QTest::newRow("100, size 100") << 100 << std::optional(100) << 100;
    QTest::newRow("7, size 100: 14 pixels a cell") << 7 << std::optional(100) << 98;
    QTest::newRow("7, size 7") << 7 << std::optional(7) << 7;
    QTest::newRow("7, size 13: 1 pixel a cell") << 7 << std::optional(13) << 7;
    QTest::newRow("7, size 14: 2 pixels a cell") << 7 << std::optional(14) << 14;
    QTest::newRow("1, size 1") << 1 << std::optional(1) << 1;
    QTest::newRow("46340, size 1") << 46340 << std::optional(1) << 1;
    QTest::newRow("1, size 16384") << 1 << std::optional(16384) << 16384;
    QTest::newRow("3, size 16384: 5461 pixels a cell") << 3 << std::optional(16384) << 16383;
    QTest::newRow("5, size 16384: 3276 pixels a cell") << 5 << std::optional(16384) << 16380;
    QTest::newRow("8192, size 16384: 2 pixels a cell") << 8192 << std::optional(16384) << 16384;
    QTest::newRow("8193, size 16384: 1 pixel a cell") << 8193 << std::optional(16384) << 8193;
    QTest::newRow("9999, size 16384: 1 pixel a cell") << 9999 << std::optional(16384) << 9999;
    QTest::newRow("9999, size 10000") << 9999 << std::optional(10000) << 9999;
    QTest::newRow("46340, size 16384") << 46340 << std::optional(16384) << 16384;
    QTest::newRow("600, size 512") << 600 << std::optional(512) << 512;
    QTest::newRow("5000, size 4096") << 5000 << std::optional(4096) << 4096;
}

void TestSquarePicture::widthRules()
{
    QFETCH(int, n);
    QFETCH(std::optional<int>, size);
    QFETCH(int, width);
    QCOMPARE(picture::pictureWidth(n, size), width);
}

void TestSquarePicture::pixelsFollowTheRules_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<std::optional<int>>("size");
    QTest::addColumn<int>("width");
    const std::optional<int> none;
    QTest::newRow("1") << 1 << none << 512;
    QTest::newRow("3") << 3 << none << 513;
    QTest::newRow("4") << 4 << none << 512;
    QTest::newRow("6") << 6 << none << 516;
    QTest::newRow("7") << 7 << none << 518;
    QTest::newRow("512") << 512 << none << 512;
    QTest::newRow("5, size 12: 2 pixels a cell") << 5 << std::optional(12) << 10;
    // Averaged: 50 x 50 cells a pixel; then pixels that cut cells, 3.34 and 1.0014 cells across;
    // and the whole square in one pixel, the mean (N² + 1) / 2.
    QTest::newRow("5000, size 100") << 5000 << std::optional(100) << 100;
    QTest::newRow("1001, size 300") << 1001 << std::optional(300) << 300;
    QTest::newRow("700, size 699") << 700 << std::optional(699) << 699;
    QTest::newRow("10, size 1") << 10 << std::optional(1) << 1;
}

void TestSquarePicture::pixelsFollowTheRules()
{
    QFETCH(int, n);
    QFETCH(std::optional<int>, size);
    QFETCH(int, width);
    QCOMPARE(picture::pictureWidth(n, size), width);
    const reference::Square square = reference::square(n);
    const pngreading::Png png = pngreading::read(writePicture(n, fillFrom(square), width).file);
    QCOMPARE(png.error, QString());
    QCOMPARE(png.warnings, QStringList());
    QCOMPARE(png.width, width);
    QCOMPARE(png.height, width);
    QCOMPARE(png.bitDepth, 8);
    QCOMPARE(png.colourType, PNG_COLOR_TYPE_RGB);
    QCOMPARE(png.interlace, PNG_INTERLACE_NONE);

    const std::vector<unsigned char> expected = expectedPixels(square, width);
    QCOMPARE(png.rows.size(), expected.size());
    for (int y = 0; y < width; ++y) {
        for (int x = 0; x < width; ++x) {
            const unsigned char* want = expected.data() + (std::size_t(y) * width + x) * 3;
            if (!std::equal(want, want + 3, png.pixel(x, y)))
                QFAIL(qPrintable(u"pixel (%1, %2) is %3, not %4"_s.arg(x).arg(y).arg(pixelText(png.pixel(x, y)), pixelText(want))));
        }
    }
}

void TestSquarePicture::cellColoursRiseAlongTheMap_data()
{
    QTest::addColumn<int>("n");
    for (const int n : {1, 3, 4, 6, 7, 10, 512})
        QTest::addRow("%d", n) << n;
}

void TestSquarePicture::cellColoursRiseAlongTheMap()
{
    // The colour at each cell's centre lies on the map, and from the cell holding 1 (the map's dark
    // violet start) to the one holding N² (its yellow end) each next number lies no earlier along it
    // than the one before, but for the rounding to bytes: about one entry in the map's slowest part.
    QFETCH(int, n);
    const reference::Square square = reference::square(n);
    const int width = picture::pictureWidth(n, std::nullopt);
    const int side = width / n;
    const pngreading::Png png = pngreading::read(writePicture(n, fillFrom(square), width).file);
    QCOMPARE(png.error, QString());
    QCOMPARE(png.width, width);

    std::vector<std::pair<int, const unsigned char*>> centres;
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            centres.emplace_back(square.at(r + 1, c + 1), png.pixel(c * side + side / 2, r * side + side / 2));
    std::sort(centres.begin(), centres.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // Far fewer colours than cells.
    QHash<quint32, std::pair<double, double>> placed;
    double previous = 0;
    for (const auto& [value, rgb] : centres) {
        const quint32 key = quint32(rgb[0]) << 16 | quint32(rgb[1]) << 8 | rgb[2];
        if (!placed.contains(key)) {
            double away = 0;
            const double along = mapPosition(rgb, &away);
            placed.insert(key, {along, away});
        }
        const auto [position, distance] = placed.value(key);
        if (distance > 1)
            QFAIL(qPrintable(u"%1 is %2, %3 from the map"_s.arg(value).arg(pixelText(rgb)).arg(distance)));
        if (position < previous - 1.5)
            QFAIL(qPrintable(u"%1 is %2, at %3 along the map, before %4"_s.arg(value).arg(pixelText(rgb)).arg(position).arg(previous)));
        previous = std::max(previous, position);
    }
    double distance = 0;
    QVERIFY(mapPosition(centres.front().second, &distance) < 0.5);
    QCOMPARE(pixelText(centres.front().second), u"440154"_s);
    if (n > 1) {
        QVERIFY(mapPosition(centres.back().second, &distance) > 254.5);
        QCOMPARE(pixelText(centres.back().second), u"fde725"_s);
    }
}

void TestSquarePicture::textChunks_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("title");
    QTest::newRow("7") << 7 << 518 << u"7×7の魔法陣"_s;
    QTest::newRow("1001, averaged") << 1001 << 300 << u"1001×1001の魔法陣"_s;
}

void TestSquarePicture::textChunks()
{
    QFETCH(int, n);
    QFETCH(int, width);
    QFETCH(QString, title);
    const auto fill = [n](int i, std::int32_t* cells) { core::MagicSquare::fillRow(cells, n, i, 0, n); };
    const pngreading::Png png = pngreading::read(writePicture(n, fill, width, "0.60~rc1").file);
    QCOMPARE(png.error, QString());
    QCOMPARE(png.texts.size(), 2);
    const pngreading::Text& first = png.texts[0];
    QCOMPARE(first.key, u"Title"_s);
    QCOMPARE(first.text, title);
    QVERIFY(first.international);
    QVERIFY(!first.compressed);
    const pngreading::Text& second = png.texts[1];
    QCOMPARE(second.key, u"Software"_s);
    QCOMPARE(second.text, u"Kelvane 0.60~rc1"_s);
    QVERIFY(!second.international);
    QVERIFY(!second.compressed);
}

void TestSquarePicture::tellsWritesAndRows_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("width");
    QTest::newRow("1") << 1 << 512;
    QTest::newRow("7, enlarged") << 7 << 518;
    QTest::newRow("511, enlarged twice") << 511 << 1022;
    QTest::newRow("4097, averaged") << 4097 << 4096;
    QTest::newRow("10000, to 3 pixels") << 10000 << 3;
}

void TestSquarePicture::tellsWritesAndRows()
{
    // Every write is told, and they add up to the file; the rows done only rise, to n.
    QFETCH(int, n);
    QFETCH(int, width);
    const auto fill = [n](int i, std::int32_t* cells) { core::MagicSquare::fillRow(cells, n, i, 0, n); };
    const Written written = writePicture(n, fill, width);
    QVERIFY(!written.writes.empty());
    QVERIFY(std::find(written.writes.begin(), written.writes.end(), 0) == written.writes.end());
    std::size_t total = 0;
    for (const std::size_t bytes : written.writes)
        total += bytes;
    QCOMPARE(qsizetype(total), written.file.size());
    QVERIFY(!written.rowsDone.empty());
    QVERIFY(written.rowsDone.front() > 0);
    QVERIFY(std::is_sorted(written.rowsDone.begin(), written.rowsDone.end()));
    QCOMPARE(written.rowsDone.back(), n);
    const pngreading::Png png = pngreading::read(written.file);
    QCOMPARE(png.error, QString());
    QCOMPARE(png.width, width);
    QCOMPARE(png.height, width);
}

void TestSquarePicture::refusesWhatItCannotDraw_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("width");
    QTest::newRow("order 0") << 0 << 512;
    QTest::newRow("order 46341") << 46341 << 4096;
    QTest::newRow("no pixels") << 3 << 0;
    QTest::newRow("cells of unequal sizes") << 3 << 10;
}

void TestSquarePicture::refusesWhatItCannotDraw()
{
    // Refused before any row is asked for.
    QFETCH(int, n);
    QFETCH(int, width);
    bool asked = false;
    const auto fill = [&](int, std::int32_t*) { asked = true; };
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, writePicture(n, fill, width));
    QVERIFY(!asked);
}

QTEST_APPLESS_MAIN(TestSquarePicture)

#include "test_square_picture.moc"
