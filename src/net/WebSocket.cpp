/*
 * Builds and reads WebSocket frames and the HTTP texts that open such a connection. Writing takes
 * two steps: the layout is computed first so the caller can size its buffer, then the frame is
 * written without bounds checks. Reading starts with a chunk handed to Begin, after which the
 * caller calls NextWebSocketMessage until it stops returning MESSAGE. Incomplete frames and
 * unfinished messages stay in the reader between chunks, so one reader belongs to one byte stream.
 * Texts from the peer are not null-terminated, so the parsing helpers work on start and end
 * pointers.
 */
#include "net/WebSocket.h"

#include <sys/random.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <strings.h>

#include "platform/Checksum.h"
#include "platform/Timing.h"

namespace {

constexpr const char kKeyGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

}  // namespace

// The base header is 2 bytes, with 2 or 8 more for a longer length and 4 for the key. A masked,
// unframed payload of 200 bytes gives 2 + 2 + 4 = 8, so the frame takes 208 bytes. The packet
// header counts as content and can push a payload over a limit. The limits must match those in
// WebSocket_WriteFrame.
WebSocketFrameLayout WebSocket_Layout(int64_t payloadLength, bool framed, bool masked)
{
    const int64_t content = payloadLength + (framed ? kNetPacketHeaderSize : 0);
    int32_t header = 2;
    if (content >= 65536)
        header += 8;
    else if (content > 125)
        header += 2;
    if (masked) header += 4;
    return {header, content, header + content};
}

// The buffer must hold the frameSize that WebSocket_Layout gives for the same arguments. The
// payload must not overlap it, because the header is written before the payload is copied.
void WebSocket_WriteFrame(uint8_t* out, const void* payload, int32_t length, bool framed, bool masked, uint32_t key)
{
    const WebSocketFrameLayout layout = WebSocket_Layout(length, framed, masked);
    const uint64_t b = static_cast<uint64_t>(layout.contentLength);
    uint8_t* p = out;
    *p++ = 0x82;
    const uint8_t maskBit = masked ? 0x80 : 0;
    // Lengths go out high byte first. A content of 300 bytes is written as 126, 0x01, 0x2C; one of
    // 65536 takes 127 and eight bytes.
    if (b >= 65536) {
        *p++ = 127 | maskBit;
        for (int shift = 56; shift >= 0; shift -= 8) *p++ = static_cast<uint8_t>(b >> shift);
    } else if (b > 125) {
        *p++ = 126 | maskBit;
        *p++ = static_cast<uint8_t>(b >> 8);
        *p++ = static_cast<uint8_t>(b);
    } else {
        *p++ = static_cast<uint8_t>(b) | maskBit;
    }
    uint8_t keyBytes[4];
    Net_PutWord(keyBytes, key);
    if (masked) {
        std::memcpy(p, keyBytes, 4);
        p += 4;
    }
    // Masking starts here, so the packet header is masked along with the payload, and the key
    // index counts from its first byte.
    uint8_t* content = p;
    if (framed) {
        NetPacket_WriteHeader(p, static_cast<uint32_t>(length));
        p += kNetPacketHeaderSize;
    }
    if (length > 0) std::memcpy(p, payload, static_cast<size_t>(length));
    if (masked)
        for (int64_t i = 0; i < layout.contentLength; ++i) content[i] ^= keyBytes[i & 3];
}

void WebSocket_RandomBytes(void* out, int32_t count)
{
    uint8_t* bytes = static_cast<uint8_t*>(out);
    int32_t got = 0;
    // getrandom may deliver fewer bytes than asked, so the loop goes on from what it has. After a
    // failure the bytes already received stay and only the rest is filled below.
    while (got < count) {
        const ssize_t n = getrandom(bytes + got, static_cast<size_t>(count - got), 0);
        if (n <= 0) break;
        got += static_cast<int32_t>(n);
    }
    // No random source at all: the clock still gives a key the wire accepts.
    for (uint64_t t = static_cast<uint64_t>(Timing_Time()); got < count; ++got, t = t * 6364136223846793005ull + 1442695040888963407ull)
        bytes[got] = static_cast<uint8_t>(t >> 56);
}

void WebSocket_AcceptValue(const char* key, int32_t keyLength, char* out)
{
    SHA1Context sha;
    SHA1_Reset(&sha);
    SHA1_Input(&sha, key, static_cast<size_t>(keyLength));
    // The - 1 leaves the terminating zero out of the hash; with it the value would not match the
    // peer's.
    SHA1_Input(&sha, kKeyGuid, sizeof kKeyGuid - 1);
    SHA1_Result(&sha);
    uint8_t digest[20];
    SHA1_DigestBytes(&sha, digest);
    Base64_Encode(digest, sizeof digest, out);
}

// ---- the frame reader ----

void WebSocketReader::Reset()
{
    m_carry.length = 0;
    m_joined.length = 0;
    m_message.length = 0;
    m_inMessage = false;
    m_cursor = m_end = nullptr;
}

// Without a carry-over the chunk is parsed where it lies. With one, the chunk is appended to it
// and parsing runs over the joined copy. Frames not yet taken from an earlier chunk are forgotten,
// but the fragments in m_message survive, so a message can span several chunks.
void WebSocketReader::Begin(uint8_t* chunk, int32_t length, bool requireMask, int64_t cap)
{
    m_requireMask = requireMask;
    m_cap = cap;
    if (m_carry.length > 0) {
        // A frame header is at most 14 bytes; the carry-over is bounded by the cap.
        if (!m_carry.Append(chunk, length, cap + 14)) {
            m_carry.length = 0;
            m_cursor = m_end = nullptr;
            m_joined.length = 0;
            // Begin cannot answer: NextWebSocketMessage reports the violation.
            m_cap = -1;
            return;
        }
        // The swap hands over the joined bytes without another copy, leaving m_carry free to take
        // the next incomplete frame while m_joined is being read.
        m_joined.Swap(m_carry);
        m_carry.length = 0;
        m_cursor = m_joined.data;
        m_end = m_joined.data + m_joined.length;
    } else {
        m_cursor = chunk;
        m_end = chunk + (length > 0 ? length : 0);
    }
}

// Stores everything from an incomplete frame to the end of the chunk. If that is the whole joined
// buffer it is swapped back rather than copied. The bytes are still masked, since a frame is
// unmasked only once it is complete.
void WebSocketReader::Keep(uint8_t* from)
{
    if (m_joined.length > 0 && from == m_joined.data) {
        m_carry.Swap(m_joined);
    } else {
        m_carry.length = 0;
        m_carry.Append(from, m_end - from, INT32_MAX);
    }
    m_joined.length = 0;
    m_cursor = m_end;
}

// Walks frames until a data message is complete, handling control frames on the way. The returned
// pointer leads into the chunk, the joined buffer or m_message, so it must be used before the next
// call to this method or Begin.
WebSocketReader::Result WebSocketReader::NextWebSocketMessage(const uint8_t** message, int32_t* length, const Events& events)
{
    if (m_cap < 0) {
        Reset();
        return VIOLATION;
    }
    for (;;) {
        uint8_t* frame = m_cursor;
        const int64_t left = m_end - frame;
        if (left <= 0) {
            m_joined.length = 0;
            return NONE;
        }
        if (left < 2) {
            Keep(frame);
            return NONE;
        }
        const bool fin = (frame[0] & 0x80) != 0;
        const int32_t opcode = frame[0] & 0x0F;
        const bool masked = (frame[1] & 0x80) != 0;
        // Accepted are 0 (continuation), 1 (text), 2 (binary), 8 (close), 9 (ping) and 10 (pong).
        if (opcode > 2 && opcode != 8 && opcode != 9 && opcode != 10) {
            if (events.unknownOpcode != nullptr) events.unknownOpcode(events.context, opcode, frame[0], static_cast<int32_t>(left));
            Reset();
            return VIOLATION;
        }
        int64_t header = 2;
        uint64_t payload = frame[1] & 0x7F;
        if (payload == 126) {
            header = 4;
            if (left < header) {
                Keep(frame);
                return NONE;
            }
            payload = static_cast<uint64_t>(frame[2]) << 8 | frame[3];
        } else if (payload == 127) {
            header = 10;
            if (left < header) {
                Keep(frame);
                return NONE;
            }
            payload = 0;
            // The eight bytes are gathered unsigned, so a length with its top bit set is a huge
            // number that fails the cap check instead of turning negative.
            for (int i = 2; i < 10; ++i) payload = payload << 8 | frame[i];
        }
        // Control frames carry at most 125 bytes and are never fragmented; a data frame's
        // length (and a message's) is bounded by the cap before anything is kept for it.
        const bool control = opcode >= 8;
        if ((control && (payload > 125 || !fin)) || payload > static_cast<uint64_t>(m_cap) ||
            (m_requireMask && !masked)) {
            Reset();
            return VIOLATION;
        }
        if (masked) header += 4;
        // The header test comes first: were left smaller than header, the difference would be
        // negative and turn into a huge unsigned value.
        if (left < header || static_cast<uint64_t>(left - header) < payload) {
            Keep(frame);
            return NONE;
        }
        uint8_t* data = frame + header;
        const int32_t size = static_cast<int32_t>(payload);
        if (masked) {
            const uint8_t* key = frame + header - 4;
            for (int32_t i = 0; i < size; ++i) data[i] ^= key[i & 3];
        }
        // The cursor moves past the frame before anything is reported, so the next call starts at
        // the following frame.
        m_cursor = data + size;
        if (control) {
            if (opcode == 8) {
                // The status is the first two payload bytes, high byte first: 0x03 0xE8 gives
                // 1000.
                if (events.closed != nullptr) events.closed(events.context, size < 2 ? -1 : data[0] << 8 | data[1]);
            } else if (opcode == 9 && events.ping != nullptr) {
                events.ping(events.context, data, size);
            }
            // Control frames may stand between the fragments of a message, so m_inMessage and
            // m_message are left alone.
            continue;
        }
        if (opcode == 0 && !m_inMessage) {
            // A continuation with no message begun.
            Reset();
            return VIOLATION;
        }
        if (opcode != 0 && m_inMessage) {
            // A new message before the last one ended.
            Reset();
            return VIOLATION;
        }
        // A message in a single frame is handed out in place, without a copy into m_message.
        if (fin && opcode != 0) {
            *message = data;
            *length = size;
            return MESSAGE;
        }
        if (opcode != 0) m_message.length = 0;
        // Each fragment has passed the cap by itself; this limit holds for their sum.
        if (!m_message.Append(data, size, m_cap)) {
            Reset();
            return VIOLATION;
        }
        m_inMessage = !fin;
        if (fin) {
            *message = m_message.data;
            *length = m_message.length;
            // Only the length is cleared. The bytes stay readable for the caller until the next
            // fragment is stored.
            m_message.length = 0;
            return MESSAGE;
        }
    }
}

// ---- the upgrade texts ----

namespace {

// Comparing the lengths first keeps a longer name such as "Upgrade-Insecure-Requests" from
// matching "Upgrade". The casts are needed because tolower is undefined for negative char values.
bool NameIs(const char* line, const char* colon, const char* name)
{
    const size_t n = std::strlen(name);
    if (static_cast<size_t>(colon - line) != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(line[i])) != std::tolower(static_cast<unsigned char>(name[i]))) return false;
    return true;
}

// A substring search that ignores case: in "keep-alive, Upgrade" the token is found at offset 12.
bool ContainsToken(const char* value, const char* end, const char* token)
{
    const size_t n = std::strlen(token);
    for (const char* p = value; p + n <= end; ++p) {
        size_t i = 0;
        while (i < n && std::tolower(static_cast<unsigned char>(p[i])) == std::tolower(static_cast<unsigned char>(token[i]))) ++i;
        if (i == n) return true;
    }
    return false;
}

// Calls line(start, end) for each line of the block (ended by "\r", "\n" or "\r\n").
template <typename F>
void ForEachLine(const char* text, const char* end, F&& line)
{
    const char* p = text;
    while (p < end) {
        const char* e = p;
        while (e < end && *e != '\r' && *e != '\n') ++e;
        // The callback returns false to stop early. Empty lines are passed on too.
        if (!line(p, e)) return;
        if (e < end && *e == '\r') ++e;
        if (e < end && *e == '\n') ++e;
        p = e;
    }
}

// The value of a header line: behind the colon, without the spaces around it.
void HeaderValue(const char* colon, const char* end, const char** value, const char** valueEnd)
{
    const char* v = colon + 1;
    while (v < end && (*v == ' ' || *v == '\t')) ++v;
    // Trimming stops at v, so a value of nothing but blanks comes out empty.
    const char* e = end;
    while (e > v && (e[-1] == ' ' || e[-1] == '\t')) --e;
    *value = v;
    *valueEnd = e;
}

}  // namespace

// The first unacceptable header ends the walk and sets the failure. Missing headers are judged
// only afterwards, in the order key, Connection, Upgrade. The key points into bytes, which must
// outlive the result.
UpgradeRequest WebSocket_ParseUpgradeRequest(const uint8_t* bytes, int32_t length)
{
    UpgradeRequest r;
    if (length < 4 || std::memcmp(bytes, "GET", 3) != 0) {
        r.failure = "first packet isn't a HTTP request";
        return r;
    }
    const char* text = reinterpret_cast<const char*>(bytes);
    bool upgrade = false, connection = false;
    ForEachLine(text, text + length, [&](const char* line, const char* end) {
        const char* colon = static_cast<const char*>(std::memchr(line, ':', static_cast<size_t>(end - line)));
        if (colon == nullptr) return true;
        const char *value, *valueEnd;
        HeaderValue(colon, end, &value, &valueEnd);
        if (NameIs(line, colon, "Upgrade")) {
            if (valueEnd - value < 9 || strncasecmp(value, "websocket", 9) != 0) {
                r.failure = "'Upgrade' is not 'websocket'";
                return false;
            }
            upgrade = true;
        } else if (NameIs(line, colon, "Connection")) {
            if (!ContainsToken(value, valueEnd, "Upgrade")) {
                r.failure = "'Connection' does not contain 'Upgrade'";
                return false;
            }
            connection = true;
        } else if (NameIs(line, colon, "Sec-WebSocket-Key")) {
            r.key = value;
            r.keyLength = static_cast<int32_t>(valueEnd - value);
        }
        return true;
    });
    if (r.failure != nullptr) return r;
    if (r.key == nullptr || r.keyLength == 0)
        r.failure = "'Sec-WebSocket-Key' was not sent";
    else if (!connection)
        r.failure = "'Connection' was not sent";
    else if (!upgrade)
        r.failure = "'Upgrade' was not sent";
    return r;
}

// A null expectedAccept skips the comparison; otherwise a finished header without the accept line
// gives 0. When nothing follows a finished header the result is still 2, with *rest equal to
// length.
int WebSocket_CheckAnswer(const uint8_t* bytes, int32_t length, const char* expectedAccept, int32_t* rest)
{
    *rest = length;
    if (length < 12 || std::memcmp(bytes, "HTTP/1.1 101", 12) != 0) return 0;
    const char* text = reinterpret_cast<const char*>(bytes);
    const char* end = text + length;
    const char* headerEnd = nullptr;
    for (const char* p = text; p + 4 <= end; ++p)
        if (std::memcmp(p, "\r\n\r\n", 4) == 0) {
            headerEnd = p;
            break;
        }
    if (headerEnd == nullptr) return 1;
    bool acceptOk = expectedAccept == nullptr;
    ForEachLine(text, headerEnd, [&](const char* line, const char* lineEnd) {
        const char* colon = static_cast<const char*>(std::memchr(line, ':', static_cast<size_t>(lineEnd - line)));
        if (expectedAccept == nullptr || colon == nullptr || !NameIs(line, colon, "Sec-WebSocket-Accept")) return true;
        const char *value, *valueEnd;
        HeaderValue(colon, lineEnd, &value, &valueEnd);
        // Base64 is case-sensitive, so the value must match exactly, unlike the header names.
        acceptOk = static_cast<size_t>(valueEnd - value) == std::strlen(expectedAccept) &&
                   std::memcmp(value, expectedAccept, static_cast<size_t>(valueEnd - value)) == 0;
        return false;
    });
    if (!acceptOk) return 0;
    *rest = static_cast<int32_t>(headerEnd + 4 - text);
    return 2;
}
