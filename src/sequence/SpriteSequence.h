// Sprites that carry their own sequence: the sequence read from the sprite record, and the
// animation it drives for instances, layer sprite elements and the graphic tracks of sequences.
// The sprite's sequence has a sprite-frames track first; its head counts the sequence's frames,
// the frames track turns a head into an image index and its message keys become sprite events.
#pragma once

#include <cstdint>

class CInstance;
class CSequence;
class CSequenceBaseTrack;
class DataReader;
struct CLayerSpriteElement;

// The sequence of a sprite record: the sequence record that starts 4 bytes after the offset, in
// a new sequence held as a root of the collector, and its origin. Null when the record is
// damaged (nothing of it is kept).
CSequence* SpriteSequence_Load(const DataReader& file, uint32_t offset, int32_t* xOrigin, int32_t* yOrigin);
// Lets go of a sprite's sequence (the collector frees it).
void SpriteSequence_Release(CSequence* sequence);
// A sprite keeps a sequence: when the collector lets every object go, the sprites forget theirs
// (they are freed then, before the sprites).
void SpriteSequence_Kept();

// The sequence's first track when it is a sprite-frames track, else null.
CSequenceBaseTrack* SpriteSequence_FramesTrack(const CSequence* sequence);
// The image index of the frames key whose extent holds the position, -1 when none does.
float SpriteSequence_FrameAt(const CSequence* sequence, float position);
// How many of the sprite sequence's frames pass per frame of the outer sequence that shows it.
double SpriteSequence_RateIn(const CSequence* own, const CSequence* outer, double gameSpeed);

// One animation step of an instance whose sprite carries a sequence: false (nothing done) when
// it does not. Otherwise the head advanced by image_speed at the sequence's speed, wrapped by
// its loop mode, image_index taken from the frames track and the crossed message keys queued as
// sprite messages (for an instance on a layer); wrapped tells that the head crossed an end.
bool SpriteSequence_AnimateInstance(CInstance* instance, double gameSpeed, bool* wrapped);
// The same for a layer sprite element, its image index the frames key at the head (-1 when none
// holds it); false when the element's sprite carries no sequence.
bool SpriteSequence_AnimateElement(CLayerSpriteElement* element, double gameSpeed);

// A graphic track shows a sprite that carries a sequence: the position in that sequence of the
// outer head, and its crossed message keys queued with the sequence instance's id.
// The key of the graphic track starts at keyStart and lasts keyLength frames; imageSpeed is the
// node's image speed when a track set it, else 1.
void Sequence_QueueSpriteTrackEvents(const CSequence* outer, const CSequence* own, float keyStart, float keyLength,
                                     float imageSpeed, int32_t sequenceInstanceId, float previousHead, float head);
// The position in the sprite's sequence of an outer head inside the key (the time into the key
// at the rate, wrapped by the sprite sequence's loop mode).
float SpriteSequence_PositionInKey(const CSequence* outer, const CSequence* own, float keyStart, float keyLength,
                                   float imageSpeed, float head);

// image_index was set by a script: when the instance's sprite stands still in its own sequence
// (its speed times image_speed is 0), a message key that starts exactly at the head is queued
// as a sprite message with the instance's id.
void SpriteSequence_FrameSet(CInstance* instance);

// Fills the hooks of the sprites, the layers and the value layer that reach these (part of
// Sequence_InstallHooks).
void SpriteSequence_InstallHooks();
