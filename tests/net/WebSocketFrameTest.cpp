// WebSocket frames as written and read, and the texts of the upgrade.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "net/SocketTestSupport.h"
#include "net/WebSocket.h"

namespace {

// Builds frames by hand, independently of WebSocket_WriteFrame, so the reader is not tested only
// against its own writer. The first byte is passed whole: 0x80 marks the last frame of a message
// and the low four bits are the opcode, which lets tests form invalid frames too.
std::string Frame(int first, const std::string& payload, bool masked, uint32_t key = 0x11223344)
{
    std::string f;
    f.push_back(static_cast<char>(first));
    const uint64_t n = payload.size();
    const int maskBit = masked ? 0x80 : 0;
    // Lengths up to 125 sit in the second byte. 126 announces a 16-bit length and 127 a 64-bit
    // one, high byte first. The mask bit shares that byte, so it is added in each form.
    if (n <= 125) {
        f.push_back(static_cast<char>(n | maskBit));
    } else if (n < 65536) {
        f.push_back(static_cast<char>(126 | maskBit));
        f.push_back(static_cast<char>(n >> 8));
        f.push_back(static_cast<char>(n));
    } else {
        f.push_back(static_cast<char>(127 | maskBit));
        // Writes eight bytes from the top down: 70000 becomes 00 00 00 00 00 01 11 70.
        for (int s = 56; s >= 0; s -= 8) f.push_back(static_cast<char>(n >> s));
    }
    const std::string k = U32(key);
    if (masked) f += k;
    // Each byte is XORed with the key byte at its position modulo 4. Applying the same key again
    // restores the text.
    for (size_t i = 0; i < n; ++i) f.push_back(masked ? static_cast<char>(payload[i] ^ k[i & 3]) : payload[i]);
    return f;
}

// Collects what one decoding run produced, both the returned messages and the control frames
// reported through callbacks.
struct Read {
    std::vector<std::string> messages;
    bool violation = false;
    // Holds the status of each close frame, or -1 for a close frame without one.
    std::vector<int> closes;
    std::vector<std::string> pings;
};

// The callbacks are plain functions, so the context pointer carries the Read they append to.
void OnClose(void* c, int32_t status) { static_cast<Read*>(c)->closes.push_back(status); }
void OnPing(void* c, const uint8_t* p, int32_t n) { static_cast<Read*>(c)->pings.emplace_back(reinterpret_cast<const char*>(p), static_cast<size_t>(n)); }

// Feeds the pieces to a single reader, as if each were one socket read, so a frame or message
// begun in one piece can finish in a later one. The pieces are taken by value because the reader
// gets a writable pointer to them.
Read Decode(std::vector<std::string> reads, bool requireMask, int64_t cap = 1 << 20)
{
    WebSocketReader reader;
    Read out;
    WebSocketReader::Events events;
    events.context = &out;
    events.closed = OnClose;
    events.ping = OnPing;
    for (std::string& r : reads) {
        reader.Begin(reinterpret_cast<uint8_t*>(r.data()), static_cast<int32_t>(r.size()), requireMask, cap);
        // One read can hold several messages, so the loop drains it until the reader needs more
        // bytes or finds a violation.
        for (;;) {
            const uint8_t* m;
            int32_t n;
            const WebSocketReader::Result result = reader.NextWebSocketMessage(&m, &n, events);
            if (result == WebSocketReader::NONE) break;
            if (result == WebSocketReader::VIOLATION) {
                out.violation = true;
                break;
            }
            // Copies the message before the next call to the reader.
            out.messages.emplace_back(reinterpret_cast<const char*>(m), static_cast<size_t>(n));
        }
    }
    return out;
}

TEST(WebSocketFrame, LengthFormsOfWrittenFrames)
{
    // The framed cases show that the 12-byte packet header counts toward the length: 113 + 12 =
    // 125 still fits the short form, while 114 + 12 = 126 needs the 16-bit form and a 4-byte frame
    // header.
    struct Case {
        int64_t payload;
        bool framed;
        int byte1;
        int32_t header;
    } cases[] = {
        {125, false, 125, 2}, {126, false, 126, 4}, {65535, false, 126, 4}, {65536, false, 127, 10},
        {113, true, 125, 2},  {114, true, 126, 4},
    };
    for (const Case& c : cases) {
        const WebSocketFrameLayout l = WebSocket_Layout(c.payload, c.framed, false);
        EXPECT_EQ(l.headerSize, c.header) << c.payload;
        std::vector<uint8_t> out(static_cast<size_t>(l.frameSize));
        std::string payload(static_cast<size_t>(c.payload), 'p');
        WebSocket_WriteFrame(out.data(), payload.data(), static_cast<int32_t>(c.payload), c.framed, false, 0);
        // 0x82 is a single, final binary frame. The second byte must equal the bare length code,
        // which also shows that the mask bit is clear.
        EXPECT_EQ(out[0], 0x82);
        EXPECT_EQ(out[1], c.byte1) << c.payload;
        // The packet header begins right behind the WebSocket header.
        if (c.framed) { EXPECT_EQ(Net_Word(out.data() + c.header), 0xDEADC0DEu); }
    }
}

TEST(WebSocketFrame, ClientFramesAreMaskedAndReadBackByAServer)
{
    const std::string payload = "masked content";
    const WebSocketFrameLayout server = WebSocket_Layout(14, true, false);
    const WebSocketFrameLayout client = WebSocket_Layout(14, true, true);
    // The difference is the four bytes of the masking key.
    EXPECT_EQ(client.frameSize, server.frameSize + 4);
    std::string a(static_cast<size_t>(client.frameSize), '\0'), b = a;
    WebSocket_WriteFrame(reinterpret_cast<uint8_t*>(a.data()), payload.data(), 14, true, true, 0x01020304);
    WebSocket_WriteFrame(reinterpret_cast<uint8_t*>(b.data()), payload.data(), 14, true, true, 0x0A0B0C0D);
    // 26 is the 14 payload bytes plus the 12-byte packet header.
    EXPECT_EQ(static_cast<uint8_t>(a[1]), 0x80 | 26);
    // Skipping two header bytes and the four key bytes leaves the masked content, so the
    // difference cannot come from the keys themselves.
    EXPECT_NE(a.substr(6), b.substr(6));
    const Read r = Decode({a}, true);
    ASSERT_EQ(r.messages.size(), 1u);
    // The reader removes the WebSocket layer only; the packet header is still part of the message.
    EXPECT_EQ(r.messages[0], Framed(payload));
}

TEST(WebSocketFrame, MessagesFromFramesFragmentsAndSplitReads)
{
    const std::string whole = Frame(0x82, "one", false) + Frame(0x81, "two", false);
    // 0x02 opens a binary message, 0x00 continues it and 0x80 ends it. Each masked fragment takes
    // 2 + 4 + 2 = 8 bytes, so the cut at 9 below falls inside the second frame's header.
    const std::string fragments = Frame(0x02, "ab", true) + Frame(0x00, "cd", true) + Frame(0x80, "ef", true);
    // The header is 10 bytes long, so a cut at 6 splits the 64-bit length and the cut at 40006
    // splits the payload.
    const std::string big = Frame(0x82, std::string(70000, 'q'), false);
    struct Case {
        const char* name;
        std::vector<std::string> reads;
        bool requireMask;
        std::vector<std::string> messages;
    } cases[] = {
        {"two frames in one read", {whole}, false, {"one", "two"}},
        {"three fragments make one message", {fragments}, true, {"abcdef"}},
        {"fragments across reads", {fragments.substr(0, 9), fragments.substr(9)}, true, {"abcdef"}},
        {"a frame split in its header", {whole.substr(0, 1), whole.substr(1)}, false, {"one", "two"}},
        {"a frame split in its payload", {whole.substr(0, 3), whole.substr(3)}, false, {"one", "two"}},
        {"a 64-bit length", {big.substr(0, 6), big.substr(6, 40000), big.substr(40006)}, false, {std::string(70000, 'q')}},
        {"a ping between fragments", {Frame(0x02, "x", false) + Frame(0x89, "hi", false) + Frame(0x80, "y", false)}, false, {"xy"}},
    };
    for (const Case& c : cases) {
        const Read r = Decode(c.reads, c.requireMask);
        EXPECT_FALSE(r.violation) << c.name;
        EXPECT_EQ(r.messages, c.messages) << c.name;
    }
}

TEST(WebSocketFrame, ControlFramesAreReportedAndSkippedWhole)
{
    // The bytes 03 E8 are close status 1000. The pong causes no message, and the data frame at the
    // end is found only if every control frame was skipped by its exact size. The reader goes on
    // after a close frame, so ending the connection is left to its caller.
    const Read r = Decode({Frame(0x89, "ping!", false) + Frame(0x8A, "pong", false) + Frame(0x88, Bytes({0x03, 0xE8}), false) +
                           Frame(0x88, "", false) + Frame(0x82, "after", false)},
                          false);
    EXPECT_FALSE(r.violation);
    EXPECT_EQ(r.pings, std::vector<std::string>{"ping!"});
    EXPECT_EQ(r.closes, (std::vector<int>{1000, -1}));
    EXPECT_EQ(r.messages, std::vector<std::string>{"after"});
}

TEST(WebSocketFrame, FramesThatBreakTheProtocolAreViolations)
{
    // This length is 2^63-1, the largest signed 64-bit value, where adding a header size would
    // overflow. The next one is -1 when read as signed. Both inputs end after the length, so the
    // reader must refuse on the header alone.
    std::string hugeLength = Bytes({0x82, 127, 0x7F, -1, -1, -1, -1, -1, -1, -1});
    std::string maxLength = Bytes({0x82, 127, -1, -1, -1, -1, -1, -1, -1, -1});
    // The cap applies to the whole message: two fragments of 60 bytes pass a cap of 100 one by
    // one, but not as 120 together.
    struct Case {
        const char* name;
        std::string bytes;
        bool requireMask;
        int64_t cap;
    } cases[] = {
        {"an unmasked frame from a client", Frame(0x82, "data", false), true, 1 << 20},
        {"a 64-bit length past the cap", hugeLength, false, 1 << 20},
        {"a length of 2^64-1", maxLength, false, 1 << 20},
        {"a message of fragments past the cap", Frame(0x02, std::string(60, 'a'), false) + Frame(0x80, std::string(60, 'b'), false), false, 100},
        {"a continuation without a message", Frame(0x80, "lost", false), false, 1 << 20},
        {"a new message inside a fragmented one", Frame(0x02, "a", false) + Frame(0x82, "b", false), false, 1 << 20},
        {"a control frame over 125 bytes", Frame(0x89, std::string(126, 'p'), false), false, 1 << 20},
        {"a fragmented control frame", Frame(0x09, "p", false), false, 1 << 20},
        {"an unknown opcode", Frame(0x83, "x", false), false, 1 << 20},
    };
    for (const Case& c : cases) {
        const Read r = Decode({c.bytes}, c.requireMask, c.cap);
        EXPECT_TRUE(r.violation) << c.name;
        // Nothing may be handed out before the violation, not even the part of a message that was
        // valid.
        EXPECT_TRUE(r.messages.empty()) << c.name;
    }
}

TEST(WebSocketFrame, AcceptValueOfTheKey)
{
    // The value is the Base64 form of a 20-byte SHA-1 digest, 28 characters plus the terminating
    // zero.
    char accept[32];
    const char* key = "dGhlIHNhbXBsZSBub25jZQ==";
    WebSocket_AcceptValue(key, static_cast<int32_t>(std::strlen(key)), accept);
    EXPECT_STREQ(accept, "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

TEST(WebSocketFrame, UpgradeRequestChecks)
{
    const std::string key = "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
    // A null failure means the request must be accepted. Several failing requests lack the closing
    // blank line, so the fault has to be reported from the headers that are there.
    struct Case {
        const char* name;
        std::string request;
        const char* failure;
    } cases[] = {
        {"a full request", "GET / HTTP/1.1\r\nUpgrade: websocket\r\nConnection: keep-alive, Upgrade\r\n" + key + "\r\n", nullptr},
        {"header names in any letter case, no space after the colon",
         "GET / HTTP/1.1\r\nupgrade:WebSocket\r\nconnection:upgrade\r\nsec-websocket-key:dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n", nullptr},
        {"not a request", "POST / HTTP/1.1\r\n\r\n", "first packet isn't a HTTP request"},
        {"too short", "GE", "first packet isn't a HTTP request"},
        {"another upgrade", "GET / HTTP/1.1\r\nUpgrade: h2c\r\n", "'Upgrade' is not 'websocket'"},
        {"a connection without upgrade", "GET / HTTP/1.1\r\nConnection: close\r\n", "'Connection' does not contain 'Upgrade'"},
        {"no key", "GET / HTTP/1.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n", "'Sec-WebSocket-Key' was not sent"},
        {"no connection", "GET / HTTP/1.1\r\nUpgrade: websocket\r\n" + key, "'Connection' was not sent"},
        {"no upgrade", "GET / HTTP/1.1\r\nConnection: Upgrade\r\n" + key, "'Upgrade' was not sent"},
    };
    for (const Case& c : cases) {
        const UpgradeRequest r = WebSocket_ParseUpgradeRequest(reinterpret_cast<const uint8_t*>(c.request.data()), static_cast<int32_t>(c.request.size()));
        if (c.failure == nullptr) {
            EXPECT_EQ(r.failure, nullptr) << c.name << ": " << r.failure;
            // The key comes as pointer and length, so the string is built from both. Neither the
            // space after the colon nor the line end may be included.
            EXPECT_EQ(std::string(r.key, static_cast<size_t>(r.keyLength)), "dGhlIHNhbXBsZSBub25jZQ==") << c.name;
        } else {
            // Must stop on null, since the next line compares the text.
            ASSERT_NE(r.failure, nullptr) << c.name;
            EXPECT_STREQ(r.failure, c.failure) << c.name;
        }
    }
}

TEST(WebSocketFrame, UpgradeAnswerChecks)
{
    const char* accept = "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=";
    const std::string head = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n";
    // The results are 2 for an accepted answer, 1 for a header that has not ended yet and 0 for a
    // refused one. The rest field is the expected offset of the first byte behind the header, or
    // -1 where it is not checked.
    struct Case {
        const char* name;
        std::string answer;
        int result;
        int32_t rest;
    } cases[] = {
        {"a complete answer with a frame behind it", head + "Sec-WebSocket-Accept: " + accept + "\r\n\r\n" + "FRAME", 2,
         static_cast<int32_t>(head.size() + 22 + 28 + 4)},
        {"an answer whose header has not ended", head, 1, -1},
        {"a wrong accept value", head + "Sec-WebSocket-Accept: AAAAPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n", 0, -1},
        {"no accept value", head + "\r\n", 0, -1},
        {"another status", "HTTP/1.1 200 OK\r\n\r\n", 0, -1},
        {"too short", "HTTP/1.1", 0, -1},
    };
    for (const Case& c : cases) {
        int32_t rest = 0;
        EXPECT_EQ(WebSocket_CheckAnswer(reinterpret_cast<const uint8_t*>(c.answer.data()), static_cast<int32_t>(c.answer.size()), accept, &rest), c.result)
            << c.name;
        // For the complete answer, 22 bytes of header name, 28 of value and 4 of line ends follow
        // the head, so the offset points at FRAME.
        if (c.rest >= 0) { EXPECT_EQ(rest, c.rest) << c.name; }
    }
}

}  // namespace
