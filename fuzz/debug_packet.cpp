// libFuzzer target over the debugger's packet reader: the bytes as they would arrive on the
// debugger's connection, cut into requests and each one dispatched (every command and every
// sub-command of the inspection family reads its parameters from it). No input may read past
// its request or write anywhere but the answer. A struct and an array have been sent, a buffer
// exists and one 2 x 2 image can be read, so that the addresses, buffer ids and images a request
// names are looked up among real ones.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "data/Buffers.h"
#include "debug/DebugServices.h"
#include "debug/DebugState.h"
#include "debug/Debugger.h"
#include "QuietConsoles.h"
#include "platform/MemoryManager.h"
#include "value/Array.h"
#include "value/ObjectBase.h"

namespace {

bool g_paused = false;

// Surface 0 and texture 0 are one 2 x 2 image; nothing else can be read.
uint8_t* ReadImage(int32_t id, bool texture, int64_t maxBytes, int32_t* textureId, int32_t* width, int32_t* height)
{
    constexpr int32_t kSide = 2;
    if (id != 0 || kSide * kSide * 4 > maxBytes) return nullptr;
    auto* pixels = static_cast<uint8_t*>(QV_ALLOC(kSide * kSide * 4, true));
    std::memset(pixels, 0x5A, kSide * kSide * 4);
    *textureId = texture ? id : 0;
    *width = kSide;
    *height = kSide;
    return pixels;
}

void Prepare()
{
    static bool prepared = false;
    if (prepared) return;
    prepared = true;
    Buffer_Create(16, 0, 1);
    KXObjectBase* object = KXObjectBase_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
    object->AddReal("a", 1.0, RVF_DEFAULT);
    Debug_NoteSentObject(object);
    RefDynamicArrayOfRValue* array = Array_Create();
    if (Array_Resize(array, 3)) Debug_NoteSentObject(array);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietConsoles();
    g_DebugServices.paused = &g_paused;
    g_DebugServices.newerFormat = size > 0 && (data[0] & 1) != 0;
    g_DebugServices.readImage = ReadImage;
    Prepare();
    DebugStream stream;
    // Two cuts, so that requests split across reads are put together too.
    const size_t half = size / 2;
    const size_t pieces[2][2] = {{0, half}, {half, size - half}};
    for (const auto& piece : pieces) {
        if (!stream.Append(data + piece[0], piece[1])) return 0;
        const uint8_t* packet = nullptr;
        uint32_t length = 0;
        DebugStream::Result result;
        while ((result = stream.Next(&packet, &length)) == DebugStream::Result::Packet) ProcessDebugPacket(packet, length);
        if (result == DebugStream::Result::Damaged) return 0;
    }
    return 0;
}
