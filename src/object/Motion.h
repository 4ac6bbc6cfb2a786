// Instances moving: the motion phase's step of one instance, the motion commands behind the
// move_* built-ins (contact, outside, bounce, towards a point, snap, wrap, random place) and the
// linear and potential motion planners with their path forms. Every change of position,
// speed and direction goes through the instance's setters. "Free" is asked of the collision
// queries (object/PlaceQueries.h).
#pragma once

#include <cstdint>

class CInstance;
class CPath;

// The motion phase of the frame step calls this for every instance of the room's active list,
// in order, with the serial it took for the phase: friction and gravity, the step along the
// path (with the end-of-path event, other event 8, when the path reports an end and the
// instance is not newer than the serial), then the move by (hspeed, vspeed).
void Motion_StepInstance(CInstance* instance, int64_t serial);

// False (after the runtime error "current self is not an instance") when the caller of a
// built-in that moves self is not an instance.
bool Motion_SelfIsInstance(CInstance* self);

// ---- motion commands ----
// Steps of 1 unit in the direction (degrees) while the next place is free, at most the
// maximum rounded (1000 when it is 0 or less); only from a free place. Free means no instance
// at all (all) or no solid one.
void Command_MoveContact(CInstance* instance, float direction, float maximum, bool all);
// Steps of 1 unit while the instance is not free, at most as many as above.
void Command_MoveOutside(CInstance* instance, float direction, float maximum, bool all);
// When not free, back to the previous position; then the simple form reverses hspeed and/or
// vspeed by testing each axis, the advanced form searches free directions 10 degrees apart.
void Command_Bounce(CInstance* instance, bool advanced, bool solidOnly);
// hspeed and vspeed towards the point, then the speed (the direction kept).
void Command_MoveTowardsPoint(CInstance* instance, float x, float y, float speed);
// Each axis whose size is above 0 snapped to the nearest multiple (halves to even).
void Command_MoveSnap(CInstance* instance, float h, float v);
// move_wrap: round the current room's edges (nothing without a room).
void Motion_Wrap(CInstance* instance, bool horizontal, bool vertical, float margin);
// move_random: at most 100 tries at a random free place (on the snap grid) with the box inside
// the room; the instance stays where it is when none is free.
void Motion_MoveRandom(CInstance* instance, int32_t hsnap, int32_t vsnap);

// ---- motion planners ----
struct MotionPotentialSettings {
    float maxrot = 30.0f;   // largest turn in one step, also the turn on the spot
    float rotstep = 10.0f;  // between the directions tried
    float ahead = 3.0f;     // steps ahead a direction must be free
    bool onspot = true;     // turn by maxrot when no direction is possible
};
extern MotionPotentialSettings g_MotionPotential;
// mp_potential_settings: each real raised to at least 1.
void MotionPlan_SetPotential(float maxrot, float rotstep, float ahead, bool onspot);

// Degrees from the first point to the second, 0 to the right and 90 up the screen.
float MotionPlan_Direction(float x1, float y1, float x2, float y2);
// Free of the object's instances (obj other than -3), else free of all instances (checkall)
// or of solid ones.
bool MotionPlan_IsFree(CInstance* instance, float x, float y, int32_t obj, bool checkall);
// One step straight at the goal when the target is free; true when the goal lay within one
// step (moved or not).
bool MotionPlan_LinearStep(CInstance* instance, float gx, float gy, float stepsize, int32_t obj, bool checkall);
// One step of the potential planner; true when the goal lay within one step.
bool MotionPlan_PotentialStep(CInstance* instance, float gx, float gy, float stepsize, int32_t obj, bool checkall);
bool MotionPlan_TryDirection(CInstance* instance, float angle, float stepsize, int32_t obj, bool checkall);
// The path forms: the steps run on trial, the positions written into the path (straight,
// open); the instance is put back where it was. True when the goal was reached. A walk that
// would write more than kMotionPlanMaxPoints points gives up (false).
bool MotionPlan_LinearPath(CInstance* instance, CPath* path, float gx, float gy, float stepsize, int32_t obj, bool checkall);
bool MotionPlan_PotentialPath(CInstance* instance, CPath* path, float gx, float gy, float stepsize, float factor, int32_t obj,
                              bool checkall);
constexpr int32_t kMotionPlanMaxPoints = 1000000;
