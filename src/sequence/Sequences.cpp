/*
 * Queues sprite messages between dispatches, broadcasts them as sprite events, and at shut-down
 * frees the sequences, the timelines, the three message queues and the sequence stack.
 */
#include "sequence/Sequences.h"

#include "sequence/SequenceEvaluate.h"
#include "sequence/SequenceManager.h"
#include "sequence/SequenceObjects.h"
#include "sequence/SequencePlayback.h"
#include "sequence/TimeLine.h"

void Sequence_QueueSpriteMessage(Keyframe* messageKey, int32_t instanceId)
{
    g_SequenceSpriteMessageQueue.Append(messageKey, instanceId);
}

void Sequence_DispatchSpriteMessageEvents()
{
    Sequence_BroadcastMessages(g_SequenceSpriteMessageQueue, "sprite event");
    // Whatever is still queued after the broadcast is dropped here.
    g_SequenceSpriteMessageQueue.count = 0;
}

void Sequence_Shutdown()
{
    Sequence_FreeAll();
    TimeLine_Free();
    g_SequenceMessageQueue.Free();
    g_SequenceMomentQueue.Free();
    g_SequenceSpriteMessageQueue.Free();
    SequenceStack_Free();
}
