// Worker thread started on an entry function and stopped cooperatively.
#pragma once

#include <atomic>
#include <cstdint>
#include <pthread.h>

#include "platform/Mutex.h"

class Thread;
using ThreadEntry = int (*)(Thread* thread);

enum ThreadPriority : int {
    THREAD_PRIORITY_BELOW_NORMAL = 0,
    THREAD_PRIORITY_NORMAL = 1,
    THREAD_PRIORITY_TIME_CRITICAL = 2,
};

class Thread {
public:
    Thread();
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts the thread on entry; false when the system could not create it (the error
    // code stays in lastError and the running flag is clear). A thread is started once.
    bool Start(ThreadEntry entry, void* argument, const char* name, int priority);

    // Waits without time-out until the thread has ended.
    void WaitForExit();

    // The owner's stop protocol: set the quit flag under the termination mutex, then wait.
    void Stop();

    // Suspends the calling thread.
    static void Sleep(int milliseconds);

    bool QuitRequested() const { return quit.load(std::memory_order_acquire); }
    bool IsRunning() const { return running.load(std::memory_order_acquire); }
    bool HasHandle() const { return hasHandle; }

    int lastError = 0;
    std::atomic<bool> quit{false};     // written by the owner under termMutex, polled by the entry function
    std::atomic<bool> running{false};  // set by Start, cleared by the thread when entry returns
    void* argument = nullptr;
    ThreadEntry entry = nullptr;
    int exitCode = 0;
    int priority = -1;
    Mutex termMutex{"TermMutex"};

private:
    static void* StartRoutine(void* self);
    pthread_t handle{};
    bool hasHandle = false;
    bool started = false;
};
