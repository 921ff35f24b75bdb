#include "check/Layouts.h"

#include "check/Numbers.h"
#include "check/PlainFields.h"
#include "check/Scan.h"
#include "check/Square.h"
#include "core/MagicSquare.h"
#include "core/MessageText.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace check {
namespace {

using core::MagicSquare::MaxOrder;

constexpr int End = -1;
// The longest first line, or header, held whole to find the layout from: far more than the most
// numbers a square here can have take.
constexpr std::size_t MostLineBytes = std::size_t{64} << 20;

[[noreturn]] void fault(std::uint64_t line, const std::string& what)
{
    throw NotASquare(line == 0 ? what : "line " + std::to_string(line) + ": " + what);
}

bool isDigit(int c)
{
    return c >= '0' && c <= '9';
}

char lower(int c)
{
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
}

// The input's bytes in order, a block at a time, with the line each stands on.
class Stream {
public:
    // Room for a block, and before it for what a block leaves untaken when the next is joined to it.
    Stream(Input& input, std::uint64_t line)
        : input_(input), room_(new char[input.blockBytes() + input.room()]), line_(line)
    {
    }

    int peek()
    {
        while (p_ == end_)
            if (!refill())
                return End;
        return static_cast<unsigned char>(*p_);
    }
    int get()
    {
        const int c = peek();
        if (c != End) {
            ++p_;
            line_ += c == '\n';
        }
        return c;
    }
    std::uint64_t line() const { return line_; }
    // Which block is in hand, counted from 1.
    std::uint64_t blocks() const { return blocks_; }
    // The bytes of the block in hand not yet taken, or of the next; none at the input's end.
    std::string_view available()
    {
        if (peek() == End)
            return {};
        return {p_, static_cast<std::size_t>(end_ - p_)};
    }
    // Takes bytes of those available, counting the line feeds among them where there may be any.
    void advance(std::size_t count, bool lineFeeds = true)
    {
        if (lineFeeds)
            line_ += static_cast<std::uint64_t>(std::count(p_, p_ + count, '\n'));
        p_ += count;
    }
    // Moves the bytes not yet taken before the next block, read in after them, so that a line the
    // block in hand ends inside is in hand whole; false at the input's end, or where they are more
    // than a block. Either way the bytes in hand stay as they were.
    bool join()
    {
        const auto tail = static_cast<std::size_t>(end_ - p_);
        if (ended_ || tail > input_.blockBytes())
            return false;
        char* const block = blockRoom();
        std::memmove(block - tail, p_, tail);
        p_ = block - tail;
        end_ = block;
        if (!refill())
            return false;
        p_ = block - tail;
        return true;
    }
    // Up to the next `c` or the input's end, without taking it.
    void skipTo(char c)
    {
        while (peek() != End && peek() != c)
            runBefore(c);
    }
    // The bytes before the next `c` in the block in hand, or to its end.
    std::string_view runBefore(char c)
    {
        if (peek() == End)
            return {};
        const char* const found = static_cast<const char*>(std::memchr(p_, c, static_cast<std::size_t>(end_ - p_)));
        const char* const to = found ? found : end_;
        const std::string_view run(p_, static_cast<std::size_t>(to - p_));
        line_ += static_cast<std::uint64_t>(std::count(p_, to, '\n'));
        p_ = to;
        return run;
    }

private:
    char* blockRoom() const { return room_.get() + input_.blockBytes(); }

    bool refill()
    {
        if (ended_)
            return false;
        Block block;
        if (!input_.next(blockRoom(), block)) {
            ended_ = true;
            return false;
        }
        p_ = block.bytes;
        end_ = p_ + block.size;
        ended_ = block.last;
        ++blocks_;
        return true;
    }

    Input& input_;
    std::unique_ptr<char[]> room_;
    const char* p_ = nullptr;
    const char* end_ = nullptr;
    bool ended_ = false;
    std::uint64_t blocks_ = 0;
    std::uint64_t line_;
};

// A line held whole, read as the stream is.
class LineSource {
public:
    LineSource(std::string_view bytes, std::uint64_t line) : bytes_(bytes), line_(line) {}
    int peek() const { return at_ < bytes_.size() ? static_cast<unsigned char>(bytes_[at_]) : End; }
    int get()
    {
        const int c = peek();
        at_ += c != End;
        line_ += c == '\n';
        return c;
    }
    std::uint64_t line() const { return line_; }
    std::string_view available() const { return bytes_.substr(at_); }
    void advance(std::size_t count, bool lineFeeds = true)
    {
        if (lineFeeds)
            line_ += static_cast<std::uint64_t>(std::count(bytes_.begin() + at_, bytes_.begin() + at_ + count, '\n'));
        at_ += count;
    }
    void skipTo(char c) { runBefore(c); }
    std::string_view runBefore(char c)
    {
        const std::size_t to = std::min(bytes_.find(c, at_), bytes_.size());
        const std::string_view run = bytes_.substr(at_, to - at_);
        line_ += static_cast<std::uint64_t>(std::count(run.begin(), run.end(), '\n'));
        at_ = to;
        return run;
    }

private:
    std::string_view bytes_;
    std::size_t at_ = 0;
    std::uint64_t line_;
};

// The next line, up to its line feed (left out), held whole; false at the input's end.
bool holdLine(Stream& in, std::string& line)
{
    line.clear();
    if (in.peek() == End)
        return false;
    for (;;) {
        const std::string_view run = in.runBefore('\n');
        line += run;
        if (line.size() > MostLineBytes)
            fault(in.line(), tooManyNumbers());
        const int c = in.get();
        if (c == '\n' || c == End)
            return true;
        line += static_cast<char>(c);
    }
}

// ---- Text: fields separated by a comma, a semicolon, a tab or a run of blanks -------------------

enum class Separator { Comma, Semicolon, Tab, Blanks };

// The separator a line's fields are split by: the first of ';', ',' and a tab outside quotes, in that
// order, so that a file of semicolons whose numbers hold commas is not split at them; else blanks.
// A tab counts only between two fields that hold something: tabs around one number are blanks.
Separator separatorOf(std::string_view line)
{
    bool quoted = false;
    bool comma = false;
    bool tab = false;
    bool held = false;  // a byte that is no blank has come
    bool tabAfter = false;  // and a tab after it
    for (const char c : line) {
        if (c == '"')
            quoted = !quoted;
        if (quoted)
            continue;
        if (c == ';')
            return Separator::Semicolon;
        comma |= c == ',';
        if (c == '\t') {
            tabAfter = held;
        } else if (!isBlank(c)) {
            tab |= tabAfter;
            held = true;
        }
    }
    return comma ? Separator::Comma : tab ? Separator::Tab : Separator::Blanks;
}

// A line of one field and tabs around it, which may be a row of tabs with empty fields: "\t\t3", "2\t\t".
bool oneFieldAmongTabs(std::string_view line)
{
    return separatorOf(line) == Separator::Blanks && line.find('\t') != std::string_view::npos &&
           line.find(' ') == std::string_view::npos;
}

// Reads one line's fields into onField(text, line), each as NumberText has it; the line feed is
// taken. Gives false at the input's end, with nothing read.
template <class Source, class OnField>
bool splitLine(Source& in, Separator separator, OnField onField)
{
    if (in.peek() == End)
        return false;
    const char mark = separator == Separator::Comma ? ',' : separator == Separator::Semicolon ? ';' : '\t';
    const bool byBlanks = separator == Separator::Blanks;
    // The bytes that may end a field, or begin a quote: the rest are passed over a table look-up each.
    std::array<bool, 256> stops{};
    for (const char c : byBlanks ? std::string_view(" \t\r\n\"") : std::string_view{&mark, 1})
        stops[static_cast<unsigned char>(c)] = true;
    stops['\n'] = stops['"'] = true;
    for (;;) {
        if (byBlanks) {
            for (std::string_view bytes; !(bytes = in.available()).empty();) {
                const std::size_t blanks = std::find_if(bytes.begin(), bytes.end(), [](char c) { return !isBlank(c); }) - bytes.begin();
                in.advance(blanks, false);
                if (blanks < bytes.size())
                    break;
            }
            if (in.peek() == '\n' || in.peek() == End) {
                in.get();
                return true;
            }
        }
        NumberText text;
        const std::uint64_t line = in.line();
        // A quote opens a field that begins with it; inside, "" is a quote and one alone closes.
        bool quoted = false;
        bool quotedAny = false;
        bool closed = false;  // by the byte before
        bool begun = false;
        bool first = true;  // the field's first piece
        bool judged = false;
        for (;;) {
            const std::string_view bytes = in.available();
            std::size_t k = 0;
            if (!quoted && !closed) {
                while (k < bytes.size() && !stops[static_cast<unsigned char>(bytes[k])])
                    ++k;
                if (k < bytes.size() && bytes[k] == '"')
                    k = 0;  // read byte by byte, with its quotes
                else
                    begun |= std::any_of(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(k),
                                         [](char c) { return !isBlank(c); });
            }
            for (; k < bytes.size(); ++k) {
                const char c = bytes[k];
                if (c == '"' && (quoted || closed || !begun)) {
                    closed = quoted;
                    quoted = !quoted;
                    quotedAny = true;
                } else {
                    closed = false;
                    if (!quoted && (c == '\n' || (byBlanks ? isBlank(c) : c == mark)))
                        break;
                }
                begun |= !isBlank(c);
            }
            // A field whole in the bytes in hand, with room after it, is read at once.
            if (first && k < bytes.size() && bytes.size() - k >= 16 && !quotedAny)
                text.feedWhole(bytes.data(), bytes.data() + k);
            else
                text.feed(bytes.data(), bytes.data() + k);
            text.detach();
            // Only a quoted field holds line feeds.
            in.advance(k, quotedAny);
            first = false;
            if (k == bytes.size() && !bytes.empty()) {
                // A field that holds no number is judged once more of it cannot change its words, so
                // that an endless one is answered; the rest of it is passed over.
                if (!judged && text.settled()) {
                    judged = true;
                    onField(text, line);
                }
                continue;
            }
            if (!judged)
                onField(text, line);
            const int c = in.peek();
            if (c == End)
                return true;
            if (c == '\n') {
                in.get();
                return true;
            }
            if (!byBlanks)
                in.get();
            break;
        }
    }
}

// Whether a field's text is a number, whole or not.
bool numberLike(const NumberText& text)
{
    const NumberText::Kind kind = text.kind();
    return kind == NumberText::Kind::Value || kind == NumberText::Kind::NotWhole || kind == NumberText::Kind::OutOfRange;
}

// What a first line's fields are, split as the line's own separator has it.
struct LineFields {
    int count = 0;
    bool firstEmpty = false;
    bool firstText = false;  // a field that is no number and no blank: a row's name
    bool anyNumber = false;
    bool anyText = false;
    bool countsFromZero = true;  // the fields after the first are 0, 1, 2, ...
};

LineFields fieldsOf(std::string_view line, Separator separator)
{
    LineFields fields;
    LineSource source(line, 0);
    splitLine(source, separator, [&](const NumberText& text, std::uint64_t) {
        const bool number = numberLike(text);
        if (fields.count == 0) {
            fields.firstEmpty = text.kind() == NumberText::Kind::Empty;
            fields.firstText = text.kind() == NumberText::Kind::NotANumber;
        } else if (text.kind() != NumberText::Kind::Value || text.value() != fields.count - 1) {
            fields.countsFromZero = false;
        }
        fields.anyNumber |= number;
        fields.anyText |= text.kind() == NumberText::Kind::NotANumber;
        ++fields.count;
    });
    return fields;
}

// A header: a line with no number in it (R's "V1" "V2", a spreadsheet's titles), or an empty
// field and then the numbers of the columns from 0 (a data frame's index and column names).
bool isHeader(const LineFields& fields)
{
    return (!fields.anyNumber && fields.anyText) || (fields.firstEmpty && fields.count > 1 && fields.countsFromZero);
}

// The rows of a square, cell by cell in order, with the faults of their count and length.
class RowsOf {
public:
    RowsOf(RowSink& sink, bool blanksAllowed, const char* noun) : sink_(sink), blanksAllowed_(blanksAllowed), noun_(noun) {}

    int order() const { return order_; }
    bool pastLastRow() const { return order_ > 0 && rows_ >= order_; }

    void cell(const NumberText& text, std::uint64_t line)
    {
        if (column_ >= MaxOrder)
            fault(line, tooManyNumbers());
        const NumberText::Kind kind = text.kind();
        if (kind == NumberText::Kind::Value) {
            store(text.value());
        } else if (text.blank()) {
            if (!blanksAllowed_)
                fault(line, blankCell(noun_, column_ + 1));
            blanks_.push_back(column_);
            store(0);
        } else {
            fault(line, text.failure());
        }
    }
    // A row has ended on a line; an empty one is no row.
    void rowEnd(std::uint64_t line)
    {
        const int count = column_;
        column_ = 0;
        counted(count, line);
        sink_.row(rows_++, numbers_, blanks_);
        blanks_.clear();
    }
    // A whole row on one line, its numbers (0 for a blank) and blank columns, with the faults that
    // its cells one by one and its end would give.
    void wholeRow(std::span<const std::int64_t> numbers, std::span<const int> blanks, std::uint64_t line)
    {
        if (!blanksAllowed_ && !blanks.empty() && blanks.front() < MaxOrder)
            fault(line, blankCell(noun_, blanks.front() + 1));
        if (numbers.size() > std::size_t{MaxOrder})
            fault(line, tooManyNumbers());
        if (order_ == 0)
            numbers_.assign(numbers.begin(), numbers.end());
        counted(static_cast<int>(numbers.size()), line);
        sink_.row(rows_++, numbers, blanks);
    }
    void emptyRow(std::uint64_t line)
    {
        if (order_ == 0)
            fault(line, "no numbers");
        if (rows_ < order_)
            fault(line, noNumbersForRow(rows_ + 1, order_));
    }
    // The input has ended.
    int finish() const
    {
        if (order_ == 0)
            fault(0, "no numbers");
        if (rows_ < order_)
            fault(0, rowsNot(rows_, order_));
        return order_;
    }

private:
    void counted(int count, std::uint64_t line)
    {
        if (order_ == 0) {
            order_ = count;
            numbers_.resize(static_cast<std::size_t>(count));
        } else if (count != order_) {
            fault(line, numbersNot(count, order_));
        }
    }
    void store(std::int64_t value)
    {
        if (order_ == 0)
            numbers_.push_back(value);
        else if (column_ < order_)
            numbers_[static_cast<std::size_t>(column_)] = value;
        ++column_;
    }

    RowSink& sink_;
    const bool blanksAllowed_;
    const char* noun_;
    int order_ = 0;
    int rows_ = 0;
    int column_ = 0;
    std::vector<std::int64_t> numbers_;
    std::vector<int> blanks_;
};

// One line of text as a row: its fields, the first perhaps the row's name.
class TextLine {
public:
    TextLine(RowsOf& rows, bool named) : rows_(rows), named_(named) {}

    // Gives false at the input's end.
    template <class Source>
    bool read(Source& in, Separator separator)
    {
        fields_ = 0;
        cells_ = 0;
        empties_ = 0;
        const std::uint64_t line = in.line();
        if (!splitLine(in, separator, [&](const NumberText& text, std::uint64_t at) { field(text, at); }))
            return false;
        // A line of blanks, or of one empty field: no row.
        if (cells_ == 0 && empties_ <= 1) {
            if (!rows_.pastLastRow())
                rows_.emptyRow(line);
            return true;
        }
        if (rows_.pastLastRow())
            fault(line, moreRowsThan(rows_.order()));
        blankCells(line);
        rows_.rowEnd(line);
        return true;
    }

private:
    void field(const NumberText& text, std::uint64_t line)
    {
        if (named_ && fields_++ == 0)
            return;
        // Empty fields at the line's start may be all it holds: told as blank cells once more comes.
        if (cells_ == 0 && text.kind() == NumberText::Kind::Empty) {
            ++empties_;
            return;
        }
        if (rows_.pastLastRow())
            fault(line, moreRowsThan(rows_.order()));
        blankCells(line);
        rows_.cell(text, line);
        ++cells_;
    }

    void blankCells(std::uint64_t line)
    {
        for (; empties_ > 0; --empties_, ++cells_)
            rows_.cell(NumberText(), line);
    }

    RowsOf& rows_;
    const bool named_;
    int fields_ = 0;
    int cells_ = 0;
    int empties_ = 0;
};

// Lines of plain fields, as Kelvane writes them: integers, empty fields and blanks' marks, with
// blanks around them, split by one separator. The block's line feeds, separators, digits and blanks
// are found by the masks of Scan::csvMarks; runs of fields of digits alone are read from the masks
// several at a time (PlainFields.h), and any other field's few bytes at once. A line the block in
// hand ends inside is read with the next block joined to it. A line of anything else, or one
// longer than a block, is left to splitLine, which reads it as it reads every line.
class PlainLines {
public:
    PlainLines(RowsOf& rows, char mark) : rows_(rows), mark_(mark), plainFields_(plainFieldsReader()) {}

    // Reads the next line where it is plain; false, with nothing taken, where it is not.
    bool read(Stream& in)
    {
        const std::string_view bytes = in.available();
        if (bytes.empty())
            return false;
        if (in.blocks() != maskedBlock_)
            mask(bytes, in.blocks());
        std::size_t from = static_cast<std::size_t>(bytes.data() - masked_);
        std::size_t lineFeed = Scan::nextBit([&](std::size_t w) { return lineFeedMask_[w]; }, from, maskedSize_);
        if (lineFeed == maskedSize_) {
            // The block in hand ends inside the line: with the next joined to it, the line is whole.
            if (!in.join())
                return false;
            mask(in.available(), in.blocks());
            from = 0;
            lineFeed = Scan::nextBit([&](std::size_t w) { return lineFeedMask_[w]; }, from, maskedSize_);
            if (lineFeed == maskedSize_)
                return false;
        }
        // A CR before the line feed is a blank after the last field.
        const std::size_t end = lineFeed > from && masked_[lineFeed - 1] == '\r' ? lineFeed - 1 : lineFeed;
        if (!split(from, end))
            return false;
        const std::uint64_t line = in.line();
        in.advance(lineFeed - from, false);
        in.get();
        hand(line);
        return true;
    }

private:
    void mask(std::string_view bytes, std::uint64_t block)
    {
        const std::size_t words = Scan::words(bytes.size());
        std::vector<std::uint64_t>* const masks[] = {&lineFeedMask_, &separatorMask_, &digitMask_, &blankMask_};
        // A clear word past the last, as the runs of plain fields read them.
        for (std::vector<std::uint64_t>* mask : masks) {
            if (mask->size() < words + 1)
                mask->resize(words + 1);
            (*mask)[words] = 0;
        }
        Scan::csvMarks(bytes.data(), bytes.size(), {lineFeedMask_.data(), separatorMask_.data(), digitMask_.data(), blankMask_.data()},
                       mark_);
        masked_ = bytes.data();
        maskedSize_ = bytes.size();
        maskedBlock_ = block;
        fieldMasks_ = {separatorMask_.data(), digitMask_.data(), blankMask_.data(), words};
    }

    // Reads the fields of the line's bytes [from, end); false where one is not plain.
    bool split(std::size_t from, std::size_t end)
    {
        fields_ = 0;
        blanks_.clear();
        emptyFields_ = 0;
        if (from == end)
            return true;
        for (std::size_t at = from;;) {
            // Where single spaces part the fields, none has blanks around it: each is read alone.
            if (mark_ != ' ')
                plainRun(at);
            const std::size_t stop = Scan::nextBit([&](std::size_t w) { return separatorMask_[w]; }, at, end);
            if (!field(masked_ + at, masked_ + stop))
                return false;
            if (stop == end)
                return true;
            at = stop + 1;
        }
    }

    bool field(const char* p, const char* end)
    {
        // Blanks around a number, as ", 7" and "7\r"; between runs of blanks, none.
        if (mark_ != ' ') {
            while (p != end && isBlank(*p))
                ++p;
            while (p != end && isBlank(end[-1]))
                --end;
        }
        if (p == end || (end - p == 1 && (*p == '_' || *p == '.' || *p == '?' || *p == 'x'))) {
            // Runs of blanks hold no empty field.
            if (p == end && mark_ == ' ')
                return false;
            emptyFields_ += p == end;
            blanks_.push_back(static_cast<int>(fields_));
            put(0);
            return true;
        }
        const bool negative = *p == '-';
        p += *p == '-' || *p == '+';
        // Up to 18 digits cannot overflow; longer ones are read by NumberText.
        if (p == end || end - p > 18)
            return false;
        std::int64_t value = 0;
        for (; end - p > 8; ++p) {
            const unsigned digit = static_cast<unsigned char>(*p) - unsigned{'0'};
            if (digit > 9)
                return false;
            value = value * 10 + digit;
        }
        const std::optional<std::uint64_t> last = eightDigits(p, static_cast<unsigned>(end - p));
        if (!last)
            return false;
        value = value * pow10(static_cast<unsigned>(end - p)) + static_cast<std::int64_t>(*last);
        put(negative ? -value : value);
        return true;
    }

    // The plain fields from `at` on, each ended by a separator before the line's end (a field that
    // holds the line feed is none), moving `at` past them.
    void plainRun(std::size_t& at)
    {
        for (;;) {
            if (fields_ == numbers_.size())
                numbers_.resize(2 * fields_ + 64);
            const std::size_t room = numbers_.size() - fields_;
            const std::size_t read = plainFields_(masked_, fieldMasks_, at, numbers_.data() + fields_, room, shape_);
            fields_ += read;
            if (read < room)
                return;
        }
    }

    void put(std::int64_t value)
    {
        if (fields_ == numbers_.size())
            numbers_.resize(2 * fields_ + 64);
        numbers_[fields_++] = value;
    }

    static std::int64_t pow10(unsigned digits)
    {
        static constexpr std::array<std::int64_t, 9> powers{1, 10, 100, 1'000, 10'000, 100'000, 1'000'000, 10'000'000, 100'000'000};
        return powers[digits];
    }

    // The value of 1 to 8 digits at p, from one 64-bit word, or nothing where a byte is no digit;
    // the 8 bytes from p are readable. The word's bytes are checked and combined in pairs, then in
    // fours, then all, by three multiplications: Lemire's "Fast 8-digit parsing" (2018).
    static std::optional<std::uint64_t> eightDigits(const char* p, unsigned digits)
    {
        std::uint64_t word;
        std::memcpy(&word, p, sizeof word);
        if constexpr (std::endian::native == std::endian::big)
            word = __builtin_bswap64(word);
        constexpr std::uint64_t zeros = 0x3030303030303030;
        // The digits last in the word, '0's before them.
        const unsigned padding = 8 * (8 - digits);
        word = (word << padding) | (zeros & ~(~std::uint64_t{0} << padding));
        // Each byte's high half is 3, and adding 6 to its low half carries nothing into the high.
        constexpr std::uint64_t highs = 0xF0F0F0F0F0F0F0F0;
        if (((word & highs) | (((word + 0x0606060606060606) & highs) >> 4)) != 0x3333333333333333)
            return std::nullopt;
        word -= zeros;
        word = word * 10 + (word >> 8);
        word = (((word & 0x000000FF000000FF) * (100 + (std::uint64_t{1'000'000} << 32))) +
                (((word >> 16) & 0x000000FF000000FF) * (1 + (std::uint64_t{10'000} << 32)))) >> 32;
        return word;
    }

    // The line's fields to the rows, as TextLine hands them.
    void hand(std::uint64_t line)
    {
        // No field, or one empty: no row.
        if (fields_ == 0 || (fields_ == 1 && emptyFields_ == 1)) {
            if (!rows_.pastLastRow())
                rows_.emptyRow(line);
            return;
        }
        if (rows_.pastLastRow())
            fault(line, moreRowsThan(rows_.order()));
        rows_.wholeRow(std::span(numbers_.data(), fields_), blanks_, line);
    }

    RowsOf& rows_;
    const char mark_;
    const PlainFieldsReader plainFields_;
    // The masks of the block in hand, from where they were made.
    std::vector<std::uint64_t> lineFeedMask_;
    std::vector<std::uint64_t> separatorMask_;
    std::vector<std::uint64_t> digitMask_;
    std::vector<std::uint64_t> blankMask_;
    FieldMasks fieldMasks_{};
    FieldShape shape_;
    const char* masked_ = nullptr;
    std::size_t maskedSize_ = 0;
    std::uint64_t maskedBlock_ = 0;
    // The line's fields_ fields, numbers_ from the first: 0 for a blank.
    std::vector<std::int64_t> numbers_;
    std::size_t fields_ = 0;
    std::vector<int> blanks_;
    int emptyFields_ = 0;
};

int readText(Stream& in, const Input::Start& start, RowSink& sink, bool blanksAllowed, bool plainLines)
{
    if (start.lineFeeds > 0)
        fault(1, "no numbers");
    // Comments before the first row, as Octave's text format begins.
    while (in.peek() == '#') {
        in.skipTo('\n');
        in.get();
    }
    std::string header;
    std::string first;
    std::uint64_t headerLine = in.line();
    if (!holdLine(in, header))
        fault(0, "no numbers");
    std::uint64_t firstLine = headerLine;
    // By the line's own separator, or by tabs: pandas' "\t0" of one column has no tab between two fields.
    if (isHeader(fieldsOf(header, separatorOf(header))) || (oneFieldAmongTabs(header) && isHeader(fieldsOf(header, Separator::Tab)))) {
        firstLine = in.line();
        if (!holdLine(in, first))
            fault(0, "no numbers");
    } else {
        std::swap(header, first);
        headerLine = 0;
    }
    Separator separator = separatorOf(first);
    // Tabs around one field alone are blanks, or the empty fields of a row of tabs: the next row tells.
    std::string second;
    const std::uint64_t secondLine = in.line();
    const bool heldSecond = oneFieldAmongTabs(first) && holdLine(in, second);
    if (heldSecond && separatorOf(second) == Separator::Tab)
        separator = Separator::Tab;
    bool named = false;
    if (headerLine != 0) {
        const LineFields titles = fieldsOf(header, separator);
        const LineFields cells = fieldsOf(first, separator);
        // A first row as long as the header is named only by a name: a blank there is a cell.
        named = titles.firstEmpty || cells.count == titles.count + 1 || (cells.count == titles.count && cells.firstText);
    }
    RowsOf rows(sink, blanksAllowed, "field");
    TextLine line(rows, named);
    LineSource held(first, firstLine);
    line.read(held, separator);
    if (heldSecond) {
        LineSource next(second, secondLine);
        line.read(next, separator);
    }
    // Rows of names are read by splitLine alone.
    std::optional<PlainLines> plain;
    if (plainLines && !named)
        plain.emplace(rows, separator == Separator::Comma       ? ','
                            : separator == Separator::Semicolon ? ';'
                            : separator == Separator::Tab       ? '\t'
                                                                : ' ');
    while ((plain && plain->read(in)) || line.read(in, separator)) {
    }
    return rows.finish();
}

// ---- JSON: an array of rows, each an array of numbers -------------------------------------------

bool isJsonBlank(int c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

int readJson(Stream& in, RowSink& sink, bool blanksAllowed)
{
    const auto skipBlanks = [&] {
        while (isJsonBlank(in.peek()))
            in.get();
    };
    const auto unexpected = [&](const char* wanted) {
        const std::uint64_t line = in.line();
        std::string seen;
        while (seen.size() < 25 && in.peek() != End && !isJsonBlank(in.peek()))
            seen += static_cast<char>(in.get());
        fault(line, seen.empty() ? std::string("the input ends where ") + wanted + " should be"
                                 : core::MessageText::excerpt(seen) + " stands where " + wanted + " should be");
    };
    RowsOf rows(sink, blanksAllowed, "cell");
    in.get();  // the '['
    skipBlanks();
    if (in.peek() == ']')
        fault(in.line(), "no numbers");
    for (;;) {
        skipBlanks();
        const std::uint64_t rowLine = in.line();
        if (in.peek() != '[')
            unexpected("a row's '['");
        in.get();
        skipBlanks();
        if (in.peek() == ']') {
            in.get();
            rows.emptyRow(rowLine);
        } else {
            if (rows.pastLastRow())
                fault(rowLine, moreRowsThan(rows.order()));
            for (;;) {
                skipBlanks();
                if (in.peek() == End)
                    unexpected("a number");
                const std::uint64_t line = in.line();
                NumberText text;
                std::string word;
                bool quoted = false;
                for (std::string_view bytes; !(bytes = in.available()).empty();) {
                    std::size_t k = 0;
                    for (; k < bytes.size(); ++k) {
                        const char c = bytes[k];
                        if (!quoted && (c == ',' || c == ']' || isJsonBlank(c)))
                            break;
                        quoted ^= c == '"';
                    }
                    if (word.size() < 8)
                        word.append(bytes.substr(0, std::min<std::size_t>(k, 8)));
                    text.feed(bytes.data(), bytes.data() + k);
                    text.detach();
                    in.advance(k);
                    if (k < bytes.size())
                        break;
                    // No number, whatever more comes: judged at once, so that an endless one is answered.
                    if (text.settled())
                        rows.cell(text, line);
                }
                // JSON's null stands for a blank cell.
                rows.cell(word == "null" ? NumberText() : text, line);
                skipBlanks();
                const int c = in.get();
                if (c == ']')
                    break;
                if (c != ',')
                    unexpected("',' or ']'");
            }
            rows.rowEnd(rowLine);
        }
        skipBlanks();
        const int c = in.get();
        if (c == ']')
            break;
        if (c != ',')
            unexpected("',' or ']'");
    }
    skipBlanks();
    if (in.peek() != End)
        unexpected("nothing after the last ']'");
    return rows.finish();
}

// ---- HTML: a table's rows, as a browser reads the page --------------------------------------------

// A heading cell (<th>), as pandas writes a data frame's titles and index, is no cell of the square:
// a row of headings alone is skipped.
enum class HtmlTag { Other, Row, RowEnd, Cell, CellEnd, Heading, HeadingEnd, TableEnd };

class HtmlReader {
public:
    HtmlReader(Stream& in, RowSink& sink, bool blanksAllowed) : in_(in), rows_(sink, blanksAllowed, "cell"), blanks_(blanksAllowed) {}

    int read()
    {
        for (;;) {
            while (in_.peek() != End && in_.peek() != '<') {
                const std::string_view run = in_.runBefore('<');
                if (inCell_) {
                    text_.feed(run.data(), run.data() + run.size());
                    text_.detach();
                    // No number, whatever more comes: judged at once, so that an endless cell is answered.
                    if (text_.settled())
                        fault(in_.line() - text_.lineFeedsSinceFirst(), text_.failure());
                }
            }
            if (in_.peek() == End)
                break;
            const std::uint64_t line = in_.line();
            in_.get();
            const int c = in_.peek();
            if (c == '!' || c == '?') {
                skipMarkup();
                continue;
            }
            if (c != '/' && !std::isalpha(c)) {
                // A '<' that opens no tag is text.
                static constexpr char open = '<';
                if (inCell_)
                    text_.feed(&open, &open + 1);
                continue;
            }
            std::string name;
            const bool closing = c == '/';
            if (closing)
                in_.get();
            while (std::isalnum(in_.peek()) && name.size() < 8)
                name += lower(in_.get());
            if (std::isalnum(in_.peek()))
                name += '-';  // a longer name, which is none of those read
            if (!skipTo('>'))
                fault(in_.line(), inRow_ ? "the page ends inside a row" : "the page ends inside a tag");
            if (!closing && (name == "script" || name == "style")) {
                skipRawText(name);
                continue;
            }
            const HtmlTag tag = name == "tr" ? (closing ? HtmlTag::RowEnd : HtmlTag::Row)
                              : name == "td" ? (closing ? HtmlTag::CellEnd : HtmlTag::Cell)
                              : name == "th" ? (closing ? HtmlTag::HeadingEnd : HtmlTag::Heading)
                              : closing && name == "table" ? HtmlTag::TableEnd
                                                           : HtmlTag::Other;
            // A heading's text and tags are not read; the next cell or row ends it, as a browser has it.
            if (inHeading_) {
                inHeading_ = tag != HtmlTag::HeadingEnd && tag != HtmlTag::Cell && tag != HtmlTag::Heading &&
                             tag != HtmlTag::Row && tag != HtmlTag::RowEnd && tag != HtmlTag::TableEnd;
                if (inHeading_ || tag == HtmlTag::HeadingEnd)
                    continue;
            }
            if (tag == HtmlTag::TableEnd && !inCell_)
                return finish();
            handle(tag, line);
        }
        if (inRow_ || inCell_)
            fault(in_.line(), "the page ends inside a row");
        return finish();
    }

private:
    int finish()
    {
        if (rows_.order() == 0)
            fault(0, "no numbers");
        return rows_.finish();
    }

    void handle(HtmlTag tag, std::uint64_t line)
    {
        if (inCell_) {
            inCell_ = false;
            if (!text_.blank() && text_.kind() != NumberText::Kind::Value)
                fault(line - text_.lineFeedsSinceFirst(), text_.failure());
            if (tag != HtmlTag::CellEnd)
                fault(cellLine_, "a cell holds more than a number");
            if (rows_.pastLastRow() && (blanks_ || !text_.blank()))
                fault(cellLine_, moreRowsThan(rows_.order()));
            rows_.cell(text_, cellLine_);
            ++cells_;
            return;
        }
        switch (tag) {
        case HtmlTag::Row:
            if (inRow_)
                fault(line, "a row begins inside a row");
            inRow_ = true;
            cells_ = 0;
            break;
        case HtmlTag::Cell:
            if (!inRow_)
                fault(line, "a cell outside a row");
            inCell_ = true;
            cellLine_ = line;
            text_ = NumberText(true);
            break;
        case HtmlTag::CellEnd:
            fault(line, "a cell ends that never began");
        case HtmlTag::Heading:
            if (!inRow_)
                fault(line, "a cell outside a row");
            inHeading_ = true;
            headings_ = true;
            break;
        case HtmlTag::RowEnd:
            if (!inRow_)
                fault(line, "a row ends that never began");
            inRow_ = false;
            if (cells_ == 0 && headings_) {
                headings_ = false;
                break;
            }
            headings_ = false;
            if (cells_ == 0) {
                rows_.emptyRow(line);
                fault(line, moreRowsThan(rows_.order()));
            }
            rows_.rowEnd(line);
            break;
        case HtmlTag::HeadingEnd:
        case HtmlTag::TableEnd:
        case HtmlTag::Other:
            break;
        }
    }

    bool skipTo(char c)
    {
        in_.skipTo(c);
        return in_.get() == c;
    }

    // A comment to its "-->", or a declaration or processing instruction to its '>'.
    void skipMarkup()
    {
        const bool comment = [&] {
            in_.get();  // '!' or '?'
            if (in_.peek() != '-')
                return false;
            in_.get();
            if (in_.peek() != '-')
                return false;
            in_.get();
            return true;
        }();
        if (!comment) {
            skipTo('>');
            return;
        }
        // "<!-->" and "<!--->" end at once, as a browser has it.
        if (in_.peek() == '-')
            in_.get();
        if (in_.peek() == '>') {
            in_.get();
            return;
        }
        for (int c, dashes = 0; (c = in_.get()) != End; dashes = c == '-' ? dashes + 1 : 0)
            if (c == '>' && dashes >= 2)
                return;
    }

    // A script's or style's text, to its end tag.
    void skipRawText(const std::string& name)
    {
        for (;;) {
            in_.skipTo('<');
            if (in_.get() == End)
                return;
            if (in_.peek() != '/')
                continue;
            in_.get();
            std::size_t matched = 0;
            while (matched < name.size() && lower(in_.peek()) == name[matched]) {
                in_.get();
                ++matched;
            }
            if (matched == name.size() && !std::isalnum(in_.peek())) {
                skipTo('>');
                return;
            }
        }
    }

    Stream& in_;
    RowsOf rows_;
    bool blanks_;
    bool inRow_ = false;
    bool inCell_ = false;
    bool inHeading_ = false;
    bool headings_ = false;  // in the row begun last
    std::int64_t cells_ = 0;
    std::uint64_t cellLine_ = 0;
    NumberText text_{true};
};

}  // namespace

char blockSeparator(const Input::Start& start)
{
    const std::string_view head = start.head;
    if (start.kind == Input::Kind::Html) {
        std::string lowered(head.size(), ' ');
        std::transform(head.begin(), head.end(), lowered.begin(), [](char c) { return lower(c); });
        if (lowered.find("<!--") != std::string::npos || lowered.find("<script") != std::string::npos ||
            lowered.find("<style") != std::string::npos || lowered.find("<th") != std::string::npos)
            return '\0';
        return '<';
    }
    if (start.kind != Input::Kind::Csv)
        return '\0';
    // Integers and one separator on the first line: CSV as Kelvane writes it, or any such; or
    // integers with one space between each two, which a run of blanks after it turns from.
    std::string_view line = head.substr(0, head.find('\n'));
    const Separator separator = separatorOf(line);
    // The next line tells whether its tabs separate fields.
    if (oneFieldAmongTabs(line))
        return '\0';
    const char mark = separator == Separator::Semicolon ? ';'
                      : separator == Separator::Tab     ? '\t'
                      : separator == Separator::Comma || line.find(' ') == std::string_view::npos ? ','
                                                                                                  : ' ';
    // A first line longer than the start read: its last field there may be cut short.
    if (line.size() == head.size() && line.find(mark) != std::string_view::npos)
        line = line.substr(0, line.rfind(mark));
    for (std::size_t from = 0; from <= line.size();) {
        const std::size_t end = std::min(line.find(mark, from), line.size());
        std::string_view field = line.substr(from, end - from);
        const auto blank = [mark](char c) { return isBlank(c) && c != mark; };
        while (!field.empty() && blank(field.front()))
            field.remove_prefix(1);
        while (!field.empty() && blank(field.back()))
            field.remove_suffix(1);
        if (!field.empty() && (field.front() == '-' || field.front() == '+'))
            field.remove_prefix(1);
        if (field.empty() || !std::all_of(field.begin(), field.end(), [](char c) { return isDigit(c); }))
            return '\0';
        from = end + 1;
    }
    return mark;
}

int readLayout(Input& input, const Input::Start& start, RowSink& sink, bool blanksAllowed, bool plainLines)
{
    switch (start.kind) {
    case Input::Kind::Nothing:
        fault(0, "no numbers");
    case Input::Kind::Binary:
        fault(0, std::string(start.binary) + ", not text");
    case Input::Kind::Csv: {
        Stream in(input, 1);
        return readText(in, start, sink, blanksAllowed, plainLines);
    }
    case Input::Kind::Json: {
        Stream in(input, start.lineFeeds + 1);
        return readJson(in, sink, blanksAllowed);
    }
    case Input::Kind::Html: {
        Stream in(input, start.lineFeeds + 1);
        return HtmlReader(in, sink, blanksAllowed).read();
    }
    }
    return 0;
}

}  // namespace check
