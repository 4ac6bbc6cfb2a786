// The socket side of packet framing: sends with the header, the delivery of received packets to
// the scripts, and the connect handshake of a client, blocking and frame by frame.
#include <poll.h>

#include <cinttypes>
#include <cstring>

#include "data/Buffer.h"
#include "data/Buffers.h"
#include "net/Network.h"
#include "net/Server.h"
#include "net/Socket.h"
#include "net/SocketEvents.h"
#include "platform/Console.h"

namespace {

void WebSocketClosed(void* context, int32_t status)
{
    const kxSocket* s = static_cast<const kxSocket*>(context);
    if (status < 0)
        DebugConsole->Output("Socket(%d): Connection closed, no error.\n", s->m_id);
    else
        DebugConsole->Output("Socket(%d): Connection closed, error code %d.\n", s->m_id, status);
}

void WebSocketPing(void* context, const uint8_t* payload, int32_t length)
{
    // A complete pong that echoes the ping's payload (at most 125 bytes), masked from a client.
    kxSocket* s = static_cast<kxSocket*>(context);
    const bool masked = s->IsWebSocketClient();
    uint8_t frame[2 + 4 + 125];
    frame[0] = 0x8A;
    frame[1] = static_cast<uint8_t>(length) | (masked ? 0x80 : 0);
    int32_t at = 2;
    uint8_t key[4] = {};
    if (masked) {
        WebSocket_RandomBytes(key, 4);
        std::memcpy(frame + at, key, 4);
        at += 4;
    }
    for (int32_t i = 0; i < length; ++i) frame[at + i] = payload[i] ^ key[i & 3];
    s->Send(frame, at + length);
}

void WebSocketUnknown(void* context, int32_t opcode, int32_t firstByte, int32_t left)
{
    const kxSocket* s = static_cast<const kxSocket*>(context);
    DebugConsole->Output("Socket(%d): Unknown WebSocket opcode %d (header is 0x%x, length is %d)\n", s->m_id, opcode, firstByte, left);
}

WebSocketReader::Events ReaderEvents(kxSocket* s)
{
    WebSocketReader::Events e;
    e.context = s;
    e.closed = WebSocketClosed;
    e.ping = WebSocketPing;
    e.unknownOpcode = WebSocketUnknown;
    return e;
}

// Header bytes of an unmasked frame for a payload of n bytes.
int32_t FrameHeaderSize(int32_t n) { return n <= 125 ? 2 : n < 65536 ? 4 : 10; }

}  // namespace

int kxSocket::SendPacket(const void* payload, int32_t length)
{
    if (Network_DebugOutput) {
        DebugConsole->Output("WRI : ");
        Network_HexDump(DebugConsole, static_cast<const uint8_t*>(payload), length);
    }
    const int64_t total = static_cast<int64_t>(length) + kNetPacketHeaderSize;
    if (!Reserve(m_pSend, m_sendCapacity, total)) return -1;
    NetPacket_WriteHeader(m_pSend, static_cast<uint32_t>(length));
    if (length > 0) std::memcpy(m_pSend + kNetPacketHeaderSize, payload, static_cast<size_t>(length));
    return Send(m_pSend, static_cast<int32_t>(total));
}

int kxSocket::SendTo(const char* address, int32_t port, const void* payload, int32_t length, bool framed)
{
    const int64_t total = static_cast<int64_t>(length) + (framed ? kNetPacketHeaderSize : 0);
    if (!Reserve(m_pSend, m_sendCapacity, total)) return -2;
    uint8_t* p = m_pSend;
    if (framed) {
        NetPacket_WriteHeader(p, static_cast<uint32_t>(length));
        p += kNetPacketHeaderSize;
    }
    if (length > 0) std::memcpy(p, payload, static_cast<size_t>(length));
    const int r = SendToAddress(address, port, m_pSend, static_cast<int32_t>(total));
    return r >= 0 ? static_cast<int>(total) : r;
}

void kxSocket::OnPacket(int32_t length, const uint8_t* data)
{
    if (data == nullptr) data = m_pReceive;
    if (length < 0 || data == nullptr) return;
    if (Network_DebugOutput) {
        DebugConsole->Output("RCV : ");
        Network_HexDump(DebugConsole, data, length);
    }
    if (!Reserve(m_pPacketCopy, m_packetCopyCapacity, length)) return;
    if (length > 0) std::memmove(m_pPacketCopy, data, static_cast<size_t>(length));
    const PacketPayload payload = NetPacket_Payload(m_pPacketCopy, length);
    const int32_t buffer = Buffer_Create(payload.length, buffer_fixed, 1);
    IBuffer* b = Buffer_Get(buffer);
    if (b == nullptr) return;
    if (payload.length > 0) std::memcpy(b->m_pData, payload.data, static_cast<size_t>(payload.length));
    Network_PostDataEvent(m_id, buffer, payload.length);
}

StreamRead kxSocket::DeliverStream(kxServer* server, uint8_t* data, int32_t length)
{
    const bool packetMode = server != nullptr ? !server->m_raw : m_packetMode;
    auto split = [&](const uint8_t* bytes, int32_t count) -> StreamRead {
        if (m_stream.Begin(bytes, count, packetMode, Network_MaxMessageSize) == PacketSplitter::VIOLATION) return STREAM_VIOLATION;
        for (;;) {
            const uint8_t* packet;
            int32_t size;
            const PacketSplitter::Result r = m_stream.NextPacket(&packet, &size);
            if (r == PacketSplitter::NONE) return STREAM_READ;
            if (r == PacketSplitter::VIOLATION) return STREAM_VIOLATION;
            if (server != nullptr) {
                // The server may free this connection (a failed handshake): touch nothing then.
                if (!server->OnData(this, packet, size)) return STREAM_DROPPED;
            } else {
                OnPacket(size, packet);
            }
        }
    };
    if (m_kind != SOCKET_WEBSOCKET || m_state == SOCKET_UPGRADE_PENDING || !m_decodeWebSocket) {
        if (length <= 0) return STREAM_READ;
        // The upgrade request is one message as it came.
        if (server != nullptr && m_state == SOCKET_UPGRADE_PENDING)
            return server->OnData(this, data, length) ? STREAM_READ : STREAM_DROPPED;
        return split(data, length);
    }
    // Frames from a client must be masked; a server's are not.
    m_webSocket.Begin(data, length, m_pServer != nullptr, Network_MaxMessageSize);
    const WebSocketReader::Events events = ReaderEvents(this);
    for (;;) {
        const uint8_t* message;
        int32_t size;
        const WebSocketReader::Result r = m_webSocket.NextWebSocketMessage(&message, &size, events);
        if (r == WebSocketReader::NONE) return STREAM_READ;
        if (r == WebSocketReader::VIOLATION) return STREAM_VIOLATION;
        const StreamRead s = split(message, size);
        if (s != STREAM_READ) return s;
    }
}

int kxSocket::SendHandshakeBytes(const void* bytes, int32_t length)
{
    if (m_kind == SOCKET_WEBSOCKET) return SendWebSocket(bytes, length, false);
    return Send(bytes, length);
}

int32_t kxSocket::ReadSync(int32_t timeoutMs, int32_t wanted, const uint8_t** out)
{
    *out = nullptr;
    const bool decode = m_kind == SOCKET_WEBSOCKET && m_handshakeStep != HANDSHAKE_UPGRADE && m_decodeWebSocket;
    const uint64_t start = Network_Clock();
    for (;;) {
        const int32_t want = decode ? wanted + FrameHeaderSize(wanted) : wanted;
        const int32_t got = ReadAvailable(want);
        if (got > 0) {
            if (!decode) {
                *out = m_pReceive;
                return got;
            }
            m_webSocket.Begin(m_pReceive, got, m_pServer != nullptr, Network_MaxMessageSize);
            const uint8_t* message;
            int32_t size;
            const WebSocketReader::Result r = m_webSocket.NextWebSocketMessage(&message, &size, ReaderEvents(this));
            if (r == WebSocketReader::MESSAGE) {
                *out = message;
                return size;
            }
            if (r == WebSocketReader::VIOLATION) return 0;
        } else {
            Network_PollServers();
        }
        if (timeoutMs <= 0) return 0;
        if (Network_Clock() - start > static_cast<uint64_t>(timeoutMs) * 1000u) {
            DebugConsole->Output("Socket(%d): Synchronous read timed out.\n", m_id);
            return 0;
        }
        // Waits for the peer a millisecond at a time instead of spinning.
        pollfd p{m_handle, POLLIN, 0};
        if (m_handle >= 0) poll(&p, 1, 1);
    }
}

bool kxSocket::ProcessQVSHandshakeData1(int32_t timeoutMs, const uint8_t* given, int32_t givenLength)
{
    const uint8_t* bytes = given;
    int32_t size = givenLength;
    if (bytes == nullptr) size = ReadSync(timeoutMs, kHandshakeGreetingSize, &bytes);
    if (size == kHandshakeGreetingSize && std::memcmp(bytes, kHandshakeGreeting, kHandshakeGreetingSize) == 0) {
        uint8_t answer[kHandshakeAnswerSize];
        Handshake_WriteAnswer(answer);
        SendHandshakeBytes(answer, kHandshakeAnswerSize);
        return true;
    }
    if (bytes == nullptr || size <= 0)
        DebugConsole->Output("Process Handshake failed size %d expected %d returned NULL buffer\n", size, kHandshakeGreetingSize);
    else
        DebugConsole->Output("Process Handshake failed size %d expected %d returned %.*s\n", size, kHandshakeGreetingSize,
                             size < 64 ? size : 64, reinterpret_cast<const char*>(bytes));
    return false;
}

bool kxSocket::ProcessQVSHandshakeData2(int32_t timeoutMs)
{
    const uint8_t* bytes = nullptr;
    const int32_t size = ReadSync(timeoutMs, kHandshakeConfirmSize, &bytes);
    if (bytes != nullptr && Handshake_IsConfirm(bytes, size)) {
        DebugConsole->Output("ProcessQVSHandshakeData2 returning true %d\n", m_id);
        return true;
    }
    const bool words = bytes != nullptr && size >= 12;
    DebugConsole->Output("ProcessQVSHandshakeData2 failed size %d expected %d SIG1 %d SIG2 %d Size %d\n", size, kHandshakeConfirmSize,
                         words ? static_cast<int>(Net_Word(bytes)) : 0, words ? static_cast<int>(Net_Word(bytes + 4)) : 0,
                         words ? static_cast<int>(Net_Word(bytes + 8)) : 0);
    return false;
}

int kxSocket::ConnectWrap(const char* address, int32_t port, bool packetMode)
{
    const int r = Connect(address, port);
    if (r != 0) {
        DebugConsole->Output("Socket ConnectWrap failed error:%d\n", r);
        return r;
    }
    m_packetMode = packetMode;
    m_greetingAnswered = false;
    if (g_network_async_connect) {
        m_handshakeAfterConnect = true;
        DebugConsole->Output("ConnectWrap with g_network_async_connect setting handshake state to %d %d\n", packetMode ? 1 : 0, m_id);
        return 0;
    }
    m_handshakeStep = HANDSHAKE_START;
    if (m_kind == SOCKET_WEBSOCKET) {
        SendUpgradeRequest(address, port);
        const int answer = CheckUpgradeAnswer(kBlockingHandshakeTimeout, packetMode);
        if (answer == 0) {
            DebugConsole->Output("Socket(%d): synchronous WebSocket handshake failed.\n", m_id);
            Close();
            return -1;
        }
        DebugConsole->Output("Socket(%d): synchronous WebSocket handshake completed.\n", m_id);
    }
    if (!packetMode) return 0;
    if (!m_greetingAnswered) {
        if (!ProcessQVSHandshakeData1(kBlockingHandshakeTimeout, nullptr, 0)) {
            DebugConsole->Output("Socket(%d): synchronous handshake step 1 failed.\n", m_id);
            Close();
            return -1;
        }
        DebugConsole->Output("Socket(%d): synchronous handshake step 1 completed.\n", m_id);
    }
    if (ProcessQVSHandshakeData2(kBlockingHandshakeTimeout)) {
        DebugConsole->Output("Socket(%d): synchronous handshake step 2 completed.\n", m_id);
        return 0;
    }
    DebugConsole->Output("Socket(%d): synchronous handshake step 2 failed.\n", m_id);
    Close();
    return -1;
}

int kxSocket::ProcessQVSHandshake()
{
    const uint64_t now = Network_Clock();
    const bool timedOut = now - m_handshakeStart > static_cast<uint64_t>(g_network_connect_timeout) * 1000u;
    const long long start = static_cast<long long>(m_handshakeStart), nowText = static_cast<long long>(now);
    switch (m_handshakeStep) {
    case HANDSHAKE_START:
        m_handshakeStart = now;
        if (m_kind == SOCKET_WEBSOCKET) {
            DebugConsole->Output("Starting WebSocket handshake for socket(%d) at t=%lld\n", m_id, nowText);
            SendUpgradeRequest(m_addressText, m_port);
            m_handshakeStep = HANDSHAKE_UPGRADE;
        } else if (!m_packetMode) {
            DebugConsole->Output("ProcessQVSHandshake shouldn't happen %d\n", m_id);
            return 2;
        } else {
            DebugConsole->Output("Starting QVS handshake for socket(%d) at t=%lld\n", m_id, nowText);
            m_handshakeStep = HANDSHAKE_GREETING;
        }
        break;
    case HANDSHAKE_GREETING:
        if (BytesWaiting() < kHandshakeGreetingSize) {
            if (!timedOut) break;
            DebugConsole->Output("Socket(%d): Handshake step 1 timed out (start=%lld, now=%lld).\n", m_id, start, nowText);
            Close();
            return 0;
        }
        if (!ProcessQVSHandshakeData1(0, nullptr, 0)) {
            DebugConsole->Output("Socket(%d): Handshake step 1 failed (format mismatch).\n", m_id);
            Close();
            return 0;
        }
        DebugConsole->Output("Socket(%d): Handshake step 1 completed.\n", m_id);
        m_handshakeStart = now;
        m_handshakeStep = HANDSHAKE_CONFIRMATION;
        break;
    case HANDSHAKE_CONFIRMATION: {
        const int32_t waiting = BytesWaiting();
        DebugConsole->Output("Socket(%d): Waiting for handshake step 2 (have %d, need %d)\n", m_id, waiting, kHandshakeConfirmSize);
        if (waiting < kHandshakeConfirmSize) {
            if (!timedOut) break;
            DebugConsole->Output("Socket(%d): Handshake step 2 timed out (start=%lld, now=%lld).\n", m_id, start, nowText);
            Close();
            return 0;
        }
        if (!ProcessQVSHandshakeData2(0)) {
            DebugConsole->Output("Socket(%d): Handshake step 2 failed (format mismatch).\n", m_id);
            Close();
            return 0;
        }
        DebugConsole->Output("Socket(%d): Handshake completed.\n", m_id);
        return 2;
    }
    case HANDSHAKE_UPGRADE: {
        const int32_t waiting = BytesWaiting();
        DebugConsole->Output("Socket(%d): Waiting for websocket handshake (have %d, need %d)\n", m_id, waiting, 13);
        if (waiting < 13) {
            if (!timedOut) break;
            DebugConsole->Output("Socket(%d): WebSocket handshake expired (start=%lld, now=%lld).\n", m_id, start, nowText);
            Close();
            return 0;
        }
        m_greetingAnswered = false;
        const int answer = CheckUpgradeAnswer(0, m_packetMode);
        if (answer == 0) return 0;
        DebugConsole->Output("Socket(%d): WebSocket handshake completed.\n", m_id);
        if (!m_packetMode) return 2;
        m_handshakeStart = now;
        if (m_greetingAnswered) {
            DebugConsole->Output("Socket(%d): Handshake step 1 completed (was after WS handshake).\n", m_id);
            m_handshakeStep = HANDSHAKE_CONFIRMATION;
        } else {
            m_handshakeStep = HANDSHAKE_GREETING;
        }
        break;
    }
    default:
        // A step the handshake never takes: it cannot finish.
        Close();
        return 0;
    }
    DebugConsole->Output("ProcessQVSHandshake returning QVS_HANDSHAKE_PENDING %d\n", m_id);
    return 1;
}
