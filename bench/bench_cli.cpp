// The command line against its floors, each measured in the same run: writing the N = 9999 square
// as CSV and as HTML through the command line's own output (a new file that replaces the old)
// against writing the same number of bytes raw into the same folder; the even orders 10000 and
// 9998 against the odd 9999; --check of the 9999 CSV and HTML page, with every property, on every
// core and on one, and of the same integers separated by tabs, single spaces or runs of blanks,
// against reading the same file raw; the peak memory of the program writing the
// largest square, N = 46340, into a pipe; each method against its order's default method at the
// same order; the square's picture, a PNG, against its CSV, both into a pipe, at N = 9999 and
// N = 46340; the peak memory of the program writing the largest picture; a random square of each
// method, and each method's square turned, against the same method's square as it comes; and the
// peak memory of the largest random square, turned, into a pipe.
#include "cli/Output.h"
#include "cli/SolvedSquare.h"
#include "check/ReadRows.h"
#include "check/SquareCheck.h"
#include "core/ColorText.h"
#include "core/MagicSquare.h"
#include "core/SquareFile.h"
#include "core/SquareSource.h"
#include "picture/SquarePicture.h"
#include "solve/Completion.h"
#include "solve/PuzzleMaker.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kN = 9999;
constexpr double kMiB = 1024.0 * 1024.0;

std::string g_folder;

double seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

double timed(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return seconds(std::chrono::steady_clock::now() - start);
}

[[noreturn]] void fail(const char* what)
{
    std::perror(what);
    std::exit(1);
}

std::string path(const char* name)
{
    return g_folder + "/" + name;
}

core::SquareFile squareFile(int n, bool html)
{
    return html ? core::SquareFile::html(n, core::htmlColor(0xFFFFFF), core::htmlColor(0)) : core::SquareFile::csv(n);
}

// As the command line writes a file.
void writeSquare(const std::string& name, const core::SquareFile& file)
{
    cli::Output output(QByteArray::fromStdString(name), file.bytes());
    file.write(output.fd());
    output.finish();
}

// The floor: the same number of bytes, from one block, in write() calls of the writer's size; with
// room set aside first, as the command line does, for the stricter floor.
void writeRaw(const std::string& name, std::uint64_t bytes, bool setAside)
{
    static const std::vector<char> block(std::size_t{768} << 10, 'x');
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        fail(name.c_str());
    if (setAside)
        ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes));
    while (bytes > 0) {
        const ssize_t done = ::write(fd, block.data(), std::min<std::uint64_t>(bytes, block.size()));
        if (done < 0) {
            if (errno == EINTR)
                continue;
            fail("raw write");
        }
        bytes -= static_cast<std::uint64_t>(done);
    }
    ::close(fd);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

// Each measured run is paired with its floor's, in alternating order, and the pairs' ratios are
// summarised by their median: the shared disk's background work drifts far more between
// iterations than within a pair.
struct Pairs {
    std::vector<double> ratios;
    double bestMeasured = 1e300;
    double bestFloor = 1e300;
    bool floorFirst = false;

    void run(benchmark::State& state, const std::function<double()>& measured, const std::function<double()>& floor)
    {
        double m = 0;
        double f = 0;
        if (floorFirst)
            f = paused(state, floor);
        m = measured();
        if (!floorFirst)
            f = paused(state, floor);
        floorFirst = !floorFirst;
        ratios.push_back(m / f);
        bestMeasured = std::min(bestMeasured, m);
        bestFloor = std::min(bestFloor, f);
    }

    static double paused(benchmark::State& state, const std::function<double()>& floor)
    {
        state.PauseTiming();
        const double f = floor();
        state.ResumeTiming();
        return f;
    }

    // A goal of 0: the ratio is only for comparison.
    void report(benchmark::State& state, const char* ratio, double goal) const
    {
        state.counters[ratio] = median(ratios);
        if (goal > 0)
            state.counters["goal"] = goal;
        state.counters["worst_ratio"] = *std::max_element(ratios.begin(), ratios.end());
        state.counters["best_measured_s"] = bestMeasured;
        state.counters["best_floor_s"] = bestFloor;
    }
};

void BM_Write(benchmark::State& state, bool html, bool setAsideFloor)
{
    const core::SquareFile file = squareFile(kN, html);
    const std::string square = path(html ? "square.htm" : "square.csv");
    const std::string raw = path("raw.bin");
    // Settles the folder before anything is timed.
    writeSquare(square, file);
    ::unlink(square.c_str());

    Pairs pairs;
    for (auto _ : state) {
        pairs.run(
            state,
            [&] {
                const double s = timed([&] { writeSquare(square, file); });
                ::unlink(square.c_str());
                return s;
            },
            [&] {
                const double s = timed([&] { writeRaw(raw, file.bytes(), setAsideFloor); });
                ::unlink(raw.c_str());
                return s;
            });
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(file.bytes()) * state.iterations());
    state.counters["bytes"] = static_cast<double>(file.bytes());
    if (setAsideFloor)
        pairs.report(state, "ratio_to_set_aside_raw", 0);
    else
        pairs.report(state, "ratio_to_raw", 1.1);
}

void BM_EvenAgainstOdd(benchmark::State& state, int even)
{
    const core::SquareFile odd = squareFile(kN, false);
    const core::SquareFile other = squareFile(even, false);
    const std::string square = path("square.csv");
    // Per byte: the sizes differ a little.
    const auto perByte = [&](const core::SquareFile& file) {
        const double s = timed([&] { writeSquare(square, file); });
        ::unlink(square.c_str());
        return s / static_cast<double>(file.bytes());
    };
    perByte(odd);
    Pairs pairs;
    for (auto _ : state)
        pairs.run(state, [&] { return perByte(other); }, [&] { return perByte(odd); });
    state.counters["bytes"] = static_cast<double>(other.bytes());
    pairs.report(state, "ratio_to_odd", 1.0);
}

// The layouts --check is measured in: Kelvane's CSV and HTML; the same integers with a tab or a
// single space between each two (as R's write.table and numpy's savetxt write them), read in
// blocks too; and with runs of blanks between them, which one thread reads.
enum class Layout { Csv, Html, Tabs, Spaces, Blanks };

// Kelvane's CSV rewritten with another separator: its commas become `separator`, its padding goes,
// or stays (a run of blanks) where the separator is a space and `keepBlanks` says so.
void rewriteCsv(const std::string& from, const std::string& to, char separator, bool keepBlanks)
{
    FILE* in = std::fopen(from.c_str(), "rb");
    FILE* out = std::fopen(to.c_str(), "wb");
    if (!in || !out)
        fail(to.c_str());
    std::vector<char> block(std::size_t{1} << 20);
    std::vector<char> rewritten;
    for (std::size_t got; (got = std::fread(block.data(), 1, block.size(), in)) > 0;) {
        rewritten.clear();
        for (std::size_t k = 0; k < got; ++k) {
            const char c = block[k];
            if (c == ',')
                rewritten.push_back(separator);
            else if (c != ' ' || keepBlanks)
                rewritten.push_back(c);
        }
        if (std::fwrite(rewritten.data(), 1, rewritten.size(), out) != rewritten.size())
            fail(to.c_str());
    }
    std::fclose(in);
    if (std::fclose(out) != 0)
        fail(to.c_str());
}

// --check with every property, on every core or on one, against reading the same file raw from the
// page cache.
void BM_Check(benchmark::State& state, Layout layout, bool oneCore)
{
    const bool html = layout == Layout::Html;
    const core::SquareFile file = squareFile(kN, html);
    const std::string written = path(html ? "check.htm" : "check.csv");
    writeSquare(written, file);
    std::string square = written;
    if (layout == Layout::Tabs || layout == Layout::Spaces || layout == Layout::Blanks) {
        square = path("check.txt");
        rewriteCsv(written, square, layout == Layout::Tabs ? '\t' : ' ', layout == Layout::Blanks);
        ::unlink(written.c_str());
    }
    struct stat status {};
    ::stat(square.c_str(), &status);
    const auto bytes = static_cast<double>(status.st_size);
    const auto openSquare = [&] {
        const int fd = ::open(square.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            fail(square.c_str());
        return fd;
    };
    // The floor reads in pieces of the size that reads fastest here, as cat does.
    static std::vector<char> block(std::size_t{128} << 10);
    const auto readRaw = [&] {
        const int fd = openSquare();
        const double s = timed([&] {
            while (::read(fd, block.data(), block.size()) > 0) {
            }
        });
        ::close(fd);
        return s;
    };
    readRaw();  // into the page cache, as after the write that made it
    Pairs pairs;
    bool named = true;
    for (auto _ : state) {
        pairs.run(
            state,
            [&] {
                const int fd = openSquare();
                const double s = timed([&] {
                    const check::Verdict verdict = check::checkSquare(fd, {oneCore ? 1u : 0u, 0});
                    named = named && verdict.magic() && verdict.properties == (check::Normal | check::Associative);
                });
                ::close(fd);
                return s;
            },
            readRaw);
    }
    ::unlink(square.c_str());
    if (!named)
        state.SkipWithError("the square was not named magic, normal and associative");
    state.counters["bytes"] = bytes;
    state.counters["GB_per_s"] = bytes / pairs.bestMeasured / 1e9;
    // On one core, Kelvane's CSV is to be read at 2 GB/s at least.
    if (oneCore && layout == Layout::Csv)
        state.counters["goal_GB_per_s"] = 2.0;
    const double goal = oneCore || layout == Layout::Blanks ? 0 : layout == Layout::Tabs || layout == Layout::Spaces ? 2.0 : 1.5;
    pairs.report(state, "ratio_to_read", goal);
}

// A pipe whose read end a thread of its own empties until the write end is closed.
class DrainedPipe {
public:
    DrainedPipe()
    {
        if (::pipe2(fds_, O_CLOEXEC) != 0)
            fail("pipe");
        reader_ = std::thread([this] { drain(); });
    }
    int fd() const { return fds_[1]; }
    // Closes the write end, and once the reader has seen the end, the bytes it read.
    double finish()
    {
        ::close(fds_[1]);
        reader_.join();
        ::close(fds_[0]);
        return bytes_;
    }

private:
    void drain()
    {
        std::vector<char> block(std::size_t{1} << 20);
        for (ssize_t got; (got = ::read(fds_[0], block.data(), block.size())) != 0;) {
            if (got < 0 && errno != EINTR)
                fail("read");
            bytes_ += static_cast<double>(std::max<ssize_t>(got, 0));
        }
    }

    int fds_[2] = {-1, -1};
    double bytes_ = 0;
    std::thread reader_;
};

// The program itself, writing the largest square, as CSV or as a picture, into a pipe that this
// process drains.
void BM_LargestToPipe(benchmark::State& state, const char* format, bool randomTurned = false)
{
    for (auto _ : state) {
        DrainedPipe pipe;
        const pid_t child = ::fork();
        if (child < 0)
            fail("fork");
        if (child == 0) {
            ::dup2(pipe.fd(), STDOUT_FILENO);
            if (randomTurned)
                ::execl(KELVANE_EXECUTABLE, "kelvane", "--order", "46340", "--format", format, "--random", "--seed", "1",
                        "--transform", "rotate-90", static_cast<char*>(nullptr));
            else
                ::execl(KELVANE_EXECUTABLE, "kelvane", "--order", "46340", "--format", format, static_cast<char*>(nullptr));
            std::_Exit(127);
        }
        const double bytes = pipe.finish();
        int status = 0;
        rusage usage{};
        if (::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            state.SkipWithError("kelvane failed");
        state.counters["bytes"] = bytes;
        state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) * 1024.0 / kMiB;
        state.counters["goal_MiB"] = 64;
    }
}

// The picture: written into a pipe that a thread of this process drains, as a reader at the other
// end of a shell's pipe would, against the CSV of the same order written the same way.

// Seconds until all that write() wrote has been read from the pipe.
double intoPipe(const std::function<void(int)>& write, double& bytes)
{
    DrainedPipe pipe;
    return timed([&] {
        write(pipe.fd());
        bytes = pipe.finish();
    });
}

picture::RowFill squareRows(int n)
{
    return [n](int i, std::int32_t* cells) { core::MagicSquare::fillRow(cells, n, i, 0, n); };
}

void BM_PictureAgainstCsv(benchmark::State& state, int n)
{
    const core::SquareFile csv = squareFile(n, false);
    const picture::RowFill rows = squareRows(n);
    const int width = picture::pictureWidth(n, std::nullopt);
    double pictureBytes = 0;
    double csvBytes = 0;
    Pairs pairs;
    for (auto _ : state) {
        pairs.run(
            state,
            [&] {
                return intoPipe([&](int fd) { picture::writeSquarePicture(fd, n, rows, width, "bench"); }, pictureBytes);
            },
            [&] { return intoPipe([&](int fd) { csv.write(fd); }, csvBytes); });
    }
    state.counters["bytes"] = pictureBytes;
    state.counters["csv_bytes"] = csvBytes;
    pairs.report(state, "ratio_to_csv", 1.0);
}

// Two squares of the same numbers, so the same bytes, each written as the command line writes a
// file, in pairs; the ratio of the first to the second, with its goal of 1.1.
void writtenAgainst(benchmark::State& state, const core::SquareFile& measured, const core::SquareFile& floor,
                    const char* ratioName)
{
    const std::string square = path("square.csv");
    const auto written = [&](const core::SquareFile& file) {
        const double s = timed([&] { writeSquare(square, file); });
        ::unlink(square.c_str());
        return s;
    };
    written(floor);
    Pairs pairs;
    for (auto _ : state)
        pairs.run(state, [&] { return written(measured); }, [&] { return written(floor); });
    state.counters["bytes"] = static_cast<double>(measured.bytes());
    pairs.report(state, ratioName, 1.1);
}

// The method's square of order n against the default method's, both written as the command line
// writes a file: the same numbers, so the same bytes.
void BM_MethodAgainstDefault(benchmark::State& state, core::MagicSquare::Method method, int n)
{
    const core::SquareFile measured = core::SquareFile::csv(n, method);
    const core::SquareFile floor = core::SquareFile::csv(n);
    writtenAgainst(state, measured, floor, "ratio_to_default");
}

// A square drawn at random (by seed 1), or turned, against the same method's square as it comes,
// both written as the command line writes a file: the same numbers, so the same bytes.
// Without a method, against the order's default method.
void BM_RecipeAgainstPlain(benchmark::State& state, std::optional<core::MagicSquare::Method> method, int n, bool random,
                           core::Transform transform)
{
    const core::SquareFile measured = core::SquareFile::csv(core::SquareSource(core::SquareRecipe{
        .order = n, .method = method, .sum = {}, .seed = random ? std::optional<std::uint64_t>(1) : std::nullopt,
        .transform = transform}));
    const core::SquareFile floor = core::SquareFile::csv(n, method.value_or(core::MagicSquare::defaultMethod(n)));
    writtenAgainst(state, measured, floor, "ratio_to_plain");
}

BENCHMARK_CAPTURE(BM_Write, csv, false, false)->Iterations(6)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Write, html, true, false)->Iterations(6)->UseRealTime()->Unit(benchmark::kMillisecond);
// The floor given the same head start, room set aside: how far the formatting is from free.
BENCHMARK_CAPTURE(BM_Write, csv_against_set_aside_raw, false, true)
    ->Iterations(6)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EvenAgainstOdd, 10000, 10000)->Iterations(6)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EvenAgainstOdd, 9998, 9998)->Iterations(6)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Check, csv, Layout::Csv, false)->Iterations(6)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Check, html, Layout::Html, false)->Iterations(6)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Check, tabs, Layout::Tabs, false)->Iterations(6)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Check, single_spaces, Layout::Spaces, false)->Iterations(6)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Check, runs_of_blanks, Layout::Blanks, false)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);
// On one core: how fast one thread reads, for comparison.
BENCHMARK_CAPTURE(BM_Check, csv_one_core, Layout::Csv, true)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Check, html_one_core, Layout::Html, true)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LargestToPipe, csv, "csv")->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PictureAgainstCsv, 9999, 9999)->Iterations(6)->UseRealTime()->Unit(benchmark::kMillisecond);
// The CSV of the largest square takes most of a minute.
BENCHMARK_CAPTURE(BM_PictureAgainstCsv, 46340, 46340)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LargestToPipe, png, "png")->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MethodAgainstDefault, most_perfect_10000, core::MagicSquare::Method::MostPerfect, 10000)
    ->Iterations(6)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
// Order 10000's pandiagonal square is the most-perfect one; 9999, a multiple of 3, takes the
// exchanges of its own.
BENCHMARK_CAPTURE(BM_MethodAgainstDefault, pandiagonal_9999, core::MagicSquare::Method::Pandiagonal, 9999)
    ->Iterations(6)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MethodAgainstDefault, pandiagonal_10001, core::MagicSquare::Method::Pandiagonal, 10001)
    ->Iterations(6)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MethodAgainstDefault, lux_10002, core::MagicSquare::Method::Lux, 10002)
    ->Iterations(6)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

using core::MagicSquare::Method;
using core::Transform;
#define RECIPE_BENCHMARK(name, ...)                                                                                   \
    BENCHMARK_CAPTURE(BM_RecipeAgainstPlain, name, __VA_ARGS__)->Iterations(4)->UseRealTime()->Unit(benchmark::kMillisecond)
RECIPE_BENCHMARK(random_any_9999, std::nullopt, 9999, true, Transform::None);
RECIPE_BENCHMARK(random_any_10000, std::nullopt, 10000, true, Transform::None);
RECIPE_BENCHMARK(random_any_10001, std::nullopt, 10001, true, Transform::None);
RECIPE_BENCHMARK(random_any_10002, std::nullopt, 10002, true, Transform::None);
// Lo Shu blocks, around a square of fields (9996 = 3 · 3332) and around Lo Shu blocks (10008).
RECIPE_BENCHMARK(random_any_9996, std::nullopt, 9996, true, Transform::None);
RECIPE_BENCHMARK(random_any_10008, std::nullopt, 10008, true, Transform::None);
RECIPE_BENCHMARK(random_walk_9999, Method::Walk, 9999, true, Transform::None);
RECIPE_BENCHMARK(random_pandiagonal_10001, Method::Pandiagonal, 10001, true, Transform::None);
RECIPE_BENCHMARK(random_pandiagonal_9999, Method::Pandiagonal, 9999, true, Transform::None);
RECIPE_BENCHMARK(random_complement_10000, Method::Complement, 10000, true, Transform::None);
RECIPE_BENCHMARK(random_most_perfect_10000, Method::MostPerfect, 10000, true, Transform::None);
RECIPE_BENCHMARK(random_strachey_10002, Method::Strachey, 10002, true, Transform::None);
RECIPE_BENCHMARK(random_lux_10002, Method::Lux, 10002, true, Transform::None);
RECIPE_BENCHMARK(rotate_90_walk_9999, Method::Walk, 9999, false, Transform::Rotate90);
RECIPE_BENCHMARK(transpose_complement_10000, Method::Complement, 10000, false, Transform::Transpose);
RECIPE_BENCHMARK(rotate_270_strachey_10002, Method::Strachey, 10002, false, Transform::Rotate270);
RECIPE_BENCHMARK(rotate_90_lux_10002, Method::Lux, 10002, false, Transform::Rotate90);
RECIPE_BENCHMARK(anti_transpose_pandiagonal_9999, Method::Pandiagonal, 9999, false, Transform::AntiTranspose);
RECIPE_BENCHMARK(rotate_90_most_perfect_10000, Method::MostPerfect, 10000, false, Transform::Rotate90);
RECIPE_BENCHMARK(flip_columns_walk_9999, Method::Walk, 9999, false, Transform::FlipColumns);
RECIPE_BENCHMARK(standard_walk_9999, Method::Walk, 9999, false, Transform::Standard);
#undef RECIPE_BENCHMARK
BENCHMARK_CAPTURE(BM_LargestToPipe, csv_random_rotated, "csv", true)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The solver, in the program's own steps on one core: the givens read from the file, the search,
// and where it is asked for the completed square written. Its goals are times, so each figure is a
// median in milliseconds beside its goal, with the ratio to --check of the whole square's file on
// one core as the floor of the same run.
std::vector<std::int32_t> randomSquare(int n, std::uint64_t seed)
{
    const core::SquareSource source(core::SquareRecipe{.order = n, .method = {}, .sum = {}, .seed = seed});
    std::vector<std::int32_t> cells(static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        source.fillRow(cells.data() + static_cast<std::size_t>(i) * static_cast<std::size_t>(n), i, 0, n);
    return cells;
}

void writeCells(const std::string& name, int n, const std::vector<std::int32_t>& square, const std::vector<bool>& blank)
{
    cli::Request request;
    cli::Output output(QByteArray::fromStdString(name), 0);
    cli::writePuzzle(output.fd(), request, n, square, blank, {});
    output.finish();
}

solve::Givens readGivens(const std::string& name)
{
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        fail(name.c_str());
    cli::GivensReader reader({}, false);
    check::readRows(fd, reader);
    ::close(fd);
    return std::move(*reader.givens());
}

double checkOneCore(const std::string& name)
{
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        fail(name.c_str());
    const double s = timed([&] { check::checkSquare(fd, {1, 0}); });
    ::close(fd);
    return s;
}

// A 5 x 5 square with that many blanks, solved and its completion proved the only one (or a second
// found): a puzzle made with 15 blanks, and the first 20 cells of a seed's order blanked.
void BM_SolvePuzzle(benchmark::State& state, int blanks, solve::Strategy strategy)
{
    constexpr int n = 5;
    const std::vector<std::int32_t> square = randomSquare(n, 11);
    std::vector<bool> blank(square.size());
    if (blanks == 15) {
        solve::SearchStop stop;
        blank = solve::makePuzzle(n, square, 11, blanks, stop).blank;
    } else {
        const std::vector<int> order = solve::shuffledCells(n * n, 11);
        for (int k = 0; k < blanks; ++k)
            blank[static_cast<std::size_t>(order[static_cast<std::size_t>(k)])] = true;
    }
    const std::string puzzle = path("puzzle5.csv");
    const std::string answer = path("answer5.csv");
    writeCells(puzzle, n, square, blank);
    writeCells(answer, n, square, std::vector<bool>(square.size()));
    Pairs pairs;
    std::uint64_t found = 0;
    for (auto _ : state)
        pairs.run(
            state,
            [&] {
                return timed([&] {
                    const solve::Givens givens = readGivens(puzzle);
                    solve::SearchStop stop;
                    found = solve::complete(givens, 2, stop, strategy).count;
                });
            },
            [&] { return checkOneCore(answer); });
    ::unlink(puzzle.c_str());
    ::unlink(answer.c_str());
    state.counters["completions_up_to_2"] = static_cast<double>(found);
    state.counters["best_ms"] = pairs.bestMeasured * 1e3;
    state.counters["goal_ms"] = blanks == 15 ? 5 : 200;
    pairs.report(state, "ratio_to_check", 0);
}

// The proof that a 6 x 6 puzzle with the most blanks (22, seed 1) has one completion, by each choice
// of the model: for comparison.
void BM_ProveSix(benchmark::State& state, solve::Strategy strategy)
{
    constexpr int n = 6;
    const std::vector<std::int32_t> square = randomSquare(n, 1);
    solve::SearchStop making;
    const std::vector<bool> blank = solve::makePuzzle(n, square, 1, std::nullopt, making).blank;
    const std::string puzzle = path("puzzle6.csv");
    writeCells(puzzle, n, square, blank);
    const solve::Givens givens = readGivens(puzzle);
    ::unlink(puzzle.c_str());
    std::vector<double> seconds;
    std::uint64_t found = 0;
    for (auto _ : state) {
        solve::SearchStop stop;
        seconds.push_back(timed([&] { found = solve::complete(givens, 2, stop, strategy).count; }));
    }
    state.counters["median_ms"] = median(seconds) * 1e3;
    state.counters["blanks"] = static_cast<double>(givens.blanks().size());
    state.counters["completions_up_to_2"] = static_cast<double>(found);
}

// A puzzle with as many blanks as its square allows, for a new seed each time (seeds 1 and up).
void BM_MakePuzzle(benchmark::State& state, int n, solve::Strategy strategy)
{
    std::vector<double> seconds;
    std::uint64_t seed = 1;
    double blanks = 0;
    for (auto _ : state) {
        const std::vector<std::int32_t> square = randomSquare(n, seed);
        solve::SearchStop stop;
        seconds.push_back(timed([&] { blanks += solve::makePuzzle(n, square, seed, std::nullopt, stop, strategy).blanks; }));
        ++seed;
    }
    state.counters["median_ms"] = median(seconds) * 1e3;
    state.counters["worst_ms"] = *std::max_element(seconds.begin(), seconds.end()) * 1e3;
    // Seconds at order 7 and under a minute at order 8, where every proof runs to its end.
    state.counters["goal_ms"] = n == 5 ? 1000 : n == 8 ? 60000 : 10000;
    state.counters["mean_blanks"] = blanks / static_cast<double>(seconds.size());
}

// The square of order 1001 with a blank in each row, filled and written as --solve writes it, against
// --check of the whole square's file, both on one core.
constexpr int LargeOrder = 1001;

// The whole square of order 1001, and the same with a blank in each row.
void writeLarge(const std::string& whole, const std::string& holed)
{
    constexpr int n = LargeOrder;
    writeSquare(whole, squareFile(n, false));
    std::vector<std::int32_t> square(static_cast<std::size_t>(n) * n);
    for (int i = 0; i < n; ++i)
        core::MagicSquare::fillRow(square.data() + static_cast<std::size_t>(i) * n, n, i, 0, n);
    std::vector<bool> blank(square.size());
    for (int i = 0; i < n; ++i)
        blank[static_cast<std::size_t>(i) * n + static_cast<std::size_t>((i * 37) % n)] = true;
    writeCells(holed, n, square, blank);
    checkOneCore(whole);
}

// Each completed square replaces the last one's file, as -o does to a file that is there, or, with
// `replaces` false, is a new file, its name let go between the runs as BM_Write lets go its own.
void solveLarge(benchmark::State& state, bool replaces)
{
    const std::string whole = path("whole1001.csv");
    const std::string holed = path("holed1001.csv");
    const std::string out = path("solved1001.csv");
    writeLarge(whole, holed);
    Pairs pairs;
    bool filled = true;
    for (auto _ : state)
        pairs.run(
            state,
            [&] {
                const double s = timed([&] {
                    const solve::Givens givens = readGivens(holed);
                    solve::SearchStop stop;
                    const solve::Completions found = solve::complete(givens, 2, stop);
                    filled = filled && found.count == 1;
                    cli::Request request;
                    cli::Output output(QByteArray::fromStdString(out), cli::filledBytes(request, givens.order()));
                    cli::writeFilled(output.fd(), request, givens, found.first, {});
                    output.finish();
                });
                if (!replaces)
                    ::unlink(out.c_str());
                return s;
            },
            [&] { return checkOneCore(whole); });
    for (const std::string& name : {whole, holed, out})
        ::unlink(name.c_str());
    if (!filled)
        state.SkipWithError("the square was not filled");
    pairs.report(state, "ratio_to_check", 2.0);
}

void BM_SolveLarge(benchmark::State& state)
{
    solveLarge(state, true);
}

// The same into a new file each time: without the file system's work of replacing the last one
// (on ext4, the new file's blocks allocated and written out at the rename, the old file's pages let
// go), for comparison.
void BM_SolveLargeNewFile(benchmark::State& state)
{
    solveLarge(state, false);
}

// The reading alone of BM_SolveLarge, check::readRows into the solver's givens, against --check of the
// whole square's file, both on one core: for comparison.
void BM_SolveLargeReading(benchmark::State& state)
{
    const std::string whole = path("whole1001.csv");
    const std::string holed = path("holed1001.csv");
    writeLarge(whole, holed);
    Pairs pairs;
    bool read = true;
    for (auto _ : state)
        pairs.run(
            state, [&] { return timed([&] { read = read && readGivens(holed).order() == LargeOrder; }); },
            [&] { return checkOneCore(whole); });
    for (const std::string& name : {whole, holed})
        ::unlink(name.c_str());
    if (!read)
        state.SkipWithError("the square was not read");
    pairs.report(state, "ratio_to_check", 0);
}

using Distinct = solve::Strategy::Distinct;
using Branching = solve::Strategy::Branching;
BENCHMARK_CAPTURE(BM_SolvePuzzle, 15_blanks, 15, solve::Strategy{})->Iterations(21)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SolvePuzzle, 20_blanks, 20, solve::Strategy{})->Iterations(11)->UseRealTime()->Unit(benchmark::kMillisecond);
// The model's choices, each against the default (value propagation, the blank that failed most by
// its values left), for comparison.
#define STRATEGY_BENCHMARK(bench, name, iterations, ...)                                                              \
    BENCHMARK_CAPTURE(bench, name, __VA_ARGS__)->Iterations(iterations)->UseRealTime()->Unit(benchmark::kMillisecond)
STRATEGY_BENCHMARK(BM_SolvePuzzle, 20_blanks_domain, 11, 20, solve::Strategy{Distinct::Domain, Branching::MostFailures});
STRATEGY_BENCHMARK(BM_SolvePuzzle, 20_blanks_bounds, 11, 20, solve::Strategy{Distinct::Bounds, Branching::MostFailures});
STRATEGY_BENCHMARK(BM_SolvePuzzle, 20_blanks_fewest_values, 11, 20, solve::Strategy{Distinct::Values, Branching::FewestValues});
STRATEGY_BENCHMARK(BM_SolvePuzzle, 20_blanks_in_order, 11, 20, solve::Strategy{Distinct::Values, Branching::InOrder});
STRATEGY_BENCHMARK(BM_ProveSix, default, 5, solve::Strategy{});
STRATEGY_BENCHMARK(BM_ProveSix, domain, 5, solve::Strategy{Distinct::Domain, Branching::MostFailures});
STRATEGY_BENCHMARK(BM_ProveSix, bounds, 5, solve::Strategy{Distinct::Bounds, Branching::MostFailures});
STRATEGY_BENCHMARK(BM_ProveSix, fewest_values, 5, solve::Strategy{Distinct::Values, Branching::FewestValues});
STRATEGY_BENCHMARK(BM_ProveSix, domain_fewest_values, 5, solve::Strategy{Distinct::Domain, Branching::FewestValues});
STRATEGY_BENCHMARK(BM_ProveSix, in_order, 3, solve::Strategy{Distinct::Values, Branching::InOrder});
BENCHMARK_CAPTURE(BM_MakePuzzle, order_5, 5, solve::Strategy{})->Iterations(9)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MakePuzzle, order_6, 6, solve::Strategy{})->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MakePuzzle, order_7, 7, solve::Strategy{})->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MakePuzzle, order_8, 8, solve::Strategy{})->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
// The model's choices for the proofs of order 7, where they run longest but for order 8: for comparison.
STRATEGY_BENCHMARK(BM_MakePuzzle, order_7_domain, 5, 7, solve::Strategy{Distinct::Domain, Branching::MostFailures});
STRATEGY_BENCHMARK(BM_MakePuzzle, order_7_bounds, 5, 7, solve::Strategy{Distinct::Bounds, Branching::MostFailures});
STRATEGY_BENCHMARK(BM_MakePuzzle, order_7_fewest_values, 5, 7, solve::Strategy{Distinct::Values, Branching::FewestValues});
#undef STRATEGY_BENCHMARK
BENCHMARK(BM_SolveLarge)->Iterations(11)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SolveLargeNewFile)->Iterations(11)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SolveLargeReading)->Iterations(11)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    char folder[] = "/tmp/bench_cli.XXXXXX";
    if (!::mkdtemp(folder))
        fail("mkdtemp");
    g_folder = folder;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ::rmdir(folder);
    return 0;
}
