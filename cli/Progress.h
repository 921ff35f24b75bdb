#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

namespace cli {

// One line on standard error, rewritten in place a few times a second: how much of the file is
// written, how many bytes, at what rate, and the time left. It is first shown once the job has run
// for a second, so that a job done sooner shows none; it is kept up on a thread of its own, so it
// moves on while a write waits (a slow reader, the system putting the data on the disk). Once the
// file is written, the last phase shows as "writing to disk" while the system takes it whole. A
// line shown is ended with a newline when done, when abandoned, or by a signal that ends the
// program (core::EndingSignals).
class Progress {
public:
    enum class Counting {
        Bytes,  // a file of known size, its share done counted in bytes
        Rows,   // a file whose size is known only at its end (a compressed picture), counted in rows
    };
    Progress(std::uint64_t total, Counting counting);
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // The writers' reports; they may come from any thread.
    void written(std::size_t bytes);
    void rowsDone(int rows);
    // All is written; what is left is the system's, putting it on the disk.
    void writingToDisk();
    // Shows the line as it stands at the end, and ends it, where it was shown or the job has run
    // for a second.
    void finish();
    // Ends a line that was shown, so that whatever follows starts on a line of its own.
    void abandon();

private:
    using Clock = std::chrono::steady_clock;
    void keepShowing(std::stop_token stop);
    void stopShowing();
    // With mutex_ held.
    void show(Clock::time_point now, bool done);

    const std::uint64_t total_;
    const Counting counting_;
    std::atomic<std::uint64_t> bytes_ = 0;
    std::atomic<std::uint64_t> rows_ = 0;
    std::atomic<bool> toDisk_ = false;
    const Clock::time_point start_;
    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::size_t lastLength_ = 0;  // 0 until a line is shown
    std::jthread shower_;  // last, so that it ends before what it reads
};

}  // namespace cli
