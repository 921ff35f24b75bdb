/*
 * Reads a number's text as a state machine: feed() moves phase_ along byte by byte, skipping long
 * runs, while digit() gathers the digits and holds zeros back until a later nonzero digit proves
 * them to be inside the number. Wholeness and range are judged only in kind(), from the final
 * phase, the kept magnitude and scale(). value() relies on kind() having given Value, and
 * failure() words the other outcomes. Bytes for a message stay in the caller's block at first, so
 * text that comes in several pieces needs detach() between one feed() and the next.
 */
#include "check/Numbers.h"

#include "check/Digits.h"
#include "core/MessageText.h"

#include <algorithm>
#include <cstring>

namespace check {
namespace {

// Characters below '0' wrap round to large unsigned values, '/' to 255 for one, so a single
// comparison checks both bounds.
bool isDigit(char c)
{
    return static_cast<unsigned char>(c - '0') < 10;
}

// A run of one byte, eight at a time while it lasts.
const char* skipRun(const char* p, const char* end, char c)
{
    // The product repeats the byte in all eight places, so one comparison tests eight bytes;
    // memcpy lets p be unaligned.
    const std::uint64_t run = 0x0101010101010101 * static_cast<unsigned char>(c);
    while (end - p >= 8) {
        std::uint64_t chunk;
        std::memcpy(&chunk, p, 8);
        if (chunk != run)
            break;
        p += 8;
    }
    // Finds the end of the run inside a chunk that differed, and handles the last bytes when fewer
    // than eight remain.
    while (p < end && *p == c)
        ++p;
    return p;
}

// The range a number must lie in, as a message words it.
std::string rangeText()
{
    return "from " + std::to_string(INT64_MIN) + " to " + std::to_string(INT64_MAX);
}

// Counts of digits are kept up to this, so that a scale made of them cannot overflow.
constexpr std::uint64_t MostCounted = std::uint64_t{1} << 41;

void countUp(std::uint64_t& count)
{
    count += count < MostCounted;
}

std::string lowerCase(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

}  // namespace

void NumberText::digit(char c, bool fraction)
{
    anyDigit_ = true;
    // Counted before the return for leading zeros: 0.05 needs both its places, giving magnitude 5
    // and scale -2.
    if (fraction)
        countUp(fractionDigits_);
    const auto d = static_cast<unsigned>(c - '0');
    if (d == 0 && magnitude_ == 0 && !wide_)
        return;  // a leading zero
    // One digit more than Shown is stored, which is how failure() knows to add "...".
    if (significant_ <= Shown)
        digits_[significant_++] = c;
    // Zeros are only counted here, so 1200 is kept as 12 with two zeros. The magnitude thus ends
    // in a nonzero digit, which lets kind() tell a whole number by the sign of the scale alone.
    if (d == 0) {
        countUp(zeros_);
        return;
    }
    // The zeros before this digit are inside the number now.
    if (!wide_ && magnitudeDigits_ + zeros_ + 1 <= 19) {
        // For 1002 the count goes from 1 to 1 + 2 + 1 = 4 and the magnitude from 1 through 100 to
        // 1002. Nineteen digits fit an unsigned 64-bit integer whatever they are; twenty may not.
        magnitudeDigits_ = static_cast<std::uint8_t>(magnitudeDigits_ + zeros_ + 1);
        for (; zeros_ > 0; --zeros_)
            magnitude_ *= 10;
        magnitude_ = magnitude_ * 10 + d;
    } else {
        // From here magnitude_ stands still, but zeros_ and fractionDigits_ go on being kept, so
        // scale() still tells whether the number is whole.
        wide_ = true;
    }
    zeros_ = 0;
}

void NumberText::feed(const char* const begin, const char* const end)
{
    const char* p = begin;
    const auto at = [&] { return read_ + static_cast<std::uint64_t>(p - begin); };
    // Points into the caller's block instead of copying, and takes no more than the room left in
    // shown_, so that detach() cannot overrun it.
    const auto showFrom = [&](const char* from) {
        live_ = from;
        liveLength_ = static_cast<std::uint8_t>(std::min<std::size_t>(sizeof shown_ - shownLength_, end - from));
    };
    // The text began in an earlier piece, so this one continues the message from its first byte,
    // blanks included.
    if (firstAt_ != UINT64_MAX && shownLength_ < sizeof shown_)
        showFrom(begin);
    while (p < end) {
        // Leading zeros are skipped only in the integer part, where they change nothing; after the
        // point each one counts as a place.
        if (phase_ == Phase::Leading || phase_ == Phase::Trailing)
            p = skipRun(p, end, ' ');
        else if (phase_ == Phase::Integer && magnitude_ == 0 && !wide_)
            p = skipRun(p, end, '0');
        if (p == end)
            break;
        const char c = *p;
        if (isBlank(c) || (lineFeedsAreBlanks_ && c == '\n')) {
            if (c == '\n' && firstAt_ != UINT64_MAX)
                ++lineFeedsSinceFirst_;
            switch (phase_) {
            case Phase::Integer:
            case Phase::Fraction:
            case Phase::Exponent:
            case Phase::Mark:
                phase_ = Phase::Trailing;
                break;
            case Phase::Point:
                // A lone point marks a blank cell, but a point after a sign is neither a mark nor
                // a number.
                mark_ = !sign_;
                phase_ = sign_ ? Phase::Failed : Phase::Trailing;
                break;
            case Phase::Sign:
            case Phase::ExponentMark:
            case Phase::ExponentSign:
                phase_ = Phase::Failed;
                break;
            case Phase::Leading:
            case Phase::Trailing:
            case Phase::Closed:
            case Phase::Failed:
                break;
            }
            ++p;
            continue;
        }
        if (firstAt_ == UINT64_MAX) {
            firstAt_ = at();
            showFrom(p);
        }
        lastAt_ = at();
        const bool closing = c == '"' && quoted_;
        switch (phase_) {
        case Phase::Leading:
            if (c == '"') {
                // A second quote before anything but blanks closes an empty field, which kind()
                // reports as Empty.
                if (quoted_)
                    phase_ = Phase::Closed;
                quoted_ = true;
            } else if (c == '-' || c == '+') {
                negative_ = c == '-';
                sign_ = true;
                phase_ = Phase::Sign;
            } else if (isDigit(c)) {
                phase_ = Phase::Integer;
                digit(c, false);
            } else if (c == '.') {
                phase_ = Phase::Point;
            } else if (c == '_' || c == '?' || c == 'x') {
                mark_ = true;
                phase_ = Phase::Mark;
            } else {
                phase_ = Phase::Failed;
            }
            break;
        case Phase::Sign:
            phase_ = isDigit(c) ? Phase::Integer : c == '.' ? Phase::Point : Phase::Failed;
            if (isDigit(c))
                digit(c, false);
            break;
        case Phase::Point:
            if (isDigit(c)) {
                decimal_ = true;
                phase_ = Phase::Fraction;
                digit(c, true);
            } else {
                mark_ = !sign_;
                phase_ = closing && !sign_ ? Phase::Closed : Phase::Failed;
            }
            break;
        case Phase::Integer:
        case Phase::Fraction:
            if (isDigit(c)) {
                digit(c, phase_ == Phase::Fraction);
            } else if (c == '.' && phase_ == Phase::Integer) {
                // No digit has to follow the point: "12." is the number 12.
                decimal_ = true;
                phase_ = Phase::Fraction;
            } else if (c == 'e' || c == 'E') {
                decimal_ = true;
                phase_ = Phase::ExponentMark;
            } else {
                phase_ = closing ? Phase::Closed : Phase::Failed;
            }
            break;
        case Phase::ExponentMark:
            if (c == '-' || c == '+') {
                exponentNegative_ = c == '-';
                phase_ = Phase::ExponentSign;
                break;
            }
            [[fallthrough]];
        case Phase::ExponentSign:
        case Phase::Exponent:
            if (isDigit(c)) {
                // The cap is applied at every digit, so an exponent of any length cannot overflow.
                exponent_ = std::min(exponent_ * 10 + (c - '0'), MostExponent);
                phase_ = Phase::Exponent;
            } else {
                // A closing quote is accepted only after at least one exponent digit; "1e" in
                // quotes fails.
                phase_ = closing && phase_ == Phase::Exponent ? Phase::Closed : Phase::Failed;
            }
            break;
        case Phase::Mark:
        case Phase::Trailing:
            phase_ = closing ? Phase::Closed : Phase::Failed;
            break;
        case Phase::Closed:
            phase_ = Phase::Failed;
            break;
        case Phase::Failed:
            break;
        }
        ++p;
    }
    read_ += static_cast<std::uint64_t>(end - begin);
}

void NumberText::feedWhole(const char* p, const char* end)
{
    std::int64_t value;
    if (!quickNumber(p, end, value)) {
        feed(p, end);
        return;
    }
    // Sets only what kind() and value() need for a plain integer, so the object must be fresh: an
    // earlier quote or held zeros would not be cleared.
    phase_ = Phase::Trailing;
    anyDigit_ = true;
    negative_ = value < 0;
    // Negated as unsigned, since negating the lowest signed value would overflow.
    magnitude_ = negative_ ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    // An upper bound is enough: the scale is 0 here, so kind() only needs the count to stay within
    // 19.
    magnitudeDigits_ = 16;  // at most
    firstAt_ = read_;
    read_ += static_cast<std::uint64_t>(end - p);
}

void NumberText::detach()
{
    if (liveLength_ == 0)
        return;
    std::memcpy(shown_ + shownLength_, live_, liveLength_);
    shownLength_ = static_cast<std::uint8_t>(shownLength_ + liveLength_);
    live_ = nullptr;
    liveLength_ = 0;
}

std::int64_t NumberText::scale() const
{
    const auto exponent = exponentNegative_ ? -exponent_ : exponent_;
    // For 12.50e3 the magnitude is 125, and 3 - 2 + 1 gives 2: 125 times 100 is 12500.
    return exponent - static_cast<std::int64_t>(fractionDigits_) + static_cast<std::int64_t>(zeros_);
}

NumberText::Kind NumberText::kind() const
{
    switch (phase_) {
    case Phase::Leading:
        // An opening quote with nothing but blanks after it was never closed, so the cell is not
        // empty.
        return quoted_ ? Kind::NotANumber : Kind::Empty;
    case Phase::Sign:
    case Phase::ExponentMark:
    case Phase::ExponentSign:
    case Phase::Failed:
        return Kind::NotANumber;
    case Phase::Point:
    case Phase::Mark:
        return quoted_ || sign_ ? Kind::NotANumber : Kind::Blank;
    case Phase::Trailing:
        if (quoted_)
            return Kind::NotANumber;
        break;
    case Phase::Closed:
        if (!anyDigit_ && !mark_)
            return Kind::Empty;
        break;
    case Phase::Integer:
    case Phase::Fraction:
    case Phase::Exponent:
        if (quoted_)
            return Kind::NotANumber;
        break;
    }
    if (mark_)
        return Kind::Blank;
    // Decided before the scale is looked at, because 0.00 has scale -2 and would otherwise count
    // as not whole.
    if (magnitude_ == 0 && !wide_)
        return Kind::Value;  // zero, in any form
    const std::int64_t s = scale();
    if (s < 0)
        return Kind::NotWhole;  // the last significant digit is no zero, and stands after the point
    // Keeps the result within 19 digits, so the multiplication below can neither overflow nor run
    // long, even for an exponent at its cap.
    if (wide_ || magnitudeDigits_ + s > 19)
        return Kind::OutOfRange;
    std::uint64_t magnitude = magnitude_;
    for (std::int64_t k = 0; k < s; ++k)
        magnitude *= 10;
    // The negative range reaches one further: 9223372036854775808 is accepted only with a minus
    // sign.
    return magnitude > std::uint64_t{INT64_MAX} + negative_ ? Kind::OutOfRange : Kind::Value;
}

std::int64_t NumberText::value() const
{
    std::uint64_t magnitude = magnitude_;
    // Zero skips the loop, as its exponent may be huge: 0e999999999999 is a valid zero.
    for (std::int64_t k = 0, s = magnitude_ == 0 ? 0 : scale(); k < s; ++k)
        magnitude *= 10;
    // Subtracting as unsigned also yields INT64_MIN, whose magnitude has no positive signed
    // counterpart.
    return negative_ ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
}

bool NumberText::settled() const
{
    // No byte leads out of Failed, and once the run spans more than Shown bytes the excerpt is
    // full too.
    return phase_ == Phase::Failed && lastAt_ - firstAt_ >= Shown;
}

std::string NumberText::failure() const
{
    // The bytes up to the last that is not blank; those past the first Shown stand as "...".
    std::string bytes(shown_, shownLength_);
    bytes.append(live_ ? live_ : "", liveLength_);
    // Counts one byte past Shown so that a cut can be noticed, and drops blanks after the last
    // other byte.
    const auto run = static_cast<std::size_t>(std::min<std::uint64_t>(lastAt_ - firstAt_ + 1, Shown + 1));
    bytes.resize(std::min(run, bytes.size()));
    const Kind k = kind();
    if (k == Kind::OutOfRange || k == Kind::NotWhole) {
        std::string number;
        if (!decimal_ && !quoted_) {
            // Built from the digits rather than the text, so leading zeros and a plus sign are not
            // shown.
            number = (negative_ ? "-" : "") + std::string(digits_, std::min<unsigned>(significant_, Shown));
            if (significant_ > Shown)
                number += "...";
        } else {
            // The text as written, which holds only a number's bytes.
            const std::size_t from = quoted_ ? bytes.find('"') + 1 : 0;
            number = bytes.substr(from, std::min<std::size_t>(Shown, bytes.size() - from));
            while (!number.empty() && (number.back() == '"' || isBlank(number.back()) || number.back() == '\n'))
                number.pop_back();
            if (bytes.size() > Shown)
                number += "...";
        }
        return number + (k == Kind::NotWhole ? " is not a whole number" : " is not a number " + rangeText());
    }
    // NaN and the infinities, as numpy, R and Octave write them.
    std::string word = bytes;
    if (word.size() >= 2 && word.front() == '"' && word.back() == '"')
        word = word.substr(1, word.size() - 2);
    // Skips one sign for the comparison only; the message keeps the sign and case as written, as
    // in "-Inf is infinite".
    const std::string lower = lowerCase(word.substr(!word.empty() && (word[0] == '-' || word[0] == '+')));
    if (lower == "nan")
        return word + " is NaN, not a number";
    if (lower == "inf" || lower == "infinity")
        return word + " is infinite, not a whole number";
    return core::MessageText::excerpt(bytes, Shown) + " is not a number";
}

}  // namespace check
