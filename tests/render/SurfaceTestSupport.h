// The frame tests of surfaces draw in, and what they put back after themselves.
#pragma once

#include <gtest/gtest.h>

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

// The frame the surface tests draw in: no services of the layers above, the primitive state as
// at start, the scene begun and the render surface cleared to the colour; and its end, with
// everything put back.
inline void Surfaces_BeginFrame(uint32_t clear)
{
    GraphicsServices_Reset();
    GR_InitPrimitiveState();
    ASSERT_TRUE(Start_Frame());
    GR_Draw_Clear(clear);
}

inline void Surfaces_EndFrame()
{
    Surfaces_PutBack();
    End_Frame(false);
    GR_InitPrimitiveState();
}
