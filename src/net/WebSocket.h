// WebSocket framing over TCP: the frame writer, the frame reader with its carry-over and the
// assembly of fragmented messages, and the texts of the HTTP upgrade on both sides. The reader
// takes frames from a peer, so lengths are checked in 64 bits and a message has a cap; frames
// that break the protocol end the connection.
#pragma once

#include <cstdint>

#include "net/Packet.h"

// The frame written for a payload of length bytes (framed: a packet header goes inside).
struct WebSocketFrameLayout {
    int32_t headerSize;  // bytes before the (masked) content, key included
    int64_t contentLength;
    int64_t frameSize;
};
WebSocketFrameLayout WebSocket_Layout(int64_t payloadLength, bool framed, bool masked);
// Writes the frame into out (frameSize bytes): 0x82, the length, the key when masking, the
// header when framed, the payload; a client masks everything after the key.
void WebSocket_WriteFrame(uint8_t* out, const void* payload, int32_t length, bool framed, bool masked, uint32_t key);
// Four bytes for a masking key, or 16 for a client key, from the system's random source.
void WebSocket_RandomBytes(void* out, int32_t count);
// base64(SHA-1(key + the key GUID)); out takes at least 29 bytes.
void WebSocket_AcceptValue(const char* key, int32_t keyLength, char* out);

class WebSocketReader {
public:
    enum Result { MESSAGE, NONE, VIOLATION };

    // What the reader reports while it walks frames: close and ping frames, and the lines the
    // Part's texts describe. Any of them may be null.
    struct Events {
        void* context = nullptr;
        void (*closed)(void* context, int32_t status) = nullptr;  // -1: no status code
        void (*ping)(void* context, const uint8_t* payload, int32_t length) = nullptr;
        void (*unknownOpcode)(void* context, int32_t opcode, int32_t firstByte, int32_t left) = nullptr;
    };

    // Starts on a chunk of received bytes (unmasked in place, so the chunk must be writable
    // and stay valid while messages are taken). requireMask: the peer is a client, whose data
    // frames must be masked.
    void Begin(uint8_t* chunk, int32_t length, bool requireMask, int64_t cap);
    // The next complete message, NONE when the rest is kept for the next read, VIOLATION when
    // a frame breaks the protocol (nothing more is read from this chunk).
    Result NextWebSocketMessage(const uint8_t** message, int32_t* length, const Events& events);
    void Reset();
    int32_t Carried() const { return m_carry.length; }

private:
    void Keep(uint8_t* from);

    CarryBuffer m_carry;    // the start of a frame whose rest has not arrived
    CarryBuffer m_joined;   // the carry-over and the new chunk
    CarryBuffer m_message;  // the fragments of one message
    bool m_inMessage = false;
    uint8_t* m_cursor = nullptr;
    uint8_t* m_end = nullptr;
    bool m_requireMask = false;
    int64_t m_cap = 0;
};

// The server's check of an upgrade request: the key found (pointer into the request and its
// length), or the reason it failed.
struct UpgradeRequest {
    const char* key = nullptr;
    int32_t keyLength = 0;
    const char* failure = nullptr;
};
UpgradeRequest WebSocket_ParseUpgradeRequest(const uint8_t* bytes, int32_t length);
// The client's check of the server's answer: 0 not an upgrade answer; 1 an upgrade answer whose
// header has not ended yet or has nothing behind it; 2 a complete answer, with *rest at the
// bytes behind it. A wrong Sec-WebSocket-Accept value counts as not an answer.
int WebSocket_CheckAnswer(const uint8_t* bytes, int32_t length, const char* expectedAccept, int32_t* rest);
