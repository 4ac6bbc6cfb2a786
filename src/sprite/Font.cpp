// The font record and its glyph table: the "FONT" reader (glyphs used in place in the game data),
// sprite fonts, the built-in default fonts, glyph lookup and the per-line measures; the font
// table with its names.
#include "sprite/Font.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "gfx/TextureTable.h"
#include "platform/DataReader.h"
#include "platform/EmbeddedImage.h"
#include "platform/MemoryManager.h"
#include "platform/Numeric.h"
#include "render/RenderBackend.h"
#include "sprite/FontInternal.h"
#include "sprite/ResourceTable.h"
#include "sprite/Sprite.h"
#include "sprite/SpriteHooks.h"
#include "sprite/SpriteTextures.h"
#include "value/VariableIds.h"
#include "vm/InterpreterSupport.h"

namespace {

constexpr int64_t kPageEntrySize = 22;
// The fixed part of a glyph record; its kerning data follows directly, 4 bytes for each counted
// item.
constexpr int64_t kGlyphSize = 16;
// The built-in fonts' picture: the debug overlay's font image.
constexpr int kDefaultFontImage = 15;
// The size is not read from the picture: it goes straight into the page entry and the texture size
// of the default font.
constexpr int32_t kDefaultFontImageWidth = 256;
constexpr int32_t kDefaultFontImageHeight = 128;

ResourceTable<CFontQV> g_table;
bool g_antialiasing = true;
int32_t g_texturePageSize = 1024;

// A new slot at the end, the arrays growing by 5 when full.
int32_t AddSlot()
{
    const int32_t index = g_table.count;
    // With 10 slots in use out of 10, room for 15 is reserved, so the next four additions need no
    // growth.
    if (index == g_table.capacity) g_table.Reserve(index + 5);
    g_table.SetCount(index + 1);
    g_table.items[index] = new CFontQV;
    return index;
}

// Keeps a valid new font under its generated name; drops an invalid one again.
int32_t KeepNewFont(int32_t index)
{
    // The slot must be the last one, as AddSlot leaves it, since dropping it cuts count back to
    // index. The validity flag starts at 1 and is cleared by a creation that fails.
    if (g_table.items[index]->valid == 0) {
        g_table.Empty(index);
        g_table.count = index;
        return -1;
    }
    char text[256];
    std::snprintf(text, sizeof text, "__newfont%d", index);
    g_table.SetName(index, text);
    return index;
}

// The code points of a UTF-8 map, each cut to 16 bits.
int32_t* DecodeMap(const char* map, int32_t* length)
{
    *length = UTF8_Length(map);
    // One element more than needed, so an empty map still gets a real block. The caller frees it
    // with QV_FREE.
    auto* codes = static_cast<int32_t*>(QV_ALLOC(sizeof(int32_t) * static_cast<size_t>(*length + 1), true));
    const char* cursor = map;
    // Glyph codes are 16 bits wide, so U+1F600 becomes 0xF600 here.
    for (int32_t i = 0; i < *length; ++i) codes[i] = static_cast<int32_t>(UTF8_DecodeChar(&cursor) & 0xFFFFu);
    return codes;
}

// The character map first, first + 1, ... with one character per frame of the sprite.
int32_t* SequentialMap(int32_t sprite, int32_t firstCharacter, int32_t* length)
{
    // A missing sprite, or a frame count outside 1 to 65535, gives length 0, yet an array that the
    // caller must still free.
    const CSprite* s = Sprite_Data(sprite);
    *length = s != nullptr && s->frameCount > 0 && s->frameCount < 0x10000 ? s->frameCount : 0;
    auto* codes = static_cast<int32_t*>(QV_ALLOC(sizeof(int32_t) * static_cast<size_t>(*length + 1), true));
    // Three frames from character 33 give 33, 34, 35. Past 65535 the codes start again at 0.
    for (int32_t i = 0; i < *length; ++i) codes[i] = static_cast<int32_t>(static_cast<uint32_t>(firstCharacter + i) & 0xFFFFu);
    return codes;
}

// Answers the new index, or -1 when the sprite has no usable frames.
int32_t AddSpriteFont(int32_t sprite, const int32_t* map, int32_t length, bool proportional, int32_t separation)
{
    const int32_t index = AddSlot();
    g_table.items[index]->CreateFromSprite(sprite, map, length, proportional, separation);
    return KeepNewFont(index);
}

// Builds the new font completely before touching the slot, so a failure leaves the old font in
// place. On success the slot keeps its index and name, but pointers to the old font become
// invalid.
bool ReplaceWithSpriteFont(int32_t index, int32_t sprite, const int32_t* map, int32_t length, bool proportional,
                           int32_t separation)
{
    if (index < 0 || index >= g_table.count) return false;
    auto* font = new CFontQV;
    font->CreateFromSprite(sprite, map, length, proportional, separation);
    if (font->valid == 0) {
        delete font;
        return false;
    }
    delete g_table.items[index];
    g_table.items[index] = font;
    return true;
}

// Both clamps saturate instead of wrapping: 70000 becomes 65535 here and 32767 in the signed one.
uint16_t Clamp16(int32_t v) { return static_cast<uint16_t>(v < 0 ? 0 : (v > 0xFFFF ? 0xFFFF : v)); }
int16_t ClampS16(int32_t v) { return static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v)); }

}  // namespace

// ---- the font record ----

CFontQV::CFontQV() { Reset(); }

CFontQV::~CFontQV()
{
    Reset();
    cache.Free();
}

// Frees the pointer array and the block of glyphs made at run time. Glyphs read from the game data
// have no block, so only the pointers to them go.
void CFontQV::FreeGlyphs()
{
    QV_FREE(glyphs);
    glyphs = nullptr;
    QV_FREE(m_glyphBlock);
    m_glyphBlock = nullptr;
    glyphCount = 0;
}

// Puts all records in one block and a pointer to each in glyphs. The returned block is filled by
// position, and sorting later moves only the pointers, so block positions stay valid.
FontGlyph* CFontQV::AllocGlyphs(int32_t n)
{
    FreeGlyphs();
    glyphCount = n;
    m_glyphBlock = static_cast<FontGlyph*>(QV_ALLOC(sizeof(FontGlyph) * static_cast<size_t>(n > 0 ? n : 1), true));
    glyphs = static_cast<FontGlyph**>(QV_ALLOC(sizeof(FontGlyph*) * static_cast<size_t>(n > 0 ? n : 1), true));
    for (int32_t i = 0; i < n; ++i) glyphs[i] = &m_glyphBlock[i];
    return m_glyphBlock;
}

// FindGlyph bisects and needs ascending codes. The stable sort keeps equal codes in map order, so
// when a character appears twice in a map its earlier frame is the one found.
void CFontQV::SortGlyphs()
{
    std::stable_sort(glyphs, glyphs + glyphCount, [](const FontGlyph* a, const FontGlyph* b) { return a->code < b->code; });
}

// Frees what the font holds and restores the defaults, with valid back at 1. It leaves bold,
// italic, charset and antialias as they were, so each way of creating a font has to set those it
// depends on.
void CFontQV::Reset()
{
    QV_FREE(fontName);
    fontName = nullptr;
    QV_FREE(fontFile);
    fontFile = nullptr;
    fontFileSize = 0;
    cache.Free();
    FontFreeType_DoneFace(m_face);
    m_face = nullptr;
    FreeGlyphs();
    QV_FREE(cells);
    cells = nullptr;
    if (ownTexture >= 0) GR_Texture_Free(ownTexture);
    ownTexture = -1;
    SpriteTexture_FreeEntries(m_ownEntry, 1);
    m_ownEntry = nullptr;
    // Only a borrowed pointer, to m_ownEntry or into the game data, so it is cleared and not
    // freed.
    pageEntry = nullptr;
    size = 12.0f;
    ascenderOffset = 0;
    first = 32;
    last = 128;
    texelInset = 0.0f;
    valid = 1;
    spriteIndex = -1;
    xScale = yScale = 1.0f;
    lineHeight = 0;
}

// The page entry and the glyphs are used where they lie, so the image must outlive the font. On
// false the font may be half filled; Font_Load deletes it, and only the arrays allocated here are
// freed then.
bool CFontQV::LoadFromChunk(const uint8_t* image, int64_t imageSize, uint32_t offset, int32_t bytecodeVersion)
{
    Reset();
    const DataReader file(image, imageSize);
    DataReader r = file.From(offset);
    r.ReadU32();  // the resource name: the table keeps its copy
    const char* faceName = r.ReadString();
    const uint32_t sizeWord = r.ReadU32();
    // From bytecode version 17 a set top bit marks a size stored as a negative float: 0xC1480000
    // is -12.5 and gives size 12.5. Without that bit the word is a whole number, so 12 gives 12.0.
    if (bytecodeVersion >= 17 && (sizeWord & 0x80000000u) != 0) {
        float f;
        std::memcpy(&f, &sizeWord, 4);
        size = -f;
    } else {
        size = static_cast<float>(static_cast<int32_t>(sizeWord));
    }
    bold = r.ReadU32() != 0 ? 1 : 0;
    italic = r.ReadU32() != 0 ? 1 : 0;
    const uint32_t range = r.ReadU32();
    // One word packs three values: 0x01000020 gives first 32 and antialias 1. Its charset byte is
    // 0, which leaves charset as it was; a zero top byte does the same for antialias.
    first = static_cast<int32_t>(range & 0xFFFFu);
    if (((range >> 16) & 0xFFu) != 0) charset = static_cast<int32_t>((range >> 16) & 0xFFu);
    // The top byte is the anti-aliasing flag itself in the files there are.
    if ((range >> 24) != 0) antialias = static_cast<int32_t>(range >> 24);
    last = r.ReadI32();
    const uint32_t entry = r.ReadU32();
    xScale = r.ReadF32();
    yScale = r.ReadF32();
    // This word exists only from version 17 on; reading it for an older file would shift
    // everything after it.
    if (bytecodeVersion >= 17) ascenderOffset = r.ReadI32();
    const uint32_t n = r.ReadCount(4);
    if (!r.Ok() || (entry != 0 && !file.Contains(entry, kPageEntrySize))) return false;
    if (entry != 0) {
        pageEntry = reinterpret_cast<TPageEntry*>(const_cast<uint8_t*>(image) + entry);
        textureWidth = pageEntry->width;
        textureHeight = pageEntry->height;
    }
    glyphCount = static_cast<int32_t>(n);
    // The array holds pointers only and is not sorted here, so FindGlyph depends on the file
    // listing the glyphs by ascending code.
    glyphs = static_cast<FontGlyph**>(QV_ALLOC(sizeof(FontGlyph*) * (n > 0 ? n : 1), true));
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t at = r.ReadU32();
        if (!file.Contains(at, kGlyphSize)) return false;
        auto* glyph = reinterpret_cast<FontGlyph*>(const_cast<uint8_t*>(image) + at);
        // The record itself has been checked above, so kerningCount can be read. With 3 items, 12
        // more bytes must lie behind the 16 of the record.
        if (glyph->kerningCount < 0 || !file.Contains(int64_t{at} + kGlyphSize, int64_t{glyph->kerningCount} * 4))
            return false;
        glyphs[i] = glyph;
        // The line height is that of the tallest glyph.
        if (glyph->height > lineHeight) lineHeight = glyph->height;
    }
    fontName = String_Duplicate(faceName != nullptr ? faceName : "");
    return true;
}

// Makes one glyph per mapped frame and adds a space when the map has none. A sprite without frames
// clears valid, which the callers test before keeping the font. The map is copied into the glyphs,
// so it can be freed afterwards.
void CFontQV::CreateFromSprite(int32_t sprite, const int32_t* map, int32_t mapLength, bool proportional,
                               int32_t separation)
{
    Reset();
    CSprite* s = Sprite_Data(sprite);
    if (s == nullptr || s->frames == nullptr || s->frameCount < 1) {
        valid = 0;
        return;
    }
    const int32_t frameCount = s->frameCount;
    // The shorter of map and sprite decides: 10 characters for 6 frames give 6 glyphs.
    int32_t count = mapLength < frameCount ? mapLength : frameCount;
    const bool hasSpace = std::find(map, map + mapLength, 32) != map + mapLength;
    const int32_t total = count + (hasSpace ? 0 : 1);
    FontGlyph* g = AllocGlyphs(total);
    for (int32_t j = 0; j < total; ++j) {
        g[j].code = static_cast<uint16_t>(j < count ? map[j] : 32);
        // In a sprite font the width field holds the glyph's frame number, which stays with the
        // record when the pointers are sorted.
        g[j].width = static_cast<uint16_t>(j);
        g[j].height = Clamp16(s->height);
        if (j < frameCount && proportional) {
            int32_t left, right;
            // A bitmap sprite's page entry already knows the trimmed area; otherwise the bounds
            // come from the sprite.
            const TPageEntry* e = s->kind == kSpriteKindBitmap ? s->frames[j] : nullptr;
            if (e != nullptr) {
                left = e->xOffset;
                right = left + e->cropWidth;
            } else {
                const SpriteRect bounds = s->GetFrameBounds(j);
                left = bounds.left;
                right = bounds.right;
            }
            // Moves the visible part to the pen position and advances by its width plus the
            // separation. With left 3, right 11 and separation 2, offset is -3 and shift is 10.
            g[j].offset = ClampS16(-left);
            g[j].shift = ClampS16(separation + right - left);
        } else {
            g[j].offset = 0;
            g[j].shift = ClampS16(separation + s->width);
        }
    }
    if (!hasSpace) {
        // The added space is as wide as the widest advance among the mapped glyphs, replacing the
        // value the loop above gave it.
        int32_t widest = -999;
        for (int32_t j = 0; j < count; ++j)
            if (g[j].code != 32 && g[j].shift > widest) widest = g[j].shift;
        g[count].shift = ClampS16(widest);
    }
    SortGlyphs();
    // Needs the sorted pointers: the lowest code stands first only after SortGlyphs.
    first = glyphs[0]->code;
    last = first + total;
    lineHeight = s->height;
    spriteIndex = sprite;
    fontName = String_Duplicate("");
}

// Sets up the built-in font in one of two looks, both drawn from the same embedded picture. Only
// layer mode starts with a Reset; the other look fills in the font as it stands.
void CFontQV::CreateDefault(bool layerMode)
{
    if (layerMode) Reset();
    const int32_t lastCode = layerMode ? 127 : kDebugFontLast;
    fontName = String_Duplicate(layerMode ? "Roboto Mono" : "debug");
    size = layerMode ? 11.0f : 10.0f;
    bold = layerMode ? 1 : 0;
    first = kDebugFontFirst;
    last = lastCode;
    charset = layerMode ? 1 : 0;
    antialias = layerMode ? 2 : 3;
    xScale = yScale = 1.0f;
    texelInset = layerMode ? 0.0f : 0.5f;
    // Both ends of the range count, hence the + 1. The codes are written in ascending order, so no
    // sort is needed for FindGlyph.
    FontGlyph* g = AllocGlyphs(lastCode - kDebugFontFirst + 1);
    for (int32_t i = 0; i < glyphCount; ++i) {
        uint8_t rect[4];
        EmbeddedImage_DebugFontGlyph(kDebugFontFirst + i, rect);
        // The advance repeats the third value of the rectangle, so the built-in glyphs have no
        // extra spacing, offset or kerning.
        g[i] = FontGlyph{static_cast<uint16_t>(kDebugFontFirst + i), rect[0], rect[1], rect[2], rect[3],
                         static_cast<int16_t>(rect[2]), 0, 0};
        if (rect[3] > lineHeight) lineHeight = rect[3];
    }
    uint32_t bytes = 0;
    const uint8_t* picture = EmbeddedImage_GetEntry(kDefaultFontImage, &bytes);
    // Without the picture the texture id is -1, but the entry and the glyph measures are still set
    // up.
    ownTexture = picture != nullptr ? GR_Texture_CreateFromImageData(picture, static_cast<int32_t>(bytes)) : -1;
    m_ownEntry = static_cast<TPageEntry*>(QV_ALLOC(sizeof(TPageEntry), true));
    SpriteTexture_FillEntry(m_ownEntry, kDefaultFontImageWidth, kDefaultFontImageHeight, ownTexture);
    // pageEntry is what gets used, while m_ownEntry remembers that Reset has to free it.
    pageEntry = m_ownEntry;
    textureWidth = kDefaultFontImageWidth;
    textureHeight = kDefaultFontImageHeight;
}

// Bisects for the first glyph with the code and falls back to the one for kMissingGlyphCode. In
// fonts with cells it also rasterises the glyph on first use and stamps its cell with the current
// frame, so even measuring text can change the cache.
FontGlyph* CFontQV::FindGlyph(uint32_t code)
{
    int32_t found = -1;
    // Larger codes cannot match a 16-bit glyph code and go straight to the fallback.
    if (code <= 0xFFFFu) {
        int32_t lo = 0, hi = glyphCount;
        while (lo < hi) {
            const int32_t mid = lo + (hi - lo) / 2;
            if (glyphs[mid]->code < code)
                lo = mid + 1;
            else
                hi = mid;
        }
        if (lo < glyphCount && glyphs[lo]->code == code) found = lo;
    }
    // The fallback calls this method once more at most: when the substitute itself is missing, the
    // answer is null.
    if (found < 0) return code == kMissingGlyphCode ? nullptr : FindGlyph(kMissingGlyphCode);
    FontGlyph* glyph = glyphs[found];
    if (cells != nullptr) {
        const int32_t frame = Font_CurrentFrame();
        // Both coordinates holding the marker means that the glyph has no picture in the cache
        // yet.
        if (glyph->x == kGlyphNotRasterised && glyph->y == kGlyphNotRasterised)
            cells[found] = cache.Rasterise(glyph, frame, antialias);
        // The cell can be null after rasterising, so it is tested before the stamp.
        if (cells[found] != nullptr) cells[found]->lastUsedFrame = frame;
    }
    return glyph;
}

// The advance is in unscaled units; LineWidth is the one that applies xScale.
int32_t CFontQV::GlyphShift(uint32_t code)
{
    const FontGlyph* glyph = FindGlyph(code);
    return glyph != nullptr ? glyph->shift : 0;
}

// Expects a line that ends with a 0 code. Characters without a glyph or substitute add nothing.
int32_t CFontQV::LineWidth(const int32_t* line)
{
    int32_t width = 0;
    for (; *line != 0; ++line) {
        const FontGlyph* glyph = FindGlyph(static_cast<uint32_t>(*line));
        if (glyph == nullptr) continue;
        // Truncates after every glyph, not once at the end. Two glyphs of shift 7 at xScale 1.5
        // give 10 and then 20, where the plain sum would be 21; any other measure of the same text
        // has to round the same way to agree.
        width = Numeric_TruncToInt32(static_cast<double>(static_cast<float>(glyph->shift) * xScale + static_cast<float>(width)));
    }
    return width;
}

// Scaled and cut to a whole number: 15 at yScale 1.5 is 22.
int32_t CFontQV::LineHeight() const
{
    return Numeric_TruncToInt32(static_cast<double>(static_cast<float>(lineHeight) * yScale));
}

// The hook's frame number takes precedence; without a hook the renderer's batch frame stands in.
// FindGlyph stamps the cells with it.
int32_t Font_CurrentFrame()
{
    if (g_SpriteHooks.frameNumber != nullptr) return g_SpriteHooks.frameNumber();
    return static_cast<int32_t>(GR_D3D_GetBatchFrame());
}

// ---- the font table ----

void Font_Init()
{
    FontFreeType_Start();
    g_table.Free();
}

bool Font_Load(const uint8_t* body, int64_t size, uint8_t* image, int64_t imageSize)
{
    // Read once for the whole list, since the version decides how each record is laid out.
    const int32_t version = Code_Variable_GetBytecodeVersion();
    return g_table.LoadList(body, size, image, imageSize, [=](DataReader&, uint32_t offset) {
        auto* font = new CFontQV;
        if (font->LoadFromChunk(image, imageSize, offset, version)) return font;
        delete font;
        // The cast matches the type of the other return, as the lambda's deduced type requires.
        return static_cast<CFontQV*>(nullptr);
    });
}

CFontQV* Font_Data(int32_t index) { return g_table.Data(index); }
bool Font_Exists(int32_t index) { return Font_Data(index) != nullptr; }
const char* Font_Name(int32_t index) { return g_table.Name(index); }
int32_t Font_Number() { return g_table.count; }
int32_t Font_Find(const char* name) { return g_table.FindLinear(name); }
int32_t Font_CountUsed() { return g_table.CountUsed(); }

// Answers -1 when CreateFromFile leaves the font invalid; the slot is then dropped again.
int32_t Font_Add(const char* fileName, float size, bool bold, bool italic, int32_t first, int32_t last)
{
    const int32_t index = AddSlot();
    g_table.items[index]->CreateFromFile(fileName, size, bold, italic, first, last);
    return KeepNewFont(index);
}

int32_t Font_AddSprite(int32_t sprite, int32_t firstCharacter, bool proportional, int32_t separation)
{
    int32_t length = 0;
    int32_t* map = SequentialMap(sprite, firstCharacter, &length);
    const int32_t index = AddSpriteFont(sprite, map, length, proportional, separation);
    QV_FREE(map);
    return index;
}

int32_t Font_AddSpriteExt(int32_t sprite, const char* text, bool proportional, int32_t separation)
{
    // A null text counts as an empty map, and the font then consists of the added space alone.
    int32_t length = 0;
    int32_t* map = DecodeMap(text != nullptr ? text : "", &length);
    const int32_t index = AddSpriteFont(sprite, map, length, proportional, separation);
    QV_FREE(map);
    return index;
}

bool Font_ReplaceSprite(int32_t index, int32_t sprite, int32_t firstCharacter, bool proportional, int32_t separation)
{
    // The map length follows the new sprite's frames, not the font being replaced.
    int32_t length = 0;
    int32_t* map = SequentialMap(sprite, firstCharacter, &length);
    const bool replaced = ReplaceWithSpriteFont(index, sprite, map, length, proportional, separation);
    QV_FREE(map);
    return replaced;
}

bool Font_ReplaceSpriteExt(int32_t index, int32_t sprite, const char* text, bool proportional, int32_t separation)
{
    int32_t length = 0;
    int32_t* map = DecodeMap(text != nullptr ? text : "", &length);
    const bool replaced = ReplaceWithSpriteFont(index, sprite, map, length, proportional, separation);
    QV_FREE(map);
    return replaced;
}

bool Font_Delete(int32_t index)
{
    if (Font_Data(index) == nullptr) return false;
    // Unlike KeepNewFont, this does not cut count back, because the slot need not be the last one.
    g_table.Empty(index);
    return true;
}

void Font_Shutdown()
{
    for (int32_t i = 0; i < g_table.count; ++i) {
        CFontQV* font = g_table.items[i];
        if (font == nullptr || font->ownTexture < 0) continue;
        GR_Texture_Free(font->ownTexture);
        // Keeps a later Reset of this font from freeing the same texture again.
        font->ownTexture = -1;
    }
    g_table.Free();
}

void Font_SetAntialiasing(bool on) { g_antialiasing = on; }
bool Font_GetAntialiasing() { return g_antialiasing; }
void Font_SetTexturePageSize(int32_t size) { g_texturePageSize = size; }
int32_t Font_GetTexturePageSize() { return g_texturePageSize; }
