// libFuzzer target over the WebSocket frame reader and the upgrade texts: a byte stream from a
// peer, cut into reads, through the reader as a connection's reads go (the first byte's low bit:
// the peer is a client whose frames must be masked; the second byte sets the read size); the
// same bytes as an upgrade request and as an upgrade answer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "net/WebSocket.h"
#include "QuietConsoles.h"

namespace {

// Reads every byte, so that the sanitizer sees a byte outside what was given.
void Touch(const uint8_t* bytes, int32_t length)
{
    uint32_t sum = 0;
    for (int32_t i = 0; i < length; ++i) sum += bytes[i];
    asm volatile("" : : "r"(sum));
}

void OnPing(void*, const uint8_t* payload, int32_t length)
{
    if (length < 0 || length > 125) __builtin_trap();
    Touch(payload, length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QuietConsoles();
    if (size < 2) return 0;
    const bool requireMask = (data[0] & 1) != 0;
    const size_t chunk = static_cast<size_t>(data[1]) * 13 + 1;
    std::vector<uint8_t> bytes(data + 2, data + size);

    UpgradeRequest request = WebSocket_ParseUpgradeRequest(bytes.data(), static_cast<int32_t>(bytes.size()));
    if (request.key != nullptr && (request.key < reinterpret_cast<const char*>(bytes.data()) ||
                                   request.key + request.keyLength > reinterpret_cast<const char*>(bytes.data() + bytes.size())))
        __builtin_trap();
    int32_t rest = 0;
    WebSocket_CheckAnswer(bytes.data(), static_cast<int32_t>(bytes.size()), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=", &rest);
    if (rest < 0 || rest > static_cast<int32_t>(bytes.size())) __builtin_trap();

    WebSocketReader reader;
    WebSocketReader::Events events;
    events.ping = OnPing;
    for (size_t at = 0; at < bytes.size(); at += chunk) {
        const size_t n = bytes.size() - at < chunk ? bytes.size() - at : chunk;
        reader.Begin(bytes.data() + at, static_cast<int32_t>(n), requireMask, 1 << 20);
        for (;;) {
            const uint8_t* message;
            int32_t length;
            const WebSocketReader::Result r = reader.NextWebSocketMessage(&message, &length, events);
            if (r == WebSocketReader::VIOLATION) return 0;
            if (r == WebSocketReader::NONE) break;
            if (length < 0 || length > (1 << 20)) __builtin_trap();
            Touch(message, length);
        }
    }
    return 0;
}
