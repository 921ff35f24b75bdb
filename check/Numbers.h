#pragma once

#include <cstdint>
#include <string>

// The text of one number as a CSV field or an HTML cell holds it: any blanks, a sign, digits (with
// any leading zeros), any blanks; its value fits a signed 64-bit integer. The text is read a piece
// at a time, as blocks bring it, and nothing of it is held but what a message would show.
namespace check {

// Blanks around a number: spaces, tabs and CRs, and in an HTML cell line feeds, which a NumberText
// is told of when it is made.
constexpr bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

class NumberText {
public:
    enum class Kind : std::uint8_t { Empty, Value, NotANumber, OutOfRange };

    NumberText() = default;
    explicit NumberText(bool lineFeedsAreBlanks) : lineFeedsAreBlanks_(lineFeedsAreBlanks) {}

    // Reads more of the text.
    void feed(const char* p, const char* end);

    // What the text read so far holds, were it to end here.
    Kind kind() const;
    std::int64_t value() const
    {
        return negative_ ? static_cast<std::int64_t>(0 - magnitude_) : static_cast<std::int64_t>(magnitude_);
    }
    // A text that holds no number, and whose message more text would not change.
    bool settled() const;
    // Where the first byte that is not blank is among those read (the place of a failure).
    std::uint64_t firstAt() const { return firstAt_; }
    // Line feeds read since that first byte.
    std::uint64_t lineFeedsSinceFirst() const { return lineFeedsSinceFirst_; }
    // For a text that holds no number: "\"x\" is not a number", or
    // "99999999999999999999 is not a number from ... to ...".
    std::string failure() const;
    // Keeps what a failure shows, before the block the text was read from is reused.
    void detach();

private:
    enum class Phase : std::uint8_t { Leading, Sign, Digits, Trailing, Failed };
    // A failure shows this many bytes at most, and marks more by "...".
    static constexpr unsigned Shown = 24;

    bool lineFeedsAreBlanks_ = false;
    Phase phase_ = Phase::Leading;
    bool negative_ = false;
    std::uint8_t significant_ = 0;  // digits after the leading zeros, up to Shown + 1
    std::uint8_t shownLength_ = 0;
    std::uint64_t magnitude_ = 0;
    std::uint64_t read_ = 0;
    std::uint64_t firstAt_ = UINT64_MAX;
    std::uint64_t lastAt_ = 0;  // the last byte that is not blank, once the text has failed
    std::uint64_t lineFeedsSinceFirst_ = 0;
    // The bytes from the first that is not blank, as a failure shows them: those kept, then those
    // still in the block being read.
    const char* live_ = nullptr;
    std::uint8_t liveLength_ = 0;
    char shown_[Shown + 1] = {};
    // The significant digits past the 19 the magnitude holds.
    char moreDigits_[Shown + 1 - 19] = {};
};

}  // namespace check
