// Steam leaderboards: names looked up once into handles, uploads and downloads queued while a
// lookup is under way, and their results as asynchronous events.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "data/Buffer.h"
#include "data/Buffers.h"
#include "data/DsMap.h"
#include "data/DsServices.h"
#include "ext/ExtBuiltins.h"
#include "ext/SteamInternal.h"
#include "platform/Checksum.h"
#include "platform/Console.h"
#include "value/Arguments.h"

namespace {

// Names are cut to 127 characters plus a terminator, so two names that differ only after the 127th
// character mean the same leaderboard here.
constexpr size_t kNameBytes = 128;
// Upper bound on the rows of one download event. Rows beyond it are left out of both the JSON and
// the reported count.
constexpr int32_t kMostEntries = 100;
constexpr int32_t kMostDetails = 64;
// The same limit as kMostDetails, in bytes: 64 integers of 4 bytes. The two must change together.
constexpr int32_t kMostDetailBytes = 256;

// One name in the table. An entry exists from the first lookup on, so its mere presence keeps a
// plain find from being sent twice; the handle means something only once found is true.
struct SteamLeaderboardEntry {
    uint64_t handle = 0;
    std::string name;
    bool found = false;
    // Set when a find-or-create goes out. A plain find leaves it false, so a create request for
    // the same name can still be sent.
    bool pending = false;
};

// An upload or a download, complete enough to be sent later without the script's arguments. The
// upload flag decides which group of fields is read.
struct SteamLeaderboardRequest {
    std::string name;
    bool upload = false;
    int32_t type = 0, start = 0, end = 0, requestId = 0;  // downloads
    int32_t score = 0, postId = 0;                        // uploads
    bool force = false;
    std::vector<int32_t> details;
};

struct LeaderboardState {
    std::vector<SteamLeaderboardEntry> table;
    // New requests go in at the front and the scan starts there, so when a lookup succeeds the
    // latest request for that name is sent first.
    std::vector<SteamLeaderboardRequest> queue;  // the newest first
    int32_t postId = 1;
};
LeaderboardState g_boards;

void* Stats() { return Steam_Interface(kSteamUserStats); }

// The pointer leads into the table's vector, so adding or removing an entry invalidates it. Use it
// before the table changes.
SteamLeaderboardEntry* EntryOf(const std::string& name)
{
    for (SteamLeaderboardEntry& e : g_boards.table)
        if (e.name.compare(0, kNameBytes, name, 0, kNameBytes) == 0) return &e;
    return nullptr;
}

// A null name becomes the empty string. Every name must pass through here before it reaches the
// table or the queue, because the queue compares whole names.
std::string Truncated(const char* name)
{
    std::string n = name != nullptr ? name : "";
    if (n.size() > kNameBytes - 1) n.resize(kNameBytes - 1);
    return n;
}

void OnFound(const std::string& name, bool create, int32_t sort, int32_t display, void* p, bool io, SteamCallResult* self);

// Makes the lookup call (find, or find-or-create) and arms the handler for it.
void Lookup(const std::string& name, bool create, int32_t sort, int32_t display, SteamCallResult* handler)
{
    SteamLibrary& l = Steam_Library();
    // A null handler means a first attempt and gets a new object; a retry passes its own handler,
    // which already holds the name and the create settings.
    if (handler == nullptr)
        handler = new SteamCallResult(kLeaderboardFindResult, sizeof(LeaderboardFindResult_t),
                                      [name, create, sort, display](void* p, bool io, SteamCallResult* self) {
                                          OnFound(name, create, sort, display, p, io, self);
                                          // True only permits the handler to stay: Finish keeps it
                                          // if OnFound armed it for a new call, and deletes it
                                          // otherwise.
                                          return true;
                                      });
    // Stays 0 when the library lacks the entry point. Arm then registers nothing, and the handler
    // is merely held until the shut-down releases it.
    SteamAPICall_t call = 0;
    if (create && l.StatsFindOrCreateLeaderboard != nullptr) call = l.StatsFindOrCreateLeaderboard(Stats(), name.c_str(), sort, display);
    if (!create && l.StatsFindLeaderboard != nullptr) call = l.StatsFindLeaderboard(Stats(), name.c_str());
    handler->Arm(call);
}

// The handle of a found leaderboard; otherwise the name is looked up (once) and false answers.
bool Steam_FindLeaderboard(const std::string& name, uint64_t* handle)
{
    // An entry not yet found means a lookup is already under way, so the caller only has to queue
    // its request and wait for OnFound.
    if (SteamLeaderboardEntry* e = EntryOf(name)) {
        if (!e->found) return false;
        *handle = e->handle;
        return true;
    }
    // The entry goes in before the call is made, because OnFound drops an answer whose name is not
    // in the table.
    g_boards.table.push_back({0, name, false, false});
    Lookup(name, false, 0, 0, nullptr);
    return false;
}

// Returns true only if the handle is already known. An entry left by a plain find doesn't stop the
// create call; one with a create under way does.
bool Steam_FindOrCreateLeaderboard(const std::string& name, int32_t sort, int32_t display)
{
    SteamLeaderboardEntry* e = EntryOf(name);
    if (e != nullptr && e->found) return true;
    if (e != nullptr && e->pending) return false;
    if (e == nullptr) {
        g_boards.table.push_back({0, name, false, true});
    } else {
        e->pending = true;
    }
    Lookup(name, true, sort, display, nullptr);
    return false;
}

std::string Escaped(const char* text)
{
    std::string out;
    for (const char* p = text != nullptr ? text : ""; *p != '\0'; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            // Names come from other players: control characters would break the JSON text.
            char t[8];
            std::snprintf(t, sizeof t, "\\u%04x", c);
            out += t;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Carries the same keys as a successful download, but lb_name and entries are the number 0 instead
// of strings, so scripts should test status first.
void PostDownloadFailure(int32_t requestId)
{
    const int32_t map = DsMap_Create();
    DsMap_AddString(map, "event_type", "leaderboard_download");
    DsMap_AddReal(map, "id", requestId);
    DsMap_AddReal(map, "status", -1);
    DsMap_AddReal(map, "lb_name", 0);
    DsMap_AddReal(map, "num_entries", 0);
    DsMap_AddReal(map, "entries", 0);
    Steam_PostMap(map);
}

void OnScoresDownloaded(int32_t requestId, void* p, bool io)
{
    if (io) {
        DebugConsole->Output("Download leaderboard scores: IO Failure\n");
        PostDownloadFailure(requestId);
        return;
    }
    SteamLibrary& l = Steam_Library();
    const auto* r = static_cast<const LeaderboardScoresDownloaded_t*>(p);
    // A negative count becomes 0, which gives an empty entries array; 250 becomes 100.
    const int32_t count = std::clamp(r->m_cEntryCount, 0, kMostEntries);
    const std::string name = Truncated(l.StatsLeaderboardName != nullptr ? l.StatsLeaderboardName(Stats(), r->m_hSteamLeaderboard) : "");
    DebugConsole->Output("got scores for lb:%s %d entries\n", name.c_str(), count);
    std::string json = "{\n\"entries\": [\n";
    void* friends = Steam_Interface(kSteamFriends);
    for (int32_t i = 0; i < count; ++i) {
        // Entry and details are cleared for each row, so a row that can't be fetched shows score
        // 0, rank 0 and no data, not the values of the row before.
        LeaderboardEntry_t entry{};
        int32_t details[kMostDetails] = {};
        if (l.StatsDownloadedEntry != nullptr) l.StatsDownloadedEntry(Stats(), r->m_hSteamLeaderboardEntries, i, &entry, details, kMostDetails);
        const int32_t detailCount = std::clamp(entry.m_cDetails, 0, kMostDetails);
        const char* persona = friends != nullptr && l.FriendsFriendPersonaName != nullptr ? l.FriendsFriendPersonaName(friends, entry.m_steamIDUser) : "";
        char head[160];
        // The text opens with the quote that closes the player's name. The name is appended
        // separately, so its length can't overflow this fixed array.
        std::snprintf(head, sizeof head, "\" , \"score\":%d , \"rank\":%d", entry.m_nScore, entry.m_nGlobalRank);
        json += "{ \"name\":\"" + Escaped(persona) + head;
        if (detailCount > 0) {
            // Each integer is written lowest byte first, whatever the machine's byte order:
            // 0x01020304 gives 04 03 02 01. Sizes are whole integers, so 5 uploaded bytes come
            // back as 8, the last three zero.
            uint8_t bytes[kMostDetails * 4];
            for (int32_t d = 0; d < detailCount; ++d)
                for (int b = 0; b < 4; ++b) bytes[d * 4 + b] = static_cast<uint8_t>(static_cast<uint32_t>(details[d]) >> (8 * b));
            std::string encoded(Base64_EncodedSize(static_cast<size_t>(detailCount) * 4), '\0');
            Base64_Encode(bytes, static_cast<size_t>(detailCount) * 4, encoded.data());
            // Going through c_str() cuts the text at its first NUL, so spare bytes at the end of
            // the encoded buffer don't get into the JSON.
            json += ", \"data\":\"" + std::string(encoded.c_str()) + "\" }";
        } else {
            json += " }";
        }
        // No comma after the last row, as JSON forbids it: with two rows, the first ends in a
        // comma and the second does not.
        json += i + 1 < count ? ",\n" : "\n";
    }
    json += "]}";
    const int32_t map = DsMap_Create();
    DsMap_AddString(map, "event_type", "leaderboard_download");
    DsMap_AddReal(map, "id", requestId);
    DsMap_AddReal(map, "status", 0);
    DsMap_AddString(map, "lb_name", name.c_str());
    DsMap_AddReal(map, "num_entries", count);
    DsMap_AddString(map, "entries", json.c_str());
    Steam_PostMap(map);
}

// Posts the outcome under the id the script got when it asked. A score that Steam accepts but that
// doesn't replace the stored one gives success 1 and updated 0.
void OnScoreUploaded(int32_t postId, void* p, bool io)
{
    SteamLibrary& l = Steam_Library();
    const auto* r = static_cast<const LeaderboardScoreUploaded_t*>(p);
    const std::string name = Truncated(l.StatsLeaderboardName != nullptr ? l.StatsLeaderboardName(Stats(), r->m_hSteamLeaderboard) : "");
    int32_t success = 0, updated = 0;
    if (io) {
        DebugConsole->Output("IO Error uploading score %d to \"%s\"\n", r->m_nScore, name.c_str());
    } else if (r->m_bSuccess != 0) {
        DebugConsole->Output(r->m_bScoreChanged != 0 ? "uploaded score %d to lb %s - score was updated\n"
                                                     : "uploaded score %d to lb %s - score was not updated\n",
                             r->m_nScore, name.c_str());
        success = 1;
        updated = r->m_bScoreChanged != 0 ? 1 : 0;
    } else {
        DebugConsole->Output("Failed to upload score %d to \"%s\"\n", r->m_nScore, name.c_str());
    }
    const int32_t map = DsMap_Create();
    DsMap_AddString(map, "event_type", "leaderboard_upload");
    DsMap_AddString(map, "lb_name", name.c_str());
    DsMap_AddReal(map, "success", success);
    DsMap_AddReal(map, "updated", updated);
    DsMap_AddReal(map, "post_id", postId);
    DsMap_AddReal(map, "score", r->m_nScore);
    Steam_PostMap(map);
}

void SendDownload(uint64_t handle, const SteamLeaderboardRequest& q)
{
    SteamLibrary& l = Steam_Library();
    // Copied for the lambda, since the request itself may be gone by the time the answer arrives.
    const int32_t id = q.requestId;
    auto* handler = new SteamCallResult(kLeaderboardScoresDownloaded, sizeof(LeaderboardScoresDownloaded_t),
                                        [id](void* p, bool io, SteamCallResult*) {
                                            OnScoresDownloaded(id, p, io);
                                            // False ends the handler after one answer: Finish
                                            // removes it from the calls under way and deletes it.
                                            return false;
                                        });
    handler->Arm(l.StatsDownloadEntries != nullptr ? l.StatsDownloadEntries(Stats(), handle, q.type, q.start, q.end) : 0);
}

void SendUpload(uint64_t handle, const SteamLeaderboardRequest& q)
{
    SteamLibrary& l = Steam_Library();
    const int32_t id = q.postId;
    auto* handler = new SteamCallResult(kLeaderboardScoreUploaded, sizeof(LeaderboardScoreUploaded_t),
                                        [id](void* p, bool io, SteamCallResult*) {
                                            OnScoreUploaded(id, p, io);
                                            return false;
                                        });
    // Steam's upload method: 2 overwrites the stored score, 1 keeps the better one. Without a
    // buffer the details are empty and their count is 0.
    const SteamAPICall_t call = l.StatsUploadScore != nullptr
                                    ? l.StatsUploadScore(Stats(), handle, q.force ? 2 : 1, q.score, q.details.data(),
                                                         static_cast<int32_t>(q.details.size()))
                                    : 0;
    handler->Arm(call);
}

// Walks the whole queue and sends each request whose name now has a handle. Requests for names
// still being looked up keep their place.
void Steam_SendReadyQueuedRequests()
{
    for (size_t i = 0; i < g_boards.queue.size();) {
        // A copy, because the request is erased before it is sent. After the erase the next
        // request sits at the same index, so i must not advance.
        const SteamLeaderboardRequest q = g_boards.queue[i];
        const SteamLeaderboardEntry* e = EntryOf(q.name);
        if (e == nullptr || !e->found) {
            ++i;
            continue;
        }
        const uint64_t handle = e->handle;
        g_boards.queue.erase(g_boards.queue.begin() + static_cast<std::ptrdiff_t>(i));
        if (q.upload) {
            DebugConsole->Output("Sending queued LB post: %s, %d \n", q.name.c_str(), q.score);
            SendUpload(handle, q);
        } else {
            DebugConsole->Output("Sending queued LB get: %s, %d, %d, %d, %d \n", q.name.c_str(), q.requestId, q.type, q.start, q.end);
            SendDownload(handle, q);
        }
    }
}

// Empties the queue of one name that Steam doesn't know. Downloads are answered with a failure
// event; uploads are dropped without one.
void Steam_FailQueuedRequests(const std::string& name)
{
    for (size_t i = 0; i < g_boards.queue.size();) {
        if (g_boards.queue[i].name != name) {
            ++i;
            continue;
        }
        const SteamLeaderboardRequest q = g_boards.queue[i];
        g_boards.queue.erase(g_boards.queue.begin() + static_cast<std::ptrdiff_t>(i));
        if (!q.upload) PostDownloadFailure(q.requestId);
    }
}

void OnFound(const std::string& name, bool create, int32_t sort, int32_t display, void* p, bool io, SteamCallResult* self)
{
    SteamLeaderboardEntry* e = EntryOf(name);
    // The table may have been reset while the lookup was under way, so the answer can arrive
    // without an entry.
    if (e == nullptr) {
        DebugConsole->Output("ERROR: failed to find entry for leaderboard: %s\n", name.c_str());
        return;
    }
    if (io) {
        DebugConsole->Output("IO Error finding leaderboard \"%s\" - retrying\n", name.c_str());
        // Passing self arms the same handler again, which changes its call and so keeps Finish
        // from deleting it. The entry and the queued requests stay as they are and go on waiting.
        Lookup(name, create, sort, display, self);
        return;
    }
    const auto* r = static_cast<const LeaderboardFindResult_t*>(p);
    if (r->m_bLeaderboardFound != 0) {
        DebugConsole->Output("found leaderboard: %s\n", name.c_str());
        // Handle and found must be set before the queue is walked, because the walk reads both
        // from this entry.
        e->handle = r->m_hSteamLeaderboard;
        e->found = true;
        Steam_SendReadyQueuedRequests();
        return;
    }
    DebugConsole->Output("Failed to find leaderboard \"%s\"\n", name.c_str());
    // This leaves the table alone, so e is still valid for the removal that follows. The last
    // entry is copied over this one, so the table's order isn't kept, and a later request for the
    // name starts a new lookup.
    Steam_FailQueuedRequests(name);
    *e = g_boards.table.back();
    g_boards.table.pop_back();
}

// The details of an upload: the buffer's bytes up to its position, at most 256, as whole
// 32-bit integers (the last zero-padded).
std::vector<int32_t> DetailsOf(int32_t bufferId)
{
    std::vector<int32_t> details;
    // Uploads without a buffer pass -1 and end here, with no message.
    if (bufferId < 0) return details;
    IBuffer* buffer = Buffer_Get(bufferId);
    if (buffer == nullptr) {
        DebugConsole->Output("buffer index %d does not exist - no data will be uploaded\n", bufferId);
        return details;
    }
    // The position, not the size, sets how much is sent: a buffer of 1024 bytes with its position
    // at 10 gives 10 bytes.
    int32_t bytes = std::clamp(buffer->m_Position, 0, buffer->m_Size);
    if (bytes > kMostDetailBytes) {
        DebugConsole->Output("steam_upload_score_buffer: requested upload of %d bytes was truncated to max of 256 bytes\n", bytes);
        bytes = kMostDetailBytes;
    }
    // Rounds up to whole integers: 10 bytes give (10 + 3) / 4 = 3. Filling with zeros first is
    // what pads the last integer, as the copy writes only the 10 bytes.
    details.assign(static_cast<size_t>((bytes + 3) / 4), 0);
    if (bytes > 0 && buffer->m_pData != nullptr) std::memcpy(details.data(), buffer->m_pData, static_cast<size_t>(bytes));
    return details;
}

}  // namespace

void Steam_Leaderboards_Init() { g_boards = LeaderboardState{}; }

// Clears the table and the queue and restarts the post ids at 1. Handlers still waiting for an
// answer are not touched; Steam_FreeCallsUnderWay releases those.
void Steam_Leaderboards_Free() { g_boards = LeaderboardState{}; }

// The set owns the handlers: Arm puts them in, and Finish or Steam_FreeCallsUnderWay takes them
// out and deletes them.
std::set<SteamCallResult*>& Steam_CallsUnderWay()
{
    static std::set<SteamCallResult*> calls;
    return calls;
}

void Steam_FreeCallsUnderWay()
{
    SteamLibrary& l = Steam_Library();
    for (SteamCallResult* r : Steam_CallsUnderWay()) {
        // The library holds a pointer to the handler while a call is registered, so it must be
        // unregistered before the delete.
        if (r->call != 0 && l.UnregisterCallResult != nullptr) l.UnregisterCallResult(r, r->call);
        delete r;
    }
    // Cleared after the loop, since erasing inside it would invalidate the iteration. The
    // destructor doesn't touch the set.
    Steam_CallsUnderWay().clear();
}

// Ties the handler to a call and hands it to the set, so handlers must be made with new. On a
// retry the old call is unregistered first, and inserting the same pointer again changes nothing.
void SteamCallResult::Arm(SteamAPICall_t handle)
{
    SteamLibrary& l = Steam_Library();
    if (call != 0) l.UnregisterCallResult(this, call);
    call = handle;
    if (handle != 0) l.RegisterCallResult(this, handle);
    Steam_CallsUnderWay().insert(this);
}

void SteamCallResult::Finish(void* param, bool ioFailure)
{
    // Remembered because the handler may call Arm, and a changed call is how that shows
    // afterwards.
    const SteamAPICall_t was = call;
    if (m_handler(param, ioFailure, this) && call != was) return;  // armed again
    Steam_CallsUnderWay().erase(this);
    // The object is gone after this, so neither this function nor its callers may touch a member
    // afterwards.
    delete this;
}



void Steam_CreateLeaderboardBuiltin(RValue* result, int32_t argc, RValue* args)
{
    if (!Steam_UserLoggedOn()) {
        DebugConsole->Output("Create leaderboard failed: must be logged on\n");
        Result_Real(result, 0);
        return;
    }
    // The answer is ignored: the built-in returns 1 once the request is accepted, whether or not
    // the leaderboard exists yet.
    Steam_FindOrCreateLeaderboard(Truncated(Arg_GetString(args, argc, 0)), Arg_GetInt32(args, argc, 1), Arg_GetInt32(args, argc, 2));
    Result_Real(result, 1);
}

// One body for four built-ins. Buffer adds a buffer id as the third argument, and Force adds a
// flag after it. Returns the post id at once; the outcome follows as an event with the same
// post_id.
template <bool Buffer, bool Force>
void Steam_UploadScoreBuiltin(RValue* result, int32_t argc, RValue* args)
{
    if (!Steam_UserLoggedOn()) {
        DebugConsole->Output("Upload score failed: must be logged on\n");
        Result_Real(result, -1);
        return;
    }
    SteamLeaderboardRequest q;
    q.upload = true;
    q.name = Truncated(Arg_GetString(args, argc, 0));
    q.score = Arg_GetInt32(args, argc, 1);
    q.details = DetailsOf(Buffer ? Arg_GetInt32(args, argc, 2) : -1);
    // The flag is argument 3 behind a buffer id and argument 2 without one. Variants without Force
    // don't read it.
    q.force = Force && Arg_GetBool(args, argc, Buffer ? 3 : 2);
    q.postId = g_boards.postId++;
    uint64_t handle = 0;
    // For an unknown name this starts a plain find, which doesn't create the leaderboard. While a
    // create is under way, the upload waits for that answer instead.
    if (Steam_FindLeaderboard(q.name, &handle)) {
        SendUpload(handle, q);
    } else {
        g_boards.queue.insert(g_boards.queue.begin(), q);
    }
    Result_Real(result, q.postId);
}

template <int Type>
void Steam_DownloadScoresBuiltin(RValue* result, int32_t argc, RValue* args)
{
    if (!Steam_UserLoggedOn()) {
        DebugConsole->Output("Download scores failed: must be logged on\n");
        Result_Real(result, -1);
        return;
    }
    SteamLeaderboardRequest q;
    q.name = Truncated(Arg_GetString(args, argc, 0));
    q.type = Type;
    // Type 2 is Steam's friends request, which takes no range, so the range arguments aren't read.
    q.start = Type == 2 ? 0 : Arg_GetInt32(args, argc, 1);
    q.end = Type == 2 ? 0 : Arg_GetInt32(args, argc, 2);
    // Comes from the shared request counter, not from the post ids, so a download and an upload
    // may carry the same number. The event type tells them apart.
    q.requestId = Steam_TakeRequestId();
    uint64_t handle = 0;
    if (Steam_FindLeaderboard(q.name, &handle)) {
        SendDownload(handle, q);
    } else {
        g_boards.queue.insert(g_boards.queue.begin(), q);
    }
    Result_Real(result, q.requestId);
}

// The header only declares these templates, so other files link against the versions made here. A
// new combination of arguments needs its own line.
template void Steam_UploadScoreBuiltin<false, false>(RValue*, int32_t, RValue*);
template void Steam_UploadScoreBuiltin<true, false>(RValue*, int32_t, RValue*);
template void Steam_UploadScoreBuiltin<false, true>(RValue*, int32_t, RValue*);
template void Steam_UploadScoreBuiltin<true, true>(RValue*, int32_t, RValue*);
template void Steam_DownloadScoresBuiltin<0>(RValue*, int32_t, RValue*);
template void Steam_DownloadScoresBuiltin<1>(RValue*, int32_t, RValue*);
template void Steam_DownloadScoresBuiltin<2>(RValue*, int32_t, RValue*);
