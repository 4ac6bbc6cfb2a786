// libFuzzer target over the readers of the input's outside data: a playback file taken record
// by record into the live state (and read back as the scripts read it), and the same bytes as
// a text of controller mapping lines. Every input must play or parse without reading past it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "input/GamepadMapping.h"
#include "input/Input.h"
#include "input/InputRecording.h"
#include "input/InputState.h"
#include "QuietConsoles.h"

namespace {


void Playback(const uint8_t* data, size_t size)
{
    IO_Init();
    for (size_t at = 0; at < size; at += static_cast<size_t>(kInputFrameRecordSize)) {
        const size_t left = size - at;
        const size_t take = left < static_cast<size_t>(kInputFrameRecordSize) ? left : static_cast<size_t>(kInputFrameRecordSize);
        IO_DecodeFrameRecord(data + at, static_cast<int64_t>(take), &g_Input);
        const char* text = IO_GetKeyboardString();
        if (std::strlen(text) > static_cast<size_t>(kKeyboardStringSlots) * 4) std::abort();
        // Every value read the way scripts read it (any value may stand in a damaged record).
        volatile uint32_t seen = static_cast<uint32_t>(IO_GetKey()) + static_cast<uint32_t>(IO_GetLastKey()) +
                                 static_cast<uint32_t>(IO_GetLastChar()) + static_cast<uint32_t>(IO_GetMouseButton(0)) +
                                 static_cast<uint32_t>(IO_GetWindowMouseX(0));
        for (int k = 0; k < kKeyCount; ++k) seen = seen + IO_KeyDown(k) + IO_KeyPressed(k) + IO_KeyReleased(k);
        (void)seen;
    }
    IO_Shutdown();
}

void Mappings(const uint8_t* data, size_t size)
{
    // A block of exactly the input's size: a read one byte past it is caught.
    char* text = static_cast<char*>(std::malloc(size > 0 ? size : 1));
    if (size > 0) std::memcpy(text, data, size);
    Mapping_LoadText(text, static_cast<int64_t>(size));
    for (const GamepadMapping* m = Mapping_DatabaseHead(); m != nullptr; m = m->next) {
        const std::string line = Mapping_ToString(m);
        GamepadMapping* again = Mapping_Parse(line.c_str());
        if (again == nullptr) std::abort();
        Mapping_Free(again);
    }
    Mapping_ClearDatabase();
    std::free(text);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    QuietConsoles();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A block of exactly the input's size for the records too.
    uint8_t* copy = static_cast<uint8_t*>(std::malloc(size > 0 ? size : 1));
    if (size > 0) std::memcpy(copy, data, size);
    Playback(copy, size);
    std::free(copy);
    Mappings(data, size);
    return 0;
}
