// buffer_save_async, buffer_load_async and their groups: a request is queued at once and its
// files are written or read in the next asynchronous phase, whose event 72 reports the outcome.
#include <algorithm>
#include <cstring>
#include <string>

#include "data/Buffer.h"
#include "data/Buffers.h"
#include "data/BuiltinRows.h"
#include "data/DsServices.h"
#include "data/FileGroup.h"
#include "data/Files.h"
#include "net/AsyncRequests.h"
#include "net/Network.h"
#include "platform/Console.h"
#include "platform/MemoryManager.h"
#include "value/Arguments.h"
#include "value/BuiltinResult.h"
#include "vm/RuntimeError.h"

namespace {

constexpr size_t kSavePathSize = 1024;

// One file of a request, linked into a list that belongs first to g_group and then to the record
// made from it. The node owns bytes. For loads, buffer also stands for one reference, which has to
// be given back separately because FreeItems does not touch it.
struct AsyncSaveLoadItem {
    AsyncSaveLoadItem* next;
    int32_t buffer;
    std::string name;
    uint8_t* bytes;  // saves: a copy taken when asked; loads: none
    int32_t size;    // loads: -1 all
    // For loads the place in the buffer where the data goes. For saves the offset was already
    // applied when bytes was copied, so the step does not read it.
    int32_t offset;
};

void FreeItems(AsyncSaveLoadItem* item)
{
    while (item != nullptr) {
        AsyncSaveLoadItem* next = item->next;
        QV_FREE(item->bytes);
        delete item;
        item = next;
    }
}

// Takes over the item list and frees it when the dispatch deletes the record through its base
// pointer, so it needs no cleanup callback. The base constructor links it at the head of the
// request list.
class ASYNC_SAVE_LOAD_REQ_CONTEXT : public HTTP_REQ_CONTEXT {
public:
    ASYNC_SAVE_LOAD_REQ_CONTEXT(AsyncCompletion completion, AsyncSaveLoadItem* items, const std::string& group, bool save,
                                bool groupFlag)
        : HTTP_REQ_CONTEXT(nullptr, 0, completion, nullptr, nullptr, false), m_items(items), m_group(group), m_save(save),
          m_groupFlag(groupFlag)
    {
    }
    ~ASYNC_SAVE_LOAD_REQ_CONTEXT() override { FreeItems(m_items); }

    AsyncSaveLoadItem* m_items;
    std::string m_group;
    bool m_save;
    bool m_success = true;
    int32_t m_error = 0;
    bool m_groupFlag;
    // The dispatch may call the step on every pass while the record is active; this flag keeps the
    // files from being written or read twice.
    bool m_worked = false;
};

// The state of the buffer group.
struct GroupState {
    bool open = false;
    std::string name;
    // At most one of the two lists holds items, since each built-in refuses to add while the other
    // list is filled. Outside a group a list holds its single item only until the same call
    // submits it.
    AsyncSaveLoadItem* saves = nullptr;  // newest first
    AsyncSaveLoadItem* loads = nullptr;
    std::string subtitle, slotTitle;
    bool showDialog = false;
    int32_t savePadIndex = 0, saveSlotSize = 0, outOfSpaceMessage = 0, accountIndex = -1;
};
GroupState g_group;

bool IsAbsolute(const std::string& name)
{
    // The length test keeps name[2] in range. "C:/x" counts as absolute, while "C:x" does not and
    // is joined to the directory.
    if (name.size() > 2 && name[1] == ':' && (name[2] == '\\' || name[2] == '/')) return true;
    return !name.empty() && (name[0] == '\\' || name[0] == '/');
}

// "default" and "a.sav" give "default/a.sav". An empty directory leaves the name as it is, because
// a bare "/" in front would turn it into an absolute path.
std::string Target(const std::string& dir, const std::string& name)
{
    return IsAbsolute(name) || dir.empty() ? name : dir + "/" + name;
}

// A file of the save area when it is there, else of the bundle; null when neither reads.
uint8_t* ReadEither(const std::string& name, int64_t* size, bool* refused)
{
    *refused = false;
    if (LoadSave_SaveFileExists(name.c_str())) {
        uint8_t* bytes = LoadSave_ReadSaveFile(name.c_str(), size);
        // The file is there but gave no data. This is told apart from a missing file so that the
        // caller does not go on to load another copy in its place.
        if (bytes == nullptr) *refused = true;
        return bytes;
    }
    return LoadSave_ReadBundleFile(name.c_str(), size);
}

// Does all the file work of one request inside the dispatch pass, with the locks of Async_Dispatch
// held. The status is looked at right after the step returns, so the event follows in the same
// pass. A file that fails does not stop the others, but it turns the status of the whole request
// to 0.
void Buffer_AsyncStep(HTTP_REQ_CONTEXT* base)
{
    auto* r = static_cast<ASYNC_SAVE_LOAD_REQ_CONTEXT*>(base);
    if (r->m_worked) return;
    r->m_worked = true;
    if (r->m_save) {
        char dir[kSavePathSize] = {};
        LoadSave_SavePath(dir, sizeof dir, r->m_group.c_str());
        for (AsyncSaveLoadItem* item = r->m_items; item != nullptr; item = item->next) {
            const std::string target = Target(dir, item->name);
            if (!LoadSave_WriteSaveFile(target.c_str(), item->bytes, item->size)) r->m_success = false;
        }
    } else {
        for (AsyncSaveLoadItem* item = r->m_items; item != nullptr; item = item->next) {
            int64_t size = 0;
            bool refused = false;
            uint8_t* bytes = ReadEither(Target(r->m_group, item->name), &size, &refused);
            // The group's directory comes first, then the plain name, each looked up in the save
            // area before the bundle. With group "default", "a.sav" is tried as "default/a.sav"
            // and then as "a.sav".
            if (bytes == nullptr && !refused) bytes = ReadEither(item->name, &size, &refused);
            if (bytes == nullptr) {
                r->m_success = false;
                continue;
            }
            IBuffer* buffer = Buffer_Get(item->buffer);
            if (buffer != nullptr && size <= kBufferMaxSize) {
                const int32_t count = static_cast<int32_t>(size);
                // For a file of 100 bytes, a requested size of 40 takes 40, 200 takes 100, and -1
                // takes all 100.
                Buffer_CopyFromMemory(buffer, bytes, count, 0, item->size < 0 ? count : std::min(item->size, count), item->offset,
                                      true, false, false);
            }
            QV_FREE(bytes);
        }
    }
    // Set after failures too, since m_success carries the outcome; without it the record would
    // stay in the list and its event would never come.
    r->m_status.store(kAsyncComplete, std::memory_order_release);
}

// Gives back a load item's buffer reference.
void ReleaseItemBuffer(int32_t id)
{
    if (id < 0) {
        DebugConsole->Output("Attempting to dec buffer ref count on buffer with invalid index %d\n", id);
        return;
    }
    IBuffer* buffer = Buffer_Get(id);
    if (buffer == nullptr) {
        DebugConsole->Output("Attempting to dec buffer ref count on buffer that doesn't exist index: %d\n", id);
        return;
    }
    if (!buffer->ReleaseReference()) DebugConsole->Output("Decrementing buffer ref count to less than zero\n");
}

// Runs before the event is performed, so the loads have given up their buffer references by the
// time a script handles the result. Saves took none, as they work on a copy.
int Buffer_AsyncComplete(HTTP_REQ_CONTEXT* base, void*, int32_t* mapId)
{
    auto* r = static_cast<ASYNC_SAVE_LOAD_REQ_CONTEXT*>(base);
    if (!r->m_save)
        for (AsyncSaveLoadItem* item = r->m_items; item != nullptr; item = item->next) ReleaseItemBuffer(item->buffer);
    const char* keys[] = {"id", "status", "error"};
    // The id is the one the built-in answered, which lets a script match the event to its request.
    const double reals[] = {static_cast<double>(r->m_id), r->m_success ? 1.0 : 0.0, static_cast<double>(r->m_error)};
    *mapId = DsMap_CreateWithPairs(3, keys, reals, nullptr);
    return kAsyncEventSaveLoad;
}

// A load group whose files lie partly in the bundle is refused.
bool LoadGroupAccepted(const AsyncSaveLoadItem* items)
{
    int32_t count = 0, inBundle = 0;
    for (const AsyncSaveLoadItem* item = items; item != nullptr; item = item->next) ++count;
    // A single file cannot mix sources. For three files, 0 or 3 found in the bundle pass, and 1 or
    // 2 are refused.
    if (count <= 1) return true;
    for (const AsyncSaveLoadItem* item = items; item != nullptr; item = item->next) {
        DebugConsole->Output("LOAD: checking file %s\n", item->name.c_str());
        if (File_ExistsInSandbox(item->name.c_str())) ++inBundle;
    }
    DebugConsole->Output("LOAD: numFiles %d, numBundleFiles %d\n", count, inBundle);
    return inBundle == 0 || inBundle == count;
}

// Takes ownership of items, whether the request is accepted or refused, and answers the record's
// id or -1. The group's lists are cleared first so that g_group never keeps pointers to nodes that
// are freed here or owned by a record.
int32_t Buffer_AsyncSubmit(bool save, AsyncSaveLoadItem* items, const std::string& group, bool groupFlag)
{
    g_group.saves = nullptr;
    g_group.loads = nullptr;
    if (!save && !LoadGroupAccepted(items)) {
        // The refused loads give their buffers back, so that they can be deleted again.
        for (AsyncSaveLoadItem* item = items; item != nullptr; item = item->next) ReleaseItemBuffer(item->buffer);
        // The buffers are released before this because their ids are stored in the nodes, and both
        // steps come before VM_Error because the error may leave the function.
        FreeItems(items);
        VM_Error("Do not mix buffer loads from bundle and savedata in one group.");
        return -1;
    }
    // The constructor links the record into the request list, which keeps it until its event has
    // been performed.
    auto* record = new ASYNC_SAVE_LOAD_REQ_CONTEXT(Buffer_AsyncComplete, items, group, save, groupFlag);
    record->m_pStep = Buffer_AsyncStep;
    return record->m_id;
}

bool HasGroupSeparators(const char* name)
{
    // The group name becomes one directory part of a path, so "a/b" and "my group" are refused.
    return std::strpbrk(name, " \t\r\n\\/") != nullptr;
}

void F_BufferAsyncGroupBegin(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    (void)result;
    const char* name = Arg_GetString(args, argc, 0);
    if (g_group.open) {
        VM_Error("only one buffer group at a time");
        return;
    }
    if (HasGroupSeparators(name)) {
        VM_Error("Group name should not contain whitespace or slash characters.");
        return;
    }
    g_group.open = true;
    g_group.name = name;
}

void F_BufferAsyncGroupEnd(RValue* result, CInstance*, CInstance*, int32_t, RValue*)
{
    // Set first, so each error below leaves -1 as the answer.
    Result_Real(result, -1);
    if (!g_group.open) {
        VM_Error("no matching buffer_group_begin");
        return;
    }
    // The group closes whatever happens below, also when an error leaves the built-in.
    const std::string name = g_group.name;
    // Taken out of g_group before the submit, which clears both lists.
    AsyncSaveLoadItem* loads = g_group.loads;
    AsyncSaveLoadItem* saves = g_group.saves;
    g_group.open = false;
    g_group.name.clear();
    g_group.accountIndex = -1;
    if (loads != nullptr) {
        FreeItems(saves);
        Result_Real(result, Buffer_AsyncSubmit(false, loads, name, true));
    } else if (saves != nullptr) {
        Result_Real(result, Buffer_AsyncSubmit(true, saves, name, true));
    } else {
        g_group.saves = g_group.loads = nullptr;
        VM_Error("no content in group to save");
    }
}

// Works with or without an open group. Only subtitle, slottitle and showdialog answer 1; the other
// options take effect but answer 0, as an unknown one does.
void F_BufferAsyncGroupOption(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    const std::string option = Arg_GetString(args, argc, 0);
    double answer = 0;
    if (option == "subtitle") {
        g_group.subtitle = Arg_GetString(args, argc, 1);
        answer = 1;
    } else if (option == "slottitle") {
        g_group.slotTitle = Arg_GetString(args, argc, 1);
        answer = 1;
    } else if (option == "showdialog") {
        g_group.showDialog = Arg_GetBool(args, argc, 1);
        answer = 1;
    } else if (option == "temprloc") {
        FileWhitelist_Add(&g_SaveWhitelist, Arg_GetString(args, argc, 1), true);
    } else if (option == "savepadindex") {
        g_group.savePadIndex = Arg_GetInt32(args, argc, 1);
    } else if (option == "saveslotsize") {
        g_group.saveSlotSize = Arg_GetInt32(args, argc, 1);
    } else if (option == "vita_outofspace_msg") {
        g_group.outOfSpaceMessage = Arg_GetInt32(args, argc, 1);
    } else if (option == "accountindex") {
        g_group.accountIndex = Arg_GetInt32(args, argc, 1);
    } else {
        DebugConsole->Output("unknown option %s passed to F_BUFFER_Async_Group_Option\n", option.c_str());
    }
    Result_Real(result, answer);
}

// The buffer of the first argument; null after the error.
IBuffer* ItemBuffer(RValue* args, int32_t argc, int32_t* id)
{
    *id = Arg_GetInt32(args, argc, 0);
    IBuffer* buffer = Buffer_Get(*id);
    if (buffer == nullptr) VM_Error("Illegal Buffer Index %d", *id);
    return buffer;
}

// Copies the bytes at the time of the call, so later changes to the buffer do not reach the file.
void F_BufferSaveAsync(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    Result_Real(result, -1);
    if (g_group.loads != nullptr) {
        VM_Error("mixing async save and loads in the same group");
        return;
    }
    int32_t id = -1;
    IBuffer* buffer = ItemBuffer(args, argc, &id);
    if (buffer == nullptr) return;
    const std::string name = Arg_GetString(args, argc, 1);
    // The range is kept inside the buffer's block (a negative size: up to its end).
    const int32_t offset = std::clamp(Arg_GetInt32(args, argc, 2), 0, buffer->m_Size);
    int32_t size = Arg_GetInt32(args, argc, 3);
    // With a block of 100 bytes and offset 30, a size of 90 or -1 becomes 70. An offset of 150 was
    // clamped to 100 and leaves 0. Comparing with the remainder avoids adding offset and size,
    // which could overflow.
    if (size < 0 || size > buffer->m_Size - offset) size = buffer->m_Size - offset;
    // The extra byte keeps an empty save from asking for a block of zero bytes.
    auto* bytes = static_cast<uint8_t*>(QV_ALLOC(static_cast<size_t>(size) + 1, false));
    if (size > 0) std::memcpy(bytes, buffer->m_pData + offset, static_cast<size_t>(size));
    g_group.saves = new AsyncSaveLoadItem{g_group.saves, id, name, bytes, size, offset};
    // Inside a group the answer stays -1; buffer_async_group_end gives the one id for all its
    // files.
    if (g_group.open) return;
    Result_Real(result, Buffer_AsyncSubmit(true, g_group.saves, "default", false));
}

void F_BufferLoadAsync(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    Result_Real(result, -1);
    if (g_group.saves != nullptr) {
        VM_Error("mixing async save and loads in the same group");
        return;
    }
    int32_t id = -1;
    IBuffer* buffer = ItemBuffer(args, argc, &id);
    if (buffer == nullptr) return;
    const std::string name = Arg_GetString(args, argc, 1);
    const int32_t offset = std::max(0, Arg_GetInt32(args, argc, 2));
    // Kept as asked, negative included, because the file's length is known only once the step has
    // read it.
    const int32_t size = Arg_GetInt32(args, argc, 3);
    // Taken after the checks, so a refused call leaves nothing to give back. Each reference is
    // matched by one ReleaseItemBuffer, on completion or when the group is refused.
    buffer->AddReference();
    g_group.loads = new AsyncSaveLoadItem{g_group.loads, id, name, nullptr, size, offset};
    if (g_group.open) return;
    Result_Real(result, Buffer_AsyncSubmit(false, g_group.loads, "default", false));
}

// The number is the argument count: buffer_save_async reads arguments 0 to 3, hence 4.
constexpr BuiltinRow kBufferAsyncBuiltins[] = {
    {"buffer_save_async", F_BufferSaveAsync, 4},
    {"buffer_load_async", F_BufferLoadAsync, 4},
    {"buffer_async_group_begin", F_BufferAsyncGroupBegin, 1},
    {"buffer_async_group_end", F_BufferAsyncGroupEnd, 0},
    {"buffer_async_group_option", F_BufferAsyncGroupOption, 2},
};

}  // namespace

void BufferAsync_RegisterBuiltins()
{
    // A game that starts again begins with no group open.
    FreeItems(g_group.saves);
    // Both lists have to be freed before the assignment below, which overwrites the only pointers
    // to them.
    FreeItems(g_group.loads);
    g_group = GroupState{};
    BuiltinRows_Register(kBufferAsyncBuiltins);
}
