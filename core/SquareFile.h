#pragma once

#include "core/MagicSquare.h"
#include "core/RowFormats.h"
#include "core/RowWriter.h"
#include "core/SquareSource.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace core {

// A whole result file of the magic square of any order that exists (MagicSquare.h), CSV text or
// the HTML page, each row worked out as it is written: nothing the size of the square is held.
// Without a method it is the order's default method's square; a method given must make the order.
class SquareFile {
public:
    static SquareFile csv(int n);
    static SquareFile csv(int n, MagicSquare::Method method);
    static SquareFile csv(SquareSource source);
    // The colours in the page's form (htmlColor).
    static SquareFile html(int n, std::string_view background, std::string_view text);
    static SquareFile html(int n, MagicSquare::Method method, std::string_view background, std::string_view text);
    static SquareFile html(SquareSource source, std::string_view background, std::string_view text);

    // Its size, known before it is written: every number of the square once, in the format's text.
    std::uint64_t bytes() const;

    // Writes it to an open descriptor; written is told the size of every write. Throws
    // RuntimeError as writeRows does; what was written before the failure stays.
    void write(int fd, const WrittenBytes& written = {}) const;

private:
    SquareFile(SquareSource source, const RowFormat& format, std::string head, std::string_view tail);

    SquareSource source_;
    const RowFormat* format_;
    std::string head_;
    std::string_view tail_;
};

}  // namespace core
