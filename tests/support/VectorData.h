// Writes the vector data of vector sprites (the block after a kind-1 SPRT record's frame entries,
// or a whole ".kxs" file): items with shapes of solid, gradient or bitmap fills and lines, frames
// of placed objects, and run-length masks. Coordinates are in twips (20 to a pixel).
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace vectordata {

struct Part {
    int32_t fill = 0, line = -1;
    std::vector<float> vertices{};  // x, y pairs (twips)
    std::vector<uint16_t> triangles{};
    std::vector<float> lineVertices{};
    std::vector<uint16_t> lineTriangles{};
    std::vector<uint16_t> fringeEdges{};
    std::vector<float> fringeOffsets{};
};
struct Fill {
    int32_t type = 1;  // 1 solid, 2 gradient, 3 bitmap
    uint32_t colour = 0xFF0000FFu;  // byte 0 first channel (red) ... byte 3 alpha
    int32_t gradientKind = 0;
    std::vector<std::pair<int32_t, uint32_t>> stops{};
    float matrix[6] = {1, 0, 0, 0, 1, 0};  // the style matrix: a, b, tx, c, d, ty
    int32_t entry = -1;       // gradient, format 8 on: the frame entry of its pre-rendered ramp
    int32_t bitmapFill = 0;   // bitmap: 0 and 2 repeat, 1 and 3 clip
    int32_t bitmapId = 0;     // bitmap: the id of its bitmap item
};
// A bitmap item: before format 8 its kind and three blobs, from format 8 on a frame entry.
struct Bitmap {
    int32_t id = 0;
    int32_t kind = 3;
    int32_t width = 1, height = 1;
    std::vector<uint8_t> data{}, alpha{}, palette{};
    int32_t entry = 0;
};
struct Shape {
    int32_t id = 1;
    std::vector<Fill> fills{Fill{}};
    std::vector<uint32_t> lines{};
    std::vector<Part> parts{};
};
struct Object {
    int32_t shapeId = 1, shapeIndex = 0, depth = 1, clipDepth = 0;
    int32_t multiply[4] = {256, 256, 256, 256};  // stored order: colour bytes 2, 1, 0, 3
    int32_t add[4] = {0, 0, 0, 0};
    float matrix[6] = {1, 0, 0, 0, 1, 0};  // a, b, tx, c, d, ty (tx, ty in twips)
};
struct Frame {
    std::vector<Object> objects{};
};

// A square of side twips at (x, y).
inline Part Square(float x, float y, float side)
{
    return {.vertices = {x, y, x + side, y, x + side, y + side, x, y + side}, .triangles = {0, 1, 2, 0, 2, 3}};
}

class Writer {
public:
    void Word(uint32_t w) { for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<uint8_t>(w >> (8 * k))); }
    void Int(int32_t v) { Word(static_cast<uint32_t>(v)); }
    void Real(float f)
    {
        uint32_t w;
        std::memcpy(&w, &f, 4);
        Word(w);
    }
    std::vector<uint8_t> bytes{};
};

// The sprite's masks: width x height pixels each, as run-length bytes (bit 7 the value, the
// low bits the run's length less one).
struct Masks {
    int32_t width = 0, height = 0;
    std::vector<std::vector<uint8_t>> runs{};
};

// The bitmap items first (as items 0..), then the shapes, the frames and the masks; JPEG tables
// when given. Objects name shapes by item index, so shapes follow after the bitmaps.
inline std::vector<uint8_t> Build(const std::vector<Shape>& shapes, const std::vector<Frame>& frames, float maxX = 640, float maxY = 640,
                                  int32_t version = 8, const std::vector<Bitmap>& bitmaps = {}, const std::vector<uint8_t>& jpegTables = {},
                                  const Masks& masks = {})
{
    Writer w;
    w.Word(0x80000000u | static_cast<uint32_t>(jpegTables.size()));
    w.Int(version);
    w.bytes.insert(w.bytes.end(), jpegTables.begin(), jpegTables.end());
    while (w.bytes.size() % 4 != 0) w.bytes.push_back(0);
    w.Int(static_cast<int32_t>(bitmaps.size() + shapes.size()));
    for (const Bitmap& b : bitmaps) {
        w.Int(2);
        w.Int(b.id);
        w.Int(b.kind);
        w.Int(b.width);
        w.Int(b.height);
        if (version >= 8) {
            w.Int(b.entry);
            continue;
        }
        w.Int(static_cast<int32_t>(b.data.size()));
        w.Int(static_cast<int32_t>(b.alpha.size()));
        w.Int(static_cast<int32_t>(b.palette.size()));
        for (const std::vector<uint8_t>* blob : {&b.data, &b.alpha, &b.palette}) w.bytes.insert(w.bytes.end(), blob->begin(), blob->end());
        while (w.bytes.size() % 4 != 0) w.bytes.push_back(0);
    }
    for (const Shape& s : shapes) {
        w.Int(1);
        w.Int(s.id);
        for (int k = 0; k < 4; ++k) w.Int(0);
        w.Int(1);  // one sub-shape
        w.Int(static_cast<int32_t>(s.fills.size()));
        w.Int(static_cast<int32_t>(s.lines.size()));
        w.Int(static_cast<int32_t>(s.parts.size()));
        for (const Fill& f : s.fills) {
            w.Int(f.type);
            if (f.type == 1) w.Word(f.colour);
            if (f.type == 2) {
                w.Int(f.gradientKind);
                if (version >= 8) w.Int(f.entry);
                for (float m : f.matrix) w.Real(m);
                for (int k = 0; k < 3; ++k) w.Int(0);
                w.Int(static_cast<int32_t>(f.stops.size()));
                for (auto [ratio, colour] : f.stops) {
                    w.Int(ratio);
                    w.Word(colour);
                }
            }
            if (f.type == 3) {
                w.Int(f.bitmapFill);
                w.Int(f.bitmapId);
                for (float m : f.matrix) w.Real(m);
                for (int k = 0; k < 3; ++k) w.Int(0);
            }
        }
        for (uint32_t c : s.lines) w.Word(c);
        for (const Part& p : s.parts) {
            w.Int(0);
            w.Int(p.fill);
            w.Int(p.line);
            for (size_t n : {p.vertices.size() / 2, size_t{0}, p.triangles.size() / 3, p.lineVertices.size() / 2, p.lineTriangles.size() / 3})
                w.Int(static_cast<int32_t>(n));
            if (version >= 5) {
                w.Int(static_cast<int32_t>(p.fringeEdges.size() / 2));
                w.Int(static_cast<int32_t>(p.fringeOffsets.size() / 2));
            }
            if (version >= 6) {
                w.Int(0);
                w.Int(0);
            }
            for (float v : p.vertices) w.Real(v);
            for (uint16_t t : p.triangles) w.Word(t);
            for (float v : p.lineVertices) w.Real(v);
            for (uint16_t t : p.lineTriangles) w.Word(t);
            for (uint16_t e : p.fringeEdges) w.Word(e);
            for (float o : p.fringeOffsets) w.Real(o);
        }
    }
    w.Int(0);
    w.Int(static_cast<int32_t>(frames.size()));
    for (float b : {0.0f, maxX, 0.0f, maxY}) w.Real(b);
    w.Int(static_cast<int32_t>(masks.runs.size()));
    w.Int(masks.width);
    w.Int(masks.height);
    for (const Frame& f : frames) {
        w.Int(static_cast<int32_t>(f.objects.size()));
        for (float b : {0.0f, maxX, 0.0f, maxY}) w.Real(b);
        for (const Object& o : f.objects) {
            w.Int(o.shapeId);
            w.Int(o.shapeIndex);
            w.Int(o.depth);
            w.Int(o.clipDepth);
            for (int32_t m : o.multiply) w.Int(m);
            for (int32_t a : o.add) w.Int(a);
            for (int k = 0; k < 4; ++k) w.Real(0.0f);
            for (float m : o.matrix) w.Real(m);
            for (int k = 0; k < 3; ++k) w.Int(0);
        }
    }
    for (const std::vector<uint8_t>& runs : masks.runs) {
        w.Int(static_cast<int32_t>(runs.size()));
        w.bytes.insert(w.bytes.end(), runs.begin(), runs.end());
        while (w.bytes.size() % 4 != 0) w.bytes.push_back(0);
    }
    return w.bytes;
}

}  // namespace vectordata
