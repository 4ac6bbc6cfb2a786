// The motion, path-start, motion-planning and motion-planning-grid built-ins of the game group.
// They read their arguments, check that self is an instance where they move it, and call the
// motion, path and grid routines.
#include "object/MotionBuiltins.h"

#include <cstring>

#include "gfx/BuiltinSupport.h"
#include "object/Grid.h"
#include "object/Motion.h"
#include "object/PathTable.h"
#include "value/Instance.h"
#include "vm/RuntimeError.h"

namespace {

// The parameter list shared by all handlers, so that each matches BuiltinHandler. Each parameter
// is marked as possibly unused because many handlers need only some of them.
#define MOTION_PARAMS                                                                                   \
    [[maybe_unused]] RValue *result, [[maybe_unused]] CInstance *self, [[maybe_unused]] CInstance *other, \
        [[maybe_unused]] int32_t argc, [[maybe_unused]] RValue *args

// Given as obj by the planner forms without an object, so that their checkall argument decides
// what blocks.
constexpr int32_t kAllInstances = -3;

// Short readers for argument i, counted from 0, as a float, a 32-bit integer or a flag.
float F(RValue* args, int32_t argc, int i) { return Arg_GetFloat(args, argc, i); }
int32_t I(RValue* args, int32_t argc, int i) { return Arg_GetInt32(args, argc, i); }
bool B(RValue* args, int32_t argc, int i) { return Arg_GetBool(args, argc, i); }

// Scripts get the answer as a real, 1 or 0.
void ReturnYesNo(RValue* result, bool yes) { Result_Real(result, yes ? 1.0 : 0.0); }

// ---- motion ----

void MoveRandom(MOTION_PARAMS)
{
    // Arguments are read before self is checked, here and in the other handlers that move self.
    // Braces keep the reads in order from left to right, which the arguments of a plain function
    // call would not guarantee.
    const int32_t snap[2] = {I(args, argc, 0), I(args, argc, 1)};
    if (Motion_SelfIsInstance(self)) Motion_MoveRandom(self, snap[0], snap[1]);
}

void MoveSnap(MOTION_PARAMS)
{
    const float snap[2] = {F(args, argc, 0), F(args, argc, 1)};
    if (Motion_SelfIsInstance(self)) Command_MoveSnap(self, snap[0], snap[1]);
}

void MoveTowardsPoint(MOTION_PARAMS)
{
    // The point's x and y, then the speed.
    const float p[3] = {F(args, argc, 0), F(args, argc, 1), F(args, argc, 2)};
    if (Motion_SelfIsInstance(self)) Command_MoveTowardsPoint(self, p[0], p[1], p[2]);
}

// One body for two built-ins: true lets any instance block, false only solid ones.
template <bool kAll>
void MoveContact(MOTION_PARAMS)
{
    const float p[2] = {F(args, argc, 0), F(args, argc, 1)};
    if (Motion_SelfIsInstance(self)) Command_MoveContact(self, p[0], p[1], kAll);
}

// kAll has the same sense as in MoveContact.
template <bool kAll>
void MoveOutside(MOTION_PARAMS)
{
    const float p[2] = {F(args, argc, 0), F(args, argc, 1)};
    if (Motion_SelfIsInstance(self)) Command_MoveOutside(self, p[0], p[1], kAll);
}

// The flag has the opposite sense to kAll above: here true is the solid form, so the table pairs
// MoveBounce<true> with MoveContact<false>.
template <bool kSolidOnly>
void MoveBounce(MOTION_PARAMS)
{
    const bool advanced = B(args, argc, 0);
    if (Motion_SelfIsInstance(self)) Command_Bounce(self, advanced, kSolidOnly);
}

void MoveWrap(MOTION_PARAMS)
{
    const bool horizontal = B(args, argc, 0), vertical = B(args, argc, 1);
    const float margin = F(args, argc, 2);
    if (Motion_SelfIsInstance(self)) Motion_Wrap(self, horizontal, vertical, margin);
}

void MotionSet(MOTION_PARAMS)
{
    const float p[2] = {F(args, argc, 0), F(args, argc, 1)};
    if (!Motion_SelfIsInstance(self)) return;
    // The direction goes first, so the new heading is already in place when SetSpeed runs.
    self->SetDirection(p[0]);
    self->SetSpeed(p[1]);
}

void MotionAdd(MOTION_PARAMS)
{
    const float p[2] = {F(args, argc, 0), F(args, argc, 1)};
    if (Motion_SelfIsInstance(self)) self->AddMotion(p[0], p[1]);
}

// ---- path start and the planners ----

void PathStart(MOTION_PARAMS)
{
    const int32_t path = I(args, argc, 0);
    const float speed = F(args, argc, 1);
    const int32_t endAction = I(args, argc, 2);
    const bool absolute = B(args, argc, 3);
    // The script's flag says absolute while StartPath takes the opposite sense, hence the
    // negation. The end action is the third script argument but the last one here.
    if (Motion_SelfIsInstance(self)) self->StartPath(path, speed, 1.0f, 0.0f, !absolute, endAction);
}

void PathEnd(MOTION_PARAMS)
{
    // Ending a path is a start with index -1 and speed 0, so both built-ins share one way into the
    // instance.
    if (Motion_SelfIsInstance(self)) self->StartPath(-1, 0.0f, 1.0f, 0.0f, true, 0);
}

// The step forms: (x, y, stepsize, checkall) avoid all or solid instances, the _object forms
// (x, y, stepsize, obj) only that object's.
template <bool kObject, bool (*kStep)(CInstance*, float, float, float, int32_t, bool)>
void PlanStep(MOTION_PARAMS)
{
    const float p[3] = {F(args, argc, 0), F(args, argc, 1), F(args, argc, 2)};
    // The fourth argument has two meanings: an object in the _object forms, the checkall flag in
    // the others.
    const int32_t obj = kObject ? I(args, argc, 3) : kAllInstances;
    // The object forms stop at kObject and do not read the argument as a flag. The true matters
    // only when a script passes -3 as the object: MotionPlan_IsFree then looks at checkall, and
    // all instances block.
    const bool checkall = kObject || B(args, argc, 3);
    // Without an instance the result is not written here.
    if (Motion_SelfIsInstance(self)) ReturnYesNo(result, kStep(self, p[0], p[1], p[2], obj, checkall));
}

// The path the path forms write into; null after the runtime error when it does not exist.
CPath* PlanPath(int32_t index)
{
    // Callers must return on null, as the planners use the path without a check.
    CPath* path = Path_Find(index);
    if (path == nullptr) VM_Error("Trying to assign to a non-existing path.");
    return path;
}

template <bool kObject>
void LinearPath(MOTION_PARAMS)
{
    const int32_t index = I(args, argc, 0);
    const float p[3] = {F(args, argc, 1), F(args, argc, 2), F(args, argc, 3)};
    // The path index in front moves this argument one place on from PlanStep, from 3 to 4.
    const int32_t obj = kObject ? I(args, argc, 4) : kAllInstances;
    const bool checkall = kObject || B(args, argc, 4);
    CPath* path = PlanPath(index);
    // The path is looked up first, so a missing one raises its own error and the test of self is
    // skipped: at most one of the two errors per call.
    if (path == nullptr || !Motion_SelfIsInstance(self)) return;
    ReturnYesNo(result, MotionPlan_LinearPath(self, path, p[0], p[1], p[2], obj, checkall));
}

template <bool kObject>
void PotentialPath(MOTION_PARAMS)
{
    const int32_t index = I(args, argc, 0);
    // The fourth value is the factor that limits the path's length against the straight distance;
    // it pushes the object or flag to argument 5.
    const float p[4] = {F(args, argc, 1), F(args, argc, 2), F(args, argc, 3), F(args, argc, 4)};
    const int32_t obj = kObject ? I(args, argc, 5) : kAllInstances;
    const bool checkall = kObject || B(args, argc, 5);
    CPath* path = PlanPath(index);
    if (path == nullptr || !Motion_SelfIsInstance(self)) return;
    ReturnYesNo(result, MotionPlan_PotentialPath(self, path, p[0], p[1], p[2], p[3], obj, checkall));
}

void PotentialSettings(MOTION_PARAMS)
{
    const float p[3] = {F(args, argc, 0), F(args, argc, 1), F(args, argc, 2)};
    // Self is not checked, because the settings belong to no instance and hold for all of them.
    MotionPlan_SetPotential(p[0], p[1], p[2], B(args, argc, 3));
}

// ---- motion-planning grids ----

void GridCreate(MOTION_PARAMS)
{
    // Like the other grid handlers, this one moves nothing and so does not ask whether self is an
    // instance.
    const int32_t p[6] = {I(args, argc, 0), I(args, argc, 1), I(args, argc, 2), I(args, argc, 3), I(args, argc, 4), I(args, argc, 5)};
    Result_Real(result, Grid_Create(p[0], p[1], p[2], p[3], p[4], p[5]));
}

// The id goes to the grid routine as the script gave it.
void GridDestroy(MOTION_PARAMS) { Grid_Destroy(I(args, argc, 0)); }
void GridClearAll(MOTION_PARAMS) { Grid_ClearAll(I(args, argc, 0)); }
void GridDraw(MOTION_PARAMS) { Grid_Draw(I(args, argc, 0)); }

// Clearing and adding a cell differ only in the routine called, so that routine is the template
// argument and is fixed when the table is built.
template <void (*kSet)(int32_t, int32_t, int32_t)>
void GridCell(MOTION_PARAMS)
{
    const int32_t p[3] = {I(args, argc, 0), I(args, argc, 1), I(args, argc, 2)};
    kSet(p[0], p[1], p[2]);
}

void GridGetCell(MOTION_PARAMS)
{
    const int32_t p[3] = {I(args, argc, 0), I(args, argc, 1), I(args, argc, 2)};
    Result_Real(result, Grid_GetCell(p[0], p[1], p[2]));
}

// The same pattern with five integers, for clearing and adding a rectangle.
template <void (*kSet)(int32_t, int32_t, int32_t, int32_t, int32_t)>
void GridRectangle(MOTION_PARAMS)
{
    const int32_t p[5] = {I(args, argc, 0), I(args, argc, 1), I(args, argc, 2), I(args, argc, 3), I(args, argc, 4)};
    kSet(p[0], p[1], p[2], p[3], p[4]);
}

void GridAddInstances(MOTION_PARAMS)
{
    const int32_t id = I(args, argc, 0), obj = I(args, argc, 1);
    const bool precise = B(args, argc, 2);
    CGrid* grid = Grid_Find(id);
    // An unknown grid ends the call quietly, before the instances are walked.
    if (grid == nullptr) return;
    CInstanceIterator it;
    // Self and other go along with obj, so the choice of instances can depend on who calls. The
    // walk ends at the first null, and instances that are not active are passed over.
    it.Init(obj, self, other, false);
    while (CInstance* instance = it.Next())
        if (instance->IsActive()) Grid_AddInstance(grid, instance, precise);
}

void GridPath(MOTION_PARAMS)
{
    const int32_t p[6] = {I(args, argc, 0), I(args, argc, 1), I(args, argc, 2), I(args, argc, 3), I(args, argc, 4), I(args, argc, 5)};
    const bool diagonal = B(args, argc, 6);
    // The script learns only whether a path was found, as 1 or 0.
    ReturnYesNo(result, Grid_Path(p[0], p[1], p[2], p[3], p[4], p[5], diagonal));
}

void GridToDsGrid(MOTION_PARAMS)
{
    const int32_t p[2] = {I(args, argc, 0), I(args, argc, 1)};
    Grid_ToDsGrid(p[0], p[1]);
}

#undef MOTION_PARAMS

// One row of the table. The argc must cover the highest argument its handler reads: MoveWrap reads
// 0 to 2 and has 3, GridPath reads 0 to 6 and has 7.
struct MotionBuiltin {
    const char* name;
    BuiltinHandler handler;
    int argc;
};

// In the order of the game group's table.
const MotionBuiltin kMotionBuiltins[] = {
    {"move_random", MoveRandom, 2},
    {"move_snap", MoveSnap, 2},
    {"move_towards_point", MoveTowardsPoint, 3},
    {"move_contact_solid", MoveContact<false>, 2},
    {"move_contact_all", MoveContact<true>, 2},
    {"move_outside_solid", MoveOutside<false>, 2},
    {"move_outside_all", MoveOutside<true>, 2},
    {"move_bounce_solid", MoveBounce<true>, 1},
    {"move_bounce_all", MoveBounce<false>, 1},
    {"move_wrap", MoveWrap, 3},
    {"motion_set", MotionSet, 2},
    {"motion_add", MotionAdd, 2},
    {"path_start", PathStart, 4},
    {"path_end", PathEnd, 0},
    {"mp_linear_step", PlanStep<false, MotionPlan_LinearStep>, 4},
    {"mp_linear_path", LinearPath<false>, 5},
    {"mp_linear_step_object", PlanStep<true, MotionPlan_LinearStep>, 4},
    {"mp_linear_path_object", LinearPath<true>, 5},
    {"mp_potential_settings", PotentialSettings, 4},
    {"mp_potential_step", PlanStep<false, MotionPlan_PotentialStep>, 4},
    {"mp_potential_path", PotentialPath<false>, 6},
    {"mp_potential_step_object", PlanStep<true, MotionPlan_PotentialStep>, 4},
    {"mp_potential_path_object", PotentialPath<true>, 6},
    {"mp_grid_create", GridCreate, 6},
    {"mp_grid_destroy", GridDestroy, 1},
    {"mp_grid_clear_all", GridClearAll, 1},
    {"mp_grid_clear_cell", GridCell<Grid_ClearCell>, 3},
    {"mp_grid_clear_rectangle", GridRectangle<Grid_ClearRectangle>, 5},
    {"mp_grid_add_cell", GridCell<Grid_AddCell>, 3},
    {"mp_grid_get_cell", GridGetCell, 3},
    {"mp_grid_add_rectangle", GridRectangle<Grid_AddRectangle>, 5},
    {"mp_grid_add_instances", GridAddInstances, 3},
    {"mp_grid_path", GridPath, 7},
    {"mp_grid_draw", GridDraw, 1},
    {"mp_grid_to_ds_grid", GridToDsGrid, 2},
};

}  // namespace

// Looks a name up by comparing it with each row in turn; upper and lower case count as different.
// Both output pointers are written without a check, so they must be valid.
bool Motion_FindBuiltin(const char* name, BuiltinHandler* handler, int* argc)
{
    for (const MotionBuiltin& b : kMotionBuiltins)
        if (std::strcmp(b.name, name) == 0) {
            *handler = b.handler;
            *argc = b.argc;
            return true;
        }
    // On a miss the handler and count are left as the caller had them, so only the returned flag
    // tells.
    return false;
}

void Motion_RegisterBuiltins()
{
    // Uses the same rows as Motion_FindBuiltin, in table order, so a built-in added to the table
    // is both registered and found without further change.
    for (const MotionBuiltin& b : kMotionBuiltins) Code_Function_Add(b.name, b.handler, b.argc);
}
