#include "core/MessageText.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace core::MessageText {
namespace {

// Characters that do not print, or that change how the text around them prints: C0 and C1
// controls, DEL, the line and paragraph separators, the byte order mark and the bidirectional
// marks, embeddings, overrides and isolates.
bool acts(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

// The length of the well-formed UTF-8 sequence at the start of the bytes, with its character in
// c, or 0 where the bytes are not one (RFC 3629: no overlong forms, no surrogates, at most
// U+10FFFF).
std::size_t sequence(std::string_view bytes, char32_t& c)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    const unsigned char lead = byte(0);
    std::size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                                                                      : lead >= 0xF0 && lead <= 0xF4   ? 4
                                                                                                       : 0;
    if (length == 0 || length > bytes.size())
        return 0;
    c = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(k) & 0xC0) != 0x80)
            return 0;
        c = c << 6 | (byte(k) & 0x3F);
    }
    static constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < least[length] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
        return 0;
    return length;
}

// Walks the bytes as pieces that show as they are (shows true) and single bytes that must not.
template <class Piece>
void walk(std::string_view bytes, Piece piece)
{
    while (!bytes.empty()) {
        char32_t c = 0;
        std::size_t length = sequence(bytes, c);
        const bool shows = length > 0 && !acts(c);
        // A character that acts is shown byte by byte, as a byte that is no character is.
        if (!shows)
            length = 1;
        piece(bytes.substr(0, length), shows);
        bytes.remove_prefix(length);
    }
}

bool plain(std::string_view bytes)
{
    if (bytes.empty())
        return false;
    bool isPlain = true;
    walk(bytes, [&](std::string_view piece, bool shows) {
        const auto c = static_cast<unsigned char>(piece.front());
        const bool safe = c >= 0x80 || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          std::string_view(".,-_+=:@%/").find(static_cast<char>(c)) != std::string_view::npos;
        isPlain = isPlain && shows && safe;
    });
    return isPlain;
}

std::string octal(unsigned char c)
{
    switch (c) {
    case '\n':
        return "\\n";
    case '\t':
        return "\\t";
    case '\r':
        return "\\r";
    default:
        break;
    }
    char text[5];
    std::snprintf(text, sizeof text, "\\%03o", c);
    return text;
}

}  // namespace

std::string quoted(std::string_view bytes)
{
    std::string shown = "'";
    bool escaping = false;  // inside $'...'
    walk(bytes, [&](std::string_view piece, bool shows) {
        if (!shows) {
            if (!escaping)
                shown += "'$'";
            escaping = true;
            shown += octal(static_cast<unsigned char>(piece.front()));
            return;
        }
        if (escaping)
            shown += "''";
        escaping = false;
        shown += piece == "'" ? std::string_view("'\\''") : piece;
    });
    return shown + "'";
}

std::string name(std::string_view bytes)
{
    return plain(bytes) ? std::string(bytes) : quoted(bytes);
}

bool isUtf8(std::string_view bytes)
{
    char32_t c = 0;
    while (!bytes.empty()) {
        const std::size_t length = sequence(bytes, c);
        if (length == 0)
            return false;
        bytes.remove_prefix(length);
    }
    return true;
}

std::string json(std::string_view text)
{
    std::string shown = "\"";
    while (!text.empty()) {
        char32_t c = 0;
        std::size_t length = sequence(text, c);
        const bool broken = length == 0;
        if (broken)
            length = 1;
        if (c == '"' || c == '\\') {
            shown += '\\';
            shown += static_cast<char>(c);
        } else if (c == '\n' || c == '\t' || c == '\r') {
            shown += octal(static_cast<unsigned char>(c));
        } else if (broken || acts(c)) {
            // Every character that acts lies below U+10000, in one escape.
            char escape[7];
            std::snprintf(escape, sizeof escape, "\\u%04x", broken ? 0xFFFDu : static_cast<unsigned>(c));
            shown += escape;
        } else {
            shown += text.substr(0, length);
        }
        text.remove_prefix(length);
    }
    return shown + '"';
}

namespace {

// Where bytes cut to at most `most` end: at a character's edge, so that a character the cut would
// split is left out whole rather than shown as a byte that is no character.
std::size_t cutAt(std::string_view bytes, std::size_t most)
{
    if (bytes.size() <= most)
        return bytes.size();
    for (std::size_t lead = most; lead > 0 && most - lead < 3;) {
        const auto c = static_cast<unsigned char>(bytes[--lead]);
        if ((c & 0xC0) == 0x80)
            continue;
        const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        const std::size_t seen = std::min(bytes.size(), lead + length);
        const bool continued = std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(lead) + 1,
                                           bytes.begin() + static_cast<std::ptrdiff_t>(seen),
                                           [](char b) { return (static_cast<unsigned char>(b) & 0xC0) == 0x80; });
        return lead + length > most && continued ? lead : most;
    }
    return most;
}

}  // namespace

std::string excerpt(std::string_view bytes, std::size_t most)
{
    std::string shown = "\"";
    walk(bytes.substr(0, cutAt(bytes, most)), [&](std::string_view piece, bool shows) {
        const auto c = static_cast<unsigned char>(piece.front());
        if (c == '"' || c == '\\') {
            shown += '\\';
            shown += piece;
        } else if (shows) {
            shown += piece;
        } else if (c == '\n' || c == '\t' || c == '\r') {
            shown += octal(c);
        } else {
            char text[5];
            std::snprintf(text, sizeof text, "\\x%02X", c);
            shown += text;
        }
    });
    return shown + (bytes.size() > most ? "...\"" : "\"");
}

}  // namespace core::MessageText
