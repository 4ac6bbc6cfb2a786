#include "room/RoomTable.h"

#include <cstdio>
#include <cstring>

#include "object/ObjectHooks.h"
#include "platform/Console.h"
#include "platform/DataReader.h"
#include "platform/MemoryManager.h"
#include "room/LiveRooms.h"
#include "room/Room.h"
#include "value/Instance.h"
#include "value/RoomServices.h"
#include "vm/Code.h"

RoomDisplayState g_RoomDisplay;

namespace {

// A growable array of pointers through the memory manager.
template <typename T>
struct PointerTable {
    T** items = nullptr;
    int32_t length = 0;
    int32_t capacity = 0;

    void Resize(int32_t n)
    {
        if (n > capacity) {
            int32_t grown = capacity > 0 ? capacity : 8;
            while (grown < n) grown *= 2;
            MemoryManager::ReAllocRef(items, sizeof(T*) * static_cast<size_t>(grown), __FILE__, __LINE__);
            capacity = grown;
        }
        for (int32_t i = length; i < n; ++i) items[i] = nullptr;
        length = n;
    }
    // Grows by one, the entries from the index on moving up a place.
    void InsertAt(int32_t index, T* item)
    {
        Resize(length + 1);
        for (int32_t i = length - 1; i > index; --i) items[i] = items[i - 1];
        items[index] = item;
    }
    void FreeArray()
    {
        QV_FREE(items);
        *this = PointerTable{};
    }
};

PointerTable<CRoom> g_rooms;
PointerTable<char> g_names;
int32_t* g_order = nullptr;
int32_t g_orderCount = 0;
int32_t g_instanceIdCounter = 0;
int32_t g_tileIdCounter = 0;

char* NewRoomName(int32_t index)
{
    char name[32];
    std::snprintf(name, sizeof name, "__newroom%d", index);
    return Room_CopyText(name);
}

void FreeRooms()
{
    for (int32_t i = 0; i < g_rooms.length; ++i) {
        if (CRoom* room = g_rooms.items[i]) {
            room->Clear();
            delete room;
        }
    }
    g_rooms.FreeArray();
    for (int32_t i = 0; i < g_names.length; ++i) QV_FREE(g_names.items[i]);
    g_names.FreeArray();
    QV_FREE(g_order);
    g_order = nullptr;
    g_orderCount = 0;
}

// ---- what the object subsystem and the value layer ask of the rooms ----

bool IsPersistent(const CRoom* room) { return room->m_persistent; }
InstanceList* ActiveInstances(CRoom* room) { return &room->m_Active; }
CInstance* FirstDeactivated(CRoom* room) { return room->m_Deactivated.m_pFirst; }
CInstance* NextDeactivated(CRoom*, CInstance* instance) { return instance->m_pNextDepth; }
CRoom* Current() { return Run_Room; }
CPhysicsWorld* PhysicsWorld(CRoom* room) { return room->m_pPhysicsWorld; }
int32_t Speed(CRoom* room) { return room->m_speed; }
void SetSpeed(CRoom* room, int32_t speed) { room->m_speed = speed; }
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

}  // namespace

void Room_InstallServices()
{
    ObjectHooks& o = g_ObjectHooks;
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
}

void RoomTable_Init()
{
    Room_FreeAll();
    g_RoomDisplay = RoomDisplayState{};
    Room_InstallServices();
}

bool RoomTable_Load(const uint8_t* body, int64_t size, const uint8_t* image, int64_t imageSize)
{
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
    g_rooms.Resize(static_cast<int32_t>(count));
    g_names.Resize(static_cast<int32_t>(count));
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t offset = chunk.ReadU32();
        QV_FREE(g_names.items[i]);
        g_names.items[i] = nullptr;
        if (offset == 0) continue;  // an index without room
        auto* room = new CRoom();
        g_rooms.items[i] = room;
        if (!room->LoadFromChunk(file, offset, position)) {
            DebugConsole->Output("Room %u of the room chunk is damaged\n", i);
            return false;
        }
        g_names.items[i] = Room_CopyText(room->m_pName);
    }
    // not built yet: cameras; the highest camera id the game data made is recorded here.
    return true;
}

void RoomTable_SetOrder(const int32_t* order, int32_t count)
{
    QV_FREE(g_order);
    g_order = nullptr;
    g_orderCount = count > 0 ? count : 0;
    if (g_orderCount == 0) return;
    g_order = static_cast<int32_t*>(QV_ALLOC(sizeof(int32_t) * static_cast<size_t>(g_orderCount), false));
    std::memcpy(g_order, order, sizeof(int32_t) * static_cast<size_t>(g_orderCount));
}

void Room_FreeAll()
{
    Run_Room = nullptr;
    LiveRooms_FreeAll();
    FreeRooms();
    // The code table holds the rooms' and their instances' creation codes.
    Code_FreeTable();
}

CRoom* Room_Find(int32_t index) { return index >= 0 && index < g_rooms.length ? g_rooms.items[index] : nullptr; }
bool Room_Exists(int32_t index) { return Room_Find(index) != nullptr; }

const char* Room_GetName(int32_t index)
{
    if (!Room_Exists(index)) return "<undefined>";
    const char* name = index < g_names.length ? g_names.items[index] : nullptr;
    return name != nullptr ? name : "<undefined>";
}

int32_t Room_Count() { return g_rooms.length; }

int32_t Room_CountExisting()
{
    int32_t n = 0;
    for (int32_t i = 0; i < g_rooms.length; ++i) n += g_rooms.items[i] != nullptr ? 1 : 0;
    return n;
}

int32_t Room_FindByName(const char* name)
{
    if (name == nullptr) return -1;
    for (int32_t i = 0; i < g_rooms.length && i < g_names.length; ++i)
        if (g_rooms.items[i] != nullptr && g_names.items[i] != nullptr && std::strcmp(g_names.items[i], name) == 0) return i;
    return -1;
}

int32_t Room_First() { return g_orderCount > 0 ? g_order[0] : -1; }
int32_t Room_Last() { return g_orderCount > 0 ? g_order[g_orderCount - 1] : -1; }
int32_t Room_OrderCount() { return g_orderCount; }
int32_t Room_OrderAt(int32_t position) { return position >= 0 && position < g_orderCount ? g_order[position] : -1; }

int32_t Room_Next(int32_t room)
{
    if (g_orderCount < 2) return -1;
    for (int32_t i = g_orderCount - 2; i >= 0; --i)
        if (g_order[i] == room) return g_order[i + 1];
    return -1;
}

int32_t Room_Previous(int32_t room)
{
    if (g_orderCount < 2) return -1;
    for (int32_t i = 1; i < g_orderCount; ++i)
        if (g_order[i] == room) return g_order[i - 1];
    return -1;
}

int32_t Room_Add()
{
    const int32_t index = g_names.length;
    g_names.InsertAt(index, NewRoomName(index));
    if (g_rooms.length < index) g_rooms.Resize(index);
    auto* room = new CRoom();
    room->m_hasSource = true;
    room->m_source = RoomSourceRecord{};
    room->m_source.instanceList = true;
    room->m_source.tileList = true;
    room->m_source.speed = 30;
    room->m_pTileRecords = new RoomRecordList();
    room->m_listsOwned = true;
    room->SetName(g_names.items[index]);
    g_rooms.InsertAt(index, room);
    return index;
}

int32_t Room_Duplicate(int32_t source)
{
    const CRoom* from = Room_Find(source);
    if (from == nullptr) return -1;
    const int32_t index = g_rooms.length;
    if (g_names.length < index) g_names.Resize(index);
    g_names.InsertAt(index, NewRoomName(index));
    auto* room = new CRoom();
    room->m_recordsOwned = true;
    room->SetName(g_names.items[index]);
    g_rooms.InsertAt(index, room);
    room->CopyFrom(from, false, false);
    return index;
}

bool Room_Assign(int32_t destination, int32_t source)
{
    CRoom* old = Room_Find(destination);
    const CRoom* from = Room_Find(source);
    if (old == nullptr || from == nullptr) return false;
    if (old == from) return true;
    // The copy owns its entries and makes no instances: live instances belong to live rooms
    // only, and the room start makes them from the entries.
    auto* room = new CRoom();
    room->m_recordsOwned = true;
    room->SetName(old->m_pName);
    room->CopyFrom(from, false, false);
    g_rooms.items[destination] = room;
    old->Clear();
    delete old;
    return true;
}

void RoomTable_SetInstanceIdCounter(int32_t lastId) { g_instanceIdCounter = lastId; }
void RoomTable_SetTileIdCounter(int32_t lastId) { g_tileIdCounter = lastId; }
int32_t Room_NextInstanceId() { return ++g_instanceIdCounter; }
int32_t Room_NextTileId() { return ++g_tileIdCounter; }
int32_t Room_InstanceIdCounter() { return g_instanceIdCounter; }
