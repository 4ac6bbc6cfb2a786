// Backgrounds: images that rooms draw behind or between layers and that tile maps use as tile
// sets. The "BGND" chunk holds them; in layer mode each record also describes the tile grid and
// the animation of its tiles.
#pragma once

#include <cstdint>

#include "sprite/SpriteTextures.h"

class CBitmap32;
class DataReader;
struct TPageEntry;

class CBackground {
public:
    CBackground();
    ~CBackground();
    CBackground(const CBackground&) = delete;
    CBackground& operator=(const CBackground&) = delete;

    // Frees the bitmap, an owned entry and the texture; clears the size, the flags and the tile
    // grid (the tile animation fields stay).
    void Reset();
    // Fills the background from the BGND record at the file offset; false when the record or
    // what it points to does not lie inside the file.
    bool LoadFromChunk(DataReader& file, uint32_t offset, bool layerMode);
    void CreateTexture();
    void BuildEntry();

    int32_t GetWidth() const { return width; }
    int32_t GetHeight() const { return height; }
    // The page entry when there is one, else the texture id (-1 for none).
    using Texture = SpriteTextureRef;
    Texture GetTexture() const { return entry != nullptr ? Texture{entry, -1} : Texture{nullptr, textureId}; }

    // Angles in degrees. Each answers the texture routine's result (false when nothing could
    // be drawn).
    bool DrawGeneral(float left, float top, float w, float h, float x, float y, float xscale, float yscale, float angle,
                     uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha);
    bool DrawPart(float left, float top, float w, float h, float x, float y, float xscale, float yscale,
                  uint32_t colour, float alpha);
    bool DrawTiled(float x, float y, float xscale, float yscale, bool tileH, bool tileV, float areaLeft, float areaTop,
                   float areaWidth, float areaHeight, uint32_t colour, float alpha);

    int32_t width = 0;
    int32_t height = 0;
    bool transparent = false;
    bool smooth = false;
    bool preload = false;
    int32_t textureId = -1;
    CBitmap32* bitmap = nullptr;
    TPageEntry* entry = nullptr;
    bool ownsEntry = false;
    int32_t tileWidth = 0;
    int32_t tileHeight = 0;
    int32_t tileBorderX = 0;
    int32_t tileBorderY = 0;
    int32_t tileColumns = 0;
    int32_t tileFrames = 0;
    int32_t tileCount = 0;
    int64_t tileFrameTime = 0;
    // tileCount x tileFrames tile ids in the game data (unaligned words; read them with
    // TileId).
    const uint8_t* tiles = nullptr;

    int32_t TileId(int32_t tile, int32_t frame) const;
};

// Reads the "BGND" chunk; false when it or a record does not lie inside the file.
bool Background_Load(const uint8_t* body, int64_t size, uint8_t* image, int64_t imageSize);
void Background_FreeAll();
void Background_Shutdown();
void Background_InitTextures();
CBackground* Background_Data(int32_t index);
bool Background_Exists(int32_t index);
// "<undefined>" for an index out of range or an empty slot.
const char* Background_Name(int32_t index);
int32_t Background_Number();
// The lowest index of a background with exactly that name, or -1.
int32_t Background_Find(const char* name);
