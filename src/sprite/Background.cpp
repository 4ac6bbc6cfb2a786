// Backgrounds and tile sets: the record, the "BGND" reader, the table and the draw operations
// that room and tile-map drawing use.
#include "sprite/Background.h"

#include "gfx/Bitmap.h"
#include "gfx/TextureDraw.h"
#include "gfx/TextureTable.h"
#include "platform/DataReader.h"
#include "platform/MemoryManager.h"
#include "render/RenderBackend.h"
#include "sprite/ResourceTable.h"
#include "sprite/SpriteTextures.h"

namespace {

constexpr float kDegreesToRadians = 3.1415927f / 180.0f;
// Bytes that must lie inside the file before an offset is used as a page entry.
constexpr int64_t kPageEntrySize = 22;

ResourceTable<CBackground> g_table;

}  // namespace

// The member initialisers in the class run first, so Reset finds null pointers and texture id -1
// and has nothing to free.
CBackground::CBackground() { Reset(); }

CBackground::~CBackground() { Reset(); }

void CBackground::Reset()
{
    delete bitmap;
    bitmap = nullptr;
    width = height = 0;
    transparent = smooth = preload = false;
    // An entry that is not owned points into the game data and is only forgotten.
    if (ownsEntry) SpriteTexture_FreeEntries(entry, 1);
    entry = nullptr;
    ownsEntry = false;
    if (textureId >= 0) GR_Texture_Free(textureId);
    textureId = -1;
    tileWidth = tileHeight = tileBorderX = tileBorderY = tileColumns = 0;
}

// Reads the common part of the record and, in layer mode, the tile grid behind it. A failure can
// leave some fields filled; Background_Load deletes such a background.
bool CBackground::LoadFromChunk(DataReader& file, uint32_t offset, bool layerMode)
{
    Reset();
    DataReader r = file.From(offset);
    r.ReadU32();  // the name: the table keeps its copy
    transparent = r.ReadU32() != 0;
    smooth = r.ReadU32() != 0;
    preload = r.ReadU32() != 0;
    const uint32_t entryOffset = r.ReadU32();
    if (!r.Ok() || (entryOffset != 0 && !file.Contains(entryOffset, kPageEntrySize))) return false;
    if (entryOffset != 0) {
        // The entry is used in place, so ownsEntry stays false and the game data must outlive the
        // background.
        entry = reinterpret_cast<TPageEntry*>(const_cast<uint8_t*>(file.Base()) + entryOffset);
        width = entry->originalWidth;
        height = entry->originalHeight;
    }
    if (!layerMode) return true;
    const int32_t version = r.ReadI32();
    if (!r.Ok()) return false;
    // Such a record ends here for this reader, and the tile grid keeps the zeros from Reset.
    if (version <= 1) return true;
    tileWidth = r.ReadI32();
    tileHeight = r.ReadI32();
    tileBorderX = r.ReadI32();
    tileBorderY = r.ReadI32();
    tileColumns = r.ReadI32();
    tileFrames = r.ReadI32();
    tileCount = r.ReadI32();
    r.ReadU32();  // not used
    tileFrameTime = static_cast<int64_t>(r.ReadU64());
    // Negative counts are refused before they are multiplied; two of them would give a positive
    // size.
    if (!r.Ok() || tileFrames < 0 || tileCount < 0) return false;
    // One 32-bit id per tile and frame, multiplied in 64 bits: 100 tiles of 2 frames take 800
    // bytes. The ids are not copied.
    tiles = r.Bytes(r.Position(), int64_t{tileFrames} * tileCount * 4);
    return tiles != nullptr;
}

// The frames of one tile lie next to each other. With 4 frames per tile, tile 3 at frame 1 is id 3
// * 4 + 1 = 13, at byte 52. Answers -1 outside the grid or when there is none.
int32_t CBackground::TileId(int32_t tile, int32_t frame) const
{
    if (tiles == nullptr || tile < 0 || tile >= tileCount || frame < 0 || frame >= tileFrames) return -1;
    return static_cast<int32_t>(DataReader::Load32(tiles + (int64_t{tile} * tileFrames + frame) * 4));
}

void CBackground::CreateTexture()
{
    // The old texture has to go before its id is overwritten, or it could no longer be freed.
    if (textureId >= 0) GR_Texture_Free(textureId);
    textureId = SpriteTexture_FromBitmap(bitmap);
    if (preload) SpriteTexture_Preload(textureId);
}

// Gives a background made from a bitmap a page entry covering the whole image. It stores
// textureId, so CreateTexture has to run first, and again before this whenever the texture
// changes. An entry from the game data is kept as it is.
void CBackground::BuildEntry()
{
    if (entry != nullptr && !ownsEntry) return;
    // Only an entry built by an earlier call reaches this point as owned, so repeated calls do not
    // pile up entries.
    if (ownsEntry) SpriteTexture_FreeEntries(entry, 1);
    entry = nullptr;
    ownsEntry = false;
    if (bitmap == nullptr) return;
    entry = static_cast<TPageEntry*>(QV_ALLOC(sizeof(TPageEntry), true));
    SpriteTexture_FillEntry(entry, bitmap->GetWidth(), bitmap->GetHeight(), textureId);
    ownsEntry = true;
}

// The page entry wins over the bare texture, as in GetTexture. Both routines take radians, so 90
// degrees is passed on as about 1.5708.
bool CBackground::DrawGeneral(float left, float top, float w, float h, float x, float y, float xscale, float yscale,
                              float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha)
{
    const float radians = angle * kDegreesToRadians;
    if (entry != nullptr)
        return GR_TPE_DrawGeneral(entry, left, top, w, h, x, y, xscale, yscale, radians, c1, c2, c3, c4, alpha);
    return GR_Texture_DrawGeneral(textureId, left, top, w, h, x, y, xscale, yscale, radians, c1, c2, c3, c4, alpha);
}

// Same choice of source as DrawGeneral, with the angle fixed at 0 and one colour for the whole
// part.
bool CBackground::DrawPart(float left, float top, float w, float h, float x, float y, float xscale, float yscale,
                           uint32_t colour, float alpha)
{
    if (entry != nullptr) return GR_TPE_DrawPart(entry, left, top, w, h, x, y, xscale, yscale, 0.0f, colour, alpha);
    return GR_Texture_DrawPart(textureId, left, top, w, h, x, y, xscale, yscale, 0.0f, colour, alpha);
}

bool CBackground::DrawTiled(float x, float y, float xscale, float yscale, bool tileH, bool tileV, float areaLeft,
                            float areaTop, float areaWidth, float areaHeight, uint32_t colour, float alpha)
{
    if (entry != nullptr)
        return GR_TPE_DrawTiled(entry, 0.0f, 0.0f, x, y, xscale, yscale, tileH, tileV, areaLeft, areaTop, areaWidth,
                                areaHeight, colour, alpha);
    return GR_Texture_DrawTiled(textureId, 0.0f, 0.0f, x, y, xscale, yscale, tileH, tileV, areaLeft, areaTop,
                                areaWidth, areaHeight, colour, alpha);
}

bool Background_Load(const uint8_t* body, int64_t size, uint8_t* image, int64_t imageSize)
{
    // Asked once and captured by value, so all records of one load are read in the same mode.
    const bool layerMode = GR_D3D_LayerMode();
    return g_table.LoadList(body, size, image, imageSize, [layerMode](DataReader& file, uint32_t offset) {
        auto* background = new CBackground;
        if (background->LoadFromChunk(file, offset, layerMode)) return background;
        delete background;
        // The cast gives both returns of the lambda the same type, which its deduced return type
        // needs.
        return static_cast<CBackground*>(nullptr);
    });
}

void Background_FreeAll() { g_table.Free(); }

void Background_Shutdown()
{
    for (int32_t i = 0; i < g_table.count; ++i) {
        g_table.SetName(i, nullptr);
        CBackground* background = g_table.items[i];
        if (background != nullptr && background->textureId >= 0) {
            GR_Texture_Free(background->textureId);
            // Marks the texture as gone, so that a later Reset of this background does not free it
            // a second time.
            background->textureId = -1;
        }
    }
    g_table.Free();
}

// The order in the loop matters: BuildEntry copies the texture id that CreateTexture has just set.
void Background_InitTextures()
{
    for (int32_t i = 0; i < g_table.count; ++i) {
        if (g_table.items[i] == nullptr) continue;
        g_table.items[i]->CreateTexture();
        g_table.items[i]->BuildEntry();
    }
}

CBackground* Background_Data(int32_t index) { return g_table.Data(index); }
bool Background_Exists(int32_t index) { return Background_Data(index) != nullptr; }
const char* Background_Name(int32_t index) { return g_table.Name(index); }
// The number of slots, empty ones included; callers check an index with Background_Data.
int32_t Background_Number() { return g_table.count; }
int32_t Background_Find(const char* name) { return g_table.FindLinear(name); }
