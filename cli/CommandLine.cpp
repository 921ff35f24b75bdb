#include "cli/CommandLine.h"

#include "cli/Options.h"
#include "cli/Output.h"
#include "cli/Progress.h"
#include "cli/StandardError.h"
#include "check/SquareCheck.h"
#include "core/FileOutput.h"
#include "core/MagicSquare.h"
#include "core/MessageText.h"
#include "core/RuntimeError.h"
#include "core/SquareFile.h"
#include "core/SquareSource.h"
#include "picture/SquarePicture.h"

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
    case Action::Write:
        break;
    }
    return writeSquare(request);
}

}  // namespace cli
