#pragma once

#include "check/Blocks.h"
#include "check/Numbers.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace check {

class Square;
class Rows;

// CSV, a block at a time: numbers separated by commas (or semicolons, or tabs), a row per line, the
// first line giving the order. Each block is first summed up on its own (its line feeds, its commas, the field it leaves
// unfinished); the summaries, joined in order, give each block its context (the line and the
// column it starts in, the field it starts inside); with that, the block is read.
struct Csv {
    // The byte between two fields: ',', ';' or '\t'.
    char separator = ',';

    struct Context {
        std::uint64_t line = 1;
        std::uint64_t column = 0;
        int order = 0;  // once line 1 has ended
        // The field begun before the block, and where it began.
        NumberText pending;
        std::uint64_t pendingStart = 0;
    };

    struct Summary {
        bool separated = false;  // holds a comma or a line feed
        std::uint64_t lineFeeds = 0;
        std::uint64_t commasBefore = 0;  // separators before the first line feed
        std::uint64_t commasAfter = 0;   // after the last, or all when there is none
        // The field after the last separator, read on its own.
        NumberText tail;
        std::uint64_t tailStart = 0;
    };

    // A thread's room for a block's masks (Scan::CsvMasks), each a word longer than the block.
    struct Masks {
        std::size_t words = 0;  // the block's
        std::vector<std::uint64_t> lineFeeds;
        std::vector<std::uint64_t> commas;
        std::vector<std::uint64_t> digits;
        std::vector<std::uint64_t> blanks;
    };

    Summary summarize(const Block& block, Masks& masks) const;
    // Whether the context after the block follows from the summary alone.
    static bool joinsAlone(const Summary& summary) { return summary.separated; }
    // The context after the block. A block without a separator is read here, as part of the field
    // it lies in, and a fault in that field is reported once it is settled.
    static Context after(const Context& at, const Summary& summary, const Block& block, Square& square);
    static int order(const Context& context) { return context.order; }
    static bool ended(const Context&) { return false; }
    static void read(const Block& block, const Masks& masks, const Summary& summary, const Context& at,
                     const Context& next, Square& square, Rows& rows);
    // The input has ended after the last block, at `end`.
    static void finish(const Context& atEnd, std::uint64_t end, Square& square, Rows& rows);
    // The n numbers of the row that begins at an offset, read again; nothing where they do not
    // read as they did.
    std::optional<std::vector<std::int64_t>> readRow(Input& input, std::uint64_t offset, int n) const;
};

}  // namespace check
