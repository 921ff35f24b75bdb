/*
 * Decides at each node whether a search goes on, and turns the signals that end a program into
 * such a stop. The handler only stores the signal's number in an atomic shared by the whole
 * process; stopNow() sees it through asked() at its next call, and release() later puts the old
 * handlers back and ends the program by that signal.
 */
#include "solve/SearchStop.h"

#include <array>
#include <atomic>
#include <cstdlib>
#include <pthread.h>

namespace solve {
namespace {

// The signals that end a program and can be caught.
constexpr std::array Ending{SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF};
// Must match the length of before_, which is indexed alongside.
static_assert(Ending.size() == 10);

std::atomic<int> g_caught = 0;
static_assert(std::atomic<int>::is_always_lock_free);

void onSignal(int signal)
{
    // Swaps only while 0 is stored, so the first signal wins.
    int none = 0;
    g_caught.compare_exchange_strong(none, signal);
}

}  // namespace

SearchStop::SearchStop(std::function<void(const SearchState&)> progress)
    : progress_(std::move(progress)), start_(std::chrono::steady_clock::now()), shown_(start_)
{
}

bool SearchStop::stopNow(std::uint64_t nodes, std::uint64_t found)
{
    // Stored before any return, since nextSearch() adds it to the total.
    nodesNow_ = nodes;
    if (stopped_)
        return true;
    if (asked()) {
        stopped_ = true;
        return true;
    }
    // Leaves stopped_ unset, so that the next search can run.
    if (budget_ != 0 && nodes > budget_) {
        overBudget_ = true;
        return true;
    }
    if (!progress_ || ++calls_ % 1024 != 0)
        return false;
    const auto now = std::chrono::steady_clock::now();
    if (now - shown_ >= std::chrono::milliseconds(200)) {
        shown_ = now;
        progress_({nodesBefore_ + nodes, found, now - start_});
    }
    return false;
}

SignalStop::SignalStop(std::function<void(const SearchState&)> progress) : SearchStop(std::move(progress))
{
    // Cleared before the handlers go in, or a signal arriving between would be lost.
    g_caught.store(0);
    for (std::size_t k = 0; k < Ending.size(); ++k) {
        struct sigaction flagging {};
        flagging.sa_handler = onSignal;
        sigfillset(&flagging.sa_mask);
        ::sigaction(Ending[k], nullptr, &before_[k]);
        // One set aside (ignored by nohup, for example) stays so.
        if (before_[k].sa_handler == SIG_IGN)
            continue;
        ::sigaction(Ending[k], &flagging, nullptr);
    }
}

SignalStop::~SignalStop()
{
    release();
}

int SignalStop::caught()
{
    return g_caught.load();
}

void SignalStop::release()
{
    if (released_)
        return;
    released_ = true;
    for (std::size_t k = 0; k < Ending.size(); ++k)
        if (before_[k].sa_handler != SIG_IGN)
            ::sigaction(Ending[k], &before_[k], nullptr);
    const int signal = caught();
    if (signal == 0)
        return;
    // Ends the program as the signal would have, with its usual status.
    ::signal(signal, SIG_DFL);
    // A blocked signal would only stay pending when raised.
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal);
    // Reached only if the raise did not end the program; SIGINT, 2, gives status 130.
    std::_Exit(128 + signal);
}

}  // namespace solve
