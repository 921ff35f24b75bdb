#include "check/Numbers.h"

#include "core/MessageText.h"

#include <algorithm>
#include <cstring>

namespace check {
namespace {

bool isDigit(char c)
{
    return static_cast<unsigned char>(c - '0') < 10;
}

// A run of one byte, eight at a time while it lasts.
const char* skipRun(const char* p, const char* end, char c)
{
    const std::uint64_t run = 0x0101010101010101 * static_cast<unsigned char>(c);
    while (end - p >= 8) {
        std::uint64_t chunk;
        std::memcpy(&chunk, p, 8);
        if (chunk != run)
            break;
        p += 8;
    }
    while (p < end && *p == c)
        ++p;
    return p;
}

// The range a number must lie in, as a message words it.
std::string rangeText()
{
    return "from " + std::to_string(INT64_MIN) + " to " + std::to_string(INT64_MAX);
}

}  // namespace

void NumberText::feed(const char* const begin, const char* const end)
{
    const char* p = begin;
    const auto at = [&] { return read_ + static_cast<std::uint64_t>(p - begin); };
    const auto blank = [&](char c) { return isBlank(c) || (lineFeedsAreBlanks_ && c == '\n'); };
    const auto showFrom = [&](const char* from) {
        live_ = from;
        liveLength_ = static_cast<std::uint8_t>(std::min<std::size_t>(sizeof shown_ - shownLength_, end - from));
    };
    if (firstAt_ != UINT64_MAX && shownLength_ < sizeof shown_)
        showFrom(begin);
    while (p < end) {
        switch (phase_) {
        case Phase::Leading:
            p = skipRun(p, end, ' ');
            while (p < end && blank(*p))
                ++p;
            if (p == end)
                continue;
            firstAt_ = at();
            lastAt_ = firstAt_;
            showFrom(p);
            if (*p == '-' || *p == '+') {
                negative_ = *p == '-';
                phase_ = Phase::Sign;
                ++p;
            } else {
                phase_ = isDigit(*p) ? Phase::Digits : Phase::Failed;
            }
            continue;
        case Phase::Sign:
            phase_ = isDigit(*p) ? Phase::Digits : Phase::Failed;
            continue;
        case Phase::Digits:
            if (significant_ == 0)
                p = skipRun(p, end, '0');
            for (; p < end && isDigit(*p); ++p) {
                // Past the 19 digits the magnitude holds, only those a message shows are kept.
                if (significant_ < 19)
                    magnitude_ = magnitude_ * 10 + static_cast<unsigned>(*p - '0');
                else if (significant_ <= Shown)
                    moreDigits_[significant_ - 19] = *p;
                if (significant_ <= Shown)
                    ++significant_;
            }
            if (p < end)
                phase_ = blank(*p) ? Phase::Trailing : Phase::Failed;
            continue;
        case Phase::Trailing:
            p = skipRun(p, end, ' ');
            for (; p < end && blank(*p); ++p)
                lineFeedsSinceFirst_ += *p == '\n';
            if (p < end)
                phase_ = Phase::Failed;
            continue;
        case Phase::Failed:
            for (; p < end; ++p) {
                if (*p == '\n')
                    ++lineFeedsSinceFirst_;
                else if (!isBlank(*p))
                    lastAt_ = at();
            }
            continue;
        }
    }
    read_ += static_cast<std::uint64_t>(end - begin);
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

NumberText::Kind NumberText::kind() const
{
    // Too long for its message to show whole: out of range whatever follows it, so that the
    // verdict is the same wherever a block ends.
    if (significant_ > Shown)
        return Kind::OutOfRange;
    switch (phase_) {
    case Phase::Leading:
        return Kind::Empty;
    case Phase::Sign:
    case Phase::Failed:
        return Kind::NotANumber;
    case Phase::Digits:
    case Phase::Trailing:
        break;
    }
    return significant_ > 19 || magnitude_ > std::uint64_t{INT64_MAX} + negative_ ? Kind::OutOfRange : Kind::Value;
}

bool NumberText::settled() const
{
    return (phase_ == Phase::Failed && lastAt_ - firstAt_ >= Shown) || significant_ > Shown;
}

std::string NumberText::failure() const
{
    if (kind() == Kind::OutOfRange) {
        std::string number = (negative_ ? "-" : "") + std::to_string(magnitude_);
        if (significant_ > 19)
            number.append(moreDigits_, std::min<unsigned>(significant_, Shown) - 19);
        if (significant_ > Shown)
            number += "...";
        return number + " is not a number " + rangeText();
    }
    // The bytes up to the last that is not blank; those past the first Shown stand as "...".
    std::string bytes(shown_, shownLength_);
    bytes.append(live_ ? live_ : "", liveLength_);
    const auto run = static_cast<std::size_t>(std::min<std::uint64_t>(lastAt_ - firstAt_ + 1, Shown + 1));
    bytes.resize(std::min(run, bytes.size()));
    return core::MessageText::excerpt(bytes, Shown) + " is not a number";
}

}  // namespace check
