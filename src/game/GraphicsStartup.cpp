/*
 * Brings up the display for the game and turns the data file's texture pages into device textures.
 * Game_InitGraphics attaches the window, may change the display mode and starts the device before
 * background and sprite textures are prepared. Texture_LoadChunk fills a table from page number to
 * texture id, which ResolvePageEntries then uses to rewrite the entries kept from "TPAG", so that
 * chunk must be handled before "TXTR".
 */
#include "game/GraphicsStartup.h"

#include <cstring>

#include "game/GameData.h"
#include "game/GameHeader.h"
#include "game/GameOptions.h"
#include "game/Window.h"
#include "gfx/Graphics.h"
#include "platform/Platform.h"
#include "render/RenderBackend.h"
#include "platform/Console.h"
#include "platform/DataReader.h"
#include "platform/MemoryManager.h"
#include "sprite/Sprites.h"

namespace {

// Indexed by page number and owned here. It is null when there are no pages.
int32_t* g_textureIds = nullptr;
int32_t g_textureCount = 0;

constexpr int64_t kPageEntrySize = 22;
// The page number fills the last two bytes of the 22-byte entry.
constexpr int64_t kPageNumberOffset = 20;

// Each texture page entry (TPageEntry, 22 bytes) kept from "TPAG" gets the texture id (its low
// 16 bits) of the page it names, when that page exists.
bool ResolvePageEntries(const DataReader& file, uint8_t* image)
{
    const GameDataList& pages = GameData_TexturePageEntries();
    for (uint32_t i = 0; i < pages.count; ++i) {
        // An offset from the start of the file image, checked for the whole entry before any byte
        // is touched.
        const uint32_t entry = pages.At(i);
        if (!file.Contains(entry, kPageEntrySize)) return false;
        uint8_t* field = image + entry + kPageNumberOffset;
        int16_t page;
        // Copied bytewise, since an entry need not lie on an even address.
        std::memcpy(&page, field, 2);
        if (page < 0 || page >= g_textureCount) {
            DebugConsole->Output("what!!!!\n");
            continue;
        }
        const int16_t id = static_cast<int16_t>(g_textureIds[page] & 0xFFFF);
        // The id replaces the page number in place: with ids 7, 8, 9 an entry for page 2 becomes
        // 9. A second pass over the same image would take that 9 for a page number.
        std::memcpy(field, &id, 2);
    }
    return true;
}

}  // namespace

// Codes count from 1, so 3, 2, 2 gives 800 by 600 at 70 with 32 bits. A code outside its table,
// such as 0, leaves that field at the default of OptionsDisplayMode.
OptionsDisplayMode Game_DisplayModeOfCodes(int32_t resolution, int32_t refreshRate, int32_t colourDepth)
{
    static const int kSizes[6][2] = {{320, 240}, {640, 480}, {800, 600}, {1024, 768}, {1280, 1024}, {1600, 1200}};
    static const int kRates[5] = {60, 70, 85, 100, 120};
    static const int kDepths[2] = {16, 32};
    OptionsDisplayMode mode;
    if (resolution >= 1 && resolution <= 6) {
        mode.width = kSizes[resolution - 1][0];
        mode.height = kSizes[resolution - 1][1];
    }
    if (refreshRate >= 1 && refreshRate <= 5) mode.refreshRate = kRates[refreshRate - 1];
    if (colourDepth >= 1 && colourDepth <= 2) mode.bitsPerPixel = kDepths[colourDepth - 1];
    return mode;
}

bool Game_InitGraphics()
{
    GR_D3D_AttachWindow(Window_GetHandle());
    if (g_GameOptions.changeDisplayMode) {
        const OptionsDisplayMode mode =
            Game_DisplayModeOfCodes(g_GameOptions.resolutionCode, g_GameOptions.refreshRateCode, g_GameOptions.colourDepthCode);
        GR_D3D_ChangeDisplayMode(mode.width, mode.height, mode.refreshRate, mode.bitsPerPixel);
    }
    VerboseConsole->Output("GR_D3D_Init()\n");
    GR_D3D_SetLayerMode(g_GameHeader.newerFormat);
    // Without a window neither the device nor the textures are set up, and that counts as success
    // only in a headless run.
    if (!Window_Exists()) return Platform_IsHeadless();
    if (!GR_D3D_Init(Window_GetHandle(), g_GameHeader.windowWidth, g_GameHeader.windowHeight, g_GameHeader.infoFlags))
        return false;
    VerboseConsole->Output("Background_InitTextures()\n");
    Background_InitTextures();
    VerboseConsole->Output("Sprite_InitTextures()\n");
    Sprite_InitTextures();
    GR_D3D_OnGameStart();
    return true;
}

// Frees the table alone; the textures its ids name are not touched.
void Texture_FreeIdTable()
{
    QV_FREE(g_textureIds);
    g_textureIds = nullptr;
    g_textureCount = 0;
}

// The pointer is lent and stops being valid at the next Texture_FreeIdTable or Texture_LoadChunk.
// The count may be null if the caller has no use for it.
const int32_t* Texture_GetIdTable(int32_t* count)
{
    if (count != nullptr) *count = g_textureCount;
    return g_textureIds;
}

bool Texture_LoadChunk(const uint8_t* body, int64_t size, uint8_t* image, int64_t imageSize)
{
    Texture_FreeIdTable();
    const DataReader file(image, imageSize);
    DataReader r = file.Window(body - image, size);
    const uint32_t count = r.ReadCount(4);
    if (!r.Ok()) {
        GameData_ReportDamage("TXTR");
        return false;
    }
    const bool newer = g_GameHeader.newerFormat;
    if (count > 0) g_textureIds = static_cast<int32_t*>(QV_ALLOC(sizeof(int32_t) * count, true));
    g_textureCount = static_cast<int32_t>(count);
    for (uint32_t i = 0; i < count; ++i) {
        // Record offsets count from the start of the file, not of the chunk, hence the reader on
        // the whole image.
        DataReader record = file.From(r.ReadU32());
        const uint32_t flags = record.ReadU32();
        const uint32_t extra = newer ? record.ReadU32() : 0;
        const uint32_t data = record.ReadU32();
        // The decoder may read up to the end of the file, never past it.
        const uint8_t* bytes = record.Bytes(data, 0);
        if (!r.Ok() || !record.Ok() || bytes == nullptr) {
            GameData_ReportDamage("TXTR");
            return false;
        }
        // The limit is the smallest of the bytes left in the file, the chunk's size and INT32_MAX.
        // In a file of 1000 with a chunk of 600, data at 700 gets 300 and data at 300 gets 600.
        int64_t limit = imageSize - data;
        if (limit > size) limit = size;
        if (limit > INT32_MAX) limit = INT32_MAX;
        g_textureIds[i] = GR_Texture_CreateFromPageData(bytes, static_cast<int32_t>(limit), (flags & 1) != 0);
        if (newer && extra != 0) GR_Texture_SetDeviceExtra(g_textureIds[i], extra);
    }
    // The page entries were kept by "TPAG" and are rewritten in place.
    if (!ResolvePageEntries(file, image)) {
        GameData_ReportDamage("TPAG");
        return false;
    }
    TextureGroup_MapTextures(g_textureIds, g_textureCount);
    return true;
}
