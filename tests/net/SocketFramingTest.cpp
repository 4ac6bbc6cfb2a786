// Cutting a received byte stream back into packets, the payload of a received packet, the
// handshake words and the byte dump.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/Packet.h"
#include "support/ConsoleCapture.h"
#include "net/SocketTestSupport.h"
#include "support/NetFixtures.h"

namespace {

// Every packet the splitter yields for the reads, as texts; "!" marks a violation.
std::vector<std::string> Split(const std::vector<std::string>& reads, bool packetMode, int64_t cap = 1 << 20)
{
    // One splitter takes all the reads, as on a real connection, so the part of a packet left over
    // from one read can be completed by the next.
    PacketSplitter splitter;
    std::vector<std::string> packets;
    for (const std::string& read : reads) {
        // The cap can already be broken when a read is handed over, before any packet is asked
        // for. The remaining reads are still fed in after that.
        if (splitter.Begin(reinterpret_cast<const uint8_t*>(read.data()), static_cast<int32_t>(read.size()), packetMode, cap) ==
            PacketSplitter::VIOLATION) {
            packets.push_back("!");
            continue;
        }
        for (;;) {
            const uint8_t* p;
            int32_t n;
            const PacketSplitter::Result r = splitter.NextPacket(&p, &n);
            // One read may hold several packets or none. NONE means that what is left, if
            // anything, waits for the next read.
            if (r == PacketSplitter::NONE) break;
            if (r == PacketSplitter::VIOLATION) {
                packets.push_back("!");
                break;
            }
            packets.emplace_back(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
        }
    }
    return packets;
}

TEST(SocketFraming, StreamIsCutIntoThePacketsThatWereSent)
{
    const std::string a = Framed("hello"), b = Framed("world!"), big = Framed(std::string(5000, 'x'));
    // The last word of a debugger packet is its whole length: 12 bytes of header and 4 of "abcd"
    // make 16. In the 0xDEADC0DE packets that word counts the payload alone.
    const std::string debug = U32(0xBE11C0DE) + U32(44) + U32(16) + "abcd";
    // Expected packets include their headers, since the splitter only cuts and strips nothing. The
    // cuts are chosen by offset: 7 lies inside the second header word, and 10 inside the third,
    // which holds the length. The large packet is 5012 bytes and arrives as 100, 3000 and 1912.
    struct Case {
        const char* name;
        std::vector<std::string> reads;
        bool packetMode;
        std::vector<std::string> packets;
    } cases[] = {
        {"two packets in one read", {a + b}, true, {a, b}},
        {"one packet split across two reads", {a.substr(0, 7), a.substr(7)}, true, {a}},
        {"header split inside its length word", {b.substr(0, 10), b.substr(10)}, true, {b}},
        {"a large packet in many reads", {big.substr(0, 100), big.substr(100, 3000), big.substr(3100)}, true, {big}},
        {"fewer than 12 bytes on a raw link are data", {"QV:short"}, false, {"QV:short"}},
        {"the start of a header on a raw link is data", {a.substr(0, 6)}, false, {a.substr(0, 6)}},
        {"a chunk that is not a header is delivered whole", {"GET / HTTP/1.1\r\n" + a}, false, {"GET / HTTP/1.1\r\n" + a}},
        {"a magic word with another header size is one packet", {U32(0xDEADC0DE) + U32(16) + U32(1) + "zz"}, false,
         {U32(0xDEADC0DE) + U32(16) + U32(1) + "zz"}},
        {"a debugger packet counts its own header", {debug + a}, false, {debug, a}},
        {"a debugger packet shorter than its header is taken whole", {U32(0xBE11C0DE) + U32(44) + U32(3)}, false,
         {U32(0xBE11C0DE) + U32(44) + U32(3)}},
    };
    for (const Case& c : cases) EXPECT_EQ(Split(c.reads, c.packetMode), c.packets) << c.name;
}

TEST(SocketFraming, EveryCutOfAStreamYieldsItsBytesOnceAndFramedPacketsWhole)
{
    for (const fixtures::NetStream& stream : fixtures::PacketStreams()) {
        const std::string& bytes = stream.bytes;
        const std::vector<std::string> whole = Split({bytes}, true);
        // Picks the streams that open with a real header, for which the packets must not depend on
        // the cut. The stream with another header size has the magic word but is not framed by it,
        // so only its bytes are compared.
        const bool allFramed = Net_Word(reinterpret_cast<const uint8_t*>(bytes.data())) != 0 && bytes.size() >= 12 &&
                               (bytes.compare(0, 4, U32(0xDEADC0DE)) == 0 || bytes.compare(0, 4, U32(0xBE11C0DE)) == 0) &&
                               stream.name != "other-header-size";
        // Both parts are never empty: the cut runs from after the first byte to before the last.
        for (size_t cut = 1; cut < bytes.size(); ++cut) {
            for (bool packetMode : {false, true}) {
                const std::vector<std::string> packets = Split({bytes.substr(0, cut), bytes.substr(cut)}, packetMode);
                std::string joined;
                for (const std::string& p : packets) joined += p;
                // Holds in both modes: wherever the cut falls, no byte may be lost, doubled or
                // moved.
                ASSERT_EQ(joined, bytes) << stream.name << " cut at " << cut;
                // Only packet mode promises the same packets for each cut. On a raw link a cut
                // inside the header delivers its first part as data.
                if (allFramed && packetMode) { ASSERT_EQ(packets, whole) << stream.name << " cut at " << cut; }
            }
        }
    }
}

TEST(SocketFraming, FramedLinkCarriesAPartialHeaderOverInsteadOfDeliveringIt)
{
    const std::string a = Framed("payload");
    // On a raw link the first three bytes would be a packet of their own and the rest garbage.
    EXPECT_EQ(Split({a.substr(0, 3), a.substr(3)}, true), std::vector<std::string>{a});
    // The first read is a whole packet and 11 bytes of the next, one short of a header. The
    // complete packet must come out without the partial one being taken for data.
    EXPECT_EQ(Split({a + a.substr(0, 11), a.substr(11)}, true), (std::vector<std::string>{a, a}));
    // Bytes that cannot start a header still go on as data.
    EXPECT_EQ(Split({"ab"}, true), std::vector<std::string>{"ab"});
}

TEST(SocketFraming, ClaimedLengthsBeyondTheCapAreViolations)
{
    // 0xFFFFFFFF + 12 must not wrap into a small packet.
    const std::string huge = U32(0xDEADC0DE) + U32(12) + U32(0xFFFFFFFFu) + "abc";
    EXPECT_EQ(Split({huge}, true), std::vector<std::string>{"!"});
    // The payload of 200 is over the cap of 100 even though all its bytes are present, so the
    // claim itself is what counts.
    EXPECT_EQ(Split({Framed(std::string(200, 'y'))}, true, 100), std::vector<std::string>{"!"});
    // The cap holds for debugger packets and on raw links too.
    EXPECT_EQ(Split({U32(0xBE11C0DE) + U32(44) + U32(0x7FFFFFFF)}, false, 1000), std::vector<std::string>{"!"});
    // The carry-over never passes the cap either.
    const std::string big = Framed(std::string(90, 'z'));
    // The packet is 102 bytes with its header, but its payload of 90 is below the cap of 100. The
    // header is therefore not counted, and the 50 bytes carried over are joined with the other 52.
    EXPECT_EQ(Split({big.substr(0, 50), big.substr(50)}, true, 100), std::vector<std::string>{big});
}

TEST(SocketFraming, PayloadOfAReceivedPacket)
{
    // The payload is the smaller of what the header claims and what follows it: a claim of 1000
    // with 2 bytes there gives 2, and a claim of 1 with 3 there gives 1. Bytes without a full
    // 12-byte header, such as the 8 in the last case, are returned whole.
    struct Case {
        std::string bytes;
        std::string payload;
    } cases[] = {
        {Framed("abc"), "abc"},
        {"plain bytes", "plain bytes"},
        // A datagram that claims more than it holds yields what it holds.
        {U32(0xDEADC0DE) + U32(12) + U32(1000) + "xy", "xy"},
        {U32(0xDEADC0DE) + U32(12) + U32(1) + "xyz", "x"},
        {U32(0xDEADC0DE) + U32(12), U32(0xDEADC0DE) + U32(12)},
    };
    for (const Case& c : cases) {
        const PacketPayload p = NetPacket_Payload(reinterpret_cast<const uint8_t*>(c.bytes.data()), static_cast<int32_t>(c.bytes.size()));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.data), static_cast<size_t>(p.length)), c.payload);
    }
}

TEST(SocketFraming, HandshakeWordsOfBothEnds)
{
    uint8_t answer[16], confirm[12];
    Handshake_WriteAnswer(answer);
    Handshake_WriteConfirm(confirm);
    EXPECT_TRUE(Handshake_IsAnswer(answer, 16));
    EXPECT_FALSE(Handshake_IsAnswer(confirm, 12));
    EXPECT_TRUE(Handshake_IsConfirm(confirm, 12));
    EXPECT_FALSE(Handshake_IsConfirm(answer, 16));
    // The words are right but one byte is missing, so the length has to be checked as well as the
    // content.
    EXPECT_FALSE(Handshake_IsConfirm(confirm, 11));
    EXPECT_EQ(Net_Word(answer + 8), 16u);
    EXPECT_EQ(Net_Word(answer + 12), 0u);
    // The two messages differ in both leading words and not just in length, so neither end can
    // take one for the other.
    EXPECT_NE(Net_Word(answer), Net_Word(confirm));
    EXPECT_NE(Net_Word(answer + 4), Net_Word(confirm + 4));
    EXPECT_EQ(sizeof kHandshakeGreeting, 18u);
}

TEST(SocketFraming, HexDumpRows)
{
    RecordingConsole console;
    // The 18 bytes fill one row of 16 and leave 2 for a second, whose offset is 16, written as
    // 00000010. Its hex column is padded to full width so that the text column stays aligned.
    const std::string bytes = "0123456789abcdefXY";
    Network_HexDump(&console, reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(console.text,
              "00000000 ::  30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66\t0123456789abcdef\n"
              "00000010 ::  58 59                                          \tXY\n");
}

}  // namespace
