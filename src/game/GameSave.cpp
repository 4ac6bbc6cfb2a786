/*
 * Turns the running game into one stream and back again. SaveGame_ToBuffer writes the sections in
 * a fixed order, and Parse reads them in that same order into a SaveImage, so a change to one side
 * needs the same change on the other. Loading is deferred: a request only stores a buffer id, and
 * LoadGame_ApplyQueued later hands that buffer's bytes to Apply. Apply parses the stream, compares
 * it with the game's rooms and objects and tries the key section before it replaces the run state,
 * globals, cameras and rooms, in that order.
 */
#include "game/GameSave.h"

#include <memory>
#include <string>
#include <vector>

#include "data/Buffer.h"
#include "data/BufferValueStream.h"
#include "data/Buffers.h"
#include "data/Files.h"
#include "debug/Debugger.h"
#include "game/GameHeader.h"
#include "game/RunState.h"
#include "input/Input.h"
#include "object/Collision.h"
#include "object/ObjectResource.h"
#include "platform/Console.h"
#include "platform/DataReader.h"
#include "platform/MemoryManager.h"
#include "room/Cameras.h"
#include "room/Layers.h"
#include "room/LiveRooms.h"
#include "room/Room.h"
#include "room/RoomDrawing.h"
#include "room/Rooms.h"
#include "room/RoomSave.h"
#include "room/RoomTable.h"
#include "value/Arguments.h"
#include "value/Instance.h"
#include "value/ObjectContainer.h"
#include "value/RValue.h"
#include "value/SaveStream.h"
#include "value/ValueBuffer.h"
#include "value/VariableIds.h"
#include "vm/BuiltinTable.h"
#include "vm/RuntimeError.h"

namespace {

constexpr int kDebuggerMessageKind = 2;
constexpr int32_t kSaveBufferSize = 131072;
constexpr int32_t kBufferGrow = 1;
constexpr int kSavePathSize = 1024;

int32_t g_queuedBuffer = -1;    // the buffer to apply at the next step, -1 none
// After game_load this and g_queuedBuffer hold the same id; after game_load_buffer only
// g_queuedBuffer is set. That difference is the ownership rule: a buffer named here is freed by
// FreeFileBuffer, while a script's own buffer is left to the script.
int32_t g_loadFileBuffer = -1;  // the buffer game_load made for a file, -1 none

// Staging copy of the run state in stream order. It is filled while the stream may still prove
// damaged, so g_RunState stays as it was until ApplyRunState copies the whole record.
struct RunStateRecord {
    int32_t gameId = 0, room = 0, changeCode = -1, transition = 0, score = 0;
    bool showScore = false, showScoreSet = false;
    std::string captionScore;
    int32_t lives = 0;
    bool showLives = false;
    std::string captionLives;
    double health = 0.0;
    bool showHealth = false;
    std::string captionHealth;
    int32_t cursorSprite = -1, stepCount = 0;
    bool drawing = true;
};

// A stream read whole: every section in its staging form, and where the two sections that are
// applied by their own readers begin.
struct SaveImage {
    RunStateRecord run;
    // Offset from the start of the stream. The globals have no staging form, so Apply opens a
    // second stream here once everything else has passed.
    size_t globalsAt = 0;
    CameraSaveSection cameras;
    // Counts empty slots too, because a slot's position is its room index.
    int32_t slotCount = 0, lastInstanceId = 0, lastTileId = 0;
    std::vector<std::unique_ptr<RoomSaveRecord>> rooms;  // null for an empty slot
    // Offset of the key section, which runs from here to the end of the stream.
    size_t inputAt = 0;
};

void DebuggerMessage(const char* text)
{
    if (g_GameHeader.newerFormat && !g_GameHeader.debuggerDisabled) Debug_AddMessage(kDebuggerMessageKind, "%s", text);
}

// A null caption is written as empty text, and SetCaption turns empty text back into null, so a
// caption that was empty but not null comes back as null.
const char* CaptionText(const RefString* s) { return s != nullptr ? s->Get() : ""; }

bool ReadText(IValueBuffer* b, std::string* out)
{
    const char* text = nullptr;
    size_t length = 0;
    if (!b->ReadString(&text, &length)) return false;
    out->assign(text, length);
    return true;
}

// The first failed write ends the chain and gives false. The version must stay first, since the
// reader decides by it whether to look at the rest.
bool SaveGame_WriteRunState(IValueBuffer* b)
{
    const RunState& r = g_RunState;
    return b->WriteS32(kSaveGameVersion) && b->WriteS32(r.game_id) && b->WriteS32(r.room) && b->WriteS32(RoomChangeCode) &&
           b->WriteS32(r.transition_kind) && b->WriteS32(r.score) && SaveStream_WriteBool(b, r.show_score) &&
           SaveStream_WriteBool(b, r.showScoreSet) && b->WriteString(CaptionText(r.caption_score)) && b->WriteS32(r.lives) &&
           SaveStream_WriteBool(b, r.show_lives) && b->WriteString(CaptionText(r.caption_lives)) && b->WriteF64(r.health) &&
           SaveStream_WriteBool(b, r.show_health) && b->WriteString(CaptionText(r.caption_health)) && b->WriteS32(r.cursor_sprite) &&
           b->WriteS32(r.stepCount) && SaveStream_WriteBool(b, r.drawingEnabled);
}

// False for a damaged section; *wrongVersion when the stream is not of this format at all.
bool LoadGame_ReadRunState(IValueBuffer* b, RunStateRecord* r, bool* wrongVersion)
{
    int32_t version = 0;
    *wrongVersion = false;
    // A stream too short for the version, say 3 bytes, counts as damaged and not as another
    // version: Apply then raises an error, whereas another version is refused without one.
    if (!b->ReadS32(&version)) return false;
    if (version != kSaveGameVersion) {
        *wrongVersion = true;
        return false;
    }
    return b->ReadS32(&r->gameId) && b->ReadS32(&r->room) && b->ReadS32(&r->changeCode) && b->ReadS32(&r->transition) &&
           b->ReadS32(&r->score) && SaveStream_ReadBool(b, &r->showScore) && SaveStream_ReadBool(b, &r->showScoreSet) &&
           ReadText(b, &r->captionScore) && b->ReadS32(&r->lives) && SaveStream_ReadBool(b, &r->showLives) && ReadText(b, &r->captionLives) &&
           b->ReadF64(&r->health) && SaveStream_ReadBool(b, &r->showHealth) && ReadText(b, &r->captionHealth) &&
           b->ReadS32(&r->cursorSprite) && b->ReadS32(&r->stepCount) && SaveStream_ReadBool(b, &r->drawing);
}

void SetCaption(RefString*& caption, const std::string& text)
{
    // The run state holds a reference to its old text, which is given up before the pointer is
    // overwritten. The new text is a separate copy in the record, so the release cannot take it
    // away.
    RefString_Release(caption);
    caption = text.empty() ? nullptr : RefString_Create(text.c_str(), static_cast<int64_t>(text.size()));
}

// Nothing in here can refuse, so the record must have passed FitsTheGame first. The room index set
// here gets its matching Run_Room only when LoadGame_ReadRooms has run.
void ApplyRunState(const RunStateRecord& r)
{
    RunState& s = g_RunState;
    s.game_id = r.gameId;
    s.room = r.room;
    RoomChangeCode = r.changeCode;
    s.transition_kind = r.transition;
    s.score = r.score;
    s.show_score = r.showScore;
    s.showScoreSet = r.showScoreSet;
    SetCaption(s.caption_score, r.captionScore);
    s.lives = r.lives;
    s.show_lives = r.showLives;
    SetCaption(s.caption_lives, r.captionLives);
    s.health = r.health;
    s.show_health = r.showHealth;
    SetCaption(s.caption_health, r.captionHealth);
    s.cursor_sprite = r.cursorSprite;
    s.stepCount = r.stepCount;
    s.drawingEnabled = r.drawing;
}

// Writes the slot count and both id counters, then for each slot a flag and, if the slot is live,
// its room. With three slots and only slot 1 live the slots come out as 0, 1, the room, 0. The
// empty ones must be written, or later rooms would load under the wrong index.
bool SaveGame_WriteRooms(IValueBuffer* b)
{
    const int32_t n = LiveRooms_Count();
    if (!b->WriteS32(n) || !b->WriteS32(Room_InstanceIdCounter()) || !b->WriteS32(Room_TileIdCounter())) return false;
    for (int32_t i = 0; i < n; ++i) {
        CRoom* room = LiveRooms_Get(i);
        if (!b->WriteS32(room != nullptr ? 1 : 0)) return false;
        if (room != nullptr && !room->WriteToSave(b)) return false;
    }
    return true;
}

bool ReadRooms(IValueBuffer* b, SaveImage* image)
{
    // The 4 is the size of the flag, the least that any slot takes in the stream.
    if (!SaveStream_ReadCount(b, &image->slotCount, 4) || !b->ReadS32(&image->lastInstanceId) || !b->ReadS32(&image->lastTileId)) return false;
    // All slots start out null, and one whose flag is false stays that way.
    image->rooms.resize(static_cast<size_t>(image->slotCount));
    for (auto& slot : image->rooms) {
        bool present = false;
        if (!SaveStream_ReadBool(b, &present)) return false;
        if (!present) continue;
        slot = std::make_unique<RoomSaveRecord>();
        if (!RoomSave_Read(b, slot.get())) return false;
    }
    return true;
}

// The stream's sections read into image; the global and input sections only checked.
SaveCheck Parse(MemoryValueBuffer* b, SaveImage* image)
{
    bool wrongVersion = false;
    if (!LoadGame_ReadRunState(b, &image->run, &wrongVersion)) return wrongVersion ? SaveCheck::WrongVersion : SaveCheck::FormatChanged;
    image->globalsAt = b->ReadPosition();
    // The globals are walked without being stored. The cameras are read from wherever this check
    // leaves the stream, so it has to consume exactly the section that was written.
    if (Code_Variable_CheckGlobals(b) != 0) return SaveCheck::FormatChanged;
    if (!Camera_ReadSaved(b, &image->cameras) || !ReadRooms(b, image)) return SaveCheck::FormatChanged;
    image->inputAt = b->ReadPosition();
    return SaveCheck::Ok;
}

// What the running game needs of the stream: the current room is a live room the stream holds
// and every live room and instance names a room and an object this game has.
bool FitsTheGame(const SaveImage& image)
{
    const int32_t current = image.run.room;
    // The range is tested before the index is used: with 5 slots a current room of 5 is refused,
    // and so is a current room whose slot is empty. LoadGame_ReadRooms relies on this when it uses
    // Run_Room without a null test.
    if (current < 0 || current >= image.slotCount || image.rooms[static_cast<size_t>(current)] == nullptr) return false;
    for (int32_t i = 0; i < image.slotCount; ++i) {
        const auto& room = image.rooms[static_cast<size_t>(i)];
        if (room != nullptr && (!Room_Exists(i) || !RoomSave_ReferencesValid(*room))) return false;
    }
    return true;
}

std::vector<uint8_t> SnapshotVirtualKeys()
{
    // The first call, with no memory to fill, gives the size needed; the second fills the bytes.
    std::vector<uint8_t> bytes(static_cast<size_t>(IO_SaveVirtualKeys(nullptr, 0)));
    IO_SaveVirtualKeys(bytes.data(), static_cast<int64_t>(bytes.size()));
    return bytes;
}

// Reads straight into the live key table, so a refused section may leave it partly changed.
// Callers take a snapshot first and load that back through this same function.
bool LoadVirtualKeys(const uint8_t* data, size_t size)
{
    DataReader reader(data, static_cast<int64_t>(size));
    return IO_LoadVirtualKeys(reader);
}

// Every instance still in the id map let go the way the room lets its own go.
void ClearInstanceIdMap()
{
    ChainedHash<CInstance>& map = Instance_IdMap();
    // The instances are gathered before any is let go, because removing one during the walk could
    // take away the node the walk stands on.
    std::vector<CInstance*> left;
    for (int32_t bucket = 0; bucket < map.BucketCount(); ++bucket)
        for (auto* node = map.buckets[bucket].first; node != nullptr; node = node->next) left.push_back(node->value);
    const bool collector = Room_CollectorKeepsInstances();
    for (CInstance* instance : left) {
        // Must come before the instance is let go, as it still needs the instance to find its
        // entry.
        Room_ForgetInstanceId(instance);
        // With the collector in charge the instance is detached and loses its root, and its memory
        // is left to the collector; otherwise it is deleted here.
        if (collector) {
            instance->Detach();
            GC_RemoveRoot(instance);
        } else {
            delete instance;
        }
    }
}

// Tears down the old rooms and builds the saved ones. There is no way back once it starts, so the
// image must already have passed Parse and FitsTheGame, and the saved cameras must already be
// loaded.
void LoadGame_ReadRooms(const SaveImage& image)
{
    // The tree goes first, so that it never refers to instances deleted below.
    Collision_DeleteTree();
    if (CRoom* current = Run_Room) {
        Layer_DeinitRoomElements(current);
        current->DeleteAllInstances();
    }
    Object_ClearAllInstanceLists();
    // Takes the instances that clearing the current room did not remove from the map. Left there,
    // they would make the insertion loop at the end skip loaded instances with the same ids.
    ClearInstanceIdMap();
    // The room it points to is deleted in the loop below.
    Run_Room = nullptr;
    // Ids handed out after the load continue from the saved counters, so new instances and tiles
    // do not reuse ids of loaded ones.
    RoomTable_SetInstanceIdCounter(image.lastInstanceId);
    RoomTable_SetTileIdCounter(image.lastTileId);

    const int32_t slots = LiveRooms_Count();
    for (int32_t i = 0; i < slots; ++i) {
        CRoom* old = LiveRooms_Get(i);
        if (old == nullptr) continue;
        // The loaded cameras replaced the room's: clearing the room must not destroy them.
        for (CView* v : old->m_pViews) v->camera = -1;
        // The slot is emptied before the room is cleared and deleted, so the table never holds a
        // pointer to a dead room.
        LiveRooms_Set(i, nullptr);
        old->Clear();
        delete old;
    }
    // The old count was needed to walk the old rooms; from here on the table has the stream's
    // number of slots.
    LiveRooms_Reset(image.slotCount);
    for (int32_t i = 0; i < image.slotCount; ++i) {
        const auto& record = image.rooms[static_cast<size_t>(i)];
        if (record == nullptr) continue;
        auto* room = new CRoom();
        LiveRooms_Set(i, room);
        // The flag is true for the current room alone. The other rooms are rebuilt too, but only
        // the current one becomes Run_Room.
        room->ReadFromSave(*record, i == image.run.room);
    }
    // Instances of the other rooms took their objects' settings and asked for tree updates on
    // the way: the current room's tree is built afresh below, so those requests go.
    Collision_CreateTree();
    Run_Room = LiveRooms_Get(image.run.room);
    Room_UpdateDisplaySize(Run_Room);
    for (CInstance* instance = Run_Room->m_Active.m_pFirst; instance != nullptr; instance = instance->m_pNextDepth) {
        // Skips instances with a negative id and those whose id is already in the map. The rest
        // are entered in the map, the collision tree and their layer together, so the three agree.
        if (instance->i_id < 0 || Instance_FindById(instance->i_id) != nullptr) continue;
        Instance_IdMap().Insert(instance->i_id, instance);
        Collision_AddInstance(instance);
        Layer_AddInstance(Run_Room, instance);
    }
    Collision_RebuildTree(false);
}

// The queued buffer's bytes from its start up to what it holds.
bool BufferBytes(IBuffer* buffer, const uint8_t** data, size_t* size)
{
    if (buffer == nullptr || buffer->m_pData == nullptr) return false;
    // A buffer that reports no used size is taken whole: used 0 of 256 gives 256 bytes, used 100
    // of 256 gives 100. The pointer handed out is the buffer's own memory and lasts no longer than
    // the buffer.
    const int32_t used = buffer->m_UsedSize > 0 ? buffer->m_UsedSize : buffer->m_Size;
    *data = buffer->m_pData;
    *size = static_cast<size_t>(used > 0 ? used : 0);
    return true;
}

// Applies a stream; false (nothing changed) when it is refused.
bool Apply(const uint8_t* data, size_t size)
{
    MemoryValueBuffer stream(data, size);
    SaveImage image;
    const SaveCheck check = Parse(&stream, &image);
    if (check == SaveCheck::WrongVersion) return false;
    if (check != SaveCheck::Ok || !FitsTheGame(image)) {
        VM_Error("Save game format has changed");
        return false;
    }
    // The input section goes last in the stream and has its own reader: it is tried on the
    // live table, which is put back when it refuses the section.
    const std::vector<uint8_t> keys = SnapshotVirtualKeys();
    if (!LoadVirtualKeys(stream.Data() + image.inputAt, size - image.inputAt)) {
        // The old keys go back before the error is raised, since an error may leave this function
        // at once.
        LoadVirtualKeys(keys.data(), keys.size());
        VM_Error("Save game format has changed");
        return false;
    }
    // From here on nothing is refused. Cameras come before rooms, because the room step spares the
    // camera ids of the old views on the understanding that the loaded cameras are in place.
    ApplyRunState(image.run);
    MemoryValueBuffer globals(data + image.globalsAt, size - image.globalsAt);
    Code_Variable_LoadGlobals(&globals);
    CCameraManager::LoadSaved(image.cameras);
    LoadGame_ReadRooms(image);
    return true;
}

void FreeFileBuffer()
{
    if (g_loadFileBuffer >= 0) Buffer_Free(g_loadFileBuffer);
    g_loadFileBuffer = -1;
}

}  // namespace

SaveCheck SaveGame_CheckStructure(const uint8_t* data, size_t size)
{
    MemoryValueBuffer stream(data, size);
    SaveImage image;
    return Parse(&stream, &image);
}

SaveCheck SaveGame_Check(const uint8_t* data, size_t size)
{
    MemoryValueBuffer stream(data, size);
    SaveImage image;
    const SaveCheck check = Parse(&stream, &image);
    if (check != SaveCheck::Ok) return check;
    if (!FitsTheGame(image)) return SaveCheck::FormatChanged;
    const std::vector<uint8_t> keys = SnapshotVirtualKeys();
    // The live key table is overwritten for a moment and put back whether or not the section was
    // accepted.
    const bool input = LoadVirtualKeys(stream.Data() + image.inputAt, size - image.inputAt);
    LoadVirtualKeys(keys.data(), keys.size());
    return input ? SaveCheck::Ok : SaveCheck::FormatChanged;
}

bool SaveGame_ToBuffer(int32_t bufferId)
{
    IBuffer* buffer = Buffer_Get(bufferId);
    if (buffer == nullptr) return false;
    BufferValueStream stream(buffer);
    const bool ok = SaveGame_WriteRunState(&stream) && Code_Variable_SaveGlobals(&stream) && CCameraManager::WriteSaved(&stream) &&
                    SaveGame_WriteRooms(&stream);
    if (ok) {
        // The keys are appended as plain bytes and must stay last, because their loader is given
        // everything up to the end of the stream.
        const std::vector<uint8_t> keys = SnapshotVirtualKeys();
        if (!keys.empty()) buffer->Write(keys.data(), 1, static_cast<int32_t>(keys.size()));
    }
    DebuggerMessage("Save game");
    return true;
}

void SaveGame_ToFile(const char* name)
{
    const int32_t id = Buffer_Create(kSaveBufferSize, kBufferGrow, 1);
    IBuffer* buffer = Buffer_Get(id);
    if (buffer == nullptr) return;
    // A runtime error while writing (a physics room) leaves through here to a script's catch:
    // the buffer goes then too.
    struct FreeOnExit {
        int32_t id;
        ~FreeOnExit() { Buffer_Free(id); }
    } freeOnExit{id};
    SaveGame_ToBuffer(id);
    // The path only shows that the name resolves in the save area; the writer gets the name
    // itself. The length written is the buffer's position, not its size, so a save of 5000 bytes
    // does not become a file of 131072.
    char path[kSavePathSize];
    // The save area's writer puts the bytes in a temporary file beside the target and renames
    // it over the old save, so a crash while saving leaves the previous save whole.
    if (name != nullptr && LoadSave_SavePath(path, sizeof path, name) && path[0] != '\0')
        LoadSave_WriteSaveFile(name, buffer->m_pData, buffer->m_Position);
}

bool LoadGame_FromFile(const char* name)
{
    if (name == nullptr) {
        DebugConsole->Output("WARNING: Game load failed, null filename passed\n");
        return false;
    }
    // A file in the save area wins over a bundled one of the same name. If neither exists the path
    // stays empty and the load fails below.
    std::string path;
    if (LoadSave_SaveFileExists(name))
        path = LoadSave_SavePathOf(name);
    else if (File_ExistsInSandbox(name))
        path = LoadSave_BundlePathOf(name);
    int64_t size = 0;
    uint8_t* bytes = path.empty() ? nullptr : LoadSave_ReadWholeFile(path.c_str(), &size);
    if (bytes == nullptr || size > INT32_MAX) {
        QV_FREE(bytes);
        DebugConsole->Output("WARNING: Game load failed, %s not found\n", path.c_str());
        return false;
    }
    const int32_t id = Buffer_CreateFromMemory(bytes, static_cast<int32_t>(size), true, kBufferGrow, 1);
    // While a file load is waiting, LoadGame_Queue is not called and the warning comes from the
    // branch below. Either way the new buffer is freed here and the waiting load is kept.
    if (g_loadFileBuffer >= 0 || !LoadGame_Queue(id)) {
        if (g_loadFileBuffer >= 0 && Buffer_Get(id) != nullptr)
            DebugConsole->Output("WARNING: Load game being ignored due to load game already queued\n");
        Buffer_Free(id);
        return false;
    }
    // Set only after queueing, because LoadGame_Queue refuses whenever this is not negative and
    // would turn away the very buffer just made.
    g_loadFileBuffer = id;
    return true;
}

// A waiting file load blocks later requests, but a waiting script buffer is simply replaced:
// queueing 3 and then 7 applies 7.
bool LoadGame_Queue(int32_t bufferId)
{
    if (g_loadFileBuffer >= 0) {
        DebugConsole->Output("WARNING: Load game being ignored due to load game already queued\n");
        return false;
    }
    if (Buffer_Get(bufferId) == nullptr) {
        DebugConsole->Output("WARNING: No buffer available for %d\n", bufferId);
        return false;
    }
    // Only the id is kept. The buffer is looked up again at the step, so what counts is its
    // content at that time.
    g_queuedBuffer = bufferId;
    DebuggerMessage("Load game");
    return true;
}

bool LoadGame_IsQueued() { return g_queuedBuffer >= 0; }

void LoadGame_ClearQueue()
{
    g_queuedBuffer = -1;
    FreeFileBuffer();
}

void LoadGame_ApplyQueued()
{
    if (g_queuedBuffer < 0) return;
    const int32_t id = g_queuedBuffer;
    // Cleared before applying, so a stream that is refused or raises an error is not tried again
    // at the next step.
    g_queuedBuffer = -1;
    // The file's buffer goes whatever the load does, also when it raises an error.
    struct FileBufferRelease {
        ~FileBufferRelease() { FreeFileBuffer(); }
    } release;
    IBuffer* buffer = Buffer_Get(id);
    const uint8_t* data = nullptr;
    size_t size = 0;
    // The script may have deleted the buffer since queueing it; the load is then dropped.
    if (!BufferBytes(buffer, &data, &size)) return;
    buffer->Seek(0, 0);
    Apply(data, size);
}

// ---------------------------------------------------------------------------------------------
// Built-ins

namespace {

std::string NameArg(int32_t argc, RValue* args)
{
    const char* text = Arg_GetString(args, argc, 0);
    return text != nullptr ? text : "";
}

void F_GameSave(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    const std::string name = NameArg(argc, args);
    SaveGame_ToFile(name.c_str());
}

void F_GameLoad(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // A missing name is passed on as null and not as empty text, so that LoadGame_FromFile can
    // give its own warning for it.
    const char* text = argc > 0 ? Arg_GetString(args, argc, 0) : nullptr;
    const std::string name = text != nullptr ? text : "";
    // 1 means the load is queued. Whether the stream is accepted shows only at the next step.
    RValue_InitReal(result, LoadGame_FromFile(text != nullptr ? name.c_str() : nullptr) ? 1.0 : 0.0);
}

void F_GameSaveBuffer(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    RValue_InitReal(result, SaveGame_ToBuffer(Arg_GetInt32(args, argc, 0)) ? 1.0 : 0.0);
}

void F_GameLoadBuffer(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    RValue_InitReal(result, LoadGame_Queue(Arg_GetInt32(args, argc, 0)) ? 1.0 : 0.0);
}

}  // namespace

void SaveGame_RegisterBuiltins()
{
    Code_Function_Add("game_load", F_GameLoad, 1);
    Code_Function_Add("game_save", F_GameSave, 1);
    Code_Function_Add("game_save_buffer", F_GameSaveBuffer, 1);
    Code_Function_Add("game_load_buffer", F_GameLoadBuffer, 1);
}
