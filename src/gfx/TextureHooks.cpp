// What the back end asks of the graphics layer about textures: the texture debug messages when
// a device copy is built or released, and the decoders of texture pages.
#include "gfx/Graphics.h"
#include "gfx/TextureTable.h"
#include "render/GraphicsHooks.h"

void Graphics_InstallImageHooks(GraphicsLayerHooks* hooks)
{
    hooks->textureUnpacked = TextureDebug_Unpacked;
    hooks->textureFlushed = TextureDebug_Flushed;
    // not built yet: the image decoders; PNG pages make no device copy until they exist.
    hooks->decodePng = nullptr;
    hooks->releasePng = nullptr;
    hooks->readPngSize = nullptr;
}
