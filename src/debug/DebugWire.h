// The debugger's wire: the packet tags, the connect handshake, the answer writer and the
// reassembly of request packets from the stream of the debugger's connection. Everything that
// arrives here is outside input; nothing in this file trusts a size it did not check.
#pragma once

#include <cstddef>
#include <cstdint>

class DataReader;
struct RValue;

constexpr uint32_t kDebugPacketTag = 0xBE11C0DEu;
constexpr uint32_t kDebugRequestWord = 44;
constexpr uint32_t kDebugRequestHeaderSize = 16;  // tag, 44, total size, command
constexpr uint32_t kDebugAnswerHeaderSize = 12;   // tag, total size, command
// No request the debugger sends comes near this; a claim above it is a damaged or hostile stream.
constexpr uint32_t kDebugMaxRequestSize = 16u * 1024u * 1024u;

// The connect handshake of packet-mode servers.
constexpr char kDebugGreeting[] = "QV:Vornel-Connect";  // sent with its terminating zero
constexpr size_t kDebugGreetingSize = sizeof(kDebugGreeting);
constexpr char kDebugRefusal[] = "QV:BYE";  // sent without its terminating zero
constexpr size_t kDebugRefusalSize = sizeof(kDebugRefusal) - 1;
constexpr uint32_t kHandshakeAnswerWord1 = 0x51564331u;
constexpr uint32_t kHandshakeAnswerWord2 = 0x48414E44u;
constexpr uint32_t kHandshakeConfirmWord1 = 0x51565331u;
constexpr uint32_t kHandshakeConfirmWord2 = 0x434F4E46u;
constexpr size_t kHandshakeAnswerSize = 16;
constexpr size_t kHandshakeConfirmSize = 12;

// True when the 16 bytes are a valid handshake answer.
bool Debug_IsHandshakeAnswer(const uint8_t* bytes, size_t length);
// Writes the 12-byte confirmation.
void Debug_WriteHandshakeConfirm(uint8_t* out);

// A growable little-endian byte block: the answers are built in one and sent with one send.
// It keeps its storage between answers (rewound before each), so a steady debugger costs no
// allocation per request.
class DebugWriter {
public:
    DebugWriter() = default;
    ~DebugWriter();
    DebugWriter(const DebugWriter&) = delete;
    DebugWriter& operator=(const DebugWriter&) = delete;

    void Rewind() { m_size = 0; }
    size_t Size() const { return m_size; }
    const uint8_t* Data() const { return m_data; }
    size_t Capacity() const { return m_capacity; }

    void U8(uint8_t v) { Put(&v, 1); }
    void U16(uint16_t v);
    void U32(uint32_t v);
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    void U64(uint64_t v);
    void F32(float v);
    void F64(double v);
    void Bytes(const void* data, size_t length) { Put(data, length); }
    // u32 length + 1, the bytes, a zero; null is sent as "<null>".
    void String(const char* text);
    void String(const char* text, size_t length);
    // An address as the debugger sees it: the pointer's value.
    void Address(const void* p) { U64(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p))); }
    // The value's kind word and its payload.
    void Value(const RValue& value);
    // A u32 written now and filled in later (counts written after their lists).
    size_t Placeholder()
    {
        const size_t at = m_size;
        U32(0);
        return at;
    }
    void Patch32(size_t at, uint32_t v);

private:
    void Put(const void* data, size_t length);
    uint8_t* m_data = nullptr;
    size_t m_size = 0;
    size_t m_capacity = 0;
};

// A request's u32 count of records of at least elementSize bytes, written to the answer as it
// is; 0 (and the reader failed) when the request cannot hold that many.
uint32_t Debug_CopyCount(DataReader& in, DebugWriter* out, int64_t elementSize);

// The paging header of data-structure listings: u32 total, u32 entries sent; answers the
// number of entries to send (0 or more).
int32_t Debug_WritePage(DebugWriter* out, int32_t total, int32_t start);

// The reassembly of request packets from the debugger's stream. Bytes are appended as they
// arrive; Next hands out whole packets in order.
class DebugStream {
public:
    enum class Result { None, Packet, Damaged };

    DebugStream() = default;
    ~DebugStream();
    DebugStream(const DebugStream&) = delete;
    DebugStream& operator=(const DebugStream&) = delete;

    // False when the bytes do not fit under the size limit (the stream is then damaged).
    bool Append(const uint8_t* data, size_t length);
    // The next whole packet (valid until the next call of Append or Next); Damaged when the
    // stream holds something that is not a request or claims a size out of bounds: the
    // connection cannot be read any further.
    Result Next(const uint8_t** packet, uint32_t* length);
    size_t Buffered() const { return m_size - m_read; }
    void Clear()
    {
        m_size = 0;
        m_read = 0;
    }

private:
    uint8_t* m_data = nullptr;
    size_t m_size = 0;      // bytes held
    size_t m_read = 0;      // bytes handed out already
    size_t m_capacity = 0;
};
