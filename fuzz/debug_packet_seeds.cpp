// Writes the seed corpus of the debugger packet fuzz target: one request of each command the
// game answers or carries out, and a batch of the inspection family, as the test debugger
// sends them (tests/debug/DebugClient.h).
//
//   debug_packet_seeds <folder>
#include <string>
#include <vector>

#include "SeedFiles.h"
#include "debug/DebugClient.h"

namespace {

struct Seed {
    std::string name;
    std::vector<uint8_t> bytes;
};

}  // namespace

int main(int argc, char** argv)
{
    std::vector<Seed> seeds = {
        {"status", DebugRequest(1).U32(0).U32(3).Bytes()},
        {"game_data", DebugRequest(2).Bytes()},
        {"pause", DebugRequest(3).Bytes()},
        {"resume", DebugRequest(4).Bytes()},
        {"step", DebugRequest(6).U32(1).Bytes()},
        {"instances", DebugRequest(7).U32(2).U32(100001).U32(5).Bytes()},
        {"structs", DebugRequest(8).U32(1).U64(0x1000).Bytes()},
        {"breakpoints", DebugRequest(9).U32(2).U64(0x1000).U32(1).U32(3).U32(0x41424344).U64(0x2000).U32(0).U32(0).Bytes()},
        {"watches", DebugRequest(10)
                        .U32(1)
                        .U32(7)
                        .Blob("x + 1")
                        .Blob(std::string(8, '\0'))
                        .U32(1)
                        .Blob("x")
                        .U32(1)
                        .U32(0)
                        .U32(0)
                        .U32(0)
                        .U32(1)
                        .Blob("text")
                        .U32(1)
                        .U32(4)
                        .Bytes()},
        {"break_state", DebugRequest(11).U32(0x7F).Bytes()},
        {"arrays", DebugRequest(12).U32(1).U64(0x3000).U32(0).Bytes()},
        {"ds_contents", DebugRequest(13).U32(1).U32(0).U32(0).U32(0xFFFFFFFFu).Bytes()},
        {"restart", DebugRequest(14).Bytes()},
        {"picked", DebugRequest(15).Bytes()},
        {"buffers", DebugRequest(16).U32(1).U32(0).U32(5).Bytes()},
        {"ds_edit", DebugRequest(17).U32(0).U32(0).U32(0).U32(0).U32(1).Blob("v").Bytes()},
        {"images", DebugRequest(18).U32(1).U32(0).U32(1).Bytes()},
        {"batch", DebugRequest(19).U32(3).U32(1).U32(0).U32(0).U32(11).U32(0x7F).U32(15).Bytes()},
        {"quit", DebugRequest(20).Bytes()},
        {"debug_info", DebugRequest(21).Bytes()},
        {"unknown", DebugRequest(5).Bytes()},
        // Addresses never sent, buffer ids that name no buffer, images that do not exist or
        // are of another size than any answer carries.
        {"structs_forged", DebugRequest(8).U32(3).U64(0).U64(~0ull).U64(0x7FFFFFFFFFFF0000ull).Bytes()},
        {"arrays_forged", DebugRequest(12).U32(2).U64(0x10).U32(0xFFFFFFFFu).U64(~0ull).U32(0).Bytes()},
        {"buffers_out_of_range", DebugRequest(16).U32(4).U32(0xFFFFFFFFu).U32(0).U32(0x7FFFFFFF).U32(0).U32(0).U32(0xFFFFFFFFu).U32(1).U32(0).Bytes()},
        {"images_refused", DebugRequest(18).U32(4).U32(0).U32(0).U32(0xFFFFFFFFu).U32(0).U32(0x7FFFFFFF).U32(1).U32(0).U32(1).Bytes()},
    };
    // Several requests back to back, as a stream carries them.
    Seed stream{"stream", {}};
    for (const Seed& s : seeds) stream.bytes.insert(stream.bytes.end(), s.bytes.begin(), s.bytes.end());
    seeds.push_back(stream);
    return WriteSeedFiles(argc, argv, "debug_packet_seeds", "seeds", seeds);
}
