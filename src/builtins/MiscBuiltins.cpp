// The Misc group: its registration (conditional on the header's modes), events from scripts,
// the external DLL built-ins, debug output and commands, alarms, variables by name, the
// garbage-collector controls and the game speed. The date and clipboard handlers of the group
// live beside it.
#include <cstring>
#include <string>
#include <vector>

#include "builtins/BuiltinSupport.h"
#include "builtins/Builtins.h"
#include "builtins/GameHooks.h"
#include "builtins/GifRecorder.h"
#include "builtins/MiscHandlers.h"
#include "audio/SoundEngine.h"
#include "data/Buffers.h"
#include "data/DsCore.h"
#include "ext/ExternalCalls.h"
#include "gfx/Surfaces.h"
#include "object/Events.h"
#include "object/Grid.h"
#include "object/PathTable.h"
#include "platform/Console.h"
#include "platform/IniFile.h"
#include "platform/MemoryManager.h"
#include "platform/Timing.h"
#include "render/RenderBackend.h"
#include "room/Room.h"
#include "room/RoomTable.h"
#include "sequence/TimeLine.h"
#include "sprite/Font.h"
#include "sprite/Particles.h"
#include "sprite/Sprite.h"
#include "value/Array.h"
#include "value/BuiltinVariable.h"
#include "value/Collector.h"
#include "value/GC.h"
#include "value/Instance.h"
#include "value/InstanceServices.h"
#include "value/ObjectSlotTable.h"
#include "value/VariableAccess.h"
#include "value/VariableIds.h"
#include "vm/InterpreterSupport.h"
#include "vm/RuntimeError.h"
#include "vm/VariableOperand.h"

namespace {

// ---- external DLL functions ----

constexpr int32_t kExternalCallValues = kDllCallSlots;

// Expects a library text, a function text, an integer, a flag, the argument count and then one
// type per argument, so argc has to be exactly five more than the count: a function with three
// arguments needs eight values. The index from DLL_Define is the result.
void F_ExternalDefine(BUILTIN_ARGS)
{
    // The -1 is set first so that each early return below leaves it as the result; only a
    // successful definition replaces it.
    Result_Real(result, -1);
    const int32_t argnumb = argc >= 5 ? ARG_INT(4) : 0;
    // The sum is made in 64 bits so that a huge count cannot wrap round and match argc. A negative
    // count fails here too, as the sum falls below 5 while argc is at least 5.
    if (argc < 5 || static_cast<int64_t>(argnumb) + 5 != argc) {
        VM_Error("Wrong number of arguments to external_define()");
        return;
    }
    // From here on argnumb lies between 0 and 16, which bounds the writes to isText below.
    if (argnumb >= 17) {
        VM_Error("DLL functions can have at most 16 arguments");
        return;
    }
    // With five or more arguments each type has to be 0. Four arguments or fewer may mix types
    // freely, so the loop is skipped for them.
    if (argnumb >= 5) {
        for (int32_t i = 0; i < argnumb; ++i) {
            if (ARG_INT(5 + i) != 0) {
                VM_Error("DLL functions with more than 4 arguments cannot have string arguments");
                return;
            }
        }
    }
    // Type 1 marks a text argument. Entries past argnumb stay false from the initialiser.
    bool isText[kDllMaxArguments] = {};
    for (int32_t i = 0; i < argnumb; ++i) isText[i] = ARG_INT(5 + i) == 1;
    const int32_t index = DLL_Define(ARG_TEXT(0), ARG_TEXT(1), ARG_INT(2), argnumb, isText, ARG_INT(3) == 1);
    if (index == -1) {
        VM_Error("Error defining an external function.");
        return;
    }
    Result_Real(result, index);
}

// The first value is the index that external_define gave; what follows it is passed on to the
// function in the same order.
void F_ExternalCall(BUILTIN_ARGS)
{
    // A negative index, such as the -1 of a failed definition, returns with this result and calls
    // nothing.
    Result_Real(result, -1);
    if (ARG_INT(0) < 0) return;
    // The call block holds 17 values: arguments beyond them are cut, never written past it.
    RValue block[kExternalCallValues] = {};
    // The index itself is not an argument, hence argc - 1: a call with the index and three values
    // has argc 4 and passes 3.
    const int32_t count = argc - 1 < kExternalCallValues ? argc - 1 : kExternalCallValues;
    for (int32_t i = 0; i < count; ++i) block[i] = args[1 + i];
    External_Call(ARG_INT(0), count, block, result);
}

void F_ExternalFree(BUILTIN_ARGS)
{
    // Takes a text, not the index that external_define returned.
    DLL_Free(ARG_TEXT(0));
}

void F_WindowHandle(BUILTIN_ARGS)
{
    // The game window (an SDL window here); null in a game without a window.
    RValue_Release(result);
    RValue_InitPtr(result, GR_D3D_Window());
}

void F_WindowDevice(BUILTIN_ARGS)
{
    // The device is the GL context here; null without one.
    RValue_Release(result);
    RValue_InitPtr(result, GR_D3D_Context());
}

// ---- debug output and commands ----

void DebuggerCopy(const char* text)
{
    // The copy goes out only while the game has debugger messages switched on, so callers need no
    // test of their own.
    if (Game_DebuggerMessages()) Game_DebugMessage(1, text);
}

// A string is printed as it stands, another kind of value through its text form, and a call
// without arguments prints an empty line. The console gets the text in pieces, the debugger gets
// it whole.
void F_ShowDebugMessage(BUILTIN_ARGS)
{
    ValueTextBuffer text;
    if (argc > 0 && args[0].Kind() == VALUE_STRING) {
        text.Append(ARG_TEXT(0));
    } else if (argc > 0) {
        RValue_AppendText(&text, &args[0]);
    }
    const char* s = text.Text();
    size_t length = text.Length();
    // Long texts go out in pieces that fit a console line.
    if (length > 1024) {
        // Taking one off the length keeps the last piece from being empty. For 2500 characters,
        // 2499 / 1023 gives 2 full pieces and leaves 454 for the final line; for 2046 it gives 1
        // piece and leaves 1023.
        const size_t pieces = (length - 1) / 1023;
        // Holds 1023 characters and the terminator.
        char piece[1024];
        for (size_t i = 0; i < pieces; ++i) {
            std::memcpy(piece, s, 1023);
            piece[1023] = '\0';
            // No line break here, so the pieces join up into one console line that the last output
            // ends. The text goes through %s so that a percent sign in it is not read as a format.
            OutputConsole->Output("%s", piece);
            s += 1023;
        }
        length -= pieces * 1023;
    }
    OutputConsole->Output("%s\n", s);
    // Asks the buffer for its text again, because s may have moved on to the last piece by now.
    DebuggerCopy(text.Text());
}

void F_ShowDebugOverlay(BUILTIN_ARGS) { Game_SetDebugOverlay(ARG_BOOL(0)); }

// Writes the present count of each kind of resource to the debug console, one line per kind. It
// changes nothing, so it can be called at any point where the tables exist.
void ResourceReport()
{
    DebugConsole->Output("Resource Counts\n");
    DebugConsole->Output("DS Lists: %d\n", DS_CountLive(DS_KIND_LIST));
    DebugConsole->Output("DS Maps: %d\n", DS_CountLive(DS_KIND_MAP));
    DebugConsole->Output("DS Queues: %d\n", DS_CountLive(DS_KIND_QUEUE));
    DebugConsole->Output("DS Grids: %d\n", DS_CountLive(DS_KIND_GRID));
    DebugConsole->Output("DS Priority: %d\n", DS_CountLive(DS_KIND_PRIORITY));
    DebugConsole->Output("DS Stacks: %d\n", DS_CountLive(DS_KIND_STACK));
    DebugConsole->Output("MP Grids: %d\n", Grid_CountUsed());
    // Without a current room there is no active list to count, and the line is left out instead of
    // showing 0.
    if (Run_Room != nullptr) DebugConsole->Output("Instances: %d\n", Run_Room->m_Active.m_Count);
    DebugConsole->Output("Sprites: %d\n", Sprite_Count());
    DebugConsole->Output("Surfaces: %d\n", GR_Surface_Count());
    DebugConsole->Output("Paths: %d\n", Path_CountUsed());
    DebugConsole->Output("Buffers: %d\n", Buffer_CountLive());
    DebugConsole->Output("Fonts: %d\n", Font_CountUsed());
    DebugConsole->Output("Rooms: %d\n", Room_CountExisting());
    DebugConsole->Output("Timelines: %d\n", TimeLine_Count());
    DebugConsole->Output("Audio Emitters: %d\n", Audio_EmitterCount());
    DebugConsole->Output("Particle Systems: %d\n", ParticleSystem_CountLive());
    DebugConsole->Output("Particle Types: %d\n", ParticleType_CountLive());
    DebugConsole->Output("Particle Emitters: %d\n", ParticleEmitter_CountLive());
}

// Logs the text with the memory manager, runs at most one command found at its start, then copies
// the text to the debugger. A text that matches no command is still logged and copied, so scripts
// can use it as a plain marker.
void F_DebugEvent(BUILTIN_ARGS)
{
    const char* text = ARG_TEXT(0);
    MemoryManager::LogEvent("%s", text);
    // Compares only the first n characters, with case, so whatever follows a command word is
    // ignored.
    auto starts = [&](const char* word, size_t n) { return std::strncmp(text, word, n) == 0; };
    // A reference, so the commands below change the interpreter's own switches and not a copy.
    VMSwitches& s = g_VMSwitches;
    if (starts("DumpMemory", 6)) {
        MemoryManager::DumpMemory();
    } else if (starts("VMTraceOn", 9)) {
        // The On and Off words first differ at their ninth character, n against f, so neither can
        // be taken for the other and their order in the chain does not matter.
        s.instructionTrace = true;
    } else if (starts("VMTraceOff", 10)) {
        s.instructionTrace = false;
    } else if (starts("VMBadRefsIgnore", 15)) {
        g_VMBadRefsIgnore = true;
    } else if (starts("VMBadRefsCrash", 14)) {
        g_VMBadRefsIgnore = false;
    } else if (starts("MultithreadGCOn", 15)) {
        g_GCSchedule.multithreaded = true;
    } else if (starts("MultithreadGCOff", 15)) {
        g_GCSchedule.multithreaded = false;
    } else if (starts("OutputDebugOn", 13)) {
        Console_SetDebuggerCopy(true);
    } else if (starts("OutputDebugOff", 14)) {
        Console_SetDebuggerCopy(false);
    } else if (starts("BreakOnError", 12)) {
        s.breakOnError = true;
    } else if (starts("ResourceCounts", 14)) {
        ResourceReport();
    }
    DebuggerCopy(text);
}

// The array has one text per entry and is sized to what was found, at most 50; an empty stack
// gives an empty array.
void F_DebugGetCallstack(BUILTIN_ARGS)
{
    constexpr int32_t kMostEntries = 50;
    const std::vector<std::string> entries = VM_GetCallStackEntries(kMostEntries);
    RefDynamicArrayOfRValue* stack = Result_NewArray(result, static_cast<int32_t>(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) RValue_InitString(&stack->m_Array[i], entries[i].c_str());
}

// ---- alarms ----

CInstance* SelfInstance(CInstance* self)
{
    // Code can also run with a self that is no instance, such as a struct, or with none at all.
    // Those give null here, so the alarm handlers never treat another kind of object as a
    // CInstance.
    return self != nullptr && self->m_kind == OBJECT_KIND_INSTANCE ? self : nullptr;
}

void F_AlarmGet(BUILTIN_ARGS)
{
    const int32_t n = ARG_INT(0);
    CInstance* instance = SelfInstance(self);
    // The result is also -1 when self is not an instance, so a script cannot tell that case from
    // an alarm that itself reads -1.
    Result_Real(result, instance != nullptr ? instance->GetAlarm(n) : -1);
}

void F_AlarmSet(BUILTIN_ARGS)
{
    const int32_t n = ARG_INT(0), value = ARG_INT(1);
    // Does nothing, without an error, when self is not an instance.
    if (CInstance* instance = SelfInstance(self)) instance->SetAlarm(n, value);
}

// ---- variables by name ----

bool IsInstanceBuiltin(int32_t id) { return id >= 0 && id < Variable_BuiltIn_InstanceCount(); }
// The slots read through the registry on any object: the per-instance built-ins and the first
// global one.
bool ThroughRegistry(int32_t id) { return id >= 0 && id <= Variable_BuiltIn_InstanceCount(); }

// Built-in names win over script variables of the same name. Callers take a negative id to mean
// that the name is not known, and must test for it before using the id.
int32_t NameId(const char* name)
{
    const int32_t builtin = Variable_BuiltIn_Find(name);
    return builtin >= 0 ? builtin : KXObjectBase::FindVarId(name);
}

// Reads the variable into a temporary and looks at what came back. An unknown name, or a missing
// global object, gives false without a read.
void F_VariableGlobalExists(BUILTIN_ARGS)
{
    const int32_t id = NameId(ARG_TEXT(0));
    bool exists = false;
    if (id >= 0 && g_pGlobal != nullptr) {
        RValue v;
        RValue_InitUnset(&v);
        // Ids below VARID_BUILTIN_LIMIT are built-ins and are read with the global object as their
        // holder; the rest are script globals with their own accessor.
        const bool read = id < VARID_BUILTIN_LIMIT ? Variable_GetFromInstance(g_pGlobal, id, ARRAY_INDEX_NONE, &v, false, false)
                                                   : Variable_GetGlobal(id, ARRAY_INDEX_NONE, &v, false, false);
        // A read that succeeds but yields an unset value still counts as not existing.
        exists = read && v.Kind() != VALUE_UNSET;
        // The read may have left a string or another held value in the temporary, so it is
        // released before it goes out of scope.
        RValue_Release(&v);
    }
    Result_Bool(result, exists);
}

void F_VariableGlobalGet(BUILTIN_ARGS)
{
    const int32_t id = NameId(ARG_TEXT(0));
    // Set before the tests so that an unknown name, a missing global object or a per-instance
    // built-in all give undefined.
    Result_Undefined(result);
    if (id < 0 || g_pGlobal == nullptr || IsInstanceBuiltin(id)) return;
    if (id < VARID_BUILTIN_LIMIT) {
        Variable_GetFromInstance(g_pGlobal, id, ARRAY_INDEX_NONE, result, false, false);
    } else {
        Variable_GetGlobal(id, ARRAY_INDEX_NONE, result, false, false);
    }
    // Unset is an internal state; scripts get undefined in its place.
    if (result->Kind() == VALUE_UNSET) RValue_InitUndefined(result);
}

// Unlike the getter it works from the name, because a name that is not yet known is added by the
// write.
void F_VariableGlobalSet(BUILTIN_ARGS)
{
    const char* name = ARG_TEXT(0);
    const int32_t builtin = Variable_BuiltIn_Find(name);
    if (builtin >= 0) {
        // The return below applies to any built-in name, so one that belongs to instances is
        // dropped silently and never becomes a script global of the same name.
        if (!IsInstanceBuiltin(builtin) && g_pGlobal != nullptr) Variable_SetOnInstance(g_pGlobal, builtin, ARRAY_INDEX_NONE, &args[1]);
        return;
    }
    Variable_SetGlobal(Code_Variable_FindOrAddInstance(name), ARRAY_INDEX_NONE, &args[1]);
}

// The object a target names: an object value itself, a number through the instance walk.
KXObjectBase* TargetObject(const RValue* target, CInstance* self, CInstance* other)
{
    if (target->Kind() == VALUE_OBJECT) return target->pObj;
    CInstanceIterator it;
    // Only the first instance the walk yields is used, so a number that matches several instances
    // reads or writes just that one. F_VariableExists runs its own loop because it has to look at
    // all of them.
    it.Init(RValue_ToInt32(target), self, other, false);
    // Null when the walk finds nothing. An object value can hold a null pointer too, so callers
    // test the result in both cases.
    return reinterpret_cast<KXObjectBase*>(it.Get());
}

// The object must not be null. An instance is asked through the same accessor that serves
// built-ins, so built-in names count for it; other objects are searched directly.
bool ObjectHas(KXObjectBase* object, int32_t id)
{
    if (object->m_kind == OBJECT_KIND_INSTANCE) {
        RValue v;
        RValue_InitUnset(&v);
        const bool read = Variable_GetFromInstance(object, id, ARRAY_INDEX_NONE, &v, false, false);
        const bool has = read && v.Kind() != VALUE_UNSET;
        RValue_Release(&v);
        return has;
    }
    // A variable found only in a prototype counts as existing, though the object itself does not
    // hold it.
    return object->FindOwnVar(id) != nullptr || object->FindInPrototypes(id) != nullptr;
}

// For an object value the answer is about that object; for a number it is true as soon as one
// matching active instance has the variable.
void F_VariableExists(BUILTIN_ARGS)
{
    const int32_t id = NameId(ARG_TEXT(1));
    bool exists = false;
    if (id >= 0 && args[0].Kind() == VALUE_OBJECT) {
        exists = args[0].pObj != nullptr && ObjectHas(args[0].pObj, id);
    } else if (id >= 0) {
        CInstanceIterator it;
        it.Init(RValue_ToInt32(&args[0]), self, other, false);
        for (CInstance* i = it.Get(); i != nullptr && !exists; it.Advance(), i = it.Get()) {
            // Deactivated instances are passed over, so a variable that only they hold is reported
            // as missing.
            if (i->m_kind == OBJECT_KIND_INSTANCE && !i->IsActive()) continue;
            exists = ObjectHas(i, id);
        }
    }
    Result_Bool(result, exists);
}

// The caller has to put a valid value in result beforehand, as F_VariableGet does with undefined:
// when LookUp finds no cell, nothing is written and that value stands.
void ReadVariable(KXObjectBase* object, int32_t id, RValue* result)
{
    if (object == g_pGlobal || ThroughRegistry(id)) {
        Variable_GetFromInstance(object, id, ARRAY_INDEX_NONE, result, false, false);
    } else if (const RValue* cell = object->LookUp(id)) {
        Result_Copy(result, cell);
    }
    if (result->Kind() == VALUE_UNSET) RValue_InitUndefined(result);
}

void F_VariableGet(BUILTIN_ARGS)
{
    const int32_t id = NameId(ARG_TEXT(1));
    KXObjectBase* object = TargetObject(&args[0], self, other);
    Result_Undefined(result);
    // A missing target and an unknown name both end in undefined, without an error.
    if (object != nullptr && id >= 0) ReadVariable(object, id, result);
}

// Takes the name and not an id because a new name has to be added before it can be written. The
// object must not be null.
void WriteVariable(KXObjectBase* object, const char* name, const RValue* value)
{
    const int32_t builtin = Variable_BuiltIn_Find(name);
    const int32_t id = builtin >= 0 ? builtin : Code_Variable_FindOrAddInstance(name);
    // The same test as in ReadVariable, so that a value written by one path is read back by the
    // same path.
    if (object == g_pGlobal || ThroughRegistry(id)) {
        Variable_SetOnInstance(object, id, ARRAY_INDEX_NONE, value);
        return;
    }
    RValue* cell = object->GetVarRef(id);
    // The scope has to be open while RValue_Assign stores into the object's cell, so it comes
    // before that call and lasts to the end of the function.
    GCOwnerScope holder(object);
    RValue_Assign(cell, value);
}

// What the call gives back: Plain leaves the result alone, Pre gives the new value, Post the one
// from before the write. For a variable that holds 3 and is set to 4, Pre gives 4 and Post gives
// 3.
enum class VarSet { Plain, Pre, Post };

template <VarSet Form>
void F_VariableSet(BUILTIN_ARGS)
{
    const char* name = ARG_TEXT(1);
    KXObjectBase* object = TargetObject(&args[0], self, other);
    // The third value is read below, so a shorter call stops here, as does one whose target does
    // not exist.
    if (object == nullptr || argc < 3) return;
    if (Form == VarSet::Post) {
        Result_Undefined(result);
        // Has to come before WriteVariable, which replaces the old value. A name not seen before
        // has no id yet, and the result stays undefined.
        const int32_t id = NameId(name);
        if (id >= 0) ReadVariable(object, id, result);
    }
    WriteVariable(object, name, &args[2]);
    if (Form == VarSet::Pre) Result_Copy(result, &args[2]);
}

void F_VariableGetNames(BUILTIN_ARGS)
{
    KXObjectBase* object = TargetObject(&args[0], self, other);
    // Made before the tests so that a missing target, or an object without variables of its own,
    // gives an empty array.
    RefDynamicArrayOfRValue* names = Result_NewArray(result, 0);
    if (object == nullptr || object->m_propertyMap == nullptr) return;
    int32_t i = 0;
    if (!Array_Resize(names, object->m_propertyMap->count)) return;
    // The names come in the order of the property map, which is not sorted here. Prototypes are
    // not walked, so inherited names do not appear.
    for (auto& entry : *object->m_propertyMap) {
        // Keeps the writes inside the array whatever the map yields.
        if (i >= names->m_length) break;
        RValue_InitString(&names->m_Array[i++], Code_Variable_GetName(nullptr, VARKIND_SELF, entry.key));
    }
}

void F_VariableNamesCount(BUILTIN_ARGS)
{
    KXObjectBase* object = TargetObject(&args[0], self, other);
    // Three cases: -1 for no target, 0 for an object that has no property map yet, otherwise the
    // map's count. The count matches the array of F_VariableGetNames.
    Result_Real(result, object == nullptr ? -1 : object->m_propertyMap == nullptr ? 0 : object->m_propertyMap->count);
}

void F_VariableStructRemove(BUILTIN_ARGS)
{
    // Looks only among the script variable ids and not in the built-in registry, unlike NameId.
    const int32_t id = KXObjectBase::FindVarId(ARG_TEXT(1));
    KXObjectBase* object = TargetObject(&args[0], self, other);
    if (object != nullptr) object->RemoveVar(id);
}

// ---- garbage collector ----

void F_GCCollect(BUILTIN_ARGS) { GC_RequestCollection(); }

void F_GCEnable(BUILTIN_ARGS) { GC_Enabled = ARG_BOOL(0); }
void F_GCIsEnabled(BUILTIN_ARGS) { Result_Real(result, GC_Enabled ? 1 : 0); }

void F_GCTargetFrameTime(BUILTIN_ARGS)
{
    const int64_t t = ARG_INT64(0);
    // A negative time is stored as 0.
    g_GCSchedule.targetFrameTime = t < 0 ? 0 : t;
}

void F_GCGetTargetFrameTime(BUILTIN_ARGS) { Result_Int64(result, g_GCSchedule.targetFrameTime); }

// Builds a new struct from the collector's own figures and adds an array with the number of
// objects in each generation, counted here.
void F_GCGetStats(BUILTIN_ARGS)
{
    const GCStats collector = GC_GetStats();
    KXObjectBase* stats = RValue_NewStruct(result);
    stats->m_class = "Object";
    stats->AddReal("objects_touched", collector.objectsTouched, RVF_DEFAULT);
    stats->AddReal("objects_collected", collector.objectsCollected, RVF_DEFAULT);
    stats->AddReal("traversal_time", static_cast<double>(collector.traversalTime), RVF_DEFAULT);
    stats->AddReal("collection_time", static_cast<double>(collector.collectionTime), RVF_DEFAULT);
    stats->AddReal("gc_frame", collector.frame, RVF_DEFAULT);
    stats->AddReal("generation_collected", collector.generationCollected, RVF_DEFAULT);
    stats->AddReal("num_generations", collector.generations, RVF_DEFAULT);
    double counts[kGCGenerations] = {};
    // Visits every slot of the table, empty ones included, so the cost follows the table's
    // capacity and not the number of live objects.
    for (int32_t i = 0; i < g_ObjectSlotTable.m_capacity; ++i) {
        const KXObjectBase* object = g_ObjectSlotTable.At(i);
        // The range test protects the index into counts; an object whose generation lies outside
        // it is left out of the totals.
        if (object != nullptr && object->m_GCgen >= 0 && object->m_GCgen < kGCGenerations) counts[object->m_GCgen] += 1;
    }
    RValue array;
    RValue_InitUndefined(&array);
    RefDynamicArrayOfRValue* a = Result_NewArray(&array, kGCGenerations);
    // Entry i holds the count for generation i.
    for (int32_t i = 0; a != nullptr && i < kGCGenerations; ++i) RValue_InitReal(&a->m_Array[i], counts[i]);
    stats->AddRValue("num_objects_in_generation", &array, RVF_DEFAULT);
    RValue_Release(&array);
}

// ---- game speed ----

void F_GameSetSpeed(BUILTIN_ARGS)
{
    const double value = ARG_REAL(0);
    // Type 0 takes the value as frames per second, type 1 as microseconds per frame. Another type
    // changes nothing unless the value is 0.
    const int32_t type = ARG_INT(1);
    if (value < 0) {
        VM_Error("game_set_speed() - game time can't run backwards");
        return;
    }
    // Zero is handled before the types because type 1 would divide by it.
    if (value == 0) {
        g_FrameTimer.SetFPS(0);
    } else if (type == 0) {
        g_FrameTimer.SetFPS(value);
    } else if (type == 1) {
        // One million microseconds make a second, so 20000 per frame becomes 50 frames per second.
        g_FrameTimer.SetFPS(1000000.0 / value);
    }
}

void F_GameGetSpeed(BUILTIN_ARGS)
{
    const int32_t type = ARG_INT(0);
    const double fps = g_FrameTimer.targetFPS;
    // A rate of zero or less reads as 0 for either type, which also avoids the division. At 50
    // frames per second, type 0 gives 50 and any other type 20000.
    Result_Real(result, fps <= 0 ? 0 : type == 0 ? fps : 1000000.0 / fps);
}

void F_ExtensionGetString(BUILTIN_ARGS)
{
    if (argc != 2) {
        VM_Error("extension_get_string() - should be passed two parameters");
        return;
    }
    const char* extension = ARG_TEXT(0);
    const char* option = ARG_TEXT(1);
    const IniFile* ini = Game_OptionsIni();
    // The extension's name is the section and the option its key. No options file at all is
    // reported in the same way as an unknown extension.
    if (ini == nullptr || ini->FindSection(extension) == nullptr) {
        VM_Error("extension_get_string() - Extension not found, extension name not listed with options");
        return;
    }
    Result_Text(result, ini->ReadString(extension, option, "<none>"));
}

}  // namespace

// A handler can be called by name only once its table has been added, so the conditions below
// decide which names a game has: the external calls are left out in Steam mode, and the GIF and
// collector groups are added only in the newer mode.
void Misc_RegisterBuiltins()
{
    static const BuiltinEntry kEvents[] = {
        {"event_inherited", F_EventInherited, 0},
        {"event_perform", F_EventPerform, 2},
        {"event_user", F_EventUser, 1},
        {"event_perform_object", F_EventPerformObject, 3},
    };
    // A count of -1 leaves the number of arguments open; F_ExternalDefine checks it itself and
    // F_ExternalCall cuts what does not fit.
    static const BuiltinEntry kExternal[] = {
        {"external_define", F_ExternalDefine, -1},
        {"external_call", F_ExternalCall, -1},
        {"external_free", F_ExternalFree, 1},
    };
    static const BuiltinEntry kDebug[] = {
        {"window_handle", F_WindowHandle, 0},
        {"window_device", F_WindowDevice, 0},
        {"show_debug_message", F_ShowDebugMessage, 1},
        {"show_debug_overlay", F_ShowDebugOverlay, 1},
        {"debug_event", F_DebugEvent, 1},
        {"debug_get_callstack", F_DebugGetCallstack, 0},
    };
    // The instance and struct names share handlers, since TargetObject accepts an object value as
    // well as a number. A change to one of these handlers therefore changes both families.
    static const BuiltinEntry kVariables[] = {
        {"alarm_set", F_AlarmSet, 2},
        {"alarm_get", F_AlarmGet, 1},
        {"variable_global_exists", F_VariableGlobalExists, 1},
        {"variable_global_get", F_VariableGlobalGet, 1},
        {"variable_global_set", F_VariableGlobalSet, 2},
        {"variable_instance_exists", F_VariableExists, 2},
        {"variable_instance_get", F_VariableGet, 2},
        {"variable_instance_set", F_VariableSet<VarSet::Plain>, 3},
        {"variable_instance_get_names", F_VariableGetNames, 1},
        {"variable_instance_names_count", F_VariableNamesCount, 1},
        {"variable_struct_exists", F_VariableExists, 2},
        {"variable_struct_get", F_VariableGet, 2},
        {"variable_struct_set", F_VariableSet<VarSet::Plain>, 3},
        {"variable_struct_set_pre", F_VariableSet<VarSet::Pre>, 3},
        {"variable_struct_set_post", F_VariableSet<VarSet::Post>, 3},
        {"variable_struct_get_names", F_VariableGetNames, 1},
        {"variable_struct_names_count", F_VariableNamesCount, 1},
        {"variable_struct_remove", F_VariableStructRemove, 2},
    };
    static const BuiltinEntry kGC[] = {
        {"gc_collect", F_GCCollect, 0},
        {"gc_enable", F_GCEnable, 1},
        {"gc_is_enabled", F_GCIsEnabled, 0},
        {"gc_get_stats", F_GCGetStats, 0},
        {"gc_target_frame_time", F_GCTargetFrameTime, 1},
        {"gc_get_target_frame_time", F_GCGetTargetFrameTime, 1},
    };
    static const BuiltinEntry kSpeed[] = {
        {"game_set_speed", F_GameSetSpeed, 2},
        {"game_get_speed", F_GameGetSpeed, 2},
        {"extension_get_string", F_ExtensionGetString, 2},
    };
    const bool newer = Game_NewerMode();
    Code_Function_AddAll(kEvents);
    if (!Game_SteamMode()) Code_Function_AddAll(kExternal);
    Code_Function_AddAll(kDebug);
    if (newer) Gif_RegisterBuiltins();
    Code_Function_AddAll(kVariables);
    if (newer) Code_Function_AddAll(kGC);
    Clipboard_RegisterBuiltins();
    Date_RegisterBuiltins();
    Code_Function_AddAll(kSpeed);
}
