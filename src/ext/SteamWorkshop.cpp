// Steam workshop items: creating and updating items, subscribing, the subscribed items, and
// downloading an item's file into the save area; results as asynchronous event 69.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "data/DsList.h"
#include "data/DsMap.h"
#include "data/DsServices.h"
#include "data/Files.h"
#include "ext/ExtBuiltins.h"
#include "ext/SteamInternal.h"
#include "platform/Console.h"
#include "value/Arguments.h"
#include "value/Array.h"

namespace {

// The workshop interface, or null when it is not there. The built-ins test this for null, together
// with the function pointer they are about to use, before they call into the library.
void* Ugc() { return Steam_Interface(kSteamUGC); }

// Starts the map of an event that answers a request. The caller adds the keys of its own kind and
// hands the map to Steam_PostMap; a map that is not posted would stay behind.
int32_t NewEvent(int32_t id, const char* kind, int32_t result)
{
    const int32_t map = DsMap_Create();
    // The same number the built-in returned, which lets the receiver match an event to its request
    // when several are running.
    DsMap_AddReal(map, "id", id);
    DsMap_AddString(map, "event_type", kind);
    DsMap_AddReal(map, "result", result);
    return map;
}

// Arms a call result that posts its map; the id is the request id the built-in returned.
template <typename Result>
void Arm(int callbackId, SteamAPICall_t call, std::function<void(const Result*, bool)> post)
{
    // The record size comes from the struct, so callbackId and Result must belong together. post
    // is copied into the handler because the answer arrives after this function has returned; for
    // the same reason the callers capture their values by copy and never capture args or r.
    auto* handler = new SteamCallResult(callbackId, sizeof(Result), [post](void* p, bool io, SteamCallResult*) {
        post(static_cast<const Result*>(p), io);
        return false;
    });
    // No pointer to the handler is kept here after this step. A call of 0 means that no request
    // could be made.
    handler->Arm(call);
}

}  // namespace

// Arguments are the app id and the file type. The request id is returned at once, while the new
// item's id comes later in the event's published_file_id.
void Steam_UgcCreateItem(RValue* r, int32_t argc, RValue* args)
{
    SteamLibrary& l = Steam_Library();
    // Taken before the library is called, so the caller gets a request id even if the interface or
    // the export is missing.
    const int32_t id = Steam_TakeRequestId();
    // The app id is read as 64 bits and then narrowed, since an id such as 3000000000 fits an
    // unsigned 32-bit number but not a signed one.
    const SteamAPICall_t call = Ugc() != nullptr && l.UgcCreateItem != nullptr
                                    ? l.UgcCreateItem(Ugc(), static_cast<uint32_t>(Arg_GetInt64(args, argc, 0)), Arg_GetInt32(args, argc, 1))
                                    : 0;
    Arm<CreateItemResult_t>(kCreateItemResult, call, [id](const CreateItemResult_t* res, bool io) {
        // An input or output failure is reported as result 0, whatever code the record holds.
        // Steam's code for success is 1.
        const int32_t map = NewEvent(id, "ugc_create_item", io ? 0 : res->m_eResult);
        DsMap_AddReal(map, "legal_agreement_required", res->m_bUserNeedsToAcceptWorkshopLegalAgreement ? 1 : 0);
        // Stored as a 64-bit integer because a double holds whole numbers exactly only up to 2 to
        // the power 53, and a rounded id would name another item.
        DsMap_AddInt64Checked(map, "published_file_id", static_cast<int64_t>(res->m_nPublishedFileId));
        Steam_PostMap(map);
    });
    Result_Real(r, id);
}

// Works at once, without an event: the arguments are app and item, the answer is the update handle
// for the setters and for Steam_UgcSubmitItemUpdate, or 0 when the workshop is not available.
void Steam_UgcStartItemUpdate(RValue* r, int32_t argc, RValue* args)
{
    SteamLibrary& l = Steam_Library();
    const uint64_t handle = Ugc() != nullptr && l.UgcStartItemUpdate != nullptr
                                ? l.UgcStartItemUpdate(Ugc(), static_cast<uint32_t>(Arg_GetInt64(args, argc, 0)),
                                                       static_cast<uint64_t>(Arg_GetInt64(args, argc, 1)))
                                : 0;
    // The cast keeps the bits, so a handle with the top bit set looks negative to the caller and
    // turns back into the same handle when it is passed in again. All one bits, for instance, read
    // as -1.
    Result_Int64(r, static_cast<int64_t>(handle));
}

// One body for the setters that take an update handle and a text. Op is a pointer to a
// SteamLibrary member, so the function pointer is read from the table at the time of the call and
// not fixed at compile time.
template <bool (*SteamLibrary::*Op)(void*, uint64_t, const char*)>
void Steam_UgcSetText(RValue* r, int32_t argc, RValue* args)
{
    SteamLibrary& l = Steam_Library();
    // The order of the && chain matters: interface and export are tested before the call, and the
    // arguments are not read at all if either is null.
    Result_Real(r, Ugc() != nullptr && l.*Op != nullptr &&
                        (l.*Op)(Ugc(), static_cast<uint64_t>(Arg_GetInt64(args, argc, 0)), Arg_GetString(args, argc, 1))
                    ? 1
                    : 0);
}
// The template's body is visible only in this source file, so each version used elsewhere has to
// be instantiated here. A further text setter needs its own line, or the program will not link.
template void Steam_UgcSetText<&SteamLibrary::UgcSetItemTitle>(RValue*, int32_t, RValue*);
template void Steam_UgcSetText<&SteamLibrary::UgcSetItemDescription>(RValue*, int32_t, RValue*);

void Steam_UgcSetVisibility(RValue* r, int32_t argc, RValue* args)
{
    SteamLibrary& l = Steam_Library();
    Result_Real(r, Ugc() != nullptr && l.UgcSetItemVisibility != nullptr &&
                        l.UgcSetItemVisibility(Ugc(), static_cast<uint64_t>(Arg_GetInt64(args, argc, 0)), Arg_GetInt32(args, argc, 1))
                    ? 1
                    : 0);
}

// Sends the changes collected on an update handle; the second argument is the change note. The
// event says ugc_update_item, not submit, and carries no item id, so the caller has to match it by
// the request id.
void Steam_UgcSubmitItemUpdate(RValue* r, int32_t argc, RValue* args)
{
    SteamLibrary& l = Steam_Library();
    const int32_t id = Steam_TakeRequestId();
    const SteamAPICall_t call = Ugc() != nullptr && l.UgcSubmitItemUpdate != nullptr
                                    ? l.UgcSubmitItemUpdate(Ugc(), static_cast<uint64_t>(Arg_GetInt64(args, argc, 0)), Arg_GetString(args, argc, 1))
                                    : 0;
    Arm<SubmitItemUpdateResult_t>(kSubmitItemUpdateResult, call, [id](const SubmitItemUpdateResult_t* res, bool io) {
        const int32_t map = NewEvent(id, "ugc_update_item", io ? 0 : res->m_eResult);
        DsMap_AddReal(map, "legal_agreement_required", res->m_bUserNeedsToAcceptWorkshopLegalAgreement ? 1 : 0);
        Steam_PostMap(map);
    });
    Result_Real(r, id);
}

// Subscribing and unsubscribing differ only in the export, the callback id and the event name, all
// chosen by the flag at compile time.
template <bool Subscribe>
void Steam_UgcSubscription(RValue* r, int32_t argc, RValue* args)
{
    SteamLibrary& l = Steam_Library();
    const int32_t id = Steam_TakeRequestId();
    const uint64_t item = static_cast<uint64_t>(Arg_GetInt64(args, argc, 0));
    // Picked before the null test, so the test covers whichever of the two exports is going to be
    // called.
    SteamAPICall_t (*op)(void*, uint64_t) = Subscribe ? l.UgcSubscribeItem : l.UgcUnsubscribeItem;
    const SteamAPICall_t call = Ugc() != nullptr && op != nullptr ? op(Ugc(), item) : 0;
    // The id passed here has to match the chosen operation: 1313 for subscribing, 1315 for
    // unsubscribing. Both come with the same record.
    Arm<RemoteStorageSubscribePublishedFileResult_t>(
        Subscribe ? kSubscribeItemResult : kUnsubscribeItemResult, call,
        [id](const RemoteStorageSubscribePublishedFileResult_t* res, bool io) {
            const int32_t map = NewEvent(id, Subscribe ? "ugc_subscribe_item" : "ugc_unsubscribe_item", io ? 0 : res->m_eResult);
            DsMap_AddInt64Checked(map, "published_file_id", static_cast<int64_t>(res->m_nPublishedFileId));
            Steam_PostMap(map);
        });
    Result_Real(r, id);
}
template void Steam_UgcSubscription<true>(RValue*, int32_t, RValue*);
template void Steam_UgcSubscription<false>(RValue*, int32_t, RValue*);

void Steam_UgcNumSubscribedItems(RValue* r, int32_t, RValue*)
{
    SteamLibrary& l = Steam_Library();
    Result_Real(r, Ugc() != nullptr && l.UgcNumSubscribedItems != nullptr ? l.UgcNumSubscribedItems(Ugc()) : 0);
}

// Fills the caller's list with item ids and answers how many were added. The old content is
// replaced, not extended.
void Steam_UgcGetSubscribedItems(RValue* r, int32_t argc, RValue* args)
{
    SteamLibrary& l = Steam_Library();
    const int32_t list = Arg_GetInt32(args, argc, 0);
    // Checked before the list is touched, so on this path the caller's list keeps its content and
    // the answer 0 does not mean that it was emptied.
    if (list < 0 || Ugc() == nullptr || l.UgcNumSubscribedItems == nullptr || l.UgcSubscribedItems == nullptr) {
        Result_Real(r, 0);
        return;
    }
    DsList_Clear(list);
    std::vector<uint64_t> items(l.UgcNumSubscribedItems(Ugc()));
    // An empty vector has no storage to offer, so the library is not asked at all in that case.
    const uint32_t got = items.empty() ? 0 : l.UgcSubscribedItems(Ugc(), items.data(), static_cast<uint32_t>(items.size()));
    // Keeps the loop inside the vector. With room for 5 ids, an answer of 3 adds three, and an
    // answer of 7 would still add only five.
    const uint32_t count = std::min<uint32_t>(got, static_cast<uint32_t>(items.size()));
    for (uint32_t i = 0; i < count; ++i) DsList_AddInt64(list, static_cast<int64_t>(items[i]));
    Result_Real(r, count);
}

// The destination is a name of the save area; a name the sandbox refuses (one that climbs out
// of it) downloads nothing.
void Steam_UgcDownload(RValue* r, int32_t argc, RValue* args)
{
    SteamLibrary& l = Steam_Library();
    const int32_t id = Steam_TakeRequestId();
    const uint64_t file = static_cast<uint64_t>(Arg_GetInt64(args, argc, 0));
    std::string name = Arg_GetString(args, argc, 1);
    // Cut before the path is built, so the file on disk and the dest_filename in the event agree.
    // A name of 1500 bytes becomes its first 1023.
    if (name.size() > 1023) name.resize(1023);
    // Only this checked path goes to the library. The event reports the name as given, so the
    // receiver never sees the full path.
    const std::string path = LoadSave_SavePathOf(name.c_str());
    // A refusal still posts an event with result 0 and the same keys as a finished download, so a
    // caller waiting for this request id gets its answer in the usual form.
    if (path.empty()) {
        DebugConsole->Output("steam_ugc_download: refused destination %s\n", name.c_str());
        const int32_t map = NewEvent(id, "ugc_download", 0);
        DsMap_AddString(map, "original_filename", "");
        DsMap_AddString(map, "dest_filename", name.c_str());
        DsMap_AddInt64Checked(map, "ugc_handle", static_cast<int64_t>(file));
        Steam_PostMap(map);
        Result_Real(r, id);
        return;
    }
    // The name may contain folders that do not exist yet, and they have to be there before the
    // library writes the file.
    File_CreateDirectoryForFile(path.c_str());
    void* storage = Steam_Interface(kSteamRemoteStorage);
    const SteamAPICall_t call = storage != nullptr && l.StorageDownloadToLocation != nullptr
                                    ? l.StorageDownloadToLocation(storage, file, path.c_str(), 0)
                                    : 0;
    // name and file are copied into the handler because the record does not give back the
    // destination name, and the local variables are gone when it runs.
    Arm<RemoteStorageDownloadUGCResult_t>(kDownloadUGCResult, call, [id, name, file](const RemoteStorageDownloadUGCResult_t* res, bool io) {
        const int32_t map = NewEvent(id, "ugc_download", io ? 0 : res->m_eResult);
        // One byte longer than the record's array and zeroed, so the text ends properly even if
        // all 260 bytes are used.
        char original[261] = {};
        std::copy(res->m_pchFileName, res->m_pchFileName + 260, original);
        DsMap_AddString(map, "original_filename", original);
        DsMap_AddString(map, "dest_filename", name.c_str());
        DsMap_AddInt64Checked(map, "ugc_handle", static_cast<int64_t>(file));
        Steam_PostMap(map);
    });
    Result_Real(r, id);
}

// ---- item updates, install information and queries ----

namespace {

// Bits of the item state, which are combined: 12 is 4 + 8, an installed item that needs an update,
// and 6 is 2 + 4, an installed legacy item. Test them with &, never with ==.
constexpr uint32_t kItemLegacy = 2, kItemStateInstalled = 4, kItemNeedsUpdate = 8, kItemDownloading = 16, kItemPending = 32;

// Undoes the signed form in which handles and item ids are given out, bit for bit.
uint64_t HandleArg(const RValue* args, int32_t argc, int32_t i) { return static_cast<uint64_t>(Arg_GetInt64(args, argc, i)); }

// A name of the save area, else of the game folder, as a full path; "" when it is in neither.
std::string FoundPath(const char* name, bool folder)
{
    namespace fs = std::filesystem;
    // Passing an error code makes the file tests answer false on a failure, such as a folder that
    // cannot be read, where the other overloads would throw.
    std::error_code ec;
    // The save area comes first, so a file there hides one of the same name in the game folder. A
    // place that refuses the name gives an empty path and is skipped.
    for (const std::string& path : {LoadSave_SavePathOf(name), LoadSave_BundlePathOf(name)}) {
        if (path.empty()) continue;
        // The kind has to fit as well: a plain file in the save area does not satisfy a search for
        // a folder, and the search goes on in the game folder.
        if (folder ? fs::is_directory(path, ec) : fs::is_regular_file(path, ec)) return path;
    }
    return "";
}

// The install folder of an item (a legacy item's is the directory of its file); "" when not
// installed.
std::string InstallFolder(uint64_t item, uint64_t* size, uint32_t* state)
{
    // *state is set even when the item turns out not to be installed, while *size is only what the
    // library writes, so callers start it at 0.
    SteamLibrary& l = Steam_Library();
    *state = l.UgcItemState != nullptr ? l.UgcItemState(Ugc(), item) : 0;
    // The library is told of 1024 bytes and the buffer has one more, which stays zero and ends the
    // text.
    char folder[1025] = {};
    uint32_t stamp = 0;
    if (l.UgcItemInstallInfo == nullptr || !l.UgcItemInstallInfo(Ugc(), item, size, folder, 1024, &stamp)) return "";
    std::string path = folder;
    // A legacy item reports its file, so the last part is cut off: "/w/77/data.bin" becomes
    // "/w/77". A path without a slash gives an empty text and counts as not installed.
    if ((*state & kItemLegacy) != 0) path = path.substr(0, path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/'));
    return path;
}

// Adds an item's folder to the game folder's whitelist. An empty folder means the item is not
// installed and is ignored. A folder that is already covered is not added again, so asking for the
// same item repeatedly does not make the list grow.
void Whitelist(const std::string& folder)
{
    if (folder.empty() || FileWhitelist_HasPrefix(&g_BundleWhitelist, folder.c_str())) return;
    DebugConsole->Output("Adding Workshop Item to whitelist: %s\n", folder.c_str());
    FileWhitelist_Add(&g_BundleWhitelist, folder.c_str(), true);
}

}  // namespace

// Arguments are the update handle and an array of tags.
void Steam_UgcSetTags(RValue* r, int32_t argc, RValue* args)
{
    SteamLibrary& l = Steam_Library();
    std::vector<const char*> tags;
    // args[1] is accessed directly here, so the count has to be tested first. Elements that yield
    // no text are left out without an error.
    if (argc > 1 && args[1].Kind() == VALUE_ARRAY && args[1].pArray != nullptr)
        for (int32_t i = 0; i < args[1].pArray->m_length; ++i)
            if (const char* t = RValue_GetStringPtr(&args[1].pArray->m_Array[i])) tags.push_back(t);
    // With no usable tag nothing is sent and the answer is 0, so an empty array cannot be used to
    // remove an item's tags.
    if (tags.empty() || Ugc() == nullptr || l.UgcSetItemTags == nullptr) {
        Result_Real(r, 0);
        return;
    }
    // Holds pointers into tags, which in turn point to the strings of the caller's array. Nothing
    // is copied, so tags must not change before the call below is done.
    const SteamParamStringArray_t array{tags.data(), static_cast<int32_t>(tags.size())};
    Result_Real(r, l.UgcSetItemTags(Ugc(), HandleArg(args, argc, 0), &array) ? 1 : 0);
}

// Sets an update's content folder or its preview file. The flag selects the kind of path that is
// searched, the messages and the export. The name is resolved to a full path first, since the
// library knows nothing of the save area or the game folder.
template <bool Folder>
void Steam_UgcSetFile(RValue* r, int32_t argc, RValue* args)
{
    SteamLibrary& l = Steam_Library();
    const char* name = Arg_GetString(args, argc, 1);
    const std::string path = FoundPath(name, Folder);
    if (path.empty()) {
        DebugConsole->Output(Folder ? "ERROR:failed to find content directory %s\n" : "ERROR:failed to find preview file %s\n", name);
        Result_Real(r, 0);
        return;
    }
    DebugConsole->Output(Folder ? "Found content directory: %s\n" : "found preview file: %s\n", path.c_str());
    bool (*op)(void*, uint64_t, const char*) = Folder ? l.UgcSetItemContent : l.UgcSetItemPreview;
    // The path is found and logged before this test, so without the workshop the log shows a found
    // path followed by result=0.
    const bool ok = Ugc() != nullptr && op != nullptr && op(Ugc(), HandleArg(args, argc, 0), path.c_str());
    DebugConsole->Output(Folder ? "SetItemContent result=%d\n" : "SetItemPreview result=%d\n", ok ? 1 : 0);
    Result_Real(r, ok ? 1 : 0);
}
template void Steam_UgcSetFile<true>(RValue*, int32_t, RValue*);
template void Steam_UgcSetFile<false>(RValue*, int32_t, RValue*);

// Arguments are the update handle and a map to fill. The answer is 1 in each case, so the caller
// has to look at status_code, which is 0 when the library could not be asked.
void Steam_UgcUpdateProgress(RValue* r, int32_t argc, RValue* args)
{
    SteamLibrary& l = Steam_Library();
    uint64_t processed = 0, total = 0;
    const int32_t status = Ugc() != nullptr && l.UgcItemUpdateProgress != nullptr
                               ? l.UgcItemUpdateProgress(Ugc(), HandleArg(args, argc, 0), &processed, &total)
                               : 0;
    const int32_t map = Arg_GetInt32(args, argc, 1);
    if (map >= 0) {
        // Indexed by the status code, so the order matters: 3 gives UploadingContent. A code
        // outside 0 to 5 becomes "unknown" and never reaches the array.
        static const char* const kStatus[] = {"Invalid", "PreparingConfig", "PreparingContent", "UploadingContent",
                                              "UploadingPreviewFile", "CommittingChanges"};
        // Removes what an earlier poll left, so one map can be used again and again during an
        // upload.
        DsMap_ClearChecked(map);
        DsMap_AddReal(map, "status_code", status);
        DsMap_AddString(map, "status_string", status >= 0 && status <= 5 ? kStatus[status] : "unknown");
        DsMap_AddReal(map, "bytes_processed", static_cast<double>(processed));
        DsMap_AddReal(map, "bytes_total", static_cast<double>(total));
    }
    Result_Real(r, 1);
}

// Answers whether the item is installed and describes it in the map. It also whitelists the folder
// as a side effect, even when no map is given.
void Steam_UgcInstallInfo(RValue* r, int32_t argc, RValue* args)
{
    uint64_t size = 0;
    uint32_t state = 0;
    const std::string folder = Ugc() != nullptr ? InstallFolder(HandleArg(args, argc, 0), &size, &state) : "";
    const int32_t map = Arg_GetInt32(args, argc, 1);
    // Cleared before the outcome is known, so an item that is not installed leaves an empty map
    // and not the details of the previous one.
    if (map >= 0) DsMap_ClearChecked(map);
    if (folder.empty()) {
        Result_Real(r, 0);
        return;
    }
    if (map >= 0) {
        DsMap_AddReal(map, "size_on_disk", static_cast<double>(size));
        DsMap_AddReal(map, "legacy_item", (state & kItemLegacy) != 0 ? 1 : 0);
        DsMap_AddString(map, "folder", folder.c_str());
    }
    Whitelist(folder);
    Result_Real(r, 1);
}

// Reports download progress and state flags. The answer depends only on the download information;
// the flags come from a separate call.
void Steam_UgcUpdateInfo(RValue* r, int32_t argc, RValue* args)
{
    SteamLibrary& l = Steam_Library();
    const uint64_t item = HandleArg(args, argc, 0);
    uint64_t downloaded = 0, total = 0;
    const bool ok = Ugc() != nullptr && l.UgcItemDownloadInfo != nullptr && l.UgcItemDownloadInfo(Ugc(), item, &downloaded, &total);
    const uint32_t state = Ugc() != nullptr && l.UgcItemState != nullptr ? l.UgcItemState(Ugc(), item) : 0;
    const int32_t map = Arg_GetInt32(args, argc, 1);
    if (map >= 0) {
        DsMap_ClearChecked(map);
        // Without download information the map stays empty, so a missing key is not the same as a
        // flag of 0. For state 24, which is 8 + 16, needs_update and is_downloading are 1 and
        // is_installed is 0.
        if (ok) {
            DsMap_AddReal(map, "needs_update", (state & kItemNeedsUpdate) != 0 ? 1 : 0);
            DsMap_AddReal(map, "is_downloading", (state & kItemDownloading) != 0 ? 1 : 0);
            DsMap_AddReal(map, "bytes_downloaded", static_cast<double>(downloaded));
            DsMap_AddReal(map, "bytes_total", static_cast<double>(total));
            DsMap_AddReal(map, "is_legacy", (state & kItemLegacy) != 0 ? 1 : 0);
            DsMap_AddReal(map, "is_download_pending", (state & kItemPending) != 0 ? 1 : 0);
            DsMap_AddReal(map, "is_installed", (state & kItemStateInstalled) != 0 ? 1 : 0);
        }
    }
    Result_Real(r, ok ? 1 : 0);
}

namespace {

// The running game's app id, or 0 when the utilities interface or its export is missing. Used as
// the consumer of the plain queries and to filter notifications.
uint32_t ThisApp()
{
    SteamLibrary& l = Steam_Library();
    void* utils = Steam_Interface(kSteamUtils);
    return utils != nullptr && l.UtilsAppId != nullptr ? l.UtilsAppId(utils) : 0;
}
// The account number is the low 32 bits of the 64-bit Steam id: 0x0110000100000005 gives 5. The
// upper bits, which hold the universe and the account type, are dropped, so the result cannot
// stand in for a full Steam id.
uint32_t AccountId()
{
    SteamLibrary& l = Steam_Library();
    void* user = Steam_Interface(kSteamUser);
    return user != nullptr && l.UserSteamId != nullptr ? static_cast<uint32_t>(l.UserSteamId(user) & 0xFFFFFFFFu) : 0;
}
// Goes through 64 bits so that values above 2147483647 survive; anything beyond 32 bits loses its
// upper part.
uint32_t U32(const RValue* args, int32_t argc, int32_t i) { return static_cast<uint32_t>(Arg_GetInt64(args, argc, i)); }

}  // namespace

// Creates a query over one user's items and answers its handle, or 0. Nothing is sent until
// Steam_UgcSendQuery, so the setters have to be called in between.
template <bool Ex>
void Steam_UgcQueryUser(RValue* r, int32_t argc, RValue* args)
{
    SteamLibrary& l = Steam_Library();
    // The plain form asks for the logged-on user's items in this game, with creator 0. The Ex form
    // takes account, creator and consumer from arguments 4 to 6; the first four arguments mean the
    // same in both.
    const uint32_t account = Ex ? U32(args, argc, 4) : AccountId();
    const uint32_t creator = Ex ? U32(args, argc, 5) : 0, consumer = Ex ? U32(args, argc, 6) : ThisApp();
    // The page is argument 3 for the caller but goes last to the library, so the arguments are not
    // passed in their original order.
    const uint64_t handle = Ugc() != nullptr && l.UgcCreateQueryUser != nullptr
                                ? l.UgcCreateQueryUser(Ugc(), account, Arg_GetInt32(args, argc, 0), Arg_GetInt32(args, argc, 1),
                                                       Arg_GetInt32(args, argc, 2), creator, consumer, U32(args, argc, 3))
                                : 0;
    Result_Int64(r, static_cast<int64_t>(handle));
}
template void Steam_UgcQueryUser<false>(RValue*, int32_t, RValue*);
template void Steam_UgcQueryUser<true>(RValue*, int32_t, RValue*);

// The same for the items of all users: type, match and page first, and in the Ex form the creator
// and consumer apps as arguments 3 and 4.
template <bool Ex>
void Steam_UgcQueryAll(RValue* r, int32_t argc, RValue* args)
{
    SteamLibrary& l = Steam_Library();
    const uint32_t creator = Ex ? U32(args, argc, 3) : 0, consumer = Ex ? U32(args, argc, 4) : ThisApp();
    const uint64_t handle = Ugc() != nullptr && l.UgcCreateQueryAll != nullptr
                                ? l.UgcCreateQueryAll(Ugc(), Arg_GetInt32(args, argc, 0), Arg_GetInt32(args, argc, 1), creator,
                                                      consumer, U32(args, argc, 2))
                                : 0;
    Result_Int64(r, static_cast<int64_t>(handle));
}
template void Steam_UgcQueryAll<false>(RValue*, int32_t, RValue*);
template void Steam_UgcQueryAll<true>(RValue*, int32_t, RValue*);

// The query setters: (query handle, value), each answering 1 or 0.
template <QuerySetter Which>
void Steam_UgcQuerySet(RValue* r, int32_t argc, RValue* args)
{
    SteamLibrary& l = Steam_Library();
    // The handle has to come from one of the two query built-ins and must not have been sent yet,
    // because a sent query is released when its result arrives.
    const uint64_t q = HandleArg(args, argc, 0);
    // Each setter reads its value as its own kind only: a text is no flag, and reading it as one
    // would raise an argument error.
    const auto text = [&] { return Arg_GetString(args, argc, 1); };
    // These lambdas delay the reading: only the one named in the chosen case runs, and only after
    // its export has been found.
    const auto flag = [&] { return Arg_GetBool(args, argc, 1); };
    const auto number = [&] { return U32(args, argc, 1); };
    bool ok = false;
    if (Ugc() != nullptr) {
        void* u = Ugc();
        // Which is a template argument, so each instantiation runs a single case. ok stays false
        // if the interface is missing.
        switch (Which) {
        case QuerySetter::RequiredTag: ok = l.UgcAddRequiredTag != nullptr && l.UgcAddRequiredTag(u, q, text()); break;
        case QuerySetter::ExcludedTag: ok = l.UgcAddExcludedTag != nullptr && l.UgcAddExcludedTag(u, q, text()); break;
        case QuerySetter::LongDescription: ok = l.UgcSetReturnLongDescription != nullptr && l.UgcSetReturnLongDescription(u, q, flag()); break;
        case QuerySetter::TotalOnly: ok = l.UgcSetReturnTotalOnly != nullptr && l.UgcSetReturnTotalOnly(u, q, flag()); break;
        case QuerySetter::CachedResponse: ok = l.UgcSetAllowCachedResponse != nullptr && l.UgcSetAllowCachedResponse(u, q, number()); break;
        case QuerySetter::CloudFileName: ok = l.UgcSetCloudFileNameFilter != nullptr && l.UgcSetCloudFileNameFilter(u, q, text()); break;
        case QuerySetter::MatchAnyTag: ok = l.UgcSetMatchAnyTag != nullptr && l.UgcSetMatchAnyTag(u, q, flag()); break;
        case QuerySetter::SearchText: ok = l.UgcSetSearchText != nullptr && l.UgcSetSearchText(u, q, text()); break;
        case QuerySetter::TrendDays: ok = l.UgcSetRankedByTrendDays != nullptr && l.UgcSetRankedByTrendDays(u, q, number()); break;
        }
    }
    Result_Real(r, ok ? 1 : 0);
}
// One line for each case of the switch. A new setter needs its enumerator, its case and its line
// here.
template void Steam_UgcQuerySet<QuerySetter::RequiredTag>(RValue*, int32_t, RValue*);
template void Steam_UgcQuerySet<QuerySetter::ExcludedTag>(RValue*, int32_t, RValue*);
template void Steam_UgcQuerySet<QuerySetter::LongDescription>(RValue*, int32_t, RValue*);
template void Steam_UgcQuerySet<QuerySetter::TotalOnly>(RValue*, int32_t, RValue*);
template void Steam_UgcQuerySet<QuerySetter::CachedResponse>(RValue*, int32_t, RValue*);
template void Steam_UgcQuerySet<QuerySetter::CloudFileName>(RValue*, int32_t, RValue*);
template void Steam_UgcQuerySet<QuerySetter::MatchAnyTag>(RValue*, int32_t, RValue*);
template void Steam_UgcQuerySet<QuerySetter::SearchText>(RValue*, int32_t, RValue*);
template void Steam_UgcQuerySet<QuerySetter::TrendDays>(RValue*, int32_t, RValue*);

// ---- item details, query results and the library's notifications ----

namespace {

// Reads a fixed-size array that may be filled to the end: a title using all 129 bytes without a
// zero gives 129 characters and does not run on into the next field.
std::string Bounded(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }

void AddReal(int32_t map, const char* key, double value) { DsMap_AddReal(map, key, value); }

// Copies an item's record into a map, for a single details request as well as for each row of a
// query, so a key added here appears in both. 64-bit ids and file handles go in as integers; the
// smaller numbers and the flags go in as reals.
void Steam_ItemDetailsToMap(int32_t map, const SteamUGCDetails_t& d)
{
    DsMap_AddInt64Checked(map, "published_file_id", static_cast<int64_t>(d.m_nPublishedFileId));
    AddReal(map, "result", d.m_eResult);
    AddReal(map, "file_type", d.m_eFileType);
    AddReal(map, "creator_app_id", d.m_nCreatorAppID);
    AddReal(map, "consumer_app_id", d.m_nConsumerAppID);
    DsMap_AddString(map, "title", Bounded(d.m_rgchTitle, sizeof d.m_rgchTitle).c_str());
    DsMap_AddString(map, "description", Bounded(d.m_rgchDescription, sizeof d.m_rgchDescription).c_str());
    DsMap_AddInt64Checked(map, "steam_id_owner", static_cast<int64_t>(d.m_ulSteamIDOwner));
    AddReal(map, "time_created", d.m_rtimeCreated);
    AddReal(map, "time_updated", d.m_rtimeUpdated);
    AddReal(map, "time_added_to_user_list", d.m_rtimeAddedToUserList);
    AddReal(map, "visibility", d.m_eVisibility);
    AddReal(map, "banned", d.m_bBanned ? 1 : 0);
    AddReal(map, "accepted_for_use", d.m_bAcceptedForUse ? 1 : 0);
    AddReal(map, "tags_truncated", d.m_bTagsTruncated ? 1 : 0);
    DsMap_AddString(map, "tags", Bounded(d.m_rgchTags, sizeof d.m_rgchTags).c_str());
    DsMap_AddInt64Checked(map, "handle_file", static_cast<int64_t>(d.m_hFile));
    DsMap_AddInt64Checked(map, "handle_preview_file", static_cast<int64_t>(d.m_hPreviewFile));
    DsMap_AddString(map, "filename", Bounded(d.m_pchFileName, sizeof d.m_pchFileName).c_str());
    AddReal(map, "file_size", d.m_nFileSize);
    AddReal(map, "preview_file_size", d.m_nPreviewFileSize);
    DsMap_AddString(map, "url", Bounded(d.m_rgchURL, sizeof d.m_rgchURL).c_str());
    AddReal(map, "votes_up", d.m_unVotesUp);
    AddReal(map, "votes_down", d.m_unVotesDown);
    AddReal(map, "score", d.m_flScore);
    AddReal(map, "num_children", d.m_unNumChildren);
    // Derived from the owner's Steam id in the same way as AccountId, so it can be passed as the
    // account argument of the Ex user query.
    AddReal(map, "account_id_owner", static_cast<uint32_t>(d.m_ulSteamIDOwner & 0xFFFFFFFFu));
}

}  // namespace

// Asks for a single item by id. The second argument is the greatest age, in seconds, at which a
// cached answer is still accepted.
void Steam_UgcRequestDetails(RValue* r, int32_t argc, RValue* args)
{
    SteamLibrary& l = Steam_Library();
    const int32_t id = Steam_TakeRequestId();
    const SteamAPICall_t call = Ugc() != nullptr && l.UgcRequestDetails != nullptr
                                    ? l.UgcRequestDetails(Ugc(), HandleArg(args, argc, 0), U32(args, argc, 1))
                                    : 0;
    Arm<SteamUGCRequestUGCDetailsResult_t>(kRequestDetailsResult, call, [id](const SteamUGCRequestUGCDetailsResult_t* res, bool io) {
        // The code lies inside the details record. An input or output failure overrides it with 0.
        const int32_t result = io ? 0 : res->m_details.m_eResult;
        const int32_t map = NewEvent(id, "ugc_item_details", result);
        DsMap_AddReal(map, "cached_data", res->m_bCachedData ? 1 : 0);
        // Only a successful answer has details worth copying. Otherwise the event carries just id,
        // event_type, result and cached_data.
        if (result == 1) Steam_ItemDetailsToMap(map, res->m_details);
        Steam_PostMap(map);
    });
    Result_Real(r, id);
}

// Sends a query built with the functions above. Its results are read and its handle released in
// the answer's handler, so a query can be sent only once, and the next page needs a new query.
void Steam_UgcSendQuery(RValue* r, int32_t argc, RValue* args)
{
    SteamLibrary& l = Steam_Library();
    const int32_t id = Steam_TakeRequestId();
    const SteamAPICall_t call = Ugc() != nullptr && l.UgcSendQuery != nullptr ? l.UgcSendQuery(Ugc(), HandleArg(args, argc, 0)) : 0;
    Arm<SteamUGCQueryCompleted_t>(kQueryCompleted, call, [id](const SteamUGCQueryCompleted_t* res, bool io) {
        // Fetched again because the handler captures only the request id and runs long after the
        // built-in has returned.
        SteamLibrary& lib = Steam_Library();
        const int32_t result = io ? 0 : res->m_eResult;
        const int32_t map = NewEvent(id, "ugc_query", result);
        DsMap_AddReal(map, "num_results", res->m_unNumResultsReturned);
        DsMap_AddReal(map, "total_matching", res->m_unTotalMatchingResults);
        DsMap_AddInt64Checked(map, "ugc_query_handle", static_cast<int64_t>(res->m_handle));
        DsMap_AddReal(map, "cached_data", res->m_bCachedData ? 1 : 0);
        // The results_list key exists only if the query succeeded and found something. The
        // receiver has to check for it, as an empty result has no list at all.
        if (result == 1 && res->m_unNumResultsReturned > 0 && lib.UgcQueryResult != nullptr) {
            const int32_t list = DsList_Create();
            // One record of 9764 bytes on the heap serves all rows. It is reset for each row, so
            // nothing of the previous item remains in the next.
            auto* details = new SteamUGCDetails_t();
            for (uint32_t i = 0; i < res->m_unNumResultsReturned; ++i) {
                *details = SteamUGCDetails_t{};
                // A row that cannot be read is skipped, so the list can be shorter than
                // num_results. Its own size is what a loop over it should use.
                if (!lib.UgcQueryResult(Ugc(), res->m_handle, i, details)) continue;
                const int32_t item = DsMap_Create();
                Steam_ItemDetailsToMap(item, *details);
                // Each item gets a map of its own, nested in the list, and the list in turn is
                // nested in the event map below.
                DsList_AddMap(list, item);
            }
            delete details;
            DsMap_AddListChecked(map, "results_list", list);
        }
        // Has to come after the loop, since the rows are read through this handle. It is done for
        // failed queries too, because the library keeps a query's memory until it is released. The
        // ugc_query_handle in the event therefore only identifies the query and cannot be used for
        // further calls.
        if (lib.UgcReleaseQuery != nullptr) lib.UgcReleaseQuery(Ugc(), res->m_handle);
        Steam_PostMap(map);
    });
    Result_Real(r, id);
}

// The workshop's notifications, and the subscribed items' folders whitelisted at start-up.
namespace {

// A notification can concern another app of the same user, so the handlers below compare its app
// id with ours and drop the rest.
bool OwnApp(uint32_t app) { return app == ThisApp(); }

// Posts an event that nobody asked for, and so it has neither id nor result, unlike those from
// NewEvent. The receiver tells them apart by event_type.
void PostItemEvent(const char* kind, uint64_t item)
{
    const int32_t map = DsMap_Create();
    DsMap_AddString(map, "event_type", kind);
    DsMap_AddInt64Checked(map, "published_file_id", static_cast<int64_t>(item));
    Steam_PostMap(map);
}

// Size and state are needed only to call InstallFolder. An item that is not installed yet gives an
// empty folder, which Whitelist ignores.
void Steam_WhitelistItemFolder(uint64_t item)
{
    uint64_t size = 0;
    uint32_t state = 0;
    Whitelist(InstallFolder(item, &size, &state));
}

}  // namespace

// p must point to the record of a subscription notification; the cast cannot check it. The folder
// is not whitelisted here, since subscribing does not mean that the files have arrived;
// Steam_OnItemInstalled does that.
void Steam_OnItemSubscribed(void* p)
{
    const auto* n = static_cast<const RemoteStoragePublishedFileSubscribed_t*>(p);
    if (!OwnApp(n->m_nAppID)) return;
    DebugConsole->Output("Steam UGC - an item was subscribed (%ld)\n", static_cast<long>(n->m_nPublishedFileId));
    PostItemEvent("ugc_item_subscribed", n->m_nPublishedFileId);
}
// Uses the record type of the subscribed notification. The whitelist is left as it is, so a folder
// added earlier stays in it.
void Steam_OnItemUnsubscribed(void* p)
{
    const auto* n = static_cast<const RemoteStoragePublishedFileSubscribed_t*>(p);
    if (!OwnApp(n->m_nAppID)) return;
    DebugConsole->Output("Steam UGC - an item was unsubscribed (%ld)\n", static_cast<long>(n->m_nPublishedFileId));
    PostItemEvent("ugc_item_unsubscribed", n->m_nPublishedFileId);
}
void Steam_OnItemInstalled(void* p)
{
    // A record of its own, with the app before the item, so the subscription type would read the
    // wrong fields here.
    const auto* n = static_cast<const ItemInstalled_t*>(p);
    if (!OwnApp(n->m_unAppID)) return;
    // Prints the low 32 bits in hexadecimal, while the two handlers above print the number in
    // decimal.
    DebugConsole->Output("SteamUGC - an item was installed (%x)\n", static_cast<unsigned>(n->m_nPublishedFileId));
    // Done before the event is posted, so that the folder is already on the whitelist when the
    // receiver reacts by opening files in it.
    Steam_WhitelistItemFolder(n->m_nPublishedFileId);
    PostItemEvent("ugc_item_installed", n->m_nPublishedFileId);
}

// Whitelists the folders of the items that are already installed, as no install notification comes
// for those. Items that arrive later are handled by Steam_OnItemInstalled.
void Steam_UGC_InitItems()
{
    SteamLibrary& l = Steam_Library();
    if (Steam_UserLoggedOn()) DebugConsole->Output("Logged in steam user id %ld\n", static_cast<long>(AccountId()));
    // Has to come before the calls below, which pass the interface on without testing it again.
    if (Ugc() == nullptr) {
        DebugConsole->Output("SteamUGC is NULL, stopping init\n");
        return;
    }
    // Without the export the count is 0, the vector is empty, and the function ends without
    // whitelisting anything.
    const uint32_t count = l.UgcNumSubscribedItems != nullptr ? l.UgcNumSubscribedItems(Ugc()) : 0;
    DebugConsole->Output("Found %d subscribed items\n", static_cast<int>(count));
    std::vector<uint64_t> items(count);
    const uint32_t got = count > 0 && l.UgcSubscribedItems != nullptr ? l.UgcSubscribedItems(Ugc(), items.data(), count) : 0;
    // Limited by both numbers: got is how many ids were written and count is the size of the
    // vector. Subscribed items that are not installed are passed over.
    for (uint32_t i = 0; i < got && i < count; ++i) Steam_WhitelistItemFolder(items[i]);
}
