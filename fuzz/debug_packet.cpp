// libFuzzer target over the debugger's packet reader: the bytes as they would arrive on the
// debugger's connection, cut into requests and each one dispatched (every command and every
// sub-command of the inspection family reads its parameters from it). No input may read past
// its request or write anywhere but the answer.
#include <cstddef>
#include <cstdint>

#include "debug/DebugServices.h"
#include "debug/DebugState.h"
#include "debug/Debugger.h"
#include "platform/Console.h"

namespace {

DummyConsole g_quiet;
bool g_paused = false;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    DebugConsole = &g_quiet;
    OutputConsole = &g_quiet;
    VerboseConsole = &g_quiet;
    g_DebugServices.paused = &g_paused;
    g_DebugServices.newerFormat = size > 0 && (data[0] & 1) != 0;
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
