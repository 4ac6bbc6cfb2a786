// libFuzzer target over saved games: the whole stream read into its staging form and checked
// (run state, globals, cameras, every live room with its layers, tiles and instance records,
// the virtual keys) without a game running. Every input is either read or refused; nothing may
// read outside what it was given or reserve more than the bytes can stand for, and what a read
// made is freed after each input as the collector would free it.
#include <cstddef>
#include <cstdint>

#include "game/GameSave.h"
#include "QuietConsoles.h"
#include "value/GC.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietConsoles();
    (void)SaveGame_CheckStructure(data, size);
    (void)SaveGame_Check(data, size);
    // No game runs the collector here: the arrays a record read are let go as it would.
    GC_FreeAllObjects();
    return 0;
}
