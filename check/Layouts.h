#pragma once

#include "check/Blocks.h"
#include "check/ReadRows.h"

#include <string_view>

// Every layout --check reads, one thread reading in order: text with any separator, quotes, a
// header and rows' names, comments before the first row, numbers in decimal and exponent form,
// JSON arrays of rows, and HTML tables with the comments, scripts and styles a browser skips.
namespace check {

// Throws NotASquare for a fault of the layout: a blank cell among them unless blanks are allowed.
// Throws core::RuntimeError when a read fails. With plainLines, text's lines of plain fields after
// the first (integers, blanks and their marks, one separator) are read by the SIMD masks, a
// few times faster; the rows and faults are the same.
int readLayout(Input& input, const Input::Start& start, RowSink& sink, bool blanksAllowed, bool plainLines = false);

// Whether the start of the input, as Input::start() found it, is in a layout the block readers take
// on every thread: Kelvane's CSV and HTML, and integers separated by commas, semicolons, tabs or
// single spaces. Gives the separator, '<' for HTML, or '\0' for none. A file read so with spaces may turn out to
// be of runs of blanks: it is read again by readLayout where the block readers find a fault.
char blockSeparator(const Input::Start& start);

}  // namespace check
