#include "gfx/ImageDecode.h"

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>

#include "platform/Console.h"
#include "platform/MemoryManager.h"
#include "vm/RuntimeError.h"

namespace {

int64_t g_pixelLimit = kImageDefaultPixelLimit;
int32_t g_textureScale = 1;
bool g_pngChecksums = true;
PngDecodeState* g_pngState = nullptr;

// A block of the memory manager that is freed when the scope ends unless it is handed on.
class ScopedBlock {
public:
    explicit ScopedBlock(void* block = nullptr) : m_block(static_cast<uint8_t*>(block)) {}
    ~ScopedBlock() { QV_FREE(m_block); }
    ScopedBlock(const ScopedBlock&) = delete;
    ScopedBlock& operator=(const ScopedBlock&) = delete;
    uint8_t* Get() const { return m_block; }
    uint8_t* Release()
    {
        uint8_t* block = m_block;
        m_block = nullptr;
        return block;
    }

private:
    uint8_t* m_block;
};

// ---- GIF ----

// The read position of giflib's memory reader; it never reads past the size.
struct GifSource {
    const uint8_t* data;
    int64_t size;
    int64_t position;
};

int GifRead(GifFileType* gif, GifByteType* out, int count)
{
    auto* source = static_cast<GifSource*>(gif->UserData);
    if (count <= 0 || source->position >= source->size) return 0;
    const int64_t n = std::min<int64_t>(count, source->size - source->position);
    std::memcpy(out, source->data + source->position, static_cast<size_t>(n));
    source->position += n;
    return static_cast<int>(n);
}

// What the first image of a GIF gives the screen: the pixels written so far (row after row
// of the screen, index i of the screen from raster byte i) by the colour table and the
// transparent index.
struct GifScreen {
    uint8_t* pixels;       // screen width x height x 4 bytes, zero-filled
    int64_t pixelCount;    // screen width x height
    int transparent = -1;  // from the graphic control extensions before the first image
    const ColorMapObject* colours = nullptr;
};

void GifPutLine(GifScreen& screen, const GifByteType* line, int64_t firstIndex, int32_t count)
{
    if (screen.colours == nullptr || firstIndex >= screen.pixelCount) return;
    const int64_t n = std::min<int64_t>(count, screen.pixelCount - firstIndex);
    const int colourCount = screen.colours->ColorCount;
    const GifColorType* table = screen.colours->Colors;
    uint8_t* out = screen.pixels + firstIndex * 4;
    for (int64_t k = 0; k < n; ++k, out += 4) {
        const int index = line[k];
        if (index >= colourCount) continue;  // no colour: stays transparent black
        out[0] = table[index].Red;
        out[1] = table[index].Green;
        out[2] = table[index].Blue;
        out[3] = index == screen.transparent ? 0 : 0xFF;
    }
}

// Reads every record of the file as DGifSlurp does (every image's pixels are decoded, so
// damage anywhere fails the read), but line by line through one line buffer, so that no
// raster is allocated at the size an image descriptor claims. The first image's lines go
// straight to the screen. False when the file does not read or holds no image.
bool GifReadRecords(GifFileType* gif, GifScreen& screen)
{
    static const int kInterlacedOffset[] = {0, 4, 2, 1};
    static const int kInterlacedJumps[] = {8, 8, 4, 2};
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    do {
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) return false;
        switch (type) {
        case IMAGE_DESC_RECORD_TYPE: {
            if (DGifGetImageDesc(gif) == GIF_ERROR) return false;
            const int32_t width = gif->Image.Width;
            const int32_t height = gif->Image.Height;
            if (width <= 0 || height <= 0 || width > INT_MAX / height) return false;
            const bool first = gif->ImageCount == 1;
            if (first) {
                const ColorMapObject* local = gif->SavedImages[0].ImageDesc.ColorMap;
                screen.colours = local != nullptr ? local : gif->SColorMap;
                if (screen.colours != nullptr && (screen.colours->Colors == nullptr || screen.colours->ColorCount < 0))
                    screen.colours = nullptr;
            }
            ScopedBlock line(QV_ALLOC(static_cast<size_t>(width), false));
            auto readLine = [&](int32_t row) {
                if (DGifGetLine(gif, line.Get(), width) == GIF_ERROR) return false;
                if (first) GifPutLine(screen, line.Get(), int64_t{row} * width, width);
                return true;
            };
            if (gif->Image.Interlace) {
                for (int pass = 0; pass < 4; ++pass)
                    for (int32_t row = kInterlacedOffset[pass]; row < height; row += kInterlacedJumps[pass])
                        if (!readLine(row)) return false;
            } else {
                for (int32_t row = 0; row < height; ++row)
                    if (!readLine(row)) return false;
            }
            break;
        }
        case EXTENSION_RECORD_TYPE: {
            int function = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif, &function, &block) == GIF_ERROR) return false;
            // A graphic control block before the first image: the last with its
            // transparency flag set names the transparent index.
            if (block != nullptr && gif->ImageCount == 0 && function == GRAPHICS_EXT_FUNC_CODE && block[0] == 4 &&
                (block[1] & 1) != 0)
                screen.transparent = block[4];
            for (;;) {
                if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return false;
                if (block == nullptr) break;
            }
            break;
        }
        default:
            break;
        }
    } while (type != TERMINATE_RECORD_TYPE);
    return gif->ImageCount > 0;
}

// ---- JPEG ----

// Progressive files with absurd scan counts take a very long time to decode; real files
// have about ten scans.
constexpr int kJpegMaxScans = 500;
// What the library may allocate for whole-image buffers (progressive coefficients).
constexpr long kJpegMemoryLimit = 1L << 30;

struct JpegContext {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr errorManager;
    jpeg_progress_mgr progress;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    bool created;
    bool fatal;        // a fatal library error: message holds its text
    uint8_t* row;      // width x components bytes
    uint8_t* result;   // width x height x 4 bytes
    int32_t width;
    int32_t height;
};

JpegContext* ContextOf(j_common_ptr cinfo) { return reinterpret_cast<JpegContext*>(cinfo->client_data); }

[[noreturn]] void JpegFail(JpegContext* context)
{
    std::fprintf(stderr, "%s\n", context->message);
    context->fatal = true;
    std::longjmp(context->jump, 1);
}

// The library's fatal-error routine: the message, then back to JpegDecode.
[[noreturn]] void JpegErrorExit(j_common_ptr cinfo)
{
    JpegContext* context = ContextOf(cinfo);
    (*cinfo->err->format_message)(cinfo, context->message);
    JpegFail(context);
}

void JpegProgress(j_common_ptr cinfo)
{
    if (!cinfo->is_decompressor) return;
    const int scan = reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number;
    if (scan > kJpegMaxScans) {
        JpegContext* context = ContextOf(cinfo);
        std::snprintf(context->message, sizeof context->message, "Scan number %d exceeds maximum scans (%d)", scan,
                      kJpegMaxScans);
        JpegFail(context);
    }
}

void JpegConvertRow(const uint8_t* in, uint8_t* out, int32_t width, int components)
{
    switch (components) {
    case 1:
        for (int32_t x = 0; x < width; ++x, out += 4) {
            out[0] = out[1] = out[2] = in[x];
            out[3] = 0xFF;
        }
        break;
    case 3:
        for (int32_t x = 0; x < width; ++x, in += 3, out += 4) {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
            out[3] = 0xFF;
        }
        break;
    case 4:
        std::memcpy(out, in, static_cast<size_t>(width) * 4);
        break;
    default:
        break;  // other component counts leave the row transparent black
    }
}

// The decode with the library's fatal errors landing on the setjmp here. Everything it
// changes lives in the context, which the caller cleans up. True with the result set,
// false for no image (fatal set when a library error ended it).
bool JpegDecode(JpegContext* context, const uint8_t* data, int64_t size)
{
    if (setjmp(context->jump) != 0) return false;
    jpeg_decompress_struct* cinfo = &context->cinfo;
    jpeg_create_decompress(cinfo);
    context->created = true;
    cinfo->client_data = context;
    cinfo->mem->max_memory_to_use = kJpegMemoryLimit;
    context->progress.progress_monitor = JpegProgress;
    cinfo->progress = &context->progress;
    // The library's memory source: it stops at the size, supplying an end-of-image marker
    // when the data ends early.
    jpeg_mem_src(cinfo, data, static_cast<unsigned long>(size));

    int header = JPEG_HEADER_TABLES_ONLY;
    while ((header = jpeg_read_header(cinfo, FALSE)) == JPEG_HEADER_TABLES_ONLY) {
    }
    if (header != JPEG_HEADER_OK) return false;
    if (!ImageDecode_SizeAllowed(cinfo->image_width, cinfo->image_height)) return false;

    jpeg_start_decompress(cinfo);
    const int32_t width = static_cast<int32_t>(cinfo->output_width);
    const int32_t height = static_cast<int32_t>(cinfo->output_height);
    const int components = cinfo->output_components;
    if (!ImageDecode_SizeAllowed(width, height) || components <= 0) {
        jpeg_abort_decompress(cinfo);
        return false;
    }
    context->width = width;
    context->height = height;
    context->row = static_cast<uint8_t*>(QV_ALLOC(static_cast<size_t>(width) * static_cast<size_t>(components), false));
    context->result = static_cast<uint8_t*>(QV_ALLOC(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, true));
    while (cinfo->output_scanline < cinfo->output_height) {
        const JDIMENSION y = cinfo->output_scanline;
        JSAMPROW row = context->row;
        if (jpeg_read_scanlines(cinfo, &row, 1) != 1) break;
        JpegConvertRow(context->row, context->result + static_cast<size_t>(y) * static_cast<size_t>(width) * 4, width,
                       components);
    }
    if (cinfo->output_scanline < cinfo->output_height) {
        jpeg_abort_decompress(cinfo);
    } else {
        jpeg_finish_decompress(cinfo);
    }
    return true;
}

// ---- PNG ----

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// libpng's reader over the state's bytes: a request that goes past the end is a read error.
void PngRead(png_structp png, png_bytep out, size_t count)
{
    auto* state = static_cast<PngDecodeState*>(png_get_io_ptr(png));
    if (state->position < 0 || state->position > state->size ||
        count > static_cast<uint64_t>(state->size - state->position))
        png_error(png, "Read Error");
    std::memcpy(out, state->data + state->position, count);
    state->position += static_cast<int64_t>(count);
}

void PngDestroyLibrary(PngDecodeState* state)
{
    png_structp png = static_cast<png_structp>(state->png);
    png_infop info = static_cast<png_infop>(state->info);
    png_infop endInfo = static_cast<png_infop>(state->endInfo);
    if (png != nullptr) png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, endInfo != nullptr ? &endInfo : nullptr);
    state->png = state->info = state->endInfo = nullptr;
}

void PngFreePixels(PngDecodeState* state)
{
    QV_FREE(state->rows);
    QV_FREE(state->pixels);
    state->rows = nullptr;
    state->pixels = nullptr;
}

bool PngFail(PngDecodeState* state)
{
    state->error = 1;
    DebugConsole->Output("ReadPNG :: a PNG error occured");
    PngDestroyLibrary(state);
    PngFreePixels(state);
    return false;
}

// ReadPNG's steps; with readImage clear it stops after the info update (PNG_ReadHeader).
bool PngReadSteps(PngDecodeState* state, bool readImage)
{
    if (state->data == nullptr || state->size < 8 || std::memcmp(state->data, kPngSignature, 8) != 0) {
        DebugConsole->Output("Not a PNG");
        return PngFail(state);
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) return PngFail(state);
    state->png = png;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) return PngFail(state);
    state->info = info;
    png_infop endInfo = png_create_info_struct(png);
    if (endInfo == nullptr) return PngFail(state);
    state->endInfo = endInfo;
    // Everything the steps change lives in the state, so nothing local is read after a jump.
    if (setjmp(png_jmpbuf(png)) != 0) return PngFail(state);

    png_set_user_limits(png, kImageMaxDimension, kImageMaxDimension);
    if (!g_pngChecksums) {
        png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
#ifdef PNG_IGNORE_ADLER32
        png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
    }
    state->position = 8;
    png_set_read_fn(png, state, PngRead);
    png_set_sig_bytes(png, 8);
    png_read_info(png, info);

    const int bitDepth = png_get_bit_depth(png, info);
    const int colourType = png_get_color_type(png, info);
    bool paletteAlpha = false;
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        png_bytep alphas = nullptr;
        int count = 0;
        png_color_16p colour = nullptr;
        paletteAlpha = png_get_tRNS(png, info, &alphas, &count, &colour) != 0 && count != 0;
    }
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    if ((colourType == PNG_COLOR_TYPE_PALETTE && !paletteAlpha) || colourType == PNG_COLOR_TYPE_GRAY ||
        colourType == PNG_COLOR_TYPE_RGB)
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);

    png_uint_32 width = 0, height = 0;
    int depth = 0, type = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &type, nullptr, nullptr, nullptr);
    state->width = static_cast<int32_t>(width);
    state->height = static_cast<int32_t>(height);
    if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    // Every image comes out as 8-bit R, G, B, A: 16-bit channels are cut to 8 bits and grey
    // below 8 bits is widened; interlaced images are assembled by the library.
    if (bitDepth == 16) png_set_strip_16(png);
    if (colourType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
    png_set_interlace_handling(png);
    if (!ImageDecode_SizeAllowed(width, height)) png_error(png, "Image is larger than the size limit");

    png_read_update_info(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    if (rowBytes != static_cast<size_t>(width) * 4) png_error(png, "Rows are not 4 bytes per pixel");
    if (!readImage) return true;

    if (state->pixels == nullptr) state->pixels = static_cast<uint8_t*>(QV_ALLOC(rowBytes * height, false));
    QV_FREE(state->rows);
    state->rows = static_cast<uint8_t**>(QV_ALLOC(sizeof(uint8_t*) * height, false));
    for (png_uint_32 r = 0; r < height; ++r) state->rows[r] = state->pixels + r * rowBytes;
    png_read_image(png, state->rows);
    return true;
}

void PngFreeState(PngDecodeState* state)
{
    if (state == nullptr) return;
    PngDestroyLibrary(state);
    PngFreePixels(state);
    delete state;
}

PngDecodeState* PngNewState(const void* data, int64_t size)
{
    auto* state = new PngDecodeState;
    state->data = static_cast<const uint8_t*>(data);
    state->size = std::max<int64_t>(size, 0);
    return state;
}

void SetSize(int32_t* width, int32_t* height, int32_t w, int32_t h)
{
    if (width != nullptr) *width = w;
    if (height != nullptr) *height = h;
}

}  // namespace

// ---- size limits and the texture scale ----

void ImageDecode_SetPngChecksums(bool check) { g_pngChecksums = check; }

void ImageDecode_SetPixelLimit(int64_t pixels) { g_pixelLimit = std::max<int64_t>(pixels, 1); }
int64_t ImageDecode_GetPixelLimit() { return g_pixelLimit; }

bool ImageDecode_SizeAllowed(int64_t width, int64_t height)
{
    return width >= 1 && height >= 1 && width <= kImageMaxDimension && height <= kImageMaxDimension &&
           width * height <= g_pixelLimit;
}

void Graphics_SetTextureScale(int32_t scale) { g_textureScale = scale; }
int32_t Graphics_GetTextureScale() { return g_textureScale; }

// ---- GIF ----

uint8_t* ReadGIF(const void* data, int64_t size, int32_t* width, int32_t* height)
{
    if (data == nullptr || size <= 0) return nullptr;
    GifSource source{static_cast<const uint8_t*>(data), size, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&source, GifRead, &error);
    if (gif == nullptr) return nullptr;
    const int32_t screenWidth = gif->SWidth;
    const int32_t screenHeight = gif->SHeight;
    if (!ImageDecode_SizeAllowed(screenWidth, screenHeight)) {
        DGifCloseFile(gif, &error);
        return nullptr;
    }
    const int64_t pixelCount = int64_t{screenWidth} * screenHeight;
    ScopedBlock pixels(QV_ALLOC(static_cast<size_t>(pixelCount) * 4, true));
    GifScreen screen{pixels.Get(), pixelCount};
    const bool read = GifReadRecords(gif, screen);
    DGifCloseFile(gif, &error);
    if (!read) return nullptr;
    SetSize(width, height, screenWidth, screenHeight);
    return pixels.Release();
}

// ---- JPEG ----

uint8_t* ReadJPEG(const void* data, int64_t size, int32_t* width, int32_t* height)
{
    if (data == nullptr || size <= 0) return nullptr;
    auto* context = static_cast<JpegContext*>(QV_ALLOC(sizeof(JpegContext), true));
    context->cinfo.err = jpeg_std_error(&context->errorManager);
    context->errorManager.error_exit = JpegErrorExit;
    // The error routine finds the context through client_data, which creation keeps.
    context->cinfo.client_data = context;
    const bool decoded = JpegDecode(context, static_cast<const uint8_t*>(data), size);
    if (context->created) jpeg_destroy_decompress(&context->cinfo);
    QV_FREE(context->row);
    uint8_t* result = context->result;
    const int32_t w = context->width, h = context->height;
    const bool fatal = context->fatal;
    char message[JMSG_LENGTH_MAX];
    std::memcpy(message, context->message, sizeof message);
    message[sizeof message - 1] = '\0';
    QV_FREE(context);
    if (!decoded) {
        QV_FREE(result);
        if (fatal) VM_RaiseText(message);
        return nullptr;
    }
    SetSize(width, height, w, h);
    return result;
}

// ---- PNG ----

bool ReadPNG(PngDecodeState* state) { return state != nullptr && PngReadSteps(state, true); }
bool PNG_ReadHeader(PngDecodeState* state) { return state != nullptr && PngReadSteps(state, false); }
PngDecodeState* PNG_CurrentState() { return g_pngState; }

void PNG_ClearState(PngDecodeState* state)
{
    if (state == nullptr) return;
    PngDestroyLibrary(state);
    PngFreePixels(state);
}

void PNG_HalveImage(uint8_t* pixels, int32_t w, int32_t h)
{
    if (pixels == nullptr || w < 2 || h < 2) return;
    const int32_t w2 = w / 2, h2 = h / 2;
    const int64_t stepX = int64_t{w} * 65536 / w2;
    const int64_t stepY = int64_t{h} * 65536 / h2;
    const size_t stride = static_cast<size_t>(w) * 4;
    uint8_t* out = pixels;
    int64_t accumulatedY = 0;
    for (int32_t y = 0; y < h2; ++y, accumulatedY += stepY) {
        const int64_t sy = accumulatedY >> 16;
        int64_t accumulatedX = 0;
        for (int32_t x = 0; x < w2; ++x, accumulatedX += stepX, out += 4) {
            const int64_t sx = accumulatedX >> 16;
            const uint8_t* p00 = pixels + static_cast<size_t>(sy) * stride + static_cast<size_t>(sx) * 4;
            const uint8_t* p01 = p00 + 4;
            const uint8_t* p10 = p00 + stride;
            const uint8_t* p11 = p10 + 4;
            uint8_t average[4];
            for (int c = 0; c < 4; ++c) average[c] = static_cast<uint8_t>((p00[c] + p01[c] + p10[c] + p11[c]) / 4);
            std::memcpy(out, average, 4);
        }
    }
}

uint8_t* PNG_Decode(const void* data, int64_t size, int32_t* width, int32_t* height, bool halve)
{
    if (g_pngState == nullptr) {
        PngDecodeState* state = PngNewState(data, size);
        g_pngState = state;
        if (!ReadPNG(state)) {
            PngFreeState(state);
            g_pngState = nullptr;
            SetSize(width, height, -1, -1);
            return nullptr;
        }
        for (int32_t d = halve ? g_textureScale : 1; d >= 2; d /= 2) {
            if (state->width < 2 || state->height < 2) break;
            PNG_HalveImage(state->pixels, state->width, state->height);
            state->width /= 2;
            state->height /= 2;
        }
    }
    SetSize(width, height, g_pngState->width, g_pngState->height);
    return g_pngState->pixels;
}

int PNG_Release()
{
    PngFreeState(g_pngState);
    g_pngState = nullptr;
    return 0;
}

bool PNG_ReadSize(const void* data, int64_t size, int32_t* width, int32_t* height)
{
    if (g_pngState == nullptr) {
        PngDecodeState* state = PngNewState(data, size);
        g_pngState = state;
        if (!PNG_ReadHeader(state)) {
            PngFreeState(state);
            g_pngState = nullptr;
            SetSize(width, height, -1, -1);
            return false;
        }
    }
    SetSize(width, height, g_pngState->width, g_pngState->height);
    PNG_Release();
    return true;
}
