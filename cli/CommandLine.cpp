#include "cli/CommandLine.h"

#include "cli/Options.h"
#include "cli/Output.h"
#include "cli/Progress.h"
#include "cli/SolvedSquare.h"
#include "cli/StandardError.h"
#include "check/ReadRows.h"
#include "check/SquareCheck.h"
#include "core/FileOutput.h"
#include "core/MagicSquare.h"
#include "core/MessageText.h"
#include "core/RuntimeError.h"
#include "core/SquareFile.h"
#include "core/SquareSource.h"
#include "picture/SquarePicture.h"
#include "solve/Completion.h"
#include "solve/PuzzleMaker.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <optional>
#include <sys/mman.h>
#include <sys/stat.h>
#include <string>
#include <unistd.h>

namespace cli {
namespace {

constexpr int Done = 0;
constexpr int Failed = 1;
constexpr int BadUsage = 2;
constexpr int Several = 3;  // --solve: a square with more than one completion

void say(const std::string& message)
{
    toStandardError("kelvane: " + message + "\n");
}

std::string nameOf(const QByteArray& path, const char* standardStream)
{
    return path.isEmpty() ? standardStream
                          : core::MessageText::name(std::string_view(path.constData(), static_cast<std::size_t>(path.size())));
}

// The system's reason where one is known.
std::string reasonOf(const std::exception& failure)
{
    if (const auto* error = dynamic_cast<const core::RuntimeError*>(&failure); error && error->systemError() != 0)
        return std::strerror(error->systemError());
    if (dynamic_cast<const std::bad_alloc*>(&failure))
        return std::strerror(ENOMEM);
    return failure.what();
}

bool brokenPipe(const std::exception& failure)
{
    const auto* error = dynamic_cast<const core::RuntimeError*>(&failure);
    return error && error->systemError() == EPIPE;
}

// The reader has gone: the program ends at once and says nothing, as a program that never set
// SIGPIPE aside would.
[[noreturn]] void endByBrokenPipe()
{
    std::signal(SIGPIPE, SIG_DFL);
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_UNBLOCK, &pipe, nullptr);
    std::raise(SIGPIPE);
    // Only where the signal cannot end the process: the status a shell would have shown.
    std::_Exit(128 + SIGPIPE);
}

// Text for standard output: help, version, a check's verdict.
int print(const std::string& text, int status)
{
    try {
        core::writeAll(STDOUT_FILENO, text.data(), text.size());
        return status;
    } catch (const std::exception& failure) {
        if (brokenPipe(failure))
            endByBrokenPipe();
        say("standard output: " + reasonOf(failure));
        return Failed;
    }
}

// The square asked for; throws SquareRefused where there is none.
core::SquareSource squareSource(const Request& request)
{
    return core::SquareSource(core::SquareRecipe{
        .order = request.order,
        .method = request.methodAsked ? std::optional(request.method) : std::nullopt,
        .sum = request.sum,
        .seed = request.random ? std::optional(request.seed.value_or(core::randomSeed())) : std::nullopt,
        .transform = request.transform,
    });
}

core::SquareFile squareFile(const Request& request, core::SquareSource source)
{
    if (request.format == Format::Html)
        return core::SquareFile::html(std::move(source), core::htmlColor(request.background), core::htmlColor(request.text));
    return core::SquareFile::csv(std::move(source));
}

// A meter shown on the terminal that the square itself goes to would only be in its way.
bool showsProgress(const Request& request, const Output& output)
{
    return request.progress == ProgressChoice::Shown ||
           (request.progress == ProgressChoice::Auto && ::isatty(STDERR_FILENO) && !::isatty(output.fd()));
}

// Its size is known only once it is compressed: the progress counts the square's rows. Each cell
// is coloured by its number's rank among the square's numbers.
void writePicture(const Request& request, const core::SquareSource& source, Output& output,
                  std::optional<Progress>& progress)
{
    const int n = request.order;
    if (showsProgress(request, output))
        progress.emplace(Progress::ofRows(n));
    const auto rows = [n, &source](int i, std::int32_t* cells) { source.fillRow(cells, i, 0, n); };
    picture::writeSquarePicture(
        output.fd(), n, rows, picture::pictureWidth(n, request.pictureSize), KELVANE_VERSION,
        progress ? core::WrittenBytes([&](std::size_t bytes) { progress->written(bytes); }) : core::WrittenBytes(),
        progress ? std::function<void(int)>([&](int rows) { progress->rowsDone(rows); }) : std::function<void(int)>());
}

int writeSquare(const Request& request)
{
    std::optional<core::SquareSource> source;
    try {
        source.emplace(squareSource(request));
    } catch (const core::SquareRefused& refused) {
        say(refused.what());
        return BadUsage;
    }
    std::optional<Progress> progress;
    try {
        if (request.format == Format::Png) {
            Output output(request.output, 0);
            writePicture(request, *source, output, progress);
            output.finish();
        } else {
            const core::SquareFile file = squareFile(request, *source);
            Output output(request.output, file.bytes());
            if (showsProgress(request, output))
                progress.emplace(file.bytes());
            file.write(output.fd(), progress ? core::WrittenBytes([&](std::size_t bytes) { progress->written(bytes); })
                                             : core::WrittenBytes());
            output.finish();
        }
        if (progress)
            progress->finish();
        return Done;
    } catch (const std::exception& failure) {
        if (progress)
            progress->abandon();
        if (brokenPipe(failure))
            endByBrokenPipe();
        say(nameOf(request.output, "standard output") + ": " + reasonOf(failure));
        return Failed;
    }
}

// The verdict on standard output, each line after the file's name: what the square is, then with
// --explain why it lacks each property it lacks. Exit status 0 only for a magic square with every
// property --require lists.
int checkFile(const Request& request)
{
    const std::string name = nameOf(request.checked, "standard input");
    check::Verdict verdict;
    try {
        int fd = STDIN_FILENO;
        if (!request.checked.isEmpty() && (fd = ::open(request.checked.constData(), O_RDONLY | O_CLOEXEC)) < 0)
            core::throwErrno();
        verdict = check::checkSquare(fd);
        if (fd != STDIN_FILENO)
            ::close(fd);
    } catch (const std::exception& failure) {
        say(name + ": " + reasonOf(failure));
        return Failed;
    }
    std::string text = name + ": " + verdict.text + "\n";
    if (request.explain)
        for (const std::string& why : verdict.explanations)
            text += name + ": " + why + "\n";
    const bool wanted = verdict.magic && (verdict.properties & request.required) == request.required;
    return print(text, wanted ? Done : Failed);
}


solve::Rules rulesOf(unsigned required)
{
    solve::Rules rules;
    rules.associative = (required & check::Associative) != 0;
    rules.pandiagonal = (required & check::Pandiagonal) != 0;
    rules.mostPerfect = (required & check::MostPerfect) != 0;
    return rules;
}

// A search shows its line where progress is asked for, and on a terminal unless it is refused.
bool showsSearch(const Request& request)
{
    return request.progress == ProgressChoice::Shown ||
           (request.progress == ProgressChoice::Auto && ::isatty(STDERR_FILENO));
}

// The held square as CSV in a file of memory, for the checker, which reads a descriptor.
int heldSquareFile(const solve::Givens& givens)
{
    const int fd = ::memfd_create("kelvane-square", MFD_CLOEXEC);
    if (fd < 0)
        core::throwErrno();
    std::string text;
    const int n = givens.order();
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c)
            text += std::to_string(givens.cell(r, c)) + (c + 1 < n ? "," : "\n");
        if (text.size() >= (1u << 20) || r + 1 == n) {
            core::writeAll(fd, text.data(), text.size());
            text.clear();
        }
    }
    if (::lseek(fd, 0, SEEK_SET) != 0)
        core::throwErrno();
    return fd;
}

// --solve and --count: the square's blanks filled so that it is a normal magic square with the
// properties --require lists. Exit status 0 for exactly one completion, 1 for none (or a file that
// cannot be read), 3 for more than one, whose first found is written. A square without blanks is
// judged as --check judges it: it is its own one completion when it is such a square.
int solveFile(const Request& request)
{
    const std::string name = nameOf(request.solved, "standard input");
    const solve::Rules rules = rulesOf(request.required);
    int fd = STDIN_FILENO;
    std::optional<solve::Givens> givens;
    bool again = false;  // whether the completed square is written by reading the input again
    try {
        if (!request.solved.isEmpty() && (fd = ::open(request.solved.constData(), O_RDONLY | O_CLOEXEC)) < 0)
            core::throwErrno();
        struct stat st {};
        const bool rereadable = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::lseek(fd, 0, SEEK_CUR) == 0;
        GivensReader reader(rules, !rereadable || (request.format == Format::Png && !request.count));
        check::readRows(fd, reader);
        givens = std::move(reader.givens());
        if (!givens)
            throw check::NotASquare("no numbers");
        again = !givens->holdsCells();
    } catch (const check::NotASquare& fault) {
        say(name + ": not a square of numbers: " + fault.what());
        return Failed;
    } catch (const std::exception& failure) {
        say(name + ": " + reasonOf(failure));
        return Failed;
    }

    solve::Completions found;
    if (givens->blanks().empty()) {
        check::Verdict verdict;
        try {
            const int checked = again ? fd : heldSquareFile(*givens);
            if (again && ::lseek(fd, 0, SEEK_SET) != 0)
                core::throwErrno();
            verdict = check::checkSquare(checked);
            if (checked != fd)
                ::close(checked);
        } catch (const std::exception& failure) {
            say(name + ": " + reasonOf(failure));
            return Failed;
        }
        const unsigned wanted = request.required | check::Normal;
        if (!verdict.magic || (verdict.properties & wanted) != wanted) {
            if (!request.count)
                say(name + ": no blanks to fill: " + verdict.text);
            return request.count ? print("0\n", Failed) : Failed;
        }
        found.count = 1;
        found.finished = true;
    } else {
        SearchLine line;
        try {
            solve::SignalStop stop(showsSearch(request) ? std::function([&](const solve::SearchState& state) { line.show(state); })
                                                        : std::function<void(const solve::SearchState&)>());
            found = solve::complete(*givens, request.count ? 0 : 2, stop);
            line.end();
            stop.release();
        } catch (const std::exception& failure) {
            line.end();
            say(name + ": " + reasonOf(failure));
            return Failed;
        }
    }
    const int status = found.count == 0 ? Failed : found.count == 1 ? Done : Several;
    if (found.count == 0)
        say(name + ": no normal magic square" + (request.required & ~check::Normal ? " with the properties asked for" : "") +
            " completes it" + (found.fault ? ": " + *found.fault : ""));
    if (request.count)
        return print(std::to_string(found.count) + "\n", status);
    if (found.count == 0)
        return Failed;

    try {
        Output output(request.output, 0);
        if (again)
            writeFilledAgain(output.fd(), request, fd, *givens, found.first, {});
        else
            writeFilled(output.fd(), request, *givens, found.first, {});
        output.finish();
    } catch (const check::NotASquare& fault) {
        say(name + ": not a square of numbers: " + fault.what());
        return Failed;
    } catch (const std::exception& failure) {
        if (brokenPipe(failure))
            endByBrokenPipe();
        say(nameOf(request.output, "standard output") + ": " + reasonOf(failure));
        return Failed;
    }
    if (status == Several)
        say(name + ": it has other completions too; this is the first found");
    return status;
}

// Writes a file of the puzzle or its answer; false (and the message said) where that fails.
bool writePuzzleFile(const Request& request, const QByteArray& path, int n, const std::vector<std::int32_t>& square,
                     const std::vector<bool>& blank)
{
    try {
        Output output(path, 0);
        writePuzzle(output.fd(), request, n, square, blank, {});
        output.finish();
        return true;
    } catch (const std::exception& failure) {
        if (brokenPipe(failure))
            endByBrokenPipe();
        say(nameOf(path, "standard output") + ": " + reasonOf(failure));
        return false;
    }
}

// --puzzle: the random square of the seed, its cells blanked in an order drawn from the same seed
// while its completion stays unique; with --answer, the square itself beside it.
int makePuzzle(const Request& request)
{
    Request asked = request;
    asked.seed = request.seed.value_or(core::randomSeed());
    std::optional<core::SquareSource> source;
    try {
        source.emplace(squareSource(asked));
    } catch (const core::SquareRefused& refused) {
        say(refused.what());
        return BadUsage;
    }
    const int n = request.order;
    std::vector<std::int32_t> square(static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        source->fillRow(square.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(n), i, 0, n);
    solve::Puzzle puzzle;
    SearchLine line;
    try {
        solve::SignalStop stop(showsSearch(request) ? std::function([&](const solve::SearchState& state) { line.show(state); })
                                                    : std::function<void(const solve::SearchState&)>());
        puzzle = solve::makePuzzle(n, square, *asked.seed, request.blanks, stop);
        line.end();
        stop.release();
    } catch (const std::exception& failure) {
        line.end();
        say("puzzle: " + reasonOf(failure));
        return Failed;
    }
    if (!puzzle.reached) {
        say("no puzzle with " + std::to_string(*request.blanks) + " blanks and one answer comes from this square: at most " +
            std::to_string(puzzle.blanks) + " (another --seed gives another square)");
        return Failed;
    }
    if (!writePuzzleFile(request, request.output, n, square, puzzle.blank))
        return Failed;
    if (request.answer) {
        Request answer = request;
        answer.format = request.answerFormat;
        if (!writePuzzleFile(answer, *request.answer, n, square, std::vector<bool>(square.size())))
            return Failed;
    }
    return Done;
}

}  // namespace

int run(std::span<const std::string_view> arguments)
{
    Request request;
    try {
        request = parseArguments(arguments);
    } catch (const UsageError& error) {
        say(error.what());
        if (error.pointToHelp())
            toStandardError("Try 'kelvane --help' for more information.\n");
        return BadUsage;
    }
    switch (request.action) {
    case Action::Help:
        return print(helpText(), Done);
    case Action::Version:
        return print("Kelvane " KELVANE_VERSION "\n", Done);
    case Action::Check:
        return checkFile(request);
    case Action::Solve:
        return solveFile(request);
    case Action::Puzzle:
        return makePuzzle(request);
    case Action::Write:
        break;
    }
    return writeSquare(request);
}

}  // namespace cli
