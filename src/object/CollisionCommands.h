// The cores behind the collision, placement and instance built-ins: which instances a shape
// touches, whether an instance would meet others at another place, counting and finding
// instances, and creating, changing and destroying them in the current room.
#pragma once

#include <cstdint>

class CInstance;

// Where a query appends every instance it finds, in the order found; reused between calls.
struct InstanceOutput {
    CInstance** items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;

    void Add(CInstance* instance);
    void Free();
};

// Targets: -3 all instances, 100000 and above one instance id, other values an object with its
// descendants. Without an output the first instance found is answered (null for none); with
// one, every instance found is appended and null answered.
CInstance* Command_CollisionPoint(CInstance* caller, float x, float y, int32_t target, bool precise, bool notme, InstanceOutput* out);
CInstance* Command_CollisionRectangle(CInstance* caller, float x1, float y1, float x2, float y2, int32_t target, bool precise,
                                      bool notme, InstanceOutput* out);
CInstance* Command_CollisionEllipse(CInstance* caller, float x1, float y1, float x2, float y2, int32_t target, bool precise,
                                    bool notme, InstanceOutput* out);
CInstance* Command_CollisionLine(CInstance* caller, float x1, float y1, float x2, float y2, int32_t target, bool precise,
                                 bool notme, InstanceOutput* out);
// The caller moved to (x, y) for the test.
CInstance* Command_InstancePlace(CInstance* caller, float x, float y, int32_t target, InstanceOutput* out);
// Always the exact test.
CInstance* Command_InstancePosition(float x, float y, int32_t target, InstanceOutput* out);
bool Command_PlaceEmpty(CInstance* caller, float x, float y, int32_t target);
bool Command_PlaceFree(CInstance* caller, float x, float y);
bool Command_PlaceMeeting(CInstance* caller, float x, float y, int32_t target);
bool Command_PositionMeeting(float x, float y, int32_t target);
// Among the target's active instances (an id target finds nothing); the first wins ties.
CInstance* Command_InstanceNearest(float x, float y, int32_t target);
CInstance* Command_InstanceFurthest(float x, float y, int32_t target);
int32_t Command_InstanceNumber(int32_t target);

// Creation in the current room, then the pre-create and create events; null when nothing was
// made ("Creating instance for non-existing object: " for an object that does not exist).
// An instance a sequence makes is marked as made and driven by it (kept out of its layer's own
// drawing, read by in_sequence) before its create events run; owner is the sequence instance's
// id, or -1 for none named.
struct SequenceCreation {
    int32_t owner = -1;
};
CInstance* Command_InstanceCreateDepth(int32_t object, float x, float y, float depth, const SequenceCreation* sequence = nullptr);
CInstance* Command_InstanceCreateLayer(int32_t object, float x, float y, int32_t layerId, const SequenceCreation* sequence = nullptr);
CInstance* Command_InstanceCreateLayerNamed(int32_t object, float x, float y, const char* layerName);
// Destroy and clean-up events once, then flagged for the room's removal.
void Command_InstanceDestroy(CInstance* instance);
// Into another object, with the destroy/clean-up and pre-create/create events when asked.
void Command_ChangeInstance(CInstance* instance, int32_t object, bool performEvents);
// Every active instance whose mask holds the point, destroyed or changed.
void Command_PositionDestroy(float x, float y);
void Command_PositionChange(float x, float y, int32_t object, bool performEvents);

// Fills motion's place queries (object/PlaceQueries.h) with these commands.
void CollisionCommands_InstallPlaceQueries();
