// Fonts: glyph tables over a texture, from the "FONT" chunk (glyphs pre-rendered on a texture
// page), from the frames of a sprite, from a TrueType or OpenType file rasterised on demand
// through FreeType into a glyph cache, and the built-in default font. Glyph lookup, the per-line
// measures and the glyph quads that text drawing writes.
#pragma once

#include <cstdint>

#include "platform/Utf8.h"
#include "sprite/SpriteTextures.h"

struct TPageEntry;
struct TextureD3D;

// A glyph: 16 bytes, the same in memory and in the chunk, where its kerning pairs {u16 other
// character, s16 amount} follow it.
#pragma pack(push, 1)
struct FontGlyph {
    uint16_t code;
    uint16_t x;       // on the texture; 0xFFFF with y 0xFFFF: a FreeType glyph not rasterised yet
    uint16_t y;
    uint16_t width;   // sprite fonts: the sprite frame
    uint16_t height;
    int16_t shift;    // the pen advance after the glyph
    int16_t offset;   // from the pen to the glyph's left edge
    int16_t kerningCount;
};
#pragma pack(pop)
static_assert(sizeof(FontGlyph) == 16, "glyphs are 16 bytes in the file");

constexpr uint16_t kGlyphNotRasterised = 0xFFFF;
// The glyph drawn for characters a font lacks.
constexpr uint32_t kMissingGlyphCode = 0x25AF;

struct GlyphCacheCell {
    GlyphCacheCell* next;      // toward the least recently used end
    GlyphCacheCell* previous;  // toward the most recently used end
    FontGlyph* glyph;          // null while empty
    int32_t x;
    int32_t y;
    int32_t lastUsedFrame;
};

// The texture of a FreeType font into which its glyphs are rasterised when first drawn or
// measured; cells are reused least recently used first.
class GlyphCache {
public:
    GlyphCache() = default;
    ~GlyphCache() { Free(); }
    GlyphCache(const GlyphCache&) = delete;
    GlyphCache& operator=(const GlyphCache&) = delete;

    // Cells of the face's largest advance by its line height on a blank width x height texture
    // (white, alpha 0). False when the texture cannot be made.
    bool Init(void* face, int32_t width, int32_t height, int32_t glyphCount);
    // Puts the glyph into the least recently used cell (flushing the batch first when that cell
    // was drawn this frame) and answers the cell.
    GlyphCacheCell* Rasterise(FontGlyph* glyph, int32_t frame, int32_t antialias);
    void Free();

    GlyphCacheCell* mostRecent = nullptr;
    GlyphCacheCell* leastRecent = nullptr;
    TextureD3D* texture = nullptr;
    int32_t textureId = -1;
    int32_t cellCount = 0;
    void* face = nullptr;  // FT_Face
    int32_t cellWidth = 0;
    int32_t cellHeight = 0;
    int32_t textureWidth = 0;
    int32_t textureHeight = 0;
    int32_t spacingX = 2;
    int32_t spacingY = 2;

private:
    void ClearCell(const GlyphCacheCell& cell);
    GlyphCacheCell* m_cells = nullptr;  // the cell records, in layout order
};

// The side of a FreeType font's cache texture: the page size, halved while the texture would
// hold more than four cells (of the cell size with 4 pixels round it) per glyph.
int32_t GlyphCache_TextureSide(int32_t pageSize, int32_t cellWidth, int32_t cellHeight, int32_t glyphCount);
// The cells a texture of width x height holds (2-pixel margins and spacing), at most one per
// glyph and at least one.
int32_t GlyphCache_CellCount(int32_t width, int32_t height, int32_t cellWidth, int32_t cellHeight, int32_t glyphCount);

class CSprite;

class CFontQV {
public:
    CFontQV();
    virtual ~CFontQV();
    CFontQV(const CFontQV&) = delete;
    CFontQV& operator=(const CFontQV&) = delete;

    // Frees the name, the font file, the face, the glyph table, the cell table and the own
    // texture; the defaults come back.
    void Reset();
    // From a FONT record at the file offset; false when it or its glyphs do not lie inside the
    // file.
    bool LoadFromChunk(const uint8_t* image, int64_t imageSize, uint32_t offset, int32_t bytecodeVersion);
    // A font whose glyphs are the frames of a sprite, one per code point of the map.
    void CreateFromSprite(int32_t sprite, const int32_t* map, int32_t mapLength, bool proportional, int32_t separation);
    // A font rasterised by FreeType from a font file of the save area or the game folder.
    void CreateFromFile(const char* fileName, float pointSize, bool bold, bool italic, int32_t first, int32_t last);
    // The built-in default font (layer mode or the older one).
    void CreateDefault(bool layerMode);

    // The glyph of a code point (rasterised on demand), else the U+25AF glyph, else null.
    FontGlyph* FindGlyph(uint32_t code);
    int32_t GlyphShift(uint32_t code);
    // The pen advance over a line of code points ending in 0, truncated after every glyph.
    int32_t LineWidth(const int32_t* line);
    int32_t LineHeight() const;
    // The page entry when the font has one, else its own texture's id.
    using Texture = SpriteTextureRef;
    Texture GetTexture() const { return pageEntry != nullptr ? Texture{pageEntry, -1} : Texture{nullptr, ownTexture}; }

    // One line of code points ending in 0, at (x, y). Colours 0xBBGGRR; angles in degrees.
    void Draw(float x, float y, const int32_t* line, uint32_t colour, float alpha);
    void DrawColour(float x, float y, const int32_t* line, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                    float alpha);
    void DrawTransformed(float x, float y, const int32_t* line, float xscale, float yscale, float angle,
                         uint32_t colour, float alpha);
    void DrawTransformedColour(float x, float y, const int32_t* line, float xscale, float yscale, float angle,
                               uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha);

    char* fontName = nullptr;
    TPageEntry* pageEntry = nullptr;
    FontGlyph** glyphs = nullptr;  // glyphCount, by ascending code
    uint8_t* fontFile = nullptr;
    int64_t fontFileSize = 0;
    GlyphCache cache;
    GlyphCacheCell** cells = nullptr;  // FreeType fonts: one per glyph, null until rasterised
    float size = 12.0f;
    int32_t ascenderOffset = 0;
    int32_t charset = 0;
    int32_t antialias = 0;
    int32_t first = 32;
    int32_t last = 128;
    int32_t spriteIndex = -1;
    int32_t textureWidth = 0;
    int32_t textureHeight = 0;
    int32_t lineHeight = 0;
    int32_t ownTexture = -1;
    int32_t glyphCount = 0;
    float xScale = 1.0f;
    float yScale = 1.0f;
    float texelInset = 0.0f;
    uint8_t bold = 0;
    uint8_t italic = 0;
    uint8_t valid = 1;

private:
    // The texture glyph quads draw from, with its reciprocal size, and the page position.
    bool QuadTexture(TextureD3D** texture, float* iw, float* ih, float* px, float* py, float* d) const;
    void FreeGlyphs();
    // Room for n glyphs of the font's own (the table points into it).
    FontGlyph* AllocGlyphs(int32_t n);
    void SortGlyphs();

    FontGlyph* m_glyphBlock = nullptr;  // glyph records the font owns (all but chunk fonts)
    TPageEntry* m_ownEntry = nullptr;   // the page entry of the built-in fonts
    void* m_face = nullptr;             // FT_Face of a FreeType font
};

// ---- the font table ----

// Starts FreeType (once for the process), then deletes every font and name.
void Font_Init();
// Reads the "FONT" chunk; false when it or a record does not lie inside the file.
bool Font_Load(const uint8_t* body, int64_t size, uint8_t* image, int64_t imageSize);
CFontQV* Font_Data(int32_t index);
bool Font_Exists(int32_t index);
// "<undefined>" for an index out of range or an empty slot.
const char* Font_Name(int32_t index);
int32_t Font_Number();
int32_t Font_Find(const char* name);
int32_t Font_CountUsed();
// New fonts are named "__newfont%d" with their index; -1 when the font cannot be made.
int32_t Font_Add(const char* fileName, float size, bool bold, bool italic, int32_t first, int32_t last);
int32_t Font_AddSprite(int32_t sprite, int32_t firstCharacter, bool proportional, int32_t separation);
int32_t Font_AddSpriteExt(int32_t sprite, const char* map, bool proportional, int32_t separation);
bool Font_ReplaceSprite(int32_t index, int32_t sprite, int32_t firstCharacter, bool proportional, int32_t separation);
bool Font_ReplaceSpriteExt(int32_t index, int32_t sprite, const char* map, bool proportional, int32_t separation);
bool Font_Delete(int32_t index);
// Game shut-down: every font's own texture, then the fonts and names.
void Font_Shutdown();

// font_add_enable_aa: anti-aliased rasterising of fonts added afterwards (on at start).
void Font_SetAntialiasing(bool on);
bool Font_GetAntialiasing();
// font_texture_page_size: the largest glyph cache side (1024 at start).
void Font_SetTexturePageSize(int32_t size);
int32_t Font_GetTexturePageSize();

// The frame number glyph cells are stamped with.
int32_t Font_CurrentFrame();

