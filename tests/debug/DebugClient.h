// A test debugger: connects to a game's debug server over loopback, answers its greeting,
// sends requests and reads answers, each wait bounded so that no test can hang.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include "debug/DebugWire.h"
#include "support/LittleEndian.h"

inline int64_t DebugClientNowMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// A request: the header and the parameters appended after it.
class DebugRequest {
public:
    explicit DebugRequest(uint32_t command)
    {
        Put32(m_bytes, kDebugPacketTag);
        Put32(m_bytes, kDebugRequestWord);
        Put32(m_bytes, 0);
        Put32(m_bytes, command);
    }
    DebugRequest& U32(uint32_t v)
    {
        Put32(m_bytes, v);
        return *this;
    }
    DebugRequest& U8(uint8_t v)
    {
        m_bytes.push_back(v);
        return *this;
    }
    DebugRequest& U64(uint64_t v)
    {
        Put32(m_bytes, static_cast<uint32_t>(v));
        Put32(m_bytes, static_cast<uint32_t>(v >> 32));
        return *this;
    }
    DebugRequest& Blob(const std::string& bytes)
    {
        Put32(m_bytes, static_cast<uint32_t>(bytes.size()));
        m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
        return *this;
    }
    // The bytes with the total size filled in.
    std::vector<uint8_t> Bytes() const
    {
        std::vector<uint8_t> out = m_bytes;
        const uint32_t size = static_cast<uint32_t>(out.size());
        std::memcpy(out.data() + 8, &size, 4);
        return out;
    }

private:
    std::vector<uint8_t> m_bytes;
};

// Reads an answer's fields in order; a read past the end fails the reader (and reads 0).
class AnswerReader {
public:
    explicit AnswerReader(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {}
    bool Ok() const { return m_ok; }
    size_t Position() const { return m_at; }
    size_t Remaining() const { return m_bytes.size() - m_at; }
    uint32_t U32() { return static_cast<uint32_t>(Take(4)); }
    int32_t I32() { return static_cast<int32_t>(U32()); }
    uint16_t U16() { return static_cast<uint16_t>(Take(2)); }
    uint8_t U8() { return static_cast<uint8_t>(Take(1)); }
    uint64_t U64() { return Take(8); }
    float F32()
    {
        const uint32_t bits = U32();
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    double F64()
    {
        const uint64_t bits = U64();
        double d;
        std::memcpy(&d, &bits, 8);
        return d;
    }
    std::string String()
    {
        const uint32_t length = U32();
        if (!m_ok || length == 0 || length > Remaining()) {
            m_ok = false;
            return {};
        }
        std::string text(reinterpret_cast<const char*>(m_bytes.data() + m_at), length - 1);
        if (m_bytes[m_at + length - 1] != 0) m_ok = false;
        m_at += length;
        return text;
    }
    void Skip(size_t n)
    {
        if (n > Remaining()) m_ok = false;
        else m_at += n;
    }

private:
    uint64_t Take(size_t n)
    {
        if (!m_ok || n > Remaining()) {
            m_ok = false;
            return 0;
        }
        uint64_t v = 0;
        for (size_t i = 0; i < n; ++i) v |= static_cast<uint64_t>(m_bytes[m_at + i]) << (8 * i);
        m_at += n;
        return v;
    }
    std::vector<uint8_t> m_bytes;
    size_t m_at = 0;
    bool m_ok = true;
};

// The physics body's values in an instance record (sub-command 7, or the paused state's self),
// read from the record's start: they follow its first 224 bytes (identity, motion, image,
// alarms, path, flags, box and sprite size). An instance without a body sends zeros.
struct SentBody {
    uint32_t active = 0, fixedRotation = 0;
    float angularVelocity = 0, velocityX = 0, velocityY = 0, speedX = 0, speedY = 0, positionX = 0, positionY = 0, rotation = 0;
    uint32_t bullet = 0;
    float centreX = 0, centreY = 0;
    uint32_t dynamic = 0, kinematic = 0;
    float inertia = 0, mass = 0;
    uint32_t sleeping = 0;
};

inline SentBody ReadSentBody(AnswerReader& r)
{
    r.Skip(224);
    SentBody b;
    b.active = r.U32();
    b.fixedRotation = r.U32();
    for (float* f : {&b.angularVelocity, &b.velocityX, &b.velocityY, &b.speedX, &b.speedY, &b.positionX, &b.positionY, &b.rotation}) *f = r.F32();
    b.bullet = r.U32();
    b.centreX = r.F32();
    b.centreY = r.F32();
    b.dynamic = r.U32();
    b.kinematic = r.U32();
    b.inertia = r.F32();
    b.mass = r.F32();
    b.sleeping = r.U32();
    return b;
}

class DebugClient {
public:
    DebugClient() = default;
    ~DebugClient() { Close(); }
    DebugClient(const DebugClient&) = delete;
    DebugClient& operator=(const DebugClient&) = delete;

    // Connects without the handshake; false when nothing listens there.
    bool Open(int port)
    {
        Close();
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            Close();
            return false;
        }
        return true;
    }
    // Connects and runs the handshake; calls pump (to serve an in-process server) while it waits.
    template <typename Pump>
    bool Connect(int port, Pump pump, int timeoutMs = 5000)
    {
        if (!Open(port)) return false;
        std::vector<uint8_t> greeting;
        if (!ReadExactly(kDebugGreetingSize, &greeting, pump, timeoutMs)) return false;
        if (std::memcmp(greeting.data(), kDebugGreeting, kDebugGreetingSize) != 0) return false;
        std::vector<uint8_t> answer;
        Put32(answer, kHandshakeAnswerWord1);
        Put32(answer, kHandshakeAnswerWord2);
        Put32(answer, 16);
        Put32(answer, 0);
        SendRaw(answer);
        std::vector<uint8_t> confirm;
        if (!ReadExactly(kHandshakeConfirmSize, &confirm, pump, timeoutMs)) return false;
        uint32_t words[3];
        std::memcpy(words, confirm.data(), 12);
        return words[0] == kHandshakeConfirmWord1 && words[1] == kHandshakeConfirmWord2 && words[2] == 12;
    }
    bool Connect(int port, int timeoutMs = 5000)
    {
        return Connect(port, [] {}, timeoutMs);
    }
    void Close()
    {
        if (m_fd >= 0) close(m_fd);
        m_fd = -1;
    }
    void SendRaw(const std::vector<uint8_t>& bytes)
    {
        size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return;
            sent += static_cast<size_t>(n);
        }
    }
    void Send(const DebugRequest& request) { SendRaw(request.Bytes()); }

    // Reads exactly n bytes; false on a time-out or a closed connection.
    template <typename Pump>
    bool ReadExactly(size_t n, std::vector<uint8_t>* out, Pump pump, int timeoutMs)
    {
        out->clear();
        const int64_t deadline = DebugClientNowMs() + timeoutMs;
        while (out->size() < n) {
            pump();
            pollfd fd{m_fd, POLLIN, 0};
            if (poll(&fd, 1, 5) > 0) {
                uint8_t buffer[65536];
                const size_t want = n - out->size() < sizeof buffer ? n - out->size() : sizeof buffer;
                const ssize_t got = recv(m_fd, buffer, want, 0);
                if (got <= 0) return false;
                out->insert(out->end(), buffer, buffer + got);
                continue;
            }
            if (DebugClientNowMs() > deadline) return false;
        }
        return true;
    }
    // The next whole answer (header included); empty on a time-out or a closed connection.
    template <typename Pump>
    std::vector<uint8_t> ReadAnswer(Pump pump, int timeoutMs = 5000)
    {
        std::vector<uint8_t> head;
        if (!ReadExactly(8, &head, pump, timeoutMs)) return {};
        uint32_t size;
        std::memcpy(&size, head.data() + 4, 4);
        if (size < 8) return {};
        std::vector<uint8_t> rest;
        if (!ReadExactly(size - 8, &rest, pump, timeoutMs)) return {};
        head.insert(head.end(), rest.begin(), rest.end());
        return head;
    }
    std::vector<uint8_t> ReadAnswer(int timeoutMs = 5000)
    {
        return ReadAnswer([] {}, timeoutMs);
    }
    // True once the game has closed the connection (within the time-out).
    template <typename Pump>
    bool ClosedByPeer(Pump pump, int timeoutMs = 3000)
    {
        const int64_t deadline = DebugClientNowMs() + timeoutMs;
        while (DebugClientNowMs() <= deadline) {
            pump();
            pollfd fd{m_fd, POLLIN, 0};
            if (poll(&fd, 1, 5) > 0) {
                uint8_t byte;
                const ssize_t got = recv(m_fd, &byte, 1, 0);
                if (got <= 0) return true;
            }
        }
        return false;
    }
    // True when nothing arrives within the time.
    template <typename Pump>
    bool Quiet(Pump pump, int ms)
    {
        const int64_t deadline = DebugClientNowMs() + ms;
        while (DebugClientNowMs() <= deadline) {
            pump();
            pollfd fd{m_fd, POLLIN, 0};
            if (poll(&fd, 1, 5) > 0) return false;
        }
        return true;
    }
    int Fd() const { return m_fd; }

private:
    int m_fd = -1;
};

// The first of five loopback ports that nothing holds now, for a server of the test's own (it
// may move up by four). They lie below the system's range of ephemeral ports, where the
// connections of tests running side by side would take them.
inline int FreeLoopbackPort()
{
    static unsigned seed = static_cast<unsigned>(DebugClientNowMs()) ^ static_cast<unsigned>(getpid()) * 2654435761u;
    for (int attempt = 0; attempt < 200; ++attempt) {
        seed = seed * 1103515245u + 12345u;
        const int base = 20000 + static_cast<int>((seed >> 8) % 12000u);
        bool free = true;
        for (int port = base; port < base + 5 && free; ++port) {
            const int fd = socket(AF_INET, SOCK_STREAM, 0);
            const int yes = 1;
            setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<uint16_t>(port));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            free = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            close(fd);
        }
        if (free) return base;
    }
    return 20000;
}
