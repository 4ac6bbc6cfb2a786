// Tile map drawing at 1280 x 720 on the offscreen device (SDL's offscreen driver and Mesa's
// software renderer): a 400 x 200 map of 16 x 16 tiles from a builder game's tile set, seen
// through a 1280 x 720 view that scrolls every frame, so that about 3,600 cells are visible.
// Each frame is the clear, the visible cells, the present and the renderer's finish; reported:
// milliseconds per frame (wall), process CPU milliseconds per frame, cells drawn.
//
// Run with SDL_VIDEODRIVER=offscreen.
#include <benchmark/benchmark.h>

#include "OffscreenBench.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "gfx/Graphics.h"
#include "gfx/TextureTable.h"
#include "platform/EmbeddedImage.h"
#include "render/GL.h"
#include "render/RenderBackend.h"
#include "render/WindowState.h"
#include "room/Tilemap.h"
#include "sprite/Sprites.h"
#include "support/GameDataBuilder.h"

namespace {

constexpr int kWidth = 1280, kHeight = 720;
constexpr int kTile = 16, kMapWidth = 400, kMapHeight = 200;

int32_t g_page = -1;
std::vector<uint8_t> g_game;
std::vector<TileData> g_cells;

bool StartDevice()
{
    if (!OffscreenBench_Start(kWidth, kHeight)) return false;
    return true;
}

// A 128 x 128 page of 8 x 8 tiles of 16 x 16 pixels, the tile set over all of it; the cells a
// scatter of its 63 tiles, some mirrored, flipped or turned.
bool LoadTileSet()
{
    static uint32_t texels[128 * 128];
    for (int i = 0; i < 128 * 128; ++i) texels[i] = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u >> 8);
    g_page = GR_Texture_CreateFromData(128, 128, texels, sizeof texels);
    GameDataBuilder game;
    game.Header({.bytecodeVersion = 17, .majorVersion = 2});
    game.TexturePages({{.width = 128, .height = 128, .cropWidth = 128, .cropHeight = 128, .originalWidth = 128,
                        .originalHeight = 128, .page = static_cast<int16_t>(g_page)}});
    std::vector<uint32_t> ids(64);
    for (uint32_t k = 0; k < 64; ++k) ids[k] = k;
    game.Backgrounds({BackgroundSpec{.name = "ts_bench", .pageEntry = 0, .tileWidth = kTile, .tileHeight = kTile, .tileColumns = 8,
                                     .framesPerTile = 1, .tileCount = 64, .tiles = ids}});
    g_game = game.Build();
    GR_D3D_SetLayerMode(true);
    g_cells.resize(static_cast<size_t>(kMapWidth) * kMapHeight);
    for (size_t k = 0; k < g_cells.size(); ++k) {
        const uint32_t tile = 1 + static_cast<uint32_t>(k * 2654435761u >> 20) % 63;
        const uint32_t bits = (k % 11 == 0 ? kTileMirror : 0) | (k % 13 == 0 ? kTileFlip : 0) | (k % 17 == 0 ? kTileRotate : 0);
        g_cells[k] = tile | bits;
    }
    for (size_t at = 8; at + 8 <= g_game.size();) {
        uint32_t size = 0;
        for (int i = 3; i >= 0; --i) size = size << 8 | g_game[at + 4 + static_cast<size_t>(i)];
        if (std::string(reinterpret_cast<const char*>(&g_game[at]), 4) == "BGND")
            return Background_Load(&g_game[at + 8], size, g_game.data(), static_cast<int64_t>(g_game.size()));
        at += 8 + size;
    }
    return false;
}

void StopDevice()
{
    Background_Shutdown();
    GR_Texture_Free(g_page);
    OffscreenBench_Stop();
}

CLayerTilemapElement Map()
{
    CLayerTilemapElement map;
    map.tileset = 0;
    map.width = kMapWidth;
    map.height = kMapHeight;
    map.cells = g_cells.data();
    map.cellsInGameData = true;  // the benchmark's own array: never freed by the map
    return map;
}

// The view of the frame: scrolled a few pixels right and down each frame, back at the map's end.
void ViewOfFrame(int64_t frame, int32_t area[4])
{
    const int32_t x = static_cast<int32_t>((frame * 3) % (kMapWidth * kTile - kWidth));
    const int32_t y = static_cast<int32_t>((frame * 2) % (kMapHeight * kTile - kHeight));
    area[0] = x;
    area[1] = y;
    area[2] = x + kWidth;
    area[3] = y + kHeight;
}

void ScrolledView(benchmark::State& state)
{
    const CLayerTilemapElement map = Map();
    int64_t frame = 0;
    const int64_t cpu0 = OffscreenBench_CpuNanos();
    for (auto _ : state) {
        int32_t area[4];
        ViewOfFrame(frame++, area);
        Start_Frame();
        GR_D3D_Clear(0xFF302010u, 1.0f, 0, 7);
        Graphics_SetViewport(0, 0, kWidth, kHeight);
        Graphics_SetView(static_cast<float>(area[0]), static_cast<float>(area[1]), kWidth, kHeight, 0.0f);
        Tilemap_Draw(area, nullptr, &map, 0.0f, 0.0f, 0.0f);
        GR_D3D_Flush();
        End_Frame(true);
        qvgl::glFinish();
    }
    const double frames = static_cast<double>(state.iterations());
    state.counters["cpu_ms_per_frame"] = static_cast<double>(OffscreenBench_CpuNanos() - cpu0) / 1e6 / frames;
    // A view at a tile boundary shows 80 x 45 cells; between boundaries one more row and column.
    state.counters["cells_per_frame"] = (kWidth / kTile + 1) * (kHeight / kTile + 1);
}

}  // namespace

BENCHMARK(ScrolledView)->UseRealTime()->MinTime(3.0)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    EmbeddedImage_SetTable(EmbeddedImage_BuiltinTable());
    if (!StartDevice() || !LoadTileSet()) {
        std::fprintf(stderr, "no offscreen GL 3.3 device or no tile set: %s\n", SDL_GetError());
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    StopDevice();
    return 0;
}
