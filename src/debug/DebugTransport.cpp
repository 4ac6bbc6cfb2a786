/*
 * Carries the debugger's TCP stream and one announcement datagram over non-blocking IPv4 sockets.
 * The object owns the listener and the datagram socket and closes both with itself, while accepted
 * connections are bare descriptors that the caller keeps and must hand back to Close. The usual
 * round is Listen once, then Wait, Accept or Receive, and Send. Waiting for traffic happens in
 * poll, within Wait and Send.
 */
#include "debug/DebugTransport.h"

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A peer that takes nothing for this long is given up rather than stalling the game.
constexpr int kSendStallMs = 2000;

bool MakeNonBlocking(int fd)
{
    // The present flags are read first because F_SETFL replaces the whole set; storing O_NONBLOCK
    // alone would clear the others.
    const int flags = fcntl(fd, F_GETFL, 0);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

class PosixTransport final : public DebugTransport {
public:
    ~PosixTransport() override
    {
        StopListening();
        CloseDatagram();
    }

    bool Listen(int port) override
    {
        // The old listener goes before the port is checked, so a failed call leaves nothing
        // listening.
        StopListening();
        if (port <= 0 || port > 65535) return false;
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        const int yes = 1;
        // Lets the port be bound again while connections of an earlier run linger in TIME_WAIT.
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        // The debugger reads and changes the game: only this machine may reach it.
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 4) != 0 || !MakeNonBlocking(fd)) {
            close(fd);
            return false;
        }
        m_listener = fd;
        return true;
    }

    void StopListening() override
    {
        if (m_listener >= 0) close(m_listener);
        m_listener = -1;
    }

    bool IsListening() const override { return m_listener >= 0; }

    int Accept() override
    {
        if (m_listener < 0) return -1;
        // Both flags are asked for here because on Linux an accepted socket does not inherit
        // O_NONBLOCK from its listener.
        const int fd = accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) return -1;
        const int yes = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
        return fd;
    }

    bool Wait(int connection, int timeoutMs) override
    {
        pollfd fds[2];
        nfds_t count = 0;
        if (connection >= 0) fds[count++] = {connection, POLLIN, 0};
        if (m_listener >= 0) fds[count++] = {m_listener, POLLIN, 0};
        if (count == 0) {
            // With no descriptor to watch, poll serves as a plain sleep, so a caller's loop keeps
            // its pace.
            if (timeoutMs > 0) poll(nullptr, 0, timeoutMs);
            return false;
        }
        // A negative time-out would make poll wait forever, so it counts as 0. True can also mean
        // a hang-up or an error, which Receive then reports.
        return poll(fds, count, timeoutMs < 0 ? 0 : timeoutMs) > 0;
    }

    long Receive(int connection, uint8_t* buffer, size_t capacity) override
    {
        if (connection < 0) return -1;
        for (;;) {
            const ssize_t n = recv(connection, buffer, capacity, 0);
            if (n > 0) return static_cast<long>(n);
            // End of the stream. A capacity of 0 would land here too, so the buffer must have
            // room.
            if (n == 0) return -1;
            if (errno == EINTR) continue;
            return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
        }
    }

    bool Send(int connection, const uint8_t* data, size_t length) override
    {
        if (connection < 0) return false;
        size_t sent = 0;
        while (sent < length) {
            // MSG_NOSIGNAL turns a write to a closed peer into an error instead of a SIGPIPE that
            // could end the process. A call may take only part: if 6000 of 10000 bytes go, the
            // next one sends 4000 from offset 6000.
            const ssize_t n = send(connection, data + sent, length - sent, MSG_NOSIGNAL);
            if (n > 0) {
                sent += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                pollfd fd{connection, POLLOUT, 0};
                // The limit starts anew at each wait, so a slow peer that keeps reading is not
                // dropped. After false, part of the data may already be out.
                if (poll(&fd, 1, kSendStallMs) > 0) continue;
            }
            return false;
        }
        return true;
    }

    void Close(int connection) override
    {
        if (connection >= 0) close(connection);
    }

    bool OpenDatagram() override
    {
        if (m_datagram >= 0) return true;
        m_datagram = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        return m_datagram >= 0;
    }

    void CloseDatagram() override
    {
        if (m_datagram >= 0) close(m_datagram);
        m_datagram = -1;
    }

    bool HasDatagram() const override { return m_datagram >= 0; }

    int SendDatagram(const char* host, int port, const uint8_t* data, size_t length) override
    {
        if (m_datagram < 0) return -1;
        if (host == nullptr || port <= 0 || port > 65535) return -2;
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_DGRAM;
        // Numeric addresses only: a name lookup could stall the frame for seconds.
        hints.ai_flags = AI_NUMERICHOST;
        addrinfo* found = nullptr;
        if (getaddrinfo(host, nullptr, &hints, &found) != 0 || found == nullptr) {
            // "localhost" is the one name worth knowing without a lookup.
            if (std::strcmp(host, "localhost") != 0) return -2;
            return SendDatagram("127.0.0.1", port, data, length);
        }
        // Copied before the list is freed; the cast holds because the hints ask for AF_INET.
        sockaddr_in address = *reinterpret_cast<sockaddr_in*>(found->ai_addr);
        freeaddrinfo(found);
        address.sin_port = htons(static_cast<uint16_t>(port));
        const ssize_t n = sendto(m_datagram, data, length, 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
        if (n < 0) return -2;
        if (static_cast<size_t>(n) < length) return -3;
        return static_cast<int>(n);
    }

private:
    int m_listener = -1;
    int m_datagram = -1;
};

}  // namespace

DebugTransport* DebugTransport_CreatePosix() { return new PosixTransport(); }
