// Fonts from TrueType and OpenType files: FreeType reads the face from the file's bytes and
// renders each glyph when it is first drawn or measured into a cell of the font's glyph cache,
// a texture sized to about four cells per glyph at most. A cell is uploaded as one rectangle,
// and the batch is flushed only when a cell drawn in the same frame is taken for another glyph.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstring>

#include "data/Files.h"
#include "gfx/TextureTable.h"
#include "platform/Console.h"
#include "platform/MemoryManager.h"
#include "platform/Numeric.h"
#include "render/RenderBackend.h"
#include "sprite/Font.h"
#include "sprite/FontInternal.h"
#include "sprite/SpriteTextures.h"
#include "vm/InterpreterSupport.h"

namespace {

// Builds a font in two stages that share one FreeType face. CreateFromFile opens the face,
// measures its characters into the glyph table and sizes a cache texture, but renders no pixels.
// Rasterise later takes the cell at the old end of a linked list, moves it to the front, draws the
// glyph into the texture's memory and uploads that rectangle. The glyph's x and y connect the
// stages: they hold kGlyphNotRasterised until a cell is assigned and again once it is taken away.
// The face, the file bytes and the glyph records must therefore outlive any use of the cache.
FT_Library g_library = nullptr;

constexpr uint32_t kBlank = 0x00FFFFFFu;  // white, alpha 0

// ceil(v / 64) of a 26.6 value.
int32_t Ceil26(FT_Pos v) { return static_cast<int32_t>((v + 63) >> 6); }

// The glyph fields are 16 bits wide, so extreme metrics are pinned instead of wrapping: 70000
// becomes 65535 and -3 becomes 0.
uint16_t ClampU16(int32_t v) { return static_cast<uint16_t>(v < 0 ? 0 : (v > 0xFFFF ? 0xFFFF : v)); }
int16_t ClampS16(int32_t v) { return static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v)); }

// The face's cell: its largest advance by its line height, in whole pixels.
void CellSize(FT_Face face, int32_t* width, int32_t* height)
{
    *width = Ceil26(face->size->metrics.max_advance);
    *height = Ceil26(face->size->metrics.height);
    // At least one pixel each way keeps the divisors in the cache sizing positive and makes the
    // layout in Init advance.
    if (*width < 1) *width = 1;
    if (*height < 1) *height = 1;
}

// The coverage byte of a bitmap pixel in the pixel modes the cache takes; false for a row of
// another mode.
bool Coverage(const FT_Bitmap& bitmap, const uint8_t* row, uint32_t x, uint8_t* alpha)
{
    // More modes than the two Rasterise asks for can arrive, because FT_LOAD_DEFAULT may load a
    // bitmap embedded in the font, which FT_Render_Glyph leaves as it is.
    switch (bitmap.pixel_mode) {
    // The leftmost pixel is the highest bit: x 10 reads byte 1, shifted right by 5.
    case FT_PIXEL_MODE_MONO: *alpha = (row[x >> 3] >> (7 - (x & 7)) & 1) != 0 ? 255 : 0; return true;
    case FT_PIXEL_MODE_GRAY2: *alpha = static_cast<uint8_t>(((row[x >> 2] >> (6 - 2 * (x & 3))) & 3) * 63); return true;
    case FT_PIXEL_MODE_GRAY4: *alpha = static_cast<uint8_t>(((row[x >> 1] >> (4 - 4 * (x & 1))) & 15) * 7); return true;
    case FT_PIXEL_MODE_GRAY:
    case FT_PIXEL_MODE_LCD:
    case FT_PIXEL_MODE_LCD_V: *alpha = row[x]; return true;
    default: return false;
    }
}

}  // namespace

bool FontFreeType_Start()
{
    // Later calls return at once, so each font creation can call this without starting a second
    // library.
    if (g_library != nullptr) return true;
    const FT_Error error = FT_Init_FreeType(&g_library);
    if (error != 0) {
        DebugConsole->Output("Error while initialising FreeType %d\n", error);
        // Back to null, so that the next call tries again.
        g_library = nullptr;
        return false;
    }
    return true;
}

void FontFreeType_DoneFace(void* face)
{
    if (face != nullptr) FT_Done_Face(static_cast<FT_Face>(face));
}

void CFontQV::CreateFromFile(const char* fileName, float pointSize, bool isBold, bool isItalic, int32_t firstCode,
                             int32_t lastCode)
{
    // Drops what the font held before. From here on a failure sets valid to 0 and returns, leaving
    // what was already acquired in the members, where the next Reset frees it.
    Reset();
    fontName = String_Duplicate(fileName != nullptr ? fileName : "");
    bold = isBold ? 1 : 0;
    italic = isItalic ? 1 : 0;
    size = pointSize;
    charset = 0;
    // Only reported: the glyphs cover the whole face.
    first = firstCode > 0 ? firstCode : 0;
    last = lastCode < 255 ? lastCode : 255;
    // Taken when the font is made, so switching the global setting later leaves this value alone.
    // Rasterise only tests whether it is zero.
    antialias = Font_GetAntialiasing() ? 3 : 0;

    // The save area is asked first, so a file there hides one of the same name in the game folder.
    if (fileName != nullptr && LoadSave_SaveFileExists(fileName)) {
        fontFile = LoadSave_ReadSaveFile(fileName, &fontFileSize);
    } else if (fileName != nullptr && File_ExistsInSandbox(fileName)) {
        fontFile = LoadSave_ReadBundleFile(fileName, &fontFileSize);
    }
    if (fontFile == nullptr) {
        DebugConsole->Output("FreeType :: unable to find font file %s\n", fontName);
        valid = 0;
        return;
    }
    if (!FontFreeType_Start()) {
        valid = 0;
        return;
    }
    FT_Face face = nullptr;
    // FreeType does not copy the bytes and reads them again whenever a glyph is loaded, so
    // fontFile must stay allocated until the face is closed.
    FT_Error error = FT_New_Memory_Face(g_library, fontFile, static_cast<FT_Long>(fontFileSize), 0, &face);
    if (error != 0) {
        DebugConsole->Output("FreeType :: error = %08x(%d) :: Unable to open font file %s\n", error, error, fontName);
        valid = 0;
        return;
    }
    m_face = face;
    const double scaled = static_cast<double>(pointSize) * 64.0;
    // FreeType takes sizes in 64ths of a point: 12 points become 768, which at 96 dpi is 16
    // pixels. The range is checked as a double before the cast; zero, negative, too large and NaN
    // sizes give 0.
    const FT_F26Dot6 charSize = scaled > 0.0 && scaled < 2147483647.0 ? static_cast<FT_F26Dot6>(scaled) : 0;
    error = FT_Set_Char_Size(face, 0, charSize, 96, 96);
    if (error != 0) {
        DebugConsole->Output("FreeType :: error = %08x(%d) :: Unable to set font pixel size\n", error, error);
        valid = 0;
        return;
    }
    error = FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    if (error != 0) {
        DebugConsole->Output("FreeType :: error = %08x(%d) :: Unable to select unicode font character map\n", error,
                             error);
        valid = 0;
        return;
    }

    // A first pass only counts, so that one block can hold the records. Codes from 0x10000 up are
    // left out because a record's code has 16 bits; the filling loop must filter the same way.
    int32_t mapped = 0;
    FT_UInt index = 0;
    for (FT_ULong code = FT_Get_First_Char(face, &index); index != 0; code = FT_Get_Next_Char(face, code, &index))
        if (code < 0x10000) ++mapped;
    FontGlyph* g = AllocGlyphs(1 + mapped);
    // Glyph heights are counted from the line's top. With an ascender of 15 pixels, a bearing of
    // 10 and a glyph 12 high, the stored height is 17, and Rasterise leaves the same 5 rows empty
    // above the glyph.
    const FT_Pos ascender = face->size->metrics.ascender;
    // This record has position 0, not the marker value, so it does not count as waiting for a
    // cell.
    g[0] = FontGlyph{32, 0, 0, 0, 0, 0, 0, 0};
    if (FT_Load_Char(face, 32, FT_LOAD_DEFAULT) == 0) g[0].shift = ClampS16(Ceil26(face->glyph->advance.x));
    int32_t n = 1;
    // The bound on n keeps the writes inside the block of 1 + mapped records.
    for (FT_ULong code = FT_Get_First_Char(face, &index); index != 0 && n <= mapped;
         code = FT_Get_Next_Char(face, code, &index)) {
        if (code >= 0x10000) continue;
        FontGlyph& glyph = g[n++];
        glyph = FontGlyph{static_cast<uint16_t>(code), kGlyphNotRasterised, kGlyphNotRasterised, 0, 0, 0, 0, 0};
        // A character that fails to load keeps its record, with zero size and advance.
        if (FT_Load_Char(face, code, FT_LOAD_DEFAULT) != 0) continue;
        const FT_Glyph_Metrics& m = face->glyph->metrics;
        glyph.width = ClampU16(Ceil26(m.width));
        // From the line's top to the glyph's bottom.
        glyph.height = ClampU16(Ceil26(m.height + ascender - m.horiBearingY));
        glyph.shift = ClampS16(Ceil26(face->glyph->advance.x));
        glyph.offset = ClampS16(Ceil26(m.horiBearingX));
    }
    glyphCount = n;
    SortGlyphs();
    lineHeight = Ceil26(face->size->metrics.height);

    // The cache side: halved while it would hold more than about four cells per glyph.
    int32_t cw, ch;
    CellSize(face, &cw, &ch);
    int32_t side = GlyphCache_TextureSide(Font_GetTexturePageSize(), cw, ch, glyphCount);
    const int32_t maximum = GR_D3D_GetMaxTextureSize() > 0 ? GR_D3D_GetMaxTextureSize() : 16384;
    if (side > maximum) side = maximum;
    // A page size of 0 or less passes through GlyphCache_TextureSide unchanged and is refused
    // here.
    if (side < 1 || !cache.Init(face, side, side, glyphCount)) {
        DebugConsole->Output("FreeType :: unable to make the glyph cache of font file %s\n", fontName);
        valid = 0;
        return;
    }
    cells = static_cast<GlyphCacheCell**>(QV_ALLOC(sizeof(GlyphCacheCell*) * static_cast<size_t>(glyphCount), true));
    // The font has no page entry, so drawing finds the cache texture through this id.
    ownTexture = cache.textureId;
    texelInset = 0.0f;
}

// ---- the glyph cache ----

int32_t GlyphCache_TextureSide(int32_t pageSize, int32_t cellWidth, int32_t cellHeight, int32_t glyphCount)
{
    int64_t side = pageSize;
    // With a page of 1024, cells of 16 x 20 and 100 glyphs, the area is 480: 1024 would hold 2184
    // cells and 512 would hold 546, both above 400, so the side ends at 256 with 136. The sums are
    // 64-bit because the square of a large side overflows 32 bits.
    const int64_t cellArea = (int64_t{cellWidth} + 4) * (int64_t{cellHeight} + 4);
    while (side > 1 && side * side / cellArea > int64_t{4} * glyphCount) side /= 2;
    return static_cast<int32_t>(side);
}

int32_t GlyphCache_CellCount(int32_t width, int32_t height, int32_t cellWidth, int32_t cellHeight, int32_t glyphCount)
{
    // Continuing with a side of 256 and cells of 16 x 20: 252 / 22 gives 11 rows and 252 / 18
    // gives 14 columns, so 154 cells, cut to the 100 glyphs.
    const int64_t rows = (int64_t{height} - 4) / (int64_t{cellHeight} + 2);
    const int64_t columns = (int64_t{width} - 4) / (int64_t{cellWidth} + 2);
    // On a tiny texture both counts can be negative, and their product would look like a valid
    // number.
    int64_t cells = rows > 0 && columns > 0 ? rows * columns : 0;
    if (cells > glyphCount) cells = glyphCount;
    // Init links its list from the first and last cell, so there must be one even when the face is
    // larger than the texture.
    return static_cast<int32_t>(cells < 1 ? 1 : cells);
}

bool GlyphCache::Init(void* ftFace, int32_t width, int32_t height, int32_t glyphCount)
{
    Free();
    face = ftFace;
    CellSize(static_cast<FT_Face>(ftFace), &cellWidth, &cellHeight);
    // Quads sample one texel beyond the glyph, so a gap of two keeps a neighbouring cell out of
    // the picture.
    spacingX = spacingY = 2;
    textureWidth = width;
    textureHeight = height;
    cellCount = GlyphCache_CellCount(width, height, cellWidth, cellHeight, glyphCount);

    const size_t pixelCount = static_cast<size_t>(width) * static_cast<size_t>(height);
    auto* blank = static_cast<uint32_t*>(QV_ALLOC(pixelCount * 4, false));
    for (size_t i = 0; i < pixelCount; ++i) blank[i] = kBlank;
    textureId = SpriteTexture_FromPixels(width, height, blank);
    QV_FREE(blank);
    texture = GR_Texture_GetGRTexture(textureId);
    if (texture == nullptr || texture->memory == nullptr) return false;
    // The padding of a device texture larger than asked is blank too.
    for (size_t i = 0, all = static_cast<size_t>(texture->width) * texture->height; i < all; ++i)
        if (i % static_cast<size_t>(texture->width) >= static_cast<size_t>(width) ||
            i / static_cast<size_t>(texture->width) >= static_cast<size_t>(height))
            texture->memory[i] = kBlank;

    m_cells = static_cast<GlyphCacheCell*>(QV_ALLOC(sizeof(GlyphCacheCell) * static_cast<size_t>(cellCount), true));
    int32_t x = 2, y = 2;
    for (int32_t i = 0; i < cellCount; ++i) {
        GlyphCacheCell& cell = m_cells[i];
        cell.x = x;
        cell.y = y;
        cell.lastUsedFrame = -1;
        // The list starts in layout order with the last cell as least recent, so the first glyph
        // goes into the last cell.
        cell.previous = i > 0 ? &m_cells[i - 1] : nullptr;
        cell.next = i + 1 < cellCount ? &m_cells[i + 1] : nullptr;
        x += cellWidth + spacingX;
        // Starts a new row when the next cell would cross the right edge. At width 256 and cell
        // width 16, x runs from 2 to 236 and the next value, 254, is past 240: 14 columns, as
        // counted.
        if (x > width - cellWidth) {
            x = 2;
            y += cellHeight + spacingY;
        }
    }
    mostRecent = &m_cells[0];
    leastRecent = &m_cells[cellCount - 1];
    return true;
}

void GlyphCache::Free()
{
    // The font's cell table points into this array, so its entries are dead after this call. The
    // face is only forgotten here, not closed.
    QV_FREE(m_cells);
    m_cells = nullptr;
    mostRecent = leastRecent = nullptr;
    cellCount = 0;
    // The texture is the font's own texture, which the font frees.
    texture = nullptr;
    textureId = -1;
    face = nullptr;
}

void GlyphCache::ClearCell(const GlyphCacheCell& cell)
{
    // Cells are clipped to the texture, which a very large face can outgrow.
    const int32_t right = std::min(cell.x + cellWidth, texture->width);
    const int32_t bottom = std::min(cell.y + cellHeight, texture->height);
    // Changes only the texture's memory; the upload at the end of Rasterise carries the blank
    // pixels to the device along with the new glyph.
    for (int32_t y = cell.y; y < bottom; ++y)
        for (int32_t x = cell.x; x < right; ++x) texture->memory[static_cast<size_t>(y) * texture->width + x] = kBlank;
}

GlyphCacheCell* GlyphCache::Rasterise(FontGlyph* glyph, int32_t frame, int32_t antialias)
{
    if (leastRecent == nullptr || texture == nullptr || texture->memory == nullptr) return nullptr;
    GlyphCacheCell* cell = leastRecent;
    // With a single cell the oldest is also the newest and has no predecessor, so relinking must
    // be skipped.
    if (cell != mostRecent) {
        leastRecent = cell->previous;
        leastRecent->next = nullptr;
        cell->previous = nullptr;
        cell->next = mostRecent;
        mostRecent->previous = cell;
        mostRecent = cell;
    }
    if (cell->glyph != nullptr) {
        // Quads already queued with the old pixels are drawn before the cell changes.
        if (cell->lastUsedFrame == frame) GR_D3D_Flush();
        // The evicted glyph is marked as having no cell, so it is not drawn from pixels that now
        // belong to another.
        cell->glyph->x = kGlyphNotRasterised;
        cell->glyph->y = kGlyphNotRasterised;
    }
    cell->glyph = glyph;
    glyph->x = static_cast<uint16_t>(cell->x);
    glyph->y = static_cast<uint16_t>(cell->y);
    // Cleared before rendering, so a smaller glyph leaves no remains of the old one, and a glyph
    // that fails to render gives a blank cell.
    ClearCell(*cell);

    auto* ftFace = static_cast<FT_Face>(face);
    // The same load flags as in CreateFromFile, so the bitmap agrees with the metrics stored
    // there.
    if (FT_Load_Char(ftFace, glyph->code, FT_LOAD_DEFAULT) == 0 &&
        FT_Render_Glyph(ftFace->glyph, antialias != 0 ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO) == 0) {
        const FT_Bitmap& bitmap = ftFace->glyph->bitmap;
        // The rows between the line's top and the glyph. A glyph reaching above the ascender would
        // give a negative number and starts at the cell's top instead.
        const int32_t top = std::max<int32_t>(0, Ceil26(ftFace->size->metrics.ascender - ftFace->glyph->metrics.horiBearingY));
        const int32_t pitch = bitmap.pitch < 0 ? -bitmap.pitch : bitmap.pitch;
        for (uint32_t row = 0; row < bitmap.rows; ++row) {
            const int64_t y = int64_t{cell->y} + top + row;
            // Rows and columns past the cell are cut off, so an oversized glyph cannot overwrite
            // its neighbours.
            if (y >= cell->y + cellHeight || y >= texture->height) break;
            // A negative pitch stores the rows bottom first.
            const uint32_t stored = bitmap.pitch < 0 ? bitmap.rows - 1 - row : row;
            const uint8_t* source = bitmap.buffer + static_cast<size_t>(stored) * static_cast<size_t>(pitch);
            uint32_t* out = texture->memory + static_cast<size_t>(y) * texture->width;
            for (uint32_t column = 0; column < bitmap.width; ++column) {
                const int64_t x = int64_t{cell->x} + column;
                if (x >= cell->x + cellWidth || x >= texture->width) break;
                uint8_t alpha;
                if (!Coverage(bitmap, source, column, &alpha)) break;
                // Blank is already white with alpha 0, so only the coverage is added: 0x80 gives
                // 0x80FFFFFF.
                out[x] = kBlank | static_cast<uint32_t>(alpha) << 24;
            }
        }
    }
    // Runs even when rendering failed, because the cleared pixels must still replace the old
    // glyph. The cell's lastUsedFrame is not written in this method, so stamping it is left to the
    // code that uses the cell.
    GR_D3D_UploadTextureRegion(texture, cell->x, cell->y, cellWidth, cellHeight);
    return cell;
}
