// Sequences, animation curves and timelines as the start-up, the chunk walk and the frame
// step use them.
#pragma once

#include <cstdint>

class CRoom;
class CTimeLine;
class Keyframe;

// Chunk readers ("TMLN", "SEQN", "ACRV").
// Texts and records are offsets from the start of the loaded data (image, imageSize bytes);
// false when the records do not fit the data.
bool TimeLine_Load(const uint8_t* body, int64_t size, const uint8_t* image, int64_t imageSize);
bool Sequence_LoadChunk(const uint8_t* body, int64_t size, const uint8_t* image, int64_t imageSize);
bool AnimCurve_LoadChunk(const uint8_t* body, int64_t size, const uint8_t* image, int64_t imageSize);
// Empties the timeline table before the chunk walk.
void TimeLine_Init();
// Preparation; 1 on success.
int TimeLine_Prepare();
int Sequence_Prepare();
// The timeline of an index, or null.
CTimeLine* TimeLine_Data(int32_t index);
// Dispatches the queued sprite message events, then empties the queue.
void Sequence_DispatchSpriteMessageEvents();
// Queues a sprite message (message key, instance id) for the next dispatch.
void Sequence_QueueSpriteMessage(Keyframe* messageKey, int32_t instanceId);
// After the chunk walk: the sequences each room record lists placed on a "Sequence" layer of
// the room; false when a listed id names no sequence (the room chunk is then damaged).
bool Sequence_AddRoomSequences();
// Ends sequences and animation curves at shut-down.
void Sequence_Shutdown();
