// What tests of surfaces put back after themselves.
#pragma once

#include "gfx/Graphics.h"
#include "gfx/GraphicsServices.h"
#include "render/RenderBackend.h"
#include "vm/RuntimeError.h"

// Errors raised again, the surface stack unwound, every surface freed, new surfaces with depth
// buffers, no services of the layers above, and not in layer mode.
inline void Surfaces_PutBack()
{
    VM_SetErrorCapture(false);
    VM_ClearErrorFlag();
    while (GR_Surface_StackDepth() > 0) GR_Surface_ResetTarget();
    GR_Surface_FreeAll();
    GR_Surface_SetDepthEnabled(true);
    GraphicsServices_Reset();
    GR_D3D_SetLayerMode(false);
}
