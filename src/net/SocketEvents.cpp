/*
 * Describes each network event as parallel arrays of keys, numbers and texts, and turns them into
 * a ds_map for the asynchronous request list. While the calling thread holds the socket lock, an
 * event is only copied into a per-thread list. The release of the outermost SocketLock then calls
 * Socket_PostDeferredEvents, which builds the maps and posts them in the order they were queued.
 * Without the lock an event is posted at once.
 */
#include "net/SocketEvents.h"

#include <string>
#include <utility>
#include <vector>

#include "data/Buffers.h"
#include "data/DsServices.h"
#include "net/AsyncRequests.h"
#include "net/Socket.h"

namespace {

// An event made while the socket lock was held: its texts copied, posted once the lock goes.
struct DeferredEvent {
    int count = 0;
    // Only the pointer is kept, so a key array must outlive the call that queued it; the callers
    // below pass static arrays.
    const char* const* keys = nullptr;
    double reals[8] = {};
    std::string strings[8];
    bool hasString[8] = {};
    int32_t buffer = -1;
};
thread_local std::vector<DeferredEvent> t_deferred;

void PostNow(int count, const char* const* keys, const double* reals, const char* const* strings, int32_t buffer);

// The map is built first (under DsMutex only) and then posted, which takes "HttpMutex": the
// two locks are never held together here, nor with the socket lock (see SocketLock).
void Post(int count, const char* const* keys, const double* reals, const char* const* strings, int32_t buffer)
{
    // A depth above zero means this thread is inside a SocketLock. The copy has room for 8 pairs,
    // and the events below use 6.
    if (Socket_LockDepth() > 0 && count <= 8) {
        DeferredEvent e;
        e.count = count;
        e.keys = keys;
        e.buffer = buffer;
        for (int i = 0; i < count; ++i) {
            e.reals[i] = reals[i];
            e.hasString[i] = strings[i] != nullptr;
            if (strings[i] != nullptr) e.strings[i] = strings[i];
        }
        t_deferred.push_back(std::move(e));
        return;
    }
    PostNow(count, keys, reals, strings, buffer);
}

void PostNow(int count, const char* const* keys, const double* reals, const char* const* strings, int32_t buffer)
{
    const int32_t map = DsMap_CreateWithPairs(count, keys, reals, strings);
    if (map < 0) {
        // Without a map there is no event to destroy the buffer later, so it is freed here. A
        // buffer of -1 means there is none.
        if (buffer >= 0) Buffer_Free(buffer);
        return;
    }
    if (buffer >= 0)
        Async_PostMapEventWithBuffer(map, buffer, kNetworkEventNumber);
    else
        Async_PostMapEvent(map, kNetworkEventNumber);
}

}  // namespace

int& Socket_LockDepth()
{
    thread_local int depth = 0;
    return depth;
}

void Socket_PostDeferredEvents()
{
    // Posting may run nothing that takes the socket lock, but take the list first all the same.
    while (!t_deferred.empty()) {
        // Moving the list out keeps the inner loop off a vector that could grow under it; an event
        // queued while posting lands in the emptied list and the outer loop picks it up.
        std::vector<DeferredEvent> events = std::move(t_deferred);
        t_deferred.clear();
        for (const DeferredEvent& e : events) {
            const char* strings[8] = {};
            for (int i = 0; i < e.count; ++i) strings[i] = e.hasString[i] ? e.strings[i].c_str() : nullptr;
            PostNow(e.count, e.keys, e.reals, strings, e.buffer);
        }
    }
}

void Network_PostConnectEvent(int32_t server, int32_t socket, int32_t port, int32_t otherPort, const char* ip, bool connected)
{
    static const char* const keys[] = {"type", "id", "socket", "port", "other_port", "ip"};
    const double reals[] = {connected ? 1.0 : 2.0, static_cast<double>(server), static_cast<double>(socket),
                            static_cast<double>(port), static_cast<double>(otherPort), 0};
    // A null text marks a numeric entry, so a missing ip becomes an empty text to remain a string.
    const char* const strings[] = {nullptr, nullptr, nullptr, nullptr, nullptr, ip != nullptr ? ip : ""};
    Post(6, keys, reals, strings, -1);
}

void Network_PostDataEvent(int32_t socket, int32_t buffer, int32_t size)
{
    // The lock keeps the socket in place while its address is read. It also raises the depth, so
    // Post copies the texts and the posting waits until this lock, or an outer one, is released.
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
