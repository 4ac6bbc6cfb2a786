#include "platform/Timing.h"

#include <poll.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <algorithm>

#include "platform/Numeric.h"
#include "platform/Signals.h"

namespace {

std::atomic<int64_t> g_startNs{0};
std::atomic<bool> g_started{false};
std::atomic<int> g_sleepMarginMs{10};
std::atomic<TimingPumpHook> g_pump{nullptr};
std::atomic<int64_t> g_napOversleepUs{0};

int64_t MonotonicNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

void NapNs(int64_t ns)
{
    timespec ts{static_cast<time_t>(ns / 1000000000LL), static_cast<long>(ns % 1000000000LL)};
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, &ts) == EINTR) {
    }
}

// The timed part of a sleep. A termination request ends it early: the game is ending, and the
// spin that follows hands the request to the message pump.
void WaitNs(int64_t ns)
{
    const int wake = Signals_WakeDescriptor();
    if (wake < 0) {
        NapNs(ns);
        return;
    }
    const int64_t deadline = MonotonicNs() + ns;
    for (;;) {
        if (Signals_TerminationRequested()) return;
        const int64_t left = deadline - MonotonicNs();
        if (left <= 0) return;
        const timespec ts{static_cast<time_t>(left / 1000000000LL), static_cast<long>(left % 1000000000LL)};
        pollfd fd{wake, POLLIN, 0};
        ppoll(&fd, 1, &ts, nullptr);
    }
}

}  // namespace

CFrameTimer g_FrameTimer;

void Timing_Init()
{
    g_startNs.store(MonotonicNs());
    g_started.store(true);
}

int64_t Timing_Time()
{
    // The clock counts from process start until initialisation starts it properly.
    if (!g_started.load(std::memory_order_relaxed)) Timing_Init();
    return (MonotonicNs() - g_startNs.load(std::memory_order_relaxed)) / 1000;
}

int64_t Timing_StartReading()
{
    if (!g_started.load(std::memory_order_relaxed)) Timing_Init();
    return g_startNs.load(std::memory_order_relaxed) / 1000;
}

void Timing_SetSleepMargin(int milliseconds) { g_sleepMarginMs.store(milliseconds); }
int Timing_GetSleepMargin() { return g_sleepMarginMs.load(); }
void Timing_SetMessagePump(TimingPumpHook hook) { g_pump.store(hook); }

void Timing_Sleep(int64_t t)
{
    if (t <= 0) return;
    if (t >= 3000000) t = 3000000;
    const int64_t start = Timing_Time();
    const int64_t deadline = start + t;

    // The timed wait ends a margin early to absorb the timer's coarse wake-up.
    const int64_t margin = static_cast<int64_t>(g_sleepMarginMs.load()) * 1000;
    int64_t waitMs = (t - margin) / 1000;
    if (waitMs < 0) waitMs = 0;
    if (waitMs > 0) WaitNs(waitMs * 1000000LL);

    // The spin keeps the frame boundary exact; while more than about a millisecond remains
    // it naps briefly instead of burning the core. A nap can oversleep on a busy machine, so
    // the napping stops earlier by the worst oversleep seen lately.
    for (;;) {
        if (TimingPumpHook pump = g_pump.load(std::memory_order_relaxed)) pump();
        if (Signals_TerminationRequested()) break;
        const int64_t now = Timing_Time();
        if (now < start || now >= deadline) break;
        const int64_t left = deadline - now;
        const int64_t guard = 800 + g_napOversleepUs.load(std::memory_order_relaxed);
        if (left > guard + 200) {
            const int64_t nap = std::min<int64_t>(left - guard, 500);
            NapNs(nap * 1000);
            const int64_t over = Timing_Time() - now - nap;
            // Decays by an eighth per nap, so one slow wake-up does not cost CPU for long.
            const int64_t seen = g_napOversleepUs.load(std::memory_order_relaxed);
            g_napOversleepUs.store(std::max<int64_t>(seen - seen / 8, std::min<int64_t>(over, 4000)), std::memory_order_relaxed);
        }
    }
}

void Timing_SleepFor(int64_t microseconds) { Timing_Sleep(microseconds); }

double CFrameTimer::GetFPS() const
{
    if (targetFPS > 0.0) return targetFPS;
    if (lastDelta > 0) return 1000000.0 / static_cast<double>(lastDelta);
    return 30.0;
}

void CFrameTimer::Reset()
{
    accumulated = 0;
    lastDelta = 0;
    paused = false;
    lastTime = targetFPS > 0.0 ? Timing_Time() : 0;
}

void CFrameTimer::SetFPS(double fps)
{
    targetFPS = fps;
    Reset();
}

void CFrameTimer::Tick()
{
    // With a target the step is fixed, whatever the real time.
    const int64_t now = targetFPS > 0.0 ? lastTime + Numeric_TruncToInt64(1000000.0 / targetFPS) : Timing_Time();
    lastDelta = now - lastTime;
    if (!paused) accumulated += lastDelta;
    lastTime = now;
}
