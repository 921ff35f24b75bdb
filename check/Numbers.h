#pragma once

#include <cstdint>
#include <string>

// The text of one number as a field or an HTML cell holds it: any blanks, perhaps a double quote,
// a sign, digits (with any leading zeros), perhaps a decimal point and more digits and an exponent
// (e or E, a sign, digits), the closing quote, any blanks; its value a whole number that fits a
// signed 64-bit integer, worked out exactly in decimal. Or a blank cell: nothing, or one of
// _ . ? x alone. The text is read a piece at a time, as blocks bring it, and nothing of it is held
// but what a message would show.
namespace check {

// Blanks around a number: spaces, tabs and CRs, and in an HTML cell line feeds, which a NumberText
// is told of when it is made.
constexpr bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

class NumberText {
public:
    enum class Kind : std::uint8_t { Empty, Blank, Value, NotANumber, NotWhole, OutOfRange };

    NumberText() = default;
    explicit NumberText(bool lineFeedsAreBlanks) : lineFeedsAreBlanks_(lineFeedsAreBlanks) {}

    // Reads more of the text.
    void feed(const char* p, const char* end);
    // Reads the whole text at once, a plain integer without a walk byte by byte; reads up to 16
    // bytes past the number's first digit, which must be readable.
    void feedWhole(const char* p, const char* end);

    // What the text read so far holds, were it to end here.
    Kind kind() const;
    // A cell left for a number to be filled in: nothing, or a blank's mark.
    bool blank() const { return kind() == Kind::Empty || kind() == Kind::Blank; }
    std::int64_t value() const;
    // A text that holds no number, and whose message more text would not change.
    bool settled() const;
    // Where the first byte that is not blank is among those read (the place of a failure).
    std::uint64_t firstAt() const { return firstAt_; }
    // Line feeds read since that first byte.
    std::uint64_t lineFeedsSinceFirst() const { return lineFeedsSinceFirst_; }
    // For a text that holds no number: "\"x\" is not a number", "16.5 is not a whole number",
    // "99999999999999999999 is not a number from ... to ...".
    std::string failure() const;
    // Keeps what a failure shows, before the block the text was read from is reused.
    void detach();

private:
    enum class Phase : std::uint8_t {
        Leading,    // blanks, and the opening quote
        Sign,
        Point,      // a point with no digit before it
        Integer,
        Fraction,
        ExponentMark,
        ExponentSign,
        Exponent,
        Mark,       // a blank's mark
        Trailing,   // blanks after the number
        Closed,     // the closing quote, and blanks
        Failed,
    };
    // A failure shows this many bytes at most, and marks more by "...".
    static constexpr unsigned Shown = 24;
    // An exponent is kept up to this: past it, any number is out of range or not whole.
    static constexpr std::int64_t MostExponent = std::int64_t{1} << 40;

    void digit(char c, bool fraction);
    // The exponent of ten that the kept digits' value is multiplied by.
    std::int64_t scale() const;
    bool plainInteger() const { return !decimal_; }

    bool lineFeedsAreBlanks_ = false;
    Phase phase_ = Phase::Leading;
    bool quoted_ = false;
    bool negative_ = false;
    bool decimal_ = false;  // a point or an exponent came
    bool anyDigit_ = false;
    bool wide_ = false;     // more significant digits than 19
    bool exponentNegative_ = false;
    bool sign_ = false;
    bool mark_ = false;     // a blank's mark came
    std::uint8_t significant_ = 0;  // digits after the leading zeros, up to Shown + 1
    std::uint8_t magnitudeDigits_ = 0;
    std::uint8_t shownLength_ = 0;
    std::uint64_t magnitude_ = 0;   // the significant digits but the zeros after the last other
    std::uint64_t zeros_ = 0;       // those zeros
    std::uint64_t fractionDigits_ = 0;
    std::int64_t exponent_ = 0;
    std::uint64_t read_ = 0;
    std::uint64_t firstAt_ = UINT64_MAX;
    std::uint64_t lastAt_ = 0;  // the last byte that is not blank
    std::uint64_t lineFeedsSinceFirst_ = 0;
    // The bytes from the first that is not blank, as a failure shows them: those kept, then those
    // still in the block being read.
    const char* live_ = nullptr;
    std::uint8_t liveLength_ = 0;
    // Left unset past their lengths: a text is made for every field read.
    char shown_[Shown + 1];
    // The significant digits, as an integer's message shows them.
    char digits_[Shown + 1];
};

}  // namespace check
