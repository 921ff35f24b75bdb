#pragma once

#include "check/Properties.h"

#include <cstddef>

// Reads a square from the descriptor to its end, or to the first fault, and names what it is, in
// any layout check/Layouts reads. Kelvane's CSV and HTML, and integers separated by commas,
// semicolons, tabs or single spaces, are read in blocks by every thread at once where the input is
// a regular file, and in order otherwise; the other layouts by one thread. A UTF-8 byte-order mark
// is skipped, and the first row gives the order N. It streams: memory holds a few blocks of the
// input per thread, a few numbers per row and per column, and one bit per number 1 to N².
namespace check {

struct Reading {
    unsigned threads = 0;  // how many read at once; 0 for one on each CPU the process may run on
    std::size_t blockBytes = 0;  // 0 for the usual size; at least 16
};

// Throws core::RuntimeError when a read fails, or memory cannot be had.
Verdict checkSquare(int fd, Reading reading = {});

}  // namespace check
