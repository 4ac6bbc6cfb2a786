/*
 * Exercises the lock and the thread wrapper with real threads and real kernel priorities. The lock
 * tests use standard threads as rivals for one mutex. The thread tests start small entry functions
 * that report back through the atomics of a probe or through their exit code. A probe sits on the
 * test's stack, so the thread using it has to be stopped before the test leaves that scope.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

#include "platform/Mutex.h"
#include "platform/Thread.h"

TEST(Mutex, IsReentrantAndNeedsAsManyUnlocks)
{
    Mutex m("TestMutex");
    ASSERT_TRUE(m.Lock());
    ASSERT_TRUE(m.Lock());  // same thread enters again without deadlocking
    std::atomic<bool> otherGotIt{false};
    std::thread other([&] {
        m.Lock();
        otherGotIt = true;
        m.Unlock();
    });
    m.Unlock();
    // Gives the other thread time to reach Lock, so a lock released too early would show.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(otherGotIt.load()) << "one unlock of two must not release the lock";
    m.Unlock();
    other.join();
    EXPECT_TRUE(otherGotIt.load());
}

TEST(Mutex, ExcludesOtherThreads)
{
    Mutex m("Counter");
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 100000; ++i) {
                MutexLock lock(m);
                // A plain long, so increments would get lost without the lock; 4 threads times
                // 100000 rounds must give exactly 400000.
                ++counter;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, 400000);
}

namespace {

// Linux keeps a nice value per thread, so passing the kernel thread id reads the calling thread's
// own.
int NiceOfThisThread() { return getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid))); }

struct Probe {
    // 1000 lies outside the nice range of -20 to 19, so it marks a value not yet written.
    std::atomic<int> nice{1000};
    std::atomic<int> loops{0};
};

int ProbeEntry(Thread* t)
{
    auto* p = static_cast<Probe*>(t->argument);
    p->nice = NiceOfThisThread();
    // The owner's stop protocol sets the quit flag; the entry polls it.
    while (!t->QuitRequested()) {
        ++p->loops;
        Thread::Sleep(1);
    }
    return 42;
}

int QuickEntry(Thread*) { return 7; }

}  // namespace

TEST(Thread, StartsOnEntryWithArgumentAndStopsByProtocol)
{
    Probe probe;
    Thread t;
    EXPECT_FALSE(t.IsRunning());
    ASSERT_TRUE(t.Start(&ProbeEntry, &probe, "probe", THREAD_PRIORITY_NORMAL));
    EXPECT_TRUE(t.IsRunning());
    while (probe.loops.load() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The entry has polled at least three times by now, so this ends a live loop.
    t.Stop();
    EXPECT_FALSE(t.IsRunning());
    EXPECT_EQ(t.exitCode, 42);
    EXPECT_FALSE(t.Start(&ProbeEntry, &probe, "again", 1)) << "a thread object is started once";
}

TEST(Thread, PriorityMapping)
{
    // A new Linux thread inherits its creator's nice value, so expectations are relative to this
    // one.
    const int base = NiceOfThisThread();
    struct Case {
        int priority;
        int expectedNiceDelta;
    } cases[] = {
        {THREAD_PRIORITY_BELOW_NORMAL, 5},
        {THREAD_PRIORITY_NORMAL, 0},
        {7, 0},  // unknown value: the default priority
    };
    for (const Case& c : cases) {
        Probe probe;
        Thread t;
        ASSERT_TRUE(t.Start(&ProbeEntry, &probe, "prio", c.priority));
        while (probe.nice.load() == 1000) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        t.Stop();
        // Nice values stop at 19: a base of 16 plus 5 gives 19, not 21.
        EXPECT_EQ(probe.nice.load(), std::min(base + c.expectedNiceDelta, 19)) << "priority " << c.priority;
    }
}

TEST(Thread, RunningFlagClearsWhenEntryReturns)
{
    Thread t;
    ASSERT_TRUE(t.Start(&QuickEntry, nullptr, "quick", 1));
    t.WaitForExit();
    EXPECT_FALSE(t.IsRunning());
    EXPECT_EQ(t.exitCode, 7);
    t.WaitForExit();  // waiting again is harmless
}
