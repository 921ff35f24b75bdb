#pragma once

#include "core/ColorText.h"
#include "core/MagicSquare.h"
#include "core/SquareSource.h"

#include <QByteArray>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// What the command line asks for, read from its arguments. Arguments are bytes, as the system
// hands them over: a file name is never decoded, so the file named is the file touched.
namespace cli {

enum class Action { Write, Check, Solve, Puzzle, Help, Version, ListMethods };
enum class Format { Csv, Html, Png };
enum class ProgressChoice { Auto, Shown, Hidden };

struct Request {
    Action action = Action::Write;
    int order = 0;
    core::MagicSquare::Method method = core::MagicSquare::Method::Walk;  // the order's default unless asked
    bool methodAsked = false;
    std::optional<std::int64_t> sum;     // --sum
    bool random = false;                 // --random
    std::optional<std::uint64_t> seed;   // --seed
    core::Transform transform = core::Transform::None;
    QByteArray output;  // the file to write, its bytes as given; empty for standard output
    Format format = Format::Csv;
    core::ColorValue text = 0x000000;        // 0x00BBGGRR, as everywhere in core
    core::ColorValue background = 0xFFFFFF;
    std::optional<int> pictureSize;  // the picture's width asked for, in pixels
    ProgressChoice progress = ProgressChoice::Auto;
    std::vector<QByteArray> checked;  // the files --check reads, in order; an empty name for standard input
    unsigned required = 0;  // --require: check::Property flags a checked square must have
    bool explain = false;   // --explain: why the square lacks each property it lacks
    QByteArray solved;      // the file --solve reads; empty for standard input
    bool count = false;     // --count: how many completions, in place of one
    std::optional<int> blanks;  // --blanks: how many cells a puzzle blanks
    std::optional<QByteArray> answer;  // --answer: where the puzzle's answer goes; empty for standard output
    Format answerFormat = Format::Csv;  // by its name, as for --output
    bool json = false;      // --json: a JSON object per file in place of the lines of text
};

// Arguments that ask for nothing the program can do; what() is the one line that says why.
// Where the arguments could not even be read as options, the usual pointer to --help follows.
class UsageError : public std::runtime_error {
public:
    explicit UsageError(const std::string& what, bool pointToHelp = false)
        : std::runtime_error(what), pointToHelp_(pointToHelp)
    {
    }
    bool pointToHelp() const { return pointToHelp_; }

private:
    bool pointToHelp_;
};

// Reads the arguments after the program's name. Throws UsageError.
Request parseArguments(std::span<const std::string_view> arguments);

// The text --help prints.
std::string helpText();

// The text --list-methods prints: each method's name, then the orders it takes, one method a line.
std::string methodsText();

}  // namespace cli
