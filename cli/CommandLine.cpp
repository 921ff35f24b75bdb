#include "cli/CommandLine.h"

#include "cli/Options.h"
#include "cli/Output.h"
#include "cli/Progress.h"
#include "cli/SolvedSquare.h"
#include "cli/StandardError.h"
#include "cli/Verdicts.h"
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

#include <algorithm>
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
        progress.emplace(static_cast<std::uint64_t>(n), Progress::Counting::Rows);
    const auto rows = [n, &source](int i, std::int32_t* cells) { source.fillRow(cells, i, 0, n); };
    picture::writeSquarePicture(
        output.fd(), n, rows, picture::pictureWidth(n, request.pictureSize), KELVANE_VERSION,
        progress ? core::WrittenBytes([&](std::size_t bytes) { progress->written(bytes); }) : core::WrittenBytes(),
        progress ? std::function<void(int)>([&](int rows) { progress->rowsDone(rows); }) : std::function<void(int)>());
}

// A new file is named once the system has taken it whole, which for a large file takes a while.
void finish(Output& output, std::optional<Progress>& progress)
{
    if (progress && output.replacesAFile())
        progress->writingToDisk();
    output.finish();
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
            // As gzip keeps compressed data off a terminal: it would only garble it.
            if (::isatty(output.fd())) {
                say("a picture is not written to a terminal: use -o FILE or a pipe");
                return BadUsage;
            }
            writePicture(request, *source, output, progress);
            finish(output, progress);
        } else {
            const core::SquareFile file = squareFile(request, *source);
            Output output(request.output, file.bytes());
            if (showsProgress(request, output))
                progress.emplace(file.bytes(), Progress::Counting::Bytes);
            file.write(output.fd(), progress ? core::WrittenBytes([&](std::size_t bytes) { progress->written(bytes); })
                                             : core::WrittenBytes());
            finish(output, progress);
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

// The verdict on the square in the file, or standard input for an empty name. Throws
// core::RuntimeError when it cannot be opened or read.
check::Verdict verdictOn(const QByteArray& path)
{
    if (path.isEmpty())
        return check::checkSquare(STDIN_FILENO);
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        core::throwErrno();
    try {
        check::Verdict verdict = check::checkSquare(fd);
        ::close(fd);
        return verdict;
    } catch (...) {
        ::close(fd);
        throw;
    }
}

// Each file in turn, its verdict on standard output as soon as it is known: lines of text after
// the file's name, or a line of JSON. A file that cannot be read is named on standard error, and
// the files after it are checked all the same. Exit status 0 only when every file holds a magic
// square with every property --require lists.
int checkFiles(const Request& request)
{
    int status = Done;
    for (const QByteArray& path : request.checked) {
        const std::string name = nameOf(path, "standard input");
        Checked checked;
        checked.file = path.isEmpty() ? std::string_view("-") : std::string_view(path.constData(), path.size());
        try {
            checked.verdict = verdictOn(path);
        } catch (const std::exception& failure) {
            checked.failure = reasonOf(failure);
            say(name + ": " + checked.failure);
        }
        const std::string text = request.json ? verdictJson(checked, request.required)
                                              : verdictLines(name, checked, request.required, request.explain);
        if (!text.empty() && print(text, Done) != Done)
            return Failed;
        status = std::max(status, statusOf(checked, request.required));
    }
    return status;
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
        say(name + ": " + check::notASquare(fault.what()).text());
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
        if (!verdict.magic() || (verdict.properties & wanted) != wanted) {
            if (!request.count) {
                // --check's line, with the properties wanted that it lacks.
                std::string line = verdictLines(name + ": no blanks to fill", Checked{{}, verdict, {}}, wanted, false);
                line.pop_back();
                say(line);
            }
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
        Output output(request.output, filledBytes(request, givens->order()));
        if (again)
            writeFilledAgain(output.fd(), request, fd, *givens, found.first, {});
        else
            writeFilled(output.fd(), request, *givens, found.first, {});
        output.finish();
    } catch (const check::NotASquare& fault) {
        say(name + ": " + check::notASquare(fault.what()).text());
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
    case Action::ListMethods:
        return print(methodsText(), Done);
    case Action::Check:
        return checkFiles(request);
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
