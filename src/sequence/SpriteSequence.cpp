/*
 * Moves the heads of sprites that are animated by a sequence and turns each head into an image
 * index and queued sprite messages. Instances and layer elements share one path: StepHead advances
 * and wraps the head, the frames track gives the image, and the stretch from the previous head to
 * the new one decides which messages are queued. For a sprite shown inside another sequence no
 * head is stored; its position is worked out from the outer head each time. Other modules reach
 * part of this through hooks, so SpriteSequence_InstallHooks has to run before they are used.
 */
#include "sequence/SpriteSequence.h"

#include <cmath>

#include "object/ObjectHooks.h"
#include "platform/Timing.h"
#include "room/Layers.h"
#include "room/RoomHooks.h"
#include "sequence/SequenceEvaluate.h"
#include "sequence/SequenceObjects.h"
#include "sequence/SequencePlayback.h"
#include "sequence/Sequences.h"
#include "sprite/Sprite.h"
#include "sprite/SpriteHooks.h"
#include "value/Instance.h"
#include "value/ObjectContainer.h"
#include "value/SpriteServices.h"

namespace {

const CSequence* SequenceOfSprite(int32_t sprite)
{
    const CSprite* data = Sprite_Data(sprite);
    return data != nullptr ? data->sequence : nullptr;
}

// The head moved by one step: speed frames per game frame (or per second over the game speed)
// times the multiplier, in the head's direction; then wrapped by the loop mode.
void StepHead(const CSequence* sequence, float speed, int32_t speedType, double gameSpeed, float multiplier, float* head,
              float* direction, bool* wrapped)
{
    double step = speed;
    // A speed of 30 per second at game speed 60 gives 0.5 frames; with multiplier 2 and direction
    // -1 a head at 10 moves to 9. A game speed of 0 gives no movement instead of a division by
    // zero.
    if (speedType == SEQ_SPEED_PER_SECOND) step = gameSpeed > 0.0 ? step / gameSpeed : 0.0;
    *head = static_cast<float>(step) * *direction * multiplier + *head;
    // The wrap reports an end here, but this caller has no use for it and drops it.
    bool finished = false;
    Sequence_WrapHead(sequence, head, direction, &finished, wrapped);
}

// The key of the frames track at k, or null.
const Keyframe* FramesKeyframe(const CSequence* sequence, int32_t k, int32_t* count)
{
    CSequenceBaseTrack* track = SpriteSequence_FramesTrack(sequence);
    const CKeyFrameStore* store = track != nullptr ? track->GetKeyframeStore() : nullptr;
    *count = store != nullptr ? store->m_count : 0;
    // The count is filled in even when k is out of range, so a caller can ask for key 0 just to
    // learn how many there are.
    return store != nullptr && k >= 0 && k < store->m_count ? store->m_keyframes[k] : nullptr;
}

// True means that the frames track has keys, not that key k exists: for k out of range the count
// is set, while position and length stay unwritten.
bool FramesTrackKey(int32_t sprite, int32_t k, int32_t* keyCount, float* position, float* length)
{
    const CSequence* sequence = SequenceOfSprite(sprite);
    if (SpriteSequence_FramesTrack(sequence) == nullptr) return false;
    const Keyframe* kf = FramesKeyframe(sequence, k, keyCount);
    if (*keyCount < 1) return false;
    if (kf != nullptr) {
        *position = kf->m_key;
        *length = kf->m_length;
    }
    return true;
}

}  // namespace

void SpriteSequence_Release(CSequence* sequence)
{
    if (sequence != nullptr) GC_RemoveRoot(sequence);
}

CSequenceBaseTrack* SpriteSequence_FramesTrack(const CSequence* sequence)
{
    CSequenceBaseTrack* track = sequence != nullptr ? sequence->m_firstTrack : nullptr;
    // Only the first track is looked at; a frames track further down the list is not found.
    return track != nullptr && track->m_type == SEQ_TRACK_SPRITE_FRAMES ? track : nullptr;
}

float SpriteSequence_FrameAt(const CSequence* sequence, float position)
{
    CSequenceBaseTrack* track = SpriteSequence_FramesTrack(sequence);
    const CKeyFrameStore* store = track != nullptr ? track->GetKeyframeStore() : nullptr;
    // A store can only come from a sequence that is not null, so reading m_length here needs no
    // check of its own.
    const int32_t index = store != nullptr ? store->FindKeyframeIndex(position, sequence->m_length) : -1;
    const CTrackKeyBase* key = index >= 0 ? store->m_keyframes[index]->GetFirstChannel() : nullptr;
    if (key == nullptr || key->m_keyClass != SEQ_KEY_SPRITE_FRAMES) return -1.0f;
    return static_cast<float>(static_cast<const CSpriteFramesTrackKey*>(key)->m_imageIndex);
}

double SpriteSequence_RateIn(const CSequence* own, const CSequence* outer, double gameSpeed)
{
    // Both speeds count frames per second once a per-frame speed is taken at the game speed; an
    // outer sequence that stands still shows the sprite's frames one to one.
    if (outer == nullptr || outer->m_playbackSpeed == 0.0f) return 1.0;
    // An own speed of 0.5 per frame at game speed 60 becomes 30; against an outer speed of 60 the
    // rate is 0.5.
    double speed = own->m_playbackSpeed;
    if (own->m_speedType == SEQ_SPEED_PER_FRAME) speed *= gameSpeed;
    return speed / outer->m_playbackSpeed;
}

float SpriteSequence_PositionInKey(const CSequence* outer, const CSequence* own, float keyStart, float keyLength,
                                   float imageSpeed, float head)
{
    // The head is held inside the key: with a start of 10 and a length of 20, a head of 35 gives
    // 20 and a head of 5 gives 0. At a rate of 0.5 and image speed 1 the 20 becomes position 10
    // before the wrap.
    const float t = std::fmin(std::fmax(head, keyStart), keyStart + keyLength) - keyStart;
    const double rate = SpriteSequence_RateIn(own, outer, g_FrameTimer.GetFPS()) * imageSpeed;
    float position = static_cast<float>(rate * t);
    // The wrap needs a direction and two flags to write to; they are thrown away, as only the
    // position is wanted.
    float direction = 1.0f;
    bool finished = false, wrapped = false;
    Sequence_WrapHead(own, &position, &direction, &finished, &wrapped);
    return position;
}

void SpriteSequence_QueueTrackEvents(const CSequence* outer, const CSequence* own, float keyStart, float keyLength,
                                     float imageSpeed, int32_t sequenceInstanceId, float previousHead, float head)
{
    if (SpriteSequence_FramesTrack(own) == nullptr) return;
    const float position = SpriteSequence_PositionInKey(outer, own, keyStart, keyLength, imageSpeed, head);
    // The previous head goes through the same key, so both ends of the move count the sprite
    // sequence's frames.
    const float previous = SpriteSequence_PositionInKey(outer, own, keyStart, keyLength, imageSpeed, previousHead);
    // Taken from the outer heads, because the two positions may lie on either side of a wrap:
    // going from 9 to 1 can still be forward. Equal heads count as forward.
    const float direction = previousHead > head ? -1.0f : 1.0f;
    Sequence_QueueSpriteMessageEvents(own, sequenceInstanceId, g_FrameTimer.GetFPS(), own->m_playbackSpeed, direction,
                                      previous, position);
}

bool SpriteSequence_AnimateInstance(CInstance* instance, double gameSpeed, bool* wrapped)
{
    *wrapped = false;
    const CSequence* sequence = SequenceOfSprite(instance->sprite_index);
    if (sequence == nullptr) return false;
    // Kept before StepHead changes the head, since it is stored as the second position and also
    // starts the stretch searched for messages.
    const float previous = instance->m_sequencePosition[0];
    float head = previous;
    // The direction goes in by pointer, so the wrap can turn it round, and the message call below
    // gets the direction after the step.
    StepHead(sequence, sequence->m_playbackSpeed, sequence->m_speedType, gameSpeed, instance->image_speed, &head,
             &instance->m_sequenceDirection, wrapped);
    instance->m_sequencePosition[0] = head;
    instance->m_sequencePosition[1] = previous;
    if (CSequenceBaseTrack* frames = SpriteSequence_FramesTrack(sequence))
        instance->image_index = SequenceSpriteFramesTrack_GetImageIndex(frames, head);
    // A sequence with speed 0 queues nothing here; SpriteSequence_FrameSet deals with sprites that
    // stand still.
    if (sequence->m_playbackSpeed != 0.0f && (instance->m_InstanceFlags & INSTANCE_ON_LAYER) != 0)
        Sequence_QueueSpriteMessageEvents(sequence, instance->i_id, gameSpeed, instance->image_speed,
                                          instance->m_sequenceDirection, previous, head);
    return true;
}

bool SpriteSequence_AnimateElement(CLayerSpriteElement* element, double gameSpeed)
{
    const CSprite* sprite = Sprite_Data(element->sprite);
    const CSequence* sequence = sprite != nullptr ? sprite->sequence : nullptr;
    if (sequence == nullptr) return false;
    const float previous = element->sequenceHead;
    bool wrapped = false;
    // The speed and its type come from the sprite here, while an instance takes them from the
    // sequence.
    StepHead(sequence, sprite->playbackSpeed, sprite->playbackSpeedType, gameSpeed, element->imageSpeed,
             &element->sequenceHead, &element->sequenceDirection, &wrapped);
    // Without any frames key the element keeps its image index. With keys but none at the head, it
    // becomes -1.
    int32_t keys = 0;
    FramesKeyframe(sequence, 0, &keys);
    if (SpriteSequence_FramesTrack(sequence) != nullptr && keys > 0)
        element->imageIndex = SpriteSequence_FrameAt(sequence, element->sequenceHead);
    Sequence_QueueSpriteMessageEvents(sequence, element->id, gameSpeed, element->imageSpeed, element->sequenceDirection,
                                      previous, element->sequenceHead);
    return true;
}

void SpriteSequence_FrameSet(CInstance* instance)
{
    const CSequence* sequence = SequenceOfSprite(instance->sprite_index);
    // The product is 0 when either speed is 0; a moving sprite gets its messages from the
    // animation step instead.
    if (sequence == nullptr || sequence->m_playbackSpeed * instance->image_speed != 0.0f) return;
    const CKeyFrameStore* store = sequence->m_messageStore;
    if (store == nullptr) return;
    // Message keys have no length, so no extent holds the head: the key is the one that starts
    // exactly there.
    const float head = instance->m_sequencePosition[0];
    // Stops at the first key that matches, so one call queues at most one message.
    for (int32_t k = 0; k < store->m_count; ++k) {
        Keyframe* kf = store->m_keyframes[k];
        if (kf->m_key == head) {
            Sequence_QueueSpriteMessage(kf, instance->i_id);
            return;
        }
    }
}

void SpriteSequence_InstallHooks()
{
    g_ObjectHooks.spriteFrameSet = SpriteSequence_FrameSet;
    g_SpriteHooks.loadSequence = SpriteSequence_Load;
    g_SpriteHooks.releaseSequence = SpriteSequence_Release;
    // FramesTrackKey is local to this file, so this pointer is the only way to it from outside.
    g_SpriteServices.framesTrackKey = FramesTrackKey;
    g_RoomHooks.animateSpriteElement = SpriteSequence_AnimateElement;
}
