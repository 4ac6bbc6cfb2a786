// Drawing a texture (by texture id) or a texture page entry as textured quads in the current
// vertex batch: the whole image with origin, scale and rotation, a part of it, a part with four
// corner colours, the image unscaled, the image on four free corners, and the image tiled.
// Every routine exists for an id (the whole texture is the image) and for a page entry (the
// image is the entry's trimmed rectangle inside its full frame).
//
// Angles are in radians. Each routine answers false, drawing nothing, for an invalid entry or
// id, and true otherwise (also when nothing was left to draw after clipping).
#pragma once

#include <cstdint>

struct TPageEntry;
struct TextureD3D;

// Below these angles a quad is drawn unrotated: the general routines use the finer one.
constexpr float kRotationThreshold = 0.001f;
constexpr float kRotationThresholdFine = 0.0001f;

// The entry's image with its origin (xorig, yorig) at (x, y). A target width or height of 0 is
// drawn as 1, and 1 is written back into the entry.
bool GR_TPE_Draw(TPageEntry* entry, float xorig, float yorig, float x, float y, float xscale, float yscale,
                 float angle, uint32_t colour, float alpha);
// The whole texture; a texture entry whose width or height is 0 is taken as 8 x 8 from then on.
bool GR_Texture_Draw(int32_t id, float xorig, float yorig, float x, float y, float xscale, float yscale, float angle,
                     uint32_t colour, float alpha);
// The rectangle (left, top, width, height) of the image, its top-left corner at (x, y). For a
// page entry the rectangle is in the full frame and is clipped to the trimmed image.
bool GR_Texture_DrawPart(int32_t id, float left, float top, float width, float height, float x, float y,
                         float xscale, float yscale, float angle, uint32_t colour, float alpha);
bool GR_TPE_DrawPart(TPageEntry* entry, float left, float top, float width, float height, float x, float y,
                     float xscale, float yscale, float angle, uint32_t colour, float alpha);
// A part with the corner colours TL c1, TR c2, BR c3, BL c4 (0xBBGGRR) and one alpha.
bool GR_Texture_DrawGeneral(int32_t id, float left, float top, float width, float height, float x, float y,
                            float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                            uint32_t c4, float alpha);
bool GR_TPE_DrawGeneral(TPageEntry* entry, float left, float top, float width, float height, float x, float y,
                        float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                        float alpha);
// Unscaled and unrotated, in white with the draw alpha.
bool GR_Texture_DrawSimple(int32_t id, float x, float y);
bool GR_TPE_DrawSimple(TPageEntry* entry, float x, float y);
// The entry's image on the four points TL, TR, BR, BL.
bool GR_TPE_DrawPos(TPageEntry* entry, float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                    uint32_t colour, float alpha);
// A back-end texture on the four points TL, TR, BR, BL with its texture rectangle and the
// colour words given.
bool GR_Texture_DrawQuad(TextureD3D* texture, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                         float y4, float ul, float vt, float ur, float vb, uint32_t c1, uint32_t c2, uint32_t c3,
                         uint32_t c4);
// Tiled across the view area in the directions asked (the region values are not used; callers
// pass the region they give the id tiler).
bool GR_TPE_DrawTiled(TPageEntry* entry, float xorig, float yorig, float x, float y, float xscale, float yscale,
                      bool htiled, bool vtiled, float regionX, float regionY, float regionWidth, float regionHeight,
                      uint32_t colour, float alpha);
// Tiled across the region (legacy backgrounds and surfaces), one request per tile.
bool GR_Texture_DrawTiled(int32_t id, float xorig, float yorig, float x, float y, float xscale, float yscale,
                          bool htiled, bool vtiled, float regionX, float regionY, float regionWidth,
                          float regionHeight, uint32_t colour, float alpha);

// Installed by the rooms: true while a camera is active and it is not orthographic (the
// page-entry tiler then draws the image once).
extern bool (*Graphics_ActiveCameraIsPerspective)();
