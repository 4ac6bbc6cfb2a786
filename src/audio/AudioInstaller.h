// What the sound engine serves below it: its own audio library's debug view asks which voices
// play, and the media commands ask where the game's files are read from.
#pragma once

// Fills those slots (once, at start-up).
void Audio_InstallHooks();
