/*
 * Runs the event phases of a game step over the current room's instances, from step events, alarms
 * and timelines to motion, room and view tests and asynchronous events. DoAStep calls the phases
 * in order and works off pending changes between them. A phase that walks the instances takes a
 * serial from Event_NewPass first, so that an instance made by one of its events waits for a later
 * pass. The view tests compare two shapes in room coordinates: the view's area from AreaOf and the
 * instance's box from BoxOf.
 */
#include "game/EventPhases.h"

#include <algorithm>
#include <cmath>

#include "debug/Debugger.h"
#include "ext/Extensions.h"
#include "game/GameHeader.h"
#include "net/Network.h"
#include "object/Collision.h"
#include "object/EventLists.h"
#include "object/EventWalk.h"
#include "object/Events.h"
#include "object/Motion.h"
#include "object/ObjectHooks.h"
#include "object/ObjectResource.h"
#include "platform/Numeric.h"
#include "room/Cameras.h"
#include "room/Room.h"
#include "sequence/SequencePlayback.h"
#include "sequence/SpriteSequence.h"
#include "sequence/TimeLine.h"
#include "value/SpriteServices.h"
#include "platform/Timing.h"
#include "sprite/Sprite.h"
#include "physics/Physics.h"
#include "sprite/Sprites.h"
#include "value/Instance.h"

namespace {

constexpr uint32_t kOutsideRoom = 0x2000;
// A sprite's playback speed counts frames per game frame (else per second).
constexpr int32_t kPlaybackPerGameFrame = 1;

// ---- timelines ----

void StepTimeline(CInstance* instance, CPathAndTimeline* t, const CTimeLine* timeline)
{
    // Index, position and speed are copied before any moment runs, because a moment's code may
    // change them while this step is still going through its range.
    const int32_t index = t->timelineIndex;
    const int32_t moments = timeline->GetMomentCount();
    const float p = t->timelinePosition;
    const float speed = t->timelineSpeed;
    const bool loops = (instance->m_InstanceFlags & INSTANCE_TIMELINE_LOOPS) != 0;
    const float lastTime = static_cast<float>(timeline->GetTime(moments - 1));
    if (speed >= 0.0f) {
        // At speed 0 a position a script moved forward still runs the moments passed over.
        const float q = p + speed;
        // The moments in [p, q) run: at position 3 and speed 2 those at times 3 and 4 run, and one
        // at 5 waits for the next step, which starts there. The half-open range keeps a moment
        // from running twice.
        const int32_t first = timeline->FirstMomentAtOrAfter(speed == 0.0f ? t->timelinePositionPrevious : p);
        const int32_t end = timeline->FirstMomentAtOrAfter(q);
        for (int32_t m = first; m < end; ++m) Event_PerformMoment(instance, instance, index, m);
        // A position other than p means a moment moved it, and that jump is kept in place of the
        // normal advance.
        if (t->timelinePosition == p) t->timelinePosition = q;
        t->timelinePositionPrevious = p;
        // The wrap goes to 0 and drops the overshoot. The test is strict because a moment at
        // lastTime has not run yet when the position lands exactly on it.
        if (loops && t->timelinePosition > lastTime) t->timelinePosition = 0.0f;
        return;
    }
    // Backwards the moments in (q, p] run, from the latest down: the mirror of the forward
    // step's [p, q).
    const float q = p + speed;
    // At position 5 and speed -2 the moments at 5 and 4 run in that order, and one at 3 is left
    // for the next step.
    const int32_t first = timeline->LastMomentAtOrBefore(p);
    const int32_t end = timeline->LastMomentAtOrBefore(q);
    for (int32_t m = first; m > end; --m) Event_PerformMoment(instance, instance, index, m);
    if (t->timelinePosition == p) t->timelinePosition = q;
    t->timelinePositionPrevious = p;
    if (loops && t->timelinePosition < 0.0f) t->timelinePosition = lastTime;
}

// ---- room and view geometry ----

// Nearest integer, ties to even.
int32_t RoundToInt(double v) { return Numeric_TruncToInt32(std::nearbyint(v)); }

struct IntRect {
    int32_t left, top, right, bottom;
};

// A view's rectangle in the room and, for a rotated view, its four corners in order.
struct ViewArea {
    IntRect box{0, 0, 0, 0};
    bool rotated = false;
    double cx[4] = {}, cy[4] = {};
};

// A rotated view's rectangle: the box of its corners, each bound truncated to an integer.
void BoundCorners(ViewArea* area)
{
    double minX = area->cx[0], maxX = area->cx[0], minY = area->cy[0], maxY = area->cy[0];
    for (int i = 1; i < 4; ++i) {
        minX = std::min(minX, area->cx[i]);
        maxX = std::max(maxX, area->cx[i]);
        minY = std::min(minY, area->cy[i]);
        maxY = std::max(maxY, area->cy[i]);
    }
    area->box = IntRect{Numeric_TruncToInt32(minX), Numeric_TruncToInt32(minY), Numeric_TruncToInt32(maxX), Numeric_TruncToInt32(maxY)};
    area->rotated = true;
}

ViewArea AreaOf(const CView& v)
{
    ViewArea area;
    if (g_GameHeader.newerFormat) {
        // The view's camera, up to date: the clip-space corners through its inverse
        // view-projection. A view without a camera has an empty rectangle.
        CCamera* camera = CCameraManager::GetCamera(v.camera);
        if (camera == nullptr) return area;
        if (camera->IsDirty()) camera->Rebuild();
        const Matrix inverse = camera->GetInverseViewProjMatrix();
        // The corners go round the square in order, because InsideRotated takes neighbouring
        // entries as the two ends of an edge.
        const double clipX[4] = {-1.0, 1.0, 1.0, -1.0}, clipY[4] = {-1.0, -1.0, 1.0, 1.0};
        for (int i = 0; i < 4; ++i) {
            const double x = clipX[i], y = clipY[i];
            const double w = x * inverse.m[0][3] + y * inverse.m[1][3] + inverse.m[3][3];
            area.cx[i] = x * inverse.m[0][0] + y * inverse.m[1][0] + inverse.m[3][0];
            area.cy[i] = x * inverse.m[0][1] + y * inverse.m[1][1] + inverse.m[3][1];
            // The perspective divide: a w of 1 would change nothing and a w of 0 cannot be divided
            // by, so both leave the corner as it is.
            if (w != 0.0 && w != 1.0) {
                area.cx[i] /= w;
                area.cy[i] /= w;
            }
        }
        BoundCorners(&area);
        return area;
    }
    if (v.angle <= 0.0001f) {
        area.box = IntRect{RoundToInt(v.viewX), RoundToInt(v.viewY), RoundToInt(v.viewX + v.viewWidth),
                           RoundToInt(v.viewY + v.viewHeight)};
        return area;
    }
    const double mx = v.viewX + v.viewWidth / 2.0, my = v.viewY + v.viewHeight / 2.0;
    const double a = static_cast<double>(v.angle) * 3.1415927 / 180.0;
    const double c = std::cos(a), s = std::sin(a);
    const double hx[4] = {-v.viewWidth / 2.0, v.viewWidth / 2.0, v.viewWidth / 2.0, -v.viewWidth / 2.0};
    const double hy[4] = {-v.viewHeight / 2.0, -v.viewHeight / 2.0, v.viewHeight / 2.0, v.viewHeight / 2.0};
    for (int i = 0; i < 4; ++i) {
        // Room y grows downwards, so a positive angle turns the view counterclockwise on screen. A
        // 100 by 60 view at 90 degrees sends its top left offset (-50, -30) to (-30, 50), and its
        // box becomes 60 wide and 100 high.
        area.cx[i] = mx + hx[i] * c + hy[i] * s;
        area.cy[i] = my - hx[i] * s + hy[i] * c;
    }
    BoundCorners(&area);
    return area;
}

// Whether the point lies inside the rotated rectangle (its edges count as inside): on the same
// side of all four edges. At 0 degrees this is the axis-aligned test.
bool InsideRotated(const ViewArea& area, double px, double py)
{
    // Holds the side given by the first edge that decides, and the other edges must agree with it.
    // Comparing the signs with one another makes the test work for corners listed in either
    // direction.
    int sign = 0;
    for (int i = 0; i < 4; ++i) {
        const int j = (i + 1) % 4;
        // For a square from (0, 0) to (10, 10) the point (15, 5) gives 50 on the first edge and
        // -50 on the second, so it is outside.
        const double cross = (area.cx[j] - area.cx[i]) * (py - area.cy[i]) - (area.cy[j] - area.cy[i]) * (px - area.cx[i]);
        const int s = cross > 0.0 ? 1 : cross < 0.0 ? -1 : 0;
        if (s == 0) continue;
        if (sign == 0) sign = s;
        if (s != sign) return false;
    }
    return true;
}

// The instance's integer box, or false when it has no sprite or mask to have one.
bool BoxOf(CInstance* instance, IntRect* box)
{
    if (!Sprite_Exists(instance->sprite_index) && !Sprite_Exists(instance->mask_index)) return false;
    if ((instance->m_InstanceFlags & INSTANCE_BBOX_DIRTY) != 0) Compute_BoundingBox(instance, true);
    *box = IntRect{instance->i_bbox_left, instance->i_bbox_top, instance->i_bbox_right, instance->i_bbox_bottom};
    return true;
}

bool OutsideView(CInstance* instance, const ViewArea& area)
{
    IntRect b;
    const IntRect& v = area.box;
    if (BoxOf(instance, &b)) {
        if (b.right < v.left || b.left > v.right || b.bottom < v.top || b.top > v.bottom) return true;
        // An unrotated view is its box, so the overlap settles the question. The box of a rotated
        // view also covers room space beside the slanted edges, which is why the corners are
        // tested next.
        if (!area.rotated) return false;
        // Outside the rotated view when no corner of the box lies inside it.
        const double xs[4] = {double(b.left), double(b.right), double(b.right), double(b.left)};
        const double ys[4] = {double(b.top), double(b.top), double(b.bottom), double(b.bottom)};
        for (int i = 0; i < 4; ++i)
            if (InsideRotated(area, xs[i], ys[i])) return false;
        return true;
    }
    const float x = instance->x, y = instance->y;
    if (x < v.left || x > v.right || y < v.top || y > v.bottom) return true;
    return area.rotated && !InsideRotated(area, x, y);
}

bool OnViewBoundary(CInstance* instance, const ViewArea& area)
{
    IntRect b;
    if (!BoxOf(instance, &b) || OutsideView(instance, area)) return false;
    const IntRect& v = area.box;
    // Touching an edge counts as being on the boundary: with a view from 0 to 640, a box from 0 to
    // 32 is on it and one from 1 to 33 is clear horizontally.
    if (!area.rotated) return !(b.right < v.right && b.left > v.left && b.bottom < v.bottom && b.top > v.top);
    const double xs[4] = {double(b.left), double(b.right), double(b.right), double(b.left)};
    const double ys[4] = {double(b.top), double(b.top), double(b.bottom), double(b.bottom)};
    // One corner outside is enough here, since OutsideView has already found another one inside.
    for (int i = 0; i < 4; ++i)
        if (!InsideRotated(area, xs[i], ys[i])) return true;
    return false;
}

}  // namespace

void HandleStep(int32_t subType)
{
    const ProfilerScope section(ProfilerEngineSection::HandleStep);
    // The serial is new for each call, so an instance made during the begin step can still take
    // part in the normal step of the same frame.
    const int64_t serial = Event_NewPass();
    Event_ForEachInstanceWithEvent(EVENT_STEP, subType, serial,
                             [subType](CInstance* i) { Event_Perform(i, i, EVENT_STEP, subType); });
}

void HandleAlarm()
{
    const ProfilerScope section(ProfilerEngineSection::HandleAlarm);
    for (int32_t n = 0; n < kInstanceAlarmCount; ++n) {
        const int64_t serial = Event_NewPass();
        Event_ForEachInstanceWithEvent(EVENT_ALARM, n, serial, [n](CInstance* i) {
            // An alarm set to 2 goes to 1, then to 0, where its event runs, then to -1, where it
            // rests. The count drops before the event, so a value the event sets stays whole until
            // the next step.
            if (i->alarm[n] >= 0) --i->alarm[n];
            if (i->alarm[n] == 0) Event_Perform(i, i, EVENT_ALARM, n);
        });
    }
}

void HandleTimelines()
{
    if (Run_Room == nullptr) return;
    const int64_t serial = Event_NewPass();
    for (CInstance* instance = Run_Room->m_Active.m_pFirst; instance != nullptr;) {
        // Read before the moments run, because their code may take this instance out of the list.
        CInstance* next = instance->m_pNextDepth;
        CPathAndTimeline* t = instance->m_pPathAndTimeline;
        if (Event_InPass(instance, serial) && (instance->m_InstanceFlags & INSTANCE_TIMELINE_RUNNING) != 0 && t != nullptr &&
            t->timelineIndex >= 0) {
            // The index may name no timeline or an empty one. StepTimeline reads the time of the
            // last moment, so it must not be called for either.
            const CTimeLine* timeline = TimeLine_Data(t->timelineIndex);
            if (timeline != nullptr && timeline->GetMomentCount() > 0) StepTimeline(instance, t, timeline);
        }
        instance = next;
    }
}

namespace {

void PerformAnimationEnd(CInstance* instance)
{
    // Most objects have no animation end event: the lookup is skipped for them.
    const CObjectResource* object = Object_Lookup(instance->i_objectIndex);
    if (object != nullptr && object->HasEvent(EVENT_OTHER, OTHER_ANIMATION_END))
        Event_Perform(instance, instance, EVENT_OTHER, OTHER_ANIMATION_END);
}

}  // namespace

void Instance_AnimationStep(CInstance* instance)
{
    const int32_t sprite = instance->sprite_index;
    // Stays null for a game in the older format, which selects the plain image_speed advance below
    // even when the sprite exists.
    const CSprite* data = g_GameHeader.newerFormat ? Sprite_Data(sprite) : nullptr;
    bool wrapped = false;
    if (data != nullptr && SpriteSequence_AnimateInstance(instance, g_FrameTimer.GetFPS(), &wrapped)) {
        if (wrapped) PerformAnimationEnd(instance);
        return;
    }
    if (data == nullptr) {
        instance->image_index += instance->image_speed;
    } else if (data->playbackSpeedType == kPlaybackPerGameFrame) {
        instance->image_index += data->playbackSpeed * instance->image_speed;
    } else {
        // Frames per second: as many frames as a game frame's share of a second.
        const float fps = static_cast<float>(g_FrameTimer.GetFPS());
        // At 60 game frames per second a playback speed of 15 with image_speed 1 adds 0.25 per
        // step. A rate of 0 leaves the index still and avoids dividing by zero.
        if (fps != 0.0f) instance->image_index += data->playbackSpeed / fps * instance->image_speed;
    }
    const int32_t frames = Sprite_Exists(sprite) ? Sprite_FrameCount(sprite) : 0;
    if (instance->image_index >= static_cast<float>(frames)) {
        // The overshoot carries on: index 8.25 of 8 frames becomes 0.25. The index is lowered
        // before the event, whose code then sees the new value and may replace it.
        instance->image_index -= static_cast<float>(frames);
        PerformAnimationEnd(instance);
    }
}

bool HandleInstanceMovement(bool anyPath)
{
    const ProfilerScope section(ProfilerEngineSection::HandleInstanceMovement);
    if (Run_Room == nullptr) return false;
    if (CPhysicsWorld* world = Run_Room->m_pPhysicsWorld) {
        // The world moves the instances and raises their collision events itself.
        const int32_t fps = Object_NewerFormat() ? Numeric_TruncToInt32(g_FrameTimer.GetFPS()) : Run_Room->m_speed;
        const ProfilerScope physics(ProfilerEngineSection::PhysicsWorldUpdate);
        PhysicsWorldUpdate(world, fps, anyPath);
        // DoAStep skips HandleCollision on true, since the collision events would otherwise be
        // raised a second time.
        return true;
    }
    // The serial of the end-of-path events: an instance made by one of them waits a frame.
    const int64_t serial = Event_NewPass();
    for (CInstance* instance = Run_Room->m_Active.m_pFirst; instance != nullptr;) {
        CInstance* next = instance->m_pNextDepth;
        if (next != nullptr) Event_PrefetchInstance(next);
        Motion_StepInstance(instance, serial);
        instance = next;
    }
    return false;
}

void HandleOther()
{
    const ProfilerScope section(ProfilerEngineSection::HandleOther);
    CRoom* room = Run_Room;
    if (room == nullptr) return;
    const int32_t w = room->m_width, h = room->m_height;
    int64_t serial = Event_NewPass();
    Event_ForEachInstanceWithEvent(EVENT_OTHER, OTHER_OUTSIDE_ROOM, serial, [w, h](CInstance* i) {
        IntRect b;
        const bool inside = BoxOf(i, &b) ? b.right >= 0 && b.left <= w && b.bottom >= 0 && b.top <= h
                                         : i->x >= 0.0f && i->x <= static_cast<float>(w) && i->y >= 0.0f && i->y <= static_cast<float>(h);
        if (inside) {
            i->m_InstanceFlags &= ~kOutsideRoom;
            return;
        }
        const bool was = (i->m_InstanceFlags & kOutsideRoom) != 0;
        // Runs on the step in which the instance leaves. The flag is set afterwards and cleared
        // once the instance is found inside, so staying outside is silent and a second exit raises
        // the event again.
        if (!was) Event_Perform(i, i, EVENT_OTHER, OTHER_OUTSIDE_ROOM);
        i->m_InstanceFlags |= kOutsideRoom;
    });
    serial = Event_NewPass();
    Event_ForEachInstanceWithEvent(EVENT_OTHER, OTHER_INTERSECT_BOUNDARY, serial, [w, h](CInstance* i) {
        IntRect b;
        // In a room 640 wide a right edge of 640 does not cross and 641 does. An instance wholly
        // outside also meets this test, and as no flag is kept the event repeats each step.
        const bool crosses = BoxOf(i, &b) ? b.left < 0 || b.right > w || b.top < 0 || b.bottom > h
                                          : i->x < 0.0f || i->x > static_cast<float>(w) || i->y < 0.0f || i->y > static_cast<float>(h);
        if (crosses) Event_Perform(i, i, EVENT_OTHER, OTHER_INTERSECT_BOUNDARY);
    });
    if (!room->m_viewsEnabled) return;
    ViewArea areas[kRoomViewCount];
    bool visible[kRoomViewCount];
    for (int k = 0; k < kRoomViewCount; ++k) {
        visible[k] = room->m_pViews[k]->visible;
        // The areas are worked out before any view event runs, so an event that moves or hides a
        // view does not alter the tests of this step.
        if (visible[k]) areas[k] = AreaOf(*room->m_pViews[k]);
    }
    // One serial serves the walks of all views, so an instance made by the first view's event is
    // left out for the later views too.
    serial = Event_NewPass();
    for (int k = 0; k < kRoomViewCount; ++k) {
        if (!visible[k]) continue;
        const ViewArea& area = areas[k];
        Event_ForEachInstanceWithEvent(EVENT_OTHER, OTHER_OUTSIDE_VIEW0 + k, serial, [&area, k](CInstance* i) {
            if (OutsideView(i, area)) Event_Perform(i, i, EVENT_OTHER, OTHER_OUTSIDE_VIEW0 + k);
        });
    }
    serial = Event_NewPass();
    for (int k = 0; k < kRoomViewCount; ++k) {
        if (!visible[k]) continue;
        const ViewArea& area = areas[k];
        Event_ForEachInstanceWithEvent(EVENT_OTHER, OTHER_BOUNDARY_VIEW0 + k, serial, [&area, k](CInstance* i) {
            if (OnViewBoundary(i, area)) Event_Perform(i, i, EVENT_OTHER, OTHER_BOUNDARY_VIEW0 + k);
        });
    }
}

void HandleAsync()
{
    // Extensions and platform callbacks queue their maps on the same list.
    Async_DispatchRequests(Async_PerformEvent);
}

void Async_PerformEvent(int32_t number)
{
    // Other numbers return before the room's sequences see them as well as the instances.
    if (number < 60 || number == 65 || number > 75) return;
    // The room's sequence elements get the event first (only the system event reaches them).
    SequenceManager_PerformEvent(Run_Room, EVENT_OTHER, number);
    const int64_t serial = Event_NewPass();
    Event_ForEachInstanceWithEvent(EVENT_OTHER, number, serial,
                             [number](CInstance* i) { PerformEvent(i, i, i->i_objectIndex, EVENT_OTHER, number); });
}
