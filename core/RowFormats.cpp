/*
 * Turns rows of a grid into CSV or HTML table text and writes them to a file descriptor. Each
 * format pairs its byte counts with row functions for 32-bit cells, 64-bit cells and 32-bit cells
 * with blanks, and writeRows() is handed that bundle. The row functions take columns first to
 * last, counted from 1, and return the end of what they wrote, so a row can be put together from
 * consecutive pieces.
 */
#include "core/RowFormats.h"

#include "core/Digits.h"
#include "core/FileOutput.h"
#include "core/HtmlPage.h"
#include "core/RowWriter.h"

#include <algorithm>

namespace core {

using Digits::MaxPlain;
using Digits::putPlain;
using Digits::putText;

namespace {

// Where Blanks, a cell of 0 is a blank: nothing is written in its place.
template <typename Cell, bool Blanks = false>
char* putCsv(char* p, const Cell* cells, int first, int last, int n)
{
    // Column n is held back because no separator follows it: 8, 1, 6 becomes "8 , 1 ,  6 " and a
    // line end.
    for (int c = first, end = std::min(last, n - 1); c <= end; ++c) {
        if (!Blanks || cells[c] != 0)
            p = putPlain(p, cells[c]);
        p = putText(p, " , ");
    }
    if (last == n) {
        // The last number in print form: a space for the sign, the digits, a space.
        if (cells[n] >= 0)
            *p++ = ' ';
        if (!Blanks || cells[n] != 0)
            p = putPlain(p, cells[n]);
        p = putText(p, " \r\n");
    }
    return p;
}

constexpr char CellStart[] = "     <td align=\"right\">";
constexpr char CellEnd[] = "</td>\r\n";
constexpr char RowStart[] = "<tr>\r\n";
constexpr char RowEnd[] = "</tr>\r\n";

template <typename Cell, bool Blanks = false>
char* putHtml(char* p, const Cell* cells, int first, int last, int n)
{
    // Only the piece holding column 1 opens the row, and only the one reaching n closes it.
    if (first == 1)
        p = putText(p, RowStart);
    for (int c = first; c <= last; ++c) {
        p = putText(p, CellStart);
        if (!Blanks || cells[c] != 0)
            p = putPlain(p, cells[c]);
        p = putText(p, CellEnd);
    }
    if (last == n)
        p = putText(p, RowEnd);
    return p;
}

}  // namespace

// The 3 covers " , " or " \r\n"; the 1 is the sign's space before the last number.
const RowFormat CsvRow{MaxPlain + 3, 1, putCsv<std::int32_t>, putCsv<std::int64_t>, putCsv<std::int32_t, true>};

// Each - 1 drops the terminating null that sizeof counts.
const RowFormat HtmlRow{
    sizeof CellStart - 1 + MaxPlain + sizeof CellEnd - 1,
    sizeof RowStart - 1 + sizeof RowEnd - 1,
    putHtml<std::int32_t>,
    putHtml<std::int64_t>,
    putHtml<std::int32_t, true>,
};

void writeCsv(int fd, const Grid& grid, int n)
{
    writeRows(fd, grid, n, CsvRow);
}

void writeHtml(int fd, const Grid& grid, int n, std::string_view head)
{
    writeAll(fd, head.data(), head.size());
    writeRows(fd, grid, n, HtmlRow);
    const std::string_view tail = htmlTail();
    writeAll(fd, tail.data(), tail.size());
}

}  // namespace core
