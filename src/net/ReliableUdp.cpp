/*
 * Sends framed UDP datagrams, keeps a copy of each numbered one until its id is acknowledged, and
 * filters what comes in. Rely_SendData numbers, signs, sends and queues a datagram; Rely_Input
 * checks the CRC, records the id with the sender's peer entry and says where the payload starts.
 * Ids gathered in a peer's ring go back as an acknowledgement datagram, which on arrival removes
 * the matching records from the resend list. Rely_Tick drives both timers and has to be called
 * regularly. The peer table, resend list and held datagrams are globals without a lock of their
 * own.
 */
#include "net/ReliableUdp.h"

#include <cstring>

#include "net/Socket.h"
#include "platform/Checksum.h"
#include "platform/Console.h"
#include "platform/HookRegistry.h"
#include "platform/MemoryManager.h"

float resend_time = 3.0f;
float ack_send_time = 1.0f;

namespace {

// The header of every reliable datagram: CRC of the rest, type, three zero bytes, packet id.
struct RelyHeader {
    uint32_t crc;
    uint8_t type;
    uint8_t zero[3];
    uint32_t packetId;
};
// Datagrams are written by offset (type at 4, id at 8, payload at 12), so the struct only ties
// that layout to the header size.
static_assert(sizeof(RelyHeader) == kRelyHeaderSize);

// One sender, told apart by address, port and socket id. The ring does two jobs: ids from head up
// to tail still await acknowledgement, and all 255 slots together are the memory for the duplicate
// check.
struct RelyPeer {
    char address[64];
    int32_t port;
    int32_t socket;
    uint32_t ring[kRelyRingSize];
    uint8_t head, tail;
    uint64_t lastAck;
    uint64_t lastHeard;
};

// A sent datagram kept for resending. It owns bytes, and it names the socket by table id rather
// than pointer, so the socket is looked up anew at each send.
struct RelyResend {
    uint32_t packetId;
    uint8_t* bytes;
    int32_t size;
    char address[64];
    int32_t port;
    int32_t socket;
    uint64_t timeSent;
    RelyResend* next;
    RelyResend* previous;
};

struct HeldDatagram {
    int32_t socket;
    char address[64];
    int32_t port;
    uint8_t* bytes;
    int32_t size;
};

// One counter numbers the datagrams to every destination, acknowledgements included. Starting at 1
// keeps the first ids apart from the zeros in an unused ring.
uint32_t g_nextPacketId = 1;
RelyPeer* g_peers = nullptr;  // kRelyMaxPeers entries, g_peerCount in use, in order of first contact
int32_t g_peerCount = 0;
RelyResend* g_first = nullptr;
RelyResend* g_last = nullptr;
int32_t g_resendCount = 0;
RelyWireHook g_wireHook = nullptr;
const HookTable kReliableUdpHooks("ReliableUdp", {HookSlot{"wireHook", [] { return g_wireHook != nullptr; },
                                                           "a test seam: datagrams go out as sent unless a test drops, holds or reorders them"}});
HeldDatagram* g_held = nullptr;
int32_t g_heldCount = 0, g_heldCapacity = 0;

// Times are microseconds and delay is seconds: since 1000000 and now 4500000 give 3.5, which is
// past a delay of 3.0.
bool Passed(uint64_t since, uint64_t now, float delay)
{
    const float elapsed = static_cast<float>(static_cast<double>(now - since) / 1000000.0);
    return elapsed > delay;
}

void CopyAddress(char* out, const char* address)
{
    // strncpy writes no terminator when the source has 63 characters or more, hence the explicit
    // one. A null address is stored as empty text.
    std::strncpy(out, address != nullptr ? address : "", 63);
    out[63] = '\0';
}

// The raw send of a whole datagram through the socket of the id; its size, or a negative result.
int SendDatagram(int32_t socket, const char* address, int32_t port, const uint8_t* bytes, int32_t size)
{
    // The lock spans lookup and send, so FreeSocket on another thread cannot delete the socket in
    // between.
    SocketLock lock;
    kxSocket* s = Socket_Get(socket);
    if (s == nullptr) return -1;
    return s->SendTo(address, port, bytes, size, false);
}

int Rely_SendRaw(int32_t socket, const char* address, int32_t port, const uint8_t* bytes, int32_t size)
{
    if (g_wireHook != nullptr) {
        const RelyWireDecision d = g_wireHook(bytes, size);
        // A dropped or held datagram reports its full size, so the sender sees success and the
        // resend path runs as after a real loss.
        if (d == RELY_WIRE_DROP) return size;
        if (d == RELY_WIRE_HOLD) {
            if (g_heldCount == g_heldCapacity) {
                g_heldCapacity = g_heldCapacity * 2 + 8;
                g_held = static_cast<HeldDatagram*>(QV_REALLOC(g_held, sizeof(HeldDatagram) * static_cast<size_t>(g_heldCapacity)));
            }
            HeldDatagram& h = g_held[g_heldCount++];
            h.socket = socket;
            CopyAddress(h.address, address);
            h.port = port;
            // The sender's record may be acknowledged and freed before the release, so the held
            // entry needs its own copy.
            h.bytes = static_cast<uint8_t*>(QV_ALLOC(static_cast<size_t>(size), false));
            std::memcpy(h.bytes, bytes, static_cast<size_t>(size));
            h.size = size;
            return size;
        }
    }
    return SendDatagram(socket, address, port, bytes, size);
}

// The CRC covers offset 4 to the end, so signing comes after type, id and payload are in place; a
// later change would make Rely_Input discard the datagram.
void Sign(uint8_t* datagram, int32_t size)
{
    Net_PutWord(datagram, CRC32_Buffer(datagram + 4, static_cast<size_t>(size - 4)));
}

void Append(RelyResend* r);

// The datagram (owned from now on) waits for its acknowledgement at the end of the list.
void Rely_QueueResend(int32_t socket, const char* address, int32_t port, uint32_t id, uint8_t* datagram, int32_t size)
{
    RelyResend* record = static_cast<RelyResend*>(QV_ALLOC(sizeof(RelyResend), true));
    record->packetId = id;
    record->bytes = datagram;
    record->size = size;
    CopyAddress(record->address, address);
    record->port = port;
    record->socket = socket;
    record->timeSent = Network_Clock();
    Append(record);
}

// Builds, sends and queues a numbered datagram of the type; the raw send's result.
int SendNumbered(int32_t socket, const char* address, int32_t port, uint8_t type, const uint8_t* payload, int32_t size)
{
    const int32_t total = size + kRelyHeaderSize;
    uint8_t* d = static_cast<uint8_t*>(QV_ALLOC(static_cast<size_t>(total), true));
    d[4] = type;
    const uint32_t id = g_nextPacketId++;
    Net_PutWord(d + 8, id);
    if (size > 0) std::memcpy(d + kRelyHeaderSize, payload, static_cast<size_t>(size));
    Sign(d, total);
    const int r = Rely_SendRaw(socket, address, port, d, total);
    // Queued whatever the send returned: a failed first send gets another try from Rely_Tick. The
    // record takes over d, so d must not be freed here.
    Rely_QueueResend(socket, address, port, id, d, total);
    return r;
}

// Acknowledgements are numbered and resent like data.
void Rely_SendAcks(int32_t socket, const char* address, int32_t port, const uint8_t* list, int32_t size)
{
    SendNumbered(socket, address, port, RELY_ACKS, list, size);
}

// Takes a record out of the list without freeing it, which lets Rely_Tick move it to the end with
// Append.
void Unlink(RelyResend* r)
{
    if (r->previous != nullptr)
        r->previous->next = r->next;
    else
        g_first = r->next;
    if (r->next != nullptr)
        r->next->previous = r->previous;
    else
        g_last = r->previous;
    r->next = r->previous = nullptr;
    --g_resendCount;
}

// New and resent records both join at the end, so those waiting longest come first.
void Append(RelyResend* r)
{
    r->previous = g_last;
    r->next = nullptr;
    if (g_last != nullptr)
        g_last->next = r;
    else
        g_first = r;
    g_last = r;
    ++g_resendCount;
}

void FreeRecord(RelyResend* r)
{
    QV_FREE(r->bytes);
    QV_FREE(r);
}

// The id alone finds the record, as one counter serves every destination. An id no longer in the
// list is ignored. The return right after the free matters: the loop step would read r->next from
// freed memory.
void Rely_RemoveResend(uint32_t packetId)
{
    for (RelyResend* r = g_first; r != nullptr; r = r->next)
        if (r->packetId == packetId) {
            Unlink(r);
            FreeRecord(r);
            return;
        }
}

// Adding the ring size keeps the difference positive after a wrap: head 250 and tail 3 give (3 -
// 250 + 255) % 255 = 8. Equal indices mean nothing is waiting.
int32_t Waiting(const RelyPeer& p) { return (p.tail - p.head + kRelyRingSize) % kRelyRingSize; }

void Rely_FlushAcks(RelyPeer& p)
{
    const int32_t count = Waiting(p);
    if (count <= 0) return;
    uint8_t list[4 * kRelyRingSize];
    for (int32_t i = 0; i < count; ++i) Net_PutWord(list + 4 * i, p.ring[(p.head + i) % kRelyRingSize]);
    Rely_SendAcks(p.socket, p.address, p.port, list, 4 * count);
    // Clears the pending part but leaves the ids in the ring, where they go on catching
    // duplicates.
    p.head = p.tail;
    p.lastAck = Network_Clock();
}

RelyPeer* FindPeer(int32_t socket, const char* address, int32_t port)
{
    for (int32_t i = 0; i < g_peerCount; ++i) {
        RelyPeer& p = g_peers[i];
        if (p.port == port && p.socket == socket && std::strcmp(p.address, address) == 0) return &p;
    }
    return nullptr;
}

// Eviction shifts later entries down, so a RelyPeer pointer holds only until the next call. An
// evicted peer loses its pending acknowledgements and its duplicate memory.
RelyPeer* NewPeer(int32_t socket, const char* address, int32_t port, uint64_t now)
{
    if (g_peers == nullptr) g_peers = static_cast<RelyPeer*>(QV_ALLOC(sizeof(RelyPeer) * kRelyMaxPeers, true));
    if (g_peerCount == kRelyMaxPeers) {
        // The list is full: the peer heard from least recently makes room, so that a flood of
        // senders cannot grow it without end.
        int32_t oldest = 0;
        for (int32_t i = 1; i < g_peerCount; ++i)
            if (g_peers[i].lastHeard < g_peers[oldest].lastHeard) oldest = i;
        // Closing the gap keeps the order of first contact: with 256 peers and the oldest at index
        // 10, 245 entries move down.
        std::memmove(&g_peers[oldest], &g_peers[oldest + 1], sizeof(RelyPeer) * static_cast<size_t>(g_peerCount - oldest - 1));
        --g_peerCount;
    }
    RelyPeer& p = g_peers[g_peerCount++];
    std::memset(&p, 0, sizeof p);
    CopyAddress(p.address, address);
    p.port = port;
    p.socket = socket;
    p.lastAck = p.lastHeard = now;
    return &p;
}

}  // namespace

int Rely_SendData(int32_t socket, const char* address, int32_t port, const uint8_t* bytes, int32_t size)
{
    const int r = SendNumbered(socket, address, port, RELY_DATA, bytes, size);
    // 13 is the header plus one payload byte: 30 bytes sent report 18, while a bare 12-byte header
    // reports -4. The datagram is queued for resending in either case.
    if (r >= 13) return r - kRelyHeaderSize;
    if (r >= 0) return -4;
    return r;
}

// Tells whether the id is new from this peer and, if so, queues it for acknowledgement. A
// duplicate only refreshes lastHeard; the acknowledgement of the first copy is itself kept for
// resending.
bool Rely_RecordReceived(int32_t socket, const char* address, int32_t port, uint32_t packetId)
{
    const uint64_t now = Network_Clock();
    RelyPeer* p = FindPeer(socket, address, port);
    if (p != nullptr) {
        p->lastHeard = now;
        for (uint32_t id : p->ring)
            if (id == packetId) {
                DebugConsole->Output("Already received packet %d from %s:%d\n", static_cast<int>(packetId), address, port);
                return false;
            }
    } else {
        p = NewPeer(socket, address, port, now);
    }
    // Overwrites the oldest remembered id; a repeat of that one would count as new.
    p->ring[p->tail] = packetId;
    p->tail = static_cast<uint8_t>((p->tail + 1) % kRelyRingSize);
    // Flushes at 254 waiting ids, since one more would bring tail round to head and make a full
    // ring look empty.
    if (Waiting(*p) == kRelyRingSize - 1) Rely_FlushAcks(*p);
    return true;
}

int32_t Rely_Input(int32_t socket, const uint8_t* d, int32_t size, const char* address, int32_t port)
{
    // The length is tested first so that d[4] is read only if it exists. Numbered types need 12
    // bytes because their id is read at offset 8 below.
    const bool numbered = size >= 5 && (d[4] == RELY_DATA || d[4] == RELY_ACKS);
    if (size < kRelyPlainHeaderSize || (numbered && size < kRelyHeaderSize)) {
        DebugConsole->Output("RELY: malformed packet from %s:%d (too short).  discarding!\n", address, port);
        return -1;
    }
    if (CRC32_Buffer(d + 4, static_cast<size_t>(size - 4)) != Net_Word(d)) {
        DebugConsole->Output("RELY: crc on incoming packet from %s:%d does not match, discarding!\n", address, port);
        return -1;
    }
    switch (d[4]) {
    case RELY_PLAIN: return kRelyPlainHeaderSize;
    case RELY_DATA: return Rely_RecordReceived(socket, address, port, Net_Word(d + 8)) ? kRelyHeaderSize : -1;
    case RELY_ACKS:
        if (Rely_RecordReceived(socket, address, port, Net_Word(d + 8))) {
            // Rounds down: 22 bytes hold (22 - 12) / 4 = 2 ids and the last 2 bytes are ignored. A
            // repeated acknowledgement datagram does not get this far.
            const int32_t count = (size - kRelyHeaderSize) / 4;
            for (int32_t i = 0; i < count; ++i) Rely_RemoveResend(Net_Word(d + kRelyHeaderSize + 4 * i));
        }
        return -1;
    default:
        DebugConsole->Output("RELY: malformed packet from %s:%d (unknown type).  discarding!\n", address, port);
        return -1;
    }
}

void Rely_Tick()
{
    const uint64_t now = Network_Clock();
    for (int32_t i = 0; i < g_peerCount; ++i) {
        RelyPeer& p = g_peers[i];
        if (Waiting(p) > 0 && Passed(p.lastAck, now, ack_send_time)) Rely_FlushAcks(p);
    }
    // Every due datagram goes again in this pass; one sent again moves to the end with the time
    // now, so the walk stops when it reaches it.
    for (RelyResend* r = g_first; r != nullptr;) {
        if (!Passed(r->timeSent, now, resend_time)) break;
        // Read before Unlink clears the links and Append gives r a new place.
        RelyResend* next = r->next;
        Unlink(r);
        if (Rely_SendRaw(r->socket, r->address, r->port, r->bytes, r->size) >= 0) {
            r->timeSent = now;
            Append(r);
        } else {
            // A negative result, such as from an id with no socket behind it, ends the retries and
            // the datagram is lost. Sends that succeed are repeated without a limit until
            // acknowledged.
            FreeRecord(r);
        }
        r = next;
    }
}

// g_nextPacketId is left alone, so numbering goes on; a peer that still remembers earlier ids
// would take restarted ones for duplicates.
void Rely_Shutdown()
{
    while (g_first != nullptr) {
        RelyResend* r = g_first;
        Unlink(r);
        FreeRecord(r);
    }
    QV_FREE(g_peers);
    g_peers = nullptr;
    g_peerCount = 0;
    for (int32_t i = 0; i < g_heldCount; ++i) QV_FREE(g_held[i].bytes);
    QV_FREE(g_held);
    g_held = nullptr;
    g_heldCount = g_heldCapacity = 0;
}

int32_t Rely_PendingResends() { return g_resendCount; }
int32_t Rely_PeerCount() { return g_peerCount; }

void Rely_SetWireHook(RelyWireHook hook) { g_wireHook = hook; }

void Rely_ReleaseHeld()
{
    // Sends go past the hook, so a released datagram cannot be held again. The array itself stays
    // allocated for later use.
    const int32_t count = g_heldCount;
    g_heldCount = 0;
    for (int32_t i = count - 1; i >= 0; --i) {
        HeldDatagram& h = g_held[i];
        SendDatagram(h.socket, h.address, h.port, h.bytes, h.size);
        QV_FREE(h.bytes);
    }
}
