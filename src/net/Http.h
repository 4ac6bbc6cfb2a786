// HTTP requests: each is a record of the asynchronous request list that one worker thread
// performs from start to end with libcurl. At most eight workers run at a time; further
// requests wait in the list and start when a worker ends. The main thread reaps ended workers
// at the start of every asynchronous phase and sets their records complete.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "net/AsyncRequests.h"

class Thread;

constexpr int32_t kHttpBufferSize = 131072;
constexpr int kHttpMaxWorkers = 8;

class HTTP_REQ_CONTEXT_CURL : public HTTP_REQ_CONTEXT {
public:
    HTTP_REQ_CONTEXT_CURL(const char* url, AsyncCompletion completion, AsyncCleanup cleanup, void* userData);
    ~HTTP_REQ_CONTEXT_CURL() override;

    enum Kind { kGet, kPost, kGeneral };
    Kind m_kind = kGet;
    // The request body, kept apart from the data buffer that receives the answer (a server may
    // answer before the body is sent).
    uint8_t* m_pBody = nullptr;
    int64_t m_bodyLength = 0;
    char* m_pErrorText = nullptr;  // the last failure as "call: message" (C heap), or null
    // The transfer ended with an error after the answer began (cut off at the size limit,
    // silent past the time-out, a failed read): what arrived is not the whole answer.
    bool m_failed = false;
    // The response's raw header block, handed to the headers map when the worker is reaped.
    std::string m_rawHeaders;
    std::atomic<bool> m_finished{false};
    std::atomic<bool> m_abort{false};
};

class HTTP_REQ_CONTEXT_FULL : public HTTP_REQ_CONTEXT_CURL {
public:
    HTTP_REQ_CONTEXT_FULL(const char* url, const char* method, const char* headers, AsyncCompletion completion,
                          AsyncCleanup cleanup, void* userData);
    ~HTTP_REQ_CONTEXT_FULL() override;

    char* m_pMethod = nullptr;
    char* m_pHeaders = nullptr;
};

// The starters (main thread). Each answers the record, or null when nothing was started (the
// HTTP library could not be set up: "InternetOpen" is logged, no id is taken).
HTTP_REQ_CONTEXT* Http_Get(const char* url, AsyncCompletion completion, AsyncCleanup cleanup, void* userData);
HTTP_REQ_CONTEXT* Http_Post(const char* url, const char* body, AsyncCompletion completion, AsyncCleanup cleanup,
                            void* userData);
// A body size below 0: the body is a text of its own length.
HTTP_REQ_CONTEXT* Http_Request(const char* url, const char* method, const char* headers, const void* body,
                               AsyncCompletion completion, AsyncCleanup cleanup, void* userData, int64_t bodySize);

// Ended workers: their error text logged ("HttpError:%s\n"), the response headers put into
// the record's map, the record complete; waiting requests start in free slots.
void Http_ReapWorkers();
// Tells every running worker to stop and waits for it (shut-down).
void Http_StopWorkers();
// Workers running now.
int Http_RunningWorkers();

// Settings. A request that receives nothing for the idle time-out (and a connection that
// cannot be made in it) fails; a response body beyond the size limit is cut off with an error.
void Http_SetTimeoutMs(int32_t milliseconds);
int32_t Http_GetTimeoutMs();
void Http_SetMaxResponseBytes(int64_t bytes);
int64_t Http_GetMaxResponseBytes();
constexpr int32_t kHttpDefaultTimeoutMs = 30000;
constexpr int64_t kHttpDefaultMaxResponseBytes = int64_t{256} << 20;

// A worker that cannot be started is logged at once when the built-ins have asked for it (its
// request still ends with a failed event, whose error is logged when it is reaped).
extern bool Http_LogFailures;

// Fills the record's response-headers map from a raw header block: one pair per line with
// ": " in it, the first of repeated names kept (under DsMutex).
void Http_SetResponseHeaders(HTTP_REQ_CONTEXT* record, const char* text);

// The header text of a request from a ds_map (empty when the id names none), a new text of the
// memory manager. A "Content-Length" entry lowers the body length (below 0: not yet known), and
// the body never claims more than the available bytes.
char* Http_BuildHeaderText(int32_t mapId, int64_t* bodyLength, int64_t available);
