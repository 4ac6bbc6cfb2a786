#include "net/SocketEvents.h"

#include "data/Buffers.h"
#include "data/Buffer.h"
#include "data/DsServices.h"
#include "net/Socket.h"
#include "platform/MemoryManager.h"
#include "platform/Mutex.h"

namespace {

// The structures are remembered with their ids: a script may delete the event's map or buffer
// during the event and make a new one under the same id, which must survive the clean-up.
struct QueuedEvent {
    int32_t map;
    int32_t buffer;
    const CDS_Map* mapObject;
    const IBuffer* bufferObject;
};

void Release(const QueuedEvent& e)
{
    if (DsMap_Get(e.map) == e.mapObject && e.mapObject != nullptr) DsMap_Destroy(e.map);
    if (e.buffer >= 0 && Buffer_Get(e.buffer) == e.bufferObject && e.bufferObject != nullptr) Buffer_Free(e.buffer);
}

// The queue is taken by the frame's poll and by the debugger's thread alike.
Mutex& QueueMutex()
{
    static Mutex* mutex = new Mutex("NetworkEventQueue");
    return *mutex;
}
QueuedEvent* g_queue = nullptr;
int32_t g_count = 0, g_capacity = 0;

void Post(int count, const char* const* keys, const double* reals, const char* const* strings, int32_t buffer)
{
    const int32_t map = DsMap_CreateWithPairs(count, keys, reals, strings);
    if (map < 0) {
        if (buffer >= 0) Buffer_Free(buffer);
        return;
    }
    Network_QueueMapEvent(map, buffer);
}

}  // namespace

void Network_QueueMapEvent(int32_t map, int32_t buffer)
{
    MutexLock lock(QueueMutex());
    if (g_count == g_capacity) {
        g_capacity = g_capacity * 2 + 16;
        g_queue = static_cast<QueuedEvent*>(QV_REALLOC(g_queue, sizeof(QueuedEvent) * static_cast<size_t>(g_capacity)));
    }
    g_queue[g_count++] = {map, buffer, DsMap_Get(map), buffer >= 0 ? Buffer_Get(buffer) : nullptr};
}

void Network_PostConnectEvent(int32_t server, int32_t socket, int32_t port, int32_t otherPort, const char* ip, bool connected)
{
    static const char* const keys[] = {"type", "id", "socket", "port", "other_port", "ip"};
    const double reals[] = {connected ? 1.0 : 2.0, static_cast<double>(server), static_cast<double>(socket),
                            static_cast<double>(port), static_cast<double>(otherPort), 0};
    const char* const strings[] = {nullptr, nullptr, nullptr, nullptr, nullptr, ip != nullptr ? ip : ""};
    Post(6, keys, reals, strings, -1);
}

void Network_PostDataEvent(int32_t socket, int32_t buffer, int32_t size)
{
    SocketLock lock;
    const kxSocket* s = Socket_Get(socket);
    static const char* const keys[] = {"type", "id", "buffer", "size", "ip", "port"};
    const double reals[] = {3.0, static_cast<double>(socket), static_cast<double>(buffer), static_cast<double>(size), 0,
                            static_cast<double>(s != nullptr ? s->m_port : 0)};
    const char* const strings[] = {nullptr, nullptr, nullptr, nullptr, s != nullptr ? s->m_addressText : "", nullptr};
    Post(6, keys, reals, strings, buffer);
}

void Network_PostConnectResultEvent(int32_t socket, bool succeeded)
{
    SocketLock lock;
    const kxSocket* s = Socket_Get(socket);
    static const char* const keys[] = {"type", "socket", "id", "succeeded", "ip", "port"};
    const double reals[] = {4.0, static_cast<double>(socket), static_cast<double>(socket), succeeded ? 1.0 : 0.0, 0,
                            static_cast<double>(s != nullptr ? s->m_port : 0)};
    const char* const strings[] = {nullptr, nullptr, nullptr, nullptr, s != nullptr ? s->m_addressText : "", nullptr};
    Post(6, keys, reals, strings, -1);
}

void Network_DispatchEvents(void (*perform)(int32_t number))
{
    // Only what was queued before the pass; events performed may post more for the next one.
    QueuedEvent* events;
    int32_t count;
    {
        MutexLock lock(QueueMutex());
        events = g_queue;
        count = g_count;
        g_queue = nullptr;
        g_count = g_capacity = 0;
    }
    for (int32_t i = 0; i < count; ++i) {
        async_load = events[i].map;
        if (perform != nullptr) perform(kNetworkEventNumber);
        async_load = -1;
        Release(events[i]);
    }
    QV_FREE(events);
}

int32_t Network_PendingEvents()
{
    MutexLock lock(QueueMutex());
    return g_count;
}

void Network_DiscardEvents()
{
    MutexLock lock(QueueMutex());
    for (int32_t i = 0; i < g_count; ++i) Release(g_queue[i]);
    g_count = 0;
}
