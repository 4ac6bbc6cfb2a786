// Writes the seed corpus of the vector sprite fuzz target with the vector data writer of the
// tests (tests/support/VectorData.h): solid, gradient and bitmap fills with fringes and lines,
// clips and colour transforms, format 8 frame entries, and the older format's bitmap kinds (JPEG
// with shared tables, JPEG with an alpha plane, PNG, GIF, colour-mapped, direct).
//
//   vector_sprite_seeds <folder>
#include <string>
#include <vector>

#include <zlib.h>

#include "SeedFiles.h"
#include "support/ImageFixtures.h"
#include "support/VectorData.h"

namespace {

// Builds a fixed list of named vector files in memory, which main passes to WriteSeedFiles.
// Seeds() describes shapes, fills and frames as plain structs, and Build turns one such
// description into the bytes of one file. The first files vary the drawing itself; the last seven
// draw the same square and differ in the bitmap record behind it and its shared tables.
struct Seed {
    std::string name;
    std::vector<uint8_t> bytes;
};

std::vector<Seed> Seeds()
{
    using namespace vectordata;
    using fixtures::Bytes;
    std::vector<Seed> seeds;
    Part fringed = Square(0, 0, 80);
    // Index pairs 0-1, 1-2, 2-3 and 3-0 close into a loop around the square; the offsets below
    // give one sign pair for each of its four corners.
    fringed.fringeEdges = {0, 1, 1, 2, 2, 3, 3, 0};
    fringed.fringeOffsets = {-1, -1, 1, -1, 1, 1, -1, 1};
    fringed.line = 0;
    fringed.lineVertices = {0, 0, 80, 0, 80, 4};
    fringed.lineTriangles = {0, 1, 2};
    Fill ramp{.type = 2, .gradientKind = 1, .stops = {{0, 0xFF0000FFu}, {128, 0x8000FF00u}, {255, 0xFFFF0000u}}};
    Shape solid{.id = 1, .lines = {0xFFFFFFFFu}, .parts = {fringed}};
    Shape shaded{.id = 2, .fills = {ramp}, .parts = {Square(0, 0, 160)}};
    // The clip sits at depth 1 and reaches to depth 3, so the tinted object at depth 2 falls
    // inside its range.
    Object clip{.shapeId = 1, .shapeIndex = 0, .depth = 1, .clipDepth = 3};
    Object tinted{.shapeId = 2, .shapeIndex = 1, .depth = 2, .multiply = {128, 256, 64, 256}, .add = {10, 0, -20, 0}};
    seeds.push_back({"shapes.vec", Build({solid, shaded}, {Frame{{clip, tinted}}, Frame{{Object{}}}})});
    seeds.push_back({"format-4.vec", Build({solid}, {Frame{{Object{}}}}, 640, 640, 4)});

    // Format 8: a gradient and a bitmap on frame entries.
    Fill onPage{.type = 2, .stops = {{0, 0xFF000000u}, {255, 0xFFFFFFFFu}}, .entry = 1};
    Fill picture{.type = 3, .bitmapFill = 0, .bitmapId = 5};
    Shape paged{.id = 3, .fills = {onPage, picture}, .parts = {Square(0, 0, 80), Square(100, 0, 80)}};
    // Points the second square at fills[1], the bitmap; its id 5 has to match the Bitmap passed to
    // Build below.
    paged.parts[1].fill = 1;
    seeds.push_back({"frame-entries.vec", Build({paged}, {Frame{{Object{.shapeId = 3, .shapeIndex = 1}}}}, 640, 640, 8,
                                                {Bitmap{.id = 5, .width = 4, .height = 4, .entry = 0}})});

    // The older format's bitmap kinds behind one bitmap fill each.
    Bytes rgba;
    for (int i = 0; i < 16; ++i) rgba.insert(rgba.end(), {0x20, 0x80, 0xF0, 0xFF});
    // 48 samples are 4 x 4 pixels of three components.
    const fixtures::JpegImage jpeg{.width = 4, .height = 4, .samples = Bytes(48, 0x60)};
    const Bytes split = fixtures::EncodeJPEGTablesFirst(jpeg);
    // Starts after the two-byte start marker and looks for the end marker FF D9 that closes the
    // tables. The encoder's output has to contain one, since the split below depends on it.
    size_t tablesEnd = 2;
    while (tablesEnd + 1 < split.size() && !(split[tablesEnd] == 0xFF && split[tablesEnd + 1] == 0xD9)) ++tablesEnd;
    // Steps over the end marker so that it stays with the tables: found at 300, the tables are
    // bytes 0 to 301 and the image starts at 302.
    tablesEnd += 2;
    Bytes plane(compressBound(16));
    // Goes in as the capacity and comes back as the compressed length, to which the plane is then
    // cut.
    uLongf planeSize = static_cast<uLongf>(plane.size());
    compress(plane.data(), &planeSize, Bytes(16, 0x80).data(), 16);
    plane.resize(planeSize);
    fixtures::GifImage gif{.screenWidth = 4, .screenHeight = 4, .globalColours = {{0xFF, 0, 0}, {0, 0, 0xFF}},
                           .frames = {{.width = 4, .height = 4, .indices = Bytes(16, 1)}}};
    struct Kind {
        const char* name;
        Bitmap bitmap;
        Bytes tables;
    } kinds[] = {
        {"kind-0-tables.vec", {.kind = 0, .data = Bytes(split.begin() + static_cast<long>(tablesEnd), split.end())},
         Bytes(split.begin(), split.begin() + static_cast<long>(tablesEnd))},
        {"kind-1-jpeg.vec", {.kind = 1, .data = fixtures::EncodeJPEG(jpeg)}, {}},
        {"kind-2-alpha.vec", {.kind = 2, .data = fixtures::EncodeJPEG(jpeg), .alpha = plane}, {}},
        {"kind-3-png.vec", {.kind = 3, .data = fixtures::EncodePNGRGBA(4, 4, rgba)}, {}},
        {"kind-4-gif.vec", {.kind = 4, .data = fixtures::EncodeGIF(gif)}, {}},
        {"kind-5-mapped.vec", {.kind = 5, .data = Bytes(16, 1), .palette = {1, 2, 3, 4, 0x10, 0x20, 0x30, 0xFF}}, {}},
        {"kind-6-direct.vec", {.kind = 6, .data = rgba}, {}},
    };
    Fill fill{.type = 3, .bitmapFill = 1, .bitmapId = 9};
    // 80 x 0.05 = 4, which relates the square's side to the bitmap's width.
    fill.matrix[0] = fill.matrix[4] = 0.05f;
    const Shape square{.id = 1, .fills = {fill}, .parts = {Square(0, 0, 80)}};
    for (Kind& k : kinds) {
        // The id has to equal the fill's bitmapId, or the square would not refer to this bitmap.
        k.bitmap.id = 9;
        k.bitmap.width = k.bitmap.height = 4;
        seeds.push_back({k.name, Build({square}, {Frame{{Object{.shapeId = 1, .shapeIndex = 1}}}}, 80, 80, 7, {k.bitmap}, k.tables)});
    }
    return seeds;
}

}  // namespace

int main(int argc, char** argv) { return WriteSeedFiles(argc, argv, "vector_sprite_seeds", "vector sprites", Seeds()); }
