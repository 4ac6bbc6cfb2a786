// http_get, http_get_file, http_post_string and http_request: each answers its request id at
// once, and the answer reaches the scripts as asynchronous event 62 with its map in async_load.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "data/Buffer.h"
#include "data/Buffers.h"
#include "data/BuiltinRows.h"
#include "data/DsCore.h"
#include "data/DsMap.h"
#include "data/DsServices.h"
#include "data/FileGroup.h"
#include "data/Files.h"
#include "net/Http.h"
#include "net/Network.h"
#include "platform/Console.h"
#include "platform/MemoryManager.h"
#include "platform/Numeric.h"
#include "value/Arguments.h"

namespace {

constexpr size_t kSavePathSize = 1024;

// What the request's bytes are: what arrived and whether the request really ended well.
struct Received {
    const uint8_t* bytes;
    int64_t count;
    bool failed;
};

Received ReceivedOf(const HTTP_REQ_CONTEXT* record)
{
    // The cast gives null for a record that is not an HTTP_REQ_CONTEXT_CURL; such a record is then
    // never reported as failed.
    const auto* http = dynamic_cast<const HTTP_REQ_CONTEXT_CURL*>(record);
    // An acquire load, so bytes stored before a matching release store of the count are visible to
    // the copy that follows.
    const int64_t used = record->m_used.load(std::memory_order_acquire);
    // Without a data buffer the count is forced to 0, so a count above 0 comes with a non-null
    // pointer. The bytes still belong to the record and must be used while it exists.
    return {record->m_pData, record->m_pData != nullptr ? used : 0, http != nullptr && http->m_failed};
}

// The result map's six leading pairs, in their order.
int32_t ResultMap(HTTP_REQ_CONTEXT* record, double result, const char* resultText, double status, int extraCount = 0,
                  const double* extra = nullptr)
{
    // The three arrays run in parallel, slot by slot. A null resultText leaves the number in
    // result as the only value of the "result" slot; that is how Http_CompleteBuffer reports a
    // position where the others report text.
    const char* keys[8] = {"id", "url", "result", "http_status", "response_headers", "contentLength", "sizeDownloaded", "status"};
    double reals[8] = {static_cast<double>(record->m_id), 0, result, static_cast<double>(record->m_httpStatus),
                       static_cast<double>(record->m_responseHeaders), 0, 0, status};
    const char* strings[8] = {nullptr, record->m_pURL != nullptr ? record->m_pURL : "", resultText, nullptr, nullptr,
                              nullptr, nullptr, nullptr};
    // Both sizes come together or not at all. With the default extraCount of 0, extra stays null
    // and is not read: "status" moves from slot 7 to slot 5 and only six pairs are passed on.
    if (extraCount == 2) {
        reals[5] = extra[0];
        reals[6] = extra[1];
        return DsMap_CreateWithPairs(8, keys, reals, strings);
    }
    // Without the download sizes the status follows the headers.
    keys[5] = keys[7];
    reals[5] = status;
    return DsMap_CreateWithPairs(6, keys, reals, strings);
}

// The status follows the bytes received, not the text left after the cut: a body of "ab", a zero
// byte and "cd" counts 5, yields "ab" and status 0. An answer with no bytes gets -1, the same as a
// cut-off one.
int Http_CompleteString(HTTP_REQ_CONTEXT* record, void*, int32_t* mapId)
{
    const Received r = ReceivedOf(record);
    // The string is built from the count because the received bytes need not end in a zero; its
    // own terminator then bounds the strlen below.
    std::string text(reinterpret_cast<const char*>(r.bytes), static_cast<size_t>(r.count));
    // A zero byte in the body ends the text, as the scripts' strings do.
    text.resize(std::strlen(text.c_str()));
    *mapId = ResultMap(record, 0, text.c_str(), r.count == 0 || r.failed ? -1 : 0);
    return kAsyncEventHttp;
}

// userData is the path copy made by F_HttpGetFile, which this record owns. The path is also the
// "result" text, whether or not the write succeeded.
int Http_CompleteFile(HTTP_REQ_CONTEXT* record, void* userData, int32_t* mapId)
{
    const Received r = ReceivedOf(record);
    const char* path = static_cast<const char*>(userData);
    const auto* http = dynamic_cast<const HTTP_REQ_CONTEXT_CURL*>(record);
    // A request that never got its answer writes nothing.
    const bool reached = !r.failed && !(r.count == 0 && http != nullptr && http->m_pErrorText != nullptr);
    // An empty answer without an error text still counts as reached and is written as an empty
    // file. An empty path, left by a refused or missing name, skips the write and gives status -1.
    const bool written = reached && path != nullptr && path[0] != '\0' && LoadSave_WriteSaveFile(path, r.bytes, r.count);
    *mapId = ResultMap(record, 0, path != nullptr ? path : "", written ? 0 : -1);
    // Freed only after ResultMap has read the path. The field is then cleared because
    // Http_CleanupFile frees the same pointer when the record is deleted.
    QV_FREE(record->m_pUserData);
    record->m_pUserData = nullptr;
    return kAsyncEventHttp;
}

void ReleaseBuffer(int32_t id)
{
    IBuffer* buffer = Buffer_Get(id);
    if (buffer != nullptr && !buffer->ReleaseReference()) DebugConsole->Output("Decrementing buffer ref count to less than zero\n");
}

// The pointer is never dereferenced: F_HttpRequest stores the buffer id itself in it, and this
// unpacks it again.
int32_t BufferIdOf(void* userData) { return static_cast<int32_t>(reinterpret_cast<intptr_t>(userData)); }

// Writes the answer into the buffer at its current position and moves the position past it. What
// arrived before a failure is still copied, with status -1. If the id no longer names a buffer,
// the map is made all the same, with position 0.
int Http_CompleteBuffer(HTTP_REQ_CONTEXT* record, void* userData, int32_t* mapId)
{
    const Received r = ReceivedOf(record);
    const int32_t id = BufferIdOf(userData);
    IBuffer* buffer = Buffer_Get(id);
    double position = 0;
    if (buffer != nullptr) {
        // Clamped before the narrowing to 32 bits, so an oversized answer cannot turn into a
        // negative or wrapped count.
        const int32_t count = static_cast<int32_t>(std::min<int64_t>(r.count, kBufferMaxSize));
        if (count > 0) {
            const int32_t end = Buffer_CopyFromMemory(buffer, r.bytes, count, 0, count, buffer->m_Position, true, false, false);
            // A negative end means nothing usable was written, so the old position stands.
            if (end >= 0) buffer->m_Position = end;
        }
        position = buffer->m_Position;
    }
    // Both sizes are the bytes that really arrived, before the clamp; the server's own length
    // header is not consulted.
    const double sizes[2] = {static_cast<double>(r.count), static_cast<double>(r.count)};
    *mapId = ResultMap(record, position, nullptr, r.count == 0 || r.failed ? -1 : 0, 2, sizes);
    // Gives back the reference F_HttpRequest took, after the last use of the buffer. Clearing the
    // field keeps Http_CleanupBuffer from releasing it a second time.
    ReleaseBuffer(id);
    record->m_pUserData = nullptr;
    return kAsyncEventHttp;
}

// A request deleted before its answer (shut-down) still lets go of what it holds.
void Http_CleanupFile(HTTP_REQ_CONTEXT* record)
{
    QV_FREE(record->m_pUserData);
    record->m_pUserData = nullptr;
}
void Http_CleanupBuffer(HTTP_REQ_CONTEXT* record)
{
    if (record->m_pUserData != nullptr) ReleaseBuffer(BufferIdOf(record->m_pUserData));
    record->m_pUserData = nullptr;
}

// The URL argument when it is an http or https URL, else null.
const char* UrlArg(RValue* args, int32_t argc)
{
    // Every built-in that starts a request passes through here, so failure logging is on before
    // its first worker, even if this URL is then refused.
    Http_LogFailures = true;
    if (argc < 1 || args[0].Kind() != VALUE_STRING) return nullptr;
    const char* url = RValue_GetStringPtr(&args[0]);
    if (url == nullptr) return nullptr;
    if (std::strncmp(url, "http://", 7) != 0 && std::strncmp(url, "https://", 8) != 0) return nullptr;
    return url;
}

// The id a value names without any error; -1 for kinds that name none.
int32_t QuietId(const RValue& v)
{
    switch (v.Kind()) {
    case VALUE_REAL:
    case VALUE_BOOL: return Numeric_TruncToInt32(v.val);
    case VALUE_INT32: return v.v32;
    // A 64-bit id outside the 32-bit range is refused, not wrapped: 4294967297 gives -1, where a
    // plain cast would give 1.
    case VALUE_INT64: return v.v64 >= INT32_MIN && v.v64 <= INT32_MAX ? static_cast<int32_t>(v.v64) : -1;
    default: return -1;
    }
}

// A value's text as the argument getter gives it.
std::string TextOf(const RValue& v)
{
    // The value is passed as an argument list of length one, so the getter's conversion rules
    // apply to map keys and values too.
    const char* text = Arg_GetString(&v, 1, 0);
    return text != nullptr ? text : "";
}

void F_HttpGet(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    Result_Real(result, -1);
    const char* url = UrlArg(args, argc);
    if (url == nullptr) return;
    const int32_t id = Async_NextId();
    Http_Get(url, Http_CompleteString, nullptr, nullptr);
    Result_Real(result, id);
}

void F_HttpGetFile(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    Result_Real(result, -1);
    const char* url = UrlArg(args, argc);
    if (url == nullptr) return;
    const char* name = argc > 1 ? FileNameArg(args, argc, 1) : nullptr;
    // The file goes into the save area only; a name the save area refuses maps to nothing and
    // the answer then reports the failed write.
    char path[kSavePathSize] = {};
    if (name != nullptr) LoadSave_SavePath(path, sizeof path, name);
    // The directory is made when the request starts, not when the answer arrives.
    if (path[0] != '\0') File_CreateDirectoryForFile(path);
    const size_t length = std::strlen(path);
    // The answer comes long after this function has returned, so the path has to outlive the local
    // array.
    auto* copy = static_cast<char*>(QV_ALLOC(length + 1, false));
    std::memcpy(copy, path, length + 1);
    const int32_t id = Async_NextId();
    // With no record there is nothing whose cleanup would free the copy, so it is freed here.
    if (Http_Get(url, Http_CompleteFile, Http_CleanupFile, copy) == nullptr) QV_FREE(copy);
    Result_Real(result, id);
}

void F_HttpPostString(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    Result_Real(result, -1);
    const char* url = UrlArg(args, argc);
    if (url == nullptr) return;
    const std::string body = argc > 1 ? TextOf(args[1]) : std::string();
    const int32_t id = Async_NextId();
    Http_Post(url, body.c_str(), Http_CompleteString, nullptr, nullptr);
    Result_Real(result, id);
}

void F_HttpRequest(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    Result_Real(result, -1);
    const char* url = UrlArg(args, argc);
    if (url == nullptr) return;
    const std::string method = argc > 1 ? TextOf(args[1]) : std::string("GET");
    // QuietId raises no error, so a script may pass any value that is no map id to send no
    // headers.
    const int32_t headerMap = argc > 2 ? QuietId(args[2]) : -1;

    std::string textBody;
    const void* body = nullptr;
    // Stays -1 for a text body, which Http_BuildHeaderText takes as "not yet known".
    int64_t bodyLength = -1;
    int32_t responseBuffer = -1;
    if (argc > 3 && args[3].Kind() == VALUE_STRING) {
        textBody = TextOf(args[3]);
        body = textBody.c_str();
    } else if (argc > 3) {
        const int32_t bufferId = QuietId(args[3]);
        if (IBuffer* buffer = Buffer_Get(bufferId)) {
            // A buffer with bytes in it is the request body, and the answer comes back as text. An
            // empty buffer is instead the place the answer is written to, and the request goes out
            // without a body.
            if (buffer->m_UsedSize > 0) {
                body = buffer->m_pData;
                bodyLength = buffer->m_UsedSize;
            } else {
                responseBuffer = bufferId;
            }
        }
    }
    const int64_t available = body == nullptr ? 0 : bodyLength >= 0 ? bodyLength : static_cast<int64_t>(textBody.size());
    // Takes the map's Content-Length into account: with a 25-byte text, an entry of 10 gives
    // length 10, and an entry of 100 is held to 25.
    char* headers = Http_BuildHeaderText(headerMap, &bodyLength, available);
    if (body == nullptr) bodyLength = 0;
    const int32_t id = Async_NextId();
    HTTP_REQ_CONTEXT* started = nullptr;
    if (responseBuffer >= 0) {
        IBuffer* buffer = Buffer_Get(responseBuffer);
        // The reference is held from here until Http_CompleteBuffer or Http_CleanupBuffer lets go
        // of it.
        buffer->AddReference();
        started = Http_Request(url, method.c_str(), headers, nullptr, Http_CompleteBuffer, Http_CleanupBuffer,
                               reinterpret_cast<void*>(static_cast<intptr_t>(responseBuffer)), 0);
        // Neither the completion nor the cleanup will run for a request that was not started, so
        // the reference is undone here.
        if (started == nullptr) buffer->ReleaseReference();
    } else {
        Http_Request(url, method.c_str(), headers, body, Http_CompleteString, nullptr, nullptr, bodyLength);
    }
    QV_FREE(headers);
    Result_Real(result, id);
}

void F_HttpGetRequestCrossOrigin(RValue* result, CInstance*, CInstance*, int32_t, RValue*) { Result_Text(result, ""); }
// The value is accepted and dropped, so the getter above has no setting to report.
void F_HttpSetRequestCrossOrigin(RValue*, CInstance*, CInstance*, int32_t, RValue*) {}

constexpr BuiltinRow kHttpBuiltins[] = {
    {"http_get", F_HttpGet, 1},
    {"http_get_file", F_HttpGetFile, 2},
    {"http_post_string", F_HttpPostString, 2},
    {"http_request", F_HttpRequest, 4},
    {"http_get_request_crossorigin", F_HttpGetRequestCrossOrigin, 0},
    {"http_set_request_crossorigin", F_HttpSetRequestCrossOrigin, 1},
};

}  // namespace

// Two passes over the map: the first settles the body length, the second writes the lines, so the
// Content-Length line carries the settled value wherever the entry stands. The caller owns the
// returned text and frees it with QV_FREE.
char* Http_BuildHeaderText(int32_t mapId, int64_t* bodyLength, int64_t available)
{
    std::string text;
    {
        // Held over both passes, so the map cannot change between settling the length and printing
        // it; all text is copied out before the lock ends.
        DsLock lock;
        CDS_Map* map = DsMap_Get(mapId);
        if (map != nullptr) {
            auto isLength = [](const DsMapEntry* e) {
                return e->key.Kind() == VALUE_STRING && RValue_GetStringPtr(&e->key) != nullptr &&
                       std::strcmp(RValue_GetStringPtr(&e->key), "Content-Length") == 0;
            };
            DsMapIterator it = map->Begin();
            while (DsMapEntry* e = CDS_Map::Next(&it)) {
                if (!isLength(e) || bodyLength == nullptr) continue;
                const int64_t n = std::atoi(TextOf(e->value).c_str());
                // An unknown length takes the entry's value; a known one can only shrink. For a
                // buffer of 50 used bytes, an entry of 80 leaves 50 and an entry of 20 gives 20.
                if (*bodyLength < 0 || n < *bodyLength) *bodyLength = n;
            }
            // The body never claims more bytes than it has.
            if (bodyLength != nullptr && *bodyLength > available) *bodyLength = available;
            it = map->Begin();
            while (DsMapEntry* e = CDS_Map::Next(&it)) {
                text += TextOf(e->key);
                text += ": ";
                text += isLength(e) && bodyLength != nullptr ? std::to_string(*bodyLength) : TextOf(e->value);
                text += "\r\n";
            }
        }
    }
    // Without a length entry, or without a map, the whole body is sent.
    if (bodyLength != nullptr && *bodyLength < 0) *bodyLength = available;
    auto* copy = static_cast<char*>(QV_ALLOC(text.size() + 1, false));
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

void Http_RegisterBuiltins() { BuiltinRows_Register(kHttpBuiltins); }
