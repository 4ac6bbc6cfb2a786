/*
 * Moves one instance at a time: by its own speed in the frame step, by a single move command, or
 * by a planner. Commands that need a free place ask the collision queries before or between moves.
 * The planners build on each other, as the path forms run the step forms on the real instance,
 * record each position and then restore it. The potential planner takes its limits from
 * g_MotionPotential, which stays set between calls. Angles are degrees on a screen whose y grows
 * downwards, so sines are subtracted from y.
 */
#include "object/Motion.h"

#include <cmath>

#include "object/Events.h"
#include "object/ObjectHooks.h"
#include "object/Path.h"
#include "object/PlaceQueries.h"
#include "platform/Numeric.h"
#include "platform/Random.h"
#include "value/SpriteServices.h"
#include "value/Instance.h"
#include "vm/RuntimeError.h"

// Shared by all instances: MotionPlan_SetPotential writes it, and MotionPlan_TryDirection and
// MotionPlan_PotentialStep read it on each step. A change therefore affects every later potential
// step, whichever instance takes it.
MotionPotentialSettings g_MotionPotential;

namespace {

// Degrees to radians as the motion routines do it.
constexpr double kPi = 3.1415927;
// As the obj of a planner call this means no particular object, which makes MotionPlan_IsFree fall
// through to its checkall choice.
constexpr int32_t kAllInstances = -3;
constexpr int32_t kDefaultSteps = 1000;
constexpr int kMoveRandomTries = 100;
// 35 turns of 10 degrees reach 350, so each side of the bounce search covers every heading on the
// 10-degree grid except the starting one.
constexpr int kBounceAngles = 35;
// Counted in a row: MotionPlan_PotentialPath gives up on the 101st consecutive step that adds no
// length.
constexpr int kUnchangedStepsAllowed = 100;

// Nearest whole number, halves to even, clamped to the 32-bit range (NaN gives 0).
int32_t RoundToInt(double v) { return Numeric_ClampToInt32(std::nearbyint(v)); }

double Radians(double degrees) { return degrees * kPi / 180.0; }

// Free for the contact, outside and bounce commands.
bool FreeAt(CInstance* instance, float x, float y, bool all)
{
    // The two queries differ in what blocks: Place_Empty is given all instances, Place_Free looks
    // at solid ones only.
    return all ? Place_Empty(instance, x, y, kAllInstances) : Place_Free(instance, x, y);
}

// The steps of the contact and outside commands.
int32_t StepsFor(float maximum) { return maximum <= 0.0f ? kDefaultSteps : RoundToInt(maximum); }

// One draw of move_random along an axis of [from, to): a zero range has only its start.
float RandomOnAxis(int32_t from, int32_t to, int32_t snap)
{
    // Taken in 64 bits, as the difference of two 32-bit values can need 33.
    const int64_t range = static_cast<int64_t>(to) - from;
    int64_t n = from;
    if (range != 0) {
        const int64_t limit = INT32_MAX;
        // Clamped on both sides to fit the 32-bit argument of the draw. The sign is kept, so a
        // range that runs backwards (to below from) is passed on as a negative number.
        const int32_t r = static_cast<int32_t>(range > limit ? limit : range < -limit ? -limit : range);
        n += Random_Below(r);
    }
    // The snap grid is counted from 0, not from the start of the range. Floor goes downwards for
    // negatives too: with snap 16, 37 becomes 32 and -5 becomes -16.
    if (snap > 0) n = static_cast<int64_t>(snap * std::floor(static_cast<double>(n) / snap));
    return static_cast<float>(n);
}

// Ends the trial walks of the path planners: once a walk has begun, each way out of them must pass
// through here, or the instance would stay where the trial left it.
void PutBack(CInstance* instance, float x, float y, float direction)
{
    instance->SetPosition(x, y);
    instance->SetDirection(direction);
}

}  // namespace

void Motion_StepInstance(CInstance* instance, int64_t serial)
{
    // Most instances have no friction, gravity or path: the phase asks that here, without the calls.
    if (instance->friction != 0.0f || instance->gravity != 0.0f) instance->ApplyFrictionAndGravity();
    // The order of the conditions matters: UpdatePath runs for an instance newer than the serial
    // as well, and only its end-of-path event is held back.
    if (instance->m_pPathAndTimeline != nullptr && instance->UpdatePath() && instance->m_CreationSerial <= serial)
        Event_Perform(instance, instance, EVENT_OTHER, OTHER_END_OF_PATH);
    // Speeds are read after the path step and its event, so a speed changed by either already
    // counts in this step.
    instance->SetPosition(instance->x + instance->hspeed, instance->y + instance->vspeed);
}

bool Motion_SelfIsInstance(CInstance* self)
{
    // Null and any other kind of object take the same way out, through the error.
    if (self != nullptr && self->m_kind == OBJECT_KIND_INSTANCE) return true;
    VM_Error("current self is not an instance");
    return false;
}

// ---- motion commands ----

void Command_MoveContact(CInstance* instance, float direction, float maximum, bool all)
{
    // Rounding can leave no steps at all: a maximum of 0.4 gives 0, and 2.5 gives 2 because halves
    // go to even.
    const int32_t steps = StepsFor(maximum);
    const double a = Radians(direction);
    // Negated because y grows downwards: direction 90 gives dy = -1, one unit up the screen.
    const double dx = std::cos(a), dy = -std::sin(a);
    if (!FreeAt(instance, instance->x, instance->y, all)) return;
    for (int32_t k = 0; k < steps; ++k) {
        // Built from the position just stored, so each step starts at the last free place.
        const float nx = static_cast<float>(instance->x + dx), ny = static_cast<float>(instance->y + dy);
        // Stops before moving, which leaves the instance on the last free place, less than one
        // more step from contact.
        if (!FreeAt(instance, nx, ny, all)) return;
        instance->SetPosition(nx, ny);
    }
}

void Command_MoveOutside(CInstance* instance, float direction, float maximum, bool all)
{
    const int32_t steps = StepsFor(maximum);
    const double a = Radians(direction);
    const double dx = std::cos(a), dy = -std::sin(a);
    // The place is tested before each step, so a free instance does not move. When the steps run
    // out first, the instance stays where the last one took it, still not free.
    for (int32_t k = 0; k < steps && !FreeAt(instance, instance->x, instance->y, all); ++k)
        instance->SetPosition(static_cast<float>(instance->x + dx), static_cast<float>(instance->y + dy));
}

void Command_Bounce(CInstance* instance, bool advanced, bool solidOnly)
{
    const bool all = !solidOnly;
    // Remembered before the move back below, as the advanced form needs to know whether the
    // instance was touching something on entry.
    const bool wasFree = FreeAt(instance, instance->x, instance->y, all);
    if (!wasFree) instance->SetPosition(instance->xprevious, instance->yprevious);
    // Read after a possible move back, so all the tests below start from the restored position.
    const float x = instance->x, y = instance->y;
    if (advanced) {
        // The heading on the 10-degree grid: 47 becomes 50, while 45 becomes 40 because 4.5 rounds
        // to the even 4.
        const int32_t s = 10 * RoundToInt(instance->direction / 10.0f);
        // Each heading is probed one full step of the current speed away; places between are not
        // tested.
        const double length = instance->speed;
        auto freeTowards = [&](int32_t angle) {
            const double a = Radians(angle);
            return FreeAt(instance, static_cast<float>(x + std::cos(a) * length), static_cast<float>(y - std::sin(a) * length), all);
        };
        // The first free direction turning one way, then the other; the last one tried when
        // none is free.
        int32_t m = s, o = s;
        // Set when the very first turn of 10 degrees on that side is already free.
        bool downAtOnce = false, upAtOnce = false;
        for (int k = 1; k <= kBounceAngles; ++k) {
            m = s - 10 * k;
            if (freeTowards(m)) {
                downAtOnce = k == 1;
                break;
            }
        }
        for (int k = 1; k <= kBounceAngles; ++k) {
            o = s + 10 * k;
            if (freeTowards(o)) {
                upAtOnce = k == 1;
                break;
            }
        }
        // A free start with open headings right beside the course on both sides means nothing to
        // bounce off, so the direction is left alone.
        if (wasFree && downAtOnce && upAtOnce) return;
        // Mirrors the course on the surface lying between the two free headings. Falling right at
        // s = 320 on a floor, with m = 180 and o = 360 the first free ones, gives 180 + 360 + 180
        // - 320 = 400, the same heading as 40: up and right.
        instance->SetDirection(static_cast<float>(m + o + 180 - s));
        return;
    }
    // Copied before the setters run, so both tests and both reversals use the speeds from before
    // the bounce.
    const float h = instance->hspeed, v = instance->vspeed;
    const bool freeH = FreeAt(instance, x + h, y, all);
    const bool freeV = FreeAt(instance, x, y + v, all);
    bool reverseH = false, reverseV = false;
    if (freeH && freeV) {
        // Each axis alone is free but the two together are not: a corner is hit, and both speeds
        // turn round. When the diagonal is free as well, neither does.
        reverseH = reverseV = !FreeAt(instance, x + h, y + v, all);
    } else {
        reverseH = !freeH;
        reverseV = !freeV;
    }
    if (reverseH) instance->SetHSpeed(-h);
    if (reverseV) instance->SetVSpeed(-v);
}

void Command_MoveTowardsPoint(CInstance* instance, float x, float y, float speed)
{
    instance->SetHSpeed(x - instance->x);
    instance->SetVSpeed(y - instance->y);
    // Has to come last: the two lines above leave the whole distance as the speed. From (0, 0) to
    // (30, 40) that is 50, which a speed of 5 scales down to (3, 4).
    instance->SetSpeed(speed);
}

void Command_MoveSnap(CInstance* instance, float h, float v)
{
    float x = instance->x, y = instance->y;
    // With h = 16, x = 24 is 1.5 cells and goes to 32, and x = 40 is 2.5 cells and goes to 32 too.
    // The test for above 0 also keeps the division away from zero.
    if (h > 0.0f) x = h * std::nearbyint(x / h);
    if (v > 0.0f) y = v * std::nearbyint(y / v);
    instance->SetPosition(x, y);
}

void Motion_Wrap(CInstance* instance, bool horizontal, bool vertical, float margin)
{
    int32_t width = 0, height = 0;
    if (!Object_CurrentRoomSize(&width, &height)) return;
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    if (horizontal) {
        // One shift of the width plus both margins per call. In a room 640 wide with margin 16, x
        // = -20 becomes 652, which is within 656, so the next test does not send it back.
        if (instance->x < -margin) instance->SetPosition(w + instance->x + 2.0f * margin, instance->y);
        if (instance->x > w + margin) instance->SetPosition(instance->x - w - 2.0f * margin, instance->y);
    }
    if (vertical) {
        if (instance->y < -margin) instance->SetPosition(instance->x, h + instance->y + 2.0f * margin);
        if (instance->y > h + margin) instance->SetPosition(instance->x, instance->y - h - 2.0f * margin);
    }
}

void Motion_MoveRandom(CInstance* instance, int32_t hsnap, int32_t vsnap)
{
    int32_t width = 0, height = 0;
    if (!Object_CurrentRoomSize(&width, &height)) return;
    int32_t gx = 0, ax = width, gy = 0, ay = height;
    // Without a sprite or mask there is no box to keep inside, and the range stays the whole room.
    if (Sprite_FrameCount(instance->sprite_index) >= 0 || Sprite_FrameCount(instance->mask_index) >= 0) {
        // The range keeps the whole box inside the room wherever the instance lands.
        Place_UpdateBoundingBox(instance);
        const float x = instance->x, y = instance->y;
        // The distance from the box's left edge to the origin is the smallest x that keeps the
        // edge at 0 or more: x = 100 with the edge at 84 gives 16.
        gx = RoundToInt(x - static_cast<float>(instance->i_bbox_left));
        // The same for the right edge: width 640, x = 100 and the edge at 115 give 625.
        ax = RoundToInt(static_cast<float>(width) + x - static_cast<float>(instance->i_bbox_right));
        gy = RoundToInt(y - static_cast<float>(instance->i_bbox_top));
        ay = RoundToInt(static_cast<float>(height) + y - static_cast<float>(instance->i_bbox_bottom));
    }
    for (int attempt = 0; attempt < kMoveRandomTries; ++attempt) {
        // Both axes are drawn anew in each try; a blocked place is not searched around.
        const float nx = RandomOnAxis(gx, ax, hsnap);
        const float ny = RandomOnAxis(gy, ay, vsnap);
        if (Place_Free(instance, nx, ny)) {
            instance->SetPosition(nx, ny);
            return;
        }
    }
}

// ---- motion planners ----

void MotionPlan_SetPotential(float maxrot, float rotstep, float ahead, bool onspot)
{
    // At least 1: the search steps by rotstep and must end.
    g_MotionPotential.maxrot = maxrot < 1.0f ? 1.0f : maxrot;
    // PotentialStep counts up to 180 in these steps, so a value of 1 means at most 180 pairs of
    // headings in one step.
    g_MotionPotential.rotstep = rotstep < 1.0f ? 1.0f : rotstep;
    g_MotionPotential.ahead = ahead < 1.0f ? 1.0f : ahead;
    g_MotionPotential.onspot = onspot;
}

float MotionPlan_Direction(float x1, float y1, float x2, float y2)
{
    const float dx = x2 - x1, dy = y2 - y1;
    // Straight up or down is answered exactly, without atan2; two equal points give 0.
    if (dx == 0.0f) return dy > 0.0f ? 270.0f : dy < 0.0f ? 90.0f : 0.0f;
    const double a = std::atan2(dy, dx) * 180.0 / kPi;
    // Turns atan2's downward y into angles that grow up the screen: a target right and down at 45
    // degrees gives 315, one right and up gives 45.
    return static_cast<float>(a <= 0.0 ? -a : 360.0 - a);
}

bool MotionPlan_IsFree(CInstance* instance, float x, float y, int32_t obj, bool checkall)
{
    // A given object decides alone, and checkall has no say.
    if (obj != kAllInstances) return !Place_Meeting(instance, x, y, obj);
    return checkall ? Place_Empty(instance, x, y, kAllInstances) : Place_Free(instance, x, y);
}

bool MotionPlan_LinearStep(CInstance* instance, float gx, float gy, float stepsize, int32_t obj, bool checkall)
{
    const float x = instance->x, y = instance->y;
    if (x == gx && y == gy) return true;
    const float dx = gx - x, dy = gy - y;
    const float d = std::sqrt(dx * dx + dy * dy);
    // A goal within reach becomes the target itself, so the step neither overshoots nor misses it
    // by rounding.
    const bool within = stepsize >= d;
    // The offset scaled to the step: towards (30, 40) from the origin, d is 50 and a step of 5
    // lands on (3, 4).
    const float tx = within ? gx : x + dx * stepsize / d;
    const float ty = within ? gy : y + dy * stepsize / d;
    // A blocked target leaves both position and direction untouched, which is how
    // MotionPlan_LinearPath notices that the way is closed.
    if (MotionPlan_IsFree(instance, tx, ty, obj, checkall)) {
        instance->SetDirection(MotionPlan_Direction(x, y, tx, ty));
        instance->SetPosition(tx, ty);
    }
    return within;
}

bool MotionPlan_LinearPath(CInstance* instance, CPath* path, float gx, float gy, float stepsize, int32_t obj, bool checkall)
{
    // Written as a negation so that NaN is refused too. The path has not been touched yet at this
    // point.
    if (!(stepsize > 0.0f)) return false;
    const float x = instance->x, y = instance->y, direction = instance->direction;
    path->Clear();
    path->SetKind(kPathStraight);
    path->SetClosed(false);
    while (path->GetCount() < kMotionPlanMaxPoints) {
        const float px = instance->x, py = instance->y;
        // The position before each step is recorded, so the start comes first: a goal 12 away with
        // step 5 writes 0, 5, 10 and then 12.
        path->AddPoint(px, py, 100.0f);
        if (MotionPlan_LinearStep(instance, gx, gy, stepsize, obj, checkall)) {
            path->AddPoint(gx, gy, 100.0f);
            PutBack(instance, x, y, direction);
            return true;
        }
        // A step that did not move would meet the same obstacle again, as the goal and the
        // position are unchanged.
        if (instance->x == px && instance->y == py) break;
    }
    // The path keeps the points written so far, although the answer is false.
    PutBack(instance, x, y, direction);
    return false;
}

bool MotionPlan_TryDirection(CInstance* instance, float angle, float stepsize, int32_t obj, bool checkall)
{
    // An infinity stays infinite in the wrapping loops below and would never let them end.
    if (!std::isfinite(angle)) return false;
    float a = angle;
    while (a <= 0.0f) a += 360.0f;
    while (a >= 360.0f) a -= 360.0f;
    float current = instance->direction;
    if (!std::isfinite(current)) return false;
    while (current < 0.0f) current += 360.0f;
    while (current >= 360.0f) current -= 360.0f;
    // The shorter way round: 350 against 10 differs by 340, which counts as a turn of 20.
    float turn = std::fabs(a - current);
    if (turn > 180.0f) turn = 360.0f - turn;
    if (turn > g_MotionPotential.maxrot) return false;
    const double r = Radians(angle);
    const double c = std::cos(r), s = std::sin(r);
    const float x = instance->x, y = instance->y;
    const double ahead = g_MotionPotential.ahead;
    // Looks further than the step itself: ahead 3 and step 4 test the place 12 units off. Only
    // that place and the step's own end are tested, not the way between.
    if (!MotionPlan_IsFree(instance, static_cast<float>(x + c * ahead * stepsize), static_cast<float>(y - s * ahead * stepsize), obj,
                           checkall))
        return false;
    const float nx = static_cast<float>(x + c * stepsize), ny = static_cast<float>(y - s * stepsize);
    if (!MotionPlan_IsFree(instance, nx, ny, obj, checkall)) return false;
    instance->SetDirection(angle);
    instance->SetPosition(nx, ny);
    return true;
}

bool MotionPlan_PotentialStep(CInstance* instance, float gx, float gy, float stepsize, int32_t obj, bool checkall)
{
    const float x = instance->x, y = instance->y;
    if (x == gx && y == gy) return true;
    const float dx = gx - x, dy = gy - y;
    if (stepsize >= std::sqrt(dx * dx + dy * dy)) {
        // The last step goes straight to the goal without regard to maxrot, and the answer is true
        // even when the goal is blocked.
        if (MotionPlan_IsFree(instance, gx, gy, obj, checkall)) {
            instance->SetDirection(MotionPlan_Direction(x, y, gx, gy));
            instance->SetPosition(gx, gy);
        }
        return true;
    }
    const float h = MotionPlan_Direction(x, y, gx, gy);
    // Fans out from the goal's heading h: with rotstep 10 the order is h, h - 10, h + 10, h - 20
    // and so on up to 170 either way. The first that works wins, so the smallest detour is taken.
    for (float s = 0.0f; s < 180.0f; s += g_MotionPotential.rotstep) {
        if (MotionPlan_TryDirection(instance, h - s, stepsize, obj, checkall)) return false;
        if (MotionPlan_TryDirection(instance, h + s, stepsize, obj, checkall)) return false;
    }
    // Only headings within maxrot of the current direction are accepted, so turning in place
    // brings others within reach of the next step.
    if (g_MotionPotential.onspot) instance->SetDirection(instance->direction + g_MotionPotential.maxrot);
    return false;
}

bool MotionPlan_PotentialPath(CInstance* instance, CPath* path, float gx, float gy, float stepsize, float factor, int32_t obj,
                              bool checkall)
{
    // A factor below 1 would allow less than the straight distance. NaN fails both comparisons and
    // is refused as well.
    if (!(factor >= 1.0f) || !(stepsize > 0.0f)) return false;
    const float x = instance->x, y = instance->y, direction = instance->direction;
    const float dx = gx - x, dy = gy - y;
    // The longest detour accepted: a goal 100 away with factor 4 gives up once the path is longer
    // than 400.
    const float limit = std::sqrt(dx * dx + dy * dy) * factor;
    path->Clear();
    path->SetKind(kPathStraight);
    path->SetClosed(false);
    path->AddPoint(x, y, 100.0f);
    float previous = path->GetLength();
    int unchanged = 0;
    while (!MotionPlan_PotentialStep(instance, gx, gy, stepsize, obj, checkall)) {
        // Turning on the spot adds the same position again.
        path->AddPoint(instance->x, instance->y, 100.0f);
        const float t = path->GetLength();
        if (t > limit || path->GetCount() >= kMotionPlanMaxPoints) {
            PutBack(instance, x, y, direction);
            return false;
        }
        // Length is the measure of progress. An instance that only turns, or is stuck, adds none,
        // and without this count it would go on until the point limit.
        if (t == previous) {
            if (++unchanged > kUnchangedStepsAllowed) {
                PutBack(instance, x, y, direction);
                return false;
            }
        } else {
            // Any step that moves starts the count afresh.
            unchanged = 0;
        }
        previous = t;
    }
    path->AddPoint(gx, gy, 100.0f);
    PutBack(instance, x, y, direction);
    return true;
}
