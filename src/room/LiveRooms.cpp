#include "room/LiveRooms.h"

#include "platform/Array.h"
#include "room/Room.h"

namespace {
// A live room is cleared before it is deleted, so the table does not delete it itself.
cARRAY_CLASS_NO_DELETE<CRoom*> g_live;
}  // namespace

void LiveRooms_Grow(int32_t n)
{
    if (n > g_live.length) g_live.SetLength(n);
}

void LiveRooms_Reset(int32_t n)
{
    g_live.Clear();
    g_live.SetLength(n > 0 ? n : 0);
}

int32_t LiveRooms_Count() { return g_live.length; }
CRoom* LiveRooms_Get(int32_t index) { return g_live.Get(index); }
void LiveRooms_Set(int32_t index, CRoom* room)
{
    if (index >= 0 && index < g_live.length) g_live[index] = room;
}

void LiveRooms_FreeAll()
{
    for (int32_t i = 0; i < g_live.length; ++i) {
        if (CRoom* room = g_live[i]) {
            g_live[i] = nullptr;
            if (Run_Room == room) Run_Room = nullptr;
            room->Clear();
            delete room;
        }
    }
    g_live.Clear();
}
