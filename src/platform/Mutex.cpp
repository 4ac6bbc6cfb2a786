/*
 * Wraps a recursive pthread mutex that Init creates on the C heap and the destructor destroys
 * before freeing.
 */
#include "platform/Mutex.h"

#include <cstdio>
#include <cstdlib>

Mutex::Mutex(const char* name) { Init(name); }

void Mutex::Init(const char* /*name*/)
{
    m_cs = static_cast<pthread_mutex_t*>(std::malloc(sizeof(pthread_mutex_t)));
    if (m_cs == nullptr) {
        std::fputs("Mutex: out of memory\n", stderr);
        std::abort();
    }
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // With the default type, a thread locking again while holding it could deadlock.
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(m_cs, &attr);
    // An initialised mutex no longer depends on its attributes object.
    pthread_mutexattr_destroy(&attr);
}

Mutex::~Mutex()
{
    if (m_cs != nullptr) {
        pthread_mutex_destroy(m_cs);
        std::free(m_cs);
        m_cs = nullptr;
    }
}

bool Mutex::Lock()
{
    pthread_mutex_lock(m_cs);
    return true;
}

void Mutex::Unlock() { pthread_mutex_unlock(m_cs); }
