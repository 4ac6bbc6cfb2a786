// What the object subsystem asks of the subsystems above it: the room being run with its
// instance lists, size and persistence, the pending room change, the header's format and feature
// flags, and the moments of timelines.
//
// The object library sits below the rooms, the game and the sequences, so it
// reaches them through g_ObjectHooks, which they fill when they start; a member left null (or
// a pointer left at its default) describes a game without a current room.
// The table lives in its .cpp, which registers each slot with the hook list.
#pragma once

#include <cstdint>

class CInstance;
class CRoom;
class KXObjectBase;
struct InstanceList;

struct ObjectHooks {
    // The pending room change (-1 none): read on every gated event.
    const int32_t* roomChangeCode = nullptr;
    // The room being run, null between rooms.
    CRoom* const* currentRoom = nullptr;
    bool (*roomIsPersistent)(const CRoom* room) = nullptr;
    // The room's depth-ordered list of active instances.
    InstanceList* (*activeInstances)(CRoom* room) = nullptr;
    // The room's width and height.
    void (*roomSize)(const CRoom* room, int32_t* width, int32_t* height) = nullptr;
    // The room's deactivated list, from its head: the first instance and the one after another.
    CInstance* (*firstDeactivated)(CRoom* room) = nullptr;
    CInstance* (*nextDeactivated)(CRoom* room, CInstance* instance) = nullptr;
    // The header's feature flags (all set for game data that predates them) and its
    // newer-format mode (layer mode).
    uint64_t (*featureFlags)() = nullptr;
    bool (*newerFormat)() = nullptr;
    // The moment of a timeline: false when the index names no timeline or no such moment;
    // otherwise its time and its entry (a CEvent, or a script index shifted left by one with
    // the lowest bit set; 0 none).
    bool (*timelineMoment)(int32_t timeline, int32_t moment, int32_t* time, uintptr_t* entry) = nullptr;
    // The sequence instance of an id (the owner of a driven instance), or null.
    KXObjectBase* (*sequenceInstance)(int32_t id) = nullptr;
    // A script set the instance's image_index: a sprite standing still in its own sequence
    // fires the message key the frame landed on. Default: nothing.
    void (*spriteFrameSet)(CInstance* instance) = nullptr;
};
extern ObjectHooks g_ObjectHooks;

inline void ObjectHooks_Reset() { g_ObjectHooks = ObjectHooks{}; }

inline int32_t Object_RoomChangeCode()
{
    // Without the game's flag no room change is pending.
    return g_ObjectHooks.roomChangeCode != nullptr ? *g_ObjectHooks.roomChangeCode : -1;
}

inline CRoom* Object_CurrentRoom()
{
    // Without the rooms no room is run.
    return g_ObjectHooks.currentRoom != nullptr ? *g_ObjectHooks.currentRoom : nullptr;
}

inline bool Object_RoomIsPersistent(const CRoom* room)
{
    return room != nullptr && g_ObjectHooks.roomIsPersistent != nullptr && g_ObjectHooks.roomIsPersistent(room);
}

inline InstanceList* Object_RoomActiveInstances(CRoom* room)
{
    return room != nullptr && g_ObjectHooks.activeInstances != nullptr ? g_ObjectHooks.activeInstances(room) : nullptr;
}

// The current room's size; false (the outputs untouched) without a current room.
inline bool Object_CurrentRoomSize(int32_t* width, int32_t* height)
{
    const CRoom* room = Object_CurrentRoom();
    if (room == nullptr || g_ObjectHooks.roomSize == nullptr) return false;
    g_ObjectHooks.roomSize(room, width, height);
    return true;
}

inline CInstance* Object_RoomFirstDeactivated(CRoom* room)
{
    return room != nullptr && g_ObjectHooks.firstDeactivated != nullptr ? g_ObjectHooks.firstDeactivated(room) : nullptr;
}

inline CInstance* Object_RoomNextDeactivated(CRoom* room, CInstance* instance)
{
    return room != nullptr && g_ObjectHooks.nextDeactivated != nullptr ? g_ObjectHooks.nextDeactivated(room, instance) : nullptr;
}

inline uint64_t Object_HeaderFeatureFlags()
{
    return g_ObjectHooks.featureFlags != nullptr ? g_ObjectHooks.featureFlags() : ~uint64_t{0};
}

inline bool Object_NewerFormat()
{
    return g_ObjectHooks.newerFormat == nullptr || g_ObjectHooks.newerFormat();
}

inline bool Object_TimelineMoment(int32_t timeline, int32_t moment, int32_t* time, uintptr_t* entry)
{
    // Without the timelines no moment is found.
    return g_ObjectHooks.timelineMoment != nullptr && g_ObjectHooks.timelineMoment(timeline, moment, time, entry);
}

inline KXObjectBase* Object_SequenceInstance(int32_t id)
{
    return id >= 0 && g_ObjectHooks.sequenceInstance != nullptr ? g_ObjectHooks.sequenceInstance(id) : nullptr;
}
