// libFuzzer target over the whole load of a game data file: the header pre-pass, the chunk walk
// with every reader of this library, the interpreter's code objects made from the loaded code
// entries, and the debug-information reader over the same bytes.
// Every input must either load or fail the load; nothing may read or write outside it.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "game/CodeChunks.h"
#include "game/DebugInfo.h"
#include "game/GameData.h"
#include "game/GameHeader.h"
#include "game/GameOptions.h"
#include "game/GraphicsStartup.h"
#include "game/Languages.h"
#include "game/TagManager.h"
#include "jsrt/ObjectRuntime.h"
#include "object/Objects.h"
#include "room/RoomTable.h"
#include "sequence/SpriteSequence.h"
#include "QuietConsoles.h"
#include "platform/MemoryManager.h"
#include "platform/Platform.h"
#include "value/Collector.h"
#include "value/GC.h"
#include "value/ObjectBase.h"
#include "value/VariableIds.h"
#include "vm/BuiltinTable.h"
#include "vm/Code.h"
#include "vm/Constants.h"

namespace {


// An unknown name would end the process: here it fails the load like any damage.
void StayAlive(int) {}

void NoHandler(RValue*, CInstance*, CInstance*, int32_t, RValue*) {}

// The names the seed games call, so that their chains are patched.
void RegisterFunctions()
{
    for (const char* name : {"show_debug_message", "instance_create", "draw_text", "string", "@@try_hook@@", "@@try_unhook@@",
                             "@@finish_catch@@"})
        Code_Function_Add(name, NoHandler, -1);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    QuietConsoles();
    Platform_SetHeadless(true);
    GC_Enabled = false;
    GameData_SetExitHandler(StayAlive);
    // The object runtime's installer, as the program's start-up calls it: among its slots, the
    // runtime forgets its prototypes when a load's objects go. Sprite records read the sequences
    // they carry.
    JS_InstallHooks();
    SpriteSequence_InstallHooks();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A block of exactly the input's size: a read one byte past it is caught.
    uint8_t* image = static_cast<uint8_t*>(std::malloc(size > 0 ? size : 1));
    if (size > 0) std::memcpy(image, data, size);
    const int64_t length = static_cast<int64_t>(size);
    RegisterFunctions();
    Game_ReadHeaderChunks(image, length);
    Game_LoadChunks(image, length);
    for (int32_t i = -1; i < 4; ++i) GameData_StringTableEntry(i, nullptr, nullptr);
    // The interpreter's code objects over the loaded entries, with their bytecode checked.
    for (int32_t i = 0; i < Code_EntryCount() && i < 4; ++i) {
        CCode code(i);
        if (code.m_pCode != nullptr) code.m_pCode->Prepare(code.m_startOffset, code.m_pName);
    }

    // The tag operations over whatever the chunk gave.
    const char* tags[] = {"enemy", "boss"};
    TagManager_HasTags(0, 1, tags, 2, true);
    TagManager_AddTags(0, 1, tags, 2);
    TagManager_RemoveTags(0, 1, tags, 1);
    int32_t count = 0;
    QV_FREE(TagManager_GetAssetIds(tags, -1, 2, &count));

    DebugInfo_Load(image, length);
    for (int32_t i = -1; i < 8; ++i) {
        DebugInfo_GetLineTable(i, nullptr, nullptr);
        if (const char* text = DebugInfo_GetSourceText(i)) (void)std::strlen(text);
    }
    // Rooms point into the image and at the objects.
    Room_FreeAll();
    Object_FreeAll();
    GameData_ForgetLoad();
    std::free(image);
    return 0;
}
