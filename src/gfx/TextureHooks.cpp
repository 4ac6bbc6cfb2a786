// What the back end asks of the graphics layer about textures: the PNG decoder for the device
// copies of PNG pages, and the texture debug messages when a device copy is built or released.
#include "gfx/Graphics.h"
#include "gfx/ImageDecode.h"
#include "gfx/TextureTable.h"
#include "render/GraphicsHooks.h"

namespace {

const uint8_t* DecodePng(const uint8_t* data, int32_t size, int32_t* width, int32_t* height, bool halve)
{
    return PNG_Decode(data, size, width, height, halve);
}

void ReleasePng() { PNG_Release(); }

bool ReadPngSize(const uint8_t* data, int32_t size, int32_t* width, int32_t* height)
{
    return PNG_ReadSize(data, size, width, height);
}

}  // namespace

void Graphics_InstallImageHooks(GraphicsLayerHooks* hooks)
{
    hooks->decodePng = DecodePng;
    hooks->releasePng = ReleasePng;
    hooks->readPngSize = ReadPngSize;
    hooks->textureUnpacked = TextureDebug_Unpacked;
    hooks->textureFlushed = TextureDebug_Flushed;
}
