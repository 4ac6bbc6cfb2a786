#include "platform/Signals.h"

#include <SDL.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace {

// The handler touches nothing but these, so they must not hide a lock.
static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free);

std::atomic<bool> g_requested{false};
std::atomic<int> g_wakeRead{-1};
std::atomic<int> g_wakeWrite{-1};

constexpr int kTerminationSignals[] = {SIGTERM, SIGINT};

void OnTerminationSignal(int signal)
{
    const int savedErrno = errno;
    if (g_requested.exchange(true)) {
        struct sigaction usual{};
        usual.sa_handler = SIG_DFL;
        sigemptyset(&usual.sa_mask);
        sigaction(signal, &usual, nullptr);
        // Blocked while this handler runs; it takes effect as soon as the handler returns.
        raise(signal);
    }
    const int wake = g_wakeWrite.load();
    // A full pipe is already readable, which is all a waiter needs.
    if (wake >= 0) {
        [[maybe_unused]] const ssize_t written = write(wake, "!", 1);
    }
    errno = savedErrno;
}

}  // namespace

void Signals_Install()
{
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (g_wakeRead.load() < 0) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
            g_wakeRead.store(fds[0]);
            g_wakeWrite.store(fds[1]);
        }
    }
    struct sigaction action{};
    action.sa_handler = OnTerminationSignal;
    // Reads and writes of other code go on after the handler instead of failing with EINTR;
    // the waits that must end early poll the wake descriptor.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int signal : kTerminationSignals) sigaddset(&action.sa_mask, signal);
    for (int signal : kTerminationSignals) sigaction(signal, &action, nullptr);
}

bool Signals_TerminationRequested() { return g_requested.load(); }

void Signals_ClearTerminationRequest()
{
    // The flag first: a request that comes while the pipe is drained is then kept.
    g_requested.store(false);
    const int wake = g_wakeRead.load();
    char drained[64];
    if (wake >= 0) {
        while (read(wake, drained, sizeof drained) > 0) {
        }
    }
}

int Signals_WakeDescriptor() { return g_wakeRead.load(); }
