// The HTTP, asynchronous-list and dialog tests' fixture: the data fixture (buffers, files, maps,
// a save area and a game folder of its own) with the HTTP and asynchronous buffer built-ins, a
// dispatch that records every asynchronous event with a copy of its map, and a small HTTP
// server on a loopback port that the test starts in-process.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../data/DataTestSupport.h"
#include "data/DsMap.h"
#include "data/DsServices.h"
#include "net/AsyncRequests.h"
#include "net/Http.h"
#include "net/Network.h"

// A request as the server read it.
struct SeenRequest {
    std::string method, path, body;
    std::map<std::string, std::string> headers;  // first of repeated names
};

// What the server sends back; hold then keeps the connection open until the server stops (or
// release is called), and closes it without sending more.
struct Reply {
    std::string raw;  // the whole answer, status line included
    bool hold = false;
};

inline Reply Answer(int status, const std::string& reason, const std::string& body, const std::string& extraHeaders = "",
                    bool withLength = true)
{
    std::string raw = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n" + extraHeaders;
    if (withLength) raw += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    raw += "Connection: close\r\n\r\n" + body;
    return {raw, false};
}

class TestHttpServer {
public:
    using Route = std::function<Reply(const SeenRequest&)>;

    explicit TestHttpServer(Route route) : m_route(std::move(route))
    {
        m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(m_listen, 32);
        socklen_t length = sizeof address;
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { AcceptLoop(); });
    }
    ~TestHttpServer()
    {
        m_stop = true;
        Release();
        m_thread.join();
        for (std::thread& t : m_connections) t.join();
        close(m_listen);
    }
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }
    int Port() const { return m_port; }
    // Held connections end (without an answer).
    void Release()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }
    std::vector<SeenRequest> Seen()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_seen;
    }
    int HeldNow()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_held;
    }

private:
    void AcceptLoop()
    {
        while (!m_stop) {
            pollfd p{m_listen, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            const int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            m_connections.emplace_back([this, fd] { Serve(fd); });
        }
    }

    // Reads until the headers and the announced body are in, or the server stops.
    bool ReadRequest(int fd, SeenRequest* request)
    {
        std::string data;
        size_t headerEnd = std::string::npos;
        size_t want = 0;
        char buffer[4096];
        while (!m_stop) {
            if (headerEnd != std::string::npos && data.size() >= headerEnd + 4 + want) break;
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) return false;
            data.append(buffer, static_cast<size_t>(n));
            if (headerEnd == std::string::npos && (headerEnd = data.find("\r\n\r\n")) != std::string::npos) {
                size_t lineStart = 0;
                bool first = true;
                while (lineStart < headerEnd) {
                    size_t lineEnd = data.find("\r\n", lineStart);
                    const std::string line = data.substr(lineStart, lineEnd - lineStart);
                    lineStart = lineEnd + 2;
                    if (first) {
                        first = false;
                        const size_t a = line.find(' '), b = line.find(' ', a + 1);
                        request->method = line.substr(0, a);
                        request->path = line.substr(a + 1, b - a - 1);
                        continue;
                    }
                    const size_t colon = line.find(": ");
                    if (colon != std::string::npos) request->headers.emplace(line.substr(0, colon), line.substr(colon + 2));
                }
                const auto length = request->headers.find("Content-Length");
                if (length != request->headers.end()) want = std::stoul(length->second);
            }
        }
        if (headerEnd == std::string::npos) return false;
        request->body = data.substr(headerEnd + 4, want);
        return true;
    }

    void Serve(int fd)
    {
        SeenRequest request;
        if (ReadRequest(fd, &request)) {
            const Reply reply = m_route(request);
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_seen.push_back(request);
            }
            size_t sent = 0;
            while (sent < reply.raw.size()) {
                const ssize_t n = send(fd, reply.raw.data() + sent, reply.raw.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += static_cast<size_t>(n);
            }
            if (reply.hold) {
                std::unique_lock<std::mutex> lock(m_mutex);
                ++m_held;
                m_changed.wait(lock, [this] { return m_released || m_stop; });
                --m_held;
            }
        }
        shutdown(fd, SHUT_WR);
        close(fd);
    }

    Route m_route;
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::vector<std::thread> m_connections;  // touched by the accept thread only until it ends
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_released = false;
    int m_held = 0;
    std::vector<SeenRequest> m_seen;
};

// One asynchronous event as the scripts saw it: its number and a copy of async_load's map (and
// of the response-headers map that an HTTP answer names).
struct SeenEvent {
    int32_t number;
    std::map<std::string, std::string> map;
    std::map<std::string, std::string> headers;
    bool Has(const char* key) const { return map.count(key) != 0; }
    std::string operator[](const char* key) const
    {
        const auto it = map.find(key);
        return it != map.end() ? it->second : "<none>";
    }
};

inline std::string ValueText(const RValue& v)
{
    if (v.Kind() == VALUE_STRING) {
        const char* s = RValue_GetStringPtr(&v);
        return s != nullptr ? s : "";
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", v.val);
    return text;
}

inline std::map<std::string, std::string> MapCopy(int32_t id)
{
    std::map<std::string, std::string> out;
    DsLock lock;
    CDS_Map* map = DsMap_Get(id);
    if (map == nullptr) return out;
    DsMapIterator it = map->Begin();
    while (DsMapEntry* e = CDS_Map::Next(&it)) out.emplace(ValueText(e->key), ValueText(e->value));
    return out;
}

class NetTest : public DataTest {
public:
    void SetUp() override
    {
        DataTest::SetUp();
        const int32_t before = Code_Function_Count();
        Http_RegisterBuiltins();
        BufferAsync_RegisterBuiltins();
        for (int32_t i = before; i < Code_Function_Count(); ++i) {
            const char* name = nullptr;
            Code_Function_GetInfo(i, &name, nullptr, nullptr);
            names.Function(name, i);
        }
        s_events.clear();
        s_onEvent = nullptr;
        Http_SetTimeoutMs(5000);
    }
    void TearDown() override
    {
        Async_Shutdown();
        Http_SetTimeoutMs(kHttpDefaultTimeoutMs);
        Http_SetMaxResponseBytes(kHttpDefaultMaxResponseBytes);
        DataTest::TearDown();
    }

    static void Perform(int32_t number)
    {
        SeenEvent e{number, MapCopy(async_load), {}};
        if (e.Has("response_headers")) e.headers = MapCopy(std::stoi(e.map["response_headers"]));
        s_events.push_back(e);
        if (s_onEvent) s_onEvent(number);
    }
    // One asynchronous phase.
    void Dispatch() { Async_DispatchRequests(Perform); }

    // Asynchronous phases until the final event of the request has come (progress events are
    // recorded too); the final event, or one numbered 0 when it never came.
    SeenEvent WaitFor(double id, int32_t number = kAsyncEventHttp)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            Dispatch();
            for (const SeenEvent& e : s_events)
                if (e.number == number && e["id"] == ValueText(Real(id)) && !IsProgress(e)) return e;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return SeenEvent{0, {}, {}};
    }
    static bool IsProgress(const SeenEvent& e) { return e.number == kAsyncEventHttp && !e.Has("http_status"); }

    // A built-in called with the values; its real result.
    double Call(const char* name, std::vector<RValue> args)
    {
        RValue result = CallValue(name, std::move(args));
        const double d = result.Kind() == VALUE_REAL ? result.val : -999;
        RValue_Release(&result);
        return d;
    }
    static RValue Real(double d)
    {
        RValue v;
        RValue_InitReal(&v, d);
        return v;
    }

    static inline std::vector<SeenEvent> s_events;
    static inline std::function<void(int32_t)> s_onEvent;
};
