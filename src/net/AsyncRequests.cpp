#include "net/AsyncRequests.h"

#include <cstring>

#include "data/Buffers.h"
#include "data/DsCore.h"
#include "data/DsMap.h"
#include "data/DsServices.h"
#include "net/Dialogs.h"
#include "net/Http.h"
#include "net/Network.h"
#include "platform/MemoryManager.h"
#include "platform/Mutex.h"

namespace {

HTTP_REQ_CONTEXT* g_head = nullptr;
std::atomic<int32_t> g_nextId{0};

// Made on first use by whichever thread needs it first.
Mutex& HttpMutex()
{
    static Mutex mutex("HttpMutex");
    return mutex;
}

// The user data of posted map events. Map and buffer ids are reused at once, so each keeps
// the serial of what was posted: a script that frees them in the event and makes new ones in
// the same slots keeps its new ones.
struct AsyncMapEvent {
    int32_t map;
    int32_t event;
    int32_t buffer;  // -1 none
    uint64_t mapSerial;
    uint64_t bufferSerial;
};

int Async_MapEventCompletion(HTTP_REQ_CONTEXT*, void* userData, int32_t* mapId)
{
    const auto* e = static_cast<const AsyncMapEvent*>(userData);
    *mapId = e->map;
    return e->event;
}

void Async_MapEventCleanup(HTTP_REQ_CONTEXT* record)
{
    auto* e = static_cast<AsyncMapEvent*>(record->m_pUserData);
    if (e == nullptr) return;
    // Nothing when the dispatch or a script has destroyed them already.
    DsMap_DestroyIfSerial(e->map, e->mapSerial);
    Buffer_FreeIfSerial(e->buffer, e->bufferSerial);
    delete e;
    record->m_pUserData = nullptr;
}

HTTP_REQ_CONTEXT* PostEvent(int32_t mapId, int32_t bufferId, int32_t eventNumber)
{
    HttpLock lock;
    auto* e = new AsyncMapEvent{mapId, eventNumber, bufferId, DsMap_Serial(mapId), Buffer_Serial(bufferId)};
    auto* record = new HTTP_REQ_CONTEXT(nullptr, 0, Async_MapEventCompletion, Async_MapEventCleanup, e, true);
    record->m_status.store(kAsyncComplete, std::memory_order_release);
    return record;
}

// Unlinks the record; false when it is not in the list.
bool Unlink(HTTP_REQ_CONTEXT* record)
{
    for (HTTP_REQ_CONTEXT** link = &g_head; *link != nullptr; link = &(*link)->m_pNext) {
        if (*link == record) {
            *link = record->m_pNext;
            record->m_pNext = nullptr;
            return true;
        }
    }
    return false;
}

// Performs the event with async_load as set and then destroys that map: only the very map the
// event was given, never one a script made in its slot after freeing it.
void PerformWithMap(int event, AsyncPerform perform)
{
    const int32_t map = async_load;
    const uint64_t serial = DsMap_Serial(map);
    if (event >= 60 && perform != nullptr) perform(event);
    DsMap_DestroyIfSerial(map, serial);
    async_load = -1;
}

void ProgressEvent(HTTP_REQ_CONTEXT* record, AsyncPerform perform)
{
    async_load = -1;
    const char* keys[] = {"id", "status", "url", "contentLength", "sizeDownloaded"};
    const double reals[] = {static_cast<double>(record->m_id), 1, 0,
                            static_cast<double>(record->m_contentLength.load(std::memory_order_acquire)),
                            static_cast<double>(record->m_used.load(std::memory_order_acquire))};
    const char* strings[] = {nullptr, nullptr, record->m_pURL != nullptr ? record->m_pURL : "", nullptr, nullptr};
    const int32_t map = DsMap_CreateWithPairs(5, keys, reals, strings);
    async_load = map;
    PerformWithMap(kAsyncEventHttp, perform);
}

// Completes the record: its event, its map destroyed, its cleanup, and the record deleted.
void Complete(HTTP_REQ_CONTEXT* record, AsyncPerform perform)
{
    Unlink(record);
    async_load = -1;
    int event = 0;
    if (record->m_pCompletion != nullptr) event = record->m_pCompletion(record, record->m_pUserData, &async_load);
    PerformWithMap(event, perform);
    if (record->m_pCleanup != nullptr) record->m_pCleanup(record);
    delete record;
}

}  // namespace

HTTP_REQ_CONTEXT::HTTP_REQ_CONTEXT(const char* url, int32_t capacity, AsyncCompletion completion, AsyncCleanup cleanup,
                                   void* userData, bool append)
{
    HttpLock httpLock;
    DsLock dsLock;
    if (capacity > 0) {
        m_pData = static_cast<uint8_t*>(QV_ALLOC(static_cast<size_t>(capacity), false));
        m_capacity = capacity;
    }
    if (append && g_head != nullptr) {
        HTTP_REQ_CONTEXT* tail = g_head;
        while (tail->m_pNext != nullptr) tail = tail->m_pNext;
        tail->m_pNext = this;
    } else {
        m_pNext = g_head;
        g_head = this;
    }
    m_pCompletion = completion;
    m_pCleanup = cleanup;
    m_pUserData = userData;
    if (url != nullptr) {
        const size_t length = std::strlen(url);
        m_pURL = static_cast<char*>(QV_ALLOC(length + 1, false));
        std::memcpy(m_pURL, url, length + 1);
    }
    m_id = g_nextId.fetch_add(1);
    m_responseHeaders = DsMap_New();
    m_responseHeadersSerial = DsMap_Serial(m_responseHeaders);
}

HTTP_REQ_CONTEXT::~HTTP_REQ_CONTEXT()
{
    {
        HttpLock lock;
        QV_FREE(m_pData);
        QV_FREE(m_pURL);
        m_pData = nullptr;
        m_pURL = nullptr;
    }
    DsLock lock;
    DsMap_DestroyIfSerial(m_responseHeaders, m_responseHeadersSerial);
    m_responseHeaders = -1;
}

bool HTTP_REQ_CONTEXT::GrowData(int64_t capacity)
{
    if (capacity <= m_capacity) return true;
    auto* grown = static_cast<uint8_t*>(QV_REALLOC(m_pData, static_cast<size_t>(capacity)));
    if (grown == nullptr) return false;
    m_pData = grown;
    m_capacity = capacity;
    return true;
}

int32_t Async_NextId() { return g_nextId.load(); }
int32_t Async_TakeId() { return g_nextId.fetch_add(1); }

HTTP_REQ_CONTEXT* Async_PostMapEvent(int32_t mapId, int32_t eventNumber) { return PostEvent(mapId, -1, eventNumber); }

HTTP_REQ_CONTEXT* Async_PostMapEventWithBuffer(int32_t mapId, int32_t bufferId, int32_t eventNumber)
{
    return PostEvent(mapId, bufferId, eventNumber);
}

void Http_RemoveRequest(HTTP_REQ_CONTEXT* record)
{
    HttpLock lock;
    if (Unlink(record)) delete record;
}

void HttpMutex_Lock() { HttpMutex().Lock(); }
void HttpMutex_Unlock() { HttpMutex().Unlock(); }

HTTP_REQ_CONTEXT* Async_FindRequest(int32_t id)
{
    for (HTTP_REQ_CONTEXT* r = g_head; r != nullptr; r = r->m_pNext)
        if (r->m_id == id) return r;
    return nullptr;
}

HTTP_REQ_CONTEXT* Async_ListHead() { return g_head; }

void Async_Dispatch(AsyncPerform perform)
{
    Http_ReapWorkers();
    Dialog_Poll();
    HttpLock httpLock;
    DsLock dsLock;
    HTTP_REQ_CONTEXT* record = g_head;
    while (record != nullptr) {
        HTTP_REQ_CONTEXT* next = record->m_pNext;
        if (record->m_active) {
            if (record->m_pStep != nullptr) record->m_pStep(record);
            const int32_t status = record->m_status.load(std::memory_order_acquire);
            if (status == kAsyncReceiving && record->m_pCompletion != nullptr) {
                ProgressEvent(record, perform);
                // An event handler may have changed the list: the next record is looked up again.
                next = record->m_pNext;
            } else if (status == kAsyncComplete) {
                Complete(record, perform);
                // Records completed or posted meanwhile go out in this same pass.
                record = g_head;
                continue;
            }
        }
        record = next;
    }
}

int32_t Async_CountRequests()
{
    HttpLock lock;
    int32_t count = 0;
    for (HTTP_REQ_CONTEXT* r = g_head; r != nullptr; r = r->m_pNext) ++count;
    return count;
}

void Async_Shutdown()
{
    Http_StopWorkers();
    // The dialog queue links records that go now.
    Dialog_Shutdown();
    HttpLock lock;
    while (g_head != nullptr) {
        HTTP_REQ_CONTEXT* record = g_head;
        g_head = record->m_pNext;
        if (record->m_pCleanup != nullptr) record->m_pCleanup(record);
        delete record;
    }
}

void Async_DispatchRequests(void (*perform)(int32_t eventNumber)) { Async_Dispatch(perform); }
