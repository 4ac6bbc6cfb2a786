// Byte streams of the socket layer's wire formats: framed packet streams and WebSocket frame
// streams as peers send them. The framing tests cut each at every point; the fuzz targets'
// seed writers write them out (with the reading flags in front, see fuzz/packet_framing.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fixtures {

struct NetStream {
    std::string name;
    std::string bytes;
};

inline std::string NetWord(uint32_t v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
    return s;
}
inline std::string NetFramed(const std::string& payload)
{
    return NetWord(0xDEADC0DE) + NetWord(12) + NetWord(static_cast<uint32_t>(payload.size())) + payload;
}

// A WebSocket frame; masked with a fixed key when asked.
inline std::string WsFrame(int first, const std::string& payload, bool masked)
{
    std::string f(1, static_cast<char>(first));
    const uint64_t n = payload.size();
    const char bit = masked ? static_cast<char>(0x80) : 0;
    if (n <= 125) {
        f.push_back(static_cast<char>(n) | bit);
    } else if (n < 65536) {
        f.push_back(static_cast<char>(126 | bit));
        f.push_back(static_cast<char>(n >> 8));
        f.push_back(static_cast<char>(n));
    } else {
        f.push_back(static_cast<char>(127 | bit));
        for (int s = 56; s >= 0; s -= 8) f.push_back(static_cast<char>(n >> s));
    }
    const std::string key = "\x5a\x13\xc4\x7e";
    if (masked) f += key;
    for (size_t i = 0; i < n; ++i) f.push_back(masked ? static_cast<char>(payload[i] ^ key[i & 3]) : payload[i]);
    return f;
}

inline std::vector<NetStream> PacketStreams()
{
    return {
        {"two-packets", NetFramed("hello") + NetFramed("world")},
        {"empty-packet", NetFramed("")},
        {"large-packet", NetFramed(std::string(3000, 'L'))},
        {"debug-packet", NetWord(0xBE11C0DE) + NetWord(44) + NetWord(20) + "debugger" + NetFramed("x")},
        {"raw-text", "GET / HTTP/1.1\r\nHost: x\r\n\r\n"},
        {"greeting", std::string("QV:Vornel-Connect\0", 18)},
        {"short", "abc"},
        {"other-header-size", NetWord(0xDEADC0DE) + NetWord(16) + NetWord(4) + "abcd"},
    };
}

inline std::vector<NetStream> WebSocketStreams()
{
    return {
        {"client-binary", WsFrame(0x82, NetFramed("payload"), true)},
        {"server-binary", WsFrame(0x82, "from server", false)},
        {"fragments", WsFrame(0x02, "ab", true) + WsFrame(0x00, "cd", true) + WsFrame(0x80, "ef", true)},
        {"control", WsFrame(0x89, "ping", true) + WsFrame(0x8A, "pong", true) + WsFrame(0x88, "\x03\xe8", true)},
        {"medium", WsFrame(0x82, std::string(300, 'm'), true)},
        {"long", WsFrame(0x82, std::string(70000, 'g'), false)},
        {"text", WsFrame(0x81, "text message", true)},
    };
}

}  // namespace fixtures
