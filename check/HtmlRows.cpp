/*
 * Reads the cells of an HTML table block by block, without building a page tree. summarize() finds
 * a block's tags and folds them into an Effect that needs no knowledge of earlier blocks; after()
 * applies these effects in page order, giving each block the Structure and the unfinished tag it
 * starts with; read() then walks the block through a Reader, which passes numbers to Square and
 * Rows and reports faults. A block's last tag is held back as the pending Unit, since its text may
 * run on, and the next block with a tag completes it, or finish() does at the end. readRow()
 * stands apart and reads one row again from its offset.
 */
#include "check/HtmlRows.h"

#include "check/Digits.h"
#include "check/Scan.h"
#include "check/Square.h"
#include "core/MagicSquare.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>

namespace check {
namespace {

using core::MagicSquare::MaxOrder;
using Tag = Html::Tag;

// Two faults at one place: a cell's own comes before its tag's.
constexpr int TextRank = 0;
constexpr int TagRank = 1;
// A line to be counted only if a fault needs it.
constexpr std::uint64_t Uncounted = UINT64_MAX;

// Tells whether a tag's name goes on: "td>" and "td " end the name after two letters, while "tdx"
// is another tag.
bool isNameByte(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The first set bit of the mask at or after `from` and before `to`, or `to`.
std::size_t nextBit(const std::vector<std::uint64_t>& mask, std::size_t from, std::size_t to)
{
    return Scan::nextBit([&](std::size_t w) { return mask[w]; }, from, to);
}

// The set bits before `to`.
std::uint64_t bitsBefore(const std::vector<std::uint64_t>& mask, std::size_t to)
{
    std::uint64_t count = Scan::countBits(mask.data(), to / 64);
    // At a multiple of 64 there is no part word to count, and mask[to / 64] may lie past the
    // mask's end. For to = 130, words 0 and 1 are counted whole, then the low 2 bits of word 2.
    if (to % 64)
        count += static_cast<std::uint64_t>(std::popcount(mask[to / 64] & ((std::uint64_t{1} << (to % 64)) - 1)));
    return count;
}

// Adds the next tag, in page order, to what a run of tags does. The state before the run is
// unknown here, so cells are counted from the run's start until a row begins, and apply() adds the
// earlier ones.
void fold(Html::Effect& effect, Tag tag)
{
    if (effect.tableEnds)
        return;
    switch (tag) {
    case Tag::Row:
        effect.rowBegins = true;
        effect.cells = 0;
        effect.lastRowTag = Tag::Row;
        break;
    case Tag::Cell:
        ++effect.cells;
        break;
    case Tag::RowEnd:
        // The first row end is kept apart because it may close the page's first row, whose cells
        // give the order. That row may have begun before the run, which firstEndAfterBegin tells.
        if (effect.rowEnds == 0) {
            effect.firstEndAfterBegin = effect.rowBegins;
            effect.cellsBeforeFirstEnd = effect.cells;
        }
        ++effect.rowEnds;
        effect.lastRowTag = Tag::RowEnd;
        break;
    case Tag::TableEnd:
        effect.tableEnds = true;
        break;
    case Tag::None:
    case Tag::Other:
    case Tag::CellEnd:
    case Tag::Skipped:
        break;
    }
    // Set for Other tags too, so that apply() sees a cell as awaiting its end just when the cell
    // is the run's last tag.
    effect.lastTag = tag;
}

// What a run of tags does, on a page without faults; a fault is found where the block is read.
void apply(Html::Structure& s, const Html::Effect& effect)
{
    if (s.ended)
        return;
    // This comes before rows and cells are changed below, as it needs both as they stood before
    // the run. With 1 cell counted earlier and 2 before the first row end, the order is 3. The cap
    // keeps the conversion to int in range and still shows an order that is too large.
    if (effect.rowEnds > 0 && s.rows == 0)
        s.order = static_cast<int>(std::min<std::int64_t>(
            effect.firstEndAfterBegin ? effect.cellsBeforeFirstEnd : s.cells + effect.cellsBeforeFirstEnd, MaxOrder + 1));
    s.rows += effect.rowEnds;
    // A row begun in the run makes the earlier count void; otherwise the run's cells carry on the
    // same row.
    s.cells = effect.rowBegins ? effect.cells : s.cells + effect.cells;
    if (effect.lastRowTag != Tag::None)
        s.inRow = effect.lastRowTag == Tag::Row;
    if (effect.lastTag != Tag::None)
        s.awaitingCellEnd = effect.lastTag == Tag::Cell;
    s.ended = effect.tableEnds;
}

// Moves the structure on by one tag, through fold() and apply(), so that a pending tag follows the
// same rules as a whole run.
void step(Html::Structure& s, Tag tag)
{
    if (tag == Tag::None)
        return;
    Html::Effect effect;
    fold(effect, tag);
    apply(s, effect);
}

// The fault of a tag that the rows before it settle, whatever its cell holds: so a cell whose text
// runs on past its block is told the same as one read whole.
const char* tagFault(const Html::Structure& s, Tag tag)
{
    // While a cell awaits its end, a tag other than the cell's end is a fault, even one such as a
    // bold tag that is ignored elsewhere.
    if (s.awaitingCellEnd)
        return tag == Tag::CellEnd ? nullptr : "a cell holds more than a number";
    if (tag == Tag::Cell && !s.inRow)
        return "a cell outside a row";
    return nullptr;
}

// Reads the tags of one block in order, given where the rows stand at its start.
class Reader {
public:
    // lineOf: the line of an offset in the block being read.
    Reader(const Html::Structure& at, Square& square, Rows& rows, std::function<std::uint64_t(std::uint64_t)> lineOf)
        : s_(at), square_(square), rows_(rows), lineOf_(std::move(lineOf))
    {
        // An order past the limit counts as unknown. Cells of later rows then stop the reading
        // without a fault of their own, since the first row's fault comes earlier on the page.
        if (s_.order > MaxOrder)
            s_.order = 0;
    }

    const Html::Structure& structure() const { return s_; }

    // The common tags of a row past the first, the way most of a page goes; anything else goes
    // by unit().
    bool quickCell(std::int64_t value)
    {
        // The first row is left out because it sets the order, and rows past the order because
        // they are faults. With order 4, columns 0 to 2 pass here and column 3 goes by unit(),
        // which stores it the same way.
        if (s_.awaitingCellEnd || !s_.inRow || s_.rows == 0 || s_.rows >= s_.order || s_.cells + 1 >= s_.order) [[unlikely]]
            return false;
        rows_.cell(static_cast<int>(s_.rows), static_cast<int>(s_.cells), value);
        ++s_.cells;
        s_.awaitingCellEnd = true;
        return true;
    }
    bool quickCellEnd()
    {
        if (!s_.awaitingCellEnd) [[unlikely]]
            return false;
        s_.awaitingCellEnd = false;
        return true;
    }

    // A tag at `at` on line `line`, and the tag after it (None at the end); for a cell, its text,
    // whose first byte that is not blank is at `textAt` on line `textLine`. False once the rest no
    // longer counts.
    [[gnu::noinline]] bool unit(Tag tag, Tag following, std::uint64_t at, std::uint64_t line, bool closed,
                                const NumberText* text, std::int64_t quick, std::uint64_t textAt, std::uint64_t textLine)
    {
        // Tested ahead of tagFault(), so skipped markup inside a cell is told as such and not as a
        // cell holding more than a number.
        if (tag == Tag::Skipped)
            return fail(at, TagRank, line, skippedMarkup());
        if (const char* fault = tagFault(s_, tag))
            return fail(at, TagRank, line, fault);
        // tagFault() has let the tag through, so it is the awaited cell end, and the switch below
        // need not see it.
        if (s_.awaitingCellEnd) {
            s_.awaitingCellEnd = false;
            return true;
        }
        switch (tag) {
        case Tag::Row:
            if (s_.inRow)
                return fail(at, TagRank, line, "a row begins inside a row");
            square_.setRowStart(s_.rows, at);
            s_.inRow = true;
            s_.cells = 0;
            return true;
        case Tag::Cell:
            return cell(following, at, line, closed, text, quick, textAt, textLine);
        case Tag::CellEnd:
            return fail(at, TagRank, line, "a cell ends that never began");
        case Tag::RowEnd:
            return rowEnd(at, line);
        // Stops the reading without a fault; finish() tells this false from a failure by
        // structure().ended.
        case Tag::TableEnd:
            s_.ended = true;
            return false;
        case Tag::None:
        case Tag::Other:
        case Tag::Skipped:
            break;
        }
        return true;
    }

private:
    // Takes a cell's number from `text` when there is one, else from `quick`. The order of the
    // tests decides which fault is told when several hold.
    bool cell(Tag following, std::uint64_t at, std::uint64_t line, bool closed, const NumberText* text,
              std::int64_t quick, std::uint64_t textAt, std::uint64_t textLine)
    {
        std::int64_t value = quick;
        // Chooses the wording: a cell followed by its end, or by nothing, lacks a number, while
        // one followed by another tag holds something else.
        const bool endsHere = following == Tag::CellEnd || following == Tag::None;
        if (!closed)
            return fail(at, TagRank, line, endsHere ? "a cell without a number" : "a cell holds more than a number");
        if (text && text->blank())
            return fail(at, TagRank, line, endsHere ? blankCell("cell", s_.cells + 1) : "a cell holds more than a number");
        // Placed at the text's first byte that is not blank, not at the tag, so the reported line
        // is the text's own even when line feeds lie between them.
        if (text && text->kind() != NumberText::Kind::Value)
            return fail(textAt, TextRank, textLine, text->failure());
        if (text)
            value = text->value();
        const std::int64_t row = s_.rows;
        const std::int64_t column = s_.cells;
        // Tested before the value is stored, so that setFirst() never gets a column of MaxOrder or
        // more.
        if (column >= MaxOrder)
            return fail(at, TagRank, line, tooManyNumbers());
        // The first row goes to Square and not to Rows, because the order is not known until that
        // row ends.
        if (row == 0) {
            square_.setFirst(static_cast<int>(column), value);
        } else if (s_.order == 0) {
            return false;  // a fault in the first row comes first
        } else if (row >= s_.order) {
            return fail(at, TagRank, line, moreRowsThan(s_.order));
        } else if (column < s_.order) {
            // A cell past the order is not stored but is still counted below, so that rowEnd() can
            // tell how many numbers the row has.
            rows_.cell(static_cast<int>(row), static_cast<int>(column), value);
        }
        ++s_.cells;
        s_.awaitingCellEnd = true;
        return true;
    }

    // Closes a row. The first one fixes the order by its count of cells; each later one must hold
    // that many before Rows is told that it ended.
    bool rowEnd(std::uint64_t at, std::uint64_t line)
    {
        if (!s_.inRow)
            return fail(at, TagRank, line, "a row ends that never began");
        s_.inRow = false;
        const std::int64_t cells = s_.cells;
        if (s_.rows == 0) {
            if (cells == 0)
                return fail(at, TagRank, line, "no numbers");
            s_.order = static_cast<int>(cells);
        } else if (s_.order == 0) {
            // The first row gave no usable order, so this row cannot be judged and the reading
            // stops with no fault of its own.
            return false;
        } else if (cells == 0) {
            return fail(at, TagRank, line,
                        s_.rows < s_.order ? noNumbersForRow(s_.rows + 1, s_.order) : moreRowsThan(s_.order));
        } else if (cells != s_.order) {
            return fail(at, TagRank, line, numbersNot(cells, s_.order));
        } else {
            rows_.rowEnd(static_cast<int>(s_.rows));
        }
        ++s_.rows;
        return true;
    }

    // Returns false whatever the fault, so callers can return its result to stop the walk. An
    // Uncounted line is worked out here, which spares counting line feeds for tags without a
    // fault; `at` must then lie in the block being read.
    bool fail(std::uint64_t at, int rank, std::uint64_t line, const std::string& what)
    {
        square_.fail(at, rank, line == Uncounted ? lineOf_(at) : line, what);
        return false;
    }

    Html::Structure s_;
    Square& square_;
    Rows& rows_;
    std::function<std::uint64_t(std::uint64_t)> lineOf_;
};

}  // namespace

namespace {

// The tag whose name starts at p (after its '<'); the eight bytes from p must be readable.
[[gnu::always_inline]] inline Tag tagAt(const char* p)
{
    // The name's bytes in lower case (letters only differ by 0x20; other bytes are checked as
    // they are), little-endian: "td" is 't' | 'd' << 8.
    std::uint64_t bytes;
    std::memcpy(&bytes, p, 8);
    const std::uint64_t lower = bytes | 0x2020202020202020;
    // Looks at the byte after the name as it stands, not in lower case.
    const auto ends = [&](int at) { return !isNameByte(p[at]); };
    constexpr std::uint64_t T = 't', D = 'd', R = 'r', Slash = '/';
    const std::uint64_t two = lower & 0xFFFF;
    if (two == (T | D << 8))
        return ends(2) ? Tag::Cell : Tag::Other;
    if (two == (T | R << 8))
        return ends(2) ? Tag::Row : Tag::Other;
    constexpr std::uint64_t Script = 's' | 'c' << 8 | 'r' << 16 | std::uint64_t{'i'} << 24 | std::uint64_t{'p'} << 32 |
                                     std::uint64_t{'t'} << 40;
    constexpr std::uint64_t Style = 's' | 't' << 8 | 'y' << 16 | std::uint64_t{'l'} << 24 | std::uint64_t{'e'} << 32;
    // Tested on the raw byte, since setting 0x20 would turn the control byte 0x0F into '/'. The
    // comment opening below is compared raw for the same reason: a carriage return would become
    // '-'.
    if ((bytes & 0xFF) != Slash) {
        if ((bytes & 0xFFFFFF) == ('!' | '-' << 8 | '-' << 16) || ((lower & 0xFFFFFFFFFFFF) == Script && ends(6)) ||
            ((lower & 0xFFFFFFFFFF) == Style && ends(5)))
            return Tag::Skipped;
        return Tag::Other;
    }
    const std::uint64_t after = (lower >> 8) & 0xFFFF;
    if (after == (T | D << 8))
        return ends(3) ? Tag::CellEnd : Tag::Other;
    if (after == (T | R << 8))
        return ends(3) ? Tag::RowEnd : Tag::Other;
    constexpr std::uint64_t Table = 't' | 'a' << 8 | 'b' << 16 | std::uint64_t{'l'} << 24 | std::uint64_t{'e'} << 32;
    // The shift drops the slash, so the five letters are p[1] to p[5] and the name must end at
    // p[6]. An opening table tag comes out as Other.
    if (((lower >> 8) & 0xFFFFFFFFFF) == Table)
        return ends(6) ? Tag::TableEnd : Tag::Other;
    return Tag::Other;
}

}  // namespace

// Fills the block's masks, which read() uses later, and sums the block up without its context.
Html::Summary Html::summarize(const Block& block, Masks& masks)
{
    const std::size_t words = Scan::words(block.size);
    masks.opens.resize(words);
    masks.closes.resize(words);
    masks.lineFeeds.resize(words);
    Scan::marks(block.bytes, block.size, '<', '>', '\n', masks.opens.data(), masks.closes.data(),
                masks.lineFeeds.data());
    Summary summary;
    summary.lineFeeds = Scan::countBits(masks.lineFeeds.data(), words);
    std::size_t last = 0;
    for (std::size_t w = 0; w < words; ++w)
        for (std::uint64_t bits = masks.opens[w]; bits != 0; bits &= bits - 1) {
            const std::size_t at = 64 * w + static_cast<std::size_t>(std::countr_zero(bits));
            // A tag is folded once the next '<' is found, so the block's last one stays out of the
            // effect and becomes the tail. Folding it here too would count it twice, as after()
            // steps it later.
            if (summary.tagged)
                fold(summary.effect, tagAt(block.bytes + last + 1));
            summary.tagged = true;
            last = at;
        }
    if (!summary.tagged)
        return summary;
    Unit& tail = summary.tail;
    tail.tag = tagAt(block.bytes + last + 1);
    tail.start = block.offset + last;
    tail.lineFeeds = summary.lineFeeds - bitsBefore(masks.lineFeeds, last);
    const std::size_t close = nextBit(masks.closes, last, block.size);
    tail.closed = close < block.size;
    if (tail.tag == Tag::Cell && tail.closed) {
        // What follows the '>' may be only the start of the text; after() and read() feed the rest
        // from later blocks.
        tail.text.feed(block.bytes + close + 1, block.bytes + block.size);
        tail.text.detach();
    }
    return summary;
}

// Must be called for the blocks in page order, as each context is built on the one before.
Html::Context Html::after(const Context& at, const Summary& summary, const Block& block, Square& square)
{
    Context next = at;
    // Once the table has ended the context goes on unchanged, line included.
    if (at.structure.ended)
        return next;
    next.line = at.line + summary.lineFeeds;
    if (summary.tagged) {
        // The pending tag stands before the block's own tags and is in no effect yet, so it is
        // applied first. Swapped, a pending row tag would wipe out the cells that follow it.
        step(next.structure, at.pending.tag);
        apply(next.structure, summary.effect);
        next.pending = summary.tail;
        // The tail is otherwise not applied until a later tag turns up, but the end of the table
        // has to hold from the very next block.
        if (next.pending.tag == Tag::TableEnd)
            next.structure.ended = true;
        return next;
    }
    // The block lies in one tag, or in the text after it.
    Unit& unit = next.pending;
    // With no '<' in the block, its line feeds lie after the pending tag, so the tag's distance
    // from the current line grows by them.
    unit.lineFeeds += summary.lineFeeds;
    std::size_t from = 0;
    if (!unit.closed) {
        const char* const close = static_cast<const char*>(std::memchr(block.bytes, '>', block.size));
        unit.closed = close != nullptr;
        from = close ? static_cast<std::size_t>(close - block.bytes) + 1 : block.size;
    }
    if (unit.tag == Tag::Cell && unit.closed) {
        unit.text.feed(block.bytes + from, block.bytes + block.size);
        unit.text.detach();
        // The text has already failed for good. It is reported now because read() returns at once
        // for a block without a tag.
        if (unit.text.settled()) {
            // The tag's own fault goes first, as in Reader::unit(), so a cell outside a row is
            // told as that however far its text runs.
            if (const char* fault = tagFault(next.structure, unit.tag))
                square.fail(unit.start, TagRank, next.line - unit.lineFeeds, fault);
            else
                square.fail(unit.start + 1, TextRank, next.line - unit.text.lineFeedsSinceFirst(), unit.text.failure());
        }
    }
    // Nothing after </table> is read: with no '<' after it, the blocks that follow would all be.
    if (unit.tag == Tag::TableEnd)
        next.structure.ended = true;
    return next;
}

// Needs the masks and summary that summarize() made for this very block, and the context at its
// start. Reports the pending tag and the block's tags except the last, which goes to the next
// context.
void Html::read(const Block& block, const Masks& masks, const Summary& summary, const Context& at,
                [[maybe_unused]] const Context& next, Square& square, Rows& rows)
{
    if (!summary.tagged || at.structure.ended)
        return;
    const auto lineAt = [&](std::size_t offset) { return at.line + bitsBefore(masks.lineFeeds, offset); };
    Reader reader(at.structure, square, rows, [&](std::uint64_t offset) { return lineAt(offset - block.offset); });
    const char* const bytes = block.bytes;
    // The tag begun before the block ends before its first '<'.
    std::size_t open = nextBit(masks.opens, 0, block.size);
    bool going = true;
    if (at.pending.tag != Tag::None) {
        Unit unit = at.pending;
        std::size_t from = 0;
        if (!unit.closed) {
            const std::size_t close = nextBit(masks.closes, 0, open);
            unit.closed = close < open;
            from = close + 1;
        }
        // The text goes on up to the block's first '<'. Where the '>' was already seen in an
        // earlier block, `from` is 0 and the text resumes at the block's first byte.
        if (unit.tag == Tag::Cell && unit.closed)
            unit.text.feed(bytes + std::min(from, open), bytes + open);
        going = reader.unit(unit.tag, tagAt(bytes + open + 1), unit.start, at.line - unit.lineFeeds, unit.closed,
                            &unit.text, 0,
                            unit.start + 1, lineAt(open) - unit.text.lineFeedsSinceFirst());
    }
    // Every tag but the last, with the text after it: the '<' bits walked a word at a time.
    std::size_t word = open / 64;
    // Clears the bits up to and including `open`: with open % 64 = 5, bits 6 to 63 stay. At 63 the
    // result is 0, and the shift never reaches 64.
    std::uint64_t bits = word < masks.opens.size() ? masks.opens[word] & (~std::uint64_t{1} << (open % 64)) : 0;
    while (going) {
        while (bits == 0 && ++word < masks.opens.size())
            bits = masks.opens[word];
        // No further '<': the tag at `open` is the block's last, already held in the summary's
        // tail.
        if (bits == 0)
            break;
        const std::size_t following = 64 * word + static_cast<std::size_t>(std::countr_zero(bits));
        bits &= bits - 1;
        const Tag tag = tagAt(bytes + open + 1);
        const std::uint64_t at = block.offset + open;
        if (tag == Tag::Cell) {
            const std::size_t close = nextBit(masks.closes, open + 1, following);
            const bool closed = close < following;
            std::int64_t value = 0;
            // The next tag is not looked up here: cell() uses it only to word faults that a closed
            // cell with a number cannot have. It is checked on its own turn, when the cell awaits
            // its end.
            if (closed && quickNumber(bytes + close + 1, bytes + following, value)) {
                going = reader.quickCell(value) || reader.unit(tag, Tag::CellEnd, at, Uncounted, true, nullptr, value, 0, 0);
            } else {
                // The slow way covers unclosed tags, blank cells and text that quickNumber() turns
                // down, and supplies the place and line for a fault.
                NumberText text(true);
                if (closed)
                    text.feed(bytes + close + 1, bytes + following);
                // firstAt() is UINT64_MAX when no byte of the text counts; adding it would wrap
                // the offset, so 0 stands in.
                going = reader.unit(tag, tagAt(bytes + following + 1), at, Uncounted, closed, &text, 0,
                                    block.offset + close + 1 + (text.firstAt() == UINT64_MAX ? 0 : text.firstAt()),
                                    lineAt(following) - text.lineFeedsSinceFirst());
            }
        } else if (tag == Tag::CellEnd) {
            // Other tags are passed over, unless a cell awaits its end, where they are a fault.
            going = reader.quickCellEnd() || reader.unit(tag, Tag::None, at, Uncounted, true, nullptr, 0, 0, 0);
        } else if (tag != Tag::Other || reader.structure().awaitingCellEnd) {
            going = reader.unit(tag, Tag::None, at, Uncounted, true, nullptr, 0, 0, 0);
        }
        open = following;
    }
    rows.blockEnd();
}

// Completes the tag still pending after the last block, then gives Square the order and the number
// of rows. A page may end without closing its table, but not inside a tag or a row.
void Html::finish(const Context& atEnd, std::uint64_t end, Square& square, Rows& rows)
{
    Structure s = atEnd.structure;
    const std::uint64_t line = atEnd.line;
    if (!s.ended) {
        const Unit& unit = atEnd.pending;
        if (unit.tag != Tag::None && !unit.closed) {
            square.fail(end, TagRank, line, s.inRow ? "the page ends inside a row" : "the page ends inside a tag");
            return;
        }
        Reader reader(s, square, rows, [line](std::uint64_t) { return line; });
        // A false result has two meanings: a fault, already reported, ends the work here, while
        // the end of the table lets it go on.
        if (!reader.unit(unit.tag, Tag::None, unit.start, line - unit.lineFeeds, unit.closed, &unit.text, 0, unit.start + 1,
                         line - unit.text.lineFeedsSinceFirst()) &&
            !reader.structure().ended)
            return;
        s = reader.structure();
        if (!s.ended && (s.inRow || s.awaitingCellEnd)) {
            square.fail(end, TagRank, line, "the page ends inside a row");
            return;
        }
        rows.blockEnd();
    }
    // No row has ended, so there is no order to set.
    if (s.order == 0) {
        square.fail(end, TagRank, 0, "no numbers");
        return;
    }
    square.setOrder(s.order);
    // Rows beyond the order are not counted, so the number of rows never exceeds it.
    square.setRows(std::min<std::int64_t>(s.rows, s.order));
}

// Collects the first n cell values from `offset` on. Row tags are not looked at, so n alone tells
// where to stop. Gives nothing if a cell does not read as a number or the input ends first.
std::optional<std::vector<std::int64_t>> Html::readRow(Input& input, std::uint64_t offset, int n)
{
    std::vector<std::int64_t> numbers;
    // Read in pieces of this many bytes and the lookahead, with zeros after them for the tag
    // names that a short read cuts off.
    constexpr std::size_t Piece = std::size_t{64} << 10;
    // A read fills at most Piece + Lookahead bytes, so at least Lookahead zeros follow, and a zero
    // ends a tag's name.
    std::vector<char> chunk(Piece + 2 * Lookahead);
    // A cell's text, after its tag's '>', up to the next '<'.
    bool inCell = false;
    // Set from a cell tag's '<' to its '>', after which inCell takes over. Both flags outlive a
    // piece, so a tag or a number may be cut at its end.
    bool inCellTag = false;
    NumberText text(true);
    for (;;) {
        const std::size_t size = input.readAgain(chunk.data(), Piece + Lookahead, offset);
        if (size == 0)
            return std::nullopt;
        // The last bytes are only for the names of tags that begin before them.
        const bool whole = size == Piece + Lookahead;
        // The lookahead bytes are not consumed: the offset moves on by `used`, and the next piece
        // starts with them. A '<' on the last used byte still finds its name in them.
        const std::size_t used = whole ? Piece : size;
        std::fill(chunk.begin() + static_cast<std::ptrdiff_t>(size), chunk.end(), '\0');
        const char* p = chunk.data();
        const char* const end = p + used;
        while (p < end) {
            if (inCellTag) {
                p = std::find(p, end, '>');
                if (p == end)
                    break;
                inCellTag = false;
                inCell = true;
                text = NumberText(true);
                ++p;
                continue;
            }
            const char* const open = std::find(p, end, '<');
            // Fed before the test for the piece's end, so that the part of a number before the cut
            // is not lost.
            if (inCell)
                text.feed(p, open);
            if (open == end)
                break;
            if (inCell) {
                if (text.kind() != NumberText::Kind::Value)
                    return std::nullopt;
                numbers.push_back(text.value());
                if (static_cast<int>(numbers.size()) == n)
                    return numbers;
                inCell = false;
            }
            inCellTag = tagAt(open + 1) == Tag::Cell;
            p = open + 1;
        }
        // Has to come before the next read, which overwrites the bytes just fed.
        text.detach();
        // A short read is taken as the end of the input, reached with fewer than n numbers.
        if (!whole)
            return std::nullopt;
        offset += used;
    }
}

}  // namespace check
