// Saving the largest square (N = 9999) in both formats as the window saves it, through a new file
// that replaces the old one once whole, against the floor of writing the same number of bytes raw,
// with large write() calls, into the same folder in the same run. Prints the ratios beside their
// goal, and the peak memory beyond the grid.
#include "core/FileReplacement.h"
#include "core/HtmlPage.h"
#include "core/MagicSquare.h"
#include "core/RowFormats.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kN = 9999;
constexpr double kMiB = 1024.0 * 1024.0;

std::string g_folder;
double g_rssBeforeWrites = 0;  // bytes beyond the grid once it is filled

const core::Grid& grid()
{
    static const core::Grid square = [] {
        core::Grid g = core::Grid::allocate(kN);
        core::MagicSquare::fill(g);
        return g;
    }();
    return square;
}

double peakRssBytes()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) * 1024.0;
}

double seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

int create(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
    return fd;
}

// Returns the size written.
std::uint64_t writeFormatted(const std::string& path, bool html)
{
    static const std::string head = core::htmlHead(kN, "#FFFFFF", "#000000");
    core::FileReplacement out(QByteArray::fromStdString(path));
    if (html)
        core::writeHtml(out.fd(), grid(), kN, head);
    else
        core::writeCsv(out.fd(), grid(), kN);
    struct stat st {};
    ::fstat(out.fd(), &st);
    out.commit();
    return static_cast<std::uint64_t>(st.st_size);
}

void writeRaw(const std::string& path, std::uint64_t bytes)
{
    // About the size of the writer's own write() calls; on this kind of disk a block of exactly
    // 1 MiB or more is, oddly, often slower, which would flatter the writer.
    static const std::vector<char> block(std::size_t{768} << 10, 'x');
    const int fd = create(path);
    while (bytes > 0) {
        const ssize_t done = ::write(fd, block.data(), std::min<std::uint64_t>(bytes, block.size()));
        if (done < 0) {
            if (errno == EINTR)
                continue;
            std::perror("raw write");
            std::exit(1);
        }
        bytes -= static_cast<std::uint64_t>(done);
    }
    ::close(fd);
}

void BM_Write(benchmark::State& state, bool html)
{
    const std::string path = g_folder + (html ? "/result.htm" : "/result.csv");
    const std::string rawPath = g_folder + "/raw.bin";
    // Learns the size and settles the folder before anything is timed.
    const std::uint64_t bytes = writeFormatted(path, html);
    ::unlink(path.c_str());

    // Each formatted write is paired with a raw one, in alternating order, and the pairs' ratios
    // are summarised by their median: the shared disk's background work drifts far more between
    // iterations than within a pair.
    std::vector<double> ratios;
    double bestFormatted = 1e300;
    double bestRaw = 1e300;
    bool rawFirst = false;
    for (auto _ : state) {
        double raw = 0;
        const auto timeRaw = [&] {
            state.PauseTiming();
            const auto start = std::chrono::steady_clock::now();
            writeRaw(rawPath, bytes);
            raw = seconds(std::chrono::steady_clock::now() - start);
            ::unlink(rawPath.c_str());
            state.ResumeTiming();
        };
        if (rawFirst)
            timeRaw();
        const auto start = std::chrono::steady_clock::now();
        writeFormatted(path, html);
        const double formatted = seconds(std::chrono::steady_clock::now() - start);
        state.PauseTiming();
        ::unlink(path.c_str());
        state.ResumeTiming();
        if (!rawFirst)
            timeRaw();
        rawFirst = !rawFirst;

        ratios.push_back(formatted / raw);
        bestFormatted = std::min(bestFormatted, formatted);
        bestRaw = std::min(bestRaw, raw);
    }
    std::sort(ratios.begin(), ratios.end());
    const std::size_t mid = ratios.size() / 2;
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes) * state.iterations());
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["ratio_to_raw"] = ratios.size() % 2 ? ratios[mid] : (ratios[mid - 1] + ratios[mid]) / 2;
    state.counters["goal"] = 1.5;
    state.counters["worst_ratio"] = ratios.back();
    state.counters["best_to_best_ratio"] = bestFormatted / bestRaw;
    state.counters["best_raw_s"] = bestRaw;
    state.counters["best_formatted_s"] = bestFormatted;
    const double beyondGrid = peakRssBytes() - static_cast<double>(grid().bytes());
    state.counters["peak_rss_beyond_grid_MiB"] = beyondGrid / kMiB;
    state.counters["rss_added_by_writes_MiB"] = (beyondGrid - g_rssBeforeWrites) / kMiB;
}

BENCHMARK_CAPTURE(BM_Write, csv, false)->Iterations(6)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Write, html, true)->Iterations(6)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;

    char folder[] = "/tmp/bench_write.XXXXXX";
    if (!::mkdtemp(folder)) {
        std::perror("mkdtemp");
        return 1;
    }
    g_folder = folder;
    const double gridBytes = static_cast<double>(grid().bytes());  // fills it
    g_rssBeforeWrites = peakRssBytes() - gridBytes;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ::rmdir(folder);
    return 0;
}
