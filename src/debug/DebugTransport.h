// The debug server's sockets: one listening TCP socket on the loopback address, the accepted
// connections, and the datagram that announces the game to the debugger's host. Everything is
// non-blocking; a wait, where one is wanted, is bounded by its time-out.
#pragma once

#include <cstddef>
#include <cstdint>

class DebugTransport {
public:
    virtual ~DebugTransport() = default;

    // Listens on the port of the loopback address; false when it cannot.
    virtual bool Listen(int port) = 0;
    virtual void StopListening() = 0;
    virtual bool IsListening() const = 0;
    // A newly arrived connection's handle, or -1 when none is waiting.
    virtual int Accept() = 0;
    // Waits up to the time-out (0: not at all) for bytes on the connection or a new
    // connection, whichever comes first. False when nothing came.
    virtual bool Wait(int connection, int timeoutMs) = 0;
    // Reads what has arrived: the byte count, 0 when nothing is waiting, -1 when the peer has
    // closed the connection or it failed.
    virtual long Receive(int connection, uint8_t* buffer, size_t capacity) = 0;
    // Sends all of it (waiting a bounded time while the peer's window is full); false when the
    // connection failed.
    virtual bool Send(int connection, const uint8_t* data, size_t length) = 0;
    virtual void Close(int connection) = 0;

    // The announcement datagram: its size when sent, else a negative result (-1 no socket,
    // -2 the send failed or the host does not resolve, -3 fewer bytes were sent).
    virtual bool OpenDatagram() = 0;
    virtual void CloseDatagram() = 0;
    virtual bool HasDatagram() const = 0;
    virtual int SendDatagram(const char* host, int port, const uint8_t* data, size_t length) = 0;
};

// The transport over POSIX sockets.
DebugTransport* DebugTransport_CreatePosix();
