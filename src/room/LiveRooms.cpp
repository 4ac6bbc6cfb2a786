#include "room/LiveRooms.h"

#include "platform/MemoryManager.h"
#include "room/Room.h"

namespace {
CRoom** g_live = nullptr;
int32_t g_count = 0;
int32_t g_capacity = 0;
}  // namespace

void LiveRooms_Grow(int32_t n)
{
    if (n <= g_count) return;
    if (n > g_capacity) {
        int32_t grown = g_capacity > 0 ? g_capacity : 8;
        while (grown < n) grown *= 2;
        MemoryManager::ReAllocRef(g_live, sizeof(CRoom*) * static_cast<size_t>(grown), __FILE__, __LINE__);
        g_capacity = grown;
    }
    for (int32_t i = g_count; i < n; ++i) g_live[i] = nullptr;
    g_count = n;
}

void LiveRooms_Reset(int32_t n)
{
    g_count = 0;
    LiveRooms_Grow(n > 0 ? n : 0);
}

int32_t LiveRooms_Count() { return g_count; }
CRoom* LiveRooms_Get(int32_t index) { return index >= 0 && index < g_count ? g_live[index] : nullptr; }
void LiveRooms_Set(int32_t index, CRoom* room)
{
    if (index >= 0 && index < g_count) g_live[index] = room;
}

void LiveRooms_FreeAll()
{
    for (int32_t i = 0; i < g_count; ++i) {
        if (CRoom* room = g_live[i]) {
            g_live[i] = nullptr;
            if (Run_Room == room) Run_Room = nullptr;
            room->Clear();
            delete room;
        }
    }
    QV_FREE(g_live);
    g_live = nullptr;
    g_count = g_capacity = 0;
}
