#include "cli/CommandLine.h"

#include "cli/Options.h"
#include "cli/Output.h"
#include "cli/Progress.h"
#include "cli/StandardError.h"
#include "cli/Verdicts.h"
#include "check/SquareCheck.h"
#include "core/FileOutput.h"
#include "core/MagicSquare.h"
#include "core/MessageText.h"
#include "core/RuntimeError.h"
#include "core/SquareFile.h"
#include "core/SquareSource.h"
#include "picture/SquarePicture.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <optional>
#include <string>
#include <unistd.h>

namespace cli {
namespace {

constexpr int Done = 0;
constexpr int Failed = 1;
constexpr int BadUsage = 2;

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
    case Action::Write:
        break;
    }
    return writeSquare(request);
}

}  // namespace cli
