// Reliable UDP: a socket switched to reliable mode sends its framed UDP datagrams with a CRC and
// a packet id; the receiver acknowledges the ids it got, drops duplicates, and the sender resends
// what stays unacknowledged. No thread: acknowledgements and resends go out from the frame poll.
#pragma once

#include <cstdint>

enum RelyType : uint8_t {
    RELY_PLAIN = 0,
    RELY_DATA = 1,
    RELY_ACKS = 2,
};

constexpr int32_t kRelyHeaderSize = 12;
constexpr int32_t kRelyPlainHeaderSize = 8;
constexpr int32_t kRelyRingSize = 255;
// Peers are kept per address, port and socket; past this many the least recently heard goes.
constexpr int32_t kRelyMaxPeers = 256;

// Seconds before an unacknowledged datagram is sent again, and between acknowledgements.
extern float resend_time;
extern float ack_send_time;

// The send of a script's buffer: its size on success, -4 for a short send, else the send's
// negative result.
int Rely_SendData(int32_t socket, const char* address, int32_t port, const uint8_t* bytes, int32_t size);
// The input filter: where the payload starts in the datagram, or -1 when nothing is delivered.
int32_t Rely_Input(int32_t socket, const uint8_t* datagram, int32_t size, const char* address, int32_t port);
bool Rely_RecordReceived(int32_t socket, const char* address, int32_t port, uint32_t packetId);
void Rely_Tick();
// Forgets every peer and every datagram waiting for its acknowledgement.
void Rely_Shutdown();
// The datagrams waiting for an acknowledgement, and the peers known.
int32_t Rely_PendingResends();
int32_t Rely_PeerCount();

// A test's view of the wire: every reliable datagram about to be sent is shown to the hook,
// which answers whether it goes out, is lost, or is held back until Rely_ReleaseHeld sends the
// held ones (newest first, so that they arrive out of order). Null: everything goes out.
enum RelyWireDecision { RELY_WIRE_SEND, RELY_WIRE_DROP, RELY_WIRE_HOLD };
using RelyWireHook = RelyWireDecision (*)(const uint8_t* datagram, int32_t size);
void Rely_SetWireHook(RelyWireHook hook);
void Rely_ReleaseHeld();
