/*
 * Parses vector sprites from binary data and draws them as batched triangles, with optional soft
 * edges and stencil clipping. Loading fills a VectorSpriteData of bitmap and shape items, frames
 * and collision masks, turns the bitmaps and gradient ramps into textures, and then hands the data
 * to the sprite, which owns it until FreeVector. Drawing picks a frame, builds one matrix from
 * shape units to the screen, and walks the frame's objects down to sub-shapes and parts. Shape
 * coordinates stay in file units until that matrix is applied, while bounds become pixels as they
 * are read. Textures must exist before a draw, because bitmap pixels are dropped once uploaded.
 */
#include "sprite/VectorSprite.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <zlib.h>

#include "gfx/ImageDecode.h"
#include "gfx/Primitives.h"
#include "gfx/RenderState.h"
#include "gfx/Shaders.h"
#include "gfx/TextureTable.h"
#include "platform/Console.h"
#include "platform/DataReader.h"
#include "platform/MemoryManager.h"
#include "platform/Numeric.h"
#include "render/RenderBackend.h"
#include "sprite/Sprite.h"
#include "sprite/SpriteBuiltins.h"

namespace {

// Pixels in one shape unit, so 20 units make a pixel: a bound stored as 200 is read as 10 pixels.
// Bounds are scaled on reading, but vertices and object matrices are not; DrawVector puts this
// factor into its matrix instead.
constexpr float kTwip = 0.05f;

// Words of u16 values: each value in a word of its own.
bool ReadU16Words(DataReader& r, std::vector<uint16_t>& out, int64_t count)
{
    // The count is checked against the bytes left before the resize, so damaged data cannot ask
    // for a huge block. It comes as 64 bits because callers multiply a 32-bit count by 2 or 3
    // first.
    if (count < 0 || count > r.Remaining() / 4) return false;
    out.resize(static_cast<size_t>(count));
    // The upper half of the word is dropped: 0x00010002 gives 2.
    for (uint16_t& v : out) v = static_cast<uint16_t>(r.ReadU32());
    return r.Ok();
}

bool ReadFloats(DataReader& r, std::vector<float>& out, int64_t count)
{
    // Same bound as in ReadU16Words, since a float also takes 4 bytes. A count of 0 passes and
    // leaves an empty list.
    if (count < 0 || count > r.Remaining() / 4) return false;
    out.resize(static_cast<size_t>(count));
    for (float& v : out) v = r.ReadF32();
    return r.Ok();
}

// A count from the data, each entry taking at least minWords words of what is left.
bool Count(DataReader& r, int32_t* n, int64_t minWords)
{
    *n = r.ReadI32();
    // With 100 bytes left and minWords 8, an entry takes at least 32 bytes, so a count of 3 passes
    // and 4 fails. *n is written even when the answer is false, so callers must not use it then.
    return r.Ok() && *n >= 0 && *n <= r.Remaining() / (4 * minWords);
}

void ReadMatrix(DataReader& r, float m[6])
{
    // The six values arrive row by row as a, b, tx, c, d, ty. Three more words follow them in the
    // data, which is why the callers skip 12 bytes afterwards.
    for (int k = 0; k < 6; ++k) m[k] = r.ReadF32();
}

bool ReadFillStyle(DataReader& r, int32_t version, const std::vector<VectorItem>& items, VectorFillStyle* f)
{
    // The type word decides how much data follows, so a wrong length here would put every later
    // read out of step. Type 1 is a plain colour, 2 a gradient and 3 a bitmap.
    f->type = r.ReadI32();
    switch (f->type) {
    case 1: f->colour = r.ReadU32(); break;
    case 2: {
        f->gradientKind = r.ReadI32();
        // From version 8 a gradient may name a frame entry that already holds its ramp. The -1
        // given to older data makes TexturedFill use the ramp texture built by
        // VectorSprite_MakeTextures.
        f->entry = version >= 8 ? r.ReadI32() : -1;
        ReadMatrix(r, f->matrix);
        r.Skip(12);
        int32_t stops = 0;
        if (!Count(r, &stops, 2)) return false;
        f->stops.resize(static_cast<size_t>(stops));
        for (auto& s : f->stops) {
            s.first = r.ReadI32();
            s.second = r.ReadU32();
        }
        break;
    }
    case 3: {
        f->bitmapFill = r.ReadI32();
        f->bitmapId = r.ReadI32();
        ReadMatrix(r, f->matrix);
        r.Skip(12);
        // The items hold just what was read before this shape, so a bitmap has to come earlier in
        // the data to be found. With duplicate ids the first one wins.
        for (size_t k = 0; k < items.size(); ++k)
            if (items[k].type == 2 && items[k].id == f->bitmapId) {
                f->bitmapItem = static_cast<int32_t>(k);
                break;
            }
        break;
    }
    default: f->type = 0; break;  // one word, no style
    }
    return r.Ok();
}

bool ReadPart(DataReader& r, int32_t version, VectorPart* p)
{
    // The part's first word is read to step over it and is not kept.
    r.ReadU32();
    p->fillStyle = r.ReadI32();
    p->lineStyle = r.ReadI32();
    // Declarators in one statement are evaluated from left to right, so the counts are read in
    // file order. Together with the three words before them they make the 8 words ReadShape asks
    // for per part. They are 64-bit so that 3 * nt cannot overflow.
    const int64_t nv = r.ReadI32(), ne = r.ReadI32(), nt = r.ReadI32(), lv = r.ReadI32(), lt = r.ReadI32();
    // Data older than version 5 has no fill fringes, and older than 6 no line fringes. Their
    // counts stay 0, the lists come out empty, and DrawFringes then draws nothing for them.
    int64_t ae = 0, av = 0, lae = 0, lav = 0;
    if (version >= 5) {
        ae = r.ReadI32();
        av = r.ReadI32();
    }
    if (version >= 6) {
        lae = r.ReadI32();
        lav = r.ReadI32();
    }
    // The order of this chain is the order of the arrays in the data, and && stops at the first
    // one that fails. A negative count is still negative after the multiplication and is refused
    // by the readers.
    return r.Ok() && ReadFloats(r, p->vertices, 2 * nv) && ReadU16Words(r, p->edges, 2 * ne) && ReadU16Words(r, p->triangles, 3 * nt) &&
           ReadFloats(r, p->lineVertices, 2 * lv) && ReadU16Words(r, p->lineTriangles, 3 * lt) && ReadU16Words(r, p->fringeEdges, 2 * ae) &&
           ReadFloats(r, p->fringeOffsets, 2 * av) && ReadU16Words(r, p->lineFringeEdges, 2 * lae) &&
           ReadFloats(r, p->lineFringeOffsets, 2 * lav);
}

bool ReadShape(DataReader& r, int32_t version, const std::vector<VectorItem>& items, VectorItem* shape)
{
    for (int32_t& w : shape->kept) w = r.ReadI32();
    int32_t subs = 0;
    // A sub-shape starts with its three counts, hence at least 3 words.
    if (!Count(r, &subs, 3)) return false;
    shape->subShapes.resize(static_cast<size_t>(subs));
    for (VectorSubShape& s : shape->subShapes) {
        int32_t fills = 0, lines = 0, parts = 0;
        // All three counts come before the lists they belong to. A fill style may be a single
        // word, when its type is unknown, so 1 is the largest minimum that holds for it.
        if (!Count(r, &fills, 1) || !Count(r, &lines, 1) || !Count(r, &parts, 8)) return false;
        s.fills.resize(static_cast<size_t>(fills));
        for (VectorFillStyle& f : s.fills)
            if (!ReadFillStyle(r, version, items, &f)) return false;
        s.lineColours.resize(static_cast<size_t>(lines));
        for (uint32_t& c : s.lineColours) c = r.ReadU32();
        s.parts.resize(static_cast<size_t>(parts));
        for (VectorPart& p : s.parts)
            if (!ReadPart(r, version, &p)) return false;
    }
    return r.Ok();
}

bool ReadBitmap(DataReader& r, int32_t version, const std::vector<uint8_t>& tables, VectorItem* item)
{
    const int32_t kind = r.ReadI32();
    item->width = r.ReadI32();
    item->height = r.ReadI32();
    // From version 8 a bitmap is a frame entry on a texture page, so no pixel data follows and
    // pixels stays empty.
    if (version >= 8) {
        item->entry = r.ReadI32();
        return r.Ok();
    }
    // The three lengths are unsigned 32-bit values, and held in 64 bits their sum cannot wrap.
    const int64_t data = r.ReadU32(), alpha = r.ReadU32(), palette = r.ReadU32();
    const int64_t total = data + alpha + palette;
    const uint8_t* blobs = r.Bytes(r.Position(), total);
    // Bytes gives a view without moving the reader, so Skip has to step over the blobs. They are
    // padded as one run, not one by one: a total of 5 bytes takes 8.
    if (blobs == nullptr || !r.Skip((total + 3) & ~int64_t{3})) return false;
    int32_t w = 0, h = 0;
    item->pixels = VectorSprite_DecodeBitmap(kind, item->width, item->height, blobs, data, blobs + data, alpha, blobs + data + alpha, palette,
                                             tables, &w, &h);
    // A bitmap that cannot be decoded does not fail the load: it keeps the size from the data and
    // gets no texture. Otherwise the decoder's size replaces the stored one, so that it agrees
    // with the pixels uploaded later.
    if (!item->pixels.empty()) {
        item->width = w;
        item->height = h;
    }
    return true;
}

// A decoder's block of *w x *h R, G, B, A pixels taken over (and freed); the size is read only
// once the decoder has written it.
std::vector<uint8_t> TakePixels(uint8_t* block, const int32_t* w, const int32_t* h)
{
    if (block == nullptr) return {};
    // The size is multiplied in 64 bits, since width x height x 4 may not fit an int.
    std::vector<uint8_t> out(block, block + int64_t{*w} * *h * 4);
    QV_FREE(block);
    return out;
}

// Colour-mapped and direct pixels: bytes b0..b3 give the word b3 << 24 | b0 << 16 | b1 << 8 | b2,
// whose bytes in memory order are the texture's R, G, B, A.
void PutWord(uint8_t* out, const uint8_t* b)
{
    out[0] = b[2];
    out[1] = b[1];
    out[2] = b[0];
    out[3] = b[3];
}

}  // namespace

// Kinds 0 to 4 are compressed images whose decoder reports the size; kinds 5 to 9 are raw pixels
// that use the given width and height. The result is R, G, B, A bytes, or empty when the kind is
// unknown or the data cannot be used. The decoded size means something only when the result is not
// empty.
std::vector<uint8_t> VectorSprite_DecodeBitmap(int32_t kind, int32_t width, int32_t height, const uint8_t* data, int64_t dataSize,
                                               const uint8_t* alpha, int64_t alphaSize, const uint8_t* palette, int64_t paletteSize,
                                               const std::vector<uint8_t>& jpegTables, int32_t* decodedWidth, int32_t* decodedHeight)
{
    int32_t& w = *decodedWidth;
    int32_t& h = *decodedHeight;
    w = h = 0;
    switch (kind) {
    case 0: {
        // The shared tables come first, as a tables-only stream ahead of the image's own.
        std::vector<uint8_t> joined(jpegTables);
        joined.insert(joined.end(), data, data + dataSize);
        return TakePixels(ReadJPEG(joined.data(), static_cast<int64_t>(joined.size()), &w, &h), &w, &h);
    }
    case 1: return TakePixels(ReadJPEG(data, dataSize, &w, &h), &w, &h);
    case 2: {
        std::vector<uint8_t> pixels = TakePixels(ReadJPEG(data, dataSize, &w, &h), &w, &h);
        if (pixels.empty()) return pixels;
        // The alpha plane, one byte a pixel; what it does not cover stays opaque.
        std::vector<uint8_t> plane(static_cast<size_t>(w) * static_cast<size_t>(h), 0xFF);
        uLongf length = static_cast<uLongf>(plane.size());
        // length goes in as the room in the plane. zlib answers Z_BUF_ERROR when the stream holds
        // more than fits, and the part that did fit is still used. With no alpha data or any other
        // error, the pixels keep the alpha the JPEG decoder gave.
        const int result = alphaSize > 0 ? uncompress(plane.data(), &length, alpha, static_cast<uLong>(alphaSize)) : Z_DATA_ERROR;
        if (result == Z_OK || result == Z_BUF_ERROR)
            for (size_t k = 0; k < plane.size(); ++k) pixels[k * 4 + 3] = plane[k];
        return pixels;
    }
    case 3: {
        PngDecodeState state;
        state.data = data;
        state.size = dataSize;
        std::vector<uint8_t> pixels;
        if (ReadPNG(&state) && state.pixels != nullptr) {
            w = state.width;
            h = state.height;
            // The pixels are copied out before PNG_ClearState, which runs whether or not the
            // decode worked.
            pixels.assign(state.pixels, state.pixels + int64_t{w} * h * 4);
        }
        PNG_ClearState(&state);
        return pixels;
    }
    case 4: return TakePixels(ReadGIF(data, dataSize, &w, &h), &w, &h);
    default: break;
    }
    if (kind < 5 || kind > 9 || !ImageDecode_SizeAllowed(width, height)) return {};
    const int64_t count = int64_t{width} * height;
    // Rows of palette indices are rounded up to 4 bytes: a width of 5 gives a stride of 8, and the
    // 3 bytes at the end of the row are skipped.
    const int64_t stride = (int64_t{width} + 3) & ~int64_t{3};
    const bool mapped = kind == 5 || kind == 8;
    // The data must hold the whole image before anything is allocated for it.
    if (dataSize < (mapped ? stride * height : count * 4)) return {};
    std::vector<uint8_t> pixels(static_cast<size_t>(count * 4), 0);
    if (mapped) {
        // Palette indices, rows padded to 4 bytes; an index past the palette is transparent black.
        for (int64_t y = 0; y < height; ++y)
            for (int64_t x = 0; x < width; ++x) {
                // Palette entries take 4 bytes. With a 16-byte palette, index 3 starts at 12 and
                // just fits, while index 4 would start at 16 and leaves the pixel at the zeros it
                // was created with.
                const int64_t at = int64_t{data[y * stride + x]} * 4;
                if (at + 4 <= paletteSize) PutWord(&pixels[static_cast<size_t>((y * width + x) * 4)], palette + at);
            }
    } else {
        for (int64_t k = 0; k < count; ++k) PutWord(&pixels[static_cast<size_t>(k * 4)], data + k * 4);
    }
    w = width;
    h = height;
    return pixels;
}

// Reads the whole stream in file order: header, JPEG tables, items, bounds, frames, masks. On
// false, *d may be partly filled and the caller still has to free it.
bool VectorSprite_Read(DataReader& r, VectorSpriteData* d)
{
    *d = VectorSpriteData{};
    const int32_t h = r.ReadI32();
    int64_t tables = h;
    d->version = 4;
    // A set top bit in the first word says that a version word follows; without it the data is
    // version 4. The other 31 bits are the length of the JPEG tables, so 0x80000010 means a
    // version word and then 16 bytes of tables.
    if (h < 0) {
        tables = h & 0x7FFFFFFF;
        d->version = r.ReadI32();
    }
    const uint8_t* jpeg = r.Bytes(r.Position(), tables);
    if (!r.Ok() || jpeg == nullptr) return false;
    d->jpegTables.assign(jpeg, jpeg + tables);
    if (!r.Skip((tables + 3) & ~int64_t{3})) return false;
    int32_t count = 0;
    // Each item has at least its type and id, hence 2 words.
    if (!Count(r, &count, 2)) return false;
    d->items.reserve(static_cast<size_t>(count));
    for (int32_t k = 0; k < count; ++k) {
        VectorItem item;
        item.type = r.ReadI32();
        item.id = r.ReadI32();
        if (!r.Ok()) return false;
        if (item.type == 1 && !ReadShape(r, d->version, d->items, &item)) return false;
        if (item.type == 2 && !ReadBitmap(r, d->version, d->jpegTables, &item)) return false;
        // Items of other types are stored too, as just type and id, because objects refer to items
        // by position and a gap would shift the later ones. Adding the item after its read also
        // means that a shape sees only the items before it.
        d->items.push_back(std::move(item));
    }
    d->keptWord = r.ReadI32();
    int32_t frames = 0;
    // A frame takes at least 5 words: its object count and four bounds.
    if (!Count(r, &frames, 5)) return false;
    // The order is left, right, top, bottom, which LoadVectorData and VectorBounds rely on.
    for (float& b : d->bounds) b = r.ReadF32() * kTwip;
    // Each mask holds at least its length word, so the data bounds the count (a read past the
    // end gives an empty run, so the masks' loop alone would not stop).
    int32_t masks = 0;
    if (!Count(r, &masks, 1)) return false;
    d->width = r.ReadI32();
    d->height = r.ReadI32();
    if (!r.Ok()) return false;
    d->frames.resize(static_cast<size_t>(frames));
    for (VectorFrame& f : d->frames) {
        int32_t objects = 0;
        // 25 words an object: four ids and depths, eight colour words, four kept values and nine
        // matrix words, the last three of which are skipped.
        if (!Count(r, &objects, 25)) return false;
        for (float& b : f.bounds) b = r.ReadF32() * kTwip;
        f.objects.resize(static_cast<size_t>(objects));
        for (VectorObject& o : f.objects) {
            o.shapeId = r.ReadI32();
            o.shapeIndex = r.ReadI32();
            o.depth = r.ReadI32();
            o.clipDepth = r.ReadI32();
            // Stored in the order of colour bytes 2, 1, 0, 3.
            static constexpr int kByte[4] = {2, 1, 0, 3};
            for (int k = 0; k < 4; ++k) o.multiply[kByte[k]] = r.ReadI32();
            for (int k = 0; k < 4; ++k) o.add[kByte[k]] = r.ReadI32();
            // The fringe's added colour is the object's own with alpha 0. As the outer draw colour
            // also has alpha 0, a fringe's outer vertices end up fully transparent even when the
            // object adds alpha.
            for (int k = 0; k < 4; ++k) o.fringeAdd[k] = k == 3 ? 0 : o.add[k];
            for (float& v : o.kept) v = r.ReadF32() * kTwip;
            float m[6];
            ReadMatrix(r, m);
            r.Skip(12);
            Matrix_SetIdentity(&o.matrix);
            // Points are row vectors here, so the file's rows a, b, tx and c, d, ty become
            // columns: x' = a * x + b * y + tx. The translation goes to row 3 and stays in shape
            // units.
            o.matrix.m[0][0] = m[0];
            o.matrix.m[1][0] = m[1];
            o.matrix.m[3][0] = m[2];
            o.matrix.m[0][1] = m[3];
            o.matrix.m[1][1] = m[4];
            o.matrix.m[3][1] = m[5];
            // An object that names no existing item gets shape id 0, which DrawObject tests before
            // it indexes the items. This check is what keeps that index in range.
            if (o.shapeId != 0 && (o.shapeIndex < 0 || o.shapeIndex >= static_cast<int32_t>(d->items.size()))) o.shapeId = 0;
        }
        if (!r.Ok()) return false;
    }
    const int64_t pixels = int64_t{d->width} * d->height;
    for (int32_t k = 0; k < masks; ++k) {
        const int64_t length = r.ReadU32();
        const uint8_t* runs = r.Bytes(r.Position(), length);
        if (runs == nullptr || !r.Skip((length + 3) & ~int64_t{3})) return false;
        // A mask without area or above 2^26 pixels is left out, but its bytes have already been
        // skipped, so the next mask is read from the right place.
        if (pixels <= 0 || pixels > (int64_t{1} << 26)) continue;
        // Runs that stop short of the mask's pixels are damaged data; taken, a few bytes would
        // claim a mask of any size, and many of them more memory than there is.
        int64_t covered = 0;
        // The low seven bits of a run byte are its length less one and the top bit is the pixel
        // value: 0x83 gives four pixels of 1, and 0x03 four pixels of 0.
        for (int64_t i = 0; i < length && covered < pixels; ++i) covered += (runs[i] & 0x7F) + 1;
        if (covered < pixels) return false;
        std::vector<uint8_t> mask(static_cast<size_t>(pixels), 0);
        int64_t at = 0;
        for (int64_t i = 0; i < length && at < pixels; ++i) {
            const int64_t run = (runs[i] & 0x7F) + 1;
            const uint8_t value = runs[i] >> 7;
            // The test on at cuts off a last run that goes past the end of the mask.
            for (int64_t j = 0; j < run && at < pixels; ++j) mask[static_cast<size_t>(at++)] = value;
        }
        d->masks.push_back(std::move(mask));
    }
    return r.Ok();
}

// The colour at a ratio of 0 to 255, blended between the two stops around it. Ratios before the
// first stop or after the last take that stop's colour, and no stops at all give 0.
uint32_t VectorSprite_RampColour(const std::vector<std::pair<int32_t, uint32_t>>& stops, int32_t ratio)
{
    if (stops.empty()) return 0;
    ratio = ratio < 0 ? 0 : (ratio > 255 ? 255 : ratio);
    if (ratio < stops.front().first) return stops.front().second;
    for (size_t i = 1; i < stops.size(); ++i) {
        const int32_t r0 = stops[i - 1].first, r1 = stops[i].first;
        // Stopping at the first stop that is not below the ratio gives r0 <= ratio <= r1, so the
        // span is never negative and t stays within 0 to 256.
        if (ratio > r1) continue;
        // Stops hold any ratio the data gives: their span may not fit an int.
        const int64_t span = int64_t{r1} - r0;
        // t is the position in 256ths. For stops at 0 and 255 and ratio 128 it is 128 * 256 / 255
        // = 128, and a byte going from 0 to 255 becomes 128 * 255 / 256 = 127. The span is 0 only
        // when the first two stops share the ratio asked for, and then the first one's colour is
        // used.
        const auto t = static_cast<int32_t>(span == 0 ? 0 : (int64_t{ratio} - r0) * 256 / span);
        const uint32_t c0 = stops[i - 1].second, c1 = stops[i].second;
        uint32_t out = 0;
        for (int k = 0; k < 4; ++k) {
            const int32_t a = (c0 >> (8 * k)) & 0xFF, b = (c1 >> (8 * k)) & 0xFF;
            const int32_t v = (t * b) / 256 + ((a * (256 - t)) >> 8);
            out |= static_cast<uint32_t>(v & 0xFF) << (8 * k);
        }
        return out;
    }
    return stops.back().second;
}

void VectorSprite_MakeTextures(VectorSpriteData* d)
{
    for (VectorItem& item : d->items) {
        // The tests for an existing texture, here and for the ramps, let a second call pass
        // without making textures twice.
        if (!item.pixels.empty() && item.texture < 0)
            item.texture = GR_Texture_CreateFromData(item.width, item.height, item.pixels.data(), static_cast<int32_t>(item.pixels.size()));
        // The pixels are emptied once the texture has been made. Width and height stay, because
        // TexturedFill divides by them.
        item.pixels = {};
        for (VectorSubShape& s : item.subShapes)
            for (VectorFillStyle& f : s.fills) {
                if (f.type != 2 || f.rampTexture >= 0) continue;
                std::vector<uint32_t> texels;
                int32_t w = 0, h = 0;
                if (f.gradientKind == 0) {
                    // A linear ramp is a single row in which texel i is the colour at ratio i.
                    w = 256, h = 1;
                    for (int32_t i = 0; i < 256; ++i) texels.push_back(VectorSprite_RampColour(f.stops, i));
                } else if (f.gradientKind == 1) {
                    w = h = 64;
                    for (int32_t y = 0; y < 64; ++y)
                        for (int32_t x = 0; x < 64; ++x) {
                            // A radial ramp is centred on texel (31, 31) and reaches ratio 255 at
                            // a distance of 31. Texel (46, 31) is 15 away and gets 123; the corner
                            // (63, 63) comes to 372, which the ramp lookup limits to 255.
                            const double r = std::sqrt(double((x - 31) * (x - 31) + (y - 31) * (y - 31))) / 31.0 * 255.0;
                            texels.push_back(VectorSprite_RampColour(f.stops, Numeric_TruncToInt32(r)));
                        }
                }
                // Any other gradient kind leaves the texel list empty and gets no texture, so
                // TexturedFill finds nothing to sample and the fill is not drawn.
                if (!texels.empty()) f.rampTexture = GR_Texture_CreateFromData(w, h, texels.data(), w * h * 4);
            }
    }
}

void VectorSprite_Free(VectorSpriteData* d)
{
    // Null is accepted, so FreeVector can be called on a sprite without vector data.
    // LoadVectorData also passes data whose reading stopped midway, where no textures have been
    // made yet.
    if (d == nullptr) return;
    for (VectorItem& item : d->items) {
        if (item.texture >= 0) GR_Texture_Free(item.texture);
        for (VectorSubShape& s : item.subShapes)
            for (VectorFillStyle& f : s.fills)
                if (f.rampTexture >= 0) GR_Texture_Free(f.rampTexture);
    }
    delete d;
}

// ---------------------------------------------------------------------------------------------
// The sprite's side

namespace {

VectorSpriteData* DataOf(const CSprite* s) { return static_cast<VectorSpriteData*>(s->vectorShapes); }

uint8_t Clamp255(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// The colour transform of a solid fill or line colour: byte k = offset + mul x (fill x base).
uint32_t Transformed(uint32_t fill, const int32_t base[4], const int32_t mul[4], const int32_t add[4])
{
    uint32_t out = 0;
    for (int k = 0; k < 4; ++k) {
        const int32_t f = static_cast<int32_t>((fill >> (8 * k)) & 0xFF);
        // A multiplier of 256 stands for one. Fill 200, base 128, multiplier 256 and offset 10
        // give (200 * 128) >> 8 = 100, then 100, then 110. The shift takes a little off at full
        // scale: 255 x 255 gives 254. The clamp keeps a large or negative offset from spilling
        // into the next byte.
        out |= static_cast<uint32_t>(Clamp255(add[k] + ((mul[k] * ((f * base[k]) >> 8)) >> 8))) << (8 * k);
    }
    return out;
}

struct Point {
    float x, y;
};

Point Apply(const Matrix& m, float x, float y)
{
    // Row vector times matrix with z taken as 0; the depth is passed separately to the vertices.
    return {x * m.m[0][0] + y * m.m[1][0] + m.m[3][0], x * m.m[0][1] + y * m.m[1][1] + m.m[3][1]};
}
// Leaves out the translation, which is right for offsets and directions but not for positions.
Point ApplyLinear(const Matrix& m, float x, float y) { return {x * m.m[0][0] + y * m.m[1][0], x * m.m[0][1] + y * m.m[1][1]}; }

// The colour of a textured fill's vertices: the colour transform of the draw colour itself.
uint32_t TransformedDraw(const int32_t base[4], const int32_t mul[4], const int32_t add[4])
{
    uint32_t out = 0;
    for (int k = 0; k < 4; ++k) out |= static_cast<uint32_t>(Clamp255(add[k] + ((mul[k] * base[k]) >> 8))) << (8 * k);
    return out;
}

// Where a fill's texture is sampled for an untransformed shape point p: g = the style matrix
// applied to p, then u = (g.x x scale + offset) x uScale + uAdd (v likewise with y).
struct FillMapping {
    float matrix[6] = {0, 0, 0, 0, 0, 0};  // a, b, tx, c, d, ty
    float scale = 1.0f, offset = 0.0f;
    // With the scales at 0, every vertex samples the single point uAdd, vAdd. ShaderPaint depends
    // on these defaults.
    float uScale = 0.0f, uAdd = 0.0f, vScale = 0.0f, vAdd = 0.0f;
};

// How a part's triangles are written: in the 16-byte coloured layout without a texture, else in
// the 24-byte textured layout sampled through the mapping.
struct Paint {
    // Null selects the coloured layout. Alloc and Put both decide on this field, so they must be
    // given the same Paint, or the vertices would be written with the wrong size.
    TextureD3D* texture = nullptr;
    FillMapping map{};
};

// Vertex k of a block the batcher gave: the shape point p placed by the world matrix at screen.
void Put(void* block, size_t k, const Paint& paint, Point p, Point screen, uint32_t colour, float depth)
{
    if (paint.texture == nullptr) {
        static_cast<VertexColoured*>(block)[k] = {screen.x, screen.y, depth, colour};
        return;
    }
    const FillMapping& f = paint.map;
    const float* m = f.matrix;
    // The texture position comes from the untransformed shape point, so the fill stays fixed to
    // the shape however the sprite is moved, scaled or turned.
    const float gx = m[0] * p.x + m[1] * p.y + m[2], gy = m[3] * p.x + m[4] * p.y + m[5];
    static_cast<VertexTextured*>(block)[k] = {(gx * f.scale + f.offset) * f.uScale + f.uAdd, (gy * f.scale + f.offset) * f.vScale + f.vAdd, colour,
                                              screen.x, screen.y, depth};
}

void* Alloc(const Paint& paint, size_t count)
{
    if (paint.texture != nullptr) return GR_D3D_AllocVerts(kPrimTriangleList, paint.texture, 24, static_cast<int>(count));
    // Coloured vertices still need a texture to be batched under, and the shared white one leaves
    // their colour unchanged.
    return GR_D3D_AllocVerts(kPrimTriangleList, GR_Texture_WhiteEntry()->texture, 16, static_cast<int>(count));
}

// Triangles of a vertex list, in batches the batcher can take; an index past the list is the
// first vertex.
void DrawTriangles(const std::vector<float>& vertices, const std::vector<uint16_t>& triangles, const Matrix& world, const Paint& paint,
                   uint32_t colour, float depth)
{
    const size_t count = vertices.size() / 2;
    if (count == 0) return;
    // Rounded down to whole triangles, so that none is split over two batches: a limit of 100
    // vertices gives 99.
    const int perBatch = (GR_D3D_GetMaxBatchVerts() / 3) * 3;
    // One or two indices left over at the end do not make a triangle and are dropped.
    for (size_t t = 0; t + 3 <= triangles.size();) {
        const size_t n = std::min(triangles.size() - t, static_cast<size_t>(perBatch)) / 3 * 3;
        void* block = Alloc(paint, n);
        for (size_t k = 0; k < n; ++k) {
            const uint16_t i = triangles[t + k] < count ? triangles[t + k] : 0;
            const Point p{vertices[2 * i], vertices[2 * i + 1]};
            Put(block, k, paint, p, Apply(world, p.x, p.y), colour, depth);
        }
        t += n;
    }
}

// The fringe quads of an edge list: each edge (a, b) as (a, b, a') and (a', b, b'), where a
// fringe vertex is its vertex moved by its offset x the factor (in shape space, so a texture
// runs on into the fringe).
void DrawFringes(const std::vector<float>& vertices, const std::vector<uint16_t>& edges, const std::vector<float>& offsets, const Matrix& world,
                 float factor, const Paint& paint, uint32_t inner, uint32_t outer, float depth)
{
    const size_t count = vertices.size() / 2;
    // Offsets are looked up by vertex number, so there must be one for each vertex. Data without
    // offsets leaves here, which is how shapes from older versions go without soft edges.
    if (count == 0 || offsets.size() / 2 < count) return;
    // An edge becomes two triangles, 6 vertices.
    const int perBatch = GR_D3D_GetMaxBatchVerts() / 6;
    for (size_t e = 0; e + 2 <= edges.size();) {
        const size_t quads = std::min((edges.size() - e) / 2, static_cast<size_t>(perBatch));
        void* block = Alloc(paint, quads * 6);
        for (size_t q = 0; q < quads; ++q, e += 2) {
            const uint16_t a = edges[e] < count ? edges[e] : 0, b = edges[e + 1] < count ? edges[e + 1] : 0;
            const Point pa{vertices[2 * a], vertices[2 * a + 1]}, pb{vertices[2 * b], vertices[2 * b + 1]};
            // The moved points in shape space are used for texture coordinates; their screen
            // positions are worked out separately below.
            const Point fa{pa.x + offsets[2 * a] * factor, pa.y + offsets[2 * a + 1] * factor};
            const Point fb{pb.x + offsets[2 * b] * factor, pb.y + offsets[2 * b + 1] * factor};
            const Point sa = Apply(world, pa.x, pa.y), sb = Apply(world, pb.x, pb.y);
            // The offset goes through the linear part alone, because the translation is already in
            // sa and sb and would otherwise be added twice.
            const Point oa = ApplyLinear(world, offsets[2 * a] * factor, offsets[2 * a + 1] * factor);
            const Point ob = ApplyLinear(world, offsets[2 * b] * factor, offsets[2 * b + 1] * factor);
            const Point sfa{sa.x + oa.x, sa.y + oa.y}, sfb{sb.x + ob.x, sb.y + ob.y};
            // The colour runs from inner on the edge itself to the transparent outer on the moved
            // side, and this fade is what softens the outline.
            Put(block, q * 6 + 0, paint, pa, sa, inner, depth);
            Put(block, q * 6 + 1, paint, pb, sb, inner, depth);
            Put(block, q * 6 + 2, paint, fa, sfa, outer, depth);
            Put(block, q * 6 + 3, paint, fa, sfa, outer, depth);
            Put(block, q * 6 + 4, paint, pb, sb, inner, depth);
            Put(block, q * 6 + 5, paint, fb, sfb, outer, depth);
        }
    }
}

// The anti-aliasing width: the level over half the larger on-screen length of the shape's unit
// axes, in render-target pixels.
float FringeFactor(const Matrix& world, float level)
{
    Matrix view, projection, wv, wvp;
    GR_D3D_GetMatrix(kMatrixView, &view);
    GR_D3D_GetMatrix(kMatrixProjection, &projection);
    Matrix_Multiply(&wv, &world, &view);
    Matrix_Multiply(&wvp, &wv, &projection);
    int tw = 0, th = 0;
    GR_D3D_GetRenderTargetSize(&tw, &th);
    auto length = [&](float x, float y) {
        // How far a shape vector reaches in clip space, from the x and y columns alone;
        // translation plays no part in a length.
        const float cx = x * wvp.m[0][0] + y * wvp.m[1][0], cy = x * wvp.m[0][1] + y * wvp.m[1][1];
        // Clip space runs from -1 to 1 across the target, so half the target's size turns it into
        // pixels.
        return std::sqrt((cx * tw * 0.5f) * (cx * tw * 0.5f) + (cy * th * 0.5f) * (cy * th * 0.5f));
    };
    const float longest = std::fmax(length(1.0f, 0.0f), length(0.0f, 1.0f));
    // Example: if a shape unit covers 0.05 pixels and the level is 1, the factor is 1 / 0.025 =
    // 40, and an offset of length 1 becomes 40 units, or 2 pixels. The fringe therefore keeps its
    // width on screen at any scale. A shape scaled to nothing would divide by 0 and takes the
    // level as it is.
    return longest > 0.0f ? level / (longest * 0.5f) : level;
}

// The sprite's frame entries that fills name, and the page texture each lies on.
struct FrameEntries {
    TPageEntry* const* entries = nullptr;
    int32_t count = 0;

    const TPageEntry* Entry(int32_t index) const
    {
        // Null for a missing array or an index out of range, so callers can pass indices straight
        // from the data.
        return entries != nullptr && index >= 0 && index < count ? entries[index] : nullptr;
    }
    // The entry's page texture and its table record, or null when the page has no texture.
    static TextureD3D* Page(const TPageEntry* e, const TextureEntry** page)
    {
        // *page is not written on this path, so callers set it to null beforehand.
        if (e == nullptr) return nullptr;
        *page = GR_Texture_GetEntry(e->texture);
        return *page != nullptr && (*page)->valid ? (*page)->texture : nullptr;
    }
};

// The texture and mapping of a gradient or bitmap fill. Answers false when the fill's frame
// entry has no page texture (the rest of the sub-shape is skipped); *paint keeps no texture when
// the fill has nothing to sample (only the part's lines draw).
bool TexturedFill(const VectorSpriteData& d, const VectorFillStyle& fill, const FrameEntries& frames, Paint* paint, bool* clamp)
{
    *paint = Paint{};
    std::copy(std::begin(fill.matrix), std::end(fill.matrix), paint->map.matrix);
    FillMapping& m = paint->map;
    *clamp = fill.type == 2 || fill.bitmapFill == 1 || fill.bitmapFill == 3;
    const TextureEntry* page = nullptr;
    if (fill.type == 2) {
        // Maps the gradient's square of -16384 to 16384 onto 0 to 1: 16384 / 32768 + 0.5 = 1, and
        // -16384 gives 0.
        m.scale = 1.0f / 32768.0f;
        m.offset = 0.5f;
        if (fill.entry < 0) {
            const TextureEntry* ramp = fill.rampTexture >= 0 ? GR_Texture_GetEntry(fill.rampTexture) : nullptr;
            // A ramp that is missing or no longer valid leaves the texture null but still answers
            // true, so the part's lines are drawn without its fill.
            paint->texture = ramp != nullptr && ramp->valid ? ramp->texture : nullptr;
            m.uScale = m.vScale = 1.0f;
            return true;
        }
        // A pre-rendered ramp on a texture page: the ramp's 0..1 across the entry's pixels.
        const TPageEntry* e = frames.Entry(fill.entry);
        paint->texture = FrameEntries::Page(e, &page);
        if (paint->texture == nullptr) return false;
        // The factor is width - 1 so that the ramp ends on the entry's last pixel and not on its
        // neighbour in the page. With x 100, width 256 and invWidth 1/1024, 0 maps to 100/1024 and
        // 1 to 355/1024.
        m.uScale = static_cast<float>(e->width - 1) * page->invWidth;
        m.uAdd = static_cast<float>(e->x) * page->invWidth;
        m.vScale = static_cast<float>(e->height - 1) * page->invHeight;
        m.vAdd = static_cast<float>(e->y) * page->invHeight;
        return true;
    }
    const VectorItem* bitmap = fill.bitmapItem >= 0 ? &d.items[static_cast<size_t>(fill.bitmapItem)] : nullptr;
    if (bitmap == nullptr) return true;
    if (bitmap->entry >= 0) {
        // The bitmap on a texture page, in the pixels of its full (untrimmed) frame.
        const TPageEntry* e = frames.Entry(bitmap->entry);
        paint->texture = FrameEntries::Page(e, &page);
        if (paint->texture == nullptr) return false;
        // The entry may be stored smaller than the original frame. With 100 stored pixels for an
        // original 200, a fill position of 50 lands 25 pixels into the entry. An original size of
        // 0 counts as unscaled, which avoids the division.
        const float rx = e->originalWidth != 0 ? static_cast<float>(e->width) / static_cast<float>(e->originalWidth) : 1.0f;
        const float ry = e->originalHeight != 0 ? static_cast<float>(e->height) / static_cast<float>(e->originalHeight) : 1.0f;
        m.uScale = rx * page->invWidth;
        m.uAdd = static_cast<float>(e->x) * page->invWidth;
        m.vScale = ry * page->invHeight;
        m.vAdd = static_cast<float>(e->y) * page->invHeight;
        return true;
    }
    const TextureEntry* own = bitmap->texture >= 0 ? GR_Texture_GetEntry(bitmap->texture) : nullptr;
    // The size test protects the divisions below, which turn bitmap pixels into 0 to 1.
    if (own == nullptr || !own->valid || bitmap->width <= 0 || bitmap->height <= 0) return true;
    paint->texture = own->texture;
    m.uScale = 1.0f / static_cast<float>(bitmap->width);
    m.vScale = 1.0f / static_cast<float>(bitmap->height);
    return true;
}

// Under a script shader solid fills and lines are textured too, every vertex at the position of
// the sprite's first frame entry on its page, so the shader's sampler reads the sprite's page.
Paint ShaderPaint(const FrameEntries& frames)
{
    Paint paint;
    // Without a script shader the Paint stays empty, and solid fills and lines use the coloured
    // layout.
    if (!Shader_HasDeviceShader()) return paint;
    const TPageEntry* e = frames.Entry(0);
    const TextureEntry* page = nullptr;
    paint.texture = FrameEntries::Page(e, &page);
    if (paint.texture != nullptr) {
        paint.map.uAdd = static_cast<float>(e->x) * page->invWidth;
        paint.map.vAdd = static_cast<float>(e->y) * page->invHeight;
    }
    return paint;
}

void SetAddressing(bool clamp)
{
    // Vertices already batched must be drawn before the sampler changes, or they would be sampled
    // with the new addressing.
    GR_D3D_Flush();
    RenderStateManager::SetSamplerState(0, SS_ADDRESSU, clamp ? 1 : 0);
    RenderStateManager::SetSamplerState(0, SS_ADDRESSV, clamp ? 1 : 0);
}

void DrawObject(const VectorSpriteData& d, const VectorObject& o, const Matrix& spriteMatrix, const FrameEntries& frames,
                const int32_t inner[4], const int32_t outer[4], bool antialias, float depth)
{
    // This test has to come before the index is used, since VectorSprite_Read marks objects with a
    // bad index by shape id 0.
    if (o.shapeId == 0) return;
    const VectorItem& shape = d.items[static_cast<size_t>(o.shapeIndex)];
    if (shape.type != 1) return;
    Matrix world;
    // The object's own placement comes first, then the sprite's matrix, which also turns shape
    // units into pixels.
    Matrix_Multiply(&world, &o.matrix, &spriteMatrix);
    const float factor = antialias ? FringeFactor(world, Sprite_VectorAntialiasLevel()) : 0.0f;
    const Paint plain = ShaderPaint(frames);
    for (const VectorSubShape& s : shape.subShapes)
        for (const VectorPart& p : s.parts) {
            const bool hasFill = p.fillStyle >= 0 && !p.triangles.empty();
            if (hasFill && static_cast<int64_t>(p.vertices.size() / 2) > kVectorMaxVertices) {
                DebugConsole->Output("SWF subshape has too many verts!!\n");
                // Leaves out the whole part, its lines included, and goes on with the next one.
                continue;
            }
            if (hasFill && static_cast<int64_t>(p.fringeOffsets.size() / 2) > kVectorMaxVertices) {
                DebugConsole->Output("SWF subshape has too many aa verts!!\n");
                continue;
            }
            // A style number past the list gives no fill, but the part's lines can still be drawn.
            const VectorFillStyle* fill = hasFill && p.fillStyle < static_cast<int32_t>(s.fills.size()) ? &s.fills[static_cast<size_t>(p.fillStyle)] : nullptr;
            if (fill != nullptr && (fill->type == 2 || fill->type == 3)) {
                Paint paint;
                bool clamp = true;
                // Ends the loop over the parts, so the rest of this sub-shape is left out while
                // the next sub-shape is still drawn.
                if (!TexturedFill(d, *fill, frames, &paint, &clamp)) break;
                if (paint.texture != nullptr) {
                    SetAddressing(clamp);
                    const uint32_t colour = TransformedDraw(inner, o.multiply, o.add);
                    // Fringes go first and the fill over them; both use the same inner colour, so
                    // they meet at the edge without a seam in colour.
                    if (antialias)
                        DrawFringes(p.vertices, p.fringeEdges, p.fringeOffsets, world, factor, paint, colour,
                                    TransformedDraw(outer, o.multiply, o.fringeAdd), depth);
                    DrawTriangles(p.vertices, p.triangles, world, paint, colour, depth);
                    // Sends the triangles out while the addressing chosen for this fill is still
                    // set.
                    GR_D3D_Flush();
                }
            }
            if (fill != nullptr && fill->type == 1) {
                const uint32_t colour = Transformed(fill->colour, inner, o.multiply, o.add);
                if (antialias)
                    DrawFringes(p.vertices, p.fringeEdges, p.fringeOffsets, world, factor, plain, colour,
                                Transformed(fill->colour, outer, o.multiply, o.fringeAdd), depth);
                DrawTriangles(p.vertices, p.triangles, world, plain, colour, depth);
            }
            // Lines come after the fill, so they lie on top of it, and they do not depend on the
            // fill having been drawn.
            if (p.lineStyle >= 0 && p.lineStyle < static_cast<int32_t>(s.lineColours.size()) && !p.lineTriangles.empty()) {
                const uint32_t line = s.lineColours[static_cast<size_t>(p.lineStyle)];
                const uint32_t colour = Transformed(line, inner, o.multiply, o.add);
                if (antialias)
                    DrawFringes(p.lineVertices, p.lineFringeEdges, p.lineFringeOffsets, world, factor, plain, colour,
                                Transformed(line, outer, o.multiply, o.fringeAdd), depth);
                DrawTriangles(p.lineVertices, p.lineTriangles, world, plain, colour, depth);
            }
        }
}

void SetStencil(uint32_t enable, uint32_t func, uint32_t pass, uint32_t ref, bool writes)
{
    // Flushes first, because batched triangles must be drawn under the stencil state they were
    // added for.
    GR_D3D_Flush();
    RenderStateManager::SetRenderState(RS_STENCILENABLE, enable);
    RenderStateManager::SetRenderState(RS_STENCILFUNC, func);
    RenderStateManager::SetRenderState(RS_STENCILPASS, pass);
    RenderStateManager::SetRenderState(RS_STENCILREF, ref);
    // With writes off, colour and depth stay untouched and a draw changes nothing but the stencil,
    // which is how clip shapes are put in and taken out.
    RenderStateManager::SetRenderState(RS_COLORWRITEENABLE, writes ? 0xF : 0);
    RenderStateManager::SetRenderState(RS_ZWRITEENABLE, writes ? 1 : 0);
}

// The values match Direct3D's numbering of compare functions and stencil operations, in which 7
// and 8 are the increment and decrement that wrap around.
constexpr uint32_t kCmpEqual = 3, kCmpAlways = 8, kOpKeep = 1, kOpIncrement = 7, kOpDecrement = 8;

}  // namespace

bool CSprite::LoadVectorData(DataReader& reader, int32_t x, int32_t y, int32_t frameEntries)
{
    auto* d = new VectorSpriteData();
    // Everything is read into a new object before the sprite is touched, so a failed load leaves
    // the old vector data in place.
    if (!VectorSprite_Read(reader, d)) {
        VectorSprite_Free(d);
        return false;
    }
    // Without a frame array the count is 0, so FrameEntries answers null for every index.
    d->entryCount = frames != nullptr ? frameEntries : 0;
    VectorSprite_MakeTextures(d);
    // The old data must go before the pointer is replaced, or its textures would be lost. From the
    // next line on the sprite owns d.
    FreeVector();
    vectorShapes = d;
    vectorShapeCount = static_cast<int32_t>(d->items.size());
    kind = kSpriteKindVector;
    if (!d->masks.empty()) {
        width = d->width;
        height = d->height;
        // Sprites that do not come from the game data take precise from whether masks exist; the
        // others keep the setting they already have.
        if (!vectorFromGameData) precise = true;
        if (precise) {
            // The old masks are freed first, and maskCount must be 0 after that, since the loop
            // uses it as the index into the new array.
            FreeMasks();
            masks = static_cast<MaskEntry*>(QV_ALLOC(sizeof(MaskEntry) * d->masks.size(), true));
            for (const std::vector<uint8_t>& m : d->masks) {
                MaskEntry& e = masks[maskCount++];
                e.size = static_cast<int32_t>(m.size());
                e.data = static_cast<uint8_t*>(QV_ALLOC(m.size(), false));
                // The masks are copied because the sprite frees its own blocks, while the vectors
                // stay with the vector data.
                std::memcpy(e.data, m.data(), m.size());
            }
            ownsMasks = true;
        }
    } else {
        // The size is the right and bottom bound, not the distance between the bounds: with left 5
        // and right 60 the width is 60.
        width = Numeric_TruncToInt32(d->bounds[1]);
        height = Numeric_TruncToInt32(d->bounds[3]);
        if (!vectorFromGameData) precise = false;
    }
    if (!vectorFromGameData) {
        bboxMode = 0;
        preload = true;
    }
    // For game data that is not precise, the box and origin the sprite already has are kept, and
    // the x and y given here are ignored.
    if (!vectorFromGameData || precise) {
        bboxLeft = Numeric_TruncToInt32(d->bounds[0]);
        bboxRight = Numeric_TruncToInt32(d->bounds[1]);
        bboxTop = Numeric_TruncToInt32(d->bounds[2]);
        bboxBottom = Numeric_TruncToInt32(d->bounds[3]);
        xOrigin = x;
        yOrigin = y;
    }
    frameCount = static_cast<int32_t>(d->frames.size());
    transparent = true;
    // The distance from the origin to the farthest corner of the box, cut to a whole number. A box
    // of 0 to 30 by 0 to 40 with its origin at (0, 0) gives 50.
    float radius = 0.0f;
    for (float cx : {static_cast<float>(bboxLeft), static_cast<float>(bboxRight)})
        for (float cy : {static_cast<float>(bboxTop), static_cast<float>(bboxBottom)}) {
            const float dx = cx - static_cast<float>(xOrigin), dy = cy - static_cast<float>(yOrigin);
            radius = std::fmax(radius, std::sqrt(dx * dx + dy * dy));
        }
    boundingRadius = Numeric_TruncToInt32(radius);
    return true;
}

void CSprite::FreeVector()
{
    VectorSprite_Free(DataOf(this));
    // Clearing the pointer makes later draws and bounds queries return early and a second call
    // harmless.
    vectorShapes = nullptr;
    vectorShapeCount = 0;
    vectorFrames = nullptr;
}

bool CSprite::VectorBounds(int32_t frame, SpriteRect* box) const
{
    const VectorSpriteData* d = DataOf(this);
    // Frame -1 asks for the bounds of the whole sprite. On false, *box is left as it was.
    if (d == nullptr || frame < -1 || frame >= static_cast<int32_t>(d->frames.size())) return false;
    const float* b = frame < 0 ? d->bounds : d->frames[static_cast<size_t>(frame)].bounds;
    *box = SpriteRect{Numeric_TruncToInt32(b[0]), Numeric_TruncToInt32(b[2]), Numeric_TruncToInt32(b[1]), Numeric_TruncToInt32(b[3])};
    return true;
}

void CSprite::DrawVectorTiled(int64_t frame, float x, float y, float xscale, float yscale, bool tileH, bool tileV, float areaLeft,
                              float areaTop, float areaWidth, float areaHeight, uint32_t colour, float alpha)
{
    // A scale of 0 leaves nothing to draw and would give tiles of size 0.
    if (xscale == 0.0f || yscale == 0.0f) return;
    const float tw = std::fabs(xscale) * static_cast<float>(width), th = std::fabs(yscale) * static_cast<float>(height);
    float ox = static_cast<float>(xOrigin) * xscale, oy = static_cast<float>(yOrigin) * yscale;
    // A negative scale makes the origin offset negative; adding one tile gives the same place in
    // the repeating pattern.
    if (ox < 0.0f) ox += tw;
    if (oy < 0.0f) oy += th;
    // A tile without size would repeat without end: that axis is drawn once.
    const auto count = [](bool tiled, float area, float step) -> int64_t {
        if (!tiled || !(step > 0.0f) || !(area > 0.0f)) return 1;
        // One tile more than fits, because the first may start up to a tile before the area: an
        // area of 100 with tiles of 30 gives 4 + 1 = 5. The limit is applied while the number is
        // still a double, so a huge one is never converted.
        const double n = std::ceil(static_cast<double>(area) / step) + 1.0;
        return n < static_cast<double>(kVectorMaxTiles) ? static_cast<int64_t>(n) : kVectorMaxTiles;
    };
    // Brings an offset into the range from 0 up to the step, negative ones too: -10 with a step of
    // 30 gives 20. The start positions below then take a tile off again, so the first one begins
    // at -10 and covers the area's edge.
    const auto wrap = [](float c, float step) { return step > 0.0f ? static_cast<float>(c - std::floor(c / step) * step) : c; };
    const float cx = wrap(x - areaLeft - ox, tw), cy = wrap(y - areaTop - oy, th);
    const int64_t columns = count(tileH, areaWidth, tw), rows = count(tileV, areaHeight, th);
    // An axis that is not tiled keeps the given position, as bitmap tiling keeps it.
    const float sx = tileH ? ox + areaLeft + (cx > 0.0f ? cx - tw : cx) : x;
    const float sy = tileV ? oy + areaTop + (cy > 0.0f ? cy - th : cy) : y;
    const float xo = static_cast<float>(xOrigin), yo = static_cast<float>(yOrigin);
    int64_t drawn = 0;
    for (int64_t i = 0; i < rows; ++i)
        for (int64_t j = 0; j < columns && drawn++ < kVectorMaxTiles; ++j)
            DrawVector(frame, xo, yo, sx + static_cast<float>(j) * tw, sy + static_cast<float>(i) * th, xscale, yscale, 0.0f, colour, alpha);
}

void CSprite::DrawVector(int64_t frame, float xo, float yo, float x, float y, float xscale, float yscale, float angle, uint32_t colour, float alpha)
{
    const VectorSpriteData* d = DataOf(this);
    if (d == nullptr || d->frames.empty() || d->items.empty()) return;
    // The sampler and render states changed during the draw are saved here and put back at the
    // end.
    const uint32_t savedSampler[2] = {RenderStateManager::GetSamplerState(0, SS_ADDRESSU), RenderStateManager::GetSamplerState(0, SS_ADDRESSV)};
    static constexpr int kSaved[6] = {RS_STENCILREF, RS_STENCILENABLE, RS_STENCILFUNC, RS_STENCILPASS, RS_COLORWRITEENABLE, RS_ZWRITEENABLE};
    uint32_t saved[6];
    for (int k = 0; k < 6; ++k) saved[k] = RenderStateManager::GetRenderState(kSaved[k]);

    const int64_t count = static_cast<int64_t>(d->frames.size());
    // Wraps the frame number in both directions: with 4 frames, -1 gives 3 and 5 gives 1.
    const VectorFrame& f = d->frames[static_cast<size_t>(((frame % count) + count) % count)];
    Matrix m, step, product;
    // The steps are: move the origin to (0, 0), scale, rotate, move to x, y. The origin is in
    // pixels and is divided into shape units first. A point at 300 with origin 10, scale 2, angle
    // 0 and x 100 gives (300 - 200) * 0.05 * 2 + 100 = 110.
    Matrix_InitTranslation(&m, -xo / kTwip, -yo / kTwip, 0.0f);
    Matrix_SetIdentity(&step);
    step.m[0][0] = kTwip * xscale;
    step.m[1][1] = kTwip * yscale;
    Matrix_Multiply(&product, &m, &step);
    Matrix_BuildRotationZ(&step, angle);
    Matrix_Multiply(&m, &product, &step);
    Matrix_InitTranslation(&step, x, y, 0.0f);
    Matrix_Multiply(&product, &m, &step);

    // The opacity comes from alpha alone, and the top byte of colour is not used. An alpha of 0.5
    // gives 127.
    const uint32_t alphaByte = Clamp255(Numeric_TruncToInt32(alpha * 255.0f));
    const int32_t inner[4] = {static_cast<int32_t>(colour & 0xFF), static_cast<int32_t>((colour >> 8) & 0xFF),
                              static_cast<int32_t>((colour >> 16) & 0xFF), static_cast<int32_t>(alphaByte)};
    const int32_t outer[4] = {inner[0], inner[1], inner[2], 0};
    const bool antialias = Sprite_VectorAntialiasing();
    const float depth = GR_3D_GetDepth();
    const FrameEntries entries{frames, d->entryCount};

    // The clips in force at this point. A pixel inside all of them has been incremented once for
    // each, so the stencil is compared with clips.size(). This relies on the stencil being 0 where
    // the sprite is drawn.
    std::vector<const VectorObject*> clips;
    // A clip is taken out of the stencil by drawing it again with decrement.
    auto removeClip = [&](size_t at) {
        SetStencil(1, kCmpAlways, kOpDecrement, 0, false);
        DrawObject(*d, *clips[at], product, entries, inner, outer, false, depth);
        clips.erase(clips.begin() + static_cast<std::ptrdiff_t>(at));
        // The remaining clips still apply, so the reference goes down by one with the stencil
        // values; with none left the stencil test is turned off.
        SetStencil(clips.empty() ? 0 : 1, kCmpEqual, kOpKeep, static_cast<uint32_t>(clips.size()), true);
    };
    for (const VectorObject& o : f.objects) {
        // Runs backwards so that an erase does not move entries still to be visited. A clip holds
        // up to and including its clip depth: with 5 it still cuts an object at depth 5 and is
        // removed before one at 6.
        for (size_t at = clips.size(); at-- > 0;)
            if (clips[at]->clipDepth < o.depth) removeClip(at);
        if (o.clipDepth > 0) {
            // Added before the reference value is set, so that the count includes this clip: the
            // first one gives a reference of 1.
            clips.push_back(&o);
            SetStencil(1, kCmpAlways, kOpIncrement, 0, false);
            // Drawn without fringes, since they would widen the clipped area past the shape's
            // edge.
            DrawObject(*d, o, product, entries, inner, outer, false, depth);
            SetStencil(1, kCmpEqual, kOpKeep, static_cast<uint32_t>(clips.size()), true);
            continue;
        }
        DrawObject(*d, o, product, entries, inner, outer, antialias, depth);
    }
    while (!clips.empty()) removeClip(clips.size() - 1);

    // The last batch must go out under the sprite's own states before the saved ones come back.
    GR_D3D_Flush();
    for (int k = 0; k < 6; ++k) RenderStateManager::SetRenderState(kSaved[k], saved[k]);
    RenderStateManager::SetSamplerState(0, SS_ADDRESSU, savedSampler[0]);
    RenderStateManager::SetSamplerState(0, SS_ADDRESSV, savedSampler[1]);
}
