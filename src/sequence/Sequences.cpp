#include "sequence/Sequences.h"

// not built yet: sequences, curves and timelines. None is loaded: the readers accept their
// chunks unread, preparation has nothing to do and there is nothing to dispatch or end.
bool TimeLine_Load(const uint8_t*, int64_t, const uint8_t*) { return true; }
bool Sequence_LoadChunk(const uint8_t*, int64_t, const uint8_t*) { return true; }
bool AnimCurve_LoadChunk(const uint8_t*, int64_t, const uint8_t*) { return true; }
void TimeLine_Init() {}
int TimeLine_Prepare() { return 1; }
int Sequence_Prepare() { return 1; }
CTimeLine* TimeLine_Data(int32_t) { return nullptr; }
void Sprite_DispatchMessageEvents() {}
void Sequence_QueueSpriteMessage(int32_t, int32_t) {}
void Sequence_Shutdown() {}
