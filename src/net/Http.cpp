/*
 * Runs HTTP requests with libcurl on a limited number of worker threads. Http_Get, Http_Post and
 * Http_Request build a record, and Launch starts a worker for it or leaves it waiting. On the
 * worker, Http_Perform runs the transfer while its callbacks fill the record and watch for stop
 * requests and silence. Http_ReapWorkers has to be called regularly: it joins finished threads,
 * publishes the headers, marks the records complete and starts waiting ones. The table of workers
 * has no lock of its own, so starting, reaping and stopping belong on one thread or under a common
 * lock.
 */
#include "net/Http.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "data/DsCore.h"
#include "data/DsServices.h"
#include "net/Network.h"
#include "platform/Console.h"
#include "platform/MemoryManager.h"
#include "platform/Thread.h"

// Concerns threads that could not be started. Such a record never gets a worker slot, so
// Http_ReapWorkers does not print its error.
bool Http_LogFailures = false;

namespace {

constexpr size_t kErrorTextSize = 512;
// An announced length is trusted only this far ahead of the bytes that really arrive.
constexpr int64_t kMaxPreallocate = int64_t{16} << 20;

// The slot owns the thread, which is deleted after it has been joined; the record is only borrowed
// and has to outlive the worker.
struct HttpWorkerSlot {
    Thread* thread;
    HTTP_REQ_CONTEXT_CURL* record;
};

// The first g_workerCount entries are in use, in no fixed order, as reaping fills a gap with the
// last entry.
HttpWorkerSlot g_workers[kHttpMaxWorkers];
int g_workerCount = 0;
bool g_internetOpen = false;
// Atomic because the workers read both limits while another thread may set them.
std::atomic<int32_t> g_timeoutMs{kHttpDefaultTimeoutMs};
std::atomic<int64_t> g_maxResponse{kHttpDefaultMaxResponseBytes};

// The copy comes from QV_ALLOC and is released with QV_FREE. Null stays null, which Http_Perform
// reads as the method GET or as no extra headers.
char* CopyText(const char* text)
{
    if (text == nullptr) return nullptr;
    const size_t length = std::strlen(text);
    auto* copy = static_cast<char*>(QV_ALLOC(length + 1, false));
    std::memcpy(copy, text, length + 1);
    return copy;
}

// The record's error text becomes "call: message".
void SetError(HTTP_REQ_CONTEXT_CURL* record, const char* call, const char* format, ...) QV_PRINTF(3, 4);
void SetError(HTTP_REQ_CONTEXT_CURL* record, const char* call, const char* format, ...)
{
    // The buffer is made at the first error and reused, so a later call overwrites the text. It
    // comes from malloc, to match std::free in the destructor; without memory the error text is
    // dropped.
    if (record->m_pErrorText == nullptr) record->m_pErrorText = static_cast<char*>(std::malloc(kErrorTextSize));
    if (record->m_pErrorText == nullptr) return;
    // 512 - 64 = 448 bytes for the message leave room for the call's name and the ": " before it.
    // Longer texts are cut, not overrun.
    char message[kErrorTextSize - 64];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    std::snprintf(record->m_pErrorText, kErrorTextSize, "%s: %s", call, message);
}

// The one-time set-up of the HTTP library; false (logged) when it cannot be had.
bool OpenInternet()
{
    // The flag is set only on success, so a failed set-up is tried again with the next request.
    if (g_internetOpen) return true;
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        DebugConsole->Output("%s: %s\n", "InternetOpen", "the HTTP library could not be set up");
        return false;
    }
    g_internetOpen = true;
    return true;
}

// What one transfer keeps while it runs on its worker.
struct Transfer {
    HTTP_REQ_CONTEXT_CURL* record = nullptr;
    CURL* easy = nullptr;
    // Holds the status line too, up to and including the blank line that ends the headers.
    std::string block;       // the header block being received
    bool committed = false;  // the final answer's headers are known
    // Bytes sent plus bytes received at the last change, with the time of that change in lastTime;
    // OnProgress measures the silence from there.
    int64_t lastActivity = 0;
    std::chrono::steady_clock::time_point lastTime;
};

int64_t MaxResponse() { return g_maxResponse.load(std::memory_order_relaxed); }

// The final answer's headers: status, header block, announced length, receiving from now on.
bool Commit(Transfer* t)
{
    HTTP_REQ_CONTEXT_CURL* r = t->record;
    // Set before the checks below, so that a failure in them counts as one of reading the answer
    // and OnBody does not commit a second time.
    t->committed = true;
    long code = 0;
    if (curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK && code > 0) r->m_httpStatus = static_cast<int32_t>(code);
    r->m_rawHeaders = t->block;
    // -1 stands for an answer that does not announce its length; it passes the limit test here and
    // is checked by OnBody as its bytes arrive.
    curl_off_t length = -1;
    if (curl_easy_getinfo(t->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) length = -1;
    r->m_contentLength.store(length, std::memory_order_release);
    if (length > MaxResponse()) {
        SetError(r, "InternetReadFile", "the announced length %lld is over the limit of %lld bytes", static_cast<long long>(length),
                 static_cast<long long>(MaxResponse()));
        // Refused before any of the body is stored; the false result makes the calling callback
        // stop the transfer.
        r->m_failed = true;
        return false;
    }
    // The extra byte leaves room for a closing zero. An announced 100 bytes ask for 101, an
    // announced 50 MiB for just 16 MiB at first. The result of GrowData is not needed here, since
    // OnBody compares the capacity again and grows it itself.
    if (length >= 0 && length + 1 > r->m_capacity) r->GrowData(std::min<int64_t>(length + 1, kMaxPreallocate));
    r->m_status.store(kAsyncReceiving, std::memory_order_release);
    return true;
}

// libcurl calls this once for each complete header line. A return value other than the number of
// bytes passed makes it abort the transfer.
size_t OnHeader(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    if (n >= 5 && std::memcmp(data, "HTTP/", 5) == 0) {
        // Every status line starts a new block: a redirect's or an interim answer's headers
        // are not the final ones.
        t->block.clear();
        t->committed = false;
    }
    t->block.append(data, n);
    // The blank line ends a block; both "\r\n" and a bare "\n" are taken as one.
    const bool blank = (n == 2 && data[0] == '\r' && data[1] == '\n') || (n == 1 && data[0] == '\n');
    if (!blank) return n;
    long code = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &code);
    // Interim answers such as 100 are not the final one; the next status line clears their block.
    if (code >= 100 && code < 200) return n;
    char* location = nullptr;
    if (code >= 300 && code < 400 && curl_easy_getinfo(t->easy, CURLINFO_REDIRECT_URL, &location) == CURLE_OK &&
        location != nullptr)
        return n;  // followed: its headers are not kept
    return Commit(t) ? n : 0;
}

size_t OnBody(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    HTTP_REQ_CONTEXT_CURL* r = t->record;
    const size_t n = size * count;
    // Makes sure that status and length are recorded before the first body byte, if no blank
    // header line has done so.
    if (!t->committed && !Commit(t)) return 0;
    const int64_t used = r->m_used.load(std::memory_order_relaxed);
    // Counts the bytes that really arrived, so the limit also holds when no length was announced.
    // A response of exactly the limit still passes.
    if (used + static_cast<int64_t>(n) > MaxResponse()) {
        SetError(r, "InternetReadFile", "the response is over the limit of %lld bytes", static_cast<long long>(MaxResponse()));
        r->m_failed = true;
        return 0;
    }
    if (static_cast<int64_t>(n) > r->m_capacity - used) {
        // Grows by half so that many small pieces do not each cause a new allocation. With
        // capacity 1000 and 900 used, a piece of 400 gives max(1500, 1300) = 1500, and one of 700
        // gives max(1500, 1600) = 1600.
        const int64_t grown = std::max<int64_t>(3 * r->m_capacity / 2, used + static_cast<int64_t>(n));
        if (!r->GrowData(grown)) {
            SetError(r, "InternetReadFile", "no memory for %lld bytes", static_cast<long long>(grown));
            r->m_failed = true;
            return 0;
        }
    }
    std::memcpy(r->m_pData + used, data, n);
    // Stored after the copy and with release order, so a thread that reads the new count with
    // acquire order also finds the bytes in place.
    r->m_used.store(used + static_cast<int64_t>(n), std::memory_order_release);
    return n;
}

// Stops a transfer asked to stop, and one that has moved no byte for the time-out.
int OnProgress(void* user, curl_off_t downloadTotal, curl_off_t downloadNow, curl_off_t uploadTotal, curl_off_t uploadNow)
{
    (void)downloadTotal;
    (void)uploadTotal;
    auto* t = static_cast<Transfer*>(user);
    // The error text is set before the non-zero return, which makes libcurl abort; Http_Perform
    // then finds a text and does not replace it with libcurl's own.
    if (t->record->m_abort.load(std::memory_order_acquire)) {
        SetError(t->record, "InternetReadFile", "the request was stopped");
        return 1;
    }
    const auto now = std::chrono::steady_clock::now();
    const int64_t activity = downloadNow + uploadNow;
    // Compared for inequality, so a count that falls, as when a new exchange starts counting
    // afresh, restarts the clock as well.
    if (activity != t->lastActivity) {
        t->lastActivity = activity;
        t->lastTime = now;
        return 0;
    }
    const int64_t idle = std::chrono::duration_cast<std::chrono::milliseconds>(now - t->lastTime).count();
    // This limits silence, not the whole transfer: a slow download may run far longer than the
    // time-out as long as some bytes keep moving.
    if (idle >= g_timeoutMs.load(std::memory_order_relaxed)) {
        SetError(t->record, t->committed ? "InternetReadFile" : "HttpSendRequest", "no answer for %lld ms",
                 static_cast<long long>(idle));
        return 1;
    }
    return 0;
}

// The name of the step a libcurl failure belongs to, for the error text.
const char* FailedCall(CURLcode code, bool committed)
{
    // Once the headers are in, any failure belongs to reading the body. The WinINet function names
    // returned here are just labels for the error text; the work is done by libcurl.
    if (committed) return "InternetReadFile";
    switch (code) {
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL: return "InternetCanonicalizeUrl";
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION: return "InternetConnect";
    default: return "HttpSendRequest";
    }
}

// The header lines of a text, split at every line break (empty lines skipped).
curl_slist* HeaderList(const char* text, curl_slist* list)
{
    if (text == nullptr) return list;
    const char* p = text;
    while (*p != '\0') {
        const char* end = p + std::strcspn(p, "\r\n");
        // curl_slist_append copies the string, so the temporary may go. "A: 1\r\n\r\nB: 2" adds
        // two entries to the list passed in.
        if (end > p) list = curl_slist_append(list, std::string(p, static_cast<size_t>(end - p)).c_str());
        p = end;
        while (*p == '\r' || *p == '\n') ++p;
    }
    return list;
}

// Runs one transfer from start to end on the worker thread. It returns nothing: status, headers,
// data and error text are all left in the record for the thread that reaps it.
void Http_Perform(HTTP_REQ_CONTEXT_CURL* r)
{
    CURLU* url = curl_url();
    // With no flags given, libcurl rejects a URL without a scheme instead of guessing one.
    CURLUcode parsed = url != nullptr ? curl_url_set(url, CURLUPART_URL, r->m_pURL != nullptr ? r->m_pURL : "", 0) : CURLUE_OUT_OF_MEMORY;
    if (parsed != CURLUE_OK) {
        SetError(r, "InternetCanonicalizeUrl", "%s", curl_url_strerror(parsed));
        curl_url_cleanup(url);
        return;
    }
    // Port 443 means TLS whatever the scheme says.
    char* port = nullptr;
    // Without a flag, curl_url_get reports just a port that is written in the URL, so an ordinary
    // http URL keeps its scheme while one with ":443" becomes https.
    if (curl_url_get(url, CURLUPART_PORT, &port, 0) == CURLUE_OK && port != nullptr && std::strcmp(port, "443") == 0)
        curl_url_set(url, CURLUPART_SCHEME, "https", 0);
    curl_free(port);

    CURL* easy = curl_easy_init();
    if (easy == nullptr) {
        SetError(r, "InternetConnect", "the connection could not be set up");
        curl_url_cleanup(url);
        return;
    }
    // The callbacks get a pointer to this local object, which is valid because curl_easy_perform
    // does not return before the transfer is over.
    Transfer t;
    t.record = r;
    t.easy = easy;
    t.lastTime = std::chrono::steady_clock::now();
    const int32_t timeout = g_timeoutMs.load(std::memory_order_relaxed);
    // The handle refers to the parsed URL without copying it, so url is released only after the
    // handle has been cleaned up.
    curl_easy_setopt(easy, CURLOPT_CURLU, url);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, "Quorvane HTTP");
    // Keeps libcurl from using signals for its time-outs, which would not work reliably in a
    // program with several threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are held to the same two protocols, so a server cannot send the request on to a
    // file or another kind of URL.
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 20L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    // Read once for this transfer, while OnProgress reads the current setting on each call; a
    // change made meanwhile affects only the silence limit.
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout));
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
    // Despite its name this has to be 0: libcurl does not call OnProgress otherwise, and neither
    // the stop request nor the time-out would work.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &t);
    // Starts out empty, so that an empty text after the transfer means libcurl gave no details and
    // the general message for the code is used.
    char detail[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, detail);

    // A name with nothing after the colon removes the header that libcurl would add by itself, so
    // a body is sent without waiting for an interim answer.
    curl_slist* headers = curl_slist_append(nullptr, "Expect:");
    const bool hasBody = r->m_pBody != nullptr && r->m_bodyLength > 0;
    int32_t sending = kAsyncSendingGet;
    switch (r->m_kind) {
    case HTTP_REQ_CONTEXT_CURL::kGet: curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L); break;
    case HTTP_REQ_CONTEXT_CURL::kPost:
        headers = curl_slist_append(headers, "Content-Type: application/x-www-form-urlencoded");
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        // libcurl keeps just the pointer, so the record's body must not change or be freed until
        // the transfer has ended.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, hasBody ? reinterpret_cast<const char*>(r->m_pBody) : "");
        // The length is given explicitly, so a body may contain zero bytes and libcurl does not
        // measure it as a string.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(hasBody ? r->m_bodyLength : 0));
        break;
    case HTTP_REQ_CONTEXT_CURL::kGeneral: {
        // The cast relies on kGeneral being set just by the constructor of HTTP_REQ_CONTEXT_FULL.
        auto* full = static_cast<HTTP_REQ_CONTEXT_FULL*>(r);
        const char* method = full->m_pMethod != nullptr ? full->m_pMethod : "GET";
        // Just GET and POST have a sending status of their own; other methods show as pending
        // until the answer's headers arrive.
        sending = std::strcmp(method, "POST") == 0 ? kAsyncSendingPost : std::strcmp(method, "GET") == 0 ? kAsyncSendingGet : kAsyncPending;
        headers = HeaderList(full->m_pHeaders, headers);
        if (hasBody) {
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, reinterpret_cast<const char*>(r->m_pBody));
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r->m_bodyLength));
        }
        // An answer to HEAD may announce a length but has no body; without this option libcurl
        // would wait for bytes that never come.
        if (std::strcmp(method, "HEAD") == 0) curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        // Replaces only the method's name in the request. Setting a body has made it a POST for
        // libcurl, so a PUT with a body needs this to go out as PUT.
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method);
        break;
    }
    }
    // The list is not copied either and is freed only after the transfer.
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    r->m_status.store(sending, std::memory_order_release);

    const CURLcode rc = curl_easy_perform(easy);
    if (rc != CURLE_OK) {
        // A text set by a callback tells the real cause, such as a limit or a stop, where libcurl
        // would report just an aborted transfer.
        if (r->m_pErrorText == nullptr)
            SetError(r, FailedCall(rc, t.committed), "%s", detail[0] != '\0' ? detail : curl_easy_strerror(rc));
        // Before the headers are known there is just the error text; afterwards the data may be
        // cut short, so the record is marked as failed as well.
        if (t.committed) r->m_failed = true;
    }
    // An answer whose headers never looked final (too many redirects) still reports them.
    if (!t.committed && !t.block.empty()) {
        long code = 0;
        if (curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK && code > 0) r->m_httpStatus = static_cast<int32_t>(code);
        r->m_rawHeaders = t.block;
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(easy);
    curl_url_cleanup(url);
}

int Http_Worker(Thread* thread)
{
    auto* record = static_cast<HTTP_REQ_CONTEXT_CURL*>(thread->argument);
    Http_Perform(record);
    // The worker's last touch of the record. Release order makes all it wrote visible to
    // Http_ReapWorkers, which marks the record complete only after that.
    record->m_finished.store(true, std::memory_order_release);
    return 0;
}

// False when eight workers run. A thread that cannot be made completes its record at once, so
// that its request still gets its (failed) event.
bool Http_StartWorker(HTTP_REQ_CONTEXT_CURL* record)
{
    if (g_workerCount >= kHttpMaxWorkers) return false;
    auto* thread = new Thread();
    // Has to come before the start, as the new thread stores its own sending status and must not
    // be overwritten.
    record->m_status.store(kAsyncPending, std::memory_order_release);
    if (!thread->Start(Http_Worker, record, "HttpWorker", THREAD_PRIORITY_NORMAL)) {
        SetError(record, "Create Http Thread", "%s", std::strerror(thread->lastError));
        if (Http_LogFailures) DebugConsole->Output("%s\n", record->m_pErrorText != nullptr ? record->m_pErrorText : "Create Http Thread");
        delete thread;
        record->m_status.store(kAsyncComplete, std::memory_order_release);
        // True although no worker runs: the record is already complete, and a false result would
        // make Launch put it back among the waiting ones.
        return true;
    }
    g_workers[g_workerCount++] = {thread, record};
    return true;
}

// The oldest waiting request (the last in list order), started; false when none waits.
bool Http_StartParked()
{
    HttpLock lock;
    HTTP_REQ_CONTEXT_CURL* oldest = nullptr;
    // New records stand at the front, so the search does not stop at the first match; the last one
    // found has waited longest.
    for (HTTP_REQ_CONTEXT* r = Async_ListHead(); r != nullptr; r = r->m_pNext) {
        const int32_t status = r->m_status.load(std::memory_order_acquire);
        // The list also holds other kinds of records. The cast below relies on the three waiting
        // statuses being given to HTTP_REQ_CONTEXT_CURL records alone.
        if (r->m_active && (status == kAsyncWaitPost || status == kAsyncWaitGet || status == kAsyncWaitRequest))
            oldest = static_cast<HTTP_REQ_CONTEXT_CURL*>(r);
    }
    if (oldest == nullptr) return false;
    // Either outcome of a start takes the record out of the waiting statuses, so the loop in
    // Http_ReapWorkers does not meet it again.
    return Http_StartWorker(oldest);
}

template <typename Record>
HTTP_REQ_CONTEXT* Launch(Record* record, int32_t waitStatus)
{
    // The waiting status is both the mark by which Http_StartParked finds the record and a note of
    // which call made it.
    if (!Http_StartWorker(record)) record->m_status.store(waitStatus, std::memory_order_release);
    return record;
}

uint8_t* CopyBody(const void* body, int64_t size)
{
    if (body == nullptr || size <= 0) return nullptr;
    // One byte more than the size holds a closing zero, so the copy can also be read as a string;
    // the zero is not part of the length sent.
    auto* copy = static_cast<uint8_t*>(QV_ALLOC(static_cast<size_t>(size) + 1, false));
    std::memcpy(copy, body, static_cast<size_t>(size));
    copy[size] = 0;
    return copy;
}

}  // namespace

HTTP_REQ_CONTEXT_CURL::HTTP_REQ_CONTEXT_CURL(const char* url, AsyncCompletion completion, AsyncCleanup cleanup, void* userData)
    : HTTP_REQ_CONTEXT(url, kHttpBufferSize, completion, cleanup, userData, false)
{
}

// Two allocators are in play: the body comes from the memory manager, the error text from malloc.
HTTP_REQ_CONTEXT_CURL::~HTTP_REQ_CONTEXT_CURL()
{
    QV_FREE(m_pBody);
    std::free(m_pErrorText);
}

HTTP_REQ_CONTEXT_FULL::HTTP_REQ_CONTEXT_FULL(const char* url, const char* method, const char* headers, AsyncCompletion completion,
                                             AsyncCleanup cleanup, void* userData)
    : HTTP_REQ_CONTEXT_CURL(url, completion, cleanup, userData), m_pMethod(CopyText(method)), m_pHeaders(CopyText(headers))
{
    // Set after the base constructor; Http_Perform reads it to know that method and headers exist.
    m_kind = kGeneral;
}

HTTP_REQ_CONTEXT_FULL::~HTTP_REQ_CONTEXT_FULL()
{
    QV_FREE(m_pMethod);
    QV_FREE(m_pHeaders);
}

HTTP_REQ_CONTEXT* Http_Get(const char* url, AsyncCompletion completion, AsyncCleanup cleanup, void* userData)
{
    if (!OpenInternet()) return nullptr;
    return Launch(new HTTP_REQ_CONTEXT_CURL(url, completion, cleanup, userData), kAsyncWaitGet);
}

HTTP_REQ_CONTEXT* Http_Post(const char* url, const char* body, AsyncCompletion completion, AsyncCleanup cleanup, void* userData)
{
    if (!OpenInternet()) return nullptr;
    auto* record = new HTTP_REQ_CONTEXT_CURL(url, completion, cleanup, userData);
    record->m_kind = HTTP_REQ_CONTEXT_CURL::kPost;
    // Measured as a string, so a form body ends at its first zero byte. Data with zero bytes goes
    // through Http_Request with an explicit size.
    record->m_bodyLength = body != nullptr ? static_cast<int64_t>(std::strlen(body)) : 0;
    record->m_pBody = CopyBody(body, record->m_bodyLength);
    return Launch(record, kAsyncWaitPost);
}

HTTP_REQ_CONTEXT* Http_Request(const char* url, const char* method, const char* headers, const void* body,
                               AsyncCompletion completion, AsyncCleanup cleanup, void* userData, int64_t bodySize)
{
    if (!OpenInternet()) return nullptr;
    auto* record = new HTTP_REQ_CONTEXT_FULL(url, method, headers, completion, cleanup, userData);
    // A negative size asks for the string length: "abc" with -1 sends 3 bytes. A null body sends
    // none, whatever size was given.
    if (bodySize < 0) bodySize = body != nullptr ? static_cast<int64_t>(std::strlen(static_cast<const char*>(body))) : 0;
    record->m_bodyLength = body != nullptr ? bodySize : 0;
    record->m_pBody = CopyBody(body, record->m_bodyLength);
    return Launch(record, kAsyncWaitRequest);
}

void Http_ReapWorkers()
{
    int i = 0;
    while (i < g_workerCount) {
        HttpWorkerSlot& slot = g_workers[i];
        // Acquire order pairs with the worker's release, so the error text and headers read below
        // are complete.
        if (!slot.record->m_finished.load(std::memory_order_acquire)) {
            ++i;
            continue;
        }
        // The flag is set just before the thread function returns, so this wait is short; the
        // thread object must not be deleted while its thread runs.
        slot.thread->WaitForExit();
        delete slot.thread;
        HTTP_REQ_CONTEXT_CURL* record = slot.record;
        if (record->m_pErrorText != nullptr) DebugConsole->Output("HttpError:%s\n", record->m_pErrorText);
        // Done here and not on the worker, so the headers are in the record's map before anyone
        // sees it as complete.
        if (!record->m_rawHeaders.empty()) Http_SetResponseHeaders(record, record->m_rawHeaders.c_str());
        record->m_rawHeaders.clear();
        // The last entry fills the gap and i stays put, so that entry is checked next. With three
        // workers and slot 0 finished, slot 2 moves to 0 and the count drops to 2. slot is a
        // reference, so record had to be read before this.
        slot = g_workers[--g_workerCount];
        record->m_status.store(kAsyncComplete, std::memory_order_release);
    }
    // Waiting requests take every free slot.
    while (g_workerCount < kHttpMaxWorkers && Http_StartParked()) {
    }
}

void Http_CollectFinished() { Http_ReapWorkers(); }

void Http_StopWorkers()
{
    // All are told to stop before the first is waited for, so the waits overlap. A worker notices
    // at its next progress call.
    for (int i = 0; i < g_workerCount; ++i) g_workers[i].record->m_abort.store(true, std::memory_order_release);
    for (int i = 0; i < g_workerCount; ++i) {
        g_workers[i].thread->WaitForExit();
        delete g_workers[i].thread;
    }
    // The stopped records are not marked complete and waiting ones are not started, so they get no
    // completion from here.
    g_workerCount = 0;
}

int Http_RunningWorkers() { return g_workerCount; }

// Zero or a negative value restores the default, so the time-out cannot be switched off.
void Http_SetTimeoutMs(int32_t milliseconds) { g_timeoutMs.store(milliseconds > 0 ? milliseconds : kHttpDefaultTimeoutMs); }
int32_t Http_GetTimeoutMs() { return g_timeoutMs.load(); }
void Http_SetMaxResponseBytes(int64_t bytes) { g_maxResponse.store(bytes > 0 ? bytes : kHttpDefaultMaxResponseBytes); }
int64_t Http_GetMaxResponseBytes() { return g_maxResponse.load(); }

void Http_SetResponseHeaders(HTTP_REQ_CONTEXT* record, const char* text)
{
    if (record == nullptr || text == nullptr) return;
    // Held for the whole text, so other users of the lock see either none or all of the headers.
    DsLock lock;
    const char* p = text;
    while (*p != '\0') {
        const char* end = p + std::strcspn(p, "\r\n");
        const std::string line(p, static_cast<size_t>(end - p));
        // The first ": " splits the line, so a value may contain another one: "Title: a: b" gives
        // the name "Title" and the value "a: b".
        const size_t colon = line.find(": ");
        // The status line has no ": " and is left out; the first of repeated names is kept.
        if (colon != std::string::npos) DsMap_AddString(record->m_responseHeaders, line.substr(0, colon).c_str(), line.c_str() + colon + 2);
        // Skips a whole run of line breaks, so "\r\n" and blank lines do not yield empty lines.
        p = end;
        while (*p == '\r' || *p == '\n') ++p;
    }
}
