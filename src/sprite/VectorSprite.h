// Vector sprites: animations of pre-tessellated shapes placed per frame with a depth, a clip
// depth, a colour transform and a 2-D matrix. The data is read whole into the records below
// (every count checked against the bytes left), and a frame is drawn through the batcher with
// stencil clipping and optional anti-aliasing fringes.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Matrix.h"

class DataReader;

struct VectorFillStyle {
    int32_t type = 0;  // 1 solid, 2 gradient, 3 bitmap, 0 none
    uint32_t colour = 0;
    int32_t gradientKind = 0;  // 0 linear, 1 radial
    int32_t entry = -1;        // the frame entry of a pre-rendered gradient or a bitmap
    float matrix[6] = {1, 0, 0, 0, 1, 0};  // a, b, tx, c, d, ty
    std::vector<std::pair<int32_t, uint32_t>> stops;  // ratio, colour
    int32_t bitmapFill = 0;
    int32_t bitmapId = -1;
    int32_t bitmapItem = -1;  // the item holding the bitmap, -1 none
    int32_t rampTexture = -1;
};

struct VectorPart {
    int32_t fillStyle = -1, lineStyle = -1;
    std::vector<float> vertices;           // x, y (twips)
    std::vector<uint16_t> edges;           // pairs
    std::vector<uint16_t> triangles;       // triples
    std::vector<float> lineVertices;
    std::vector<uint16_t> lineTriangles;
    std::vector<uint16_t> fringeEdges;     // pairs of fill vertices
    std::vector<float> fringeOffsets;      // one offset per fill vertex
    std::vector<uint16_t> lineFringeEdges;
    std::vector<float> lineFringeOffsets;
};

struct VectorSubShape {
    std::vector<VectorFillStyle> fills;
    std::vector<uint32_t> lineColours;
    std::vector<VectorPart> parts;
};

struct VectorItem {
    int32_t type = 0;  // 1 shape, 2 bitmap, other kinds kept empty
    int32_t id = 0;
    int32_t kept[4] = {};
    std::vector<VectorSubShape> subShapes;
    int32_t texture = -1;  // bitmap: its texture, or -1
    int32_t entry = -1;    // bitmap of format 8 on: the frame entry holding its image
    int32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;  // a bitmap decoded before format 8 (R, G, B, A), until its texture is made
};

struct VectorObject {
    int32_t shapeId = 0, shapeIndex = 0, depth = 0, clipDepth = 0;
    int32_t multiply[4] = {256, 256, 256, 256};  // colour byte order
    int32_t add[4] = {};
    int32_t fringeAdd[4] = {};  // the offsets for fringe vertices: no alpha offset
    float kept[4] = {};
    Matrix matrix;
};

struct VectorFrame {
    std::vector<VectorObject> objects;
    float bounds[4] = {};  // min x, max x, min y, max y (pixels)
};

struct VectorSpriteData {
    int32_t version = 4;
    std::vector<uint8_t> jpegTables;
    std::vector<VectorItem> items;
    int32_t keptWord = 0;
    float bounds[4] = {};
    int32_t width = 0, height = 0;
    std::vector<VectorFrame> frames;
    std::vector<std::vector<uint8_t>> masks;  // width x height bytes each, decoded from runs
    int32_t entryCount = 0;  // the sprite's frame entries that fills may name (format 8 on)
};

// The vector data read whole, bitmaps decoded but no texture made; false (nothing kept) for
// data that is damaged or ends early.
bool VectorSprite_Read(DataReader& reader, VectorSpriteData* data);
// The image of a bitmap item before format 8 from its data, alpha and palette blobs by the
// item's kind (JPEG with the shared tables, JPEG, JPEG with a zlib alpha plane, PNG, GIF,
// colour-mapped, direct), as R, G, B, A bytes with its size; empty for a kind without an image
// or data that does not decode.
std::vector<uint8_t> VectorSprite_DecodeBitmap(int32_t kind, int32_t width, int32_t height, const uint8_t* data, int64_t dataSize,
                                               const uint8_t* alpha, int64_t alphaSize, const uint8_t* palette, int64_t paletteSize,
                                               const std::vector<uint8_t>& jpegTables, int32_t* decodedWidth, int32_t* decodedHeight);
// A ramp's colour at a ratio (0-255), from its stops.
uint32_t VectorSprite_RampColour(const std::vector<std::pair<int32_t, uint32_t>>& stops, int32_t ratio);
// The textures of bitmaps and gradient ramps made, and freed.
void VectorSprite_MakeTextures(VectorSpriteData* data);
void VectorSprite_Free(VectorSpriteData* data);

// Parts with more vertices than this are refused when drawn (the transform scratch arrays).
constexpr int32_t kVectorMaxVertices = 65536;
// A tiled vector frame is drawn at most this many times (a scale near 0 would tile an area
// with more tiles than could ever be drawn).
constexpr int64_t kVectorMaxTiles = 65536;
