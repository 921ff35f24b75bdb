#include "check/CsvRows.h"

#include "check/Digits.h"
#include "check/PlainFields.h"
#include "check/Scan.h"
#include "check/Square.h"
#include "core/MagicSquare.h"

#include <algorithm>
#include <bit>
#include <span>

namespace check {
namespace {

using core::MagicSquare::MaxOrder;

// Two faults at one place: a field's own comes before its line's.
constexpr int FieldRank = 0;
constexpr int LineRank = 1;

// A line past the square's last row; an order past the largest is none, and its fault comes first.
bool pastLastRow(std::uint64_t line, int order)
{
    return line > 1 && line > static_cast<std::uint64_t>(order <= MaxOrder ? order : 0);
}

// The fault of a field that holds text but no number, where it is read whole and where it is cut
// by blocks alike.
std::string textFault(const NumberText& text, std::uint64_t line, int order)
{
    return pastLastRow(line, order) ? moreRowsThan(order) : text.failure();
}

// Reads the fields of one block in order, given where it starts.
class Reader {
public:
    // An order past the largest is none: the first line's fault comes first.
    Reader(const Csv::Context& at, int order, Square& square, Rows& rows)
        : line_(at.line), column_(at.column), order_(order <= MaxOrder ? order : 0), square_(square), rows_(rows)
    {
    }

    // A field, whole: its text read from `start`, ended at `end` by a comma or a line feed (or the
    // input's end). False once the rest of the block no longer counts.
    bool field(const NumberText& text, std::uint64_t start, std::uint64_t end, bool lineEnds)
    {
        const NumberText::Kind kind = text.kind();
        if (kind == NumberText::Kind::Value)
            return value(text.value(), start + text.firstAt(), end, lineEnds);
        return other(text, start, end, lineEnds);
    }

    // A field whose value is known.
    bool value(std::int64_t value, std::uint64_t at, std::uint64_t end, bool lineEnds)
    {
        // Most fields: a cell of a row past the first.
        if (plainRoom() > 0) [[likely]] {
            rows_.cell(static_cast<int>(line_ - 1), static_cast<int>(column_), value);
            if (!lineEnds) [[likely]] {
                ++column_;
                return true;
            }
            return fail(end, LineRank, numbersNot(static_cast<std::int64_t>(column_ + 1), order_));
        }
        return anyValue(value, at, end, lineEnds);
    }

    // How many of the next fields may be a row's plain cells, each ended by a comma: those of a row
    // past the first, before its last.
    std::size_t plainRoom() const
    {
        if (line_ > 1 && line_ <= static_cast<std::uint64_t>(order_) && column_ + 1 < static_cast<std::uint64_t>(order_))
            return static_cast<std::size_t>(static_cast<std::uint64_t>(order_) - 1 - column_);
        return 0;
    }
    // The plain cells just read, at the row and column given.
    int row() const { return static_cast<int>(line_ - 1); }
    int column() const { return static_cast<int>(column_); }
    void plainCells(std::size_t count) { column_ += count; }

private:
    bool pastLastRow() const { return check::pastLastRow(line_, order_); }

    [[gnu::noinline]] bool anyValue(std::int64_t value, std::uint64_t at, std::uint64_t end, bool lineEnds)
    {
        if (column_ >= MaxOrder)
            return fail(at, FieldRank, tooManyNumbers());
        if (line_ == 1) {
            square_.setFirst(static_cast<int>(column_), value);
        } else if (order_ == 0) {
            // The first line was too long to give an order: its fault comes first.
            return false;
        } else if (line_ <= static_cast<std::uint64_t>(order_)) {
            if (column_ < static_cast<std::uint64_t>(order_))
                rows_.cell(static_cast<int>(line_ - 1), static_cast<int>(column_), value);
        } else {
            return fail(at, FieldRank, moreRowsThan(order_));
        }
        return next(end, lineEnds);
    }

    [[gnu::noinline]] bool other(const NumberText& text, std::uint64_t start, std::uint64_t end, bool lineEnds)
    {
        if (!text.blank())
            return fail(start + text.firstAt(), FieldRank, textFault(text, line_, order_));
        const bool empty = text.kind() == NumberText::Kind::Empty;
        if (column_ == 0 && lineEnds && empty) {
            // A blank line: after the last row, as many as may be; before it, none.
            if (pastLastRow()) {
                ++line_;
                return true;
            }
            return fail(end, FieldRank,
                        line_ == 1 ? "no numbers" : noNumbersForRow(static_cast<std::int64_t>(line_), order_));
        }
        const std::uint64_t at = empty ? end : start + text.firstAt();
        if (pastLastRow())
            return fail(at, FieldRank, moreRowsThan(order_));
        if (column_ >= MaxOrder)
            return fail(at, FieldRank, tooManyNumbers());
        return fail(at, FieldRank, blankCell("field", static_cast<std::int64_t>(column_ + 1)));
    }

    bool next(std::uint64_t end, bool lineEnds)
    {
        if (!lineEnds) {
            ++column_;
            return true;
        }
        const std::uint64_t count = column_ + 1;
        if (line_ == 1) {
            order_ = static_cast<int>(count);
        } else {
            rows_.rowEnd(static_cast<int>(line_ - 1));
            if (count != static_cast<std::uint64_t>(order_))
                return fail(end, LineRank, numbersNot(static_cast<std::int64_t>(count), order_));
        }
        square_.setRowStart(static_cast<std::int64_t>(line_), end + 1);
        ++line_;
        column_ = 0;
        return true;
    }

    [[gnu::noinline]] bool fail(std::uint64_t at, int rank, const std::string& what)
    {
        square_.fail(at, rank, line_, what);
        return false;
    }

    std::uint64_t line_;
    std::uint64_t column_;
    int order_;
    Square& square_;
    Rows& rows_;
};

// The next comma or line feed at or after `from`; the block's size when there is none.
std::size_t nextSeparator(const Csv::Masks& masks, std::size_t from, std::size_t size)
{
    return Scan::nextBit([&](std::size_t w) { return masks.lineFeeds[w] | masks.commas[w]; }, from, size);
}

bool isLineFeed(const Csv::Masks& masks, std::size_t at)
{
    return (masks.lineFeeds[at / 64] >> (at % 64)) & 1;
}

}  // namespace

Csv::Summary Csv::summarize(const Block& block, Masks& masks) const
{
    const std::size_t words = Scan::words(block.size);
    masks.words = words;
    for (std::vector<std::uint64_t>* mask : {&masks.lineFeeds, &masks.commas, &masks.digits, &masks.blanks}) {
        mask->resize(words + 1);
        mask->back() = 0;
    }
    Scan::csvMarks(block.bytes, block.size, {masks.lineFeeds.data(), masks.commas.data(), masks.digits.data(), masks.blanks.data()},
                   separator);
    Summary summary;
    std::size_t lastSeparator = 0;
    std::size_t firstLineFeed = words;  // the words holding the first and the last
    std::size_t lastLineFeed = 0;
    for (std::size_t w = 0; w < words; ++w) {
        const std::uint64_t separators = masks.lineFeeds[w] | masks.commas[w];
        if (separators)
            lastSeparator = 64 * w + 63 - static_cast<std::size_t>(std::countl_zero(separators));
        if (masks.lineFeeds[w]) {
            firstLineFeed = std::min(firstLineFeed, w);
            lastLineFeed = w;
        }
        summary.separated |= separators != 0;
    }
    // The commas counted by words, whole where they can be.
    const auto commas = [&](std::size_t from, std::size_t to) { return Scan::countBits(masks.commas.data() + from, to - from); };
    const auto bits = [](std::uint64_t word) { return Scan::countBits(&word, 1); };
    summary.lineFeeds = Scan::countBits(masks.lineFeeds.data(), words);
    if (summary.lineFeeds == 0) {
        summary.commasAfter = commas(0, words);
    } else {
        const std::uint64_t first = masks.lineFeeds[firstLineFeed];
        summary.commasBefore = commas(0, firstLineFeed) + bits(masks.commas[firstLineFeed] & ((first & (0 - first)) - 1));
        const int last = 63 - std::countl_zero(masks.lineFeeds[lastLineFeed]);
        summary.commasAfter = (last == 63 ? 0 : bits(masks.commas[lastLineFeed] >> (last + 1))) + commas(lastLineFeed + 1, words);
    }
    if (summary.separated) {
        summary.tail.feed(block.bytes + lastSeparator + 1, block.bytes + block.size);
        summary.tail.detach();
        summary.tailStart = block.offset + lastSeparator + 1;
    }
    return summary;
}

Csv::Context Csv::after(const Context& at, const Summary& summary, const Block& block, Square& square)
{
    Context next;
    next.line = at.line + summary.lineFeeds;
    next.column = summary.lineFeeds > 0 ? summary.commasAfter : at.column + summary.commasAfter;
    next.order = at.order;
    if (at.order == 0 && summary.lineFeeds > 0)
        next.order = static_cast<int>(std::min<std::uint64_t>(at.column + summary.commasBefore + 1, MaxOrder + 1));
    if (summary.separated) {
        next.pending = summary.tail;
        next.pendingStart = summary.tailStart;
        return next;
    }
    next.pending = at.pending;
    next.pendingStart = at.pendingStart;
    next.pending.feed(block.bytes, block.bytes + block.size);
    next.pending.detach();
    if (next.pending.settled())
        square.fail(next.pendingStart + next.pending.firstAt(), FieldRank, at.line, textFault(next.pending, at.line, at.order));
    return next;
}

void Csv::read(const Block& block, const Masks& masks, const Summary& summary, const Context& at,
               const Context& next, Square& square, Rows& rows)
{
    if (!summary.separated)
        return;
    const int order = at.order != 0 ? at.order : next.order;
    Reader reader(at, order, square, rows);
    const char* const bytes = block.bytes;
    // The field begun before the block ends at its first separator; the one after its last is
    // the next block's.
    std::size_t separator = nextSeparator(masks, 0, block.size);
    NumberText pending = at.pending;
    pending.feed(bytes, bytes + separator);
    bool going = reader.field(pending, at.pendingStart, block.offset + separator, isLineFeed(masks, separator));
    std::size_t from = separator + 1;
    const PlainFieldsReader plainFields = plainFieldsReader();
    const FieldMasks fieldMasks{masks.commas.data(), masks.digits.data(), masks.blanks.data(), masks.words};
    FieldShape shape;
    while (going) {
        // Most fields: a row's plain cells, read in runs straight into the tally's batch.
        for (std::size_t most; (most = reader.plainRoom()) > 0;) {
            const std::span<std::int64_t> room = rows.room(reader.row(), reader.column());
            const std::size_t wanted = std::min(room.size(), most);
            const std::size_t count = plainFields(bytes, fieldMasks, from, room.data(), wanted, shape);
            rows.added(count);
            reader.plainCells(count);
            if (count < wanted || wanted == most)
                break;
        }
        // Any other field, one at a time.
        separator = nextSeparator(masks, from, block.size);
        if (separator == block.size)
            break;
        const bool lineEnds = isLineFeed(masks, separator);
        const std::uint64_t end = block.offset + separator;
        std::int64_t value;
        if (quickNumber(bytes + from, bytes + separator, value)) {
            going = reader.value(value, block.offset + from, end, lineEnds);
        } else {
            NumberText text;
            text.feed(bytes + from, bytes + separator);
            going = reader.field(text, block.offset + from, end, lineEnds);
        }
        from = separator + 1;
    }
    rows.blockEnd();
}

void Csv::finish(const Context& atEnd, std::uint64_t end, Square& square, Rows& rows)
{
    Reader reader(atEnd, atEnd.order, square, rows);
    // The last line, when the input ends without its line feed.
    const bool lastLineHolds = atEnd.pending.kind() != NumberText::Kind::Empty || atEnd.column > 0;
    if (lastLineHolds && !reader.field(atEnd.pending, atEnd.pendingStart, end, true))
        return;
    rows.blockEnd();
    if (atEnd.order == 0) {
        if (atEnd.line == 1 && lastLineHolds)
            square.setOrder(static_cast<int>(atEnd.column + 1));
        else
            return;
    }
    const std::uint64_t lines = lastLineHolds ? atEnd.line : atEnd.line - 1;
    square.setRows(static_cast<std::int64_t>(std::min<std::uint64_t>(lines, static_cast<std::uint64_t>(square.order()))));
}

std::optional<std::vector<std::int64_t>> Csv::readRow(Input& input, std::uint64_t offset, int n) const
{
    std::vector<std::int64_t> numbers;
    std::vector<char> chunk(std::size_t{64} << 10);
    NumberText text;
    for (;;) {
        const std::size_t size = input.readAgain(chunk.data(), chunk.size(), offset);
        const char* p = chunk.data();
        const char* const end = p + size;
        while (p < end) {
            const char* const fieldEnd = std::find_if(p, end, [this](char c) { return c == separator || c == '\n'; });
            text.feed(p, fieldEnd);
            if (fieldEnd == end)
                break;
            if (text.kind() != NumberText::Kind::Value)
                return std::nullopt;
            numbers.push_back(text.value());
            if (static_cast<int>(numbers.size()) == n)
                return numbers;
            text = NumberText();
            p = fieldEnd + 1;
        }
        text.detach();
        if (size < chunk.size())
            break;
        offset += size;
    }
    // The last row, without its line feed.
    if (text.kind() == NumberText::Kind::Value)
        numbers.push_back(text.value());
    return static_cast<int>(numbers.size()) == n ? std::optional(numbers) : std::nullopt;
}

}  // namespace check
