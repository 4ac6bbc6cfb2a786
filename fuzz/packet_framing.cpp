// libFuzzer target over packet framing: a byte stream from a peer, cut into reads, through the
// packet splitter and the payload reader, as a connection's reads go. The first byte's low bit
// says whether the link is framed, the second byte sets the read size. Whatever arrives, every
// byte is yielded in a packet or kept for the next read, or the stream is refused.
#include <cstddef>
#include <cstdint>

#include "net/Packet.h"
#include "QuietConsoles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietConsoles();
    if (size < 2) return 0;
    const bool packetMode = (data[0] & 1) != 0;
    const size_t chunk = static_cast<size_t>(data[1]) * 17 + 1;
    data += 2;
    size -= 2;
    PacketSplitter splitter;
    int64_t yielded = 0;
    for (size_t at = 0; at < size; at += chunk) {
        const size_t n = size - at < chunk ? size - at : chunk;
        const int64_t carriedBefore = splitter.Carried();
        if (splitter.Begin(data + at, static_cast<int32_t>(n), packetMode, 1 << 20) == PacketSplitter::VIOLATION) return 0;
        int64_t out = 0;
        for (;;) {
            const uint8_t* packet;
            int32_t length;
            const PacketSplitter::Result r = splitter.NextPacket(&packet, &length);
            if (r == PacketSplitter::VIOLATION) return 0;
            if (r == PacketSplitter::NONE) break;
            if (length <= 0) __builtin_trap();
            const PacketPayload p = NetPacket_Payload(packet, length);
            if (p.length < 0 || p.data < packet || p.data + p.length > packet + length) __builtin_trap();
            out += length;
        }
        // Nothing is lost or invented: what came in is what went out plus what is kept.
        if (carriedBefore + static_cast<int64_t>(n) != out + splitter.Carried()) __builtin_trap();
        yielded += out;
    }
    (void)yielded;
    return 0;
}
