// Writes the seed corpora of the packet_framing and websocket_frame fuzz targets: the framing
// tests' streams (tests/support/NetFixtures.h), each behind the two reading bytes, once read
// whole and once in small reads, one file each.
//
//   net_seeds packets|websocket <folder>
#include <cstring>

#include "SeedFiles.h"
#include "support/NetFixtures.h"

int main(int argc, char** argv)
{
    if (argc != 3 || (std::strcmp(argv[1], "packets") != 0 && std::strcmp(argv[1], "websocket") != 0)) {
        std::fprintf(stderr, "usage: net_seeds packets|websocket <folder>\n");
        return 2;
    }
    const bool packets = std::strcmp(argv[1], "packets") == 0;
    std::vector<fixtures::NetStream> seeds;
    for (const fixtures::NetStream& s : packets ? fixtures::PacketStreams() : fixtures::WebSocketStreams()) {
        // Framed link or masked peer; reads of the whole and of a few bytes.
        seeds.push_back({s.name + "-whole", std::string("\x01\xff", 2) + s.bytes});
        seeds.push_back({s.name + "-pieces", std::string("\x01\x00", 2) + s.bytes});
        seeds.push_back({s.name + "-other", std::string("\x00\x01", 2) + s.bytes});
    }
    char* args[] = {argv[0], argv[2]};
    return WriteSeedFiles(2, args, "net_seeds", packets ? "packet streams" : "WebSocket streams", seeds);
}
