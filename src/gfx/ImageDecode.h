// Image decoding: PNG, JPEG and GIF data in memory become blocks of 32-bit
// pixels, 4 bytes R, G, B, A per pixel, rows from the top, no padding. libpng 1.6,
// libjpeg-turbo (the jpeg62 interface) and giflib 5.2 do the decoding; this module adds the
// bounded memory readers, the transformations, the conversion into RGBA, the one cached PNG
// decoding state with its halving for the texture scale, and the failure paths.
//
// Image data is outside input: every reader stops at the given size, and an image whose
// width or height is not in 1..kImageMaxDimension, or whose pixel count is above the pixel
// limit, is refused before its pixels are allocated (null, or false for PNG_ReadSize).
#pragma once

#include <cstdint>

// ---- size limits ----
// The largest width and height of a decoded image (the largest texture the back end makes).
constexpr int32_t kImageMaxDimension = 16384;
// The pixel limit at start: 16384 x 16384 pixels, 1 GiB of RGBA.
constexpr int64_t kImageDefaultPixelLimit = int64_t{kImageMaxDimension} * kImageMaxDimension;
// The largest width x height the decoders and the BMP reader accept; values below 1 are
// taken as 1. The fuzz target lowers it so that each run stays quick.
void ImageDecode_SetPixelLimit(int64_t pixels);
int64_t ImageDecode_GetPixelLimit();
// Whether the PNG reader checks chunk CRCs and the zlib checksum (on at start). The fuzz
// target switches it off so that damaged data reaches the library's deeper steps.
void ImageDecode_SetPngChecksums(bool check);
// True when width and height are in 1..kImageMaxDimension and their product is within the
// pixel limit (computed in 64 bits).
bool ImageDecode_SizeAllowed(int64_t width, int64_t height);

// ---- the texture scale ----
// The scale texture pages are reduced by when PNG_Decode halves (1 at start). The graphics
// built-in texture_global_scale sets it; it stores the value it is given.
void Graphics_SetTextureScale(int32_t scale);
int32_t Graphics_GetTextureScale();

// ---- GIF and JPEG ----
// Both answer a new block of width x height x 4 bytes from the memory manager (the caller
// frees it with QV_FREE), or null; width and height are written only when there is an image.

// The logical screen of the file, filled from the first image's raster read as if it
// covered the screen: index i of the screen takes raster byte i. Pixels past the raster and
// indices at or above the colour table's count are transparent black; the index named by a
// graphic control extension with its transparency flag set gets alpha 0, every other pixel
// alpha 0xFF. A file without any colour table gives a fully transparent black image. A file
// that does not open or read gives null without a message.
uint8_t* ReadGIF(const void* data, int64_t size, int32_t* width, int32_t* height);
// Grey becomes R = G = B, three components R, G, B, four components (CMYK) are copied as
// they are; alpha 0xFF for one and three. A fatal library error writes the library's message
// and a line feed to the standard error stream and raises it as a runtime error (VM_Error),
// then answers null (the error may be captured). Data that ends early decodes to the end of
// the data (the library's own end-of-data handling). Empty data, a header that cannot be
// read and an image over the size limits give null without a message.
uint8_t* ReadJPEG(const void* data, int64_t size, int32_t* width, int32_t* height);

// ---- PNG ----
// The PNG decoding state. PNG_Decode keeps one for the process (PNG_CurrentState, null while
// none is held); ReadPNG and PNG_ReadHeader work on any.
struct PngDecodeState {
    int32_t error = 0;              // 1 once decoding failed
    const uint8_t* data = nullptr;  // the PNG bytes (not owned)
    int64_t size = 0;               // their count: the reader never reads past it
    int32_t width = 0;
    int32_t height = 0;
    void* png = nullptr;            // the library's read structure (png_structp)
    void* info = nullptr;           // its info structure
    void* endInfo = nullptr;        // its end-info structure
    uint8_t* pixels = nullptr;      // owned: rowbytes x height bytes (memory manager)
    uint8_t** rows = nullptr;       // owned: one pointer per row into the pixels
    int64_t position = 0;           // the reader's position in data
};

// The pixels of the decoding state (R, G, B, A, 8 bits each, whatever the file's bit depth
// and colour type), or null with width and height -1. While a state is held the held image
// is answered, whatever data is passed, without halving. With halve set the image is halved
// in place while the texture scale d >= 2 and both sides are at least 2 (d halves each time).
// The pixels belong to the state: call PNG_Release when done with them.
uint8_t* PNG_Decode(const void* data, int64_t size, int32_t* width, int32_t* height, bool halve);
// Frees the decoding state with its library structures, pixels and row table; answers 0.
int PNG_Release();
// The image's size without decoding its pixels (also the held image's size, which it then
// releases); false with -1 sizes when the data is not a PNG that can be read. Leaves no
// state behind.
bool PNG_ReadSize(const void* data, int64_t size, int32_t* width, int32_t* height);
// The decoding steps behind PNG_Decode and PNG_ReadSize: ReadPNG reads the whole image,
// PNG_ReadHeader stops after the header and the transformation set-up. On failure they set
// the state's error flag, write "Not a PNG" (no signature) and "ReadPNG :: a PNG error
// occured" to DebugConsole, destroy the library structures and answer false.
bool ReadPNG(PngDecodeState* state);
bool PNG_ReadHeader(PngDecodeState* state);
// Destroys a state's library structures and frees its pixels and row table (the record
// itself stays with its owner).
void PNG_ClearState(PngDecodeState* state);
// The state now held, or null (tests and callers that only ask whether one exists).
PngDecodeState* PNG_CurrentState();

// Halves an image of w x h RGBA pixels in place into (w / 2) x (h / 2): each destination
// pixel is the per-channel average (rounded down) of a 2 x 2 source block placed by 16.16
// fixed-point steps. w and h must be at least 2.
void PNG_HalveImage(uint8_t* pixels, int32_t w, int32_t h);
