// Frame pacing: 600 frames at 60 fps through Timing_Sleep, as the main loop paces them.
// Reports the mean frame period, the 99th-percentile wake-up error and the CPU time per frame,
// beside a plain spin through the margin for comparison.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <vector>

#include "platform/Timing.h"

namespace {

int64_t ThreadCpuMicros()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// The same wait without napping in the final spin: what a pure busy spin through the margin costs.
void SpinSleep(int64_t t)
{
    if (t <= 0) return;
    const int64_t start = Timing_Time();
    const int64_t deadline = start + t;
    const int64_t waitMs = std::max<int64_t>(0, (t - Timing_GetSleepMargin() * 1000) / 1000);
    if (waitMs > 0) {
        timespec ts{static_cast<time_t>(waitMs / 1000), static_cast<long>(waitMs % 1000) * 1000000L};
        clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, nullptr);
    }
    while (true) {
        const int64_t now = Timing_Time();
        if (now < start || now >= deadline) break;
    }
}

template <void (*SleepFn)(int64_t)>
void Pace600Frames(benchmark::State& state)
{
    Timing_Init();
    constexpr int kFrames = 600;
    constexpr double kPeriod = 1000000.0 / 60.0;
    for (auto _ : state) {
        std::vector<int64_t> wakeError;
        wakeError.reserve(kFrames);
        const int64_t cpu0 = ThreadCpuMicros();
        const int64_t t0 = Timing_Time();
        for (int i = 1; i <= kFrames; ++i) {
            const int64_t deadline = t0 + static_cast<int64_t>(kPeriod * i);
            SleepFn(deadline - Timing_Time());
            wakeError.push_back(Timing_Time() - deadline);
        }
        const int64_t elapsed = Timing_Time() - t0;
        const int64_t cpu = ThreadCpuMicros() - cpu0;
        std::sort(wakeError.begin(), wakeError.end());
        state.counters["mean_period_us"] = static_cast<double>(elapsed) / kFrames;
        state.counters["p99_wake_error_us"] = static_cast<double>(wakeError[kFrames * 99 / 100]);
        state.counters["cpu_us_per_frame"] = static_cast<double>(cpu) / kFrames;
    }
}

}  // namespace

BENCHMARK(Pace600Frames<Timing_Sleep>)->Name("Timing_Sleep/600frames@60")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Pace600Frames<SpinSleep>)->Name("PlainSpin/600frames@60")->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
