/*
 * Supplies a render target sign that is fixed at 1.0f.
 */
#include "gfx/Graphics.h"

#include "render/GraphicsHooks.h"
#include "render/RenderBackend.h"

float Graphics_GetRenderTargetSign() { return 1.0f; }
