/*
 * Fills the room hook slots that initialise, deinitialise and draw sequence elements, then lets
 * the sprite sequences install theirs.
 */
#include "sequence/SequenceInstaller.h"

#include "room/RoomHooks.h"
#include "sequence/SequenceDraw.h"
#include "sequence/SequencePlayback.h"
#include "sequence/SpriteSequence.h"

void Sequence_InstallHooks()
{
    g_RoomHooks.initSequenceElement = SequenceElement_Init;
    g_RoomHooks.deinitSequenceElement = SequenceElement_Deinit;
    g_RoomHooks.drawSequenceElement = Room_DrawSequenceElement;
    SpriteSequence_InstallHooks();
}
