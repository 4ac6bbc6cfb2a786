/*
 * Records surfaces as the frames of an animated GIF and writes the result through giflib into a
 * memory buffer. Opening takes a slot in g_recordings and ties a giflib handle to a buffer by
 * putting the buffer's id in UserData. Adding a surface turns its pixels into palette indices, by
 * the fixed palette or by NeuQuant, and keeps them as a saved image on the handle. The frames are
 * encoded only on saving: Encode streams them into the buffer, closes the handle and empties the
 * slot, so an id is good for one save. The state is global and has no locking.
 */
#include "builtins/GifRecorder.h"

#include <gif_lib.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "builtins/BuiltinSupport.h"
#include "data/Buffer.h"
#include "data/Buffers.h"
#include "gfx/Surfaces.h"
#include "gfx/TextureTable.h"
#include "platform/MemoryManager.h"
#include "render/RenderBackend.h"
#include "vm/RuntimeError.h"

namespace {

// Only the starting size; a recording's encoded length is known from the buffer's position, not
// from this.
constexpr int32_t kOutputBufferSize = 16384;
constexpr int32_t kBufferGrow = 1;
constexpr int kColours = 256;

// Indexed by recording id. A null entry is a free slot, which TakeSlot hands out again, so an id
// can come to mean another recording.
GifFileType** g_recordings = nullptr;
int32_t g_recordingCount = 0;
int g_gifError = 0;  // giflib's code of the last open

// ---- the fixed palette ----

GifColorType FixedColour(int index)
{
    // The index is packed as three bits of red, three of green and two of blue. Each level maps to
    // the middle of its range: index 0 gives 15, 15, 31 and index 255 gives 239, 239, 223.
    // Gif_FixedPaletteIndex is the inverse, so the two must keep the same packing.
    const int r = index >> 5, g = (index >> 2) & 7, b = index & 3;
    return GifColorType{static_cast<GifByteType>((r + 0.5) * 255 / 8), static_cast<GifByteType>((g + 0.5) * 255 / 8),
                        static_cast<GifByteType>((b + 0.5) * 255 / 4)};
}

// The caller owns the new map. giflib copies the colours, so the local array may go out of scope.
ColorMapObject* FixedPalette()
{
    GifColorType colours[kColours];
    for (int k = 0; k < kColours; ++k) colours[k] = FixedColour(k);
    return GifMakeMapObject(kColours, colours);
}

// ---- NeuQuant, in doubles, with black, white and the background reserved ----

constexpr int kNetSize = 256;
// Entries 0, 1 and 2 hold black, white and the background. Training never moves them, so these
// colours stay exact in the palette.
constexpr int kSpecials = 3;
constexpr int kBackground = 2;
constexpr int kCutNetSize = kNetSize - kSpecials;
constexpr int kMaxNetPos = kNetSize - 1;
constexpr int kCycles = 100;
constexpr int kRadiusBiasShift = 6;
constexpr int kInitBiasRadius = 2048;
constexpr int kRadiusDec = 30;
constexpr int kInitAlpha = 1024;
constexpr double kGamma = 1024.0;
constexpr double kBeta = 1.0 / 1024.0;
constexpr double kBetaGamma = kBeta * kGamma;
constexpr int kPrimes[4] = {499, 491, 487, 503};

// A one-dimensional net of 256 colours that is pulled towards the sampled pixels. The calls must
// run in the order Init, Learn, Unbias, BuildIndex, and only then Search: each step reads what the
// one before it left.
struct NeuQuant {
    double network[kNetSize][3];  // blue, green, red
    double bias[kNetSize];
    double freq[kNetSize];
    int colormap[kNetSize][4];  // blue, green, red, network index
    int netindex[256];

    void Init()
    {
        for (int i = 0; i < kNetSize; ++i) {
            // The trainable entries start as a grey ramp, from 0 at entry 3 to about 254 at entry
            // 255. The reserved ones start at 0, and entry 1 is made white after the loop.
            const double v = i < kSpecials ? 0.0 : (i - kSpecials) * 255.0 / kCutNetSize;
            network[i][0] = network[i][1] = network[i][2] = v;
            freq[i] = 1.0 / kNetSize;
            bias[i] = 0.0;
        }
        network[1][0] = network[1][1] = network[1][2] = 255.0;
    }

    // Exact comparison is enough here, as the reserved entries hold whole byte values that are
    // never adjusted.
    int SpecialFind(double b, double g, double r) const
    {
        for (int i = 0; i < kSpecials; ++i)
            if (network[i][0] == b && network[i][1] == g && network[i][2] == r) return i;
        return -1;
    }

    // Picks the entry to train for a colour. The plain nearest entry only has its frequency raised
    // and its bias lowered; the one returned is nearest after the bias is subtracted, which lets
    // seldom chosen entries win and keeps the net from crowding around a few common colours.
    int Contest(double b, double g, double r)
    {
        double bestd = 3.4028234663852886e38, bestbiasd = bestd;
        int bestpos = -1, bestbiaspos = -1;
        for (int i = kSpecials; i < kNetSize; ++i) {
            const double* n = network[i];
            const double dist = std::fabs(n[0] - b) + std::fabs(n[1] - g) + std::fabs(n[2] - r);
            if (dist < bestd) {
                bestd = dist;
                bestpos = i;
            }
            const double biasdist = dist - bias[i];
            if (biasdist < bestbiasd) {
                bestbiasd = biasdist;
                bestbiaspos = i;
            }
            freq[i] -= kBeta * freq[i];
            // An entry at the starting frequency gains about 1/256 of bias a sample, while being
            // nearest costs kBetaGamma, which is 1. Being nearest once in 256 samples therefore
            // about breaks even.
            bias[i] += kBetaGamma * freq[i];
        }
        freq[bestpos] += kBeta;
        bias[bestpos] -= kBetaGamma;
        return bestbiaspos;
    }

    // Shifts an entry by the fraction a of its distance to the colour: 1 lands on it, 0 leaves it
    // alone.
    void Move(int i, double a, double b, double g, double r)
    {
        double* n = network[i];
        n[0] -= a * (n[0] - b);
        n[1] -= a * (n[1] - g);
        n[2] -= a * (n[2] - r);
    }

    // Pulls the entries on both sides of i along with it, less the further away they are. With rad
    // 32 the direct neighbours get the full alpha, and the last ones, 31 places off, get 124/1024
    // of it. rad must not be 0, as it is divided by.
    void AlterNeigh(double alpha, int rad, int i, double b, double g, double r)
    {
        // Both bounds are exclusive, so the lowest entry reached is kSpecials and the highest is
        // kNetSize - 1.
        const int lo = i - rad < kSpecials - 1 ? kSpecials - 1 : i - rad;
        const int hi = i + rad > kNetSize ? kNetSize : i + rad;
        int j = i + 1, k = i - 1, q = 0;
        while (j < hi || k > lo) {
            const double a = alpha * (rad * rad - q * q) / (rad * rad);
            ++q;
            if (j < hi) Move(j++, a, b, g, r);
            if (k > lo) Move(k--, a, b, g, r);
        }
    }

    // Trains the net on count / sampleFactor pixels. Needs count to be at least the largest prime,
    // which Gif_Quantise checks, so that a step never passes the end more than once.
    void Learn(const uint32_t* pixels, int32_t count, int sampleFactor)
    {
        // The larger the sample factor, the slower alpha decays: 30 for a factor of 1, 33 for 10,
        // 39 for 30.
        const int alphadec = 30 + (sampleFactor - 1) / 3;
        const int samplepixels = count / sampleFactor;
        // At least one sample between the adjustments: fewer than 100 samples would give 0.
        const int delta = samplepixels / kCycles > 0 ? samplepixels / kCycles : 1;
        int alpha = kInitAlpha;
        int biasRadius = kInitBiasRadius;
        int rad = biasRadius >> kRadiusBiasShift;
        if (rad <= 1) rad = 0;
        int step = kPrimes[3];
        // A prime step that does not divide count visits each pixel once before it repeats,
        // spreading the samples over the image. For 998 pixels 499 divides the count and would
        // alternate between two positions, so 491 is taken.
        for (int k = 0; k < 3; ++k)
            if (count % kPrimes[k] != 0) {
                step = kPrimes[k];
                break;
            }
        int64_t pos = 0;
        for (int i = 0; i < samplepixels;) {
            const uint32_t p = pixels[pos];
            const double b = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, r = p & 0xFF;
            // The first pixel stands for the background. It is stored before the search below, so
            // it matches a reserved entry and trains nothing.
            if (i == 0) {
                network[kBackground][0] = b;
                network[kBackground][1] = g;
                network[kBackground][2] = r;
            }
            int j = SpecialFind(b, g, r);
            if (j < 0) j = Contest(b, g, r);
            if (j >= kSpecials) {
                const double a = static_cast<double>(alpha) / kInitAlpha;
                Move(j, a, b, g, r);
                if (rad > 0) AlterNeigh(a, rad, j, b, g, r);
            }
            pos += step;
            while (pos >= count) pos -= count;
            ++i;
            if (i % delta == 0) {
                // Integer steps: with a sample factor of 10 alpha goes from 1024 to 993 and
                // biasRadius from 2048 to 1980, which makes rad 30 instead of 32. Once alpha is
                // below alphadec the quotient is 0 and it stops shrinking, so it does not reach 0.
                alpha -= alpha / alphadec;
                biasRadius -= biasRadius / kRadiusDec;
                rad = biasRadius >> kRadiusBiasShift;
                // A radius of 1 has no neighbours within its exclusive bounds; 0 makes the caller
                // skip AlterNeigh.
                if (rad <= 1) rad = 0;
            }
        }
    }

    // Rounds the trained doubles to bytes, clamped to 0..255. The clamp matters to BuildIndex,
    // which uses the green value as an index into netindex.
    void Unbias()
    {
        for (int i = 0; i < kNetSize; ++i) {
            for (int c = 0; c < 3; ++c) {
                int v = static_cast<int>(0.5 + network[i][c]);
                colormap[i][c] = v < 0 ? 0 : (v > 255 ? 255 : v);
            }
            colormap[i][3] = i;
        }
    }

    // Sorts colormap by green with a selection sort and fills netindex with a starting position
    // for each green value. This reorders the entries, so palette positions are only final
    // afterwards.
    void BuildIndex()
    {
        int previous = 0, start = 0;
        for (int i = 0; i < kNetSize; ++i) {
            int smallpos = i, smallval = colormap[i][1];
            for (int j = i + 1; j < kNetSize; ++j)
                if (colormap[j][1] < smallval) {
                    smallpos = j;
                    smallval = colormap[j][1];
                }
            if (smallpos != i)
                for (int c = 0; c < 4; ++c) std::swap(colormap[i][c], colormap[smallpos][c]);
            // A new green value closes the run before it. If the sorted greens begin 0, 0, 0, 5,
            // then at i = 3 netindex[0] becomes 1, the middle of the run, and netindex[1] to
            // netindex[4] become 3, the next entry above.
            if (smallval != previous) {
                netindex[previous] = (start + i) >> 1;
                for (int j = previous + 1; j < smallval; ++j) netindex[j] = i;
                previous = smallval;
                start = i;
            }
        }
        netindex[previous] = (start + kMaxNetPos) >> 1;
        for (int j = previous + 1; j < 256; ++j) netindex[j] = kMaxNetPos;
    }

    // Returns the position in the sorted colormap with the smallest sum of channel differences. It
    // walks outwards from netindex[g], i upwards and j downwards, and ends a direction once the
    // green difference alone is no better than the best found.
    int Search(int b, int g, int r) const
    {
        // Above the largest possible distance of 765, so the first entry looked at is always
        // accepted and best does not stay -1.
        int bestd = 1000, best = -1;
        int i = netindex[g], j = i - 1;
        while (i < kNetSize || j >= 0) {
            if (i < kNetSize) {
                const int* p = colormap[i];
                int dist = p[1] - g;
                // Green only grows in this direction, so no later entry can be nearer; setting i
                // to the end stops this half while the other goes on.
                if (dist >= bestd) {
                    i = kNetSize;
                } else {
                    if (dist < 0) dist = -dist;
                    dist += std::abs(p[0] - b);
                    if (dist < bestd) {
                        // Red is added only if green and blue together still beat the best.
                        dist += std::abs(p[2] - r);
                        if (dist < bestd) {
                            bestd = dist;
                            best = i;
                        }
                    }
                    ++i;
                }
            }
            if (j >= 0) {
                const int* p = colormap[j];
                int dist = g - p[1];
                if (dist >= bestd) {
                    j = -1;
                } else {
                    if (dist < 0) dist = -dist;
                    dist += std::abs(p[0] - b);
                    if (dist < bestd) {
                        dist += std::abs(p[2] - r);
                        if (dist < bestd) {
                            bestd = dist;
                            best = j;
                        }
                    }
                    --j;
                }
            }
        }
        return best;
    }
};

// ---- recordings ----

GifFileType* Recording(int32_t id) { return id >= 0 && id < g_recordingCount ? g_recordings[id] : nullptr; }

// The write callback given to EGifOpen. UserData carries a buffer id rather than a pointer, so the
// buffer is looked up on each call; returning 0 when it is gone tells giflib that the write
// failed.
int Output(GifFileType* gif, const GifByteType* bytes, int length)
{
    IBuffer* buffer = Buffer_Get(static_cast<int32_t>(reinterpret_cast<intptr_t>(gif->UserData)));
    if (buffer == nullptr || length <= 0) return 0;
    buffer->Write(bytes, 1, length);
    return length;
}

int32_t OutputBufferOf(const GifFileType* gif) { return static_cast<int32_t>(reinterpret_cast<intptr_t>(gif->UserData)); }

// Finds the lowest free slot, or doubles the table (1, 2, 4, ...) and returns the first new one.
// The slot is not reserved: it stays null until Gif_Open stores its handle, so a failed open costs
// nothing.
int32_t TakeSlot()
{
    for (int32_t k = 0; k < g_recordingCount; ++k)
        if (g_recordings[k] == nullptr) return k;
    const int32_t grown = g_recordingCount == 0 ? 1 : g_recordingCount * 2;
    g_recordings = static_cast<GifFileType**>(QV_REALLOC(g_recordings, sizeof(GifFileType*) * static_cast<size_t>(grown)));
    for (int32_t k = g_recordingCount; k < grown; ++k) g_recordings[k] = nullptr;
    const int32_t slot = g_recordingCount;
    g_recordingCount = grown;
    return slot;
}

// Writes a frame's extension blocks: a block of another kind than "continue" starts a new
// extension, the continue blocks after it are its sub-blocks.
bool PutExtensions(GifFileType* gif, const SavedImage& image)
{
    bool open = false;
    for (int e = 0; e < image.ExtensionBlockCount; ++e) {
        const ExtensionBlock& block = image.ExtensionBlocks[e];
        // The blocks AddExtensions makes (application, continue, graphics control) come out as
        // leader, block, block, trailer, leader, block, trailer. The trailer of one extension must
        // precede the next leader, and the last one is written by the return below.
        if (block.Function != CONTINUE_EXT_FUNC_CODE) {
            if (open && EGifPutExtensionTrailer(gif) == GIF_ERROR) return false;
            if (EGifPutExtensionLeader(gif, block.Function) == GIF_ERROR) return false;
            open = true;
        }
        if (EGifPutExtensionBlock(gif, block.ByteCount, block.Bytes) == GIF_ERROR) return false;
    }
    return !open || EGifPutExtensionTrailer(gif) != GIF_ERROR;
}

// Encodes the recording into its buffer and closes it; the slot is emptied. The buffer's id.
// The stream is written through giflib's encoder call by call rather than with its one-call
// writer, which (in the versions Debian ships) keeps neither the global map nor the frames it
// was given from leaking.
int32_t Encode(int32_t id)
{
    GifFileType* gif = Recording(id);
    // Read first, because closing the file releases gif. The id must belong to a live recording;
    // both callers check that.
    const int32_t buffer = OutputBufferOf(gif);
    g_recordings[id] = nullptr;
    ColorMapObject* global = gif->SColorMap;
    gif->SColorMap = nullptr;  // the encoder keeps a copy of its own
    // The extensions of the frames belong to the 89a format, and the version stamp goes out with
    // the screen descriptor, so this has to come before it.
    EGifSetGifVersion(gif, true);
    bool ok = EGifPutScreenDesc(gif, gif->SWidth, gif->SHeight, gif->SColorResolution, gif->SBackGroundColor, global) != GIF_ERROR;
    GifFreeMapObject(global);
    for (int i = 0; ok && i < gif->ImageCount; ++i) {
        const SavedImage& image = gif->SavedImages[i];
        const GifImageDesc& d = image.ImageDesc;
        ok = PutExtensions(gif, image) && EGifPutImageDesc(gif, d.Left, d.Top, d.Width, d.Height, d.Interlace, d.ColorMap) != GIF_ERROR;
        for (int y = 0; ok && y < d.Height; ++y) ok = EGifPutLine(gif, image.RasterBits + static_cast<size_t>(y) * d.Width, d.Width) != GIF_ERROR;
    }
    // Releases the frames' rasters, colour maps and extension blocks while gif still exists; the
    // close below writes the end of the stream and then frees gif itself.
    GifFreeSavedImages(gif);
    int error = 0;
    EGifCloseFile(gif, &error);
    return buffer;
}

// Attaches the looping extension and the frame's delay to a saved image. The image must already be
// in gif, since the graphics control block is added by index. The delay is in hundredths of a
// second, as GIF defines it.
bool AddExtensions(SavedImage* image, GifFileType* gif, int index, int32_t delay)
{
    static const char kApplication[] = "NETSCAPE2.0";
    static const GifByteType kLoop[] = {1, 0, 0};
    // The length leaves out the string's terminating zero. The continue block must follow
    // directly, because PutExtensions writes it as a sub-block of whatever extension is open.
    if (GifAddExtensionBlock(&image->ExtensionBlockCount, &image->ExtensionBlocks, APPLICATION_EXT_FUNC_CODE, sizeof kApplication - 1,
                             reinterpret_cast<GifByteType*>(const_cast<char*>(kApplication))) == GIF_ERROR ||
        GifAddExtensionBlock(&image->ExtensionBlockCount, &image->ExtensionBlocks, CONTINUE_EXT_FUNC_CODE, sizeof kLoop,
                             const_cast<GifByteType*>(kLoop)) == GIF_ERROR)
        return false;
    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSAL_UNSPECIFIED;
    control.UserInputFlag = false;
    control.DelayTime = delay;
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    return EGifGCBToSavedExtension(&control, gif, index) == GIF_OK;
}

}  // namespace

// Maps channels of 0..255 to the 3-3-2 packing of FixedColour. Red 200, green 100, blue 50 give
// levels 6, 3 and 0, so 6 * 32 + 3 * 4 = 204. A channel above 255 would spill into its neighbour's
// bits.
int32_t Gif_FixedPaletteIndex(uint32_t red, uint32_t green, uint32_t blue)
{
    auto level = [](uint32_t c, float levels) { return static_cast<int32_t>(std::floor(static_cast<float>(c) * levels / 256.0f)); };
    return level(red, 8.0f) * 32 + level(green, 8.0f) * 4 + level(blue, 4.0f);
}

// Builds a palette for these pixels and writes one index per pixel. Pixels hold red in the low
// byte, then green, then blue. On false, palette and indices are left unwritten.
bool Gif_Quantise(const uint32_t* pixels, int32_t count, int32_t sampleFactor, uint8_t palette[256][3], uint8_t* indices)
{
    if (sampleFactor < 1 || sampleFactor > 30) {
        VM_Error("Sample must be 1..30");
        return false;
    }
    if (count < kPrimes[3]) {
        VM_Error("Gif too small");
        return false;
    }
    auto* nq = static_cast<NeuQuant*>(QV_ALLOC(sizeof(NeuQuant), true));
    nq->Init();
    nq->Learn(pixels, count, sampleFactor);
    nq->Unbias();
    nq->BuildIndex();
    // Copied after BuildIndex, so that palette positions agree with what Search returns. The net
    // keeps blue first and the palette red first, hence the swapped columns.
    for (int k = 0; k < kNetSize; ++k) {
        palette[k][0] = static_cast<uint8_t>(nq->colormap[k][2]);
        palette[k][1] = static_cast<uint8_t>(nq->colormap[k][1]);
        palette[k][2] = static_cast<uint8_t>(nq->colormap[k][0]);
    }
    for (int32_t k = 0; k < count; ++k) {
        const uint32_t p = pixels[k];
        indices[k] = static_cast<uint8_t>(nq->Search((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF));
    }
    QV_FREE(nq);
    return true;
}

// Returns the recording's id, or -1. The background has red in its low byte and is reduced to a
// fixed palette index; without one, index 0 is used.
int32_t Gif_Open(int32_t width, int32_t height, bool hasBackground, uint32_t background)
{
    // A raster is width x height bytes: sizes of 0 or less, or whose product leaves 32 bits,
    // would build a broken one.
    if (width <= 0 || height <= 0 || static_cast<int64_t>(width) * height > INT32_MAX) return -1;
    const int32_t slot = TakeSlot();
    const int32_t buffer = Buffer_Create(kOutputBufferSize, kBufferGrow, 1);
    if (Buffer_Get(buffer) == nullptr) return -1;
    // giflib keeps the id as UserData, which Output and OutputBufferOf turn back into the buffer.
    GifFileType* gif = EGifOpen(reinterpret_cast<void*>(static_cast<intptr_t>(buffer)), Output, &g_gifError);
    if (gif == nullptr) {
        Buffer_Free(buffer);
        return -1;
    }
    gif->SWidth = width;
    gif->SHeight = height;
    gif->SColorResolution = 8;
    gif->SBackGroundColor = 0;
    gif->SColorMap = FixedPalette();
    if (hasBackground) gif->SBackGroundColor = Gif_FixedPaletteIndex(background & 0xFF, (background >> 8) & 0xFF, (background >> 16) & 0xFF);
    g_recordings[slot] = gif;
    return slot;
}

// Adds one frame of the recording's full size, with its own colour map. A sampleFactor of 0
// selects the fixed palette; other values go to Gif_Quantise, which accepts 1..30. Returns -1 on
// failure, and 0 when the frame was added or the surface gave no pixels.
int32_t Gif_AddSurface(int32_t id, int32_t surface, int32_t delay, int32_t xo, int32_t yo, int32_t sampleFactor)
{
    GifFileType* gif = Recording(id);
    if (gif == nullptr || !GR_Surface_Exists(surface)) return -1;
    const int32_t width = gif->SWidth, height = gif->SHeight;
    // Fits in 32 bits because Gif_Open refuses larger products.
    const int32_t count = width * height;
    const int32_t sw = GR_Surface_GetWidth(surface), sh = GR_Surface_GetHeight(surface);
    uint32_t* source = GR_D3D_ReadTexturePixels(GR_Texture_GetGRTexture(GR_Surface_GetTexture(surface)), 0, 0, sw, sh);
    if (source == nullptr) return 0;
    // Translates a frame position into the surface, or gives null outside it. With xo = 10 the
    // frame's left column shows surface column 10, so positive offsets move the picture left and
    // up. The sums are 64-bit so that large offsets cannot wrap around.
    auto inside = [&](int32_t x, int32_t y) {
        const int64_t sx = static_cast<int64_t>(x) + xo, sy = static_cast<int64_t>(y) + yo;
        return sx >= 0 && sy >= 0 && sx < sw && sy < sh ? &source[sy * sw + sx] : nullptr;
    };
    // giflib frees the raster with free().
    auto* raster = static_cast<GifByteType*>(std::malloc(static_cast<size_t>(count)));
    ColorMapObject* map = nullptr;
    bool ok = raster != nullptr;
    if (ok && sampleFactor == 0) {
        // Frame pixels that the surface does not cover keep the background index.
        std::memset(raster, gif->SBackGroundColor, static_cast<size_t>(count));
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                if (const uint32_t* p = inside(x, y)) raster[y * width + x] = static_cast<GifByteType>(Gif_FixedPaletteIndex(*p & 0xFF, (*p >> 8) & 0xFF, (*p >> 16) & 0xFF));
        map = FixedPalette();
    } else if (ok) {
        auto* pixels = static_cast<uint32_t*>(QV_ALLOC(sizeof(uint32_t) * static_cast<size_t>(count), true));
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                if (const uint32_t* p = inside(x, y)) pixels[y * width + x] = *p;
        uint8_t palette[256][3];
        ok = Gif_Quantise(pixels, count, sampleFactor, palette, raster);
        QV_FREE(pixels);
        if (ok) {
            GifColorType colours[kColours];
            for (int k = 0; k < kColours; ++k) colours[k] = GifColorType{palette[k][0], palette[k][1], palette[k][2]};
            map = GifMakeMapObject(kColours, colours);
        }
    }
    QV_FREE(source);
    // Until they are hung on a saved image, raster and map belong to this function and must be
    // freed on each failure path. Both frees accept null.
    if (!ok || map == nullptr) {
        std::free(raster);
        GifFreeMapObject(map);
        return -1;
    }
    // Appends an empty image and raises ImageCount, which is why the new frame's index is
    // ImageCount - 1 below. A later append may move the array, so the pointer should not be kept.
    SavedImage* image = GifMakeSavedImage(gif, nullptr);
    if (image == nullptr) {
        std::free(raster);
        GifFreeMapObject(map);
        return -1;
    }
    image->ImageDesc.Left = image->ImageDesc.Top = 0;
    image->ImageDesc.Width = width;
    image->ImageDesc.Height = height;
    image->ImageDesc.Interlace = false;
    image->ImageDesc.ColorMap = map;
    image->RasterBits = raster;
    AddExtensions(image, gif, gif->ImageCount - 1, delay);
    return 0;
}

// Encodes the recording, writes it to the named file and frees the buffer. The recording is gone
// afterwards; an unknown id gives -1.
int32_t Gif_Save(int32_t id, const char* name)
{
    if (Recording(id) == nullptr) return -1;
    const int32_t buffer = Encode(id);
    // Encoding leaves the position just past the last byte written, so the unused rest of the
    // buffer stays out of the file.
    if (IBuffer* b = Buffer_Get(buffer)) b->SaveToFile(name, 0, b->m_Position);
    Buffer_Free(buffer);
    return 0;
}

// Unlike Gif_Save this leaves the buffer alive: the caller gets its id and has to free it.
int32_t Gif_SaveBuffer(int32_t id) { return Recording(id) != nullptr ? Encode(id) : -1; }

void Gif_FreeAll()
{
    for (int32_t k = 0; k < g_recordingCount; ++k)
        if (GifFileType* gif = g_recordings[k]) {
            // Taken before the close, which frees gif.
            const int32_t buffer = OutputBufferOf(gif);
            int error = 0;
            // Closing writes the header it has; the frames are freed first (closing leaves them),
            // and the buffer goes with the recording.
            GifFreeSavedImages(gif);
            EGifCloseFile(gif, &error);
            Buffer_Free(buffer);
        }
    QV_FREE(g_recordings);
    // With a null table and a count of 0, old ids are refused by Recording and TakeSlot can grow
    // the table afresh.
    g_recordings = nullptr;
    g_recordingCount = 0;
}

// ---------------------------------------------------------------------------------------------
// Built-ins

namespace {

void F_GifOpen(BUILTIN_ARGS)
{
    // Set first, so that the early return below also leaves -1 as the result.
    Result_Real(result, -1);
    if (argc < 2) {
        VM_Error("gif_open: must specify dimensions for gif");
        return;
    }
    Result_Real(result, Gif_Open(ARG_INT(0), ARG_INT(1), argc > 2, Arg_GetUInt32(args, argc, 2)));
}

// The offsets count only when both are given; with four arguments the fourth is ignored.
void F_GifAddSurface(BUILTIN_ARGS)
{
    const int32_t xo = argc > 4 ? ARG_INT(3) : 0, yo = argc > 4 ? ARG_INT(4) : 0;
    int32_t sample = 10;
    if (argc > 5) {
        const int32_t q = ARG_INT(5);
        // Turns the quality argument into a sample factor: 0 keeps the fixed palette, 1 samples
        // one pixel in 30, 3 samples each pixel, and 2 or another value gives the default of one
        // in 10.
        sample = q == 0 ? 0 : q == 1 ? 30 : q == 3 ? 1 : 10;
    }
    Result_Real(result, Gif_AddSurface(ARG_INT(0), ARG_INT(1), ARG_INT(2), xo, yo, sample));
}

void F_GifSave(BUILTIN_ARGS)
{
    const char* name = ARG_TEXT(1);
    Result_Real(result, Gif_Save(ARG_INT(0), name));
}

void F_GifSaveBuffer(BUILTIN_ARGS) { Result_Real(result, Gif_SaveBuffer(ARG_INT(0))); }

}  // namespace

// The numbers 3, 2 and 1 match the arguments those functions read unconditionally; gif_open has -1
// and checks its own argument count.
void Gif_RegisterBuiltins()
{
    static const BuiltinEntry kGif[] = {
        {"gif_add_surface", F_GifAddSurface, 3},
        {"gif_save", F_GifSave, 2},
        {"gif_save_buffer", F_GifSaveBuffer, 1},
        {"gif_open", F_GifOpen, -1},
    };
    Code_Function_AddAll(kGif);
}
