#pragma once

#include <string>
#include <string_view>

// Outside text in a message: a file name, an option's value, a piece of a checked file. Such text
// is bytes, not necessarily UTF-8, and may hold characters that act on a terminal (an escape
// sequence, a line feed, a C1 control) or hide (a bidirectional override). A message shows every
// byte of it and lets none act, so a message is always one line of plain text. Valid UTF-8 that
// prints is shown as it is.
namespace core::MessageText {

// A name as coreutils shows one: as it is when it holds only letters, digits and ".,-_+=:@%/",
// and printable characters beyond ASCII; otherwise in single quotes as a POSIX shell reads it
// back, with what must not be shown raw as $'\ooo' octal escapes: 'a b', 'it'\''s', 'a'$'\n''b'.
std::string name(std::string_view bytes);

// The same, always in single quotes, for a value quoted in a sentence: '5.0', ''$'\033''[31m'.
std::string quoted(std::string_view bytes);

// Whether the bytes are UTF-8 throughout (RFC 3629), whatever characters they hold.
bool isUtf8(std::string_view bytes);

// A JSON string (RFC 8259) of UTF-8 text: its characters as they are, but what must not be shown
// raw as JSON's escapes ("a\nb", "\u001b[31m", "\u202e"), and each byte that is no UTF-8 as
// "\ufffd", the replacement character.
std::string json(std::string_view text);

// A piece of a file in double quotes, with C's escapes for what must not be shown raw: "\"x\"",
// "a\tb", "\x1B[31m". Bytes beyond `most` are left out and marked by "...".
std::string excerpt(std::string_view bytes, std::size_t most = 24);

}  // namespace core::MessageText
