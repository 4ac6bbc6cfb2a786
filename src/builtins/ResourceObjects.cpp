// The resource group's script, path, timeline, object and room built-ins over the script, path,
// object and room tables. Timelines are not loaded yet, so theirs give the answers the group
// gives for an index that names nothing.
#include <cstdint>
#include <vector>

#include "builtins/BuiltinSupport.h"
#include "builtins/GameHooks.h"
#include "builtins/ResourceHandlers.h"
#include "object/EventLists.h"
#include "object/ObjectResource.h"
#include "object/Path.h"
#include "object/PathTable.h"
#include "platform/Console.h"
#include "platform/MemoryManager.h"
#include "room/Cameras.h"
#include "room/Room.h"
#include "room/RoomTable.h"
#include "sequence/Sequences.h"
#include "sequence/TimeLine.h"
#include "value/Array.h"
#include "value/ScriptRef.h"
#include "vm/Interpreter.h"
#include "vm/InterpreterSupport.h"
#include "vm/RuntimeError.h"
#include "vm/ScriptTable.h"

namespace {

// ---- scripts ----

void F_ScriptExists(BUILTIN_ARGS) { Result_Real(result, Script_Exists(ARG_INT(0)) ? 1 : 0); }

// Takes either a function object or a number. An object answers with its m_tag, and one whose tag
// is null leaves the result as it came in. A number is sorted by range: from kCallIndexScriptBase
// up it is a script, from 0 up to the built-in count it is a built-in, and a negative number or
// one in the gap between the ranges reads "<unknown>".
void F_ScriptGetName(BUILTIN_ARGS)
{
    // The object test comes before ARG_INT, so that a function object is answered from its own tag
    // and not read as an index.
    if (argc > 0 && RValue_IsFunctionObject(&args[0])) {
        const char* name = static_cast<const CScriptRef*>(args[0].pObj)->m_tag;
        if (name != nullptr) Result_Text(result, name);
        return;
    }
    const int32_t n = ARG_INT(0);
    if (n >= kCallIndexScriptBase) {
        Result_Text(result, Script_GetName(n));
    } else if (n >= 0 && n < Code_Function_Count()) {
        const char* name = nullptr;
        Code_Function_GetInfo(n, &name, nullptr, nullptr);
        Result_Text(result, name);
    } else {
        Result_Text(result, "<unknown>");
    }
}

// Runs built-in or script index with the values (the caller keeps them); false when the index
// names neither.
bool ExecuteIndex(int32_t index, CInstance* self, CInstance* other, int32_t count, RValue* values, RValue* result)
{
    // Built-ins and scripts share one number space, with the built-ins at its low end. A
    // built-in's handler gets the caller's values directly, without copies, and writes straight
    // into result.
    if (index >= 0 && index < Code_Function_Count()) {
        const BuiltinFunctionEntry* entry = Code_Function_Entry(index);
        // This local lives until the return below, so it spans the whole handler call.
        CurrentBuiltinNameScope name(entry->name);
        entry->handler(result, self, other, count, values);
        return true;
    }
    // Script_Find counts from 0 while Script_Perform takes the full call index:
    // kCallIndexScriptBase + 3 is looked up as 3 but performed as kCallIndexScriptBase + 3.
    // Testing here, before anything is allocated, lets the caller report a bad index with the
    // result untouched.
    if (index < kCallIndexScriptBase || Script_Find(index - kCallIndexScriptBase) == nullptr) return false;
    // The script takes its own references to the arguments and releases them.
    auto* copies = static_cast<RValue*>(QV_ALLOC(sizeof(RValue) * static_cast<size_t>(count > 0 ? count : 1), true));
    // Each copy holds a reference of its own, which balances the release made by the script.
    // Handing over values itself would release what the caller still owns.
    for (int32_t i = 0; i < count; ++i) RValue_Copy(&copies[i], &values[i]);
    RValue answer;
    RValue_InitUndefined(&answer);
    // Frees the block alone. The elements' references have gone to the script by then, so
    // releasing them here would drop them twice. As a destructor it also runs when an exception
    // unwinds through the call.
    struct Free {
        RValue* block;
        ~Free() { QV_FREE(block); }
    } freeCopies{copies};
    Script_Perform(index, self, other, count, &answer, copies);
    // The old result is released after the script has run, not before, and answer's contents then
    // move into its place. answer is not released afterwards, because result now owns what it
    // held.
    RValue_Release(result);
    *result = answer;
    return true;
}

// Argument 0 is the index and the rest are passed on: with argc 3, count is 2 and the values start
// at args + 1. With nothing to pass, the values pointer is null.
void F_ScriptExecute(BUILTIN_ARGS)
{
    const int32_t index = ARG_INT(0);
    const int32_t count = argc > 1 ? argc - 1 : 0;
    if (!ExecuteIndex(index, self, other, count, count > 0 ? args + 1 : nullptr, result)) VM_Error("Trying to execute non-existing script.");
}

// Arguments are the callable, an array of values, and optionally an offset into that array and a
// count. The slice is settled first, then copied, then passed either to Method_Call or to
// ExecuteIndex. A second argument that is not an array counts as an empty one, so the call is made
// with no values.
void F_ScriptExecuteExt(BUILTIN_ARGS)
{
    const RefDynamicArrayOfRValue* a = argc >= 2 && args[1].Kind() == VALUE_ARRAY ? args[1].pArray : nullptr;
    int64_t n = a != nullptr ? a->m_length : 0;
    int64_t offset = 0;
    if (argc >= 3) {
        offset = ARG_INT(2);
        // An offset equal to the length is accepted and leaves nothing to pass. For an array of 5,
        // offsets 0 to 5 are in range.
        if (offset < 0 || offset > n) {
            VM_Error("array base offset %d is out of range 0..%d", static_cast<int32_t>(offset), static_cast<int32_t>(n));
            // Carried on with the offset kept inside the array.
            offset = offset < 0 ? 0 : n;
        }
        // From here n is the number of elements left after the offset, which the count below may
        // lower but not raise.
        n -= offset;
    }
    if (argc >= 4) {
        const int64_t count = ARG_INT(3);
        // With 5 elements and offset 2, n is 3: a count of 2 passes elements 2 and 3, a count of
        // 10 still passes three, and a negative count passes none.
        if (count < n) n = count < 0 ? 0 : count;
    }
    // Stays null when there is nothing to pass; the copy loop then makes no rounds and never reads
    // it.
    RValue* values = a != nullptr && n > 0 ? a->m_Array + offset : nullptr;
    // The elements stay alive while they are used, whatever the call does to the array.
    std::vector<RValue> held(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) RValue_Copy(&held[static_cast<size_t>(i)], &values[i]);
    // Declared after held and therefore destroyed before it, so the references are given back
    // while the vector's storage still exists. This covers the early return after Method_Call too.
    struct Release {
        std::vector<RValue>& values;
        ~Release()
        {
            for (RValue& v : values) RValue_Release(&v);
        }
    } release{held};
    // A function object goes through Method_Call just when this game flag is set; otherwise
    // argument 0 is read as an index like any other value.
    if ((Game_InfoFlags() & 0x8000u) != 0 && RValue_IsFunctionObject(&args[0])) {
        // Method_Call wants an array of pointers, where ExecuteIndex takes the values in one row.
        // The pointers stay valid because held is not resized after this point.
        std::vector<RValue*> pointers(static_cast<size_t>(n));
        for (int64_t i = 0; i < n; ++i) pointers[static_cast<size_t>(i)] = &held[static_cast<size_t>(i)];
        Method_Call(self, other, result, static_cast<int32_t>(n), &args[0], pointers.data());
        return;
    }
    const int32_t index = ARG_INT(0);
    if (!ExecuteIndex(index, self, other, static_cast<int32_t>(n), held.data(), result)) VM_Error("Trying to execute non-existing script.");
}

// ---- paths ----

CPath* PathArg(RValue* args, int32_t argc) { return Path_Find(Arg_GetInt32(args, argc, 0)); }

void F_PathName(BUILTIN_ARGS) { Result_Text(result, Path_GetName(ARG_INT(0))); }
void F_PathExists(BUILTIN_ARGS) { Result_Real(result, Path_Exists(ARG_INT(0)) ? 1 : 0); }

// Picks at compile time which property F_PathGetter reads, so each built-in name gets its own
// instance of one shared body.
enum class PathField { Length, Kind, Closed, Precision, Number };

template <PathField F>
void F_PathGetter(BUILTIN_ARGS)
{
    const CPath* p = PathArg(args, argc);
    if (p == nullptr) {
        // A missing path reads as not closed, 0, while the other fields answer -1.
        Result_Real(result, F == PathField::Closed ? 0 : -1);
        return;
    }
    switch (F) {
    case PathField::Length: Result_Real(result, p->GetLength()); break;
    case PathField::Kind: Result_Real(result, p->GetKind()); break;
    case PathField::Closed: Result_Real(result, p->GetClosed() ? 1 : 0); break;
    case PathField::Precision: Result_Real(result, p->GetPrecision()); break;
    case PathField::Number: Result_Real(result, p->GetCount()); break;
    }
}

// Shared by the getters that take a point's index and those that take a position along the path.
enum class PointField { X, Y, Speed };

// A control point's field by its index (an index outside the points reads 0).
template <PointField F>
void F_PathGetPoint(BUILTIN_ARGS)
{
    const CPath* p = PathArg(args, argc);
    const int32_t n = ARG_INT(1);
    // A missing path answers -1, which differs from the 0 read for an index outside an existing
    // path's points.
    if (p == nullptr) {
        Result_Real(result, -1);
        return;
    }
    const PathPoint& point = p->GetPoint(n);
    Result_Real(result, F == PointField::X ? point.x : F == PointField::Y ? point.y : point.speed);
}

// A field at a position 0 to 1 along the path.
template <PointField F>
void F_PathGetAt(BUILTIN_ARGS)
{
    const CPath* p = PathArg(args, argc);
    // The position is read before the path is tested, so the argument is converted even when the
    // path is missing. The path setters below keep the same order.
    const float t = ARG_FLOAT(1);
    if (p == nullptr) {
        Result_Real(result, -1);
        return;
    }
    Result_Real(result, F == PointField::X ? p->GetX(t) : F == PointField::Y ? p->GetY(t) : p->GetSpeed(t));
}

void F_PathSetKind(BUILTIN_ARGS)
{
    CPath* p = PathArg(args, argc);
    const int32_t kind = ARG_INT(1);
    if (p != nullptr) p->SetKind(kind);
}

void F_PathSetPrecision(BUILTIN_ARGS)
{
    CPath* p = PathArg(args, argc);
    const int32_t precision = ARG_INT(1);
    if (p != nullptr) p->SetPrecision(precision);
}

void F_PathSetClosed(BUILTIN_ARGS)
{
    CPath* p = PathArg(args, argc);
    const bool closed = ARG_BOOL(1);
    if (p != nullptr) p->SetClosed(closed);
}

void F_PathAdd(BUILTIN_ARGS) { Result_Real(result, Path_Add()); }

void F_PathDuplicate(BUILTIN_ARGS)
{
    const int32_t index = ARG_INT(0);
    // The result is set before the error is raised, so it already holds 0 if VM_Error does not
    // come back. F_PathDelete does the same.
    Result_Real(result, 0);
    if (!Path_Exists(index)) {
        VM_Error("Trying to duplicate non-existing path.");
        return;
    }
    Result_Real(result, Path_Duplicate(index));
}

void F_PathAssign(BUILTIN_ARGS)
{
    // The path written to comes first and the one copied from second, the same order as in
    // F_RoomAssign.
    const int32_t target = ARG_INT(0), source = ARG_INT(1);
    if (!Path_Assign(target, source)) VM_Error("Error assigning a path.");
}

void F_PathAppend(BUILTIN_ARGS)
{
    CPath* p = PathArg(args, argc);
    const CPath* appended = Path_Find(ARG_INT(1));
    // The path being extended is tested first, so when both are missing the error names that one.
    if (p == nullptr) {
        VM_Error("Appending to non-existing path.");
    } else if (appended == nullptr) {
        VM_Error("Appending a non-existing path.");
    } else {
        p->Append(appended);
    }
}

void F_PathDelete(BUILTIN_ARGS)
{
    const int32_t index = ARG_INT(0);
    Result_Real(result, 0);
    if (!Path_Exists(index)) {
        VM_Error("Trying to delete non-existing path.");
        return;
    }
    Result_Real(result, Path_Delete(index) ? 1 : 0);
}

void F_PathAddPoint(BUILTIN_ARGS)
{
    CPath* p = PathArg(args, argc);
    const float x = ARG_FLOAT(1), y = ARG_FLOAT(2), speed = ARG_FLOAT(3);
    if (p != nullptr) p->AddPoint(x, y, speed);
}

// path_insert_point and path_change_point: path, point index, x, y, speed.
template <bool Insert>
void F_PathPlacePoint(BUILTIN_ARGS)
{
    CPath* p = PathArg(args, argc);
    const int32_t n = ARG_INT(1);
    const float x = ARG_FLOAT(2), y = ARG_FLOAT(3), speed = ARG_FLOAT(4);
    if (p == nullptr) return;
    // Insert is a template argument, so each instance has one fixed branch; both share the
    // argument layout read above.
    if (Insert) {
        p->InsertPoint(n, x, y, speed);
    } else {
        p->ChangePoint(n, x, y, speed);
    }
}

void F_PathDeletePoint(BUILTIN_ARGS)
{
    CPath* p = PathArg(args, argc);
    const int32_t n = ARG_INT(1);
    if (p != nullptr) p->DeletePoint(n);
}

// The path's own operations without arguments.
template <void (CPath::*Op)()>
void F_PathOp(BUILTIN_ARGS)
{
    // Op is a pointer to a member function given as a template argument, so a further operation
    // without arguments needs just a table entry. A missing path is passed over without an error.
    if (CPath* p = PathArg(args, argc)) (p->*Op)();
}

void F_PathRotate(BUILTIN_ARGS)
{
    CPath* p = PathArg(args, argc);
    const float angle = ARG_FLOAT(1);
    if (p != nullptr) p->Rotate(angle);
}

// The counterpart of F_PathOp for operations with two numbers, taken from arguments 1 and 2.
template <void (CPath::*Op)(float, float)>
void F_PathPairOp(BUILTIN_ARGS)
{
    CPath* p = PathArg(args, argc);
    const float x = ARG_FLOAT(1), y = ARG_FLOAT(2);
    if (p != nullptr) (p->*Op)(x, y);
}

// Rooms of a missing index.
void F_MissingNothing(BUILTIN_ARGS) {}

// ---- timelines ----

void F_TimelineName(BUILTIN_ARGS) { Result_Text(result, TimeLine_Name(ARG_INT(0))); }

void F_TimelineExists(BUILTIN_ARGS) { Result_Real(result, TimeLine_Exists(ARG_INT(0)) ? 1 : 0); }

void F_TimelineAdd(BUILTIN_ARGS) { Result_Real(result, TimeLine_Add()); }

void F_TimelineDelete(BUILTIN_ARGS)
{
    const int32_t index = ARG_INT(0);
    Result_Real(result, 0);
    if (!TimeLine_Exists(index)) VM_Error("Trying to delete non-existing timeline.");
    Result_Real(result, TimeLine_Delete(index) ? 1 : 0);
}

void F_TimelineClear(BUILTIN_ARGS)
{
    // TimeLine_Data gives null for an index without a timeline, and the call then does nothing and
    // raises no error.
    if (CTimeLine* t = TimeLine_Data(ARG_INT(0))) t->Clear();
}

void F_TimelineMomentClear(BUILTIN_ARGS)
{
    if (CTimeLine* t = TimeLine_Data(ARG_INT(0))) t->DeleteMoment(ARG_INT(1));
}

void F_TimelineMomentAddScript(BUILTIN_ARGS)
{
    CTimeLine* t = TimeLine_Data(ARG_INT(0));
    if (t == nullptr) return;
    const int32_t step = ARG_INT(1);
    int32_t script = ARG_INT(2);
    // A script named by its call index is the same script.
    if (script >= kCallIndexScriptBase) script -= kCallIndexScriptBase;
    // A step that has no moment gets a new one, and a step that has one gets its script replaced,
    // so a second call for the same step does not add another moment. Script kCallIndexScriptBase
    // + 7 arrives here as 7, the same as a plain 7.
    if (t->FindMomentIndex(step) == -1) t->InsertMoment(step, script);
    else t->SetMomentScript(step, script);
}

void F_TimelineSize(BUILTIN_ARGS)
{
    const CTimeLine* t = TimeLine_Data(ARG_INT(0));
    Result_Real(result, t != nullptr ? t->GetMomentCount() : -1);
}

void F_TimelineMaxMoment(BUILTIN_ARGS)
{
    const CTimeLine* t = TimeLine_Data(ARG_INT(0));
    // Reads the time of the last moment, index GetMomentCount() - 1, as the greatest, which relies
    // on the moments being held in rising order of step. A missing timeline answers -1.
    Result_Real(result, t != nullptr ? t->GetTime(t->GetMomentCount() - 1) : -1);
}

void F_TimelineMomentAdd(BUILTIN_ARGS) { DebugConsole->Output("timeline_moment_add :: deprecated function\n"); }

// ---- objects ----

CObjectResource* ObjectArg(RValue* args, int32_t argc) { return Object_Lookup(Arg_GetInt32(args, argc, 0)); }

void F_ObjectName(BUILTIN_ARGS)
{
    const CObjectResource* object = ObjectArg(args, argc);
    // The same text answers for a missing object and for one without a name.
    Result_Text(result, object != nullptr && object->m_pName != nullptr ? object->m_pName : "<undefined>");
}

void F_ObjectExists(BUILTIN_ARGS) { Result_Real(result, ObjectArg(args, argc) != nullptr ? 1 : 0); }

enum class ObjectField { Sprite, Mask, Parent };

// One body for three fields; a missing object reads -1.
template <ObjectField F>
void F_ObjectGetIndex(BUILTIN_ARGS)
{
    const CObjectResource* o = ObjectArg(args, argc);
    Result_Real(result, o == nullptr ? -1 : F == ObjectField::Sprite ? o->m_spriteIndex : F == ObjectField::Mask ? o->m_maskIndex : o->m_parentIndex);
}

// Any field other than Sprite writes the mask, so Parent must not be used here. A new parent also
// means relinking the child lists and events, which F_ObjectSetParent does.
template <ObjectField F>
void F_ObjectSetIndex(BUILTIN_ARGS)
{
    CObjectResource* o = ObjectArg(args, argc);
    const int32_t value = ARG_INT(1);
    if (o == nullptr) return;
    (F == ObjectField::Sprite ? o->m_spriteIndex : o->m_maskIndex) = value;
}

// Flag is the mask of the bit to read; the result is 0 both for a clear bit and for a missing
// object.
template <uint32_t Flag>
void F_ObjectGetFlag(BUILTIN_ARGS)
{
    const CObjectResource* o = ObjectArg(args, argc);
    Result_Real(result, o != nullptr && (o->m_flags & Flag) != 0 ? 1 : 0);
}

template <uint32_t Flag>
void F_ObjectSetFlag(BUILTIN_ARGS)
{
    CObjectResource* o = ObjectArg(args, argc);
    const bool on = ARG_BOOL(1);
    if (o == nullptr) return;
    // Changes the one bit and keeps its neighbours: with flags 0101 and Flag 0010, on gives 0111
    // and off gives 0101.
    o->m_flags = on ? o->m_flags | Flag : o->m_flags & ~Flag;
}

// Physics has a field of its own instead of a bit in m_flags, so F_ObjectGetFlag cannot serve it.
void F_ObjectGetPhysics(BUILTIN_ARGS)
{
    const CObjectResource* o = ObjectArg(args, argc);
    Result_Real(result, o != nullptr && o->m_physicsEnabled ? 1 : 0);
}

// Walks up the parents by index. With 3 under 2 and 2 under 1, asking whether 1 is an ancestor of
// 3 compares 2, steps to object 2, then compares 1 and answers 1. The comparison is with the
// parent's index, so an object at the top of its chain is not its own ancestor.
void F_ObjectIsAncestor(BUILTIN_ARGS)
{
    const CObjectResource* o = ObjectArg(args, argc);
    const int32_t candidate = ARG_INT(1);
    bool ancestor = false;
    // A parent chain is as long as the table at most; a longer walk has met a circle.
    for (int32_t steps = Object_Count() + 1; o != nullptr && steps-- > 0;) {
        if (o->m_parentIndex == candidate) {
            ancestor = true;
            break;
        }
        // A parent index that names no object gives null, which ends the loop with the answer
        // still 0.
        const CObjectResource* parent = Object_Lookup(o->m_parentIndex);
        // An object that is its own parent ends the walk at once, without using up the step limit.
        if (parent == o) break;
        o = parent;
    }
    Result_Real(result, ancestor ? 1 : 0);
}

// Takes the object out of its parent's child table, where it is keyed by its own index, and clears
// the pointer. m_parentIndex is left as it was, so the caller has to set it to match.
void Unlink(CObjectResource* object)
{
    if (object->m_pParent != nullptr) object->m_pParent->m_children.DeleteSlot(object->m_pParent->m_children.FindSlot(object->m_index));
    object->m_pParent = nullptr;
}

// Keeps four things in step: the object's m_parentIndex and m_pParent, the parent's m_children,
// and the inherited events. Inherited events are dropped first, the links are changed, the event
// lists are rebuilt, and the events are inherited again from whichever parent is then set. Naming
// the object itself as parent returns before any of this.
void F_ObjectSetParent(BUILTIN_ARGS)
{
    const int32_t index = ARG_INT(0), parent = ARG_INT(1);
    CObjectResource* object = Object_Lookup(index);
    if (index == parent || object == nullptr) return;
    // Must come before the links change, so that events taken from the old parent do not stay on
    // under the new one.
    object->DropInheritedEvents();
    // Any negative index means no parent and is stored as -1.
    if (parent < 0) {
        Unlink(object);
        object->m_parentIndex = -1;
        Object_BuildEventLists();
    } else if (CObjectResource* p = Object_Lookup(parent); p == nullptr) {
        VM_Error("Setting a non-existing parent.");
    } else if (p->IsDescendantOf(index)) {
        // If 2 is already under 1, making 2 the parent of 1 would close a circle: p is then object
        // 2, a descendant of index 1, and the change is refused with the old links kept.
        VM_Error("Creating a cycle in the parent relation.");
    } else {
        // Unlink needs the old m_pParent, so it runs before the pointer is overwritten; otherwise
        // the former parent would keep this object among its children.
        Unlink(object);
        object->m_parentIndex = parent;
        object->m_pParent = p;
        // Keyed by the object's own index, which is what Unlink searches for later.
        p->m_children.Insert(index, object);
        Object_BuildEventLists();
    }
    // Reached from the error branches too when VM_Error returns. The old parent is still linked
    // there, so the events dropped at the start are inherited from it again.
    object->InheritEvents();
}

void F_ObjectAdd(BUILTIN_ARGS) { Result_Real(result, Object_CreateInternal()); }

void F_ObjectDelete(BUILTIN_ARGS)
{
    const int32_t index = ARG_INT(0);
    // Tested before Object_Delete, so that a missing object gives 0 and an error instead of
    // reaching the table.
    if (Object_Lookup(index) == nullptr) {
        Result_Real(result, 0);
        VM_Error("Trying to delete non-existing object.");
        return;
    }
    Object_Delete(index);
    Result_Real(result, 1);
}

void F_ObjectEventClear(BUILTIN_ARGS)
{
    const CObjectResource* o = ObjectArg(args, argc);
    const int32_t type = ARG_INT(1), subType = ARG_INT(2);
    if (o != nullptr && o->GetOwnEvent(type, subType) != nullptr) Object_BuildEventLists();
}

void F_ObjectEventAdd(BUILTIN_ARGS) { DebugConsole->Output("object_event_add :: deprecated function\n"); }

// ---- rooms ----

CRoom* RoomArg(RValue* args, int32_t argc) { return Room_Find(Arg_GetInt32(args, argc, 0)); }

void F_RoomName(BUILTIN_ARGS) { Result_Text(result, Room_GetName(ARG_INT(0))); }
void F_RoomExists(BUILTIN_ARGS) { Result_Real(result, Room_Exists(ARG_INT(0)) ? 1 : 0); }

template <bool Height>
void F_RoomSetSize(BUILTIN_ARGS)
{
    CRoom* r = RoomArg(args, argc);
    const int32_t value = ARG_INT(1);
    // Both branches name a member, so the conditional can be assigned to and writes the chosen
    // field of the room.
    if (r != nullptr) (Height ? r->m_height : r->m_width) = value;
}

void F_RoomSetCaption(BUILTIN_ARGS)
{
    CRoom* r = RoomArg(args, argc);
    const char* caption = ARG_TEXT(1);
    if (r == nullptr) return;
    // The room owns its caption: the old text is freed and a copy of the new one stored, so the
    // room does not depend on how long the argument's text lives.
    QV_FREE(r->m_pCaption);
    r->m_pCaption = Room_CopyText(caption);
}

void F_RoomSetPersistent(BUILTIN_ARGS)
{
    CRoom* r = RoomArg(args, argc);
    const bool on = ARG_BOOL(1);
    if (r != nullptr) r->m_persistent = on;
}

void F_RoomSetBackgroundColour(BUILTIN_ARGS)
{
    CRoom* r = RoomArg(args, argc);
    const int32_t colour = ARG_INT(1);
    const bool show = ARG_BOOL(2);
    if (r == nullptr) return;
    r->m_colour = colour;
    r->m_showColour = show;
}

void F_RoomSetViewEnabled(BUILTIN_ARGS)
{
    CRoom* r = RoomArg(args, argc);
    const bool on = ARG_BOOL(1);
    if (r != nullptr) r->m_viewsEnabled = on;
}

// The view of argument 1 of the room of argument 0, or null.
CView* ViewArg(RValue* args, int32_t argc)
{
    CRoom* r = RoomArg(args, argc);
    const int32_t view = Arg_GetInt32(args, argc, 1);
    // The range is tested before the table is read, so view -1 or kRoomViewCount gives null
    // instead of reading outside it. An entry may itself be null, so callers make one test for a
    // missing room, a bad index and an absent view.
    return r != nullptr && view >= 0 && view < kRoomViewCount ? r->m_pViews[view] : nullptr;
}

void F_RoomGetViewport(BUILTIN_ARGS)
{
    const CView* v = ViewArg(args, argc);
    // Made before the view is tested, so a missing view still answers with an array of 5, its
    // elements left as Result_NewArray made them.
    RefDynamicArrayOfRValue* a = Result_NewArray(result, 5);
    if (v == nullptr || a == nullptr) return;
    // The elements follow the order F_RoomSetViewport takes from argument 2 on: visible, x, y,
    // width, height.
    RValue_InitReal(&a->m_Array[0], v->visible ? 1 : 0);
    RValue_InitReal(&a->m_Array[1], v->portX);
    RValue_InitReal(&a->m_Array[2], v->portY);
    RValue_InitReal(&a->m_Array[3], v->portWidth);
    RValue_InitReal(&a->m_Array[4], v->portHeight);
}

void F_RoomSetViewport(BUILTIN_ARGS)
{
    CView* v = ViewArg(args, argc);
    const bool visible = ARG_BOOL(2);
    const int32_t x = ARG_INT(3), y = ARG_INT(4), w = ARG_INT(5), h = ARG_INT(6);
    if (v == nullptr) return;
    v->visible = visible;
    v->portX = x;
    v->portY = y;
    v->portWidth = w;
    v->portHeight = h;
}

void F_RoomGetCamera(BUILTIN_ARGS)
{
    const CView* v = ViewArg(args, argc);
    // -1 stands for a missing room or view.
    Result_Real(result, v != nullptr ? v->camera : -1);
}

void F_RoomSetCamera(BUILTIN_ARGS)
{
    CView* v = ViewArg(args, argc);
    const int32_t camera = ARG_INT(2);
    // Stores the index as given, without looking the camera up.
    if (v != nullptr) v->camera = camera;
}

void F_RoomAdd(BUILTIN_ARGS) { Result_Real(result, Room_Add()); }

void F_RoomDuplicate(BUILTIN_ARGS)
{
    const int32_t copy = Room_Duplicate(ARG_INT(0));
    // Set before the cameras are handled, so a negative index from Room_Duplicate is returned as
    // it is and the rest is skipped.
    Result_Real(result, copy);
    // The copy's views name the source's cameras: they stop being room-view copies, so that
    // the clean-up at room end keeps them for the copy.
    const CRoom* room = copy >= 0 ? Room_Find(copy) : nullptr;
    if (room == nullptr) return;
    // The cameras are shared with the source room, so clearing the mark affects the source's views
    // as well. Empty view slots and indexes that name no camera are passed over.
    for (const CView* view : room->m_pViews)
        if (CCamera* camera = view != nullptr ? CCameraManager::GetCamera(view->camera) : nullptr) camera->m_roomView = false;
}

void F_RoomAssign(BUILTIN_ARGS)
{
    const int32_t destination = ARG_INT(0), source = ARG_INT(1);
    if (!Room_Assign(destination, source)) VM_Error("Error assigning a room.");
}

void F_RoomInstanceAdd(BUILTIN_ARGS)
{
    CRoom* r = RoomArg(args, argc);
    const float x = ARG_FLOAT(1), y = ARG_FLOAT(2);
    const int32_t object = ARG_INT(3);
    // The answer comes from AddInstanceRecord, or is -1 without a room. The object index is passed
    // on unchecked.
    Result_Real(result, r != nullptr ? r->AddInstanceRecord(x, y, object) : -1);
}

}  // namespace

void Resource_RegisterScriptBuiltins()
{
    // The third column is the argument count. The two entries with -1 take a varying number and
    // work from argc themselves.
    static const BuiltinEntry kScripts[] = {
        {"script_exists", F_ScriptExists, 1},
        {"script_get_name", F_ScriptGetName, 1},
        {"script_execute", F_ScriptExecute, -1},
        {"script_execute_ext", F_ScriptExecuteExt, -1},
    };
    Code_Function_AddAll(kScripts);
}

void Resource_RegisterPathBuiltins()
{
    // Counts include the path itself: path_insert_point reads arguments 0 to 4 and so is listed
    // with 5. Some names share a handler, as path_name and path_get_name do.
    static const BuiltinEntry kPaths[] = {
        {"path_name", F_PathName, 1},
        {"path_get_name", F_PathName, 1},
        {"path_exists", F_PathExists, 1},
        {"path_get_length", F_PathGetter<PathField::Length>, 1},
        {"path_get_kind", F_PathGetter<PathField::Kind>, 1},
        {"path_get_closed", F_PathGetter<PathField::Closed>, 1},
        {"path_get_precision", F_PathGetter<PathField::Precision>, 1},
        {"path_get_number", F_PathGetter<PathField::Number>, 1},
        {"path_get_point_x", F_PathGetPoint<PointField::X>, 2},
        {"path_get_point_y", F_PathGetPoint<PointField::Y>, 2},
        {"path_get_point_speed", F_PathGetPoint<PointField::Speed>, 2},
        {"path_get_x", F_PathGetAt<PointField::X>, 2},
        {"path_get_y", F_PathGetAt<PointField::Y>, 2},
        {"path_get_speed", F_PathGetAt<PointField::Speed>, 2},
        {"path_set_kind", F_PathSetKind, 2},
        {"path_set_closed", F_PathSetClosed, 2},
        {"path_set_precision", F_PathSetPrecision, 2},
        {"path_add", F_PathAdd, 0},
        {"path_duplicate", F_PathDuplicate, 1},
        {"path_assign", F_PathAssign, 2},
        {"path_append", F_PathAppend, 2},
        {"path_delete", F_PathDelete, 1},
        {"path_add_point", F_PathAddPoint, 4},
        {"path_insert_point", F_PathPlacePoint<true>, 5},
        {"path_change_point", F_PathPlacePoint<false>, 5},
        {"path_delete_point", F_PathDeletePoint, 2},
        {"path_clear_points", F_PathOp<&CPath::Clear>, 1},
        {"path_reverse", F_PathOp<&CPath::Reverse>, 1},
        {"path_mirror", F_PathOp<&CPath::Mirror>, 1},
        {"path_flip", F_PathOp<&CPath::Flip>, 1},
        {"path_rotate", F_PathRotate, 2},
        {"path_rescale", F_PathPairOp<&CPath::Rescale>, 3},
        {"path_shift", F_PathPairOp<&CPath::Shift>, 3},
    };
    Code_Function_AddAll(kPaths);
}

void Resource_RegisterTimelineBuiltins()
{
    static const BuiltinEntry kTimelines[] = {
        {"timeline_name", F_TimelineName, 1},
        {"timeline_get_name", F_TimelineName, 1},
        {"timeline_exists", F_TimelineExists, 1},
        {"timeline_add", F_TimelineAdd, 0},
        {"timeline_delete", F_TimelineDelete, 1},
        {"timeline_clear", F_TimelineClear, 1},
        {"timeline_moment_clear", F_TimelineMomentClear, 2},
        {"timeline_moment_add_script", F_TimelineMomentAddScript, 3},
        {"timeline_moment_add", F_TimelineMomentAdd, 3},
        {"timeline_size", F_TimelineSize, 1},
        {"timeline_max_moment", F_TimelineMaxMoment, 1},
    };
    Code_Function_AddAll(kTimelines);
}

void Resource_RegisterObjectBuiltins()
{
    // The parent is read through the shared index getter but set through a handler of its own,
    // because setting it has to relink objects.
    static const BuiltinEntry kObjects[] = {
        {"object_name", F_ObjectName, 1},
        {"object_get_name", F_ObjectName, 1},
        {"object_exists", F_ObjectExists, 1},
        {"object_get_sprite", F_ObjectGetIndex<ObjectField::Sprite>, 1},
        {"object_get_mask", F_ObjectGetIndex<ObjectField::Mask>, 1},
        {"object_get_parent", F_ObjectGetIndex<ObjectField::Parent>, 1},
        {"object_get_solid", F_ObjectGetFlag<OBJECT_SOLID>, 1},
        {"object_get_visible", F_ObjectGetFlag<OBJECT_VISIBLE>, 1},
        {"object_get_persistent", F_ObjectGetFlag<OBJECT_PERSISTENT>, 1},
        {"object_get_physics", F_ObjectGetPhysics, 1},
        {"object_is_ancestor", F_ObjectIsAncestor, 2},
        {"object_set_sprite", F_ObjectSetIndex<ObjectField::Sprite>, 2},
        {"object_set_mask", F_ObjectSetIndex<ObjectField::Mask>, 2},
        {"object_set_solid", F_ObjectSetFlag<OBJECT_SOLID>, 2},
        {"object_set_visible", F_ObjectSetFlag<OBJECT_VISIBLE>, 2},
        {"object_set_persistent", F_ObjectSetFlag<OBJECT_PERSISTENT>, 2},
        {"object_set_parent", F_ObjectSetParent, 2},
        {"object_add", F_ObjectAdd, 0},
        {"object_delete", F_ObjectDelete, 1},
        {"object_event_clear", F_ObjectEventClear, 3},
        {"object_event_add", F_ObjectEventAdd, 4},
    };
    Code_Function_AddAll(kObjects);
}

void Resource_RegisterRoomBuiltins()
{
    static const BuiltinEntry kRooms[] = {
        {"room_name", F_RoomName, 1},
        {"room_get_name", F_RoomName, 1},
        {"room_exists", F_RoomExists, 1},
        {"room_set_width", F_RoomSetSize<false>, 2},
        {"room_set_height", F_RoomSetSize<true>, 2},
        {"room_set_caption", F_RoomSetCaption, 2},
        {"room_set_persistent", F_RoomSetPersistent, 2},
        {"room_set_background_color", F_RoomSetBackgroundColour, 3},
        {"room_set_background_colour", F_RoomSetBackgroundColour, 3},
        {"room_set_view_enabled", F_RoomSetViewEnabled, 2},
    };
    Code_Function_AddAll(kRooms);
    // Outside the newer mode these names are not registered at all.
    if (Game_NewerMode()) {
        static const BuiltinEntry kViews[] = {
            {"room_set_viewport", F_RoomSetViewport, 7},
            {"room_get_viewport", F_RoomGetViewport, 2},
            {"room_get_camera", F_RoomGetCamera, 2},
            {"room_set_camera", F_RoomSetCamera, 3},
        };
        Code_Function_AddAll(kViews);
    }
    // Kept apart from kRooms so that the view built-ins, when present, are registered between the
    // two groups.
    static const BuiltinEntry kRoomCopies[] = {
        {"room_add", F_RoomAdd, 0},
        {"room_duplicate", F_RoomDuplicate, 1},
        {"room_assign", F_RoomAssign, 2},
        {"room_instance_add", F_RoomInstanceAdd, 4},
        {"room_instance_clear", F_MissingNothing, 1},
    };
    Code_Function_AddAll(kRoomCopies);
}
