/*
 * Keeps one status line up to date from a thread of its own while a job runs. The job feeds atomic
 * counters through written() and rowsDone(), and show() turns them into percent, rate and time
 * left, drawn over the previous line. The thread and writingToDisk() draw under mutex_; finish()
 * draws its last line only once the thread is joined. A nonzero lastLength_ means a line stands
 * open and still needs its newline.
 */
#include "cli/Progress.h"

#include "cli/StandardError.h"
#include "core/EndingSignals.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <utility>

namespace cli {
namespace {

// Often enough to look alive, seldom enough to cost nothing; not at all for a job done in a moment.
constexpr auto ShowEvery = std::chrono::milliseconds(250);
constexpr auto FirstShown = std::chrono::seconds(1);

std::string bytesText(double bytes)
{
    static constexpr const char* units[] = {"B", "KiB", "MiB", "GiB", "TiB"};
    int unit = 0;
    // 1536 passes once and gives "1.5 KiB"; past TiB the number just grows, as there is no further
    // unit.
    while (bytes >= 1024 && unit < 4) {
        bytes /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, units[unit]);
    return text;
}

std::string durationText(double seconds)
{
    // Rounds to the nearest second before splitting, so 59.6 reads "1:00", not "0:60".
    const auto whole = static_cast<std::uint64_t>(seconds + 0.5);
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%" PRIu64 ":%02" PRIu64 ":%02" PRIu64, whole / 3600, whole / 60 % 60,
                      whole % 60);
    else
        std::snprintf(text, sizeof text, "%" PRIu64 ":%02" PRIu64, whole / 60, whole % 60);
    return text;
}

}  // namespace

// The thread may use the other members as soon as it starts, so shower_ must be declared after
// them.
Progress::Progress(std::uint64_t total, Counting counting)
    : total_(total), counting_(counting), start_(Clock::now()),
      shower_([this](std::stop_token stop) { keepShowing(std::move(stop)); })
{
}

void Progress::written(std::size_t bytes)
{
    bytes_.fetch_add(bytes, std::memory_order_relaxed);
}

void Progress::rowsDone(int rows)
{
    // A running count that replaces the last one, where written() adds to its own.
    rows_.store(static_cast<std::uint64_t>(rows), std::memory_order_relaxed);
}

void Progress::writingToDisk()
{
    toDisk_.store(true);
    // Shown at once where the line is due: the phase may be over before the next turn.
    const std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    if (lastLength_ > 0 || now - start_ >= FirstShown)
        show(now, false);
}

void Progress::keepShowing(std::stop_token stop)
{
    std::unique_lock lock(mutex_);
    for (auto next = start_ + FirstShown;; next += ShowEvery) {
        // The predicate is never true, so only the deadline or a stop request ends the wait.
        // mutex_ is free meanwhile, which lets writingToDisk() in.
        wake_.wait_until(lock, stop, next, [] { return false; });
        if (stop.stop_requested())
            return;
        show(Clock::now(), false);
    }
}

// Must not be called with mutex_ held: the thread needs it to leave its wait. A second call does
// nothing.
void Progress::stopShowing()
{
    if (shower_.joinable()) {
        shower_.request_stop();
        shower_.join();
    }
}

void Progress::finish()
{
    stopShowing();
    const auto now = Clock::now();
    if (lastLength_ > 0 || now - start_ >= FirstShown)
        show(now, true);
    abandon();
}

void Progress::abandon()
{
    stopShowing();
    if (lastLength_ == 0)
        return;
    lastLength_ = 0;
    core::EndingSignals::setLineOpen(false);
    toStandardError("\n");
}

void Progress::show(Clock::time_point now, bool done)
{
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const std::uint64_t bytes = bytes_.load(std::memory_order_relaxed);
    // Capped at the total, so the share left never goes negative.
    const std::uint64_t part = done ? total_ : std::min(total_, counting_ == Counting::Bytes ? bytes : rows_.load());
    const double rate = seconds > 0 ? static_cast<double>(bytes) / seconds : 0;
    const auto percent = total_ > 0 ? static_cast<unsigned>(part * 100 / total_) : 100u;
    // What is left takes as long as what is done took, share for share.
    const double doneShare = total_ > 0 ? static_cast<double>(part) / static_cast<double>(total_) : 1;
    // With a quarter done after 10 seconds, 10 * 0.75 / 0.25 gives "0:30 left".
    const std::string phase = done                                  ? "done in " + durationText(seconds)
                              : toDisk_.load()                      ? std::string("writing to disk")
                              : doneShare > 0 && seconds > 0 ? durationText(seconds * (1 - doneShare) / doneShare) + " left"
                                                             : std::string("-:-- left");
    std::string line = "\r" + std::to_string(percent) + "% " + bytesText(static_cast<double>(bytes)) + " written, " +
                       bytesText(rate) + "/s, " + phase;
    // Blanks over what is left of a longer line before.
    const std::size_t length = line.size();
    if (length < lastLength_)
        line.append(lastLength_ - length, ' ');
    if (lastLength_ == 0)
        core::EndingSignals::setLineOpen(true);
    // The length without the padding, so blanks are not themselves blanked next time.
    lastLength_ = length;
    toStandardError(line);
}

}  // namespace cli
