// Evaluation of a sequence instance at its head: the track tree turned into a parallel tree of
// evaluation nodes (parameters, matrices, what each track shows), the sounds of audio tracks
// started, moved and stopped, and the instances of instance tracks made, placed, shown and hidden.
//
// Keys are told apart by the path of objects that leads to them (sequence, tracks, keyframe,
// key, and through nested sequences), so one nested sequence placed twice gets two sets of
// sounds and instances. The path is the content of the sequence stack when the key is reached.
#pragma once

#include <cstdint>

#include "platform/Matrix.h"
#include "sequence/SequenceObjects.h"

struct CLayerSequenceElement;

// ---- the sequence stack ----

void SequenceStack_Push(KXObjectBase* object);
void SequenceStack_Pop();
int32_t SequenceStack_Count();
KXObjectBase* const* SequenceStack_Items();
// The innermost entry, or null on an empty stack.
KXObjectBase* SequenceStack_Top();
// Its memory freed (shut-down).
void SequenceStack_Free();

// ---- per-instance sound and instance maps ----

struct SequenceSoundSlot {
    int32_t sound = -1;      // sound instance id, -1 when nothing plays
    int32_t direction = 1;   // head direction when the sound was started
    int32_t emitter = -1;
};
struct SequenceInstanceSlot {
    CInstanceTrackKey* key = nullptr;
    int32_t objectIndex = -1;  // -1: nothing left to create
    int32_t instanceId = -1;   // -1: no instance yet
    bool created = false;      // made by the sequence, destroyed with the binding
};

// The slot of the path on the sequence stack now, or null.
SequenceSoundSlot* SequenceInstance_FindSound(CSequenceInstance* instance);
SequenceInstanceSlot* SequenceInstance_FindInstance(CSequenceInstance* instance);
int32_t SequenceInstance_SoundSlotCount(const CSequenceInstance* instance);
int32_t SequenceInstance_InstanceSlotCount(const CSequenceInstance* instance);
// Visits every slot (in map order).
void SequenceInstance_ForEachSound(CSequenceInstance* instance, void (*visit)(SequenceSoundSlot*, void*), void* context);
void SequenceInstance_ForEachInstance(CSequenceInstance* instance, void (*visit)(SequenceInstanceSlot*, void*),
                                      void* context);

// filter -1 at the start of an instance; an object index, or -3 for every object, to rebind the
// keys of that object to replacement (an instance id above 9999, else an object index).
// layerId -1 creates at depth 0.
void SequenceInstance_PrepareInstanceTracks(CSequenceInstance* instance, CSequenceBaseTrack* track, int32_t filter,
                                            int32_t replacement, int32_t layerId);
void SequenceInstance_PrepareAudioTracks(CSequenceInstance* instance, CSequenceBaseTrack* track);
// 0 releases the driven instances, any other value marks them driven by a sequence.
void SequenceInstance_LinkInstances(CSequenceInstance* instance, int32_t mode);
// What a deleted instance leaves: the instances it made destroyed, its sounds stopped and its
// emitters freed, the maps emptied.
void SequenceInstance_ReleaseAll(CSequenceInstance* instance, bool destroyCreated);

// ---- evaluation ----

// The world matrix of a sequence element at the update (identity when nothing moves it).
void SequenceElement_WorldMatrix(const CLayerSequenceElement* element, const CSequence* sequence, Matrix* world);
// T(-origin) x S x R(rotation) x P(position), row vectors.
void TrackEvalNode_BuildMatrix(float* matrix, float px, float py, float sx, float sy, float rotation, float ox,
                               float oy);
// Evaluates a sibling list of tracks into the node list at *cursor (nodes are reused in order
// and appended at its end; the cursor moves past them). owner holds the list: the node the new
// nodes hang under, or the sequence instance at top level.
void SequenceManager_EvaluateTracks(CLayerSequenceElement* element, const CSequence* sequence,
                                    CSequenceInstance* instance, TrackEvalNode**& cursor, KXObjectBase* owner,
                                    Matrix* world, CSequenceBaseTrack* parentTrack, CSequenceBaseTrack* firstTrack,
                                    float head, float previousHead, float direction, bool force);

// ---- parameter tracks ----

// The parameters of the track's value sub-tracks written into the node at the head.
void SequenceTrack_EvaluateParameters(CSequenceBaseTrack* track, float head, float sequenceLength,
                                      TrackEvalNode* node, uint32_t inheritMask);
// A value track's row at the head, through its links; false when it has none.
bool SequenceTrack_EvaluateThroughLinks(CSequenceBaseTrack* track, int32_t row, float head, float sequenceLength,
                                        float* out);
// A colour track's four rows packed (row 1 red in bits 0-7 ... row 0 alpha in bits 24-31).
bool SequenceColourTrack_Evaluate(CSequenceBaseTrack* track, float head, float sequenceLength, uint32_t* out);
// The value of a string track's key at the head (its own text, null when none).
const char* SequenceStringTrack_Evaluate(CSequenceBaseTrack* track, float head, float sequenceLength);
// The image index a sprite-frames track gives at the head: interpolated from the key holding
// the head towards the next one, or run on from a last key by its length; -1 when none gives one.
float SequenceSpriteFramesTrack_GetImageIndex(CSequenceBaseTrack* track, float head);
// Frees a track's row cache.
void SequenceTrack_FreeRows(CSequenceBaseTrack* track);
