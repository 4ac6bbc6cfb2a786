/*
 * Carries the game from start to end and from room to room. Entering a room either copies it fresh
 * from its resource or resumes a live persistent one, then runs the start events; leaving it runs
 * the end events, gathers the persistent instances in PersistentCarryList and deletes or keeps the
 * room. Ending one room has to come before starting the next, because the start places what the
 * end has gathered. RoomChangeCode holds the requested room, with -1 for none; Run_StartGame looks
 * at it again once the first room has started.
 */
#include "game/GameRun.h"

#include "audio/Audio.h"
#include "debug/Debugger.h"
#include "data/Files.h"
#include "ext/Extensions.h"
#include "game/CommandLine.h"
#include "game/FrameStep.h"
#include "game/GameHeader.h"
#include "game/GameOptions.h"
#include "game/MainLoop.h"
#include "game/RunState.h"
#include "game/Window.h"
#include "gfx/Graphics.h"
#include "gfx/RenderState.h"
#include "input/Input.h"
#include "object/Collision.h"
#include "object/EventLists.h"
#include "object/Events.h"
#include "object/ObjectResource.h"
#include "platform/Console.h"
#include "platform/MemoryManager.h"
#include "platform/Numeric.h"
#include "platform/Timing.h"
#include "room/CarryList.h"
#include "room/Layers.h"
#include "room/LiveRooms.h"
#include "room/Room.h"
#include "room/RoomTable.h"
#include "room/Rooms.h"
#include "sprite/Particles.h"
#include "sprite/Text.h"
#include "value/Collector.h"
#include "value/Instance.h"
#include "value/InstanceServices.h"
#include "value/ObjectBase.h"
#include "value/ObjectContainer.h"
#include "value/RValue.h"
#include "value/VariableIds.h"
#include "vm/CodeExecution.h"
#include "vm/KXQVLException.h"
#include "vm/RuntimeError.h"
#include "vm/ScriptException.h"

namespace {

constexpr uint32_t kInfoFlagScriptObjects = 0x8000;
constexpr int kDebuggerMessageKind = 2;

// The room's pending-change code is held at -1 while the room end and start run their events.
class RoomChangeHold {
public:
    RoomChangeHold() : m_saved(RoomChangeCode) { RoomChangeCode = -1; }
    // A request made by code while the hold lives is lost: the value from before is put back,
    // whatever was written meanwhile.
    ~RoomChangeHold() { RoomChangeCode = m_saved; }
    RoomChangeHold(const RoomChangeHold&) = delete;
    RoomChangeHold& operator=(const RoomChangeHold&) = delete;

private:
    int32_t m_saved;
};

void SettleLists(CRoom* room)
{
    UpdateActiveLists();
    room->RemoveDestroyedInstances();
}

// Null code is skipped, so callers pass optional code unchecked. The result is not used, but a
// destructor releases it so that an exception from the script does not leak it.
void RunCode(CInstance* self, CInstance* other, CCode* code)
{
    if (code == nullptr) return;
    RValue result;
    RValue_InitUndefined(&result);
    struct Release {
        RValue* value;
        ~Release() { RValue_Release(value); }
    } release{&result};
    Code_ExecuteChecked(self, other, code, &result, 0);
}

// The room's creation code, with the event state of no event and, unless the header asks
// for the global object, a temporary instance of the internal object as self and other.
void RunRoomCreationCode(CRoom* room)
{
    const VMRunningCode saved = g_VMRunningCode;
    g_VMRunningCode.kind = -2;
    g_VMRunningCode.subType = -1;
    g_VMRunningCode.index = -1;
    struct Restore {
        VMRunningCode saved;
        ~Restore() { g_VMRunningCode = saved; }
    } restore{saved};
    if ((Code_Variable_HeaderInfoFlags() & kInfoFlagScriptObjects) != 0) {
        auto* global = reinterpret_cast<CInstance*>(g_pGlobal);
        RunCode(global, global, room->m_pCreationCode);
        return;
    }
    auto* temporary = new CInstance(0.0f, 0.0f, 0, Object_InternalIndex(), false);
    struct Drop {
        CInstance* instance;
        ~Drop() { delete instance; }
    } drop{temporary};
    RunCode(temporary, temporary, room->m_pCreationCode);
}

// A carried instance that is not placed into the room is let go.
void DropInstance(CInstance* instance)
{
    // When the collector keeps instances, freeing is left to it: the instance is detached and
    // loses its root. Otherwise it is deleted here at once.
    if (Room_CollectorKeepsInstances()) {
        instance->Detach();
        GC_RemoveRoot(instance);
        return;
    }
    delete instance;
}

// Moves the gathered instances into the room that has just been set up. The room's layers have to
// exist by now, since each instance looks for its old layer by name; if the name is missing, a new
// layer is made at the instance's own depth.
void PlaceCarriedInstances(CRoom* room)
{
    const bool layerMode = g_GameHeader.newerFormat;
    for (int32_t k = 0; k < PersistentCarryList.count; ++k) {
        CInstance* carried = PersistentCarryList.instances[k];
        const char* name = PersistentCarryList.layerNames[k];
        CLayer* layer = nullptr;
        if (name != nullptr) {
            layer = Layer_GetFromName(room, name);
            if (layer == nullptr) layer = Layer_Create(room, Numeric_TruncToInt32(carried->depth), name);
        }
        CInstance* same = Instance_FindById(carried->i_id);
        // The id can already be in use when the room's own data holds that instance, for example
        // when the room it was first placed in is built afresh.
        if (same != nullptr && same != carried) {
            // The room's own instance with that id takes over the carried one's state.
            if (layerMode) {
                same->depth = carried->depth;
                Layer_RemoveInstance(room, same);
            }
            same->CopyFrom(carried, true);
            same->RebuildPhysicsBody(room);
            same->m_InstanceFlags = (same->m_InstanceFlags & ~INSTANCE_ON_LAYER) | INSTANCE_CARRIED;
            same->m_layerID = Layer_Id(layer);
            if (layer != nullptr) {
                Layer_AddInstanceToLayer(room, layer, same);
                // The layer's depth replaces the instance's own: carried at depth 50 onto a layer
                // at 100, it ends at 100.
                same->depth = static_cast<float>(Layer_Depth(layer));
            }
            same->m_InstanceFlags &= ~INSTANCE_IN_COLLISION_TREE;
            DropInstance(carried);
            continue;
        }
        if (carried->m_pObject != nullptr) carried->m_pObject->AddInstance(carried);
        carried->m_InstanceFlags |= INSTANCE_BBOX_DIRTY;
        Collision_MarkMoved(carried);
        Layer_DropInstanceElement(room, carried->i_id);
        carried->RebuildPhysicsBody(room);
        room->m_Active.InsertByDepth(carried);
        Instance_IdMap().Insert(carried->i_id, carried);
        carried->m_InstanceFlags &= ~INSTANCE_ON_LAYER;
        carried->m_layerID = Layer_Id(layer);
        if (layer != nullptr) {
            Layer_AddInstanceToLayer(room, layer, carried);
            carried->depth = static_cast<float>(Layer_Depth(layer));
        }
        // INSTANCE_CARRIED makes RunCreationEvents pass over this instance if its id is in the
        // created list, so a carried instance does not get its create events again.
        carried->m_InstanceFlags = (carried->m_InstanceFlags & ~INSTANCE_IN_COLLISION_TREE) | INSTANCE_CARRIED;
        Room_InheritAllInTree(carried);
    }
    PersistentCarryList.Free();
}

// A persistent room entered again: its instances rejoin the lists the room end took them out of.
void ResumeRoom(CRoom* room)
{
    // Reverses Room_End for the active instances: back into the object's list, the id map and the
    // collision tree, with a new physics body for the one that was freed. The tree flag is cleared
    // before adding because Room_End replaced the tree it referred to.
    for (CInstance* instance = room->m_Active.m_pFirst; instance != nullptr; instance = instance->m_pNextDepth) {
        if (instance->m_pObject != nullptr) instance->m_pObject->AddInstance(instance);
        if (Object_UsesPhysics(instance->m_pObject)) instance->RebuildPhysicsBody(room);
        Instance_IdMap().Insert(instance->i_id, instance);
        instance->m_InstanceFlags &= ~INSTANCE_IN_COLLISION_TREE;
        Collision_AddInstance(instance);
    }
    for (CInstance* instance = room->m_Deactivated.m_pFirst; instance != nullptr; instance = instance->m_pNextDepth) {
        if (Object_UsesPhysics(instance->m_pObject)) instance->RebuildPhysicsBody(room);
        instance->m_InstanceFlags &= ~INSTANCE_IN_COLLISION_TREE;
    }
    Collision_RebuildTree(false);
}

// Walks ids, not pointers, because an earlier instance's create code may have removed a later one;
// an id that is no longer found is skipped. The list is freed at the end, so the events run once
// per built room.
void RunCreationEvents(CRoom* room)
{
    for (int32_t k = 0; k < room->m_createdIdCount; ++k) {
        CInstance* instance = Instance_FindById(room->m_pCreatedIds[k]);
        if (instance == nullptr) continue;
        if ((instance->m_InstanceFlags & INSTANCE_CARRIED) != 0) {
            instance->m_InstanceFlags &= ~INSTANCE_CARRIED;
            continue;
        }
        if ((instance->m_InstanceFlags & INSTANCE_DESTROYED) != 0) continue;
        // The order matters: pre-create event, pre-create code, create event, creation code. Each
        // later step can use or override what the earlier ones set.
        Event_PerformChecked(instance, instance, instance->i_objectIndex, EVENT_PRECREATE, 0);
        RunCode(instance, instance, instance->m_pPreCreateCode);
        Event_PerformChecked(instance, instance, instance->i_objectIndex, EVENT_CREATE, 0);
        RunCode(instance, instance, instance->m_pCreationCode);
        instance->m_InstanceFlags |= INSTANCE_CREATED;
    }
    QV_FREE(room->m_pCreatedIds);
    room->m_pCreatedIds = nullptr;
    room->m_createdIdCount = 0;
}

void GameEnd();

}  // namespace

void Run_Prepare()
{
    if (g_GameHeader.newerFormat) {
        GR_Draw_SetColour(g_GameOptions.drawColour);
        g_FrameTimer.SetFPS(g_GameHeader.gameSpeed);
    }
    g_RunState.score = 0;
    g_RunState.lives = -1;
    g_RunState.cursor_sprite = -1;
    g_RunState.stepCount = 0;
    g_RunState.transition_kind = 0;
    Window_SetCursor(g_GameOptions.showCursor ? 0 : -1);
    Graphics_SetTextureInterpolation(g_GameOptions.interpolate);
}

void Run_Start()
{
    if (!g_RunState.running) {
        g_RunState.running = true;
        Run_StartGame();
    }
    g_RunState.running = true;
    g_RunState.pausedForDebugger = false;
    MainLoop_Begin();
    if (!g_GameHeader.debuggerDisabled) {
        const std::string& report = g_CommandLine.profileDumpFile;
        // A report name without a folder goes to the save area.
        const std::string path = report.empty() || report.find('/') != std::string::npos ? report : LoadSave_SavePathOf(report.c_str());
        Profiler::Init(path.empty() ? nullptr : path.c_str(), g_CommandLine.profileFrames);
    }
    if (Debug_WaitingForFirstConnection()) {
        g_RunState.pausedForDebugger = true;
        OutputConsole->Output("...Waiting for debugger to connect...\n");
    }
}

void Run_StartGame()
{
    RenderStateManager::Pop();
    RenderStateManager::Push();
    Object_BuildEventLists();
    if (!Extension_CallInitFunctions()) return;
    LiveRooms_Reset(Room_Count());
    // Persistent instances do not outlive a restart.
    Run_FreeCarryList();
    const int32_t first = Room_First();
    if (!Room_Exists(first)) {
        // A game whose room order names no room has none to enter; the main loop ends it.
        DebugConsole->Output("The room order names no room to start the game in\n");
        RoomChangeCode = -1;
        return;
    }
    RoomChangeCode = first;
    Room_Start(first, true);
    // Room_Start reset the code to -1, so an index here was requested by the first room's own
    // events or code. One switch is made; a request from the next room stays in RoomChangeCode.
    if (RoomChangeCode >= 0) SwitchRoom(RoomChangeCode);
    OutputConsole->Output("Total memory used = %ld(0x%08lx) bytes\n", static_cast<long>(MemoryManager::TotalBytes()),
                          static_cast<unsigned long>(MemoryManager::TotalBytes()));
}

void SwitchRoom(int32_t index)
{
    if (!Room_Exists(index)) {
        // Only an index that names a room can be entered; any other stops the game.
        VM_Error("Unexisting room number: %d", index);
        RoomChangeCode = -400;
        return;
    }
    if (g_GameHeader.newerFormat && !g_GameHeader.debuggerDisabled)
        Debug_AddMessage(kDebuggerMessageKind, "Room switch from %s to %s", Room_GetName(g_RunState.room), Room_GetName(index));
    MemoryManager::LogEvent("SwitchRoom to %s", Room_GetName(index));
    // Room_End fills the carry list and Room_Start empties it; swapped, the carried instances
    // would be missing from the new room.
    Room_End(false);
    Room_Start(index, false);
}

// Runs the leaving events, then takes the room apart. A persistent room stays in memory with its
// instances unhooked, ready for ResumeRoom; any other is deleted and built anew on the next visit.
// With no current room nothing happens.
void Room_End(bool gameEnd)
{
    CRoom* room = Run_Room;
    if (room == nullptr) return;
    if (g_GameHeader.newerFormat) {
        // A persistent room keeps the cameras of its views for its return.
        if (room->m_persistent)
            for (const CView* v : room->m_pViews)
                if (CCamera* camera = CCameraManager::GetCamera(v->camera)) camera->m_keep = true;
        CCameraManager::EndRoom();
    }
    SettleLists(room);
    {
        RoomChangeHold hold;
        Event_PerformAll(EVENT_OTHER, OTHER_ROOM_END);
        SettleLists(room);
        if (gameEnd) {
            room->RunPersistentCleanUp();
            Event_PerformAll(EVENT_OTHER, OTHER_GAME_END);
            SettleLists(room);
        }
    }
    if (g_GameHeader.newerFormat) ParticleSystem_RoomEnd();
    VirtualKey_ClearAll();
    room->UpdateActivation();
    for (CInstance* instance = room->m_Active.m_pFirst; instance != nullptr; instance = instance->m_pNextDepth) {
        instance->FreePhysicsObject();
        // The comparison looks at three bits and wants just the first one set: a persistent
        // instance that is destroyed or deactivated fails it and is not carried.
        constexpr uint32_t kCarried = INSTANCE_PERSISTENT | INSTANCE_DESTROYED | INSTANCE_DEACTIVATED;
        if ((instance->m_InstanceFlags & kCarried) == INSTANCE_PERSISTENT)
            PersistentCarryList.Add(instance, Layer_NameOfInstanceLayer(room, instance));
    }
    // Carried instances have to leave a room that stays alive, otherwise they would be in two
    // rooms at once after the next start.
    if (room->m_persistent)
        for (int32_t k = 0; k < PersistentCarryList.count; ++k) room->RemoveInstanceKeepObject(PersistentCarryList.instances[k]);
    SettleLists(room);
    if (room->m_persistent) {
        // These instances stay in the room's own list but leave the object lists, the layers and
        // the id lookup, so the next room does not find them.
        for (CInstance* instance = room->m_Active.m_pFirst; instance != nullptr; instance = instance->m_pNextDepth) {
            if ((instance->m_InstanceFlags & (INSTANCE_PERSISTENT | INSTANCE_DESTROYED | INSTANCE_DEACTIVATED)) != 0) continue;
            if (instance->m_pObject != nullptr) instance->m_pObject->RemoveInstance(instance);
            Layer_RemoveInstance(room, instance, true);
            Room_ForgetInstanceId(instance);
        }
        Layer_DeinitRoomElements(room);
        Collision_CreateTree();
    } else {
        Layer_DeinitRoomElements(room);
        // An empty slot makes Room_Start build the room again; a leftover pointer would send it
        // into ResumeRoom with freed memory.
        for (int32_t i = 0; i < LiveRooms_Count(); ++i)
            if (LiveRooms_Get(i) == room) LiveRooms_Set(i, nullptr);
        room->Clear();
        delete room;
        Run_Room = nullptr;
    }
    PendingActivationList.count = 0;
}

// A room missing from the live rooms is copied from its resource; one still there is resumed
// without creation events or creation code. The order is layers, carried instances, creation
// events, game start, room creation code, room start.
void Room_Start(int32_t index, bool gameStart)
{
    RoomChangeCode = -1;
    g_RunState.cursorFrame = 0;
    if (gameStart) IO_Clear();
    Effect_Clear();
    LiveRooms_Grow(index + 1);
    g_RunState.room = index;
    CRoom* room = LiveRooms_Get(index);
    const bool made = room == nullptr;
    if (!made) {
        Run_Room = room;
        ResumeRoom(room);
    } else {
        room = new CRoom();
        LiveRooms_Set(index, room);
        Run_Room = room;
        room->CopyFrom(Room_Find(index), false, true);
    }
    if (!Collision_TreeExists()) Collision_RebuildTree(false);
    if (g_GameHeader.newerFormat) CCameraManager::StartRoom();
    Layer_InitRoomLayers(room);
    if (g_GameHeader.newerFormat) ParticleSystem_RoomStart();
    Room_UpdateDisplaySize(room);
    PlaceCarriedInstances(room);
    if (made) RunCreationEvents(room);
    SettleLists(room);
    if (gameStart) {
        Event_PerformAll(EVENT_OTHER, OTHER_GAME_START);
        SettleLists(room);
    }
    if (made && room->m_pCreationCodeText != nullptr && room->m_pCreationCode != nullptr) RunRoomCreationCode(room);
    Event_PerformAll(EVENT_OTHER, OTHER_ROOM_START);
    SettleLists(room);
}

// A KXQVLException leaves the remaining steps of GameEnd undone and goes to the
// unhandled-exception handler; other exception types pass through.
void Run_GameEnd()
{
    try {
        GameEnd();
    } catch (const KXQVLException& exception) {
        VM_HandleUnhandledException(exception);
    }
}

namespace {

void GameEnd()
{
    Room_End(true);
    // Persistent rooms outlive Room_End, so they are freed here, and Run_Room may still point to
    // one of them until it is cleared.
    LiveRooms_FreeAll();
    Run_Room = nullptr;
    if (!Extension_CallFinalFunctions()) return;
    Window_SetCursor(0);
    Audio_StopAll(true);
    // Font, alignment, draw colour and alpha start again as the game starts them.
    GR_Text_Reset();
    RenderStateManager::SetDefaults();
    Collision_CreateTree();
    GC_Collect(4);
}

}  // namespace

// Lets go of instances gathered but not placed, such as those left by the final Room_End(true);
// Run_StartGame calls it so that a restart begins without them.
void Run_FreeCarryList()
{
    // Left to the collector, a carried instance lets go of its object first: the objects may
    // be gone by the time it is freed.
    for (int32_t k = 0; k < PersistentCarryList.count; ++k) DropInstance(PersistentCarryList.instances[k]);
    PersistentCarryList.Free();
}
