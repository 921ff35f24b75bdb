#pragma once

#include "core/Grid.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// The two result formats: CSV text, one line per row with the numbers joined by " , ", and the
// HTML page with one table cell per line. Every line ends with CR LF.
namespace core {

// How a format lays out a stretch of one row. Where no number is negative, the text besides the
// digits is exactly cellBytes - Digits::MaxPlain per cell and rowBytes per row.
struct RowFormat {
    std::size_t cellBytes;  // the most one cell of 32 bits can take
    std::size_t rowBytes;   // the most a row adds besides its cells
    // Formats cells[first..last] (1-based) of a row of n cells; returns the end.
    char* (*put)(char* p, const std::int32_t* cells, int first, int last, int n);
    // The same for cells of 64 bits, whose plain form takes up to Digits::MaxWidePlain.
    char* (*putWide)(char* p, const std::int64_t* cells, int first, int last, int n);
    // The same where a cell of 0 is blank, a puzzle's cell to fill in: an empty field or table cell.
    char* (*putWithBlanks)(char* p, const std::int32_t* cells, int first, int last, int n);
};

extern const RowFormat CsvRow;
extern const RowFormat HtmlRow;

// Rows 1..n of the grid, which must be of order n, written to an open descriptor; the page starts
// with head (HtmlPage.h). Throws RuntimeError with the error number of the first write that
// fails; what was written before it stays.
void writeCsv(int fd, const Grid& grid, int n);
void writeHtml(int fd, const Grid& grid, int n, std::string_view head);

}  // namespace core
