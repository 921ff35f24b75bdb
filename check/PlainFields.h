#pragma once

#include <cstddef>
#include <cstdint>

// Runs of a CSV line's plain fields, those that are only digits with blanks around them, each
// ended by the separator, read from a block's masks (Scan::csvMarks) rather than byte by byte. The
// checker's block reader and readRows's plain lines both read most of their fields so.
namespace check {

// A block's masks of separators, digits and blanks, each with a clear word past its last.
struct FieldMasks {
    const std::uint64_t* commas;  // or the separator's
    const std::uint64_t* digits;
    const std::uint64_t* blanks;
    std::size_t words;
};

// The layout of a run of fields that are alike: each `width` bytes from its first to its comma,
// its digits `first` bytes in and `length` long, blanks around them. A file written with padding, or
// with numbers of one count of digits, holds long runs of them, which are told from the masks
// several at a time: as many fields as 57 bits of a mask hold, checked against their masks' bits
// at once, and their digits taken with no look at each field's bits.
struct FieldShape {
    std::size_t width = 0;
    int first = 0;
    int length = 0;
    std::size_t fields = 0;  // checked at once; 0 while the shape is only that of the last field
    std::uint64_t digits = 0;
    std::uint64_t blanks = 0;
    std::uint64_t commas = 0;

    bool is(std::size_t w, int f, int l) const { return width == w && first == f && length == l; }
    void take(std::size_t w, int f, int l)
    {
        width = w;
        first = f;
        length = l;
        fields = 57 / w;
        digits = blanks = commas = 0;
        const std::uint64_t fieldDigits = ((std::uint64_t{1} << l) - 1) << f;
        const std::uint64_t fieldBlanks = ((std::uint64_t{1} << (w - 1)) - 1) & ~fieldDigits;
        for (std::size_t k = 0; k < fields; ++k) {
            digits |= fieldDigits << (k * w);
            blanks |= fieldBlanks << (k * w);
            commas |= std::uint64_t{1} << (k * w + w - 1);
        }
    }
};

// Reads the fields from `from` on whose text is plainly a number, each ended by a separator, at
// most `most` of them, into `into` as numbers; any other field (a sign, an empty field, a mark,
// more than 16 digits, a line feed) ends the run. Gives how many, and moves `from` past them. `shape` is that
// of the fields read last, kept from one run to the next (start with a FieldShape of its own).
// Reads up to 16 bytes past a field: a block's room has slack.
using PlainFieldsReader = std::size_t (*)(const char* bytes, const FieldMasks& masks, std::size_t& from, std::int64_t* into,
                                          std::size_t most, FieldShape& shape);

// The reader for Scan::kernel(): with AVX2 and BMI where it is Avx2.
PlainFieldsReader plainFieldsReader();

}  // namespace check
