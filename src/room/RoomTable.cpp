/*
 * Holds the game's rooms by index, with their names, the play order and the last instance and tile
 * ids given out. RoomTable_Load fills the table from the room chunk, and Room_Add, Room_Duplicate
 * and Room_Assign change it at run time. An index is a room's lasting identity, so rooms and names
 * are kept in parallel arrays and an index without a room stays as a null slot.
 * Room_InstallServices hands small adapter functions to the object, value and input layers, which
 * reach the rooms through those hooks. Room_FreeAll empties everything except the two id counters.
 */
#include "room/RoomTable.h"

#include <cstdio>
#include <cstring>

#include "input/InputHooks.h"
#include "object/ObjectHooks.h"
#include "platform/Console.h"
#include "platform/DataReader.h"
#include "platform/Array.h"
#include "platform/MemoryManager.h"
#include "room/LiveRooms.h"
#include "room/Cameras.h"
#include "room/Room.h"
#include "value/Instance.h"
#include "value/RoomServices.h"
#include "vm/Code.h"

RoomDisplayState g_RoomDisplay;

namespace {

// The rooms are cleared before they are deleted, so the table does not delete them itself.
cARRAY_CLASS_NO_DELETE<CRoom*> g_rooms;
// Runs parallel to g_rooms: the name at an index belongs to the room at that index, so whatever
// grows one array must grow the other.
cARRAY_MEMORY<char*> g_names;
// Room indices in play order, apart from the table itself: Room_Add and Room_Duplicate do not
// enter their new room here.
cARRAY_STRUCTURE<int32_t> g_order;
int32_t g_instanceIdCounter = 0;
int32_t g_tileIdCounter = 0;

// One more slot at the end, holding the entry (a table never holds a stale entry there: it is
// only ever emptied whole).
template <typename Table, typename T>
void Append(Table& table, T entry)
{
    table.SetLength(table.length + 1);
    table[table.length - 1] = entry;
}

char* NewRoomName(int32_t index)
{
    // 32 bytes are ample: 9 characters of prefix, at most 11 for an int32_t and the terminator
    // make 21.
    char name[32];
    std::snprintf(name, sizeof name, "__newroom%d", index);
    return Room_CopyText(name);
}

// Each room is cleared before its delete, and null slots are passed over. The arrays are emptied
// last, since the loop still needs the pointers.
void FreeRooms()
{
    for (int32_t i = 0; i < g_rooms.length; ++i) {
        if (CRoom* room = g_rooms.items[i]) {
            room->Clear();
            delete room;
        }
    }
    g_rooms.Clear();
    g_names.Clear();
    g_order.Clear();
}

// ---- what the object subsystem and the value layer ask of the rooms ----

bool IsPersistent(const CRoom* room) { return room->m_persistent; }
// Like the other adapters that read a room, this one dereferences it unchecked, so the caller must
// rule out null first.
InstanceList* ActiveInstances(CRoom* room) { return &room->m_Active; }
CInstance* FirstDeactivated(CRoom* room) { return room->m_Deactivated.m_pFirst; }
// Deactivated instances are chained through m_pNextDepth, so the instance alone is enough to step
// on and the room goes unused.
CInstance* NextDeactivated(CRoom*, CInstance* instance) { return instance->m_pNextDepth; }
CRoom* Current() { return Run_Room; }
CPhysicsWorld* PhysicsWorld(CRoom* room) { return room->m_pPhysicsWorld; }
int32_t Speed(CRoom* room) { return room->m_speed; }
void SetSpeed(CRoom* room, int32_t speed) { room->m_speed = speed; }
// An unknown camera id gives false and leaves the output matrix as it was.
bool CameraViewProjection(int32_t id, Matrix* viewProjection)
{
    const CCamera* camera = CCameraManager::GetCamera(id);
    if (camera == nullptr) return false;
    *viewProjection = camera->GetViewProjMatrix();
    return true;
}
void PortScale(float* x, float* y)
{
    *x = g_RoomDisplay.portScaleX;
    *y = g_RoomDisplay.portScaleY;
}
bool Views(CRoom* room, RoomViewsInfo* info)
{
    info->width = room->m_width;
    info->height = room->m_height;
    info->viewsEnabled = room->m_viewsEnabled;
    for (int i = 0; i < kRoomViewCount; ++i) {
        info->views[i].visible = room->m_pViews[i]->visible;
        info->views[i].surface = room->m_pViews[i]->surface;
    }
    return true;
}

// The GUI layer as room drawing last set it up, for the input side: mouse positions in GUI
// coordinates and the virtual keys follow the size display_set_gui_size gave it.
bool WindowToGuiMatrix(float matrix[16])
{
    if (!g_RoomDisplay.windowToGuiKnown) return false;
    // The size comes from the source array because the parameter is really a pointer, whose sizeof
    // would not cover the matrix.
    std::memcpy(matrix, g_RoomDisplay.windowToGui, sizeof g_RoomDisplay.windowToGui);
    return true;
}
bool GuiSize(int* width, int* height)
{
    // Without a positive width and height there is no GUI size to report, and both outputs stay
    // untouched.
    if (g_RoomDisplay.guiWidth <= 0 || g_RoomDisplay.guiHeight <= 0) return false;
    *width = g_RoomDisplay.guiWidth;
    *height = g_RoomDisplay.guiHeight;
    return true;
}

}  // namespace

void Room_InstallServices()
{
    ObjectHooks& o = g_ObjectHooks;
    // This hook takes the address of Run_Room rather than its value, so a later change of room is
    // seen without installing again.
    o.currentRoom = &Run_Room;
    o.roomIsPersistent = IsPersistent;
    o.activeInstances = ActiveInstances;
    o.firstDeactivated = FirstDeactivated;
    o.nextDeactivated = NextDeactivated;
    RoomServices& r = g_RoomServices;
    r.current = Current;
    r.activeInstances = ActiveInstances;
    r.physicsWorld = PhysicsWorld;
    r.views = Views;
    r.speed = Speed;
    r.setSpeed = SetSpeed;
    r.portScale = PortScale;
    r.cameraViewProjection = CameraViewProjection;
    g_InputWindow.windowToGuiMatrix = WindowToGuiMatrix;
    g_InputWindow.guiSize = GuiSize;
}

void RoomTable_Init()
{
    Room_FreeAll();
    CRoom::s_DestroyedCount = 0;
    g_RoomDisplay = RoomDisplayState{};
}

// Expects an empty table, as RoomTable_Init leaves it, because slots are overwritten without
// deleting a room already there. After a false return the rooms read so far stay in the table
// until Room_FreeAll.
bool RoomTable_Load(const uint8_t* body, int64_t size, const uint8_t* image, int64_t imageSize)
{
    // The chunk body must point into the image. With the image at 0x1000 and the body at 0x1400
    // the chunk's position is 0x400; a body before the image would make the subtraction wrap, so
    // it is refused.
    const uintptr_t from = reinterpret_cast<uintptr_t>(image), at = reinterpret_cast<uintptr_t>(body);
    if (body == nullptr || image == nullptr || at < from) return false;
    DataReader file(image, imageSize);
    const int64_t position = static_cast<int64_t>(at - from);
    DataReader chunk = file.Window(position, size);
    const uint32_t count = chunk.ReadCount(4);
    if (!chunk.Ok()) {
        DebugConsole->Output("The room chunk's table does not fit in the chunk\n");
        return false;
    }
    g_rooms.SetLength(static_cast<int32_t>(count));
    g_names.SetLength(static_cast<int32_t>(count));
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t offset = chunk.ReadU32();
        QV_FREE(g_names.items[i]);
        g_names.items[i] = nullptr;
        if (offset == 0) continue;  // an index without room
        auto* room = new CRoom();
        // The room enters the table before it is loaded, so that one whose load fails is still
        // freed along with the rest.
        g_rooms.items[i] = room;
        if (!room->LoadFromChunk(file, offset, position, size)) {
            DebugConsole->Output("Room %u of the room chunk is damaged\n", i);
            return false;
        }
        g_names.items[i] = Room_CopyText(room->m_pName);
    }
    // New cameras take slots from the last one the rooms' views made.
    int32_t last = -1;
    // Finds the highest camera id in any view: views holding -1, 4 and 9 give 9. If no view has a
    // camera, last stays -1 and the boundary is not set.
    for (int32_t i = 0; i < g_rooms.length; ++i)
        if (const CRoom* room = g_rooms.items[i])
            for (const CView* v : room->m_pViews)
                if (v->camera > last) last = v->camera;
    if (last >= 0) CCameraManager::SetReservedBoundary(last);
    return true;
}

// Copies the list, so the caller keeps its own. A count of zero or less gives an empty order and
// never reads the pointer; the indices are not checked against the table.
void RoomTable_SetOrder(const int32_t* order, int32_t count)
{
    g_order.Clear();
    g_order.SetLength(count > 0 ? count : 0);
    for (int32_t i = 0; i < g_order.length; ++i) g_order[i] = order[i];
}

void Room_FreeAll()
{
    // Cleared first so that the pointer never refers to a room already deleted.
    Run_Room = nullptr;
    LiveRooms_FreeAll();
    FreeRooms();
    // The code table holds the rooms' and their instances' creation codes.
    Code_FreeTable();
}

CRoom* Room_Find(int32_t index) { return index >= 0 && index < g_rooms.length ? g_rooms.items[index] : nullptr; }
bool Room_Exists(int32_t index) { return Room_Find(index) != nullptr; }

// Never returns null: a bad index, an empty slot and a missing name all give the same placeholder
// text.
const char* Room_GetName(int32_t index)
{
    if (!Room_Exists(index)) return "<undefined>";
    const char* name = index < g_names.length ? g_names.items[index] : nullptr;
    return name != nullptr ? name : "<undefined>";
}

int32_t Room_Count() { return g_rooms.length; }

// Unlike Room_Count, leaves out null slots: a table of five with two empty ones gives 3 here and 5
// there.
int32_t Room_CountExisting()
{
    int32_t n = 0;
    for (int32_t i = 0; i < g_rooms.length; ++i) n += g_rooms.items[i] != nullptr ? 1 : 0;
    return n;
}

// The comparison is case-sensitive, and the lowest index wins when names repeat.
int32_t Room_FindByName(const char* name)
{
    if (name == nullptr) return -1;
    for (int32_t i = 0; i < g_rooms.length && i < g_names.length; ++i)
        if (g_rooms.items[i] != nullptr && g_names.items[i] != nullptr && std::strcmp(g_names.items[i], name) == 0) return i;
    return -1;
}

int32_t Room_First() { return g_order.length > 0 ? g_order[0] : -1; }
int32_t Room_Last() { return g_order.length > 0 ? g_order[g_order.length - 1] : -1; }
int32_t Room_OrderCount() { return g_order.length; }
int32_t Room_OrderAt(int32_t position) { return position >= 0 && position < g_order.length ? g_order[position] : -1; }

// Searches backwards, so a room listed twice continues from its last place that has a successor:
// in the order 3, 5, 3, 7 the room after 3 is 7. The last entry has no successor, hence the start
// at length - 2.
int32_t Room_Next(int32_t room)
{
    if (g_order.length < 2) return -1;
    for (int32_t i = g_order.length - 2; i >= 0; --i)
        if (g_order[i] == room) return g_order[i + 1];
    return -1;
}

// Searches forwards from the second entry, so a repeated room uses its earliest place that has a
// predecessor: in 3, 5, 3, 7 the room before 3 is 5.
int32_t Room_Previous(int32_t room)
{
    if (g_order.length < 2) return -1;
    for (int32_t i = 1; i < g_order.length; ++i)
        if (g_order[i] == room) return g_order[i - 1];
    return -1;
}

int32_t Room_Add()
{
    const int32_t index = g_names.length;
    Append(g_names, NewRoomName(index));
    // Pads the rooms with empty slots when the names run ahead, so that the new room lands on the
    // same index as its name.
    if (g_rooms.length < index) g_rooms.SetLength(index);
    auto* room = new CRoom();
    room->m_hasSource = true;
    room->m_source = RoomSourceRecord{};
    room->m_source.instanceList = true;
    room->m_source.tileList = true;
    room->m_source.speed = 30;
    room->m_pTileRecords = new RoomRecordList();
    room->m_listsOwned = true;
    room->SetName(g_names.items[index]);
    Append(g_rooms, room);
    return index;
}

int32_t Room_Duplicate(int32_t source)
{
    const CRoom* from = Room_Find(source);
    if (from == nullptr) return -1;
    const int32_t index = g_rooms.length;
    // The mirror of the padding in Room_Add: here the index comes from the rooms, and the names
    // catch up.
    if (g_names.length < index) g_names.SetLength(index);
    Append(g_names, NewRoomName(index));
    auto* room = new CRoom();
    room->m_recordsOwned = true;
    room->SetName(g_names.items[index]);
    Append(g_rooms, room);
    room->CopyFrom(from, false, false);
    return index;
}

bool Room_Assign(int32_t destination, int32_t source)
{
    CRoom* old = Room_Find(destination);
    const CRoom* from = Room_Find(source);
    if (old == nullptr || from == nullptr) return false;
    // Assigning a room to itself succeeds and keeps the same object, so pointers to it stay valid.
    if (old == from) return true;
    // The copy owns its entries and makes no instances: live instances belong to live rooms
    // only, and the room start makes them from the entries.
    auto* room = new CRoom();
    room->m_recordsOwned = true;
    // The name is taken while the old room still exists. The entry in g_names is left alone, so
    // the destination is still found under its own name.
    room->SetName(old->m_pName);
    room->CopyFrom(from, false, false);
    g_rooms.items[destination] = room;
    old->Clear();
    delete old;
    return true;
}

// The counters hold the last id given, not the next: after setting 100000, Room_NextInstanceId
// returns 100001.
void RoomTable_SetInstanceIdCounter(int32_t lastId) { g_instanceIdCounter = lastId; }
void RoomTable_SetTileIdCounter(int32_t lastId) { g_tileIdCounter = lastId; }
int32_t Room_NextInstanceId() { return ++g_instanceIdCounter; }
int32_t Room_NextTileId() { return ++g_tileIdCounter; }
int32_t Room_InstanceIdCounter() { return g_instanceIdCounter; }
int32_t Room_TileIdCounter() { return g_tileIdCounter; }
