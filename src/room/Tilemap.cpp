/*
 * Turns the cells of a tile map into textured quads and changes the size of a map's cell grid. A
 * cell value is masked, ShownTile picks the tile for the current frame, and Tileset_GetUVs works
 * out where the tile set lies on its texture and which of two paths applies. On the batched path
 * CornerUVs and WriteTile fill vertices taken from the graphics batch; on the other,
 * DrawTileGeneral sends tiles one by one through the background. Tilemap_Draw and Tileset_DrawTile
 * share both paths, and the texture coordinates are worked out afresh in every call.
 */
#include "room/Tilemap.h"

#include <cstring>
#include <utility>

#include "gfx/Graphics.h"
#include "platform/MemoryManager.h"
#include "platform/Numeric.h"
#include "render/RenderBackend.h"
#include "sprite/Background.h"

namespace {

// Six vertices of a quad as two triangles over the corners TL, TR, BR, BL.
constexpr int kQuadOrder[6] = {0, 1, 2, 0, 2, 3};

// Kept apart from the corner positions, so that mirroring, flipping and turning change what a
// corner shows and leave the quad where it is.
struct TileUV {
    float u[4], v[4];  // per corner TL, TR, BR, BL
};

// The tile shown for a cell value, 0 for none: the index through the frame table. An index
// beyond the tile set, or a frame-table entry of 0, draws nothing.
int32_t ShownTile(const CBackground* set, uint32_t value, int32_t frame)
{
    // The value still carries the mirror, flip and rotate bits, which must not reach the table
    // lookup.
    const int32_t index = static_cast<int32_t>(value & kTileIndexMask);
    if (index == 0 || set->tileFrames <= 0) return 0;
    // A frame out of range shows the first one. Tileset_DrawTile wraps its frame beforehand,
    // Tilemap_Draw does not: with 4 frames, frame 5 gives frame 1 there and frame 0 here.
    if (frame < 0 || frame >= set->tileFrames) frame = 0;
    const int32_t tile = set->TileId(index, frame);
    return tile > 0 ? tile : 0;
}

// Finds the tile's cell in the grid, then applies mirror and flip before the turn. The order
// matters, because a mirrored tile that is then turned differs from a turned one that is then
// mirrored. With 8 columns, tile 9 is column 1, row 1.
TileUV CornerUVs(const CBackground* set, const TilesetUVs& t, int32_t tile, uint32_t value)
{
    // Keeps the remainder and the division below from dividing by zero.
    const int32_t columns = set->tileColumns > 0 ? set->tileColumns : 1;
    const int32_t column = tile % columns, row = tile / columns;
    float left = static_cast<float>(column) * t.stepU + t.borderU, top = static_cast<float>(row) * t.stepV + t.borderV;
    float right = left + t.tileU, bottom = top + t.tileV;
    if ((value & kTileMirror) != 0) std::swap(left, right);
    if ((value & kTileFlip) != 0) std::swap(top, bottom);
    TileUV c{{left, right, right, left}, {top, top, bottom, bottom}};
    if ((value & kTileRotate) != 0) {
        // A quarter turn of the corners: each corner shows what the corner before it showed.
        const TileUV o = c;
        // Corner 0 (TL) takes from corner 3 (BL) and TR from TL, so the picture turns clockwise.
        // The copy is needed because the loop overwrites corners that later steps still read.
        for (int k = 0; k < 4; ++k) {
            c.u[k] = o.u[(k + 3) % 4];
            c.v[k] = o.v[(k + 3) % 4];
        }
    }
    return c;
}

// Fills exactly six vertices in white at one depth, so the caller must have room for six at v.
void WriteTile(VertexTextured* v, const TileUV& uv, float x, float y, float w, float h, float z)
{
    const float xs[4] = {x, x + w, x + w, x}, ys[4] = {y, y, y + h, y + h};
    for (int k = 0; k < 6; ++k) {
        const int c = kQuadOrder[k];
        v[k] = {uv.u[c], uv.v[c], 0xFFFFFFFFu, xs[c], ys[c], z};
    }
}

// The tile drawn one at a time through the background (trimmed page entries).
void DrawTileGeneral(const CBackground* set, const TilesetUVs& t, int32_t tile, uint32_t value, float x, float y)
{
    const int32_t columns = set->tileColumns > 0 ? set->tileColumns : 1;
    const float tw = static_cast<float>(set->tileWidth), th = static_cast<float>(set->tileHeight);
    // Position in tile set pixels: each tile has a border on both sides. For width 32 and border
    // 2, column 1 starts at 1 * 36 + 2 = 38.
    const float left = static_cast<float>((tile % columns) * (2 * set->tileBorderX + set->tileWidth) + set->tileBorderX);
    const float top = static_cast<float>((tile / columns) * (2 * set->tileBorderY + set->tileHeight) + set->tileBorderY);
    const bool mirror = (value & kTileMirror) != 0, flip = (value & kTileFlip) != 0, rotate = (value & kTileRotate) != 0;
    // The source rectangle below is scaled to page pixels, and the inverse scale brings it back to
    // tile size: at scaleX 0.5 a 32 pixel tile is 16 page pixels, drawn at 2.
    float xs = 1.0f / t.scaleX, ys = 1.0f / t.scaleY;
    if (mirror) xs = -xs;
    if (flip) ys = -ys;
    float dx = 0.0f, dy = 0.0f;
    // A negative scale draws to the other side of the origin, so the origin moves by the tile's
    // size to keep the tile in its cell. After the quarter turn the tile's height runs leftwards
    // and its width downwards, which is why the unflipped case needs the shift by th and a
    // mirrored one the shift by tw.
    if (!rotate) {
        if (mirror) dx = tw;
        if (flip) dy = th;
    } else {
        if (!flip) dx = th;
        if (mirror) dy = tw;
    }
    const_cast<CBackground*>(set)->DrawGeneral(left * t.scaleX, top * t.scaleY, tw * t.scaleX, th * t.scaleY, x + dx, y + dy, xs, ys,
                                               rotate ? -90.0f : 0.0f, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 1.0f);
}

// Takes 64-bit values so that the visible range can be computed without overflow before it is
// narrowed.
int32_t ClampInt(int64_t v, int64_t lo, int64_t hi) { return static_cast<int32_t>(v < lo ? lo : (v > hi ? hi : v)); }

}  // namespace

// Fills the grid's measures from the set's own texture or from its page entry. When batched is
// false just the texture and the scales are set, and the grid fields stay 0.
bool Tileset_GetUVs(const CBackground* set, TilesetUVs* t)
{
    *t = TilesetUVs{};
    if (set == nullptr) return false;
    if (set->entry == nullptr) {
        const TextureEntry* tex = GR_Texture_GetEntry(set->textureId);
        if (tex == nullptr || tex->texture == nullptr) return false;
        t->texture = tex->texture;
        t->tileU = static_cast<float>(set->tileWidth) * tex->invWidth;
        t->tileV = static_cast<float>(set->tileHeight) * tex->invHeight;
        t->borderU = static_cast<float>(set->tileBorderX) * tex->invWidth;
        t->borderV = static_cast<float>(set->tileBorderY) * tex->invHeight;
        t->stepU = 2.0f * t->borderU + t->tileU;
        t->stepV = 2.0f * t->borderV + t->tileV;
        t->batched = true;
        return true;
    }
    const TPageEntry* e = set->entry;
    const TextureEntry* page = GR_Texture_GetEntry(e->texture);
    if (page == nullptr || page->texture == nullptr) return false;
    t->texture = page->texture;
    const float cw = e->cropWidth > 0 ? static_cast<float>(e->cropWidth) : 1.0f, ch = e->cropHeight > 0 ? static_cast<float>(e->cropHeight) : 1.0f;
    t->scaleX = static_cast<float>(e->width) / cw;
    t->scaleY = static_cast<float>(e->height) / ch;
    // A trimmed or offset entry does not hold the full image, so grid steps across the page would
    // miss the tiles; they go through DrawTileGeneral instead.
    if (e->xOffset != 0 || e->yOffset != 0 || e->cropWidth != e->originalWidth || e->cropHeight != e->originalHeight) {
        t->batched = false;
        return true;
    }
    const float texelU = page->invWidth, texelV = page->invHeight;
    t->tileU = static_cast<float>(set->tileWidth) * texelU * t->scaleX;
    t->tileV = static_cast<float>(set->tileHeight) * texelV * t->scaleY;
    const float borderTermU = static_cast<float>(set->tileBorderX) * texelU * t->scaleX;
    const float borderTermV = static_cast<float>(set->tileBorderY) * texelV * t->scaleY;
    // The entry's place on the page belongs in the start alone. The steps use the bare border
    // term, otherwise that place would be added again for every column and row.
    t->borderU = static_cast<float>(e->x) * texelU + borderTermU;
    t->borderV = static_cast<float>(e->y) * texelV + borderTermV;
    t->stepU = 2.0f * borderTermU + t->tileU;
    t->stepV = 2.0f * borderTermV + t->tileV;
    t->batched = true;
    return true;
}

void Tilemap_Resize(CLayerTilemapElement* map, int32_t width, int32_t height)
{
    // Tested before the sizes are raised to 1, so an unchanged size costs no allocation.
    if (map == nullptr || (width == map->width && height == map->height)) return;
    if (width < 2) width = 1;
    if (height < 2) height = 1;
    // A size the memory cannot hold leaves the map as it is.
    const int64_t cells = int64_t{width} * int64_t{height};
    if (cells > (int64_t{1} << 28)) return;
    auto* grown = static_cast<TileData*>(QV_ALLOC(static_cast<size_t>(cells) * sizeof(TileData), true));
    if (map->cells != nullptr) {
        const int32_t rows = height < map->height ? height : map->height;
        const int32_t columns = width < map->width ? width : map->width;
        // Copied by rows because the row length differs between the two grids. Going from 10 x 4
        // to 6 x 8 keeps 4 rows of 6 cells.
        for (int32_t r = 0; r < rows; ++r)
            std::memcpy(grown + int64_t{r} * width, map->cells + int64_t{r} * map->width, static_cast<size_t>(columns) * sizeof(TileData));
        // Cells inside the loaded game data are not this map's to free; after a resize the map
        // owns its cells.
        if (!map->cellsInGameData) QV_FREE(map->cells);
    }
    map->cells = grown;
    map->cellsInGameData = false;
    map->width = width;
    map->height = height;
}

void Tilemap_Draw(const int32_t view[4], const CLayer* layer, const CLayerTilemapElement* map, float x, float y, float depth)
{
    if (map == nullptr || map->cells == nullptr || map->width <= 0 || map->height <= 0) return;
    const CBackground* set = Background_Data(map->tileset);
    if (set == nullptr || set->tileWidth <= 0 || set->tileHeight <= 0) return;
    TilesetUVs t;
    if (!Tileset_GetUVs(set, &t)) return;
    if (layer != nullptr) {
        x = map->x + layer->x;
        y = map->y + layer->y;
        depth = GR_3D_GetDepth();
    }
    // A bit cleared in either mask is ignored, whether it belongs to the index or to a flag.
    const uint32_t mask = map->mask & TilemapGlobalMask;
    const int32_t frame = Numeric_TruncToInt32(map->frame);
    const int32_t tw = set->tileWidth, th = set->tileHeight;

    if (!t.batched) {
        for (int32_t r = 0; r < map->height; ++r)
            for (int32_t c = 0; c < map->width; ++c) {
                const uint32_t value = map->cells[int64_t{r} * map->width + c] & mask;
                const int32_t tile = ShownTile(set, value, frame);
                if (tile != 0) DrawTileGeneral(set, t, tile, value, static_cast<float>(c * tw) + x, static_cast<float>(r * th) + y);
            }
        return;
    }

    // Whole pixels serve the choice of cells; the vertices keep the fractional position.
    const int64_t ix = Numeric_TruncToInt32(x), iy = Numeric_TruncToInt32(y);
    // The ends are exclusive and reach one tile further, so a partly visible tile is included.
    // With 32 pixel tiles, the map at 0 and a view from 100 to 300, columns 3 to 9 are drawn.
    const int32_t c0 = ClampInt((int64_t{view[0]} - ix) / tw, 0, map->width);
    const int32_t c1 = ClampInt((int64_t{view[2]} + tw - ix) / tw, 0, map->width);
    const int32_t r0 = ClampInt((int64_t{view[1]} - iy) / th, 0, map->height);
    const int32_t r1 = ClampInt((int64_t{view[3]} + th - iy) / th, 0, map->height);
    if (r0 >= r1 || c0 >= c1) return;

    // Vertex room is taken from the batch lazily in large allocations; what is left over is
    // given back.
    const int64_t perRequest = GR_D3D_GetMaxBatchVerts() / 6;
    // Counts the cells still to visit, the current one included, and so bounds the tiles still to
    // draw. It falls in the loop header, so skipped empty cells count too.
    int64_t remaining = int64_t{r1 - r0} * (c1 - c0);
    int64_t room = 0;
    VertexTextured* v = nullptr;
    for (int32_t r = r0; r < r1; ++r) {
        const TileData* row = map->cells + int64_t{r} * map->width;
        for (int32_t c = c0; c < c1; ++c, --remaining) {
            const uint32_t value = row[c] & mask;
            const int32_t tile = ShownTile(set, value, frame);
            if (tile == 0) continue;
            if (room == 0) {
                room = remaining < perRequest ? remaining : perRequest;
                v = static_cast<VertexTextured*>(GR_D3D_AllocVerts(kPrimTriangleList, t.texture, 24, static_cast<int>(room * 6)));
                if (v == nullptr) return;
            }
            WriteTile(v, CornerUVs(set, t, tile, value), static_cast<float>(c * tw) + x, static_cast<float>(r * th) + y,
                      static_cast<float>(tw), static_cast<float>(th), depth);
            v += 6;
            --room;
        }
    }
    // Empty cells met after the last allocation leave vertices unwritten, which must not stay in
    // the batch: 12 such cells give back 72.
    if (room > 0) GR_D3D_ReturnVerts(static_cast<int>(room * 6));
}

void Tileset_DrawTile(const CBackground* set, TileData tile, int32_t frame, float x, float y, float depth)
{
    // The frame count is tested here already, because the remainder below divides by it.
    if (set == nullptr || set->tileWidth <= 0 || set->tileHeight <= 0 || set->tileFrames <= 0) return;
    TilesetUVs t;
    if (!Tileset_GetUVs(set, &t)) return;
    const uint32_t value = tile & TilemapGlobalMask;
    // A floored remainder, so that a negative frame still names one of the tile's frames.
    int32_t f = frame % set->tileFrames;
    // The remainder takes the sign of frame: with 4 frames, -1 stays -1 and becomes 3.
    if (f < 0) f += set->tileFrames;
    const int32_t shown = ShownTile(set, value, f);
    if (shown == 0) return;
    if (!t.batched) {
        DrawTileGeneral(set, t, shown, value, x, y);
        return;
    }
    auto* v = static_cast<VertexTextured*>(GR_D3D_AllocVerts(kPrimTriangleList, t.texture, 24, 6));
    if (v != nullptr)
        WriteTile(v, CornerUVs(set, t, shown, value), x, y, static_cast<float>(set->tileWidth), static_cast<float>(set->tileHeight), depth);
}
