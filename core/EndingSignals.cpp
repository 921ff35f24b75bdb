#include "core/EndingSignals.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <unistd.h>

namespace core::EndingSignals {
namespace {

// The handler may run on any thread at any moment, so a name lives in a slot of fixed room whose
// state is claimed atomically: the handler only ever unlinks a name that is whole.
class Cleanup {
public:
    static Cleanup& instance()
    {
        static Cleanup cleanup;
        return cleanup;
    }

    void installOnce() { std::call_once(installed_, install); }

    int hold(const QByteArray& name)
    {
        installOnce();
        if (static_cast<std::size_t>(name.size()) >= Room)
            return -1;
        for (int k = 0; k < static_cast<int>(Slots); ++k) {
            Slot& slot = slots_[static_cast<std::size_t>(k)];
            int free = Free;
            if (!slot.state.compare_exchange_strong(free, Filling))
                continue;
            std::memcpy(slot.name.data(), name.constData(), static_cast<std::size_t>(name.size()) + 1);
            slot.state.store(Ready, std::memory_order_release);
            return k;
        }
        return -1;
    }

    void release(int k)
    {
        int ready = Ready;
        slots_[static_cast<std::size_t>(k)].state.compare_exchange_strong(ready, Free);
    }

    std::atomic<bool> lineOpen = false;

private:
    static constexpr std::size_t Slots = 8;
    static constexpr std::size_t Room = 4096;
    enum State : int { Free, Filling, Ready, Clearing };
    struct Slot {
        std::atomic<int> state = Free;
        std::array<char, Room> name{};
    };

    // The signals that end a program and can be caught, but those the program sets aside.
    static constexpr std::array Ending{SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF};

    static void install()
    {
        for (const int signal : Ending) {
            struct sigaction now {};
            // One whose action was already set, ignored by nohup for example, keeps it.
            if (::sigaction(signal, nullptr, &now) != 0 || now.sa_handler != SIG_DFL ||
                (now.sa_flags & SA_SIGINFO) != 0)
                continue;
            struct sigaction ending {};
            ending.sa_handler = onSignal;
            sigfillset(&ending.sa_mask);
            ::sigaction(signal, &ending, nullptr);
        }
    }

    static void onSignal(int signal)
    {
        const int saved = errno;
        Cleanup& cleanup = instance();
        for (Slot& slot : cleanup.slots_) {
            int ready = Ready;
            if (slot.state.compare_exchange_strong(ready, Clearing, std::memory_order_acquire))
                ::unlink(slot.name.data());
        }
        if (cleanup.lineOpen.exchange(false)) {
            [[maybe_unused]] const ssize_t ended = ::write(STDERR_FILENO, "\n", 1);
        }
        // Ends the program as the signal would have, with its usual status: the signal, blocked
        // while this runs, arrives once it returns.
        ::signal(signal, SIG_DFL);
        ::raise(signal);
        errno = saved;
    }

    std::once_flag installed_;
    std::array<Slot, Slots> slots_;
};

}  // namespace

int removeAtEnd(const QByteArray& name)
{
    return Cleanup::instance().hold(name);
}

void release(int slot)
{
    Cleanup::instance().release(slot);
}

void setLineOpen(bool open)
{
    Cleanup& cleanup = Cleanup::instance();
    if (open)
        cleanup.installOnce();
    cleanup.lineOpen.store(open);
}

}  // namespace core::EndingSignals
