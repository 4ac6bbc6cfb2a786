// Steam workshop items: creating and updating items, subscribing, the subscribed items, and
// downloading an item's file into the save area; results as asynchronous event 69.
#include <algorithm>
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

namespace {

void* Ugc() { return Steam_Interface(kSteamUGC); }

int32_t NewEvent(int32_t id, const char* kind, int32_t result)
{
    const int32_t map = DsMap_Create();
    DsMap_AddReal(map, "id", id);
    DsMap_AddString(map, "event_type", kind);
    DsMap_AddReal(map, "result", result);
    return map;
}

// Arms a call result that posts its map; the id is the request id the built-in returned.
template <typename Result>
void Arm(int callbackId, SteamAPICall_t call, std::function<void(const Result*, bool)> post)
{
    auto* handler = new SteamCallResult(callbackId, sizeof(Result), [post](void* p, bool io, SteamCallResult*) {
        post(static_cast<const Result*>(p), io);
        return false;
    });
    handler->Arm(call);
}

}  // namespace

void Steam_UgcCreateItem(RValue* r, int32_t argc, RValue* args)
{
    SteamLibrary& l = Steam_Library();
    const int32_t id = Steam_TakeRequestId();
    const SteamAPICall_t call = Ugc() != nullptr && l.UgcCreateItem != nullptr
                                    ? l.UgcCreateItem(Ugc(), static_cast<uint32_t>(Arg_GetInt64(args, argc, 0)), Arg_GetInt32(args, argc, 1))
                                    : 0;
    Arm<CreateItemResult_t>(kCreateItemResult, call, [id](const CreateItemResult_t* res, bool io) {
        const int32_t map = NewEvent(id, "ugc_create_item", io ? 0 : res->m_eResult);
        DsMap_AddReal(map, "legal_agreement_required", res->m_bUserNeedsToAcceptWorkshopLegalAgreement ? 1 : 0);
        DsMap_AddInt64Checked(map, "published_file_id", static_cast<int64_t>(res->m_nPublishedFileId));
        Steam_PostMap(map);
    });
    Ext_Real(r, id);
}

void Steam_UgcStartItemUpdate(RValue* r, int32_t argc, RValue* args)
{
    SteamLibrary& l = Steam_Library();
    const uint64_t handle = Ugc() != nullptr && l.UgcStartItemUpdate != nullptr
                                ? l.UgcStartItemUpdate(Ugc(), static_cast<uint32_t>(Arg_GetInt64(args, argc, 0)),
                                                       static_cast<uint64_t>(Arg_GetInt64(args, argc, 1)))
                                : 0;
    Ext_Int64(r, static_cast<int64_t>(handle));
}

template <bool (*SteamLibrary::*Op)(void*, uint64_t, const char*)>
void Steam_UgcSetText(RValue* r, int32_t argc, RValue* args)
{
    SteamLibrary& l = Steam_Library();
    Ext_Real(r, Ugc() != nullptr && l.*Op != nullptr &&
                        (l.*Op)(Ugc(), static_cast<uint64_t>(Arg_GetInt64(args, argc, 0)), Arg_GetString(args, argc, 1))
                    ? 1
                    : 0);
}
template void Steam_UgcSetText<&SteamLibrary::UgcSetItemTitle>(RValue*, int32_t, RValue*);
template void Steam_UgcSetText<&SteamLibrary::UgcSetItemDescription>(RValue*, int32_t, RValue*);

void Steam_UgcSetVisibility(RValue* r, int32_t argc, RValue* args)
{
    SteamLibrary& l = Steam_Library();
    Ext_Real(r, Ugc() != nullptr && l.UgcSetItemVisibility != nullptr &&
                        l.UgcSetItemVisibility(Ugc(), static_cast<uint64_t>(Arg_GetInt64(args, argc, 0)), Arg_GetInt32(args, argc, 1))
                    ? 1
                    : 0);
}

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
    Ext_Real(r, id);
}

template <bool Subscribe>
void Steam_UgcSubscription(RValue* r, int32_t argc, RValue* args)
{
    SteamLibrary& l = Steam_Library();
    const int32_t id = Steam_TakeRequestId();
    const uint64_t item = static_cast<uint64_t>(Arg_GetInt64(args, argc, 0));
    SteamAPICall_t (*op)(void*, uint64_t) = Subscribe ? l.UgcSubscribeItem : l.UgcUnsubscribeItem;
    const SteamAPICall_t call = Ugc() != nullptr && op != nullptr ? op(Ugc(), item) : 0;
    Arm<RemoteStorageSubscribePublishedFileResult_t>(
        Subscribe ? kSubscribeItemResult : kUnsubscribeItemResult, call,
        [id](const RemoteStorageSubscribePublishedFileResult_t* res, bool io) {
            const int32_t map = NewEvent(id, Subscribe ? "ugc_subscribe_item" : "ugc_unsubscribe_item", io ? 0 : res->m_eResult);
            DsMap_AddInt64Checked(map, "published_file_id", static_cast<int64_t>(res->m_nPublishedFileId));
            Steam_PostMap(map);
        });
    Ext_Real(r, id);
}
template void Steam_UgcSubscription<true>(RValue*, int32_t, RValue*);
template void Steam_UgcSubscription<false>(RValue*, int32_t, RValue*);

void Steam_UgcNumSubscribedItems(RValue* r, int32_t, RValue*)
{
    SteamLibrary& l = Steam_Library();
    Ext_Real(r, Ugc() != nullptr && l.UgcNumSubscribedItems != nullptr ? l.UgcNumSubscribedItems(Ugc()) : 0);
}

void Steam_UgcGetSubscribedItems(RValue* r, int32_t argc, RValue* args)
{
    SteamLibrary& l = Steam_Library();
    const int32_t list = Arg_GetInt32(args, argc, 0);
    if (list < 0 || Ugc() == nullptr || l.UgcNumSubscribedItems == nullptr || l.UgcSubscribedItems == nullptr) {
        Ext_Real(r, 0);
        return;
    }
    DsList_Clear(list);
    std::vector<uint64_t> items(l.UgcNumSubscribedItems(Ugc()));
    const uint32_t got = items.empty() ? 0 : l.UgcSubscribedItems(Ugc(), items.data(), static_cast<uint32_t>(items.size()));
    const uint32_t count = std::min<uint32_t>(got, static_cast<uint32_t>(items.size()));
    for (uint32_t i = 0; i < count; ++i) DsList_AddInt64(list, static_cast<int64_t>(items[i]));
    Ext_Real(r, count);
}

// The destination is a name of the save area; a name the sandbox refuses (one that climbs out
// of it) downloads nothing.
void Steam_UgcDownload(RValue* r, int32_t argc, RValue* args)
{
    SteamLibrary& l = Steam_Library();
    const int32_t id = Steam_TakeRequestId();
    const uint64_t file = static_cast<uint64_t>(Arg_GetInt64(args, argc, 0));
    std::string name = Arg_GetString(args, argc, 1);
    if (name.size() > 1023) name.resize(1023);
    const std::string path = LoadSave_SavePathOf(name.c_str());
    if (path.empty()) {
        DebugConsole->Output("steam_ugc_download: refused destination %s\n", name.c_str());
        const int32_t map = NewEvent(id, "ugc_download", 0);
        DsMap_AddString(map, "original_filename", "");
        DsMap_AddString(map, "dest_filename", name.c_str());
        DsMap_AddInt64Checked(map, "ugc_handle", static_cast<int64_t>(file));
        Steam_PostMap(map);
        Ext_Real(r, id);
        return;
    }
    File_CreateDirectoryForFile(path.c_str());
    void* storage = Steam_Interface(kSteamRemoteStorage);
    const SteamAPICall_t call = storage != nullptr && l.StorageDownloadToLocation != nullptr
                                    ? l.StorageDownloadToLocation(storage, file, path.c_str(), 0)
                                    : 0;
    Arm<RemoteStorageDownloadUGCResult_t>(kDownloadUGCResult, call, [id, name, file](const RemoteStorageDownloadUGCResult_t* res, bool io) {
        const int32_t map = NewEvent(id, "ugc_download", io ? 0 : res->m_eResult);
        char original[261] = {};
        std::copy(res->m_pchFileName, res->m_pchFileName + 260, original);
        DsMap_AddString(map, "original_filename", original);
        DsMap_AddString(map, "dest_filename", name.c_str());
        DsMap_AddInt64Checked(map, "ugc_handle", static_cast<int64_t>(file));
        Steam_PostMap(map);
    });
    Ext_Real(r, id);
}
