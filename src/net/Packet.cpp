#include "net/Packet.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/Console.h"
#include "platform/MemoryManager.h"

void Handshake_WriteAnswer(uint8_t out[16])
{
    Net_PutWord(out, kHandshakeAnswerWord1);
    Net_PutWord(out + 4, kHandshakeAnswerWord2);
    Net_PutWord(out + 8, 16);
    Net_PutWord(out + 12, 0);
}

void Handshake_WriteConfirm(uint8_t out[12])
{
    Net_PutWord(out, kHandshakeConfirmWord1);
    Net_PutWord(out + 4, kHandshakeConfirmWord2);
    Net_PutWord(out + 8, 12);
}

bool Handshake_IsAnswer(const uint8_t* bytes, int64_t length)
{
    return length >= 12 && Net_Word(bytes) == kHandshakeAnswerWord1 && Net_Word(bytes + 4) == kHandshakeAnswerWord2 &&
           Net_Word(bytes + 8) == 16;
}

bool Handshake_IsConfirm(const uint8_t* bytes, int64_t length)
{
    return length == kHandshakeConfirmSize && Net_Word(bytes) == kHandshakeConfirmWord1 &&
           Net_Word(bytes + 4) == kHandshakeConfirmWord2 && Net_Word(bytes + 8) == 12;
}

void NetPacket_WriteHeader(uint8_t* out, uint32_t payloadLength)
{
    Net_PutWord(out, kNetPacketMagic);
    Net_PutWord(out + 4, kNetPacketHeaderSize);
    Net_PutWord(out + 8, payloadLength);
}

bool CarryBuffer::Append(const uint8_t* bytes, int64_t count, int64_t cap)
{
    if (count <= 0) return true;
    const int64_t needed = static_cast<int64_t>(length) + count;
    if (needed > cap || needed > INT32_MAX) return false;
    if (needed > capacity) {
        const int64_t grown = std::min<int64_t>(std::max<int64_t>(needed, static_cast<int64_t>(capacity) * 3 / 2 + 256), INT32_MAX);
        data = static_cast<uint8_t*>(QV_REALLOC(data, static_cast<size_t>(grown)));
        capacity = static_cast<int32_t>(grown);
    }
    std::memmove(data + length, bytes, static_cast<size_t>(count));
    length = static_cast<int32_t>(needed);
    return true;
}

void CarryBuffer::Free()
{
    QV_FREE(data);
    data = nullptr;
    length = capacity = 0;
}

void CarryBuffer::Swap(CarryBuffer& other)
{
    std::swap(data, other.data);
    std::swap(length, other.length);
    std::swap(capacity, other.capacity);
}

PacketPayload NetPacket_Payload(const uint8_t* bytes, int32_t length)
{
    if (length >= static_cast<int32_t>(kNetPacketHeaderSize) && Net_Word(bytes) == kNetPacketMagic &&
        Net_Word(bytes + 4) == kNetPacketHeaderSize) {
        // A datagram may claim more than it holds: the payload is what it really carries.
        const int64_t held = static_cast<int64_t>(length) - kNetPacketHeaderSize;
        const int64_t claimed = Net_Word(bytes + 8);
        return {bytes + kNetPacketHeaderSize, static_cast<int32_t>(std::min(held, claimed))};
    }
    return {bytes, length};
}

namespace {

// True when the bytes could be the start of a packet header (its first word, or part of it).
bool HeaderPrefix(const uint8_t* p, int64_t count)
{
    static const uint8_t kPacket[4] = {0xDE, 0xC0, 0xAD, 0xDE};
    static const uint8_t kDebug[4] = {0xDE, 0xC0, 0x11, 0xBE};
    const size_t n = static_cast<size_t>(std::min<int64_t>(count, 4));
    return std::memcmp(p, kPacket, n) == 0 || std::memcmp(p, kDebug, n) == 0;
}

}  // namespace

void PacketSplitter::Reset()
{
    m_carry.length = 0;
    m_joined.length = 0;
    m_cursor = m_end = nullptr;
}

PacketSplitter::Result PacketSplitter::Begin(const uint8_t* chunk, int32_t length, bool packetMode, int64_t cap)
{
    m_packetMode = packetMode;
    m_cap = cap;
    if (m_carry.length > 0) {
        // Appended in place, so that a large packet arriving in many reads is copied once.
        if (!m_carry.Append(chunk, length, cap + kNetPacketHeaderSize)) {
            Reset();
            return VIOLATION;
        }
        m_joined.Swap(m_carry);
        m_carry.length = 0;
        m_cursor = m_joined.data;
        m_end = m_joined.data + m_joined.length;
    } else {
        m_cursor = chunk;
        m_end = chunk + (length > 0 ? length : 0);
    }
    return PACKET;
}

void PacketSplitter::Keep()
{
    const int64_t left = m_end - m_cursor;
    if (m_joined.length > 0 && m_cursor == m_joined.data) {
        // Nothing of the joined block was used: it becomes the carry-over as it is.
        m_carry.Swap(m_joined);
    } else {
        m_carry.length = 0;
        m_carry.Append(m_cursor, left, INT32_MAX);
    }
    m_joined.length = 0;
    m_cursor = m_end;
}

PacketSplitter::Result PacketSplitter::NextPacket(const uint8_t** packet, int32_t* length)
{
    const int64_t left = m_end - m_cursor;
    if (left <= 0) {
        m_joined.length = 0;
        return NONE;
    }
    int64_t size = left;
    if (left >= static_cast<int64_t>(kNetPacketHeaderSize)) {
        const uint32_t first = Net_Word(m_cursor);
        const uint32_t second = Net_Word(m_cursor + 4);
        int64_t claimed = -1;
        if (first == kNetPacketMagic && second == kNetPacketHeaderSize)
            claimed = static_cast<int64_t>(kNetPacketHeaderSize) + Net_Word(m_cursor + 8);
        else if (first == kDebugPacketMagic && second == kDebugPacketSecond)
            claimed = Net_Word(m_cursor + 8);
        if (claimed >= 0) {
            if (claimed > m_cap + kNetPacketHeaderSize) {
                Reset();
                return VIOLATION;
            }
            // A debug packet shorter than its own header is taken whole, as unframed bytes.
            if (claimed >= static_cast<int64_t>(kNetPacketHeaderSize)) {
                if (claimed > left) {
                    Keep();
                    return NONE;
                }
                size = claimed;
            }
        }
    } else if (m_packetMode && HeaderPrefix(m_cursor, left)) {
        // The start of a header on a framed link: the rest comes with the next read.
        Keep();
        return NONE;
    }
    *packet = m_cursor;
    *length = static_cast<int32_t>(size);
    m_cursor += size;
    return PACKET;
}

void Network_HexDump(tagIConsole* console, const uint8_t* data, int32_t length)
{
    if (console == nullptr || data == nullptr) return;
    for (int32_t row = 0; row < length; row += 16) {
        char line[128];
        int n = std::snprintf(line, sizeof line, "%08x :: ", static_cast<unsigned>(row));
        const int32_t count = std::min(16, length - row);
        for (int32_t i = 0; i < 16; ++i) {
            if (i < count)
                n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n), " %02x", data[row + i]);
            else
                n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n), "   ");
        }
        line[n++] = '\t';
        for (int32_t i = 0; i < count; ++i) {
            const uint8_t c = data[row + i];
            line[n++] = c >= 32 && c < 127 ? static_cast<char>(c) : '.';
        }
        line[n++] = '\n';
        line[n] = '\0';
        console->Output("%s", line);
    }
}
