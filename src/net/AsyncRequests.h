// The asynchronous request list: every result that arrives outside a script's own call (an
// HTTP answer, a dialog answer, a finished buffer save or load, an event posted by another
// subsystem) is a record in one global list. The frame step's asynchronous phase walks it
// once per frame, builds each complete record's ds_map, performs its asynchronous event with
// async_load holding the map, and then deletes the record.
#pragma once

#include <atomic>
#include <cstdint>

class HTTP_REQ_CONTEXT;

// Builds the map that the scripts will see, writes its id through mapId and answers the
// event number (below 60: no event). Runs on the main thread with "HttpMutex" and DsMutex held.
using AsyncCompletion = int (*)(HTTP_REQ_CONTEXT* record, void* userData, int32_t* mapId);
// After the event, before the record is deleted.
using AsyncCleanup = void (*)(HTTP_REQ_CONTEXT* record);
// On every dispatch pass while the record is active, before its status is looked at.
using AsyncStep = void (*)(HTTP_REQ_CONTEXT* record);

enum AsyncStatus : int32_t {
    kAsyncPending = 1,
    kAsyncReceiving = 3,   // a progress event on every pass
    kAsyncSendingGet = 5,
    kAsyncSendingPost = 6,
    kAsyncComplete = 7,
    kAsyncWaitPost = 8,    // waiting for a free HTTP worker
    kAsyncWaitGet = 9,
    kAsyncWaitRequest = 10,
};

// The asynchronous event numbers the producers here name.
constexpr int32_t kAsyncEventHttp = 62;
constexpr int32_t kAsyncEventDialog = 63;
constexpr int32_t kAsyncEventSaveLoad = 72;

class HTTP_REQ_CONTEXT {
public:
    // Takes "HttpMutex" then DsMutex; links the record at the tail (append, when the list is
    // not empty) or at the head; takes the next id; makes the empty response-headers map.
    HTTP_REQ_CONTEXT(const char* url, int32_t capacity, AsyncCompletion completion, AsyncCleanup cleanup, void* userData,
                     bool append);
    // Frees the data buffer, the URL copy and the response-headers map. It does not unlink.
    virtual ~HTTP_REQ_CONTEXT();
    HTTP_REQ_CONTEXT(const HTTP_REQ_CONTEXT&) = delete;
    HTTP_REQ_CONTEXT& operator=(const HTTP_REQ_CONTEXT&) = delete;

    // Replaces the data buffer by one of the new capacity, keeping the used bytes; false (the
    // old one kept) when no memory can be had.
    bool GrowData(int64_t capacity);

    HTTP_REQ_CONTEXT* m_pNext = nullptr;
    uint8_t* m_pData = nullptr;        // memory manager
    void* m_pUserData = nullptr;
    char* m_pURL = nullptr;            // own copy, or null
    AsyncCompletion m_pCompletion = nullptr;
    AsyncCleanup m_pCleanup = nullptr;
    AsyncStep m_pStep = nullptr;
    bool m_active = true;
    // An HTTP worker writes these while the main thread reads them for progress events.
    std::atomic<int32_t> m_status{kAsyncPending};
    std::atomic<int64_t> m_used{0};
    std::atomic<int64_t> m_contentLength{-1};
    int32_t m_id = 0;
    int32_t m_httpStatus = 200;
    int32_t m_responseHeaders = -1;    // ds_map id
    uint64_t m_responseHeadersSerial = 0;  // that map's serial: a script may free it and reuse the id
    int64_t m_capacity = 0;
};

// The id the next record will take (the request built-ins answer it before they start).
int32_t Async_NextId();
// Takes that id for a request that makes no record of its own yet (Steam's calls, whose results
// are posted later): the counter moves on as a record's would.
int32_t Async_TakeId();

// A record complete from the start, appended at the tail: the map becomes async_load for the
// event and is destroyed after it. Any thread.
HTTP_REQ_CONTEXT* Async_PostMapEvent(int32_t mapId, int32_t eventNumber);
// The same with a buffer deleted after the event.
HTTP_REQ_CONTEXT* Async_PostMapEventWithBuffer(int32_t mapId, int32_t bufferId, int32_t eventNumber);

// Unlinks the record and deletes it; nothing when it is not in the list.
void Http_RemoveRequest(HTTP_REQ_CONTEXT* record);

// "HttpMutex" (re-entrant), which guards the list and every change of it.
void HttpMutex_Lock();
void HttpMutex_Unlock();
struct HttpLock {
    HttpLock() { HttpMutex_Lock(); }
    ~HttpLock() { HttpMutex_Unlock(); }
    HttpLock(const HttpLock&) = delete;
    HttpLock& operator=(const HttpLock&) = delete;
};

// The record with the id, or null. Call under "HttpMutex".
HTTP_REQ_CONTEXT* Async_FindRequest(int32_t id);
// The head of the list (walk with m_pNext under "HttpMutex").
HTTP_REQ_CONTEXT* Async_ListHead();

// The dispatch of the asynchronous phase: reaps the HTTP workers and finished dialogs, then
// walks the list as described above; perform runs the event on every instance that has it.
using AsyncPerform = void (*)(int32_t eventNumber);
void Async_Dispatch(AsyncPerform perform);

// Records in the list (tests and diagnostics).
int32_t Async_CountRequests();

// Shut-down of a game: running HTTP workers are told to stop and waited for, and every record
// is deleted without an event. Ids go on from the counter.
void Async_Shutdown();
