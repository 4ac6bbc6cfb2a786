#include "platform/EmbeddedImage.h"

#include "platform/Numeric.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// ---- The registered table ----

const uint8_t* g_table = nullptr;
uint32_t g_count = 0;
uint64_t g_sizeSum = 0;
std::atomic<EmbeddedImageTextureLoader> g_loader{nullptr};

uint32_t ReadU32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// ---- Building the program's own pictures ----

using Bytes = std::vector<uint8_t>;

void PutU32(Bytes& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void PutU32BigEndian(Bytes& out, uint32_t v)
{
    for (int i = 3; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint8_t ToByte(double v)
{
    v = std::clamp(v, 0.0, 1.0);
    return static_cast<uint8_t>(Numeric_TruncToInt32(v * 255.0 + 0.5));
}

double Clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

double SmoothStep(double edge0, double edge1, double v)
{
    double t = Clamp01((v - edge0) / (edge1 - edge0));
    return t * t * (3.0 - 2.0 * t);
}

// Deterministic value noise in [0, 1) on integer lattice points.
double LatticeValue(int x, int y, uint32_t seed)
{
    uint32_t h = static_cast<uint32_t>(x) * 0x8da6b343u ^ static_cast<uint32_t>(y) * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return (h & 0xffffffu) / 16777216.0;
}

double ValueNoise(double x, double y, uint32_t seed)
{
    double fx = std::floor(x), fy = std::floor(y);
    int ix = Numeric_TruncToInt32(fx), iy = Numeric_TruncToInt32(fy);
    double tx = SmoothStep(0.0, 1.0, x - fx), ty = SmoothStep(0.0, 1.0, y - fy);
    double a = LatticeValue(ix, iy, seed), b = LatticeValue(ix + 1, iy, seed);
    double c = LatticeValue(ix, iy + 1, seed), d = LatticeValue(ix + 1, iy + 1, seed);
    return (a + (b - a) * tx) * (1.0 - ty) + (c + (d - c) * tx) * ty;
}

// Four octaves of value noise, about [0, 1].
double Turbulence(double x, double y, uint32_t seed)
{
    double sum = 0.0, amplitude = 0.5, scale = 1.0;
    for (int octave = 0; octave < 4; ++octave) {
        sum += amplitude * ValueNoise(x * scale, y * scale, seed + octave);
        amplitude *= 0.5;
        scale *= 2.0;
    }
    return sum / 0.9375;
}

double DistanceToSegment(double px, double py, double ax, double ay, double bx, double by)
{
    double dx = bx - ax, dy = by - ay;
    double t = Clamp01(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy));
    double ex = px - (ax + t * dx), ey = py - (ay + t * dy);
    return std::sqrt(ex * ex + ey * ey);
}

constexpr double kPi = 3.14159265358979323846;

// Even-odd test against the five-pointed star, point up (y grows downwards in images).
bool InsideStar(double x, double y)
{
    double vx[10], vy[10];
    for (int i = 0; i < 10; ++i) {
        double radius = (i % 2 == 0) ? 0.95 : 0.38;
        double angle = -kPi / 2.0 + i * kPi / 5.0;
        vx[i] = radius * std::cos(angle);
        vy[i] = radius * std::sin(angle);
    }
    bool inside = false;
    for (int i = 0, j = 9; i < 10; j = i++)
        if ((vy[i] > y) != (vy[j] > y) && x < (vx[j] - vx[i]) * (y - vy[i]) / (vy[j] - vy[i]) + vx[i])
            inside = !inside;
    return inside;
}

double Snowflake(double x, double y)
{
    double nearest = 1e9;
    for (int arm = 0; arm < 6; ++arm) {
        double a = arm * kPi / 3.0;
        double ux = std::cos(a), uy = std::sin(a);
        nearest = std::min(nearest, DistanceToSegment(x, y, 0.0, 0.0, 0.9 * ux, 0.9 * uy));
        // Two side branches on each arm, leaning outwards.
        for (int side = -1; side <= 1; side += 2) {
            double b = a + side * kPi / 4.0;
            double sx = 0.5 * ux, sy = 0.5 * uy;
            nearest = std::min(nearest, DistanceToSegment(x, y, sx, sy, sx + 0.28 * std::cos(b), sy + 0.28 * std::sin(b)));
        }
    }
    return nearest < 0.06 ? 1.0 : 0.0;
}

// Coverage of particle shape n (1 to 14) at (x, y) in [-1, 1]^2.
double ParticleShape(int n, double x, double y)
{
    double r = std::sqrt(x * x + y * y);
    double box = std::max(std::fabs(x), std::fabs(y));
    switch (n) {
    case 1:  // pixel
        return box < 0.07 ? 1.0 : 0.0;
    case 2:  // disk
        return r < 0.95 ? 1.0 : 0.0;
    case 3:  // square
        return box < 0.95 ? 1.0 : 0.0;
    case 4:  // line
        return std::fabs(y) < 0.07 ? 1.0 - SmoothStep(0.6, 0.98, std::fabs(x)) : 0.0;
    case 5:  // star
        return InsideStar(x, y) ? 1.0 : 0.0;
    case 6:  // circle
        return std::fabs(r - 0.86) < 0.08 ? 1.0 : 0.0;
    case 7:  // ring
        return std::exp(-std::pow((r - 0.68) / 0.14, 2.0));
    case 8:  // sphere
        return r < 1.0 ? 1.0 - r * r : 0.0;
    case 9:  // flare
        return Clamp01(std::exp(-std::pow(r / 0.14, 2.0)) + 0.55 * std::pow(Clamp01(1.0 - r), 3.0));
    case 10: {  // spark
        double rayX = std::pow(Clamp01(1.0 - std::fabs(x)), 2.0) * std::exp(-std::pow(y / 0.05, 2.0));
        double rayY = std::pow(Clamp01(1.0 - std::fabs(y)), 2.0) * std::exp(-std::pow(x / 0.05, 2.0));
        return Clamp01(std::max(rayX, rayY) + std::exp(-std::pow(r / 0.12, 2.0)));
    }
    case 11: {  // explosion
        double edge = 0.55 + 0.4 * Turbulence(std::atan2(y, x) * 1.5 + 8.0, r * 3.0, 11);
        return Clamp01((1.0 - SmoothStep(edge - 0.25, edge, r)) * (0.6 + 0.4 * Turbulence(x * 6.0, y * 6.0, 23)));
    }
    case 12:  // cloud
        return Clamp01(Turbulence(x * 3.0 + 4.0, y * 3.0 + 4.0, 37) * 1.6 - 0.35) * (1.0 - SmoothStep(0.3, 1.0, r));
    case 13:  // smoke
        return Clamp01(Turbulence(x * 2.0 + 9.0, y * 2.0 + 2.0, 53) * 1.2 - 0.2) * (1.0 - SmoothStep(0.0, 1.0, r)) * 0.85;
    case 14:  // snowflake
        return Snowflake(x, y);
    default:  // entry 0: a plain square
        return 1.0;
    }
}

// White pixels whose alpha is the shape's coverage, averaged over 4 x 4 samples per pixel.
template <typename Shape>
void PaintAlpha(uint8_t* pixels, int width, int height, Shape shape)
{
    for (int py = 0; py < height; ++py)
        for (int px = 0; px < width; ++px) {
            double sum = 0.0;
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx) {
                    double x = ((px + (sx + 0.5) / 4.0) / width) * 2.0 - 1.0;
                    double y = ((py + (sy + 0.5) / 4.0) / height) * 2.0 - 1.0;
                    sum += Clamp01(shape(x, y));
                }
            uint8_t* p = pixels + (static_cast<size_t>(py) * width + px) * 4;
            p[0] = p[1] = p[2] = 255;
            p[3] = ToByte(sum / 16.0);
        }
}

Bytes RawImage(int width, int height)
{
    Bytes out;
    out.reserve(16 + static_cast<size_t>(width) * height * 4);
    out.insert(out.end(), {'R', 'A', 'W', ' '});
    PutU32(out, static_cast<uint32_t>(width));
    PutU32(out, static_cast<uint32_t>(height));
    PutU32(out, 0);
    out.resize(16 + static_cast<size_t>(width) * height * 4, 0);
    return out;
}

Bytes ParticleImage(int n)
{
    Bytes out = RawImage(64, 64);
    PaintAlpha(out.data() + 16, 64, 64, [n](double x, double y) { return ParticleShape(n, x, y); });
    return out;
}

// 5 x 7 glyphs for the characters 32 to 126, one byte per column, bit 0 at the top.
const uint8_t kFont5x7[95][5] = {
    {0x00, 0x00, 0x00, 0x00, 0x00}, {0x00, 0x00, 0x5F, 0x00, 0x00}, {0x00, 0x07, 0x00, 0x07, 0x00},
    {0x14, 0x7F, 0x14, 0x7F, 0x14}, {0x24, 0x2A, 0x7F, 0x2A, 0x12}, {0x23, 0x13, 0x08, 0x64, 0x62},
    {0x36, 0x49, 0x55, 0x22, 0x50}, {0x00, 0x05, 0x03, 0x00, 0x00}, {0x00, 0x1C, 0x22, 0x41, 0x00},
    {0x00, 0x41, 0x22, 0x1C, 0x00}, {0x14, 0x08, 0x3E, 0x08, 0x14}, {0x08, 0x08, 0x3E, 0x08, 0x08},
    {0x00, 0x50, 0x30, 0x00, 0x00}, {0x08, 0x08, 0x08, 0x08, 0x08}, {0x00, 0x60, 0x60, 0x00, 0x00},
    {0x20, 0x10, 0x08, 0x04, 0x02}, {0x3E, 0x51, 0x49, 0x45, 0x3E}, {0x00, 0x42, 0x7F, 0x40, 0x00},
    {0x42, 0x61, 0x51, 0x49, 0x46}, {0x21, 0x41, 0x45, 0x4B, 0x31}, {0x18, 0x14, 0x12, 0x7F, 0x10},
    {0x27, 0x45, 0x45, 0x45, 0x39}, {0x3C, 0x4A, 0x49, 0x49, 0x30}, {0x01, 0x71, 0x09, 0x05, 0x03},
    {0x36, 0x49, 0x49, 0x49, 0x36}, {0x06, 0x49, 0x49, 0x29, 0x1E}, {0x00, 0x36, 0x36, 0x00, 0x00},
    {0x00, 0x56, 0x36, 0x00, 0x00}, {0x08, 0x14, 0x22, 0x41, 0x00}, {0x14, 0x14, 0x14, 0x14, 0x14},
    {0x00, 0x41, 0x22, 0x14, 0x08}, {0x02, 0x01, 0x51, 0x09, 0x06}, {0x32, 0x49, 0x79, 0x41, 0x3E},
    {0x7E, 0x11, 0x11, 0x11, 0x7E}, {0x7F, 0x49, 0x49, 0x49, 0x36}, {0x3E, 0x41, 0x41, 0x41, 0x22},
    {0x7F, 0x41, 0x41, 0x22, 0x1C}, {0x7F, 0x49, 0x49, 0x49, 0x41}, {0x7F, 0x09, 0x09, 0x09, 0x01},
    {0x3E, 0x41, 0x49, 0x49, 0x7A}, {0x7F, 0x08, 0x08, 0x08, 0x7F}, {0x00, 0x41, 0x7F, 0x41, 0x00},
    {0x20, 0x40, 0x41, 0x3F, 0x01}, {0x7F, 0x08, 0x14, 0x22, 0x41}, {0x7F, 0x40, 0x40, 0x40, 0x40},
    {0x7F, 0x02, 0x0C, 0x02, 0x7F}, {0x7F, 0x04, 0x08, 0x10, 0x7F}, {0x3E, 0x41, 0x41, 0x41, 0x3E},
    {0x7F, 0x09, 0x09, 0x09, 0x06}, {0x3E, 0x41, 0x51, 0x21, 0x5E}, {0x7F, 0x09, 0x19, 0x29, 0x46},
    {0x46, 0x49, 0x49, 0x49, 0x31}, {0x01, 0x01, 0x7F, 0x01, 0x01}, {0x3F, 0x40, 0x40, 0x40, 0x3F},
    {0x1F, 0x20, 0x40, 0x20, 0x1F}, {0x3F, 0x40, 0x38, 0x40, 0x3F}, {0x63, 0x14, 0x08, 0x14, 0x63},
    {0x07, 0x08, 0x70, 0x08, 0x07}, {0x61, 0x51, 0x49, 0x45, 0x43}, {0x00, 0x7F, 0x41, 0x41, 0x00},
    {0x02, 0x04, 0x08, 0x10, 0x20}, {0x00, 0x41, 0x41, 0x7F, 0x00}, {0x04, 0x02, 0x01, 0x02, 0x04},
    {0x40, 0x40, 0x40, 0x40, 0x40}, {0x00, 0x01, 0x02, 0x04, 0x00}, {0x20, 0x54, 0x54, 0x54, 0x78},
    {0x7F, 0x48, 0x44, 0x44, 0x38}, {0x38, 0x44, 0x44, 0x44, 0x20}, {0x38, 0x44, 0x44, 0x48, 0x7F},
    {0x38, 0x54, 0x54, 0x54, 0x18}, {0x08, 0x7E, 0x09, 0x01, 0x02}, {0x0C, 0x52, 0x52, 0x52, 0x3E},
    {0x7F, 0x08, 0x04, 0x04, 0x78}, {0x00, 0x44, 0x7D, 0x40, 0x00}, {0x20, 0x40, 0x44, 0x3D, 0x00},
    {0x7F, 0x10, 0x28, 0x44, 0x00}, {0x00, 0x41, 0x7F, 0x40, 0x00}, {0x7C, 0x04, 0x18, 0x04, 0x78},
    {0x7C, 0x08, 0x04, 0x04, 0x78}, {0x38, 0x44, 0x44, 0x44, 0x38}, {0x7C, 0x14, 0x14, 0x14, 0x08},
    {0x08, 0x14, 0x14, 0x18, 0x7C}, {0x7C, 0x08, 0x04, 0x04, 0x08}, {0x48, 0x54, 0x54, 0x54, 0x20},
    {0x04, 0x3F, 0x44, 0x40, 0x20}, {0x3C, 0x40, 0x40, 0x20, 0x7C}, {0x1C, 0x20, 0x40, 0x20, 0x1C},
    {0x3C, 0x40, 0x30, 0x40, 0x3C}, {0x44, 0x28, 0x10, 0x28, 0x44}, {0x0C, 0x50, 0x50, 0x50, 0x3C},
    {0x44, 0x64, 0x54, 0x4C, 0x44}, {0x00, 0x08, 0x36, 0x41, 0x00}, {0x00, 0x00, 0x7F, 0x00, 0x00},
    {0x00, 0x41, 0x36, 0x08, 0x00}, {0x08, 0x04, 0x08, 0x10, 0x08},
};
// Characters 127 to 136 have no glyph of their own: they show an empty box.
const uint8_t kMissingGlyph[5] = {0x7F, 0x41, 0x41, 0x41, 0x7F};

constexpr int kFontCell = 16;
constexpr int kFontColumns = 16;
constexpr int kFontScale = 2;

Bytes DebugFontImage()
{
    constexpr int width = 256, height = 128;
    Bytes out = RawImage(width, height);
    uint8_t* pixels = out.data() + 16;
    for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) pixels[i * 4] = pixels[i * 4 + 1] = pixels[i * 4 + 2] = 255;
    for (int code = kDebugFontFirst; code <= kDebugFontLast; ++code) {
        const uint8_t* columns = code <= 126 ? kFont5x7[code - 32] : kMissingGlyph;
        int cellX = (code - kDebugFontFirst) % kFontColumns * kFontCell + 1;
        int cellY = (code - kDebugFontFirst) / kFontColumns * kFontCell + 1;
        for (int column = 0; column < 5; ++column)
            for (int row = 0; row < 7; ++row) {
                if ((columns[column] >> row & 1) == 0) continue;
                for (int dy = 0; dy < kFontScale; ++dy)
                    for (int dx = 0; dx < kFontScale; ++dx) {
                        int x = cellX + column * kFontScale + dx, y = cellY + row * kFontScale + dy;
                        pixels[(static_cast<size_t>(y) * width + x) * 4 + 3] = 255;
                    }
            }
    }
    return out;
}

void PutPngChunk(Bytes& out, const char type[4], const Bytes& body)
{
    PutU32BigEndian(out, static_cast<uint32_t>(body.size()));
    size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), body.begin(), body.end());
    uLong crc = crc32(0L, out.data() + start, static_cast<uInt>(out.size() - start));
    PutU32BigEndian(out, static_cast<uint32_t>(crc));
}

// An 8-bit RGBA PNG; fillRow writes one row of width x 4 bytes. The rows are compressed as
// they are made, so the whole picture never sits in memory uncompressed.
template <typename FillRow>
Bytes EncodePng(int width, int height, FillRow fillRow)
{
    Bytes idat;
    z_stream zs{};
    deflateInit(&zs, Z_BEST_COMPRESSION);
    Bytes row(1 + static_cast<size_t>(width) * 4);
    uint8_t buffer[65536];
    for (int y = 0; y < height; ++y) {
        row[0] = 0;  // no filter
        fillRow(y, row.data() + 1);
        zs.next_in = row.data();
        zs.avail_in = static_cast<uInt>(row.size());
        int flush = y == height - 1 ? Z_FINISH : Z_NO_FLUSH;
        int status;
        do {
            zs.next_out = buffer;
            zs.avail_out = sizeof buffer;
            status = deflate(&zs, flush);
            idat.insert(idat.end(), buffer, buffer + (sizeof buffer - zs.avail_out));
            if (status == Z_STREAM_ERROR) break;
        } while (zs.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
    }
    deflateEnd(&zs);

    Bytes header;
    PutU32BigEndian(header, static_cast<uint32_t>(width));
    PutU32BigEndian(header, static_cast<uint32_t>(height));
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, no filter choice, no interlace
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    PutPngChunk(out, "IHDR", header);
    PutPngChunk(out, "IDAT", idat);
    PutPngChunk(out, "IEND", {});
    return out;
}

Bytes SoftDiscPng()
{
    Bytes pixels(64 * 64 * 4);
    PaintAlpha(pixels.data(), 64, 64, [](double x, double y) {
        double r = std::sqrt(x * x + y * y);
        return 1.0 - SmoothStep(0.2, 0.98, r);
    });
    return EncodePng(64, 64, [&](int y, uint8_t* row) { std::memcpy(row, &pixels[static_cast<size_t>(y) * 64 * 4], 64 * 4); });
}

// A dark backdrop with a lit emblem in the middle: a golden ring around a blue disc.
Bytes SplashPng()
{
    constexpr int width = 1920, height = 1080;
    const double cx = width / 2.0, cy = height / 2.0;
    return EncodePng(width, height, [&](int y, uint8_t* row) {
        double t = static_cast<double>(y) / (height - 1);
        double back[3] = {0.10 - 0.06 * t, 0.11 - 0.06 * t, 0.16 - 0.08 * t};
        for (int x = 0; x < width; ++x) {
            double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
            double r = std::sqrt(dx * dx + dy * dy);
            double glow = 0.12 * std::exp(-std::pow(r / 420.0, 2.0));
            double ring = Clamp01(15.0 - std::fabs(r - 200.0));    // 30 pixels wide, edges smoothed
            double disc = Clamp01(92.0 - r);                       // radius 92
            const double ringColour[3] = {0.95, 0.72, 0.25}, discColour[3] = {0.30, 0.63, 0.92};
            uint8_t* p = row + static_cast<size_t>(x) * 4;
            for (int c = 0; c < 3; ++c) {
                double v = back[c] + glow;
                v = v + (ringColour[c] - v) * ring;
                v = v + (discColour[c] - v) * disc;
                p[c] = ToByte(v);
            }
            p[3] = 255;
        }
    });
}

Bytes BuildBuiltinTable()
{
    std::vector<Bytes> entries;
    for (int i = 0; i < 15; ++i) entries.push_back(ParticleImage(i));
    entries.push_back(DebugFontImage());
    entries.push_back(SoftDiscPng());
    entries.push_back(SplashPng());

    Bytes table;
    PutU32(table, static_cast<uint32_t>(entries.size()));
    uint32_t offset = static_cast<uint32_t>(4 + 8 * entries.size());
    for (const Bytes& entry : entries) {
        PutU32(table, static_cast<uint32_t>(entry.size()));
        PutU32(table, offset);
        offset += static_cast<uint32_t>(entry.size());
    }
    for (const Bytes& entry : entries) table.insert(table.end(), entry.begin(), entry.end());
    return table;
}

}  // namespace

const void* EmbeddedImage_BuiltinTable()
{
    static const Bytes table = BuildBuiltinTable();
    return table.data();
}

void EmbeddedImage_SetTable(const void* table)
{
    g_table = static_cast<const uint8_t*>(table);
    g_count = 0;
    g_sizeSum = 0;
    if (g_table == nullptr) return;
    g_count = ReadU32(g_table);
    for (uint32_t i = 0; i < g_count; ++i) g_sizeSum += ReadU32(g_table + 4 + 8 * static_cast<size_t>(i));
}

int EmbeddedImage_Count() { return static_cast<int>(g_count); }

const uint8_t* EmbeddedImage_GetEntry(int index, uint32_t* size)
{
    if (g_table == nullptr || index < 0 || static_cast<uint32_t>(index) >= g_count) return nullptr;
    const uint8_t* record = g_table + 4 + 8 * static_cast<size_t>(index);
    if (size != nullptr) *size = ReadU32(record);
    return g_table + ReadU32(record + 4);
}

bool EmbeddedImage_Contains(const void* pointer)
{
    if (g_table == nullptr) return false;
    uintptr_t p = reinterpret_cast<uintptr_t>(pointer), start = reinterpret_cast<uintptr_t>(g_table);
    return p >= start && p - start < g_sizeSum;
}

void EmbeddedImage_SetTextureLoader(EmbeddedImageTextureLoader loader) { g_loader.store(loader); }

void* EmbeddedImage_CreateTexture(int index)
{
    uint32_t size = 0;
    const uint8_t* data = EmbeddedImage_GetEntry(index, &size);
    if (data == nullptr) return nullptr;
    // The render back end's installer gives the loader of images in memory; without it no
    // texture can be made.
    EmbeddedImageTextureLoader loader = g_loader.load();
    return loader == nullptr ? nullptr : loader(data, size);
}

bool EmbeddedImage_DebugFontGlyph(int code, uint8_t glyph[4])
{
    if (code < kDebugFontFirst || code > kDebugFontLast) {
        std::memset(glyph, 0, 4);
        return false;
    }
    glyph[0] = static_cast<uint8_t>((code - kDebugFontFirst) % kFontColumns * kFontCell);
    glyph[1] = static_cast<uint8_t>((code - kDebugFontFirst) / kFontColumns * kFontCell);
    glyph[2] = 5 * kFontScale + 2;
    glyph[3] = 7 * kFontScale + 1;
    return true;
}
