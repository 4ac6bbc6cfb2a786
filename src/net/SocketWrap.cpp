/*
 * Implements the system side of kxSocket on POSIX IPv4 sockets, with helpers that resolve names
 * and print errors under Winsock numbers. A handle is made by Open or on demand by Connect, set
 * non-blocking and given its options, then used for transfers until Close sets it back to -1.
 * Stream sends pass through a queue, m_outgoing, which Send fills and FlushOutgoing empties in
 * order. Errors travel in errno, so it must be read before another system call replaces it.
 */
#include "net/SocketWrap.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "net/Socket.h"
#include "platform/Console.h"

// Holds the outcome of the last connect (0 or -1) or the getaddrinfo code of a failed lookup. It
// is not an errno value, which Winsock_LastError reports instead.
int Winsock_LastResult = 0;

namespace {

// The error numbers the texts are written for, from the system's own.
int MapError(int e)
{
    switch (e) {
    case EINTR: return 10004;
    case EBADF: return 10009;
    case EACCES: return 10013;
    case EFAULT: return 10014;
    case EINVAL: return 10022;
    case EMFILE: return 10024;
    case EWOULDBLOCK: return 10035;
    case EINPROGRESS: return 10036;
    case EALREADY: return 10037;
    case ENOTSOCK: return 10038;
    case EDESTADDRREQ: return 10039;
    case EMSGSIZE: return 10040;
    case EPROTOTYPE: return 10041;
    case ENOPROTOOPT: return 10042;
    case EPROTONOSUPPORT: return 10043;
    case EOPNOTSUPP: return 10045;
    case EADDRINUSE: return 10048;
    case ETIMEDOUT: return 10060;
    case ECONNREFUSED: return 10061;
    // An unlisted number passes through unchanged, and Winsock_PrintError then finds no text for
    // it and prints nothing.
    default: return e;
    }
}

void SetNoDelay(int handle, int* result)
{
    int on = 1;
    const int r = setsockopt(handle, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (result != nullptr) *result = r;
}

int SetLinger(int handle, bool on)
{
    // The linger time is zero, so with the option on, a close drops unsent data and resets the
    // connection. With it off, close returns at once and the system still tries to deliver what is
    // left.
    linger l{on ? 1 : 0, 0};
    return setsockopt(handle, SOL_SOCKET, SO_LINGER, &l, sizeof l);
}

bool SetBlocking(int handle, bool nonBlocking)
{
    // The present flags are read first so that only O_NONBLOCK changes. Passing true for
    // nonBlocking turns waiting off, whatever the function's name suggests.
    const int flags = fcntl(handle, F_GETFL, 0);
    if (flags < 0) return false;
    return fcntl(handle, F_SETFL, nonBlocking ? flags | O_NONBLOCK : flags & ~O_NONBLOCK) == 0;
}

// Makes a single sendto call and reports a status, not a count: 0 when everything went, -2 when
// the system refused, -3 when fewer bytes went than asked.
int SendAll(int handle, const sockaddr_in& to, const void* bytes, int32_t length, int flags)
{
    const ssize_t sent = sendto(handle, bytes, static_cast<size_t>(length), flags | MSG_NOSIGNAL,
                                reinterpret_cast<const sockaddr*>(&to), sizeof to);
    if (sent < 0) {
        Winsock_PrintError();
        return -2;
    }
    return sent < length ? -3 : 0;
}

}  // namespace

int Winsock_Start()
{
    // Nothing to start on this system; a peer that closes never raises SIGPIPE since every send
    // passes MSG_NOSIGNAL.
    return 0;
}

int Winsock_LastError() { return MapError(errno); }

void Winsock_PrintError()
{
    const char* text = nullptr;
    switch (Winsock_LastError()) {
    case 10004: text = "Error (WSAEINTR): interrupted system call\n"; break;
    case 10009: text = "Error (WSAEBADF): bad file number\n"; break;
    case 10013: text = "Error (WSAEACCES): permission denied\n"; break;
    case 10014: text = "Error (WSAEFAULT): bad address\n"; break;
    case 10022: text = "Error (WSAEINVAL): invalid argument\n"; break;
    case 10024: text = "Error (WSAEMFILE): too many open files\n"; break;
    case 10035: text = "Error (WSAEWOULDBLOCK): operation would block\n"; break;
    case 10036: text = "Error (WSAEINPROGRESS): operation now in progress\n"; break;
    case 10037: text = "Error (WSAEALREADY): operation already in progress\n"; break;
    case 10038: text = "Error (WSAENOTSOCK): socket operation on non-socket\n"; break;
    case 10039: text = "Error (WSAEDESTADDRREQ): destination address required\n"; break;
    case 10040: text = "Error (WSAEMSGSIZE): message too long\n"; break;
    case 10041: text = "Error (WSAEPROTOTYPE): protocol wrong type for socket\n"; break;
    case 10042: text = "Error (WSAENOPROTOOPT): bad protocol option\n"; break;
    case 10043: text = "Error (WSAEPROTONOSUPPORT): protocol not suppported\n"; break;
    case 10045: text = "Error (WSAEOPNOTSUPP): operation not supported on socket\n"; break;
    case 10060: text = "Error (WSAETIMEDOUT): Connection timed out.\n"; break;
    case 10061: text = "Error (WSAECONNREFUSED): Connection refused.\n"; break;
    case 10108: text = "Error (WSASERVICE_NOT_FOUND): (Winsock2)\n"; break;
    default: break;
    }
    if (text != nullptr) DebugConsole->Output("%s", text);
}

// Fills in the family and IPv4 address and leaves the port 0 for the caller to set. Dotted
// addresses and "localhost" are settled without a lookup; any other name goes to getaddrinfo,
// which can block the calling thread. On failure out holds no usable address.
bool Winsock_ResolveAddress(const char* host, sockaddr_in* out)
{
    std::memset(out, 0, sizeof *out);
    out->sin_family = AF_INET;
    if (host == nullptr) return false;
    if (std::strcmp(host, "localhost") == 0) host = "127.0.0.1";
    if (inet_pton(AF_INET, host, &out->sin_addr) == 1) return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    const int r = getaddrinfo(host, nullptr, &hints, &found);
    if (r != 0 || found == nullptr) {
        // getaddrinfo returns its own codes, so they are kept here and not looked for in errno.
        Winsock_LastResult = r != 0 ? r : EAI_NONAME;
        return false;
    }
    // The hints ask for AF_INET alone, which is what makes the cast to sockaddr_in valid. The
    // first address found is used.
    out->sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return true;
}

void Winsock_AddressText(const sockaddr_in& address, char* out)
{
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&address.sin_addr.s_addr);
    std::snprintf(out, 16, "%d.%d.%d.%d", b[0], b[1], b[2], b[3]);
}

bool Winsock_ResolveText(const char* host, char* out)
{
    sockaddr_in address;
    if (!Winsock_ResolveAddress(host, &address)) return false;
    Winsock_AddressText(address, out);
    return true;
}

void Winsock_CloseHandle(int handle)
{
    if (handle >= 0) close(handle);
}

// ---- socket methods ----

int kxSocket::MakeSocket()
{
    // SOCK_CLOEXEC keeps the handle from being inherited by a program the process starts. Any kind
    // but UDP gets a TCP stream here; Open is what turns away the kinds it does not support.
    m_handle = m_kind == SOCKET_UDP ? socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP)
                                    : socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    return m_handle;
}

bool kxSocket::SetNonBlocking(bool on) { return m_handle >= 0 && SetBlocking(m_handle, on); }

int kxSocket::Open()
{
    const bool tcp = m_kind == SOCKET_TCP || m_kind == SOCKET_WEBSOCKET;
    if (!tcp && m_kind != SOCKET_UDP) return -1;
    // A handle that already exists is kept, and the options below are applied to it.
    if (m_handle < 0 && MakeSocket() < 0) {
        DebugConsole->Output("Error: Can't create socket\n");
        return -1;
    }
    if (tcp) {
        int r = 0;
        SetNoDelay(m_handle, &r);
        if (r != 0) {
            DebugConsole->Output("Error (0x%8x): Could not set socket option\n", Winsock_LastError());
            return r;
        }
        // Only a debugger socket gets the hard close here; other streams close gracefully unless
        // SetHardClose is called.
        r = SetLinger(m_handle, m_debugger);
        if (r != 0) {
            DebugConsole->Output("Error (0x%08x): Could not set socket option\n", Winsock_LastError());
            return r;
        }
    }
    // A refusal is only reported, and Open goes on; its result is that of the time-outs.
    if (!SetNonBlocking(true)) DebugConsole->Output("Error: Can't put socket into ASYNC mode\n");
    return SetTimeouts(m_receiveTimeout, m_sendTimeout);
}

// Returns 0 once connected, or, with g_network_async_connect set, once the attempt is under way.
// Name lookup happens first and can block in both modes. Without the switch the call waits up to
// g_network_connect_timeout milliseconds for the outcome.
int kxSocket::Connect(const char* address, int32_t port)
{
    sockaddr_in to;
    if (!Winsock_ResolveAddress(address, &to)) return -1;
    to.sin_port = htons(static_cast<uint16_t>(port));
    Winsock_AddressText(to, m_addressText);
    m_port = port;
    if (m_handle < 0) {
        m_handle = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
        if (m_handle < 0) {
            DebugConsole->Output("Error: Can't create socket\n");
            return -1;
        }
        SetNoDelay(m_handle, nullptr);
        // The socket's time-outs bound a send to a peer that stops reading.
        SetTimeouts(m_receiveTimeout, m_sendTimeout);
        if (SetLinger(m_handle, true) != 0) DebugConsole->Output("Error (0x%08x): Could not set socket option\n", Winsock_LastError());
        if (!SetNonBlocking(true)) DebugConsole->Output("ioctlsocket failed with error: %ld\n", static_cast<long>(Winsock_LastError()));
    }
    int r = connect(m_handle, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    // A non-blocking connect normally returns -1 with EINPROGRESS, which means it has started and
    // not that it failed.
    if (r != 0 && (errno == EINPROGRESS || errno == EWOULDBLOCK)) r = 0;
    Winsock_LastResult = r;
    if (r != 0) {
        DebugConsole->Output("Error (%d): Could not connect socket\n", Winsock_LastError());
        Close();
        return r;
    }
    if (g_network_async_connect) {
        // The outcome is not known yet. While this flag is set Send bypasses the queue, and the
        // start time lets the attempt be measured against the time-out.
        m_connecting = true;
        m_connectStart = Network_Clock();
        return 0;
    }
    pollfd p{m_handle, POLLIN | POLLOUT, 0};
    const int ready = poll(&p, 1, g_network_connect_timeout);
    // Starting at -1 makes an unreadable SO_ERROR count as a failure. Readiness alone proves
    // nothing, because a refused connection also makes the socket ready.
    int error = -1;
    if (ready == 1) {
        socklen_t size = sizeof error;
        if (getsockopt(m_handle, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = -1;
    }
    if (ready != 1) {
        DebugConsole->Output("Socket timeout connecting\n");
        Close();
        Winsock_LastResult = -1;
    } else if (error != 0) {
        // Ready with a pending error: the peer refused or could not be reached.
        errno = error;
        // The text is chosen from errno, which is why the pending error was copied there first.
        Winsock_PrintError();
        Close();
        Winsock_LastResult = -1;
    } else {
        // After a waited connect the socket blocks again, so reads wait up to the receive
        // time-out. A connect under the asynchronous switch stays non-blocking.
        SetNonBlocking(false);
    }
    return Winsock_LastResult;
}

int kxSocket::Bind(int32_t port)
{
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_ANY);
    at.sin_port = htons(static_cast<uint16_t>(port));
    // The first try goes without SO_REUSEADDR; the option is set only after a refusal. The
    // setsockopt result is not checked, since the second bind shows whether it helped.
    int r = bind(m_handle, reinterpret_cast<const sockaddr*>(&at), sizeof at);
    if (r == 0) return 0;
    DebugConsole->Output("Error (0x%8x): Can't bind port\n", Winsock_LastError());
    DebugConsole->Output("Setting SO_REUSEADDR and retrying...");
    int on = 1;
    setsockopt(m_handle, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    r = bind(m_handle, reinterpret_cast<const sockaddr*>(&at), sizeof at);
    if (r != 0) DebugConsole->Output("Error (0x%8x): Can't bind port even with SO_REUSEADDR\n", Winsock_LastError());
    return r;
}

int kxSocket::Listen(int backlog)
{
    const int r = listen(m_handle, backlog);
    if (r != 0) DebugConsole->Output("Error: Can't listen to socket\n");
    return r;
}

// Returns the bare handle, which the caller then owns. The peer's address is stored in this
// listening socket, so the next accept overwrites it. On Linux the new handle does not inherit
// O_NONBLOCK and starts out blocking.
int kxSocket::Accept()
{
    sockaddr_in from{};
    socklen_t size = sizeof from;
    const int handle = accept4(m_handle, reinterpret_cast<sockaddr*>(&from), &size, SOCK_CLOEXEC);
    if (handle < 0) {
        Winsock_PrintError();
        return -1;
    }
    // The connection's waiting period after a close must not keep a new server of the program
    // off the port: this system lets the retry with SO_REUSEADDR through only when the waiting
    // connection allowed reuse too.
    int on = 1;
    setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    m_peerAddressLength = static_cast<int32_t>(sizeof from);
    std::memcpy(m_peerAddress, &from, sizeof m_peerAddress);
    return handle;
}

// When the peer cannot be read, for example before a connection exists, the stored text and port
// stay as they were and the old port is returned.
int32_t kxSocket::ReadPeerAddress()
{
    sockaddr_in peer{};
    socklen_t size = sizeof peer;
    if (m_handle < 0 || getpeername(m_handle, reinterpret_cast<sockaddr*>(&peer), &size) != 0) return m_remotePort;
    Winsock_AddressText(peer, m_addressText);
    m_remotePort = ntohs(peer.sin_port);
    return m_remotePort;
}

int kxSocket::SetHardClose()
{
    const int r = m_handle >= 0 ? SetLinger(m_handle, true) : -1;
    if (r != 0) DebugConsole->Output("Error (0x%08x): Could not set socket option\n", Winsock_LastError());
    return r;
}

int kxSocket::SetTimeouts(int32_t receiveMs, int32_t sendMs)
{
    // The values are stored even without a handle, so Open or Connect can apply them later; the
    // call itself then returns -1.
    m_receiveTimeout = receiveMs;
    m_sendTimeout = sendMs;
    if (m_handle < 0) return -1;
    // Milliseconds are split into seconds and microseconds: 1500 becomes 1 and 500000. A value of
    // 0 means no time-out to the system, so a blocking call would wait without limit.
    timeval r{receiveMs / 1000, (receiveMs % 1000) * 1000};
    timeval s{sendMs / 1000, (sendMs % 1000) * 1000};
    const int a = setsockopt(m_handle, SOL_SOCKET, SO_RCVTIMEO, &r, sizeof r);
    if (a != 0) return a;
    return setsockopt(m_handle, SOL_SOCKET, SO_SNDTIMEO, &s, sizeof s);
}

int32_t kxSocket::BytesWaiting() const
{
    int count = 0;
    // A closed handle and a failed query also give 0, so 0 does not tell an idle link from a dead
    // one. For UDP, Linux reports the size of the next datagram, not the total waiting.
    if (m_handle < 0 || ioctl(m_handle, FIONREAD, &count) != 0) return 0;
    return count;
}

int kxSocket::Receive(void* buffer, int32_t size, int flags)
{
    if (m_handle < 0) return -1;
    // As with recv, 0 on a stream means the peer closed, and -1 covers both an error and nothing
    // to read on a non-blocking socket.
    return static_cast<int>(recv(m_handle, buffer, static_cast<size_t>(size), flags | m_flags));
}

int kxSocket::Send(const void* bytes, int32_t length)
{
    if (m_handle < 0) return -1;
    // Datagrams go whole or not at all, and a connect under way takes no stream bytes yet.
    if (m_kind == SOCKET_UDP || m_connecting || length <= 0)
        return static_cast<int>(send(m_handle, bytes, static_cast<size_t>(length), m_flags | MSG_NOSIGNAL));
    // Older bytes must leave first or the stream would be out of order. The new bytes may go
    // straight to the system only if this empties the queue.
    if (!FlushOutgoing()) return -1;
    const auto* p = static_cast<const uint8_t*>(bytes);
    int32_t sent = 0;
    if (OutgoingBytes() == 0) {
        // MSG_DONTWAIT is needed because the socket may be in blocking mode. If the system takes
        // 600 of 1000 bytes, the other 400 are queued and the result is still 1000; if it would
        // block, all 1000 are queued.
        const ssize_t n = send(m_handle, p, static_cast<size_t>(length), m_flags | MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return -1;
        if (n == length) return length;
        sent = n > 0 ? static_cast<int32_t>(n) : 0;
    } else if (OutgoingBytes() + static_cast<int64_t>(length) > Network_MaxOutgoing()) {
        // Refused whole, so the stream stays intact.
        return -1;
    }
    // Bytes already sent are cut from the front before appending. With length 500 and 200 sent,
    // the last 300 move to the start and the sent count returns to 0.
    if (m_outgoingSent > 0) {
        m_outgoing.length -= m_outgoingSent;
        std::memmove(m_outgoing.data, m_outgoing.data + m_outgoingSent, static_cast<size_t>(m_outgoing.length));
        m_outgoingSent = 0;
    }
    // Kept whole: the queue was empty (one send's rest), or the cap leaves room for it.
    if (!m_outgoing.Append(p + sent, length - sent, INT32_MAX)) return -1;
    return length;
}

// True means the link still works, not that the queue is empty; OutgoingBytes tells what is left.
// With bytes kept but no handle, the result is false and they are dropped.
bool kxSocket::FlushOutgoing()
{
    while (m_handle >= 0 && m_outgoingSent < m_outgoing.length) {
        const ssize_t n = send(m_handle, m_outgoing.data + m_outgoingSent, static_cast<size_t>(m_outgoing.length - m_outgoingSent),
                               m_flags | MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            m_outgoingSent += static_cast<int32_t>(n);
            continue;
        }
        // The system is full or the call was interrupted, so the rest stays queued for a later
        // flush.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return true;
        break;
    }
    // All gone, or the link failed and what was kept can no longer arrive.
    const bool failed = m_outgoingSent < m_outgoing.length;
    m_outgoing.length = m_outgoingSent = 0;
    return !failed;
}

int kxSocket::ReceiveFrom(void* buffer, int32_t size, int flags)
{
    if (m_handle < 0) return -1;
    sockaddr_in from{};
    socklen_t length = sizeof from;
    const ssize_t n = recvfrom(m_handle, buffer, static_cast<size_t>(size), flags | m_flags, reinterpret_cast<sockaddr*>(&from), &length);
    // The sender replaces the stored address and port, which is how a data event can name the
    // source of a datagram. An empty datagram or an error leaves the previous sender in place.
    if (n > 0) {
        Winsock_AddressText(from, m_addressText);
        m_port = ntohs(from.sin_port);
    }
    return static_cast<int>(n);
}

// Returns 0 when the whole datagram was handed over, and a negative status otherwise; unlike Send,
// it does not return a length.
int kxSocket::SendToAddress(const char* address, int32_t port, const void* bytes, int32_t length)
{
    sockaddr_in to;
    // An address that does not resolve is a failed send, never a delivered one.
    if (!Winsock_ResolveAddress(address, &to)) return -2;
    to.sin_port = htons(static_cast<uint16_t>(port));
    if (m_handle < 0) return -2;
    return SendAll(m_handle, to, bytes, length, m_flags);
}

int kxSocket::SendBroadcast(int32_t port, const void* bytes, int32_t length)
{
    // Broadcasts use a UDP handle of their own, since the system demands SO_BROADCAST for them and
    // m_handle may be a stream. It is made on first use and kept; after a failed set-up it goes
    // back to -1, so the next call tries again.
    if (m_broadcastHandle < 0) {
        m_broadcastHandle = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
        int on = 1;
        if (m_broadcastHandle < 0 || setsockopt(m_broadcastHandle, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
            Winsock_CloseHandle(m_broadcastHandle);
            m_broadcastHandle = -1;
            return -1;
        }
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    to.sin_port = htons(static_cast<uint16_t>(port));
    return SendAll(m_broadcastHandle, to, bytes, length, m_flags);
}

void kxSocket::Close()
{
    // Only m_handle is closed; the broadcast handle stays open. Setting -1 makes a second Close
    // harmless, which matters because the system may give the same number to another file.
    if (m_handle >= 0) close(m_handle);
    m_handle = -1;
}
