// The socket side of WebSocket: the client's upgrade request and its check of the answer, the
// server's answer to a request, and frame sends.
#include <cstdio>
#include <cstring>

#include "net/Network.h"
#include "net/Server.h"
#include "net/Socket.h"
#include "net/SocketEvents.h"
#include "platform/Checksum.h"
#include "platform/Console.h"

// Must run before CheckUpgradeAnswer, because it stores in m_expectedAccept the value the server
// has to return for this key.
int kxSocket::SendUpgradeRequest(const char* host, int32_t port)
{
    (void)port;
    uint8_t nonce[16];
    WebSocket_RandomBytes(nonce, sizeof nonce);
    char key[Base64_EncodedSize(16)];
    Base64_Encode(nonce, sizeof nonce, key);
    WebSocket_AcceptValue(key, static_cast<int32_t>(std::strlen(key)), m_expectedAccept);
    char request[512];
    // The host is cut at 200 characters so that the request fits. That matters because snprintf
    // returns the length it wanted to write, and Send reads that many bytes.
    const int n = std::snprintf(request, sizeof request,
                                "GET / HTTP/1.1\r\nHost: %.200s:%d\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n",
                                host != nullptr ? host : "", m_port, key);
    return Send(request, n);
}

// Returns 0 after closing the socket, when no acceptable answer came; 1 when the upgrade stands; 2
// when, in packet mode, the server's greeting was behind the answer and has been processed as
// well.
int kxSocket::CheckUpgradeAnswer(int32_t timeoutMs, bool packetMode)
{
    // The answer is plain HTTP, so frame decoding is off for this one read and on again for what
    // follows.
    m_decodeWebSocket = false;
    const uint8_t* bytes = nullptr;
    const int32_t n = ReadSync(timeoutMs, 65536, &bytes);
    m_decodeWebSocket = true;
    int32_t rest = 0;
    const int answer = bytes != nullptr ? WebSocket_CheckAnswer(bytes, n, m_expectedAccept, &rest) : 0;
    if (answer == 0) {
        Close();
        return 0;
    }
    // With nothing behind a complete answer, rest equals n and there are no frames to read.
    if (answer == 1 || rest >= n) return 1;
    // Frames that came behind the answer. The read went into the receive buffer, so they are
    // writable in place.
    uint8_t* behind = m_pReceive + rest;
    // No mask is required, since a server sends its frames unmasked. A frame cut off at the end
    // stays in m_webSocket's carry-over.
    m_webSocket.Begin(behind, n - rest, false, Network_MaxMessageSize);
    WebSocketReader::Events none;
    const uint8_t* message;
    int32_t size;
    if (packetMode) {
        if (m_webSocket.NextWebSocketMessage(&message, &size, none) == WebSocketReader::MESSAGE && ProcessQVSHandshakeData1(0, message, size)) {
            m_greetingAnswered = true;
            return 2;
        }
        return 1;
    }
    while (m_webSocket.NextWebSocketMessage(&message, &size, none) == WebSocketReader::MESSAGE) OnPacket(size, message);
    return 1;
}

// The payload must not lie in m_pSend, which Reserve may change and the frame header overwrites.
// Returns -1 if the buffer cannot be had, otherwise what Send returns for the whole frame.
int kxSocket::SendWebSocket(const void* payload, int32_t length, bool framed)
{
    if (Network_DebugOutput) {
        DebugConsole->Output("WRI : ");
        Network_HexDump(DebugConsole, static_cast<const uint8_t*>(payload), length);
    }
    const bool masked = IsWebSocketClient();
    const WebSocketFrameLayout layout = WebSocket_Layout(length, framed, masked);
    if (!Reserve(m_pSend, m_sendCapacity, layout.frameSize)) return -1;
    uint32_t key = 0;
    // Each masked frame gets a new key, as the protocol demands of clients.
    if (masked) WebSocket_RandomBytes(&key, 4);
    WebSocket_WriteFrame(m_pSend, payload, length, framed, masked, key);
    return Send(m_pSend, static_cast<int32_t>(layout.frameSize));
}

// On failure the socket is dropped and false returned; c is not touched after that.
bool kxServer::AcceptUpgrade(kxSocket* c, const uint8_t* bytes, int32_t length)
{
    const UpgradeRequest request = WebSocket_ParseUpgradeRequest(bytes, length);
    if (request.failure != nullptr) {
        DebugConsole->Output("Socket(%d): WS handshake failed (%s).\n", c->m_id, request.failure);
        // The same test as the parser's first one: only data that is no GET request is dumped,
        // while a bad header logs just its reason.
        if (length < 4 || std::memcmp(bytes, "GET", 3) != 0) {
            DebugConsole->Output("Request data:");
            // The dump is bounded: a peer's first packet may be large.
            const int32_t shown = length < 1024 ? length : 1024;
            for (int32_t i = 0; i < shown; ++i) {
                // Bytes outside 32 to 127 are shown in hex, so a line feed appears as 0a.
                if (bytes[i] >= 32 && bytes[i] <= 127)
                    DebugConsole->Output(" %c", bytes[i]);
                else
                    DebugConsole->Output(" %02x", bytes[i]);
            }
            DebugConsole->Output("\n");
        }
        Drop(c);
        return false;
    }
    // The accept value is 28 characters and a terminator, so it fits, and the whole answer comes
    // to 129 characters.
    char accept[32];
    WebSocket_AcceptValue(request.key, request.keyLength, accept);
    char answer[256];
    const int n = std::snprintf(answer, sizeof answer,
                                "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                "Sec-WebSocket-Accept: %s\r\n\r\n",
                                accept);
    // Sent as plain text, not as a frame, and before the greeting: the client reads frames only
    // behind this answer.
    c->Send(answer, n);
    DebugConsole->Output("Socket(%d): WebSocket handshake completed, switching to WS protocol.\n", c->m_id);
    // A raw server has no further handshake, so the connection is announced at once. Otherwise the
    // socket waits for the reply to the greeting, which travels in a frame without a packet
    // header.
    if (m_raw) {
        c->m_state = SOCKET_CONNECTED;
        Network_PostConnectEvent(m_id, c->m_id, c->m_port, c->m_remotePort, c->m_addressText, true);
    } else {
        c->m_state = SOCKET_AWAITING_ANSWER;
        c->SendWebSocket(kHandshakeGreeting, kHandshakeGreetingSize, false);
    }
    return true;
}
