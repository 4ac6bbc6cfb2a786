// The collision, placement, instance, activation and shape-test built-ins of the game group.
// They read their arguments, call the collision and instance commands, and turn the answers
// into script values; the motion built-ins of the group live beside them (MotionBuiltins.cpp).
#include "object/GameBuiltins.h"

#include <algorithm>
#include <cmath>

#include "data/DsList.h"
#include "data/DsServices.h"
#include "gfx/BuiltinSupport.h"
#include "object/Collision.h"
#include "object/CollisionCommands.h"
#include "object/Events.h"
#include "object/InstanceRoomHooks.h"
#include "object/MotionBuiltins.h"
#include "object/ObjectHooks.h"
#include "object/ObjectResource.h"
#include "value/DepthList.h"
#include "value/Instance.h"
#include "value/InstanceServices.h"
#include "value/ObjectBase.h"
#include "value/SpriteServices.h"

namespace {

// The handlers below share this one signature, so their addresses fit the handler field of the
// table; maybe_unused lets a handler ignore parameters without warnings.
#define GAME_PARAMS                                                                                     \
    [[maybe_unused]] RValue *result, [[maybe_unused]] CInstance *self, [[maybe_unused]] CInstance *other, \
        [[maybe_unused]] int32_t argc, [[maybe_unused]] RValue *args

constexpr int32_t kNoone = -4;
constexpr int32_t kAll = -3;
constexpr double kFarAway = 1000000.0;

float F(RValue* args, int32_t argc, int i) { return Arg_GetFloat(args, argc, i); }
int32_t I(RValue* args, int32_t argc, int i) { return Arg_GetInt32(args, argc, i); }
bool B(RValue* args, int32_t argc, int i) { return Arg_GetBool(args, argc, i); }

// Writes a number, 1 or 0, and not a boolean value; PositionMeeting is the one test here that
// writes a boolean.
void YesNo(RValue* result, bool yes) { Result_Real(result, yes ? 1.0 : 0.0); }

bool InstancesAsObjects() { return g_InstanceRoomHooks.instancesAsObjects != nullptr && g_InstanceRoomHooks.instancesAsObjects(); }

// Gives the id even when InstancesAsObjects holds, and -4 for no instance.
void ReturnInstance(RValue* result, const CInstance* instance) { Result_Real(result, instance != nullptr ? instance->i_id : kNoone); }

// The instance itself as an object value when the header asks for it, else its id (or the
// value given for none).
void ReturnCreated(RValue* result, CInstance* instance, double none)
{
    if (!InstancesAsObjects()) {
        Result_Real(result, instance != nullptr ? instance->i_id : none);
        return;
    }
    // The old value is released before its fields are overwritten, as it may hold a reference.
    // From here on the parameter none plays no part: a missing instance is answered by a value of
    // kind VALUE_NULL.
    RValue_Release(result);
    if (instance == nullptr) {
        result->v64 = 0;
        result->flags = 0;
        result->kind = VALUE_NULL;
        return;
    }
    result->pObj = instance;
    result->flags = 0;
    result->kind = VALUE_OBJECT;
}

bool Present(const CInstance* i) { return i != nullptr && i->m_kind == OBJECT_KIND_INSTANCE; }

// -1 and -2 become the ids of self and other when those are instances.
int32_t Resolve(int32_t target, const CInstance* self, const CInstance* other)
{
    // A target that cannot be resolved, because self or other is null or not an instance, goes on
    // as -1 or -2.
    if (target == -1 && Present(self)) return self->i_id;
    if (target == -2 && Present(other)) return other->i_id;
    return target;
}

// ---- collision and placement queries ----

// The list forms: every instance found appended (by id) to the script's list, nearest the
// reference point first when ordered; the count is the answer.
InstanceOutput g_found;

// Runs the query into the shared g_found, so one buffer serves all list calls. A query must
// therefore not start another list query, which would reset the count under it. An unknown list
// leaves the result unwritten.
template <typename Query>
void ListQuery(RValue* result, int32_t listId, bool ordered, float rx, float ry, Query query)
{
    CDS_List* list = DsList_Get(listId);
    if (list == nullptr) return;
    g_found.count = 0;
    query(&g_found);
    const int32_t n = g_found.count;
    if (ordered) {
        struct Entry {
            float distance;
            CInstance* instance;
        };
        // One slot is asked for even when nothing was found, so the size is never 0.
        auto* entries = static_cast<Entry*>(QV_ALLOC(sizeof(Entry) * static_cast<size_t>(n > 0 ? n : 1), false));
        for (int32_t k = 0; k < n; ++k) {
            const float dx = g_found.items[k]->x - rx, dy = g_found.items[k]->y - ry;
            // The squared distance sorts the same as the true one and saves the root. It is
            // measured to the instance's position, not its box: from (0, 0), one at (3, 4) scores
            // 25 and comes before one at (6, 0) with 36.
            entries[k] = Entry{dx * dx + dy * dy, g_found.items[k]};
        }
        std::sort(entries, entries + n, [](const Entry& a, const Entry& b) { return a.distance < b.distance; });
        for (int32_t k = 0; k < n; ++k) g_found.items[k] = entries[k].instance;
        QV_FREE(entries);
    }
    for (int32_t k = 0; k < n; ++k) {
        RValue id;
        RValue_InitReal(&id, g_found.items[k]->i_id);
        list->Add(&id);
    }
    g_found.count = 0;
    Result_Real(result, n);
}

void CollisionPoint(GAME_PARAMS)
{
    const float x = F(args, argc, 0), y = F(args, argc, 1);
    const int32_t obj = Resolve(I(args, argc, 2), self, other);
    ReturnInstance(result, Command_CollisionPoint(self, x, y, obj, B(args, argc, 3), B(args, argc, 4), nullptr));
}

void CollisionPointList(GAME_PARAMS)
{
    const int32_t listId = I(args, argc, 5);
    // Checked before the other arguments are read; ListQuery looks the list up again for its own
    // use.
    if (DsList_Get(listId) == nullptr) return;
    const float x = F(args, argc, 0), y = F(args, argc, 1);
    const int32_t obj = Resolve(I(args, argc, 2), self, other);
    const bool precise = B(args, argc, 3), notme = B(args, argc, 4), ordered = B(args, argc, 6);
    ListQuery(result, listId, ordered, x, y, [&](InstanceOutput* out) { Command_CollisionPoint(self, x, y, obj, precise, notme, out); });
}

using ShapeCommand = CInstance* (*)(CInstance*, float, float, float, float, int32_t, bool, bool, InstanceOutput*);

// Rectangle, ellipse and line: (x1, y1, x2, y2, obj, prec, notme[, list, ordered]).
template <ShapeCommand kCommand>
void ShapeQuery(GAME_PARAMS)
{
    // The command is a template argument, so each use becomes a plain function of its own that the
    // table can hold.
    const float p[4] = {F(args, argc, 0), F(args, argc, 1), F(args, argc, 2), F(args, argc, 3)};
    const int32_t obj = Resolve(I(args, argc, 4), self, other);
    ReturnInstance(result, kCommand(self, p[0], p[1], p[2], p[3], obj, B(args, argc, 5), B(args, argc, 6), nullptr));
}

// The reference point of the ordered list forms: the centre, or the line's first end.
template <ShapeCommand kCommand, bool kFromFirstEnd>
void ShapeQueryList(GAME_PARAMS)
{
    const int32_t listId = I(args, argc, 7);
    if (DsList_Get(listId) == nullptr) return;
    const float p[4] = {F(args, argc, 0), F(args, argc, 1), F(args, argc, 2), F(args, argc, 3)};
    const int32_t obj = Resolve(I(args, argc, 4), self, other);
    const bool precise = B(args, argc, 5), notme = B(args, argc, 6), ordered = B(args, argc, 8);
    // A rectangle from (10, 20) to (30, 60) orders by the distance to (20, 40); a line with the
    // same ends orders from (10, 20).
    const float rx = kFromFirstEnd ? p[0] : (p[0] + p[2]) / 2.0f, ry = kFromFirstEnd ? p[1] : (p[1] + p[3]) / 2.0f;
    ListQuery(result, listId, ordered, rx, ry, [&](InstanceOutput* out) { kCommand(self, p[0], p[1], p[2], p[3], obj, precise, notme, out); });
}

void CollisionCircle(GAME_PARAMS)
{
    const float x = F(args, argc, 0), y = F(args, argc, 1), r = F(args, argc, 2);
    const int32_t obj = Resolve(I(args, argc, 3), self, other);
    // A circle is the ellipse in its bounding square: centre (100, 50) with radius 10 gives the
    // corners (90, 40) and (110, 60).
    ReturnInstance(result, Command_CollisionEllipse(self, x - r, y - r, x + r, y + r, obj, B(args, argc, 4), B(args, argc, 5), nullptr));
}

void CollisionCircleList(GAME_PARAMS)
{
    const int32_t listId = I(args, argc, 6);
    if (DsList_Get(listId) == nullptr) return;
    const float x = F(args, argc, 0), y = F(args, argc, 1), r = F(args, argc, 2);
    const int32_t obj = Resolve(I(args, argc, 3), self, other);
    const bool precise = B(args, argc, 4), notme = B(args, argc, 5), ordered = B(args, argc, 7);
    ListQuery(result, listId, ordered, x, y,
              [&](InstanceOutput* out) { Command_CollisionEllipse(self, x - r, y - r, x + r, y + r, obj, precise, notme, out); });
}

void InstancePosition(GAME_PARAMS)
{
    const float x = F(args, argc, 0), y = F(args, argc, 1);
    ReturnInstance(result, Command_InstancePosition(x, y, Resolve(I(args, argc, 2), self, other), nullptr));
}

void InstancePositionList(GAME_PARAMS)
{
    const int32_t listId = I(args, argc, 3);
    if (DsList_Get(listId) == nullptr) return;
    const float x = F(args, argc, 0), y = F(args, argc, 1);
    const int32_t obj = Resolve(I(args, argc, 2), self, other);
    ListQuery(result, listId, B(args, argc, 4), x, y, [&](InstanceOutput* out) { Command_InstancePosition(x, y, obj, out); });
}

void InstancePlace(GAME_PARAMS)
{
    const float x = F(args, argc, 0), y = F(args, argc, 1);
    ReturnInstance(result, Command_InstancePlace(self, x, y, Resolve(I(args, argc, 2), self, other), nullptr));
}

void InstancePlaceList(GAME_PARAMS)
{
    const int32_t listId = I(args, argc, 3);
    if (DsList_Get(listId) == nullptr) return;
    const float x = F(args, argc, 0), y = F(args, argc, 1);
    const int32_t obj = Resolve(I(args, argc, 2), self, other);
    ListQuery(result, listId, B(args, argc, 4), x, y, [&](InstanceOutput* out) { Command_InstancePlace(self, x, y, obj, out); });
}

void PlaceFree(GAME_PARAMS)
{
    const float x = F(args, argc, 0), y = F(args, argc, 1);
    YesNo(result, Command_PlaceFree(self, x, y));
}

void PlaceEmpty(GAME_PARAMS)
{
    const float x = F(args, argc, 0), y = F(args, argc, 1);
    // Only a call with exactly three arguments names a target; otherwise the target is all.
    const int32_t obj = argc == 3 ? I(args, argc, 2) : kAll;
    YesNo(result, Command_PlaceEmpty(self, x, y, obj));
}

void PlaceMeeting(GAME_PARAMS)
{
    const float x = F(args, argc, 0), y = F(args, argc, 1);
    const int32_t obj = Resolve(I(args, argc, 2), self, other);
    if (obj == kNoone) {
        YesNo(result, false);
        return;
    }
    YesNo(result, Command_PlaceMeeting(self, x, y, obj));
}

bool Snapped(double position, double snap)
{
    // Written as a negation so that NaN, like zero and negative steps, counts as aligned.
    if (!(snap > 0.0)) return true;
    const double r = std::nearbyint(position / snap);
    // At 63.9995 with a step of 16 the nearest multiple is 4 x 16 = 64, off by 0.0005, which
    // passes; 64.5 is off by 0.5 and fails.
    return std::fabs(position - r * snap) < 0.001;
}

void PlaceSnapped(GAME_PARAMS)
{
    const double h = Arg_GetReal(args, argc, 0), v = Arg_GetReal(args, argc, 1);
    if (!Present(self)) return;
    YesNo(result, Snapped(self->x, h) && Snapped(self->y, v));
}

void PositionEmpty(GAME_PARAMS)
{
    const float x = F(args, argc, 0), y = F(args, argc, 1);
    YesNo(result, !Command_PositionMeeting(x, y, kAll));
}

struct PointSearch {
    int32_t target;
    float x, y;
    bool found;
};

// Callback of Collision_SearchBox; context is the PointSearch of the caller. It returns true to go
// on to the next candidate and false once a hit is recorded.
bool PointHit(CInstance* i, void* context)
{
    auto* s = static_cast<PointSearch*>(context);
    if (i->m_kind != OBJECT_KIND_INSTANCE || !i->IsActive()) return true;
    // Targets from 100000 up are instance ids and must match exactly. Below that they are object
    // indices, which also match instances of descendant objects.
    const bool matches = s->target >= 100000 ? i->i_id == s->target
                                              : s->target == kAll || i->i_objectIndex == s->target ||
                                                    (i->m_pObject != nullptr && i->m_pObject->IsDescendantOf(s->target));
    if (!matches || !i->CollidePoint(s->x, s->y, true)) return true;
    s->found = true;
    return false;
}

void PositionMeeting(GAME_PARAMS)
{
    // The box search takes whole coordinates and only narrows the candidates; PointHit then tests
    // with the float ones.
    const int32_t ix = I(args, argc, 0), iy = I(args, argc, 1);
    const float x = F(args, argc, 0), y = F(args, argc, 1);
    const int32_t obj = Resolve(I(args, argc, 2), self, other);
    bool found = false;
    // Answer 1 is searched here, 2 goes to the general command, and any other leaves found false.
    switch (Collision_PrepareTarget(obj, nullptr)) {
    case 1: {
        Collision_FlushMoved();
        PointSearch s{obj, x, y, false};
        Collision_SearchBox(ix, iy, ix, iy, PointHit, &s);
        found = s.found;
        break;
    }
    case 2: found = Command_PositionMeeting(x, y, obj); break;
    default: break;
    }
    RValue_Release(result);
    RValue_InitBool(result, found);
}

// ---- instance lookup, creation, destruction and change ----

// The n-th active instance of the target, or null.
CInstance* FindNth(int32_t target, int32_t n, CInstance* self, CInstance* other)
{
    CInstanceIterator it;
    it.Init(target, self, other, false);
    while (CInstance* i = it.Next()) {
        if (!i->IsActive() || i->m_kind != OBJECT_KIND_INSTANCE) continue;
        // Only instances that pass the filter count down, so n = 0 is the first active one.
        if (n-- == 0) return i;
    }
    return nullptr;
}

void InstanceFind(GAME_PARAMS)
{
    const int32_t obj = I(args, argc, 0), n = I(args, argc, 1);
    // A negative n would not count down to 0, so it is turned away before the walk.
    CInstance* found = n >= 0 ? FindNth(obj, n, self, other) : nullptr;
    if (InstancesAsObjects())
        ReturnCreated(result, found, kNoone);
    else
        ReturnInstance(result, found);
}

// FindNth passes over inactive instances, so one that is deactivated counts as absent.
void InstanceExists(GAME_PARAMS) { YesNo(result, FindNth(I(args, argc, 0), 0, self, other) != nullptr); }

void InstanceNumber(GAME_PARAMS)
{
    const int32_t obj = I(args, argc, 0);
    // Self and other are single instances, so the count is 1 when active and 0 otherwise.
    if (obj == -1 || obj == -2) {
        const CInstance* i = obj == -1 ? self : other;
        YesNo(result, Present(i) && i->IsActive());
        return;
    }
    Result_Real(result, Command_InstanceNumber(obj));
}

template <CInstance* (*kCommand)(float, float, int32_t)>
void InstanceExtreme(GAME_PARAMS)
{
    const float x = F(args, argc, 0), y = F(args, argc, 1);
    ReturnInstance(result, kCommand(x, y, I(args, argc, 2)));
}

void InstanceIdGet(GAME_PARAMS)
{
    int32_t n = I(args, argc, 0);
    InstanceList* list = Object_RoomActiveInstances(Object_CurrentRoom());
    // The loop follows n links from the head: n = 0 is the first, and an n past the end runs to
    // null and gives -4. The cost grows with n, so a script loop over all indices is quadratic.
    CInstance* i = list != nullptr && n >= 0 ? list->m_pFirst : nullptr;
    while (i != nullptr && n-- > 0) i = i->m_pNextDepth;
    ReturnInstance(result, i);
}

// Call this before reading the i_bbox_ fields: they are out of date while the dirty flag is set.
void RefreshedBox(CInstance* instance)
{
    if ((instance->m_InstanceFlags & INSTANCE_BBOX_DIRTY) != 0) Compute_BoundingBox(instance, true);
}

// How far a coordinate lies outside [low, high].
double Outside(double v, int32_t low, int32_t high) { return v < low ? v - low : v > high ? v - high : 0.0; }

void DistanceToPoint(GAME_PARAMS)
{
    const double x = Arg_GetReal(args, argc, 0), y = Arg_GetReal(args, argc, 1);
    if (!Present(self)) return;
    RefreshedBox(self);
    // For a box from (10, 10) to (20, 20) and the point (23, 6), dx is 3 and dy is -4, so the
    // distance is 5; inside the box both are 0.
    const double dx = Outside(x, self->i_bbox_left, self->i_bbox_right), dy = Outside(y, self->i_bbox_top, self->i_bbox_bottom);
    Result_Real(result, std::sqrt(dx * dx + dy * dy));
}

// The gap between two boxes along one axis.
float Gap(int32_t low, int32_t high, int32_t otherLow, int32_t otherHigh)
{
    // The sign shows the side and is lost when the caller squares it. Ranges 0 to 10 and 15 to 20
    // give 5; overlapping or touching ones give 0.
    if (otherHigh < low) return static_cast<float>(otherHigh - low);
    if (otherLow > high) return static_cast<float>(otherLow - high);
    return 0.0f;
}

void DistanceToObject(GAME_PARAMS)
{
    const int32_t obj = I(args, argc, 0);
    double best = kFarAway;
    if (Present(self)) {
        CInstanceIterator it;
        it.Init(obj, self, other, false);
        while (CInstance* i = it.Next()) {
            // self is left out, or a target that includes it would always be at distance 0.
            if (!i->IsActive() || i->m_kind != OBJECT_KIND_INSTANCE || i == self) continue;
            RefreshedBox(self);
            RefreshedBox(i);
            const float gx = Gap(self->i_bbox_left, self->i_bbox_right, i->i_bbox_left, i->i_bbox_right);
            const float gy = Gap(self->i_bbox_top, self->i_bbox_bottom, i->i_bbox_top, i->i_bbox_bottom);
            // best starts at 1000000, so that is also the largest distance ever answered.
            best = std::min(best, static_cast<double>(std::sqrt(gx * gx + gy * gy)));
        }
    }
    Result_Real(result, best);
}

void InstanceCreateDepth(GAME_PARAMS)
{
    const float x = F(args, argc, 0), y = F(args, argc, 1);
    const int32_t depth = I(args, argc, 2), obj = I(args, argc, 3);
    // No instance gives -1 here but -4 in InstanceCreateLayer; the difference shows only while ids
    // are returned.
    ReturnCreated(result, Command_InstanceCreateDepth(obj, x, y, static_cast<float>(depth)), -1);
}

void InstanceCreateLayer(GAME_PARAMS)
{
    const float x = F(args, argc, 0), y = F(args, argc, 1);
    const int32_t obj = I(args, argc, 3);
    // The high byte of kind is masked off before the comparison. A string names the layer;
    // anything else is read as a layer number.
    CInstance* made = argc > 2 && (args[2].kind & 0xFFFFFF) == VALUE_STRING
                          ? Command_InstanceCreateLayerNamed(obj, x, y, Arg_GetString(args, argc, 2))
                          : Command_InstanceCreateLayer(obj, x, y, I(args, argc, 2));
    ReturnCreated(result, made, kNoone);
}

void InstanceCopy(GAME_PARAMS)
{
    const bool perform = B(args, argc, 0);
    CRoom* room = Object_CurrentRoom();
    // Both hooks are needed, one for the new id and one to enter the copy in the room; without
    // them nothing is made.
    if (room == nullptr || !Present(self) || g_InstanceRoomHooks.addInstance == nullptr || g_InstanceRoomHooks.nextInstanceId == nullptr) {
        Result_Real(result, -1);
        return;
    }
    const int32_t id = g_InstanceRoomHooks.nextInstanceId();
    auto* copy = new CInstance(self->x, self->y, id, self->i_objectIndex, false);
    copy->CopyFrom(self, true);
    // CopyFrom may have brought over what belongs to the original. The copy is on no layer yet, so
    // the flag goes, and its own id is put back before the room sees it.
    copy->m_InstanceFlags &= ~INSTANCE_ON_LAYER;
    copy->i_id = id;
    g_InstanceRoomHooks.addInstance(room, copy);
    if (perform) {
        // Pre-create runs before create, and by now the copy has been handed to the room. Without
        // perform neither event runs and INSTANCE_CREATED is not set here.
        Event_Perform(copy, copy, EVENT_PRECREATE, 0);
        Event_Perform(copy, copy, EVENT_CREATE, 0);
        copy->m_InstanceFlags |= INSTANCE_CREATED;
    }
    Result_Real(result, id);
}

void InstanceChange(GAME_PARAMS)
{
    const int32_t obj = I(args, argc, 0);
    Command_ChangeInstance(self, obj, B(args, argc, 1));
}

// Every active instance of the target destroyed: through Command_InstanceDestroy with its
// events, or with only its clean-up event.
void Instance_DestroyTarget(int32_t target, bool events, CInstance* self, CInstance* other)
{
    CInstanceIterator it;
    it.Init(target, self, other, false);
    while (CInstance* i = it.Next()) {
        if (!i->IsActive() || i->m_kind != OBJECT_KIND_INSTANCE) continue;
        if (events) {
            Command_InstanceDestroy(i);
            continue;
        }
        // The clean-up event runs before this loop flags the instance as destroyed, so its code
        // still works on a live one; the flag and the room's count follow.
        Event_Perform(i, i, EVENT_CLEANUP, 0);
        i->m_InstanceFlags |= INSTANCE_DESTROYED;
        if (g_InstanceRoomHooks.countDestroyed != nullptr) g_InstanceRoomHooks.countDestroyed(Object_CurrentRoom());
    }
}

void InstanceDestroy(GAME_PARAMS)
{
    // No argument means the caller itself, and events run unless the second argument turns them
    // off.
    const int32_t target = argc > 0 ? I(args, argc, 0) : -1;
    const bool events = argc > 1 ? B(args, argc, 1) : true;
    Instance_DestroyTarget(target, events, self, other);
}

void PositionDestroy(GAME_PARAMS)
{
    const float x = F(args, argc, 0), y = F(args, argc, 1);
    Command_PositionDestroy(x, y);
}

void PositionChange(GAME_PARAMS)
{
    const float x = F(args, argc, 0), y = F(args, argc, 1);
    Command_PositionChange(x, y, I(args, argc, 2), B(args, argc, 3));
}

// ---- activation and deactivation ----

// Deactivation (or reactivation) takes effect at once; the room moves the instance between its
// lists when the pending list is worked off.
void SetActivation(CInstance* instance, bool deactivated)
{
    PendingActivationList.AddUnique(instance);
    instance->SetDeactivated(deactivated);
}

bool Flag(const CInstance* i, uint32_t flag) { return (i->m_InstanceFlags & flag) != 0; }

// The active instances: the room's active list, and while activation changes wait, those of
// the deactivated list that were reactivated in this phase.
template <typename Visit>
void Instance_GetActive(Visit visit)
{
    CRoom* room = Object_CurrentRoom();
    if (room == nullptr) return;
    if (InstanceList* list = Object_RoomActiveInstances(room))
        for (CInstance* i = list->m_pFirst; i != nullptr;) {
            // Taken before the visit, so a visit that relinks this instance does not break the
            // walk.
            CInstance* next = i->m_pNextDepth;
            if (i->IsActive()) visit(i);
            i = next;
        }
    // An active instance can stand in the deactivated list only until the pending changes are
    // worked off, so the second walk is skipped when none wait.
    if (PendingActivationList.count > 0)
        for (CInstance* i = Object_RoomFirstDeactivated(room); i != nullptr; i = Object_RoomNextDeactivated(room, i))
            if (i->IsActive()) visit(i);
}

// The deactivated instances: those of the active list deactivated in this phase, then the
// deactivated list's.
template <typename Visit>
void Instance_GetDeactivated(Visit visit)
{
    CRoom* room = Object_CurrentRoom();
    if (room == nullptr) return;
    // A destroyed instance must not be woken, even if it also carries the deactivated flag.
    auto asleep = [](const CInstance* i) { return Flag(i, INSTANCE_DEACTIVATED) && !Flag(i, INSTANCE_DESTROYED); };
    if (PendingActivationList.count > 0)
        if (InstanceList* list = Object_RoomActiveInstances(room))
            for (CInstance* i = list->m_pFirst; i != nullptr; i = i->m_pNextDepth)
                if (asleep(i)) visit(i);
    // Here the next instance is fetched after the visit, so a visit must not take the instance out
    // of the list. SetActivation keeps to that by leaving the move to the pending list.
    for (CInstance* i = Object_RoomFirstDeactivated(room); i != nullptr; i = Object_RoomNextDeactivated(room, i))
        if (asleep(i)) visit(i);
}

struct Region {
    float x1, y1, x2, y2;
    bool inside;

    // Touching edges overlap.
    bool Applies(float left, float top, float right, float bottom) const
    {
        // With a region from (0, 0) to (100, 100), a box whose left edge touches x = 100 still
        // overlaps. With inside false only boxes wholly outside are chosen, so one across the
        // border is left alone.
        const bool outside = y2 < top || y1 > bottom || x2 < left || x1 > right;
        return inside ? !outside : outside;
    }
    bool AppliesToBox(CInstance* i) const
    {
        RefreshedBox(i);
        return Applies(static_cast<float>(i->i_bbox_left), static_cast<float>(i->i_bbox_top), static_cast<float>(i->i_bbox_right),
                       static_cast<float>(i->i_bbox_bottom));
    }
};

Region ReadRegion(RValue* args, int32_t argc)
{
    // Width and height become the far corner: 10, 20, 100, 50 gives (10, 20) to (110, 70).
    const float left = F(args, argc, 0), top = F(args, argc, 1), w = F(args, argc, 2), h = F(args, argc, 3);
    return Region{left, top, left + w, top + h, B(args, argc, 4)};
}

// notme: the caller stays (or becomes) active again.
void SpareCaller(CInstance* self, bool notme)
{
    if (Present(self) && notme && !self->IsDestroyed() && Flag(self, INSTANCE_DEACTIVATED)) SetActivation(self, false);
}

void DeactivateAll(GAME_PARAMS)
{
    const bool notme = B(args, argc, 0);
    Instance_GetActive([](CInstance* i) { SetActivation(i, true); });
    // Has to follow the sweep, because the caller was switched off with the rest.
    SpareCaller(self, notme);
}

void DeactivateObject(GAME_PARAMS)
{
    InstanceOutput remembered;
    CInstanceIterator it;
    it.Init(I(args, argc, 0), self, other, false);
    while (CInstance* i = it.Next()) {
        if (!i->IsActive() || i->m_kind != OBJECT_KIND_INSTANCE) continue;
        // The flag is set during the walk, but the pending list is filled only after it, from a
        // temporary list that must be freed below.
        i->SetDeactivated(true);
        remembered.Add(i);
    }
    for (int32_t k = 0; k < remembered.count; ++k) PendingActivationList.AddUnique(remembered.items[k]);
    remembered.Free();
}

void DeactivateRegion(GAME_PARAMS)
{
    const Region region = ReadRegion(args, argc);
    const bool notme = B(args, argc, 5);
    Instance_GetActive([&region](CInstance* i) {
        if (region.AppliesToBox(i)) SetActivation(i, true);
    });
    SpareCaller(self, notme);
}

void ActivateAll(GAME_PARAMS)
{
    Instance_GetDeactivated([](CInstance* i) { SetActivation(i, false); });
}

void ActivateObject(GAME_PARAMS)
{
    const int32_t obj = I(args, argc, 0);
    // Self and other are taken directly, without a walk and without asking whether they are
    // deactivated.
    if (obj == -1 || obj == -2) {
        CInstance* i = obj == -1 ? self : other;
        if (Present(i) && !i->IsDestroyed()) SetActivation(i, false);
        return;
    }
    if (obj == kAll) {
        Instance_GetDeactivated([](CInstance* i) { SetActivation(i, false); });
        return;
    }
    if (obj >= 100000) {
        CInstance* i = Instance_FindById(obj);
        if (i != nullptr && !i->IsDestroyed() && Flag(i, INSTANCE_DEACTIVATED)) SetActivation(i, false);
        return;
    }
    Instance_GetDeactivated([obj](CInstance* i) {
        if (i->i_objectIndex == obj || (i->m_pObject != nullptr && i->m_pObject->IsDescendantOf(obj))) SetActivation(i, false);
    });
}

void ActivateRegion(GAME_PARAMS)
{
    const Region region = ReadRegion(args, argc);
    Instance_GetDeactivated([&region](CInstance* i) {
        // Only the success of the lookup counts; the box it fills in is not read.
        SpriteCollisionBox unused;
        // Without a sprite or mask the box says nothing: the position stands for the instance.
        const bool shaped = Sprite_GetCollisionBox(i->sprite_index, &unused) || Sprite_GetCollisionBox(i->mask_index, &unused);
        if (shaped ? region.AppliesToBox(i) : region.Applies(i->x, i->y, i->x, i->y)) SetActivation(i, false);
    });
}

// ---- point and rectangle tests ----

struct Point {
    float x, y;
};

// Solves p - a = v (b - a) + u (c - a) from dot products, so the winding of the corners does not
// matter. For a (0, 0), b (10, 0), c (0, 10) and p (2, 3): d11 = d22 = 100, d12 = 0, w1 = 20, w2 =
// 30 and det = 10000, so u = 0.3, v = 0.2 and the point is inside.
bool Geometry_PointInTriangle(Point p, Point a, Point b, Point c)
{
    const float ex = b.x - a.x, ey = b.y - a.y, fx = c.x - a.x, fy = c.y - a.y, wx = p.x - a.x, wy = p.y - a.y;
    const float d11 = ex * ex + ey * ey, d22 = fx * fx + fy * fy, d12 = ex * fx + ey * fy;
    const float w1 = wx * ex + wy * ey, w2 = wx * fx + wy * fy;
    const float det = d11 * d22 - d12 * d12;
    // Zero when the corners lie on one line or coincide; such a triangle holds no point, and a
    // division by zero is avoided.
    if (det == 0.0f) return false;
    const float k = 1.0f / det;
    const float u = (d11 * w2 - w1 * d12) * k, v = (w1 * d22 - w2 * d12) * k;
    // Points on the two edges from a count as inside, those on the edge from b to c do not: (5, 5)
    // in the same triangle gives u + v = 1 and fails.
    return u >= 0.0f && v >= 0.0f && u + v < 1.0f;
}

void PointInRectangle(GAME_PARAMS)
{
    const float px = F(args, argc, 0), py = F(args, argc, 1), x1 = F(args, argc, 2), y1 = F(args, argc, 3), x2 = F(args, argc, 4),
                y2 = F(args, argc, 5);
    // Edges count as inside. The corners are not put in order, so with x1 > x2 no point fits.
    YesNo(result, x1 <= px && px <= x2 && y1 <= py && py <= y2);
}

void PointInCircle(GAME_PARAMS)
{
    const float px = F(args, argc, 0), py = F(args, argc, 1), cx = F(args, argc, 2), cy = F(args, argc, 3), r = F(args, argc, 4);
    const float dx = px - cx, dy = py - cy;
    // The rim counts as inside; a negative radius holds no point, not even the centre.
    YesNo(result, std::sqrt(dx * dx + dy * dy) <= r);
}

void PointInTriangle(GAME_PARAMS)
{
    float v[8];
    for (int i = 0; i < 8; ++i) v[i] = F(args, argc, i);
    YesNo(result, Geometry_PointInTriangle({v[0], v[1]}, {v[2], v[3]}, {v[4], v[5]}, {v[6], v[7]}));
}

// Whether two segments share a point.
bool SegmentsMeet(Point a, Point b, Point c, Point d)
{
    // The sign of cross tells on which side of the line from o to p the point q lies; 0 means on
    // the line.
    auto cross = [](Point o, Point p, Point q) { return (p.x - o.x) * (q.y - o.y) - (p.y - o.y) * (q.x - o.x); };
    auto on = [](Point o, Point p, Point q) {
        return std::min(o.x, p.x) <= q.x && q.x <= std::max(o.x, p.x) && std::min(o.y, p.y) <= q.y && q.y <= std::max(o.y, p.y);
    };
    const float d1 = cross(c, d, a), d2 = cross(c, d, b), d3 = cross(a, b, c), d4 = cross(a, b, d);
    // A true crossing needs each segment's ends on opposite sides of the other. For (0, 0)-(4, 4)
    // and (0, 4)-(4, 0) the four values are -16, 16, 16, -16.
    if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0))) return true;
    // What is left is contact: an end on the other's line that also lies within its extent.
    // Overlapping segments on one line are caught here too, all four values being 0.
    return (d1 == 0 && on(c, d, a)) || (d2 == 0 && on(c, d, b)) || (d3 == 0 && on(a, b, c)) || (d4 == 0 && on(a, b, d));
}

struct Box {
    float x1, y1, x2, y2;
    bool Holds(Point p) const { return x1 <= p.x && p.x <= x2 && y1 <= p.y && p.y <= y2; }
    void Corners(Point out[4]) const
    {
        // Listed in ring order, so corners i and (i + 1) % 4 form an edge.
        out[0] = {x1, y1};
        out[1] = {x2, y1};
        out[2] = {x2, y2};
        out[3] = {x1, y2};
    }
};

Box OrderedBox(float x1, float y1, float x2, float y2) { return Box{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)}; }

void RectangleInRectangle(GAME_PARAMS)
{
    float v[8];
    for (int i = 0; i < 8; ++i) v[i] = F(args, argc, i);
    const Box s = OrderedBox(v[0], v[1], v[2], v[3]), d = OrderedBox(v[4], v[5], v[6], v[7]);
    Point sc[4], dc[4];
    s.Corners(sc);
    d.Corners(dc);
    int inside = 0;
    for (const Point& p : sc) inside += d.Holds(p) ? 1 : 0;
    // The answers are 1 for the first rectangle wholly inside the second, 2 for any other overlap
    // or contact and 0 for apart. The second lying strictly inside the first therefore gives 2.
    if (inside == 4) {
        Result_Real(result, 1);
        return;
    }
    bool meet = inside > 0;
    for (const Point& p : dc) meet = meet || s.Holds(p);
    // Two bars that cross like a plus sign have no corner in each other, for example (0, 4)-(10,
    // 6) and (4, 0)-(6, 10); only the edges show that they meet.
    for (int i = 0; i < 4 && !meet; ++i)
        for (int j = 0; j < 4 && !meet; ++j) meet = SegmentsMeet(sc[i], sc[(i + 1) % 4], dc[j], dc[(j + 1) % 4]);
    Result_Real(result, meet ? 2 : 0);
}

void RectangleInTriangle(GAME_PARAMS)
{
    float v[10];
    for (int i = 0; i < 10; ++i) v[i] = F(args, argc, i);
    // The order in which the two corners are given does not matter, since the tests below treat
    // all four points alike.
    const Point corners[4] = {{v[0], v[1]}, {v[2], v[1]}, {v[2], v[3]}, {v[0], v[3]}};
    const Point t[3] = {{v[4], v[5]}, {v[6], v[7]}, {v[8], v[9]}};
    int inside = 0;
    for (const Point& p : corners) inside += Geometry_PointInTriangle(p, t[0], t[1], t[2]) ? 1 : 0;
    // One corner inside is enough to answer 2; the axes are needed only when none is.
    if (inside == 4 || inside > 0) {
        Result_Real(result, inside == 4 ? 1 : 2);
        return;
    }
    // Two convex shapes are apart exactly when some axis separates their projections, and the
    // rectangle's two directions and the normals of the triangle's three edges are all that need
    // trying. The axes are not normalised, as both shapes are projected on the same one before
    // they are compared.
    const Point axes[5] = {{0.0f, 1.0f},
                           {1.0f, 0.0f},
                           {-(t[1].y - t[0].y), t[1].x - t[0].x},
                           {-(t[2].y - t[1].y), t[2].x - t[1].x},
                           {-(t[0].y - t[2].y), t[0].x - t[2].x}};
    for (const Point& a : axes) {
        float rmin = 0, rmax = 0, tmin = 0, tmax = 0;
        for (int i = 0; i < 4; ++i) {
            const float p = corners[i].x * a.x + corners[i].y * a.y;
            // The first point sets both ends of the range; starting from 0 would stretch it to the
            // origin.
            rmin = i == 0 ? p : std::min(rmin, p);
            rmax = i == 0 ? p : std::max(rmax, p);
        }
        for (int i = 0; i < 3; ++i) {
            const float p = t[i].x * a.x + t[i].y * a.y;
            tmin = i == 0 ? p : std::min(tmin, p);
            tmax = i == 0 ? p : std::max(tmax, p);
        }
        // Equality counts as a gap, so shapes that merely touch at this stage give 0, unlike in
        // RectangleInRectangle.
        if (rmax <= tmin || rmin >= tmax) {
            Result_Real(result, 0);
            return;
        }
    }
    // Reached also when the triangle lies wholly inside the rectangle.
    Result_Real(result, 2);
}

void RectangleInCircle(GAME_PARAMS)
{
    float v[7];
    for (int i = 0; i < 7; ++i) v[i] = F(args, argc, i);
    const float sx1 = v[0], sy1 = v[1], sx2 = v[2], sy2 = v[3], cx = v[4], cy = v[5], r = v[6];
    // Clamping the centre to the rectangle gives its nearest point, which takes sx1 <= sx2 and sy1
    // <= sy2. For (0, 0)-(10, 10) and a circle at (13, 14) with radius 5 that is (10, 10): 9 + 16
    // = 25 is not above 25, so mere contact gives 2.
    const float nx = std::min(sx2, std::max(sx1, cx)), ny = std::min(sy2, std::max(sy1, cy));
    const float r2 = r * r;
    if ((nx - cx) * (nx - cx) + (ny - cy) * (ny - cy) > r2) {
        Result_Real(result, 0);
        return;
    }
    const Point corners[4] = {{sx1, sy1}, {sx2, sy1}, {sx2, sy2}, {sx1, sy2}};
    bool all = true;
    // A circle is convex, so holding all four corners means holding the whole rectangle.
    for (const Point& p : corners) all = all && (p.x - cx) * (p.x - cx) + (p.y - cy) * (p.y - cy) <= r2;
    Result_Real(result, all ? 1 : 2);
}

#undef GAME_PARAMS

// A null handler is looked up at registration, together with its count. instance_destroy has -1
// because it takes none, one or two arguments and looks at argc itself.
struct GameBuiltin {
    const char* name;
    BuiltinHandler handler;  // null: a motion built-in
    int argc;
};

// The group in its registration order; the room and game control built-ins register from the
// game folder right after it.
const GameBuiltin kGameBuiltins[] = {
    {"move_random", nullptr, 2},
    {"place_free", PlaceFree, 2},
    {"place_empty", PlaceEmpty, 2},
    {"place_meeting", PlaceMeeting, 3},
    {"place_snapped", PlaceSnapped, 2},
    {"move_snap", nullptr, 2},
    {"move_towards_point", nullptr, 3},
    {"move_contact_solid", nullptr, 2},
    {"move_contact_all", nullptr, 2},
    {"move_outside_solid", nullptr, 2},
    {"move_outside_all", nullptr, 2},
    {"move_bounce_solid", nullptr, 1},
    {"move_bounce_all", nullptr, 1},
    {"move_wrap", nullptr, 3},
    {"motion_set", nullptr, 2},
    {"motion_add", nullptr, 2},
    {"distance_to_point", DistanceToPoint, 2},
    {"distance_to_object", DistanceToObject, 1},
    {"path_start", nullptr, 4},
    {"path_end", nullptr, 0},
    {"mp_linear_step", nullptr, 4},
    {"mp_linear_path", nullptr, 5},
    {"mp_linear_step_object", nullptr, 4},
    {"mp_linear_path_object", nullptr, 5},
    {"mp_potential_settings", nullptr, 4},
    {"mp_potential_step", nullptr, 4},
    {"mp_potential_path", nullptr, 6},
    {"mp_potential_step_object", nullptr, 4},
    {"mp_potential_path_object", nullptr, 6},
    {"mp_grid_create", nullptr, 6},
    {"mp_grid_destroy", nullptr, 1},
    {"mp_grid_clear_all", nullptr, 1},
    {"mp_grid_clear_cell", nullptr, 3},
    {"mp_grid_clear_rectangle", nullptr, 5},
    {"mp_grid_add_cell", nullptr, 3},
    {"mp_grid_get_cell", nullptr, 3},
    {"mp_grid_add_rectangle", nullptr, 5},
    {"mp_grid_add_instances", nullptr, 3},
    {"mp_grid_path", nullptr, 7},
    {"mp_grid_draw", nullptr, 1},
    {"mp_grid_to_ds_grid", nullptr, 2},
    {"collision_point", CollisionPoint, 5},
    {"collision_point_list", CollisionPointList, 7},
    {"collision_rectangle", ShapeQuery<Command_CollisionRectangle>, 7},
    {"collision_rectangle_list", ShapeQueryList<Command_CollisionRectangle, false>, 9},
    {"collision_circle", CollisionCircle, 6},
    {"collision_circle_list", CollisionCircleList, 8},
    {"collision_ellipse", ShapeQuery<Command_CollisionEllipse>, 7},
    {"collision_ellipse_list", ShapeQueryList<Command_CollisionEllipse, false>, 9},
    {"collision_line", ShapeQuery<Command_CollisionLine>, 7},
    {"collision_line_list", ShapeQueryList<Command_CollisionLine, true>, 9},
    {"instance_find", InstanceFind, 2},
    {"instance_exists", InstanceExists, 1},
    {"instance_number", InstanceNumber, 1},
    {"instance_position", InstancePosition, 3},
    {"instance_position_list", InstancePositionList, 5},
    {"instance_nearest", InstanceExtreme<Command_InstanceNearest>, 3},
    {"instance_furthest", InstanceExtreme<Command_InstanceFurthest>, 3},
    {"instance_place", InstancePlace, 3},
    {"instance_place_list", InstancePlaceList, 5},
    {"instance_create_depth", InstanceCreateDepth, 4},
    {"instance_create_layer", InstanceCreateLayer, 4},
    {"instance_copy", InstanceCopy, 1},
    {"instance_change", InstanceChange, 2},
    {"instance_destroy", InstanceDestroy, -1},
    {"position_empty", PositionEmpty, 2},
    {"position_meeting", PositionMeeting, 3},
    {"position_destroy", PositionDestroy, 2},
    {"position_change", PositionChange, 4},
    {"instance_id_get", InstanceIdGet, 1},
    {"instance_deactivate_all", DeactivateAll, 1},
    {"instance_deactivate_object", DeactivateObject, 1},
    {"instance_deactivate_region", DeactivateRegion, 6},
    {"instance_activate_all", ActivateAll, 0},
    {"instance_activate_object", ActivateObject, 1},
    {"instance_activate_region", ActivateRegion, 5},
    {"point_in_rectangle", PointInRectangle, 6},
    {"point_in_triangle", PointInTriangle, 8},
    {"point_in_circle", PointInCircle, 5},
    {"rectangle_in_rectangle", RectangleInRectangle, 8},
    {"rectangle_in_triangle", RectangleInTriangle, 10},
    {"rectangle_in_circle", RectangleInCircle, 7},
};

}  // namespace

void GameBuiltins_Register()
{
    for (const GameBuiltin& b : kGameBuiltins) {
        BuiltinHandler handler = b.handler;
        int count = b.argc;
        // A motion name that is not found is passed over, so it is never registered with a null
        // handler.
        if (handler == nullptr && !Motion_FindBuiltin(b.name, &handler, &count)) continue;
        Code_Function_Add(b.name, handler, count);
    }
}

void GameBuiltins_Free() { g_found.Free(); }
