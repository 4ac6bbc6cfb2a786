#include "platform/Thread.h"

#include <cerrno>
#include <ctime>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

Thread::Thread() = default;

Thread::~Thread()
{
    // A thread object never outlives its thread: the entry function reads it.
    WaitForExit();
}

// Below-normal and time-critical map onto the thread's nice value. Real-time scheduling is
// deliberately not used: a real-time thread that spins can starve the whole machine.
static void ApplyPriority(int priority)
{
    const pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
    switch (priority) {
    case THREAD_PRIORITY_BELOW_NORMAL:
        setpriority(PRIO_PROCESS, static_cast<id_t>(tid), 5);
        break;
    case THREAD_PRIORITY_TIME_CRITICAL:
        // Raising priority needs privileges; without them the default stays.
        setpriority(PRIO_PROCESS, static_cast<id_t>(tid), -10);
        break;
    default:
        break;  // normal, or an unknown value: the default priority
    }
}

void* Thread::StartRoutine(void* self)
{
    Thread* t = static_cast<Thread*>(self);
    ApplyPriority(t->priority);
    t->exitCode = t->entry(t);
    t->running.store(false, std::memory_order_release);
    return nullptr;
}

bool Thread::Start(ThreadEntry entryFn, void* arg, const char* /*name*/, int prio)
{
    if (started || entryFn == nullptr) return false;
    started = true;
    argument = arg;
    entry = entryFn;
    priority = prio;
    running.store(true, std::memory_order_release);
    const int rc = pthread_create(&handle, nullptr, &Thread::StartRoutine, this);
    if (rc != 0) {
        lastError = rc;
        running.store(false, std::memory_order_release);
        return false;
    }
    hasHandle = true;
    return true;
}

void Thread::WaitForExit()
{
    if (!hasHandle) return;
    pthread_join(handle, nullptr);
    hasHandle = false;
}

void Thread::Stop()
{
    termMutex.Lock();
    quit.store(true, std::memory_order_release);
    termMutex.Unlock();
    WaitForExit();
}

void Thread::Sleep(int milliseconds)
{
    if (milliseconds <= 0) return;
    timespec ts{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}
