#pragma once

#include "check/Blocks.h"
#include "check/Numbers.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace check {

class Square;
class Rows;

// An HTML page laid out as Kelvane's, a block at a time: <tr> starts a row, each <td ...> cell
// holds a number up to its </td>, </tr> ends the row; other tags, and text outside cells, do not
// count, and nothing after </table> is read. A tag runs from its '<' to the next '>'. As with CSV,
// each block is summed up on its own (its line feeds, what its tags do to the rows, the tag it
// leaves unfinished), the summaries joined in order give each block its context, and then the
// block is read.
struct Html {
    // Skipped: a comment, a script or a style, which hold text that a browser does not read as
    // tags, and which a page read so is not taken with (a page whose start holds one is read by
    // readLayout).
    enum class Tag : std::uint8_t { None, Other, Row, RowEnd, Cell, CellEnd, TableEnd, Skipped };

    // Where the rows stand, between two tags.
    struct Structure {
        std::int64_t rows = 0;   // rows ended
        std::int64_t cells = 0;  // in the row begun last
        int order = 0;           // once the first row has ended
        bool inRow = false;
        bool awaitingCellEnd = false;  // the tag before was a cell's
        bool ended = false;            // by </table>
    };

    // A tag and the text after it, up to the next tag.
    struct Unit {
        Tag tag = Tag::None;
        bool closed = false;  // its '>' has come
        NumberText text{true};  // a cell's text
        std::uint64_t start = 0;      // its '<'
        std::uint64_t lineFeeds = 0;  // since then
    };

    // What a run of tags does to the rows, whatever they stood at before it.
    struct Effect {
        bool rowBegins = false;
        std::int64_t cells = 0;  // after the last row begun, or in all when none begins
        std::int64_t rowEnds = 0;
        // At the first row's end: whether a row began before it, and the cells since.
        bool firstEndAfterBegin = false;
        std::int64_t cellsBeforeFirstEnd = 0;
        Tag lastRowTag = Tag::None;
        Tag lastTag = Tag::None;
        bool tableEnds = false;
    };

    struct Context {
        std::uint64_t line = 1;
        Structure structure;
        Unit pending;  // begun before the block
    };

    struct Summary {
        bool tagged = false;  // holds a '<'
        std::uint64_t lineFeeds = 0;
        Effect effect;  // of its tags but the last
        Unit tail;      // its last tag, read on its own
    };

    struct Masks {
        std::vector<std::uint64_t> opens;
        std::vector<std::uint64_t> closes;
        std::vector<std::uint64_t> lineFeeds;
    };

    static Summary summarize(const Block& block, Masks& masks);
    // Whether the context after the block follows from the summary alone.
    static bool joinsAlone(const Summary& summary) { return summary.tagged; }
    static Context after(const Context& at, const Summary& summary, const Block& block, Square& square);
    static int order(const Context& context) { return context.structure.order; }
    static bool ended(const Context& context) { return context.structure.ended; }
    static void read(const Block& block, const Masks& masks, const Summary& summary, const Context& at,
                     const Context& next, Square& square, Rows& rows);
    static void finish(const Context& atEnd, std::uint64_t end, Square& square, Rows& rows);
    // The n numbers of the row that begins at an offset, read again; nothing where they do not
    // read as they did.
    static std::optional<std::vector<std::int64_t>> readRow(Input& input, std::uint64_t offset, int n);
};

}  // namespace check
