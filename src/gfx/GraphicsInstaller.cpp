/*
 * Installs the graphics layer's two groups of hooks in one call.
 */
#include "gfx/GraphicsInstaller.h"

#include "gfx/GraphicsFrame.h"
#include "gfx/VertexBuffers.h"

void Graphics_InstallHooks()
{
    Graphics_InstallBackendHooks();
    VertexBuffer_InstallBufferHooks();
}
