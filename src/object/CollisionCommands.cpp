/*
 * Answers which instances a shape or a moved caller touches, counts and finds instances, and
 * creates, changes and destroys them. A shape test packs its arguments into one Query, which goes
 * either to a direct scan of the target's instances or to the collision tree; both hand their
 * candidates to Visit, which filters them through Passes and then keeps or appends them. Creation
 * goes through the room hooks and ends in the creation events, while destruction only flags the
 * instance once its events have run. Motion reaches the place tests through a table of function
 * pointers filled at the end.
 */
#include "object/CollisionCommands.h"

#include <cmath>

#include "object/Collision.h"
#include "object/Events.h"
#include "object/InstanceRoomHooks.h"
#include "object/ObjectHooks.h"
#include "object/ObjectResource.h"
#include "object/PlaceQueries.h"
#include "platform/Console.h"
#include "platform/MemoryManager.h"
#include "platform/Numeric.h"
#include "value/DepthList.h"
#include "value/Instance.h"
#include "value/InstanceServices.h"
#include "value/ObjectBase.h"
#include "value/SpriteServices.h"
#include "vm/RuntimeError.h"

void InstanceOutput::Add(CInstance* instance)
{
    // Room grows by doubling from 16, so the 17th instance takes the capacity to 32 and the 33rd
    // to 64.
    if (count == capacity) {
        const int32_t grown = capacity > 0 ? capacity * 2 : 16;
        MemoryManager::ReAllocRef(items, sizeof(CInstance*) * static_cast<size_t>(grown), __FILE__, __LINE__);
        capacity = grown;
    }
    items[count++] = instance;
}

void InstanceOutput::Free()
{
    // Only the pointer array is released, not the instances it names. Zeroing the fields lets the
    // same output be filled again from empty.
    QV_FREE(items);
    items = nullptr;
    count = capacity = 0;
}

namespace {

constexpr int32_t kAll = -3;
constexpr int32_t kFirstInstanceId = 100000;

// The first four carry their own coordinates; the two Place shapes test the caller's own shape
// where it stands, and PlaceSolid counts only solid instances.
enum class Shape { Point, Rectangle, Ellipse, Line, Place, PlaceSolid };

// The search state: the shape and how it is tested, the target, where hits go.
struct Query {
    Shape shape;
    // A point is stored as both corners, x1 = x2 and y1 = y2. The Place shapes do not read these,
    // as the caller has already been moved.
    float x1, y1, x2, y2;
    bool precise;
    bool notme;
    // Null for position queries, which have no caller.
    CInstance* caller;
    int32_t target;
    // Decides how the search ends: with an output every hit is appended and found stays null;
    // without one the first hit goes to found and stops the search.
    InstanceOutput* out;
    CInstance* found;
    bool callback;  // reached through the tree (negative targets are reported there)
};

// Target 100004 matches the one instance with that id; target 7 matches instances of object 7 and
// of objects that descend from it. The tree holds instances of many objects, so this test is what
// narrows a tree search to the target.
bool MatchesTarget(const Query& q, CInstance* i)
{
    if (q.target == kAll) return true;
    if (q.target >= kFirstInstanceId) return i->i_id == q.target;
    if (q.target < 0 && q.callback)
        DebugConsole->Output(q.shape == Shape::Place ? "Not sure if this should happen\n" : "not sure if this should happen\n");
    return i->i_objectIndex == q.target || (i->m_pObject != nullptr && i->m_pObject->IsDescendantOf(q.target));
}

// The cheap refusals come first and the shape test last, since a precise test can cost far more
// than comparing flags and ids. The caller is refused by pointer, and only when notme asks for it.
bool Passes(const Query& q, CInstance* i)
{
    if (i->m_kind != OBJECT_KIND_INSTANCE || !i->IsActive()) return false;
    if (q.notme && i == q.caller) return false;
    if (!MatchesTarget(q, i)) return false;
    switch (q.shape) {
    case Shape::Point: return i->CollidePoint(q.x1, q.y1, q.precise);
    case Shape::Rectangle: return i->CollideRectangle(q.x1, q.y1, q.x2, q.y2, q.precise);
    case Shape::Ellipse: return i->CollideEllipse(q.x1, q.y1, q.x2, q.y2, q.precise);
    case Shape::Line: return i->CollideLine(q.x1, q.y1, q.x2, q.y2, q.precise);
    // Both instances may have out-of-date boxes, so the test is asked to refresh them first.
    case Shape::Place: return Collision_Instance(i, q.caller, true, true);
    case Shape::PlaceSolid: return (i->m_InstanceFlags & INSTANCE_SOLID) != 0 && Collision_Instance(i, q.caller, true, true);
    }
    return false;
}

// One hit: appended to the output (go on), or the answer (stop).
bool Visit(CInstance* i, void* context)
{
    // The context is the Query that SearchTreeOrScan or ScanDirect passed in. True means go on,
    // for a miss as well as for an appended hit; false ends the tree search and the scan alike.
    auto* q = static_cast<Query*>(context);
    if (!Passes(*q, i)) return true;
    if (q->out != nullptr) {
        q->out->Add(i);
        return true;
    }
    q->found = i;
    return false;
}

// The instances the target names, tested one by one.
void ScanDirect(Query& q)
{
    q.callback = false;
    CInstanceIterator it;
    it.Init(q.target, q.caller, nullptr, false);
    while (CInstance* i = it.Next())
        if (!Visit(i, &q)) return;
}

// Rounds down before converting, as a plain conversion would round towards zero: -0.5 becomes -1
// and not 0, so a search box keeps covering the cell to the left of or above the origin.
int32_t Floor(float v) { return Numeric_TruncToInt32(std::floor(static_cast<double>(v))); }

// The tree searched with the box of the shape when the target allows it, else a direct scan.
void SearchTreeOrScan(Query& q)
{
    // This comes before the flush because it may insert the target's instances into the tree. On
    // -1 the query ends with found still null, which callers read as no hit.
    const int32_t prepared = Collision_PrepareTarget(q.target, nullptr);
    if (prepared == -1) return;
    if (prepared == 2) {
        ScanDirect(q);
        return;
    }
    Collision_FlushMoved();
    q.callback = true;
    // The ends keep the order they were given in. Sorting x and y separately would turn the
    // segment (0,10)-(10,0) into (0,0)-(10,10), which is a different line.
    if (q.shape == Shape::Line) {
        Collision_SearchLine(Floor(q.x1), Floor(q.y1), Floor(q.x2), Floor(q.y2), Visit, &q);
        return;
    }
    if (q.shape == Shape::Place || q.shape == Shape::PlaceSolid) {
        // The box read here must already be the one at the test place, so PlaceQuery moves the
        // caller and recomputes its box before it searches.
        const CInstance* c = q.caller;
        Collision_SearchBox(c->i_bbox_left, c->i_bbox_top, c->i_bbox_right, c->i_bbox_bottom, Visit, &q);
        return;
    }
    // The corners may come in any order: x1 = 50 and x2 = 10 search from 10 to 50. The rounded box
    // only picks candidates; Passes then tests with the unrounded coordinates.
    const float minx = std::fmin(q.x1, q.x2), maxx = std::fmax(q.x1, q.x2);
    const float miny = std::fmin(q.y1, q.y2), maxy = std::fmax(q.y1, q.y2);
    Collision_SearchBox(Floor(minx), Floor(miny), Floor(maxx), Floor(maxy), Visit, &q);
}

Query MakeQuery(Shape shape, CInstance* caller, float x1, float y1, float x2, float y2, int32_t target, bool precise, bool notme,
                InstanceOutput* out)
{
    // Filled by position, so the values must follow the order of the fields in Query. The search
    // starts with nothing found and not in the tree.
    return Query{shape, x1, y1, x2, y2, precise, notme, caller, target, out, nullptr, false};
}

// The caller tested at another place: moved there with its box brought up to date, then put
// back with the box it had. Moves waiting for the tree are flushed first, so that the test
// place never reaches the tree.
CInstance* PlaceQuery(Shape shape, CInstance* caller, float x, float y, int32_t target, InstanceOutput* out)
{
    Collision_FlushMoved();
    Query q = MakeQuery(shape, caller, x, y, x, y, target, true, false, out);
    const float ox = caller->x, oy = caller->y;
    const int32_t box[4] = {caller->i_bbox_left, caller->i_bbox_top, caller->i_bbox_right, caller->i_bbox_bottom};
    // Remembered on its own, so that a box that was out of date before the test is still marked so
    // afterwards and gets recomputed later.
    const uint32_t dirty = caller->m_InstanceFlags & INSTANCE_BBOX_DIRTY;
    caller->SetPosition(x, y);
    // Without the tree update, because the box at the test place is temporary and the caller's
    // entry must not follow it.
    if ((caller->m_InstanceFlags & INSTANCE_BBOX_DIRTY) != 0) Compute_BoundingBox(caller, false);
    SearchTreeOrScan(q);
    // The position goes back first, since SetPosition can mark the box out of date. The box and
    // then the flag are written after it, or the flag would end up describing the move and not the
    // state before the test.
    caller->SetPosition(ox, oy);
    caller->i_bbox_left = box[0];
    caller->i_bbox_top = box[1];
    caller->i_bbox_right = box[2];
    caller->i_bbox_bottom = box[3];
    // The restored box is the one from before the test, current or not.
    caller->m_InstanceFlags = (caller->m_InstanceFlags & ~INSTANCE_BBOX_DIRTY) | dirty;
    return q.found;
}

// Raises the error only; callers still check IsInstance afterwards and return a neutral answer for
// a bad caller.
void RequireInstance(CInstance* caller)
{
    if (caller == nullptr || caller->m_kind != OBJECT_KIND_INSTANCE) VM_Error("current self is not an instance");
}

bool IsInstance(const CInstance* value) { return value != nullptr && value->m_kind == OBJECT_KIND_INSTANCE; }

// One loop serves both nearest and furthest. Squared distances are compared, which gives the same
// order as true ones without a square root: offsets (3,4) and (0,6) give 25 and 36. The strict
// comparison leaves the earlier instance in place on a tie.
template <bool kNearest>
CInstance* Extreme(float x, float y, int32_t target)
{
    if (target >= kFirstInstanceId) return nullptr;
    CInstance* best = nullptr;
    float bestDistance = 0.0f;
    CInstanceIterator it;
    it.Init(target, nullptr, nullptr, false);
    while (CInstance* i = it.Next()) {
        if (!i->IsActive() || i->m_kind != OBJECT_KIND_INSTANCE) continue;
        const float dx = i->x - x, dy = i->y - y;
        const float d = dx * dx + dy * dy;
        // The null test lets the first active instance in whatever its distance, so the starting
        // value of bestDistance is never compared.
        if (best == nullptr || (kNearest ? d < bestDistance : d > bestDistance)) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

// The pre-create and create events of a new instance, then its creation is done.
void RunCreation(CInstance* instance)
{
    // The created flag is set only after both events, so code running inside them can still see
    // that creation is not finished.
    Event_Perform(instance, instance, EVENT_PRECREATE, 0);
    Event_Perform(instance, instance, EVENT_CREATE, 0);
    instance->m_InstanceFlags |= INSTANCE_CREATED;
}

// Null without a room or for an object that does not exist (after the error).
CRoom* CreationRoom(int32_t object)
{
    // The room is checked before the object, so without a room the result is null and no error is
    // raised, even for a bad object.
    CRoom* room = Object_CurrentRoom();
    if (room == nullptr) return nullptr;
    if (Object_Lookup(object) == nullptr) {
        VM_Error("Creating instance for non-existing object: %d", object);
        return nullptr;
    }
    return room;
}

CInstance* Created(CInstance* instance, const SequenceCreation* sequence = nullptr)
{
    if (instance == nullptr) return nullptr;
    if (sequence != nullptr) {
        // Marked before RunCreation, so that the create events already see the instance as driven
        // by its sequence.
        instance->m_InstanceFlags |= INSTANCE_NOT_LAYER_DRAWN | INSTANCE_SEQUENCE_DRIVEN;
        instance->m_sequenceOwner = sequence->owner;
    }
    RunCreation(instance);
    return instance;
}

// The active instances whose mask holds the point, listed before any is changed.
template <typename Work>
void AtPosition(float x, float y, Work work)
{
    // Hits are collected first because the work runs events that can create, change or destroy
    // instances, and so alter the list being walked.
    InstanceList* list = Object_RoomActiveInstances(Object_CurrentRoom());
    if (list == nullptr) return;
    // The events of one hit may ask again, so each call keeps its own list.
    InstanceOutput hits;
    for (CInstance* i = list->m_pFirst; i != nullptr; i = i->m_pNextDepth)
        if (i->IsActive() && i->CollidePoint(x, y, true)) hits.Add(i);
    for (int32_t k = 0; k < hits.count; ++k) work(hits.items[k]);
    hits.Free();
}

// Motion's place queries.
bool PlaceFreeQuery(CInstance* instance, float x, float y) { return Command_PlaceFree(instance, x, y); }
bool PlaceEmptyQuery(CInstance* instance, float x, float y, int32_t target) { return Command_PlaceEmpty(instance, x, y, target); }
bool PlaceMeetingQuery(CInstance* instance, float x, float y, int32_t target) { return Command_PlaceMeeting(instance, x, y, target); }
// Unlike the temporary box in PlaceQuery, this one is meant to last, so the tree entry follows it.
void UpdateBoxQuery(CInstance* instance) { Compute_BoundingBox(instance, true); }
bool CollideRectangleQuery(CInstance* instance, float x1, float y1, float x2, float y2, bool precise)
{
    return instance->CollideRectangle(x1, y1, x2, y2, precise);
}
bool SpriteAlwaysPrecise(int32_t sprite)
{
    int32_t kind = 0, frames = 0;
    // False as well when the sprite has no collision shape to report.
    return Sprite_GetCollisionShape(sprite, &kind, &frames) && kind == SPRITE_COLLISION_PRECISE;
}

}  // namespace

CInstance* Command_CollisionPoint(CInstance* caller, float x, float y, int32_t target, bool precise, bool notme, InstanceOutput* out)
{
    // Points go straight to the scan and do not use the tree. With an output the answer is null
    // even when instances were appended.
    Query q = MakeQuery(Shape::Point, caller, x, y, x, y, target, precise, notme, out);
    ScanDirect(q);
    return q.found;
}

CInstance* Command_CollisionRectangle(CInstance* caller, float x1, float y1, float x2, float y2, int32_t target, bool precise,
                                      bool notme, InstanceOutput* out)
{
    // The only instance the target names is the one notme leaves out, so the search is skipped.
    if (notme && caller != nullptr && target == caller->i_id) return nullptr;
    Query q = MakeQuery(Shape::Rectangle, caller, x1, y1, x2, y2, target, precise, notme, out);
    SearchTreeOrScan(q);
    return q.found;
}

CInstance* Command_CollisionEllipse(CInstance* caller, float x1, float y1, float x2, float y2, int32_t target, bool precise,
                                    bool notme, InstanceOutput* out)
{
    Query q = MakeQuery(Shape::Ellipse, caller, x1, y1, x2, y2, target, precise, notme, out);
    ScanDirect(q);
    return q.found;
}

CInstance* Command_CollisionLine(CInstance* caller, float x1, float y1, float x2, float y2, int32_t target, bool precise,
                                 bool notme, InstanceOutput* out)
{
    Query q = MakeQuery(Shape::Line, caller, x1, y1, x2, y2, target, precise, notme, out);
    SearchTreeOrScan(q);
    return q.found;
}

CInstance* Command_InstancePlace(CInstance* caller, float x, float y, int32_t target, InstanceOutput* out)
{
    RequireInstance(caller);
    if (!IsInstance(caller)) return nullptr;
    return PlaceQuery(Shape::Place, caller, x, y, target, out);
}

CInstance* Command_InstancePosition(float x, float y, int32_t target, InstanceOutput* out)
{
    Query q = MakeQuery(Shape::Point, nullptr, x, y, x, y, target, true, false, out);
    ScanDirect(q);
    return q.found;
}

bool Command_PlaceEmpty(CInstance* caller, float x, float y, int32_t target)
{
    RequireInstance(caller);
    // With no usable caller or no room nothing can be in the way, so the place counts as empty.
    if (!IsInstance(caller) || Object_CurrentRoom() == nullptr) return true;
    return PlaceQuery(Shape::Place, caller, x, y, target, nullptr) == nullptr;
}

bool Command_PlaceFree(CInstance* caller, float x, float y)
{
    RequireInstance(caller);
    if (!IsInstance(caller)) return true;
    // Tests against all instances, of which PlaceSolid lets only solid ones count.
    return PlaceQuery(Shape::PlaceSolid, caller, x, y, kAll, nullptr) == nullptr;
}

bool Command_PlaceMeeting(CInstance* caller, float x, float y, int32_t target)
{
    // A bad caller gives null there and therefore false here, in line with Command_PlaceEmpty
    // answering true.
    return Command_InstancePlace(caller, x, y, target, nullptr) != nullptr;
}

bool Command_PositionMeeting(float x, float y, int32_t target) { return Command_InstancePosition(x, y, target, nullptr) != nullptr; }

CInstance* Command_InstanceNearest(float x, float y, int32_t target) { return Extreme<true>(x, y, target); }
CInstance* Command_InstanceFurthest(float x, float y, int32_t target) { return Extreme<false>(x, y, target); }

// All instances are counted from the room's active list and an id gives 0 or 1. An object takes
// its own list plus the two pending lists. With 5 active instances listed, 2 of them awaiting an
// object change, the first loop gives 3; one pending change into the target makes 4, and one
// reactivated instance still in the deactivated list makes 5.
int32_t Command_InstanceNumber(int32_t target)
{
    CRoom* room = Object_CurrentRoom();
    if (room == nullptr) return 0;
    if (target == kAll) {
        int32_t n = 0;
        if (InstanceList* list = Object_RoomActiveInstances(room))
            for (CInstance* i = list->m_pFirst; i != nullptr; i = i->m_pNextDepth) n += i->IsActive() ? 1 : 0;
        return n;
    }
    if (target >= kFirstInstanceId) {
        const CInstance* i = Instance_FindById(target);
        return i != nullptr && i->IsActive() ? 1 : 0;
    }
    int32_t n = 0;
    if (const CObjectResource* object = Object_Lookup(target))
        for (const ObjectInstanceNode* node = object->m_instancesWithDescendants.head; node != nullptr; node = node->next) {
            const CInstance* i = node->instance;
            // Instances awaiting a change are skipped here because the pending list below counts
            // them under their new object; without the test they could be counted twice.
            n += i->IsActive() && (i->m_InstanceFlags & INSTANCE_OBJECT_CHANGE_PENDING) == 0 ? 1 : 0;
        }
    // Instances waiting for an object change count for their new object; those reactivated in
    // this phase count while they still stand in the deactivated list (one deactivated and
    // reactivated within the phase never left its object's list and is counted there).
    for (int32_t k = 0; k < PendingObjectChangeList.count; ++k) {
        const CInstance* i = PendingObjectChangeList.items[k];
        n += i->i_objectIndex == target && i->IsActive() ? 1 : 0;
    }
    for (int32_t k = 0; k < PendingActivationList.count; ++k) {
        const CInstance* i = PendingActivationList.items[k];
        n += i->i_objectIndex == target && i->IsActive() && (i->m_InstanceFlags & INSTANCE_IN_DEACTIVATED_LIST) != 0 ? 1 : 0;
    }
    return n;
}

CInstance* Command_InstanceCreateDepth(int32_t object, float x, float y, float depth, const SequenceCreation* sequence)
{
    CRoom* room = CreationRoom(object);
    if (room == nullptr || g_InstanceRoomHooks.createAtDepth == nullptr) return nullptr;
    return Created(g_InstanceRoomHooks.createAtDepth(room, x, y, depth, object), sequence);
}

CInstance* Command_InstanceCreateLayer(int32_t object, float x, float y, int32_t layerId, const SequenceCreation* sequence)
{
    CRoom* room = CreationRoom(object);
    if (room == nullptr) return nullptr;
    // A missing hook and a hook that makes nothing both end in the console message below, not in a
    // runtime error.
    CInstance* instance = g_InstanceRoomHooks.createOnLayer != nullptr ? g_InstanceRoomHooks.createOnLayer(room, x, y, layerId, object) : nullptr;
    if (instance == nullptr) {
        DebugConsole->Output("Specified layer does not exist\n");
        return nullptr;
    }
    return Created(instance, sequence);
}

CInstance* Command_InstanceCreateLayerNamed(int32_t object, float x, float y, const char* layerName)
{
    CRoom* room = CreationRoom(object);
    if (room == nullptr) return nullptr;
    // An id below 0 stands for no layer, so the create hook is not called with it. Unlike creation
    // by layer id, failure here raises a runtime error.
    const int32_t id = g_InstanceRoomHooks.layerIdByName != nullptr ? g_InstanceRoomHooks.layerIdByName(room, layerName) : -1;
    CInstance* instance = id >= 0 && g_InstanceRoomHooks.createOnLayer != nullptr ? g_InstanceRoomHooks.createOnLayer(room, x, y, id, object) : nullptr;
    if (instance == nullptr) {
        VM_Error("instance_create_layer :: specified layer \"%s\" does not exist", layerName);
        return nullptr;
    }
    return Created(instance);
}

void Command_InstanceDestroy(CInstance* instance)
{
    if (!IsInstance(instance)) {
        VM_Error("not an instance");
        return;
    }
    // Set before the events and tested first, so a destroy event that destroys its own instance
    // again returns here and does not recurse. The destroyed flag follows only after both events;
    // the instance itself stays allocated.
    if ((instance->m_InstanceFlags & INSTANCE_DESTROY_UNDER_WAY) != 0) return;
    instance->m_InstanceFlags |= INSTANCE_DESTROY_UNDER_WAY;
    Event_Perform(instance, instance, EVENT_DESTROY, 0);
    Event_Perform(instance, instance, EVENT_CLEANUP, 0);
    instance->m_InstanceFlags |= INSTANCE_DESTROYED;
    if (g_InstanceRoomHooks.countDestroyed != nullptr) g_InstanceRoomHooks.countDestroyed(Object_CurrentRoom());
}

void Command_ChangeInstance(CInstance* instance, int32_t object, bool performEvents)
{
    if (Object_Lookup(object) == nullptr) {
        VM_Error("Asking to change into non-existing object: %d", object);
        return;
    }
    if (!IsInstance(instance)) {
        VM_Error("not an instance");
        return;
    }
    // Changing into the object it already has does nothing, and no events run either.
    if (instance->i_objectIndex == object) return;
    // An instance that changes from within its own destroy or clean-up event does not run those
    // events again. The pair runs before ChangeObject, and the pre-create and create events after
    // it.
    if (performEvents && (instance->m_InstanceFlags & INSTANCE_DESTROY_UNDER_WAY) == 0) {
        Event_Perform(instance, instance, EVENT_DESTROY, 0);
        Event_Perform(instance, instance, EVENT_CLEANUP, 0);
    }
    instance->ChangeObject(object);
    if (performEvents) {
        Event_Perform(instance, instance, EVENT_PRECREATE, 0);
        Event_Perform(instance, instance, EVENT_CREATE, 0);
    }
}

void Command_PositionDestroy(float x, float y)
{
    AtPosition(x, y, [](CInstance* i) { Command_InstanceDestroy(i); });
}

void Command_PositionChange(float x, float y, int32_t object, bool performEvents)
{
    // Checked once up front, so a bad object gives a single error however many instances are hit,
    // and also when none is.
    if (Object_Lookup(object) == nullptr) {
        VM_Error("Asking to change into non-existing object: %d", object);
        return;
    }
    AtPosition(x, y, [object, performEvents](CInstance* i) { Command_ChangeInstance(i, object, performEvents); });
}

void CollisionCommands_InstallPlaceQueries()
{
    // The table is shared, so place tests made through it depend on this having run.
    PlaceQueries& p = g_PlaceQueries;
    p.placeFree = PlaceFreeQuery;
    p.placeEmpty = PlaceEmptyQuery;
    p.placeMeeting = PlaceMeetingQuery;
    p.updateBoundingBox = UpdateBoxQuery;
    p.collideRectangle = CollideRectangleQuery;
    p.spriteAlwaysPrecise = SpriteAlwaysPrecise;
}
