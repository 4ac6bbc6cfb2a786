// The network built-ins: sockets and servers by id, connects, sends, name resolution and the
// options of the socket layer.
#include "net/NetworkBuiltins.h"

#include <cstring>

#include "data/Buffer.h"
#include "data/Buffers.h"
#include "data/BuiltinRows.h"
#include "net/Network.h"
#include "net/ReliableUdp.h"
#include "net/Server.h"
#include "net/Socket.h"
#include "net/SocketEvents.h"
#include "net/SocketWrap.h"
#include "value/Arguments.h"
#include "value/BuiltinResult.h"
#include "vm/RuntimeError.h"

namespace {

// The bytes of a buffer id and the count a send may take from it: the script's size, never more
// than the buffer holds (so no memory beyond it reaches the wire).
bool SendBytes(int32_t bufferId, int32_t size, const uint8_t** bytes, int32_t* count)
{
    // The pointer handed out is the buffer's own memory, not a copy, so it must be used before the
    // buffer is resized or freed. For a buffer of 64 bytes, a size of 500 gives 64 and a size of
    // -1 gives 0. The limit is m_Size, the allocated size, not the used size. An unknown id leaves
    // both outputs untouched.
    IBuffer* b = Buffer_Get(bufferId);
    if (b == nullptr) return false;
    *bytes = b->m_pData;
    *count = size < 0 ? 0 : size > b->m_Size ? b->m_Size : size;
    return true;
}

// Makes the socket object and enters it in the table, but opens no system socket; the callers do
// that with MakeSocket. A failure raises the script error here, so callers only need to pass on
// the -1.
int32_t NewSocket(int32_t kind)
{
    if (kind == SOCKET_BLUETOOTH) {
        VM_Error("Error: Bluetooth not yet implemented");
        return -1;
    }
    const int32_t slot = Socket_AllocSlot();
    if (slot < 0) {
        VM_Error("Cannot allocate any more sockets");
        return -1;
    }
    kxSocket* s = new kxSocket(kind);
    s->m_id = slot;
    s->AllocReceiveBuffer(kSocketReceiveBuffer);
    // The object is complete, with its id and receive buffer, before it is stored under the lock,
    // so other holders of the lock never find a half-built socket in the table.
    SocketLock lock;
    SocketTable[slot].socket = s;
    return slot;
}

void F_NetworkCreateSocket(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    Network_EnsureStarted();
    const int32_t kind = Arg_GetInt32(args, argc, 0);
    const int32_t slot = NewSocket(kind);
    // Only these kinds open their system socket right away; the others leave here with just a
    // table entry.
    if (slot >= 0 && (kind == 1 || kind == 4 || kind == 5)) SocketTable[slot].socket->MakeSocket();
    Result_Real(result, slot);
}

void F_NetworkCreateSocketExt(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    Network_EnsureStarted();
    const int32_t kind = Arg_GetInt32(args, argc, 0);
    const int32_t port = Arg_GetInt32(args, argc, 1);
    const int32_t slot = NewSocket(kind);
    if (slot < 0) {
        Result_Real(result, -1);
        return;
    }
    kxSocket* s = SocketTable[slot].socket;
    s->MakeSocket();
    // Kind 3 goes without the handle check and the bind, and merely has its port recorded. For the
    // other kinds a missing handle or a failed bind ends the creation.
    if (kind != 3 && (s->m_handle < 0 || s->Bind(port) != 0)) {
        // Gives the slot back, so a failed creation does not use up the table. The pointer s must
        // not be used after this.
        FreeSocket(slot);
        Result_Real(result, -1);
        return;
    }
    s->m_port = port;
    Result_Real(result, slot);
}

// Shared by both server built-ins, which differ only in the raw flag. The result is whatever
// Network_CreateServer answers.
void CreateServer(RValue* result, int32_t argc, RValue* args, bool raw)
{
    const int32_t kind = Arg_GetInt32(args, argc, 0);
    const int32_t port = Arg_GetInt32(args, argc, 1);
    const int32_t maxClients = Arg_GetInt32(args, argc, 2);
    Result_Real(result, Network_CreateServer(kind, port, maxClients, raw));
}

void F_NetworkCreateServer(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args) { CreateServer(result, argc, args, false); }
void F_NetworkCreateServerRaw(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args) { CreateServer(result, argc, args, true); }

// The plain socket a connect works on: ids outside the table raise the index error; a free
// slot or a server slot has nothing to connect (null).
kxSocket* ConnectTarget(int32_t argc, RValue* args)
{
    // Connect calls this with the SocketLock held and keeps holding it while it uses the returned
    // pointer.
    const int32_t id = Arg_GetInt32(args, argc, 0);
    if (id < 0 || id >= kSocketTableSize) {
        VM_Error("Illegal socket index");
        return nullptr;
    }
    const SocketTableEntry* e = Socket_Entry(id);
    return e != nullptr ? e->socket : nullptr;
}

// One body for the four connect built-ins. The async flag does not change how the connect is made,
// only how it is reported: the plain forms answer the connect's own result code, the async forms
// answer the socket id and leave the outcome to an event.
void Connect(RValue* result, int32_t argc, RValue* args, bool async, bool raw)
{
    Network_EnsureStarted();
    // Only the wrapped forms insist on exactly three arguments; the raw forms go straight on to
    // reading them.
    if (!raw && argc != 3) {
        VM_Error("Illegal argument count");
        Result_Real(result, -1);
        return;
    }
    // Taken before the table lookup and held through the connect, so the socket cannot be freed by
    // another holder of the lock in between.
    SocketLock lock;
    kxSocket* s = ConnectTarget(argc, args);
    if (s == nullptr) {
        Result_Real(result, -1);
        return;
    }
    const char* address = Arg_GetString(args, argc, 1);
    const int32_t port = Arg_GetInt32(args, argc, 2);
    int r;
    // The wrapped forms pass true to ConnectWrap. A raw connect on a WebSocket still goes through
    // ConnectWrap, with false, while other kinds connect directly.
    if (!raw)
        r = s->ConnectWrap(address, port, true);
    else if (s->m_kind == SOCKET_WEBSOCKET)
        r = s->ConnectWrap(address, port, false);
    else
        r = s->Connect(address, port);
    if (!async) {
        Result_Real(result, r);
        return;
    }
    // A connect that fails at once is reported by the -1 alone; no event is posted for it.
    if (r < 0) {
        Result_Real(result, -1);
        return;
    }
    // In the asynchronous connect mode the poll posts the one real outcome later; an event now
    // would announce a connection that does not exist yet.
    if (!g_network_async_connect) Network_PostConnectResultEvent(s->m_id, true);
    Result_Real(result, s->m_id);
}

void F_NetworkConnect(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args) { Connect(result, argc, args, false, false); }
void F_NetworkConnectAsync(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args) { Connect(result, argc, args, true, false); }
void F_NetworkConnectRaw(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args) { Connect(result, argc, args, false, true); }
void F_NetworkConnectRawAsync(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args) { Connect(result, argc, args, true, true); }

// Shared by the packet and raw sends. The lock covers both the lookup and the send, so the socket
// stays in place until the send returns.
void SendOnSocket(RValue* result, int32_t argc, RValue* args, bool framed)
{
    SocketLock lock;
    kxSocket* s = Socket_Get(Arg_GetInt32(args, argc, 0));
    const uint8_t* bytes;
    int32_t count;
    // The socket is tested first, so the buffer is not looked up for a bad id. bytes and count
    // start without values and are read only once SendBytes has answered true.
    if (s == nullptr || !SendBytes(Arg_GetInt32(args, argc, 1), Arg_GetInt32(args, argc, 2), &bytes, &count)) {
        Result_Real(result, -1);
        return;
    }
    int r;
    // WebSocket kinds take the framed flag as an argument; for the others it chooses between
    // SendPacket and Send.
    if (s->m_kind == SOCKET_WEBSOCKET)
        r = s->SendWebSocket(bytes, count, framed);
    else
        r = framed ? s->SendPacket(bytes, count) : s->Send(bytes, count);
    Result_Real(result, r);
}

void F_NetworkSendPacket(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args) { SendOnSocket(result, argc, args, true); }
void F_NetworkSendRaw(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args) { SendOnSocket(result, argc, args, false); }

void F_NetworkSendBroadcast(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    Network_EnsureStarted();
    const int32_t id = Arg_GetInt32(args, argc, 0);
    const int32_t port = Arg_GetInt32(args, argc, 1);
    const int32_t bufferId = Arg_GetInt32(args, argc, 2);
    IBuffer* b = Buffer_Get(bufferId);
    // An unknown buffer raises a script error here, whereas SendOnSocket just answers -1 for it.
    if (b == nullptr) {
        VM_Error("Illegal Buffer ID");
        Result_Real(result, -1);
        return;
    }
    // The size comes fourth, beyond the registered count: without it the whole buffer goes.
    const uint8_t* bytes = nullptr;
    int32_t count = 0;
    // The answer can be ignored because the same id was found just above. A size from the script
    // is still held to the buffer's size.
    SendBytes(bufferId, argc > 3 ? Arg_GetInt32(args, argc, 3) : b->m_Size, &bytes, &count);
    SocketLock lock;
    kxSocket* s = Socket_Get(id);
    if (s == nullptr) {
        Result_Real(result, -1);
        return;
    }
    const int r = s->SendBroadcast(port, bytes, count);
    // SendBroadcast reports success as 0, which is turned into the byte count: a 100-byte buffer
    // sent whole answers 100. Other codes pass through unchanged.
    Result_Real(result, r == 0 ? count : r);
}

void SendUdp(RValue* result, int32_t argc, RValue* args, bool framed)
{
    // The script's order is socket, address, port, buffer, size. Locking and checks are left to
    // Network_SendUdp.
    Result_Real(result, Network_SendUdp(Arg_GetInt32(args, argc, 0), Arg_GetString(args, argc, 1), Arg_GetInt32(args, argc, 2),
                                    Arg_GetInt32(args, argc, 3), Arg_GetInt32(args, argc, 4), framed));
}

void F_NetworkSendUdp(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args) { SendUdp(result, argc, args, true); }
void F_NetworkSendUdpRaw(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args) { SendUdp(result, argc, args, false); }

void F_NetworkResolve(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    Network_EnsureStarted();
    char text[16] = "";
    // A failed lookup clears the text, so nothing half-written reaches the script.
    if (!Winsock_ResolveText(Arg_GetString(args, argc, 0), text)) text[0] = '\0';
    RValue_InitString(result, text);
}

void F_NetworkDestroy(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args) { FreeSocket(Arg_GetInt32(args, argc, 0)); }

void F_NetworkSetTimeout(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    const int32_t id = Arg_GetInt32(args, argc, 0);
    const int32_t readMs = Arg_GetInt32(args, argc, 1);
    const int32_t writeMs = Arg_GetInt32(args, argc, 2);
    SocketLock lock;
    kxSocket* s = Socket_Get(id);
    // An id that names no socket answers 0, as a success does; only a failing SetTimeouts gives
    // -1.
    Result_Real(result, s == nullptr ? 0 : s->SetTimeouts(readMs, writeMs) == 0 ? 0 : -1);
}

void F_NetworkSetConfig(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    const int32_t option = Arg_GetInt32(args, argc, 0);
    // Set first, so the options that only store a value answer 0; options 4 and unknown ones
    // overwrite it.
    Result_Real(result, 0);
    SocketLock lock;
    switch (option) {
    // Options 0 and 1 set globals that hold for the whole socket layer, not for one socket.
    // Options 2 to 4 take a socket id as their second argument.
    case 0: g_network_connect_timeout = Arg_GetInt32(args, argc, 1); break;
    case 1: g_network_async_connect = Arg_GetBool(args, argc, 1); break;
    case 2:
    case 3: {
        const SocketTableEntry* e = Socket_Entry(Arg_GetInt32(args, argc, 1));
        if (e == nullptr) break;
        // Reliable mode is a flag of a single socket, so a server slot is refused with a script
        // error; the result stays 0.
        if (e->server != nullptr) {
            VM_Error(option == 2 ? "unable to enable reliable UDP on a server it must be a socket"
                                 : "unable to disable reliable UDP on a server it must be a socket");
            break;
        }
        // Option 2 sets the flag and option 3 clears it. In this file it is read by
        // Network_SendUdp, so it affects later framed UDP sends.
        if (e->socket != nullptr) e->socket->m_reliable = option == 2;
        break;
    }
    case 4: {
        kxSocket* s = Socket_Get(Arg_GetInt32(args, argc, 1));
        if (s != nullptr) Result_Real(result, s->SetHardClose());
        break;
    }
    default:
        VM_Error("network_set_config : unknown parameter");
        Result_Real(result, -1);
        break;
    }
}

// The number is the registered argument count. Handlers may still look at argc themselves: Connect
// checks it for the wrapped forms, and the broadcast reads an optional fourth argument.
const BuiltinRow kNetworkBuiltins[] = {
    {"network_create_socket", F_NetworkCreateSocket, 1},
    {"network_create_socket_ext", F_NetworkCreateSocketExt, 2},
    {"network_create_server", F_NetworkCreateServer, 3},
    {"network_create_server_raw", F_NetworkCreateServerRaw, 3},
    {"network_connect", F_NetworkConnect, 3},
    {"network_connect_raw", F_NetworkConnectRaw, 3},
    {"network_connect_async", F_NetworkConnectAsync, 3},
    {"network_connect_raw_async", F_NetworkConnectRawAsync, 3},
    {"network_send_packet", F_NetworkSendPacket, 3},
    {"network_send_raw", F_NetworkSendRaw, 3},
    {"network_send_broadcast", F_NetworkSendBroadcast, 3},
    {"network_send_udp", F_NetworkSendUdp, 5},
    {"network_send_udp_raw", F_NetworkSendUdpRaw, 5},
    {"network_resolve", F_NetworkResolve, 1},
    {"network_destroy", F_NetworkDestroy, 1},
    {"network_set_timeout", F_NetworkSetTimeout, 3},
    {"network_set_config", F_NetworkSetConfig, 2},
};

}  // namespace

// Answers -1 when the socket or the buffer does not exist, and otherwise the code of the send it
// chose.
int32_t Network_SendUdp(int32_t id, const char* address, int32_t port, int32_t bufferId, int32_t size, bool framed)
{
    SocketLock lock;
    kxSocket* s = Socket_Get(id);
    const uint8_t* bytes;
    int32_t count;
    if (s == nullptr || !SendBytes(bufferId, size, &bytes, &count)) return -1;
    // Only framed sends use the reliable path; a raw send on a reliable socket still goes out
    // through SendTo. Rely_SendData is given the id, not the socket pointer.
    if (framed && s->m_reliable) return Rely_SendData(id, address, port, bytes, count);
    return s->SendTo(address, port, bytes, count, framed);
}

void Network_RegisterBuiltins()
{
    // The table is cleared before the built-ins are registered, so scripts start with no socket in
    // it.
    Socket_ClearTable();
    BuiltinRows_Register(kNetworkBuiltins);
}
