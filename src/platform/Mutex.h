// Re-entrant lock used for every lock of the run time.
#pragma once

#include <pthread.h>

class Mutex {
public:
    // The name documents the lock's purpose; it is not stored.
    explicit Mutex(const char* name = nullptr);
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    // Builds the lock in storage the caller allocated (used before the memory manager works).
    void Init(const char* name);

    // A thread that holds the lock may take it again; it must unlock as often as it locked.
    bool Lock();
    void Unlock();

private:
    // Kept on the C heap, never on the memory manager: the memory manager's own lock is a Mutex.
    pthread_mutex_t* m_cs = nullptr;
};

// Scoped Lock/Unlock.
class MutexLock {
public:
    explicit MutexLock(Mutex& m) : m_(m) { m_.Lock(); }
    ~MutexLock() { m_.Unlock(); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

private:
    Mutex& m_;
};
