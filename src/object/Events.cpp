/*
 * Loads event code from the game data and runs it, keeping track of which event is current. The
 * built-ins and the room-wide call pass through Event_PerformChecked, which decides whether the
 * event may run now, and then PerformEvent, which finds it in the object's map and counts the
 * nesting. Timeline moments skip both and run their script or event directly. On either path an
 * EventScope holds the previous g_VMRunningCode and restores it on the way out, which keeps nested
 * events correct.
 */
#include "object/Events.h"

#include "object/ObjectHooks.h"
#include "object/ObjectResource.h"
#include "platform/DataReader.h"
#include "value/Arguments.h"
#include "value/Instance.h"
#include "value/RValue.h"
#include "vm/Code.h"
#include "vm/CodeExecution.h"
#include "vm/KXQVLException.h"
#include "vm/RuntimeError.h"
#include "vm/ScriptException.h"
#include "vm/ScriptTable.h"

bool g_ArgumentRelative = false;

namespace {

constexpr int64_t kActionCodeIndexOffset = 32;

// Raised by PerformEvent and lowered by the EventScope it builds, so the count comes down even
// when an exception leaves the event.
int32_t g_depth = 0;

// Puts the current event and the depth back however the event ends: a script exception that
// leaves it travels on to the caller with the caller's state restored.
class EventScope {
public:
    // The old state is copied in the initialiser list, before the body overwrites it. With nested
    // set, the caller must already have raised g_depth, because the destructor lowers it.
    EventScope(int32_t type, int32_t object, int32_t subType, bool nested) : m_saved(g_VMRunningCode), m_nested(nested)
    {
        g_VMRunningCode.kind = type;
        g_VMRunningCode.index = object;
        g_VMRunningCode.subType = subType;
    }
    ~EventScope()
    {
        g_VMRunningCode = m_saved;
        if (m_nested) --g_depth;
    }
    EventScope(const EventScope&) = delete;
    EventScope& operator=(const EventScope&) = delete;

private:
    VMRunningCode m_saved;
    bool m_nested;
};

// The event types that still run while a room change is pending.
bool RunsDuringRoomChange(int32_t type)
{
    return type == EVENT_CREATE || type == EVENT_DESTROY || type == EVENT_ALARM || type == EVENT_OTHER || type == EVENT_PRECREATE;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// CEvent

CEvent::~CEvent()
{
    delete m_pCode;
    m_pCode = nullptr;
}

bool CEvent::Load(DataReader& file, int64_t recordOffset)
{
    DataReader record = file.Window(recordOffset, 8);
    record.ReadU32();  // not used
    const uint32_t actionOffset = record.ReadU32();
    if (!record.Ok() || actionOffset == 0) return false;
    // The window ends just behind the index word, 32 + 4 = 36 bytes. The read below gives the
    // position in the file, not in the window, hence the added actionOffset.
    DataReader action = file.Window(actionOffset, kActionCodeIndexOffset + 4);
    const int32_t codeIndex = static_cast<int32_t>(action.U32At(int64_t{actionOffset} + kActionCodeIndexOffset));
    if (!action.Ok()) return false;
    if (Code_GetCodeChunk().body != nullptr) m_pCode = new CCode(codeIndex);
    return true;
}

bool CEvent::Execute(CInstance* self, CInstance* other)
{
    // The flag and the scratch result are put back also when a script exception leaves the run.
    struct Run {
        bool savedRelative = g_ArgumentRelative;
        RValue scratch{};
        Run()
        {
            // savedRelative already has its value, as member initialisers run before the
            // constructor body.
            g_ArgumentRelative = false;
            RValue_InitUndefined(&scratch);
        }
        ~Run()
        {
            RValue_Release(&scratch);
            g_ArgumentRelative = savedRelative;
        }
        Run(const Run&) = delete;
        Run& operator=(const Run&) = delete;
    } run;
    return Code_ExecuteChecked(self, other, m_pCode, &run.scratch, 0);
}

// ---------------------------------------------------------------------------------------------
// Dispatch

int32_t Event_CurrentType() { return g_VMRunningCode.kind; }
int32_t Event_CurrentNumber() { return g_VMRunningCode.subType; }
int32_t Event_CurrentObject() { return g_VMRunningCode.index; }
int32_t Event_Depth() { return g_depth; }

void PerformEvent(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type, int32_t subType)
{
    const CObjectResource* object = Object_Lookup(objectIndex);
    if (object == nullptr) return;
    CEvent* event = object->GetEvent(type, subType);
    if (event == nullptr) return;
    if (++g_depth > kEventNestingLimit) {
        // No EventScope exists yet, so the refused event's count is taken back by hand.
        --g_depth;
        VM_Error("PerformEvent recursion depth failure - check for infinite loops, check objects for parenting");
        return;
    }
    // The object recorded is the one that defines the event, which may be an ancestor of
    // objectIndex; F_EventInherited climbs from there.
    EventScope scope(type, event->m_definer, subType, true);
    event->Execute(self, other);
}

void Event_PerformChecked(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type, int32_t subType)
{
    CRoom* room = Object_CurrentRoom();
    if (room == nullptr) return;
    // Clean-up is settled before the room-change test, so a pending change does not hold it back.
    if (type == EVENT_CLEANUP) {
        if (!VM_ErrorFlag()) PerformEvent(self, other, objectIndex, type, subType);
        return;
    }
    if (Object_RoomChangeCode() != -1) {
        const bool persistent = (self != nullptr && (self->m_InstanceFlags & INSTANCE_PERSISTENT) != 0) || Object_RoomIsPersistent(room);
        if (!persistent || !RunsDuringRoomChange(type)) return;
    }
    PerformEvent(self, other, objectIndex, type, subType);
}

void Event_Perform(CInstance* self, CInstance* other, int32_t type, int32_t subType)
{
    if (self == nullptr) return;
    try {
        // Only this entry catches: event_inherited and event_perform_object call the gate
        // directly, so their exceptions travel on to the code that called them.
        Event_PerformChecked(self, other, self->i_objectIndex, type, subType);
    } catch (const KXQVLException& exception) {
        VM_HandleUnhandledException(exception);
    }
}

void Event_PerformAll(int32_t type, int32_t subType)
{
    if (Object_RoomChangeCode() != -1 || Object_CurrentRoom() == nullptr) return;
    CInstanceIterator it;
    it.Init(-3, nullptr, nullptr, false);
    while (CInstance* instance = it.Next()) {
        // Tested at each step, because an event run earlier in the loop may have made this
        // instance inactive.
        if ((instance->m_InstanceFlags & kInstanceInactiveFlags) != 0) continue;
        Event_PerformChecked(instance, instance, instance->i_objectIndex, type, subType);
    }
}

void Event_PerformMoment(CInstance* self, CInstance* other, int32_t timelineIndex, int32_t momentIndex)
{
    if (Object_RoomChangeCode() != -1) return;
    int32_t time = 0;
    uintptr_t entry = 0;
    if (!Object_TimelineMoment(timelineIndex, momentIndex, &time, &entry) || entry == 0) return;
    EventScope scope(EVENT_TIMELINE_MOMENT, timelineIndex, time, false);
    // The lowest bit tells the two kinds of entry apart: odd values carry a script index above it
    // (11 is script 5), even ones are the address of a CEvent, whose alignment leaves that bit
    // clear.
    if ((entry & 1u) != 0) {
        RValue result;
        RValue_InitUndefined(&result);
        Script_Perform(static_cast<int32_t>(entry >> 1), self, other, 0, &result, nullptr);
        RValue_Release(&result);
    } else {
        reinterpret_cast<CEvent*>(entry)->Execute(self, other);
    }
}

// ---------------------------------------------------------------------------------------------
// The event built-ins

void F_EventInherited(RValue*, CInstance* self, CInstance* other, int32_t, RValue*)
{
    // Starts from the definer and not from self's own object. If C inherits from B and B from A,
    // B's code running on a C instance must go on to A; the parent of self's object would be B
    // again, without end.
    const CObjectResource* definer = Object_Lookup(Event_CurrentObject());
    if (definer == nullptr || Object_Lookup(definer->m_parentIndex) == nullptr) return;
    Event_PerformChecked(self, other, definer->m_parentIndex, Event_CurrentType(), Event_CurrentNumber());
}

void F_EventPerform(RValue*, CInstance* self, CInstance* other, int32_t argc, RValue* args)
{
    const int32_t type = Arg_GetInt32(args, argc, 0);
    const int32_t number = Arg_GetInt32(args, argc, 1);
    Event_Perform(self, other, type, number);
}

void F_EventUser(RValue*, CInstance* self, CInstance* other, int32_t argc, RValue* args)
{
    // event_user(3) becomes other event 13. The sum is unsigned, so an extreme argument wraps
    // instead of overflowing.
    const uint32_t n = static_cast<uint32_t>(Arg_GetInt32(args, argc, 0));
    Event_Perform(self, other, EVENT_OTHER, static_cast<int32_t>(n + OTHER_USER0));
}

void F_EventPerformObject(RValue*, CInstance* self, CInstance* other, int32_t argc, RValue* args)
{
    const int32_t object = Arg_GetInt32(args, argc, 0);
    const int32_t type = Arg_GetInt32(args, argc, 1);
    const int32_t number = Arg_GetInt32(args, argc, 2);
    Event_PerformChecked(self, other, object, type, number);
}
