// Sequence elements of rooms playing: the play head of each sequence instance advanced by the
// sequence's speed under its loop mode, the message and moment keys it crosses queued and
// dispatched, and the lifecycle and step members of sequences called.
#pragma once

#include <cstdint>

#include "sequence/SequenceObjects.h"

class CRoom;
struct CLayerSequenceElement;

// Applies the loop mode to the head: finished is cleared first, wrapped only ever set.
void Sequence_WrapHead(const CSequence* sequence, float* head, float* direction, bool* finished, bool* wrapped);

// The per-step driver over the sequence elements of the room.
void SequenceManager_UpdateRoom(CRoom* room, double gameSpeed);
// The step (3, 0/1/2), asynchronous-system (7, 75) and broadcast (7, 76) members of every
// playing sequence element of the room.
void SequenceManager_PerformEvent(CRoom* room, int32_t type, int32_t subType);
// The lifecycle members of one instance: create (0), destroy (1), step (3, 0-2), clean up (12).
void SequenceManager_PerformInstanceEvent(CSequenceInstance* instance, int32_t type, int32_t subType);

void SequenceInstance_Pause(CSequenceInstance* instance);
void SequenceInstance_Play(CSequenceInstance* instance);
// The crossed keys of the instance's last move into the message or moment queue.
void SequenceInstance_QueueMessageEvents(CSequenceInstance* instance, const CSequence* sequence, int32_t elementId,
                                         double gameSpeed);
void SequenceInstance_QueueMomentEvents(CSequenceInstance* instance, const CSequence* sequence, double gameSpeed);
// A sprite's own sequence moved from previousHead to head: its crossed message keys go to the
// sprite-message queue with the id (an instance or element id).
void Sequence_QueueSpriteMessageEvents(const CSequence* sequence, int32_t id, double gameSpeed, float speedMultiplier,
                                       float direction, float previousHead, float head);
void Sequence_DispatchMessageEvents();
// Each text of each message key of the queue broadcast: a map in event_data, the sequences'
// broadcast member, then the broadcast-message event of the instances that were there before.
void Sequence_BroadcastMessages(SequenceEventQueue& queue, const char* eventType);
void Sequence_DispatchMomentEvents();

// The element's sequence instance made (create member run) or released (clean-up member run).
bool SequenceElement_Init(CRoom* room, CLayerSequenceElement* element);
void SequenceElement_Deinit(CRoom* room, CLayerSequenceElement* element);

// A "Sequence" layer at depth 0 holding an element (not yet initialised) for each listed id that
// names a sequence; nothing for an empty list.
void SequenceManager_AddRoomSequences(CRoom* room, const int32_t* ids, int32_t count);

// Gives the sequence element built-ins, which the layer group registers, their handlers.
void Sequence_RegisterLayerBuiltins();
