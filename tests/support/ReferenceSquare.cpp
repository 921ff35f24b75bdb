/*
 * Fills a square of side n by a fixed walk, then hands it on as a core::Grid or as the exact bytes
 * of a CSV or HTML file. walk() yields a Square counted from 1, with row 0 and column 0 unused,
 * and grid(), csv() and html() only read it. Both text forms write their numbers through
 * appendNumber() and end their lines with CRLF.
 */
#include "tests/support/ReferenceSquare.h"

#include <QTest>
#include <charconv>
#include <iterator>

namespace reference {

// For n = 3 this puts 1 at (3, 2), 2 at (1, 3), 3 at (2, 1) and, since (3, 2) is filled, 4 at (1,
// 1); the rows end as 4 9 2, 3 5 7 and 8 1 6.
Square walk(int n)
{
    Square square{n, std::vector<std::int32_t>(static_cast<std::size_t>(n + 1) * (n + 1), 0)};
    const auto cell = [&](int r, int c) -> std::int32_t& {
        return square.cells[static_cast<std::size_t>(r) * (n + 1) + c];
    };
    int r = n;
    int c = (n + 1) / 2;
    for (std::int32_t d = 1; d <= std::int32_t(n) * n; ++d) {
        // 0 marks an empty cell, as the numbers start at 1. The range is tested first, so the
        // lookup here stays inside the square.
        if (r < 1 || r > n || c < 1 || c > n || cell(r, c) != 0)
            qFatal("the walk left the square or met a filled cell at %d", d);
        cell(r, c) = d;
        if (r == n && c == n) {
            r = n - 1;
        } else if (r == n) {
            r = 1;
            ++c;
        } else if (c == n) {
            ++r;
            c = 1;
        } else if (cell(r + 1, c + 1) == 0) {
            ++r;
            ++c;
        } else {
            --r;
        }
    }
    return square;
}

core::Grid grid(const Square& square)
{
    core::Grid grid = core::Grid::allocate(square.n);
    // One run from row 0 on, so the grid must keep its rows back to back, each n + 1 long, unused
    // row and column included.
    std::copy(square.cells.begin(), square.cells.end(), grid.row(0));
    return grid;
}

namespace {

void appendNumber(QByteArray& bytes, std::int32_t value)
{
    // The longest value, -2147483648, takes 11 characters; to_chars adds no terminator, so the
    // length comes from its end pointer.
    char digits[12];
    const auto end = std::to_chars(std::begin(digits), std::end(digits), value).ptr;
    bytes.append(digits, end - digits);
}

}  // namespace

QByteArray csv(const Square& square)
{
    QByteArray bytes;
    bytes.reserve(qsizetype(square.n) * square.n * 12);
    for (int r = 1; r <= square.n; ++r) {
        for (int c = 1; c < square.n; ++c) {
            appendNumber(bytes, square.at(r, c));
            bytes += " , ";
        }
        // The last number gets a second space before it: 4 9 2 becomes "4 , 9 ,  2 ".
        bytes += ' ';
        appendNumber(bytes, square.at(r, square.n));
        bytes += " \r\n";
    }
    return bytes;
}

QByteArray html(const Square& square, std::uint32_t background, std::uint32_t text)
{
    // The lowest byte is red and comes first, each byte padded to two digits: 0x0A00FF gives
    // #FF000A.
    const auto colour = [](std::uint32_t bgr) {
        return '#' + QByteArray::number(bgr & 0xFF, 16).rightJustified(2, '0').toUpper() +
               QByteArray::number((bgr >> 8) & 0xFF, 16).rightJustified(2, '0').toUpper() +
               QByteArray::number((bgr >> 16) & 0xFF, 16).rightJustified(2, '0').toUpper();
    };
    const QByteArray n = QByteArray::number(square.n);
    // "×" and "の魔法陣" in code page 932.
    const QByteArray title = n + QByteArray::fromHex("817E") + n + QByteArray::fromHex("82CC968296409077");
    QByteArray bytes;
    bytes.reserve(qsizetype(square.n) * square.n * 40 + 512);
    const auto line = [&bytes](const QByteArray& text) { bytes += text + "\r\n"; };
    line("<html>");
    line("<head>");
    line("");
    line("<meta name=\"GENERATOR\" content=\"Kelvane\">");
    line("<title>" + title + "</title>");
    line("</head>");
    line("");
    line("<body>");
    line("");
    line("<body bgcolor=\"" + colour(background) + "\" text=\"" + colour(text) + "\">");
    line("<div align=\"center\"><center>");
    line("<table border=\"2\">");
    for (int r = 1; r <= square.n; ++r) {
        bytes += "<tr>\r\n";
        for (int c = 1; c <= square.n; ++c) {
            bytes += "     <td align=\"right\">";
            appendNumber(bytes, square.at(r, c));
            bytes += "</td>\r\n";
        }
        bytes += "</tr>\r\n";
    }
    for (const char* end : {"</table>", "</center>", "</div>", "</body>", "</html>"})
        line(end);
    return bytes;
}

}  // namespace reference
