/*
 * Moves the play heads of a room's sequence elements once per game step, collects the message and
 * moment keys the heads crossed, and delivers them after the whole room has been stepped.
 * SequenceManager_UpdateRoom drives this: it steps a head, folds it back through
 * Sequence_WrapHead, evaluates the tracks there and fills the global queues that the two
 * dispatchers walk. Elements hold only an instance id, so the instance is looked up again after
 * script may have run. SequenceElement_Init must tie an instance to an element before the driver
 * will step it, and SequenceElement_Deinit undoes the tie.
 */
#include "sequence/SequencePlayback.h"

#include <cmath>

#include "audio/SoundEngine.h"
#include "data/DsServices.h"
#include "object/EventLists.h"
#include "object/EventWalk.h"
#include "object/Events.h"
#include "object/ObjectResource.h"
#include "object/VariableHooks.h"
#include "platform/Console.h"
#include "platform/DataReader.h"
#include "platform/MemoryManager.h"
#include "room/Layers.h"
#include "room/Room.h"
#include "room/RoomTable.h"
#include "sequence/SequenceEvaluate.h"
#include "sequence/SequenceManager.h"
#include "sequence/Sequences.h"
#include "value/Instance.h"
#include "value/ValueHooks.h"
#include "vm/BuiltinTable.h"
#include "vm/RuntimeError.h"

namespace {

constexpr uint32_t kElementChanged = 0x4000u | 0x8000u | 0x80000u;

// Floored modulo into [0, length).
float WrapFloat(float value, float length)
{
    // The remainder keeps the sign of value: with a length of 10, 23 gives 3 at once, while -3
    // gives -3 and needs the length added to become 7. The length must not be zero, since that
    // yields NaN; Sequence_WrapHead tests for it first.
    float r = std::fmod(value, length);
    if (r < 0.0f) r += length;
    return r;
}

// Calls a member holding a method with the sequence instance as self; other values are passed by.
void CallMember(KXObjectBase* holder, const char* name, KXObjectBase* self)
{
    RValue* member = holder != nullptr ? holder->FindVarByName(name) : nullptr;
    if (member == nullptr || !RValue_IsFunctionObject(member) || g_ValueHooks.callFunction == nullptr) return;
    RValue result;
    // The result is initialised before the call and released after it, so whatever the script
    // method returns is dropped without leaking.
    RValue_InitUndefined(&result);
    g_ValueHooks.callFunction(member->pObj, self, 0, nullptr, &result);
    RValue_Release(&result);
}

// Every sequence element of the room with its layer, in layer order.
template <typename Visit>
void ForEachSequenceElement(CRoom* room, Visit visit)
{
    // The next link is read after visit returns, so a visitor must not free the element it was
    // handed.
    for (CLayer* layer = room->m_pFirstLayer; layer != nullptr; layer = layer->next)
        for (CLayerElement* e = layer->first; e != nullptr; e = e->next)
            if (e->type == LAYER_ELEMENT_SEQUENCE) visit(static_cast<CLayerSequenceElement*>(e));
}

// The step of a head per game step, as the speed type gives it.
double StepOf(const CSequence* sequence, double gameSpeed)
{
    // A per-second speed of 30 at 60 game steps per second moves the head 0.5 per step; other
    // speed types use the playback speed as the step itself. gameSpeed must be above zero, which
    // the entry points ensure by falling back to 30.
    double step = sequence->m_playbackSpeed;
    if (sequence->m_speedType == SEQ_SPEED_PER_SECOND) step /= gameSpeed;
    return step;
}

// The keys of the store the head crossed from one position to the other, appended to the queue.
void QueueCrossed(const CKeyFrameStore* store, const CSequence* sequence, double gameSpeed, float speedScale, float direction,
                  float from, float to, SequenceEventQueue& queue, intptr_t value)
{
    if (store == nullptr || store->m_count == 0) return;
    double step = StepOf(sequence, gameSpeed);
    // A scale of zero leaves the step unscaled, so the inverse below still describes the
    // sequence's own speed.
    if (speedScale != 0.0f) step *= speedScale;
    // The direction handed on is the real one of travel: a negative speed with direction 1 counts
    // as running backwards.
    if (step < 0.0) direction = -direction;
    int32_t first[2], last[2];
    const float stepInverse = step != 0.0 ? static_cast<float>(1.0 / std::fabs(step)) : 0.0f;
    // Up to two index ranges come back, with -1 in first marking an unused one.
    store->GetKeysInRange(sequence->m_loopMode, stepInverse, sequence->m_length, from, to, direction, first, last, true);
    for (int r = 0; r < 2; ++r) {
        if (first[r] == -1) continue;
        // A range may run downwards, in which case its keys are queued from the higher index to
        // the lower. Both ends belong to the range, so the loop tests for the last key only after
        // appending it; a range from 4 to 4 queues one key.
        const int32_t delta = last[r] >= first[r] ? 1 : -1;
        for (int32_t i = first[r];; i += delta) {
            queue.Append(store->m_keyframes[i], value);
            if (i == last[r]) break;
        }
    }
}

CSequenceInstance* InstanceOf(const CLayerSequenceElement* e)
{
    // Null for an element without a live instance, which the callers treat as nothing to do.
    return e != nullptr ? g_SequenceManager.GetInstance(e->instanceId) : nullptr;
}

}  // namespace

void Sequence_WrapHead(const CSequence* sequence, float* head, float* direction, bool* finished, bool* wrapped)
{
    if (sequence == nullptr) return;
    *finished = false;
    // Reports through finished that a play-once head reached the end it was heading for, and
    // through wrapped that a boundary was met. Head and direction are corrected in place, so the
    // caller's next step starts from the folded values.
    const float length = sequence->m_length;
    switch (sequence->m_loopMode) {
    case SEQ_LOOP_ONCE:
        // Reaching an end finishes the sequence only when the head is directed towards it. A head
        // at 0 with direction 1 is merely clamped, so a sequence about to start is not taken for a
        // finished one.
        if (*head <= 0.0f) {
            *head = 0.0f;
            if (*direction < 0.0f) *finished = *wrapped = true;
        } else if (*head >= length) {
            *head = length;
            if (*direction > 0.0f) *finished = *wrapped = true;
        }
        break;
    case SEQ_LOOP_LOOP:
        // The range is half open: a head exactly at length already counts as wrapped and lands on
        // 0.
        if (*head < 0.0f || *head >= length) *wrapped = true;
        // Without a length the head stays where it is, as a remainder by zero would turn it into
        // NaN.
        if (length > 0.0f) *head = WrapFloat(*head, length);
        break;
    case SEQ_LOOP_PINGPONG: {
        // Inside the range nothing has been reflected, so the current direction must survive.
        if (!(*head < 0.0f || *head >= length)) break;
        // A sequence without length has nowhere to turn.
        if (!(length > 0.0f)) {
            *head = 0.0f;
            *wrapped = true;
            break;
        }
        // Going below 0 is a reflection at the start: -3 becomes 3, and with a length of 10 that
        // is zero turns, so the direction becomes 1.
        if (*head < 0.0f) *head = -*head;
        const double turns = std::trunc(static_cast<double>(*head) / length);
        *head = WrapFloat(*head, length);
        // An odd number of whole lengths means the head is on its way back. With a length of 10, a
        // head of 12 has one turn and a remainder of 2, giving 8 with direction -1; a head of 23
        // has two turns and stays at 3 with direction 1.
        if (std::fmod(turns, 2.0) != 0.0) {
            *head = length - *head;
            *direction = -1.0f;
        } else {
            *direction = 1.0f;
        }
        *wrapped = true;
        break;
    }
    default: break;
    }
}

void SequenceInstance_QueueMessageEvents(CSequenceInstance* instance, const CSequence* sequence, int32_t elementId,
                                         double gameSpeed)
{
    if (instance == nullptr || sequence == nullptr) return;
    // The element id travels with each key and ends up as element_id in the map that
    // Sequence_BroadcastMessages builds.
    QueueCrossed(sequence->m_messageStore, sequence, gameSpeed, instance->m_speedScale, instance->m_headDirection,
                 instance->m_previousHeadPosition, instance->m_headPosition, g_SequenceMessageQueue, elementId);
}

void SequenceInstance_QueueMomentEvents(CSequenceInstance* instance, const CSequence* sequence, double gameSpeed)
{
    if (instance == nullptr || sequence == nullptr) return;
    // The queued value is the instance pointer itself, which Sequence_DispatchMomentEvents casts
    // back and uses as self. The pair is therefore only usable while that instance exists.
    QueueCrossed(sequence->m_momentStore, sequence, gameSpeed, instance->m_speedScale, instance->m_headDirection,
                 instance->m_previousHeadPosition, instance->m_headPosition, g_SequenceMomentQueue,
                 reinterpret_cast<intptr_t>(instance));
}

void Sequence_QueueSpriteMessageEvents(const CSequence* sequence, int32_t id, double gameSpeed, float speedMultiplier,
                                       float direction, float previousHead, float head)
{
    if (sequence == nullptr) return;
    // Written as a negated comparison so that NaN falls back to 30 along with zero and negative
    // speeds.
    if (!(gameSpeed > 0.0)) gameSpeed = 30.0;
    QueueCrossed(sequence->m_messageStore, sequence, gameSpeed, speedMultiplier, direction, previousHead, head,
                 g_SequenceSpriteMessageQueue, id);
}

void SequenceManager_UpdateRoom(CRoom* room, double gameSpeed)
{
    if (room == nullptr) return;
    // The dispatchers leave the queues filled, so they are emptied here; otherwise the keys of the
    // last step would be delivered again.
    g_SequenceMessageQueue.count = 0;
    g_SequenceMomentQueue.count = 0;
    if (!(gameSpeed > 0.0)) gameSpeed = 30.0;
    ForEachSequenceElement(room, [&](CLayerSequenceElement* e) {
        CSequenceInstance* instance = InstanceOf(e);
        if (instance == nullptr) return;
        // Paused or finished instances are skipped unless the element has pending change flags. A
        // paused instance that was never started still gets one pass, so that its tracks are
        // prepared and evaluated.
        if (e->changeFlags == 0 && ((instance->m_paused != 0 && instance->m_started != 0) || instance->m_finished != 0)) return;
        if (instance->m_started == 0) {
            // Every instance and emitter the tracks will need is made before the first step.
            if (CSequence* sequence = g_SequenceManager.GetSequence(instance->m_sequenceIndex)) {
                SequenceStack_Push(sequence);
                SequenceInstance_PrepareInstanceTracks(instance, sequence->m_firstTrack, -1, -1,
                                                       e->layer != nullptr ? e->layer->id : -1);
                SequenceInstance_PrepareAudioTracks(instance, sequence->m_firstTrack);
                SequenceStack_Pop();
            }
            instance->m_started = 1;
        }
        // The create events above may have ended the instance or its sequence.
        instance = InstanceOf(e);
        CSequence* sequence = instance != nullptr ? g_SequenceManager.GetSequence(instance->m_sequenceIndex) : nullptr;
        if (sequence == nullptr) return;
        SequenceStack_Push(sequence);
        // Set even when the head will not move, so that previous and current positions agree for
        // an instance that stands still.
        instance->m_previousHeadPosition = instance->m_headPosition;
        const bool moving = instance->m_paused == 0 && instance->m_finished == 0;
        if (moving) {
            const float step = static_cast<float>(StepOf(sequence, gameSpeed));
            // With a step of 0.5, a scale of 2 and direction -1, a head at 10 moves to 9.
            instance->m_headPosition = (instance->m_speedScale * instance->m_headDirection) * step + instance->m_headPosition;
        }
        bool finished = false, wrapped = false;
        Sequence_WrapHead(sequence, &instance->m_headPosition, &instance->m_headDirection, &finished, &wrapped);
        Matrix world;
        SequenceElement_WorldMatrix(e, sequence, &world);
        // Evaluation is given the address of the instance's first node link, so it can fill or
        // extend the node list in place.
        TrackEvalNode** cursor = &instance->m_firstNode;
        SequenceManager_EvaluateTracks(e, sequence, instance, cursor, instance, &world, nullptr, sequence->m_firstTrack,
                                       instance->m_headPosition, instance->m_previousHeadPosition,
                                       instance->m_headDirection, false);
        // Keys are queued only for a head that moved in this step. Handlers run after the loop,
        // once the other elements have been stepped as well.
        if (moving) {
            SequenceInstance_QueueMessageEvents(instance, sequence, e->id, gameSpeed);
            SequenceInstance_QueueMomentEvents(instance, sequence, gameSpeed);
        }
        if (finished) SequenceInstance_LinkInstances(instance, 0);
        // Recomputed on each pass, so an element whose flags were set after its head was moved
        // away from the end becomes unfinished and plays on from the next step.
        instance->m_finished = finished ? 1 : 0;
        e->headPosition = instance->m_headPosition;
        // Clearing the flags lets the test at the top skip this element again while it is paused
        // or finished.
        e->changeFlags = 0;
        SequenceStack_Pop();
    });
    Sequence_DispatchMessageEvents();
    Sequence_DispatchMomentEvents();
}

void Sequence_BroadcastMessages(SequenceEventQueue& queue, const char* eventType)
{
    // Pairs appended during the dispatch are dispatched too.
    for (int32_t p = 0; p < queue.count; ++p) {
        // Copied rather than referenced, because handlers may append to this queue while the loop
        // is running.
        const SequenceEventPair pair = queue.items[p];
        const auto* key = pair.keyframe != nullptr ? static_cast<const CMessageEventKey*>(pair.keyframe->GetFirstChannel()) : nullptr;
        if (key == nullptr || key->m_keyClass != SEQ_KEY_MESSAGE) continue;
        for (int32_t m = 0; m < key->m_messageCount; ++m) {
            const char* keys[] = {"event_type", "element_id", "message"};
            // The three arrays run in parallel: element_id has its value in reals and a null
            // string, while the two text entries have their value in strings and 0 in reals.
            const double reals[] = {0, static_cast<double>(pair.value), 0};
            const char* message = key->m_messages[m] != nullptr ? key->m_messages[m] : "";
            const char* strings[] = {eventType, nullptr, message};
            const int32_t map = DsMap_CreateWithPairs(3, keys, reals, strings);
            // Handlers find the map through this global, so it is set before the first one runs.
            // Each message text gets a map of its own, which is destroyed and the global reset to
            // -1 before the next.
            g_EventDataMapId = map;
            SequenceManager_PerformEvent(Run_Room, EVENT_OTHER, 76);
            // Instances made by the broadcast itself do not hear it.
            const int64_t serial = Event_NewPass();
            Event_ForEachInstanceWithEvent(EVENT_OTHER, 76, serial,
                                           [](CInstance* instance) { Event_Perform(instance, instance, EVENT_OTHER, 76); });
            if (map >= 0) DsMap_Destroy(map);
            g_EventDataMapId = -1;
        }
    }
}

void Sequence_DispatchMessageEvents() { Sequence_BroadcastMessages(g_SequenceMessageQueue, "sequence event"); }

void Sequence_DispatchMomentEvents()
{
    for (int32_t p = 0; p < g_SequenceMomentQueue.count; ++p) {
        const SequenceEventPair pair = g_SequenceMomentQueue.items[p];
        auto* instance = reinterpret_cast<CSequenceInstance*>(pair.value);
        // Only the first channel of a moment key is looked at; its "event" member is the method to
        // run.
        CTrackKeyBase* key = pair.keyframe != nullptr ? pair.keyframe->GetFirstChannel() : nullptr;
        if (key == nullptr || instance == nullptr) continue;
        CallMember(key, "event", instance);
    }
}

void SequenceManager_PerformEvent(CRoom* room, int32_t type, int32_t subType)
{
    const char* name = nullptr;
    if (type == EVENT_STEP && subType == 0) name = "event_step";
    else if (type == EVENT_STEP && subType == 1) name = "event_step_begin";
    else if (type == EVENT_STEP && subType == 2) name = "event_step_end";
    else if (type == EVENT_OTHER && subType == 75) name = "event_async_system";
    else if (type == EVENT_OTHER && subType == 76) name = "event_broadcast_message";
    // Combinations without a matching member name end here before the room is walked.
    if (name == nullptr || room == nullptr) return;
    ForEachSequenceElement(room, [&](CLayerSequenceElement* e) {
        CSequenceInstance* instance = InstanceOf(e);
        if (instance == nullptr || instance->m_paused != 0 || instance->m_finished != 0) return;
        CallMember(g_SequenceManager.GetSequence(instance->m_sequenceIndex), name, instance);
    });
}

void SequenceManager_PerformInstanceEvent(CSequenceInstance* instance, int32_t type, int32_t subType)
{
    const char* name = nullptr;
    if (type == EVENT_CREATE) name = "event_create";
    else if (type == EVENT_DESTROY) name = "event_destroy";
    else if (type == EVENT_STEP && subType == 0) name = "event_step";
    else if (type == EVENT_STEP && subType == 1) name = "event_step_begin";
    else if (type == EVENT_STEP && subType == 2) name = "event_step_end";
    else if (type == 12) name = "event_clean_up";
    // Unlike the room-wide version, this one runs for paused and finished instances too, so
    // clean-up still reaches an instance that has stopped.
    if (name == nullptr || instance == nullptr) return;
    CallMember(g_SequenceManager.GetSequence(instance->m_sequenceIndex), name, instance);
}

void SequenceInstance_Pause(CSequenceInstance* instance)
{
    if (instance == nullptr || instance->m_paused != 0) return;
    instance->m_paused = 1;
    SequenceInstance_ForEachSound(instance, [](SequenceSoundSlot* slot, void*) {
        // Sounds that are already paused are left alone, and negative handles mark slots without a
        // sound.
        if (slot->sound >= 0 && !Audio_IsPaused(slot->sound)) Audio_PauseSound(slot->sound);
    }, nullptr);
    SequenceInstance_LinkInstances(instance, 0);
}

void SequenceInstance_Play(CSequenceInstance* instance)
{
    if (instance == nullptr || instance->m_paused == 0) return;
    instance->m_paused = 0;
    // The instances are linked again by the next evaluation of their tracks.
    SequenceInstance_ForEachSound(instance, [](SequenceSoundSlot* slot, void*) {
        if (slot->sound >= 0 && Audio_IsPaused(slot->sound)) Audio_ResumeSound(slot->sound);
    }, nullptr);
}

bool SequenceElement_Init(CRoom*, CLayerSequenceElement* e)
{
    // A second call returns false, so the create member runs once for each initialisation.
    if (e == nullptr || e->initialised) return false;
    CSequenceInstance* instance = g_SequenceManager.NewInstance();
    instance->m_sequenceIndex = e->sequence;
    // Both positions start equal, so the distance from 0 to the element's starting head does not
    // count as travelled.
    instance->m_headPosition = instance->m_previousHeadPosition = e->headPosition;
    instance->m_speedScale = e->speedScale;
    instance->m_elementId = e->id;
    e->instanceId = instance->m_id;
    e->initialised = true;
    // Runs last, when the element already carries the id and the initialised mark, so the create
    // member meets a fully tied instance.
    SequenceManager_PerformInstanceEvent(instance, EVENT_CREATE, 0);
    return true;
}

void SequenceElement_Deinit(CRoom*, CLayerSequenceElement* e)
{
    if (e == nullptr) return;
    if (CSequenceInstance* instance = InstanceOf(e)) {
        // The clean-up member needs the instance intact, so it runs before the resources are
        // released and the instance deleted.
        SequenceManager_PerformInstanceEvent(instance, 12, 0);
        SequenceInstance_ReleaseAll(instance, true);
        g_SequenceManager.DeleteInstance(instance);
    }
    // Reset even when no instance was found, which lets SequenceElement_Init run again for this
    // element.
    e->instanceId = -1;
    e->initialised = false;
}

void SequenceManager_AddRoomSequences(CRoom* room, const int32_t* ids, int32_t count)
{
    if (room == nullptr || ids == nullptr || count <= 0) return;
    CLayer* layer = Layer_Create(room, 0, "Sequence");
    if (layer == nullptr) return;
    for (int32_t i = 0; i < count; ++i) {
        // Ids that name no sequence are passed over, though the layer itself has been created by
        // then.
        if (!Sequence_Exists(ids[i])) continue;
        CLayerSequenceElement* e = Layer_AllocSequenceElement();
        e->sequence = ids[i];
        e->instanceId = -1;
        Layer_AddElement(room, layer, e, false);
    }
}

bool Sequence_AddRoomSequences()
{
    bool sound = true;
    for (int32_t r = 0; r < Room_Count(); ++r) {
        CRoom* room = Room_Find(r);
        if (room == nullptr || room->m_pSequenceRecords == nullptr) continue;
        RoomRecordList* list = room->m_pSequenceRecords;
        // Detaching the list first means that a second call finds nothing to add for this room.
        room->m_pSequenceRecords = nullptr;
        const int32_t count = static_cast<int32_t>(list->count);
        // The extra entry keeps the allocation above zero bytes for an empty list.
        int32_t* ids = static_cast<int32_t*>(QV_ALLOC(sizeof(int32_t) * static_cast<size_t>(count + 1), false));
        for (int32_t i = 0; i < count; ++i) {
            ids[i] = static_cast<int32_t>(DataReader::Load32(list->records[i]));
            if (!Sequence_Exists(ids[i])) {
                DebugConsole->Output("Room %s lists sequence %d, which does not exist\n", room->m_pName != nullptr ? room->m_pName : "", ids[i]);
                sound = false;
            }
        }
        // The flag is not reset between rooms: after one missing id, later rooms are still checked
        // and their lists freed, but get no elements.
        if (sound) SequenceManager_AddRoomSequences(room, ids, count);
        QV_FREE(ids);
        RoomRecordList::Free(list);
    }
    return sound;
}
