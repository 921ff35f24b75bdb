#include "cli/Options.h"

#include "check/Properties.h"
#include "core/MagicSquare.h"
#include "core/MessageText.h"
#include "picture/SquarePicture.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <sys/stat.h>
#include <utility>

namespace cli {
namespace {

using core::MagicSquare::MaxOrder;
using core::MessageText::quoted;

enum class Id { Order, Method, Sum, Random, Seed, Transform, Output, Format, Size, Text, Background, Progress, NoProgress, Check, Require, Explain, Json, Solve, CountAll, Puzzle, Blanks, Answer, Help, Version, ListMethods, Count };

struct Option {
    Id id;
    char shortName;  // 0 where it has none
    std::string_view longName;
    std::string_view valueName;  // empty for an option that takes no value
    std::string_view description;
};

// Every option, in the order --help lists them. The texts name the largest order.
static_assert(MaxOrder == 46340 && picture::MinWidth == 1 && picture::MaxWidth == 16384);
constexpr std::array Options{
    Option{Id::Order, 'n', "order", "N", "the order of the square: 1 to 46340, but not 2"},
    Option{Id::Method, 'm', "method", "NAME",
           "how the square is made: walk (odd orders), complement (orders divisible by 4), strachey or lux "
           "(orders 6, 10, 14, ...), pandiagonal (1 and every order from 4 up but 6, 10, 14, ...), most-perfect "
           "(orders divisible by 4); by default walk, complement or strachey"},
    Option{Id::Sum, 0, "sum", "S",
           "the magic sum: any whole number of 64 bits (order 3: a multiple of 3), with distinct numbers, positive from "
           "the normal sum N(N^2+1)/2 up; with --method only the sums a * M + b reaches"},
    Option{Id::Random, 0, "random", "",
           "a square drawn at random from the method's family, keeping its properties (without --method, from the "
           "families of every method of the order)"},
    Option{Id::Seed, 0, "seed", "N",
           "with --random or --puzzle: the seed, 0 to 18446744073709551615; the same seed gives the same square, or "
           "puzzle (default: one "
           "from getrandom)"},
    Option{Id::Transform, 0, "transform", "NAME",
           "turn the square once made: rotate-90, rotate-180, rotate-270 (clockwise), flip-rows (upside down), "
           "flip-columns (mirrored), transpose, anti-transpose, or standard (Frenicle's standard form)"},
    Option{Id::Output, 'o', "output", "FILE",
           "write to FILE instead of standard output (\"-\"); an existing file is replaced only once the new one is "
           "whole"},
    Option{Id::Format, 'f', "format", "csv|html|png",
           "the format, in any case; without it a FILE ending in .htm or .html, in any case, gives HTML, one ending in .png a PNG "
           "picture, and anything else CSV, as does standard output"},
    Option{Id::Size, 0, "size", "PIXELS",
           "the picture's largest width, 1 to 16384: cells of as many whole pixels as fit below that many cells, "
           "the mean of the cells under each pixel from that many up (default: at least 512, at most 4096, one "
           "pixel per cell between)"},
    Option{Id::Text, 0, "text-color", "RRGGBB",
           "the HTML page's text colour, red-green-blue in hexadecimal, with or without '#' (default 000000)"},
    Option{Id::Background, 0, "background-color", "RRGGBB", "the HTML page's background colour (default FFFFFF)"},
    Option{Id::Progress, 0, "progress", "",
           "show progress on standard error for a job that runs past a second (shown anyway when it is a terminal and the square does not go to one)"},
    Option{Id::NoProgress, 0, "no-progress", "", "never show progress"},
    Option{Id::Check, 0, "check", "FILE",
           "check that FILE, and each FILE after it, holds a magic square, as text of numbers separated by commas, "
           "semicolons, tabs or blanks, as JSON or as an HTML table, and name its properties, a line for each file in "
           "turn (\"-\": standard input, once)"},
    Option{Id::Require, 0, "require", "LIST",
           "with --check: exit with 0 only for a magic square with every property listed, from normal, associative, "
           "pandiagonal, most-perfect, bimagic, trimagic, standard (in Frenicle's standard form); with --solve: the completion must have them, from the first four"},
    Option{Id::Explain, 0, "explain", "", "with --check: say why the square lacks each property it lacks"},
    Option{Id::Json, 0, "json", "",
           "with --check: write a JSON object for each file, one per line, in place of the lines of text"},
    Option{Id::Solve, 0, "solve", "FILE",
           "fill the blank cells of the square in FILE (\"-\": standard input) so that it is a normal magic square (with "
           "the properties --require lists), and write it; exit with 0 when that completion is the only one, 3 when "
           "there are others"},
    Option{Id::CountAll, 0, "count", "", "with --solve: print how many completions there are, in place of a square"},
    Option{Id::Puzzle, 0, "puzzle", "",
           "with --order: write a puzzle with one answer, a random square of order N with cells blanked while its "
           "completion stays unique"},
    Option{Id::Blanks, 0, "blanks", "K", "with --puzzle: blank exactly K cells (default: as many as it can)"},
    Option{Id::Answer, 0, "answer", "FILE", "with --puzzle: write the puzzle's answer, the whole square, to FILE too"},
    Option{Id::Help, 'h', "help", "", "display this help and exit"},
    Option{Id::Version, 0, "version", "", "output version information and exit"},
    Option{Id::ListMethods, 0, "list-methods", "", "list each --method with the orders it takes, one a line, and exit"},
};

const Option& option(Id id)
{
    for (const Option& o : Options)
        if (o.id == id)
            return o;
    throw std::logic_error("an option missing from the table");
}

std::string dashed(Id id)
{
    return "--" + std::string(option(id).longName);
}

// The options given, each once, with their values.
class Given {
public:
    bool has(Id id) const { return given_[index(id)]; }
    // The arguments that are no option, in order.
    std::vector<std::string_view> extras;
    std::string_view value(Id id) const { return values_[index(id)]; }
    // How many of the extras stood before the option: where its value stands among them.
    std::size_t extrasBefore(Id id) const { return extrasBefore_[index(id)]; }

    void add(const Option& o, std::string_view value)
    {
        if (given_[index(o.id)])
            throw UsageError(dashed(o.id) + " is given more than once", true);
        given_[index(o.id)] = true;
        values_[index(o.id)] = value;
        extrasBefore_[index(o.id)] = extras.size();
    }

private:
    static std::size_t index(Id id) { return static_cast<std::size_t>(id); }
    std::array<bool, static_cast<std::size_t>(Id::Count)> given_{};
    std::array<std::string_view, static_cast<std::size_t>(Id::Count)> values_{};
    std::array<std::size_t, static_cast<std::size_t>(Id::Count)> extrasBefore_{};
};

// Long options in full (--order 5, --order=5), short ones alone or with their value attached
// (-n 5, -n5); "--" ends the options. A value is the next argument whatever it looks like, so
// that "-n -3" is read as an order, and refused as one.
Given readOptions(std::span<const std::string_view> arguments)
{
    Given given;
    const auto valueAfter = [&](std::size_t& k, std::string_view typed) {
        if (k + 1 >= arguments.size())
            throw UsageError("missing value after " + quoted(typed), true);
        return arguments[++k];
    };
    for (std::size_t k = 0; k < arguments.size(); ++k) {
        const std::string_view argument = arguments[k];
        if (argument == "--") {
            given.extras.insert(given.extras.end(), arguments.begin() + static_cast<std::ptrdiff_t>(k) + 1,
                                arguments.end());
            break;
        }
        if (argument.starts_with("--")) {
            const std::size_t equals = argument.find('=');
            const std::string_view name = argument.substr(2, equals == std::string_view::npos ? equals : equals - 2);
            const Option* found = nullptr;
            for (const Option& o : Options)
                if (o.longName == name)
                    found = &o;
            if (!found)
                throw UsageError("unknown option " + quoted(name), true);
            if (found->valueName.empty()) {
                if (equals != std::string_view::npos)
                    throw UsageError(dashed(found->id) + " takes no value", true);
                given.add(*found, {});
            } else {
                given.add(*found, equals != std::string_view::npos ? argument.substr(equals + 1)
                                                                   : valueAfter(k, argument));
            }
        } else if (argument.size() > 1 && argument.front() == '-') {
            // Short options: the first one with a value takes the rest.
            const Option* found = nullptr;
            for (const Option& o : Options)
                if (o.shortName != 0 && o.shortName == argument[1])
                    found = &o;
            if (!found)
                throw UsageError("unknown option " + quoted(argument.substr(1, 1)), true);
            if (found->valueName.empty()) {
                if (argument.size() > 2)
                    throw UsageError(quoted(argument.substr(0, 2)) + " takes no value", true);
                given.add(*found, {});
            } else {
                given.add(*found, argument.size() > 2 ? argument.substr(2) : valueAfter(k, argument.substr(0, 2)));
            }
        } else {
            given.extras.push_back(argument);
        }
    }
    return given;
}

// An integer in decimal digits, with any blanks around it and any number of leading zeros, within
// least..most; a sign only where negative numbers are allowed, as a count takes none.
std::optional<__int128> integerOf(std::string_view text, __int128 least, __int128 most)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    const bool negative = least < 0 && text.starts_with('-');
    if (least < 0 && (negative || text.starts_with('+')))
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    __int128 value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > most - least)
            return std::nullopt;
    }
    value = negative ? -value : value;
    if (value < least || value > most)
        return std::nullopt;
    return value;
}

std::int64_t sumOf(std::string_view text)
{
    const auto sum = integerOf(text, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max());
    if (!sum)
        throw UsageError("invalid --sum " + quoted(text) + ": give a whole number from -9223372036854775808 to "
                                                           "9223372036854775807");
    return static_cast<std::int64_t>(*sum);
}

std::uint64_t seedOf(std::string_view text)
{
    const auto seed = integerOf(text, 0, std::numeric_limits<std::uint64_t>::max());
    if (!seed)
        throw UsageError("invalid --seed " + quoted(text) + ": give a whole number from 0 to 18446744073709551615");
    return static_cast<std::uint64_t>(*seed);
}

core::Transform transformOf(std::string_view text)
{
    if (const std::optional<core::Transform> transform = core::transformNamed(text))
        return *transform;
    std::string names;
    for (const core::Transform known : core::Transforms)
        names += (names.empty() ? "" : known == core::Transforms.back() ? " or " : ", ") +
                 std::string(core::transformName(known));
    throw UsageError("unknown --transform " + quoted(text) + ": give " + names);
}

int orderOf(std::string_view text)
{
    const std::optional<__int128> order = integerOf(text, 0, MaxOrder);
    if (order == 2)
        throw UsageError("there is no magic square of order 2");
    if (!order || !core::MagicSquare::exists(static_cast<int>(*order)))
        throw UsageError("invalid order " + quoted(text) + ": give a whole number from 1 to " +
                         std::to_string(MaxOrder) + ", but not 2");
    return static_cast<int>(*order);
}

core::MagicSquare::Method methodOf(std::string_view text, int order)
{
    using namespace core::MagicSquare;
    const std::optional<Method> method = methodNamed(text);
    if (!method) {
        std::string names;
        for (const Method known : Methods)
            names += (names.empty() ? "" : known == Methods.back() ? " or " : ", ") + std::string(methodName(known));
        throw UsageError("unknown --method " + quoted(text) + ": give " + names);
    }
    if (!makes(*method, order))
        throw UsageError("--method " + std::string(methodName(*method)) + " makes no square of order " +
                         std::to_string(order) + ": it takes " + std::string(ordersTaken(*method)));
    return *method;
}

// Six hexadecimal digits, red first, as on the web.
core::ColorValue colorOf(Id id, std::string_view text)
{
    const std::string_view digits = text.starts_with('#') ? text.substr(1) : text;
    const std::optional<core::ColorValue> rgb = digits.size() == 6 ? core::parseColorText(digits) : std::nullopt;
    if (!rgb)
        throw UsageError("invalid " + dashed(id) + " " + quoted(text) +
                         ": give six hexadecimal digits RRGGBB, with or without '#'");
    return (*rgb >> 16) | (*rgb & 0x00FF00) | (*rgb & 0xFF) << 16;
}

// The text, in any case of ASCII letters, is the lower-case word.
bool equalsAnyCase(std::string_view text, std::string_view word)
{
    if (text.size() != word.size())
        return false;
    for (std::size_t k = 0; k < word.size(); ++k)
        if ((text[k] >= 'A' && text[k] <= 'Z' ? text[k] - 'A' + 'a' : text[k]) != word[k])
            return false;
    return true;
}

bool endsWithAnyCase(std::string_view name, std::string_view end)
{
    return name.size() >= end.size() && equalsAnyCase(name.substr(name.size() - end.size()), end);
}

Format formatOf(std::string_view text)
{
    if (equalsAnyCase(text, "csv"))
        return Format::Csv;
    if (equalsAnyCase(text, "html"))
        return Format::Html;
    if (equalsAnyCase(text, "png"))
        return Format::Png;
    throw UsageError("invalid --format " + quoted(text) + ": give csv, html or png");
}

int sizeOf(std::string_view text)
{
    const std::optional<__int128> size = integerOf(text, 0, picture::MaxWidth);
    if (!size || *size < picture::MinWidth)
        throw UsageError("invalid --size " + quoted(text) + ": give a width in pixels from " +
                         std::to_string(picture::MinWidth) + " to " + std::to_string(picture::MaxWidth));
    return static_cast<int>(*size);
}

Format formatFromName(std::string_view name)
{
    if (endsWithAnyCase(name, ".htm") || endsWithAnyCase(name, ".html"))
        return Format::Html;
    return endsWithAnyCase(name, ".png") ? Format::Png : Format::Csv;
}

// "-" stands for the standard stream; an empty name is no name at all.
QByteArray fileName(Id id, std::string_view text, const char* standardStream)
{
    if (text.empty())
        throw UsageError(dashed(id) + " needs a file name; use - for " + standardStream);
    return text == "-" ? QByteArray() : QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// Whether two names given for files written name one file: the same name, or two names of one
// file that exists already (`p.csv` and `./p.csv`).
bool sameFile(std::string_view one, std::string_view other)
{
    if (one == other)
        return true;
    struct stat first {};
    struct stat second {};
    return ::stat(std::string(one).c_str(), &first) == 0 && ::stat(std::string(other).c_str(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// An option's line in the help: its names, then its description in lines of at most 79 columns.
std::string wrapped(const std::string& names, std::string_view description)
{
    constexpr std::size_t Indent = 30;
    constexpr std::size_t Width = 79;
    std::string text = names.size() < Indent ? names + std::string(Indent - names.size(), ' ')
                                             : names + '\n' + std::string(Indent, ' ');
    std::size_t column = Indent;
    while (!description.empty()) {
        const std::size_t space = description.find(' ');
        const std::string_view word = description.substr(0, space);
        description.remove_prefix(space == std::string_view::npos ? description.size() : space + 1);
        if (column > Indent && column + 1 + word.size() > Width) {
            text += '\n' + std::string(Indent, ' ');
            column = Indent;
        } else if (column > Indent) {
            text += ' ';
            ++column;
        }
        text += word;
        column += word.size();
    }
    return text + '\n';
}

unsigned requiredOf(std::string_view list)
{
    std::string unknown;
    const std::optional<unsigned> required = check::parseProperties(list, &unknown);
    if (!required)
        throw UsageError("invalid --require " + quoted(unknown) + ": give a comma-separated list of " +
                         check::propertyList(check::AllProperties));
    return *required;
}

int blanksOf(std::string_view text, int order)
{
    const long cells = static_cast<long>(order) * order;
    const std::optional<__int128> blanks = integerOf(text, 0, cells);
    if (!blanks)
        throw UsageError("invalid --blanks " + quoted(text) + ": give a number of cells from 0 to " + std::to_string(cells));
    return static_cast<int>(*blanks);
}

// Where the square goes and how it looks: --output, --format, --size, the colours, the progress.
void readOutput(const Given& given, Request& request)
{
    if (given.has(Id::Output))
        request.output = fileName(Id::Output, given.value(Id::Output), "standard output");
    request.format = given.has(Id::Format) ? formatOf(given.value(Id::Format))
                     : request.output.isEmpty() ? Format::Csv
                                                : formatFromName(given.value(Id::Output));
    if (given.has(Id::Size)) {
        if (request.format != Format::Png)
            throw UsageError("--size is for the picture: give --format png or a FILE ending in .png");
        request.pictureSize = sizeOf(given.value(Id::Size));
    }
    if (request.format != Format::Html)
        for (const Id colour : {Id::Text, Id::Background})
            if (given.has(colour))
                throw UsageError(dashed(colour) + " is for the HTML page: give --format html or a FILE ending in .htm "
                                 "or .html");
    if (given.has(Id::Text))
        request.text = colorOf(Id::Text, given.value(Id::Text));
    if (given.has(Id::Background))
        request.background = colorOf(Id::Background, given.value(Id::Background));
    if (request.action == Action::Puzzle && request.format == Format::Png && request.pictureSize &&
        *request.pictureSize < request.order)
        throw UsageError("--size of a puzzle's picture is at least its order, one pixel a cell or more");
    request.progress = given.has(Id::Progress)     ? ProgressChoice::Shown
                       : given.has(Id::NoProgress) ? ProgressChoice::Hidden
                                                   : ProgressChoice::Auto;
}

}  // namespace

Request parseArguments(std::span<const std::string_view> arguments)
{
    const Given given = readOptions(arguments);
    Request request;
    for (const auto& [alone, action] :
         {std::pair{Id::Help, Action::Help}, {Id::Version, Action::Version}, {Id::ListMethods, Action::ListMethods}}) {
        if (!given.has(alone))
            continue;
        if (arguments.size() > 1)
            throw UsageError(dashed(alone) + " takes no other option or argument", true);
        request.action = action;
        return request;
    }
    if (given.has(Id::Progress) && given.has(Id::NoProgress))
        throw UsageError("--progress and --no-progress contradict each other", true);
    if (given.has(Id::Check)) {
        for (const Id other : {Id::Order, Id::Method, Id::Sum, Id::Random, Id::Seed, Id::Transform, Id::Output,
                               Id::Format, Id::Size, Id::Text, Id::Background, Id::Progress, Id::NoProgress, Id::Solve,
                               Id::CountAll, Id::Puzzle, Id::Blanks, Id::Answer})
            if (given.has(other))
                throw UsageError("--check takes no " + dashed(other), true);
        request.action = Action::Check;
        // In the order given: --check's own value among the other names.
        std::vector<std::string_view> files = given.extras;
        files.insert(files.begin() + static_cast<std::ptrdiff_t>(given.extrasBefore(Id::Check)), given.value(Id::Check));
        for (const std::string_view file : files)
            request.checked.push_back(fileName(Id::Check, file, "standard input"));
        // Standard input can be read to its end only once.
        if (std::count(request.checked.begin(), request.checked.end(), QByteArray()) > 1)
            throw UsageError("--check reads standard input (\"-\") only once", true);
        if (given.has(Id::Require))
            request.required = requiredOf(given.value(Id::Require));
        request.explain = given.has(Id::Explain);
        request.json = given.has(Id::Json);
        return request;
    }
    if (!given.extras.empty())
        throw UsageError("unexpected argument " + quoted(given.extras.front()), true);
    if (given.has(Id::Solve)) {
        for (const Id other : {Id::Order, Id::Method, Id::Sum, Id::Random, Id::Seed, Id::Transform, Id::Explain,
                               Id::Json, Id::Puzzle, Id::Blanks, Id::Answer})
            if (given.has(other))
                throw UsageError("--solve takes no " + dashed(other), true);
        request.action = Action::Solve;
        request.solved = fileName(Id::Solve, given.value(Id::Solve), "standard input");
        if (given.has(Id::Require))
            request.required = requiredOf(given.value(Id::Require));
        // The properties the solver's model knows.
        constexpr unsigned Solvable = check::Normal | check::Associative | check::Pandiagonal | check::MostPerfect;
        if ((request.required & ~Solvable) != 0)
            throw UsageError("--solve fills squares to be " + check::propertyList(Solvable, " or ") + ", not " +
                             check::propertyList(request.required & ~Solvable, " or "));
        request.count = given.has(Id::CountAll);
        if (request.count)
            for (const Id other : {Id::Output, Id::Format, Id::Size, Id::Text, Id::Background})
                if (given.has(other))
                    throw UsageError("--count prints a number: it takes no " + dashed(other), true);
        readOutput(given, request);
        return request;
    }
    for (const Id checking : {Id::Require, Id::Explain, Id::Json})
        if (given.has(checking))
            throw UsageError(dashed(checking) + " goes with --check", true);
    if (given.has(Id::CountAll))
        throw UsageError("--count goes with --solve", true);
    for (const Id puzzling : {Id::Blanks, Id::Answer})
        if (given.has(puzzling) && !given.has(Id::Puzzle))
            throw UsageError(dashed(puzzling) + " goes with --puzzle", true);

    if (!given.has(Id::Order))
        throw UsageError("no order given: use --order N (see kelvane --help)");
    request.order = orderOf(given.value(Id::Order));
    request.method = given.has(Id::Method) ? methodOf(given.value(Id::Method), request.order)
                                           : core::MagicSquare::defaultMethod(request.order);
    request.methodAsked = given.has(Id::Method);
    if (given.has(Id::Sum))
        request.sum = sumOf(given.value(Id::Sum));
    request.random = given.has(Id::Random);
    if (given.has(Id::Puzzle)) {
        if (request.sum)
            throw UsageError("--puzzle makes puzzles of normal squares, the numbers 1 to N²: it takes no --sum", true);
        // Its one cell blank, order 1 would be a CSV line with nothing on it, which reads as no square.
        if (request.order == 1)
            throw UsageError("--puzzle makes puzzles of order 3 and more, not 1", true);
        request.action = Action::Puzzle;
        request.random = true;
        if (given.has(Id::Blanks))
            request.blanks = blanksOf(given.value(Id::Blanks), request.order);
        if (given.has(Id::Answer)) {
            request.answer = fileName(Id::Answer, given.value(Id::Answer), "standard output");
            request.answerFormat = formatFromName(given.value(Id::Answer));
        }
        if (given.has(Id::Answer) && request.answer->isEmpty() && (!given.has(Id::Output) || given.value(Id::Output) == "-"))
            throw UsageError("--answer - and the puzzle cannot both go to standard output: give --output FILE", true);
        if (given.has(Id::Answer) && given.has(Id::Output) && !request.answer->isEmpty() &&
            sameFile(given.value(Id::Output), given.value(Id::Answer)))
            throw UsageError("--answer and --output name the same file: the answer would replace the puzzle", true);
    }
    if (given.has(Id::Seed)) {
        if (!request.random)
            throw UsageError("--seed goes with --random or --puzzle", true);
        request.seed = seedOf(given.value(Id::Seed));
    }
    if (given.has(Id::Transform))
        request.transform = transformOf(given.value(Id::Transform));
    readOutput(given, request);
    return request;
}

std::string helpText()
{
    std::string help =
        "Usage: kelvane --order N [--method NAME] [--sum S] [--random [--seed N]]\n"
        "               [--transform NAME] [--output FILE]\n"
        "               [--format csv|html|png] [--size PIXELS] [--text-color RRGGBB]\n"
        "               [--background-color RRGGBB] [--progress | --no-progress]\n"
        "  or:  kelvane --check FILE... [--require LIST] [--explain] [--json]\n"
        "  or:  kelvane --solve FILE [--count] [--require LIST] [--output FILE] ...\n"
        "  or:  kelvane --order N --puzzle [--blanks K] [--seed N] [--answer FILE] ...\n"
        "  or:  kelvane --help | --version | --list-methods\n"
        "Write the magic square of order N as CSV text, as an HTML page or as a PNG\n"
        "picture, check that a file holds a magic square, fill in the blank cells of\n"
        "a square, or make a puzzle with one answer. Without an argument, Kelvane\n"
        "opens its window instead.\n"
        "\n";
    for (const Option& o : Options) {
        std::string names = o.shortName != 0 ? std::string("  -") + o.shortName + ", --" : std::string("      --");
        names += o.longName;
        if (!o.valueName.empty())
            names += "=" + std::string(o.valueName);
        help += wrapped(names, o.description);
    }
    help +=
        "\n"
        "Every order from 1 to 46340 has a square, but 2: by default odd orders by the\n"
        "diagonal walk (the window's squares), orders divisible by 4 as GNU Octave's\n"
        "magic(n), the others by Strachey's method. Conway's LUX method, pandiagonal\n"
        "squares (every broken diagonal sums too) and most-perfect squares (every 2 x 2\n"
        "block too) are made when asked for; kelvane --list-methods lists the methods\n"
        "with the orders each takes.\n"
        "\n";
    help += check::helpText();
    help +=
        "\n"
        "--solve fills the blanks (empty fields or cells, or _ . ? x alone) so that the\n"
        "square is a normal magic square: the numbers 1 to N^2, each once. A puzzle\n"
        "blanks the cells of a random square, in a random order from the seed, while\n"
        "its completion stays unique; its blanks are empty in CSV and HTML, grey in a\n"
        "picture. Ctrl+C, or any signal, ends a search at once.\n"
        "\n"
        "Exit status: 0 when done, and when every checked file holds a magic square\n"
        "(with every property --require lists), or a square has exactly one\n"
        "completion; 1 when a write or a read fails, a checked file holds no such\n"
        "square, or no completion (or puzzle) exists; 2 for bad usage; 3 when --solve\n"
        "finds more than one completion (the first found is written). A reader that\n"
        "stops early ends the program at once and quietly, by SIGPIPE.\n";
    return help;
}

std::string methodsText()
{
    using namespace core::MagicSquare;
    std::size_t longest = 0;
    for (const Method method : Methods)
        longest = std::max(longest, methodName(method).size());
    std::string text;
    for (const Method method : Methods) {
        const std::string_view name = methodName(method);
        text += std::string(name) + std::string(longest + 2 - name.size(), ' ') + std::string(ordersTaken(method)) + '\n';
    }
    return text;
}

}  // namespace cli
