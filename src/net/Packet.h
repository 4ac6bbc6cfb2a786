// Packet framing: the 12-byte header in front of every packet-mode message, the cutting of a
// TCP byte stream back into the messages that were sent, and the words of the connect
// handshake. Every received byte is outside input: lengths are checked in 64 bits against what
// arrived and against a cap.
#pragma once

#include <cstdint>

struct tagIConsole;

constexpr uint32_t kNetPacketMagic = 0xDEADC0DEu;
constexpr uint32_t kNetPacketHeaderSize = 12;
constexpr uint32_t kDebugPacketMagic = 0xBE11C0DEu;
constexpr uint32_t kDebugPacketSecond = 44;

struct NetPacketHeader {
    uint32_t magic;
    uint32_t headerSize;
    uint32_t payloadLength;
};

// The greeting (with its terminating zero), the client's answer, the server's confirmation and
// the refusal.
constexpr const char kHandshakeGreeting[] = "QV:Vornel-Connect";
constexpr int32_t kHandshakeGreetingSize = 18;
constexpr uint32_t kHandshakeAnswerWord1 = 0x51564331u;   // "1CVQ"
constexpr uint32_t kHandshakeAnswerWord2 = 0x0C0A0D10u;
constexpr uint32_t kHandshakeConfirmWord1 = 0x51565331u;  // "1SVQ"
constexpr uint32_t kHandshakeConfirmWord2 = 0x10070B0Eu;
constexpr int32_t kHandshakeAnswerSize = 16;
constexpr int32_t kHandshakeConfirmSize = 12;
constexpr const char kHandshakeRefusal[] = "QV:BYE";
constexpr int32_t kHandshakeRefusalSize = 6;
constexpr int32_t kBlockingHandshakeTimeout = 5000;

// The steps of a client's handshake run frame by frame.
enum HandshakeStep : int32_t {
    HANDSHAKE_START = 0,
    HANDSHAKE_GREETING = 1,      // waiting for the greeting
    HANDSHAKE_CONFIRMATION = 3,  // waiting for the confirmation
    HANDSHAKE_UPGRADE = 4,       // waiting for the WebSocket upgrade answer
};

// The 16 bytes of the answer and the 12 of the confirmation.
void Handshake_WriteAnswer(uint8_t out[16]);
void Handshake_WriteConfirm(uint8_t out[12]);
bool Handshake_IsAnswer(const uint8_t* bytes, int64_t length);
bool Handshake_IsConfirm(const uint8_t* bytes, int64_t length);

// Little-endian words of received bytes.
inline uint32_t Net_Word(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
inline void Net_PutWord(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}
void NetPacket_WriteHeader(uint8_t* out, uint32_t payloadLength);

// A block of bytes owned by a socket (memory manager), kept between reads.
struct CarryBuffer {
    uint8_t* data = nullptr;
    int32_t length = 0;
    int32_t capacity = 0;

    CarryBuffer() = default;
    ~CarryBuffer() { Free(); }
    CarryBuffer(const CarryBuffer&) = delete;
    CarryBuffer& operator=(const CarryBuffer&) = delete;

    // Appends the bytes, growing by at least half; false when the total would pass the cap.
    bool Append(const uint8_t* bytes, int64_t count, int64_t cap);
    void Free();
    void Swap(CarryBuffer& other);
};

// The payload of a received packet: where it starts and how many bytes it has (a framed
// datagram's claimed length is bounded by the bytes it holds).
struct PacketPayload {
    const uint8_t* data;
    int32_t length;
};
PacketPayload NetPacket_Payload(const uint8_t* bytes, int32_t length);

// The reassembly of packets from a byte stream. NextPacket is called on one chunk of received bytes
// until it answers false; each yielded packet still carries its header.
class PacketSplitter {
public:
    enum Result { PACKET, NONE, VIOLATION };

    // Starts on a chunk: joined with what the previous chunk left over. packetMode carries the
    // start of a header over to the next read instead of delivering it as data. The chunk must
    // stay valid while the packets are taken.
    Result Begin(const uint8_t* chunk, int32_t length, bool packetMode, int64_t cap);
    // The next complete packet, or NONE when the rest (if any) is kept for the next read, or
    // VIOLATION when a header announces more than the cap.
    Result NextPacket(const uint8_t** packet, int32_t* length);
    int32_t Carried() const { return m_carry.length; }
    void Reset();

private:
    void Keep();

    CarryBuffer m_carry;   // bytes of a packet whose rest has not arrived
    CarryBuffer m_joined;  // the carry-over and the new chunk, while a chunk is walked
    const uint8_t* m_cursor = nullptr;
    const uint8_t* m_end = nullptr;
    bool m_packetMode = false;
    int64_t m_cap = 0;
};

// "-networkdebug": rows of "%08x :: " with 16 " %02x" bytes, a tab and the characters.
void Network_HexDump(tagIConsole* console, const uint8_t* data, int32_t length);
