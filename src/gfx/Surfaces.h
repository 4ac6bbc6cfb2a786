// Surfaces: off-screen render targets that scripts create, draw into (set a target ... reset
// it), draw onto the screen, read back and save, and that room drawing uses for the
// application surface. The surface table, the stack of target changes (each change saves the
// viewport, the view and the targets, and a reset brings them back), drawing a surface through
// the texture routines, grabbing its pixels into a bitmap, and the PNG writer of screen_save
// and surface_save.
#pragma once

#include <cstdint>

class TBitmap;

struct SurfaceEntry {
    int32_t id;
    int32_t textureId;  // -1 after its texture was released
    int32_t width;
    int32_t height;
};

constexpr int kSurfaceTargetSlots = 4;
// Target changes that can be open at once (a further surface_set_target is refused).
constexpr int kSurfaceStackLevels = 17;

// ---- the table ----

// With id < 0 a new surface: the first id from the counter up that no surface holds (the
// counter only grows). With id >= 0 the existing entry of that id gets a new texture (-1 when
// there is none). A side that is negative or beyond the device's largest texture gets no
// texture. When no texture can be made the entry is removed (the application surface's size
// becomes 1 x 1) and the result is -1.
int32_t GR_Surface_Create(int width, int height, int32_t id);
bool GR_Surface_Exists(int32_t id);
SurfaceEntry* GR_Surface_Get(int32_t id);
// The application surface's stored size for its id, else the entry's; -1 for an unknown id.
int GR_Surface_GetWidth(int32_t id);
int GR_Surface_GetHeight(int32_t id);
// The texture id, or -1.
int32_t GR_Surface_GetTexture(int32_t id);
// True when the surface is a current target or one saved in a level of the surface stack.
bool GR_Surface_IsInUse(int32_t id);
// Pops the surface stack once when the surface is a current target, then frees its texture;
// the entry stays.
SurfaceEntry* GR_Surface_Release(int32_t id);
// Flushes, releases the texture and leaves the entry with texture -1 and size 0 x 0 (the
// application surface: 1 x 1); false for an unknown id.
bool GR_Surface_ClearEntry(int32_t id);
// Refused with a runtime error while the surface is in use; true when the new texture was made.
bool GR_Surface_Resize(int32_t id, int width, int height);
// The application surface only when forced.
void GR_Surface_Free(int32_t id, bool force);
// Every surface goes and the application surface id becomes kNoAppSurface (shut-down, display
// reset, device loss).
void GR_Surface_FreeAll();
int32_t GR_Surface_Count();
// Calls visit with every surface's id, in the table's order.
void GR_Surface_ForEachId(void (*visit)(int32_t id, void* context), void* context);

// Surface depth flag (on at start): surfaces made while it is on get a depth buffer.
void GR_Surface_SetDepthEnabled(bool on);
bool GR_Surface_DepthEnabled();

// ---- drawing (false for an unknown id; angles in degrees) ----

bool GR_Surface_Draw(int32_t id, float x, float y);
bool GR_Surface_DrawExt(int32_t id, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                        float alpha);
// Nothing is drawn (false) when a size given or the surface's own is 0 or less.
bool GR_Surface_DrawStretched(int32_t id, float x, float y, float width, float height, uint32_t colour, float alpha);
// GR_Surface_DrawStretched in white at full alpha as one copy of the surface's pixels, where
// that draw would cover the whole target with them unchanged (see GR_D3D_CopyTextureToTarget);
// false, with nothing done, where it would not.
bool GR_Surface_CopyStretched(int32_t id, float x, float y, float width, float height);
// An unknown id also raises "Trying to use non-existing surface.".
bool GR_Surface_DrawPart(int32_t id, float left, float top, float width, float height, float x, float y,
                         float xscale, float yscale, uint32_t colour, float alpha);
bool GR_Surface_DrawGeneral(int32_t id, float left, float top, float width, float height, float x, float y,
                            float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                            uint32_t c4, float alpha);
bool GR_Surface_DrawTiled(int32_t id, float x, float y, float xscale, float yscale, bool htiled, bool vtiled,
                          float regionX, float regionY, float regionWidth, float regionHeight, uint32_t colour,
                          float alpha);

// ---- targets ----

// Slot 0 pushes a level of the surface stack (viewport, view or camera, culling flag, targets)
// and makes the surface the target with a viewport and view of its size; slots 1 to 3 only
// change that slot's target. False for a slot outside 0-3, without a device, or for a surface
// without a texture; an unknown surface and a full stack raise their runtime errors.
bool GR_Surface_SetTarget(int slot, int32_t id);
// Pops a level: the targets change back when they differ, then the viewport and the view.
bool GR_Surface_ResetTarget();
// The current target of slot 0, or of a slot (-1 outside 0-3, and for none).
int32_t GR_Surface_GetTarget();
int32_t GR_Surface_GetTargetExt(int slot);
int GR_Surface_StackDepth();

// ---- read-back and files ----

// A new 32-bit bitmap of width x height pixels of the surface from (x, y); parts outside the
// surface are 0 (and logged). Null without a device, for an unknown surface or one without a
// texture, and for a size below 1 or beyond the device's largest texture.
TBitmap* GR_Surface_GrabBitmap(int32_t id, int x, int y, int width, int height);

// Writes width x height pixels (bytes red, green, blue, alpha; top row first) as an RGBA PNG to
// the name in the save area; false when the file cannot be opened or libpng fails (the failure
// is logged to the debug console).
bool write_png_file(const char* name, const uint8_t* pixels, int width, int height);
