/*
 * Runs one step of the game: it times the step, reads input, goes through the event phases, draws
 * the room, scrolls the backgrounds and collects garbage. Changes of activation, object and depth
 * wait in pending lists, which Check works off between phases so that they do not reorder a list
 * while a phase walks it. Check also ends the step when a room change is pending. An instance that
 * goes away must leave those lists, which happens through the ForgetInstance service once it is
 * installed.
 */
#include "game/FrameStep.h"

#include "debug/Debugger.h"
#include "ext/Extensions.h"
#include "game/DebugOverlay.h"
#include "game/EventPhases.h"
#include "game/GameHeader.h"
#include "game/GameSave.h"
#include "game/GameOptions.h"
#include "game/RunState.h"
#include "game/Window.h"
#include "gfx/RenderState.h"
#include "input/Input.h"
#include "net/Network.h"
#include "object/Collision.h"
#include "object/EventWalk.h"
#include "object/Events.h"
#include "platform/HookRegistry.h"
#include "platform/Timing.h"
#include "render/RenderBackend.h"
#include "render/WindowState.h"
#include "room/Layers.h"
#include "room/Room.h"
#include "room/Rooms.h"
#include "sequence/SequencePlayback.h"
#include "sequence/Sequences.h"
#include "sprite/Particles.h"
#include "sprite/Sprites.h"
#include "value/Collector.h"
#include "value/Instance.h"
#include "value/InstanceServices.h"

int64_t delta_time = 0;

namespace {

constexpr int kProfilerEngine = 6;
constexpr int kSectionUpdateActiveLists = 7;

// Clock reading at the start of the previous step. It must come from the same clock as g_clock, or
// the next delta_time means nothing.
int64_t g_stepStart = 0;
int64_t (*g_clock)() = Timing_Time;
bool (*g_windowActive)() = nullptr;
const HookTable kFrameStepHooks("FrameStep", {
    HookSlot{"clock", [] { return g_clock != Timing_Time; }, "tests time the step on a clock of their own; the real clock by default"},
    HookSlot{"windowActive", [] { return g_windowActive != nullptr; }, "tests say whether the window is active; the window's own focus by default"},
});

// Overlay bar colours (ARGB).
constexpr uint32_t kBarGarbageCollector = 0xFFFF0000u;
constexpr uint32_t kBarInput = 0xFF00FF00u;
constexpr uint32_t kBarUpdate = 0xFF0000FFu;
constexpr uint32_t kBarDraw = 0xFF00FFFFu;
constexpr uint32_t kBarScroll = 0xFF008080u;

// Ties a timing bar to a scope, so that the bar also closes on the early returns of DoAStep.
// Copying is off because a copy would close a bar it never opened.
struct TimingBar {
    TimingBar(uint32_t colour, const char* label) { DebugOverlay_BeginTiming(colour, label); }
    ~TimingBar() { DebugOverlay_EndTiming(); }
    TimingBar(const TimingBar&) = delete;
    TimingBar& operator=(const TimingBar&) = delete;
};

bool WindowIsActive()
{
    if (g_windowActive != nullptr) return g_windowActive();
    return g_GameWindowState.hasFocus;
}

// Works the pending lists (InstancePendingLists) off; true when the step ends here for a
// pending room change.
bool Check()
{
    UpdateActiveLists();
    // The lists are worked off before this test, so a step that ends here leaves no changes
    // waiting in them.
    return RoomChangeCode != -1;
}

void WorkObjectChanges()
{
    // The count is read again on each turn, so an entry added while a change is applied is worked
    // in the same loop.
    for (int32_t k = 0; k < PendingObjectChangeList.count; ++k) {
        CInstance* instance = PendingObjectChangeList.items[k];
        instance->ApplyObjectChange();
        instance->m_InstanceFlags &= ~INSTANCE_OBJECT_CHANGE_PENDING;
    }
    PendingObjectChangeList.count = 0;
}

void WorkDepthChanges()
{
    CRoom* room = Run_Room;
    if (g_GameHeader.newerFormat) {
        for (int32_t k = 0; k < PendingDepthList.count; ++k) Layer_OnInstanceDepthChanged(room, PendingDepthList.items[k]);
        PendingDepthList.count = 0;
        return;
    }
    if (room != nullptr) {
        PendingInstanceList& list = PendingDepthList;
        for (int32_t k = 0; k < list.count; ++k) {
            CInstance* instance = list.items[k];
            // The moved instances are all taken out before any goes back, so InsertByDepth does
            // not compare against a listed neighbour whose depth has changed but whose place has
            // not. Deactivated instances are not in the active list and are skipped in both loops.
            if ((instance->m_InstanceFlags & INSTANCE_IN_DEACTIVATED_LIST) == 0) room->m_Active.Remove(instance);
        }
        for (int32_t k = 0; k < list.count; ++k) {
            CInstance* instance = list.items[k];
            if ((instance->m_InstanceFlags & INSTANCE_IN_DEACTIVATED_LIST) == 0) room->m_Active.InsertByDepth(instance);
        }
    }
    PendingDepthList.count = 0;
}

// Run_ForgetInstance: an instance that goes away leaves the pending lists and, while
// activation changes wait, the current room's lists.
void ForgetInstance(CInstance* instance)
{
    if (PendingActivationList.count > 0) {
        PendingActivationList.Remove(instance);
        if (Run_Room != nullptr) Run_Room->UnlinkInstance(instance);
    }
    // The lists hold plain pointers, so an entry left behind would be used after the instance is
    // gone.
    PendingDepthList.Remove(instance);
    PendingObjectChangeList.Remove(instance);
}

}  // namespace

void FrameStep_InstallServices() { g_InstanceServices.forgetInstance = ForgetInstance; }

void FrameStep_SetClock(int64_t (*clock)()) { g_clock = clock != nullptr ? clock : Timing_Time; }
void FrameStep_SetWindowActiveQuery(bool (*active)()) { g_windowActive = active; }
void FrameStep_ResetStepStart(int64_t now) { g_stepStart = now; }

void UpdateActiveLists()
{
    if (PendingActivationList.count == 0 && PendingObjectChangeList.count == 0 && PendingDepthList.count == 0 &&
        PendingParticleDepthList.count == 0)
        return;
    Profiler::Push(kProfilerEngine, kSectionUpdateActiveLists);
    // Activation goes first, because WorkDepthChanges looks at the deactivated flag to decide
    // which instances to move.
    if (PendingActivationList.count > 0) {
        if (Run_Room != nullptr) Run_Room->UpdateActivation();
        PendingActivationList.count = 0;
    }
    if (PendingObjectChangeList.count > 0) WorkObjectChanges();
    if (PendingDepthList.count > 0) WorkDepthChanges();
    if (PendingParticleDepthList.count > 0) ParticleSystem_ApplyPendingDepths();
    Profiler::Pop();
}

void Run_ClearPendingLists()
{
    PendingObjectChangeList.count = 0;
    PendingDepthList.count = 0;
}

void DoAStep()
{
    const int64_t now = g_clock();
    // Measured before any early return, so frozen steps count too and delta_time does not jump
    // when the window becomes active again.
    delta_time = now - g_stepStart;
    g_stepStart = now;
    { TimingBar bar(kBarGarbageCollector, "Garbage Collector"); }
    RenderStateManager::ForceApplyAll();
    LoadGame_ApplyQueued();
    {
        TimingBar bar(kBarInput, "IO&Palvex");
        IO_StartStep();
        PauseEvent_Update();
    }
    // A frozen step has already read the input and applied a queued load, but it runs no events
    // and draws nothing.
    if (g_GameOptions.freezeWhileInactive && !WindowIsActive()) return;
    CRoom* room = Run_Room;
    // A game that has entered no room (one waiting for the debugger) has no step to run.
    if (room == nullptr) return;
    {
        TimingBar bar(kBarUpdate, "Update");
        bool anyTimeline = false, anyPath = false;
        for (CInstance* instance = room->m_Active.m_pFirst; instance != nullptr;) {
            CInstance* next = instance->m_pNextDepth;
            if (next != nullptr) Event_PrefetchInstance(next);
            instance->xprevious = instance->x;
            instance->yprevious = instance->y;
            if (CPathAndTimeline* t = instance->m_pPathAndTimeline) {
                t->pathPositionPrevious = t->pathPosition;
                anyPath = anyPath || t->pathIndex >= 0;
            }
            // Gathered before the begin step, so a timeline started there waits for the next step
            // when no other was running.
            anyTimeline = anyTimeline || (instance->m_InstanceFlags & INSTANCE_TIMELINE_RUNNING) != 0;
            Instance_AnimationStep(instance);
            instance = next;
        }
        room->UpdateLayers();
        SequenceManager_PerformEvent(room, EVENT_STEP, STEP_BEGIN);
        HandleStep(STEP_BEGIN);
        if (Check()) return;
        Network_Poll();
        Steam_Update();
        if (Check()) return;
        if (anyTimeline) HandleTimelines();
        if (Check()) return;
        HandleAlarm();
        if (Check()) return;
        IO_KeyboardEvents();
        if (Check()) return;
        IO_JoystickEvents();
        if (Check()) return;
        HandleMouse();
        if (Check()) return;
        SequenceManager_UpdateRoom(room, g_FrameTimer.GetFPS());
        if (Check()) return;
        SequenceManager_PerformEvent(room, EVENT_STEP, STEP_NORMAL);
        HandleStep(STEP_NORMAL);
        if (Check()) return;
        Sequence_DispatchSpriteMessageEvents();
        const bool physicsMoved = HandleInstanceMovement(anyPath);
        if (Check()) return;
        HandleOther();
        if (Check()) return;
        HandleAsync();
        if (Check()) return;
        // The physics world raised the collision events itself while it moved the instances.
        if (!physicsMoved) HandleCollision();
        if (Check()) return;
        SequenceManager_PerformEvent(room, EVENT_STEP, STEP_END);
        HandleStep(STEP_END);
        if (Check()) return;
        ParticleSystem_UpdateAll();
    }
    {
        TimingBar bar(kBarDraw, "Draw");
        // Comes after the event phases have finished their walks and before the drawing, so
        // destroyed instances are not drawn.
        room->RemoveDestroyedInstances();
        if (g_RunState.drawingEnabled) {
            DrawRoom();
            // Draw events can queue changes too. Unlike Check, this call lets the step run on when
            // a room change is pending.
            UpdateActiveLists();
        }
    }
    {
        TimingBar bar(kBarScroll, "Scroll");
        room->ScrollBackgrounds();
        UpdateActiveLists();
        // Steps cut short by a room change, a frozen window or a missing room are not counted.
        ++g_RunState.stepCount;
        ++g_RunState.cursorFrame;
    }
    {
        TimingBar bar(kBarGarbageCollector, "Garbage Collector");
        GC_Collect(-1);
    }
}
