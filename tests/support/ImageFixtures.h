// Small PNG, JPEG, GIF and BMP images for the image tests and the image fuzz target's seed
// corpus: PNG, JPEG and GIF through the libraries' own encoders (libpng, libjpeg, giflib's
// EGif*), BMP and damaged headers from hand-built bytes. No image files are checked in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fixtures {

using Bytes = std::vector<uint8_t>;

// ---- PNG ----
struct PngImage {
    int32_t width = 1;
    int32_t height = 1;
    int colourType = 6;  // 0 grey, 2 RGB, 3 palette, 4 grey + alpha, 6 RGBA
    int bitDepth = 8;
    bool interlace = false;
    // The rows as the PNG format packs them (samples of bitDepth bits, 16-bit samples most
    // significant byte first), top row first, each row ceil(width x channels x bitDepth / 8)
    // bytes.
    Bytes rows{};
    Bytes palette{};  // R, G, B triples (colour type 3)
    Bytes alphas{};   // the tRNS entries of a palette image (none when empty)
};
Bytes EncodePNG(const PngImage& image);
// An 8-bit RGBA PNG of width x height x 4 bytes.
Bytes EncodePNGRGBA(int32_t width, int32_t height, const Bytes& rgba);
// Pixels whose bytes follow a simple pattern (for decoders that must give them back).
Bytes PatternRGBA(int32_t width, int32_t height);
// The PNG signature and one IHDR chunk (correct CRC) claiming the size, then an empty IDAT
// and IEND: a header that reads while the image has no data.
Bytes PNGHeaderOnly(uint32_t width, uint32_t height, int bitDepth = 8, int colourType = 6);
// A PNG chunk: length, type, data, CRC.
Bytes PNGChunk(const char type[4], const Bytes& data);

// ---- JPEG ----
struct JpegImage {
    int32_t width = 1;
    int32_t height = 1;
    int components = 3;  // 1 grey, 3 RGB, 4 CMYK
    int quality = 100;
    bool progressive = false;
    Bytes samples{};       // width x height x components, top row first
};
Bytes EncodeJPEG(const JpegImage& image);
// The image's tables as a tables-only datastream, followed by the image without them.
Bytes EncodeJPEGTablesFirst(const JpegImage& image);
// A progressive grey 8 x 8 image of more than 500 scans (every coefficient sent in its own
// scan, then refined bit by bit).
Bytes EncodeJPEGManyScans();
// The data with the frame header's height and width replaced (the first SOFn marker).
Bytes PatchJPEGSize(Bytes jpeg, uint16_t width, uint16_t height);

// ---- GIF ----
struct GifColour {
    uint8_t r, g, b;
};
struct GifFrame {
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 1;
    int32_t height = 1;
    bool interlace = false;
    std::vector<GifColour> localColours{};  // a power of two entries, or none
    Bytes indices{};                        // width x height, top row first
    int controlFlags = -1;                // a graphic control block before the frame when >= 0
    uint8_t transparentIndex = 0;
};
struct GifImage {
    int32_t screenWidth = 1;
    int32_t screenHeight = 1;
    std::vector<GifColour> globalColours{};  // a power of two entries, or none
    std::vector<GifFrame> frames{};
};
Bytes EncodeGIF(const GifImage& image);
// A screen descriptor claiming the size (no colour table), then the trailer.
Bytes GIFHeaderOnly(uint16_t width, uint16_t height);

// ---- BMP ----
struct BmpImage {
    int32_t width = 1;
    int32_t height = 1;
    int bits = 24;     // 8, 24 or 32
    Bytes pixels{};      // top row first, unpadded: width x bits / 8 bytes a row
    Bytes palette{};     // 8 bits: B, G, R, 0 entries
    uint32_t coloursUsed = 0;
};
// A BMP file: 14-byte file header, 40-byte info header, the colour table, then the rows
// bottom row first, each padded to a multiple of 4 bytes.
Bytes EncodeBMP(const BmpImage& image);

// ---- the seed corpus ----
struct NamedImage {
    std::string name;
    Bytes bytes;
};
// Every fixture above in a small valid form, named by what it shows.
std::vector<NamedImage> SeedImages();

}  // namespace fixtures
