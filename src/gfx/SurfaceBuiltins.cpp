// The surface and screen built-ins of the graphics group.
#include "gfx/BuiltinSupport.h"
#include "gfx/Graphics.h"
#include "gfx/GraphicsBuiltins.h"
#include "gfx/GraphicsServices.h"
#include "gfx/RenderState.h"
#include "gfx/Surfaces.h"
#include "platform/MemoryManager.h"
#include "render/RenderBackend.h"
#include "vm/RuntimeError.h"

namespace {

// Gives scripts the calls that make, resize, free, target, draw, copy and save surfaces, and those
// that read or save the screen. Script arguments become plain numbers first; then the surface is
// looked up and the work goes to the GR_Surface routines or straight to the back end. Functions
// reach scripts through four tables of name, function and argument count, which the two register
// functions at the end hand over. Pixel blocks read back from the device belong to the function
// that asked for them, which frees them with QV_FREE. The limit below binds surface_resize only;
// surface_create is held to the device's largest texture.
constexpr int kLargestScriptSurface = 8192;
constexpr uint32_t kWhite = 0xFFFFFFu;

const char* const kNoSurface = "Trying to use non-existing surface.";
const char* const kFreeInUse = "Surface in use via surface_set_target(). It can not be freed until it has been removed from the surface stack.";

// The entry, or null after raising the missing-surface error.
const SurfaceEntry* ExistingSurface(int32_t id)
{
    const SurfaceEntry* entry = GR_Surface_Get(id);
    if (entry == nullptr) VM_Error("%s", kNoSurface);
    // The entry belongs to the surface table, so the pointer is good only until that surface is
    // freed.
    return entry;
}

void ReturnFlag(RValue* result, bool flag) { Result_Real(result, flag ? 1.0 : 0.0); }

// Pixels read back are 32-bit words, bytes R, G, B, A in memory: a script sees 0xAABBGGRR.
void ReturnPixel(RValue* result, uint32_t pixel, uint32_t mask) { Result_Real(result, pixel & mask); }

// A part of a read-back must lie within what any texture can be, so that no request makes a
// block larger than the device itself could hold.
bool ReadableSize(int width, int height)
{
    // Only the size is checked: a position outside the texture passes and is left to the
    // read-back.
    const int largest = GR_D3D_GetMaxTextureSize();
    return width >= 1 && height >= 1 && width <= largest && height <= largest;
}

// ---- management ----

void SurfaceCreate(QV_BUILTIN_PARAMS)
{
    const int width = ARG_INT(0), height = ARG_INT(1);
    // With errors captured the surface is still made.
    if (width == 0 || height == 0) VM_Error("Can't create a surface with either a width or height of 0");
    // The last -1 asks for a new id. A negative side raises no error here: GR_Surface_Create
    // refuses it and the script gets -1 as its id.
    const int32_t id = GR_Surface_Create(width, height, -1);
    Result_Real(result, id);
    Graphics_DebugMessage("Create %ix%i surface (id %i)", width, height, id);
}

void SurfaceCreateExt(QV_BUILTIN_PARAMS)
{
    // If the error does not end the script, the result is -1, an id that no surface has.
    VM_Error("surface_create_ext() not supported");
    Result_Real(result, -1.0);
}

void SurfaceResize(QV_BUILTIN_PARAMS)
{
    const int32_t id = ARG_INT(0);
    const int width = ARG_INT(1), height = ARG_INT(2);
    // Both sides must be 1 to 8192, so 8192 by 1 passes and 8193 by 1 raises the error. This comes
    // before the id is looked at, so the application surface has the same limits.
    if (width < 1 || height < 1 || width > kLargestScriptSurface || height > kLargestScriptSurface) {
        VM_Error("Invalid surface dimensions");
        return;
    }
    // Room drawing resizes the application surface before it next draws.
    if (id == Graphics_AppSurfaceId()) {
        // Only a request: the table entry keeps its present size and texture for now, and the
        // answer is 1 at once. Testing for this id first also keeps it away from the existence and
        // in-use checks below.
        Graphics_RequestAppSurfaceSize(width, height);
        Result_Real(result, 1.0);
        return;
    }
    if (!GR_Surface_Exists(id)) {
        VM_Error("Surface does not exist");
        return;
    }
    // The resize raises its own error when the surface is a target. On any failure the result is
    // left as it was, so 1 always means that the new size was made.
    if (!GR_Surface_Resize(id, width, height)) return;
    Result_Real(result, 1.0);
    Graphics_DebugMessage("Resize surface to %ix%i (id %i)", width, height, id);
}

void SurfaceFree(QV_BUILTIN_PARAMS)
{
    const int32_t id = ARG_INT(0);
    // This must come before the in-use test: an empty target slot holds -1, so asking whether
    // surface -1 is in use would answer yes and raise the wrong error.
    if (id < 0) return;
    // In use covers saved stack levels as well as the current targets, so a surface waiting under
    // another one cannot be freed either.
    if (GR_Surface_IsInUse(id)) {
        VM_Error("%s", kFreeInUse);
        return;
    }
    // Not forced, so the application surface stays even when a script asks for it to be freed.
    GR_Surface_Free(id, false);
    Graphics_DebugMessage("Free surface (id %i)", id);
}

void SurfaceGetTexture(QV_BUILTIN_PARAMS)
{
    // An unknown surface gives texture -1, without an error.
    const int32_t texture = GR_Surface_GetTexture(ARG_INT(0));
    // The old value is released before the result is set up again as a pointer. That pointer is
    // the texture id itself widened to pointer size, not an address, so it must never be followed.
    RValue_Release(result);
    RValue_InitPtr(result, reinterpret_cast<void*>(static_cast<intptr_t>(texture)));
}

void SurfaceSetTargetExt(QV_BUILTIN_PARAMS)
{
    const int slot = ARG_INT(0);
    const int32_t id = ARG_INT(1);
    // 0 answers a bad slot, a missing surface or a refused target; some of these raise an error as
    // well.
    ReturnFlag(result, GR_Surface_SetTarget(slot, id));
}

// The number is the argument count, and the functions read arguments 0 up to one less than it.
// surface_set_target is the slot 0 case of surface_set_target_ext. The depth pair is worded the
// other way round from the stored flag, so both entries turn it over: disabling with true stores
// false, and the getter then answers 1.
const GraphicsBuiltin kManagementBuiltins[] = {
    {"surface_create", SurfaceCreate, 2},
    {"surface_create_ext", SurfaceCreateExt, 3},
    {"surface_resize", SurfaceResize, 3},
    {"surface_free", SurfaceFree, 1},
    {"surface_exists", [](QV_BUILTIN_PARAMS) { ReturnFlag(result, GR_Surface_Exists(ARG_INT(0))); }, 1},
    {"surface_get_width", [](QV_BUILTIN_PARAMS) { Result_Real(result, GR_Surface_GetWidth(ARG_INT(0))); }, 1},
    {"surface_get_height", [](QV_BUILTIN_PARAMS) { Result_Real(result, GR_Surface_GetHeight(ARG_INT(0))); }, 1},
    {"surface_get_texture", SurfaceGetTexture, 1},
    {"surface_get_target", [](QV_BUILTIN_PARAMS) { Result_Real(result, GR_Surface_GetTarget()); }, 0},
    {"surface_get_target_ext",
     [](QV_BUILTIN_PARAMS) { Result_Real(result, GR_Surface_GetTargetExt(ARG_INT(0))); }, 1},
    {"surface_set_target", [](QV_BUILTIN_PARAMS) { ReturnFlag(result, GR_Surface_SetTarget(0, ARG_INT(0))); }, 1},
    {"surface_set_target_ext", SurfaceSetTargetExt, 2},
    {"surface_reset_target", [](QV_BUILTIN_PARAMS) { ReturnFlag(result, GR_Surface_ResetTarget()); }, 0},
    {"surface_depth_disable", [](QV_BUILTIN_PARAMS) { GR_Surface_SetDepthEnabled(!ARG_BOOL(0)); }, 1},
    {"surface_get_depth_disable",
     [](QV_BUILTIN_PARAMS) { Result_Real(result, GR_Surface_DepthEnabled() ? 0.0 : 1.0); }, 0},
};

// ---- drawing ----
// Arguments are read in order (braced lists are evaluated left to right), then the surface is
// checked.

void DrawSurface(QV_BUILTIN_PARAMS)
{
    const int32_t id = ARG_INT(0);
    // Held in an array rather than passed straight to the call, since C++ leaves the order in
    // which call arguments are evaluated open.
    const float p[2] = {ARG_FLOAT(1), ARG_FLOAT(2)};
    if (ExistingSurface(id) != nullptr) GR_Surface_Draw(id, p[0], p[1]);
}

void DrawSurfaceExt(QV_BUILTIN_PARAMS)
{
    const int32_t id = ARG_INT(0);
    // In order: x, y, the two scales and the angle, which stays in degrees until
    // GR_Surface_DrawExt converts it.
    const float p[5] = {ARG_FLOAT(1), ARG_FLOAT(2), ARG_FLOAT(3), ARG_FLOAT(4), ARG_FLOAT(5)};
    const uint32_t colour = ARG_COLOUR(6);
    const float alpha = ARG_FLOAT(7);
    if (ExistingSurface(id) != nullptr) GR_Surface_DrawExt(id, p[0], p[1], p[2], p[3], p[4], colour, alpha);
}

void DrawSurfaceGeneral(QV_BUILTIN_PARAMS)
{
    const int32_t id = ARG_INT(0);
    // In order: left, top, width and height of the source part, then x, y, the two scales and the
    // angle. The four corner colours follow from argument 10, and one alpha serves them all.
    const float p[9] = {ARG_FLOAT(1), ARG_FLOAT(2), ARG_FLOAT(3), ARG_FLOAT(4), ARG_FLOAT(5),
                        ARG_FLOAT(6), ARG_FLOAT(7), ARG_FLOAT(8), ARG_FLOAT(9)};
    const uint32_t c[4] = {ARG_COLOUR(10), ARG_COLOUR(11), ARG_COLOUR(12), ARG_COLOUR(13)};
    const float alpha = ARG_FLOAT(14);
    if (ExistingSurface(id) != nullptr)
        GR_Surface_DrawGeneral(id, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], c[0], c[1], c[2], c[3], alpha);
}

// The part built-ins leave the check to the drawing routine, which raises the same error.
void DrawSurfacePart(QV_BUILTIN_PARAMS)
{
    const int32_t id = ARG_INT(0);
    // The source part comes first (left, top, width, height), then the place to draw it. Scale 1
    // and white are fixed here, while alpha is the current drawing alpha.
    const float p[6] = {ARG_FLOAT(1), ARG_FLOAT(2), ARG_FLOAT(3), ARG_FLOAT(4), ARG_FLOAT(5), ARG_FLOAT(6)};
    GR_Surface_DrawPart(id, p[0], p[1], p[2], p[3], p[4], p[5], 1.0f, 1.0f, kWhite, GR_Draw_GetAlpha());
}

void DrawSurfacePartExt(QV_BUILTIN_PARAMS)
{
    const int32_t id = ARG_INT(0);
    const float p[8] = {ARG_FLOAT(1), ARG_FLOAT(2), ARG_FLOAT(3), ARG_FLOAT(4),
                        ARG_FLOAT(5), ARG_FLOAT(6), ARG_FLOAT(7), ARG_FLOAT(8)};
    const uint32_t colour = ARG_COLOUR(9);
    const float alpha = ARG_FLOAT(10);
    GR_Surface_DrawPart(id, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], colour, alpha);
}

void DrawSurfaceStretched(QV_BUILTIN_PARAMS)
{
    const int32_t id = ARG_INT(0);
    const float p[4] = {ARG_FLOAT(1), ARG_FLOAT(2), ARG_FLOAT(3), ARG_FLOAT(4)};
    // The last two values of p are the size wanted, not scales; GR_Surface_DrawStretched divides
    // them by the surface's size.
    if (ExistingSurface(id) != nullptr) GR_Surface_DrawStretched(id, p[0], p[1], p[2], p[3], kWhite, GR_Draw_GetAlpha());
}

void DrawSurfaceStretchedExt(QV_BUILTIN_PARAMS)
{
    const int32_t id = ARG_INT(0);
    const float p[4] = {ARG_FLOAT(1), ARG_FLOAT(2), ARG_FLOAT(3), ARG_FLOAT(4)};
    const uint32_t colour = ARG_COLOUR(5);
    const float alpha = ARG_FLOAT(6);
    if (ExistingSurface(id) != nullptr) GR_Surface_DrawStretched(id, p[0], p[1], p[2], p[3], colour, alpha);
}

// Tiled over the current room from (0, 0); between rooms nothing at all happens, not even the
// checks.
void TileOverRoom(int32_t id, float x, float y, float xscale, float yscale, uint32_t colour, float alpha,
                  int32_t roomWidth, int32_t roomHeight)
{
    if (ExistingSurface(id) == nullptr) return;
    // The two true flags repeat the surface both ways, and the region is the whole room. So x and
    // y only shift the pattern; they do not limit where it is drawn.
    GR_Surface_DrawTiled(id, x, y, xscale, yscale, true, true, 0.0f, 0.0f, static_cast<float>(roomWidth),
                         static_cast<float>(roomHeight), colour, alpha);
}

void DrawSurfaceTiled(QV_BUILTIN_PARAMS)
{
    int32_t roomWidth = 0, roomHeight = 0;
    // Must stay ahead of the argument reads and the surface check, as either of them could raise
    // an error between rooms.
    if (!Graphics_CurrentRoomSize(&roomWidth, &roomHeight)) return;
    const int32_t id = ARG_INT(0);
    const float p[2] = {ARG_FLOAT(1), ARG_FLOAT(2)};
    TileOverRoom(id, p[0], p[1], 1.0f, 1.0f, kWhite, GR_Draw_GetAlpha(), roomWidth, roomHeight);
}

void DrawSurfaceTiledExt(QV_BUILTIN_PARAMS)
{
    int32_t roomWidth = 0, roomHeight = 0;
    if (!Graphics_CurrentRoomSize(&roomWidth, &roomHeight)) return;
    const int32_t id = ARG_INT(0);
    const float p[4] = {ARG_FLOAT(1), ARG_FLOAT(2), ARG_FLOAT(3), ARG_FLOAT(4)};
    const uint32_t colour = ARG_COLOUR(5);
    const float alpha = ARG_FLOAT(6);
    TileOverRoom(id, p[0], p[1], p[2], p[3], colour, alpha, roomWidth, roomHeight);
}

const GraphicsBuiltin kDrawingBuiltins[] = {
    {"draw_surface", DrawSurface, 3},
    {"draw_surface_ext", DrawSurfaceExt, 8},
    {"draw_surface_general", DrawSurfaceGeneral, 15},
    {"draw_surface_part", DrawSurfacePart, 7},
    {"draw_surface_part_ext", DrawSurfacePartExt, 11},
    {"draw_surface_stretched", DrawSurfaceStretched, 5},
    {"draw_surface_stretched_ext", DrawSurfaceStretchedExt, 7},
    {"draw_surface_tiled", DrawSurfaceTiled, 3},
    {"draw_surface_tiled_ext", DrawSurfaceTiledExt, 7},
};

// ---- copying and reading ----

// The source part drawn as it is into the destination at (x, y): alpha included, not blended.
void CopyPart(int32_t destination, int x, int y, int32_t source, int left, int top, int width, int height)
{
    // The destination is checked first, so when both surfaces are missing the error is raised
    // once, for the destination.
    const SurfaceEntry* to = ExistingSurface(destination);
    if (to == nullptr) return;
    const SurfaceEntry* from = ExistingSurface(source);
    if (from == nullptr) return;
    TextureD3D* sourceTexture = GR_Texture_GetGRTexture(from->textureId);
    TextureD3D* destinationTexture = GR_Texture_GetGRTexture(to->textureId);
    // A surface can be in the table and still have no texture to use. Leaving here, before the
    // target changes, means there is nothing to undo.
    if (sourceTexture == nullptr || destinationTexture == nullptr) return;
    // Noted so that a failed set can be told apart: some failures come before a level is pushed
    // and some after, and both answer false.
    const int depth = GR_Surface_StackDepth();
    if (!GR_Surface_SetTarget(0, destination)) {
        // A level pushed before the back end refused its target comes off again.
        if (GR_Surface_StackDepth() > depth) GR_Surface_ResetTarget();
        return;
    }
    // The script's render states are saved here and brought back by Pop, so the two changes below
    // last for this one blit. Push and Pop must stay paired on every path.
    RenderStateManager::Push();
    RenderStateManager::SetRenderState(RS_ALPHABLENDENABLE, 0);
    // Without this, depth values already in the target could reject some of the copied pixels.
    RenderStateManager::SetRenderState(RS_ZTESTENABLE, 0);
    GR_D3D_BlitTexturePart(destinationTexture, x, y, sourceTexture, left, top, width, height);
    RenderStateManager::Pop();
    // Undoes the set above, which pushed a level even if the destination was already the target,
    // so the script's own target, view and viewport are current again.
    GR_Surface_ResetTarget();
}

void SurfaceCopy(QV_BUILTIN_PARAMS)
{
    const int32_t v[4] = {ARG_INT(0), ARG_INT(1), ARG_INT(2), ARG_INT(3)};
    // Looked up here only for the size. A missing source gives 0 by 0, which is never drawn
    // because CopyPart looks the source up again and raises the error.
    const SurfaceEntry* source = GR_Surface_Get(v[3]);
    CopyPart(v[0], v[1], v[2], v[3], 0, 0, source != nullptr ? source->width : 0, source != nullptr ? source->height : 0);
}

void SurfaceCopyPart(QV_BUILTIN_PARAMS)
{
    const int32_t v[8] = {ARG_INT(0), ARG_INT(1), ARG_INT(2), ARG_INT(3), ARG_INT(4), ARG_INT(5), ARG_INT(6), ARG_INT(7)};
    CopyPart(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
}

// The surface's pixel at (x, y) with the mask; a missing surface raises the error and answers
// nothing, or 0 when zeroWhenMissing.
void SurfacePixel(RValue* result, RValue* args, int32_t argc, uint32_t mask, bool zeroWhenMissing)
{
    const int32_t v[3] = {ARG_INT(0), ARG_INT(1), ARG_INT(2)};
    const SurfaceEntry* entry = ExistingSurface(v[0]);
    if (entry == nullptr) {
        // Otherwise the result is left untouched, which is how surface_getpixel_ext differs from
        // surface_getpixel for a missing surface.
        if (zeroWhenMissing) Result_Real(result, 0.0);
        return;
    }
    // Set ahead of the read so that a surface without a texture, or a failed read, answers 0 in
    // both built-ins.
    Result_Real(result, 0.0);
    TextureD3D* texture = GR_Texture_GetGRTexture(entry->textureId);
    uint32_t* pixel = texture != nullptr ? GR_D3D_ReadTexturePixels(texture, v[1], v[2], 1, 1) : nullptr;
    if (pixel == nullptr) return;
    // With mask 0xFFFFFF the top byte, alpha, is dropped: a half-clear blue read as 0x80FF0000 is
    // answered as 0xFF0000. The full mask keeps it.
    ReturnPixel(result, pixel[0], mask);
    QV_FREE(pixel);
}

void DrawPixel(RValue* result, RValue* args, int32_t argc, uint32_t mask)
{
    const float p[2] = {ARG_FLOAT(0), ARG_FLOAT(1)};
    int x = 0, y = 0;
    // Scripts give room coordinates, and the read needs a pixel, so the point is converted first.
    Graphics_RoomToPixel(p[0], p[1], &x, &y);
    ReturnPixel(result, Graphics_GetPixel(x, y), mask);
}

// The pixels as read back, written as a PNG; no file when nothing can be read.
void SaveTexturePart(TextureD3D* texture, const char* name, int x, int y, int width, int height)
{
    // The size is checked before the read, since the read allocates a block for the whole part.
    if (texture == nullptr || !ReadableSize(width, height)) return;
    uint32_t* pixels = GR_D3D_ReadTexturePixels(texture, x, y, width, height);
    if (pixels == nullptr) return;
    write_png_file(name, reinterpret_cast<const uint8_t*>(pixels), width, height);
    QV_FREE(pixels);
}

void SurfaceSave(QV_BUILTIN_PARAMS)
{
    const int32_t id = ARG_INT(0);
    const char* name = ARG_TEXT(1);
    const SurfaceEntry* entry = ExistingSurface(id);
    if (entry == nullptr) return;
    // Alpha is written as it is in the surface, unlike the screen saves, which make their pixels
    // opaque.
    SaveTexturePart(GR_Texture_GetGRTexture(entry->textureId), name, 0, 0, entry->width, entry->height);
}

void SurfaceSavePart(QV_BUILTIN_PARAMS)
{
    const int32_t id = ARG_INT(0);
    const char* name = ARG_TEXT(1);
    // Left, top, width and height. They are not clipped to the surface; SaveTexturePart only
    // refuses a size that is below 1 or too large.
    const int v[4] = {ARG_INT(2), ARG_INT(3), ARG_INT(4), ARG_INT(5)};
    const SurfaceEntry* entry = ExistingSurface(id);
    if (entry == nullptr) return;
    SaveTexturePart(GR_Texture_GetGRTexture(entry->textureId), name, v[0], v[1], v[2], v[3]);
}

// The screen's pixels made opaque.
void SaveScreenPart(const char* name, int x, int y, int width, int height)
{
    if (!ReadableSize(width, height)) return;
    // Copies, because the read takes the size by pointer and may change it. The steps after it use
    // w and h, the size that goes with the block, and not the size asked for.
    int w = width, h = height;
    uint32_t* pixels = GR_D3D_ReadScreenPixels(x, y, &w, &h);
    if (pixels == nullptr) return;
    auto* bytes = reinterpret_cast<uint8_t*>(pixels);
    Graphics_SetOpaque(bytes, w, h);
    write_png_file(name, bytes, w, h);
    QV_FREE(pixels);
}

void ScreenSave(QV_BUILTIN_PARAMS)
{
    const char* name = ARG_TEXT(0);
    int left = 0, top = 0, right = 0, bottom = 0;
    Graphics_GetAppSurfaceRect(&left, &top, &right, &bottom);
    // The rectangle is given as edges, so the size is a difference: left 100 and right 740 give a
    // width of 640. An empty rectangle gives 0, which SaveScreenPart turns away without a file.
    SaveScreenPart(name, left, top, right - left, bottom - top);
}

void ScreenSavePart(QV_BUILTIN_PARAMS)
{
    const char* name = ARG_TEXT(0);
    const int v[4] = {ARG_INT(1), ARG_INT(2), ARG_INT(3), ARG_INT(4)};
    // Clipped to the window's client area, in 64 bits as the parts may be any numbers.
    int64_t x = v[0], y = v[1], width = v[2], height = v[3];
    // A part that starts left of the window loses what sticks out: x -10 with width 100 becomes x
    // 0 with width 90. The width must be changed first, while x still holds the overhang.
    if (x < 0) {
        width += x;
        x = 0;
    }
    if (y < 0) {
        height += y;
        y = 0;
    }
    int clientWidth = 0, clientHeight = 0;
    Graphics_GetClientSize(&clientWidth, &clientHeight);
    // Cuts off the far side: in a client area 640 wide, x 600 with width 100 leaves 40. A start
    // beyond the edge leaves a width of 0 or less, which the test below turns away.
    if (width > clientWidth - x) width = clientWidth - x;
    if (height > clientHeight - y) height = clientHeight - y;
    if (width < 1 || height < 1) return;
    // The casts lose nothing: after the clipping all four values lie between 0 and the client
    // size.
    SaveScreenPart(name, static_cast<int>(x), static_cast<int>(y), static_cast<int>(width), static_cast<int>(height));
}

// The two pixel readers differ in two ways: surface_getpixel drops alpha and answers 0 for a
// missing surface, while the ext form keeps alpha and leaves the result alone.
const GraphicsBuiltin kCopyBuiltins[] = {
    {"surface_copy", SurfaceCopy, 4},
    {"surface_copy_part", SurfaceCopyPart, 8},
    {"surface_getpixel_ext", [](QV_BUILTIN_PARAMS) { SurfacePixel(result, args, argc, 0xFFFFFFFFu, false); }, 3},
    {"surface_getpixel", [](QV_BUILTIN_PARAMS) { SurfacePixel(result, args, argc, 0xFFFFFFu, true); }, 3},
    {"surface_save", SurfaceSave, 2},
    {"surface_save_part", SurfaceSavePart, 6},
};

// As with surfaces, only the ext reader keeps the alpha byte.
const GraphicsBuiltin kScreenBuiltins[] = {
    {"draw_getpixel_ext", [](QV_BUILTIN_PARAMS) { DrawPixel(result, args, argc, 0xFFFFFFFFu); }, 2},
    {"draw_getpixel", [](QV_BUILTIN_PARAMS) { DrawPixel(result, args, argc, 0xFFFFFFu); }, 2},
    {"screen_save", ScreenSave, 1},
    {"screen_save_part", ScreenSavePart, 5},
};

}  // namespace

void Graphics_RegisterScreenBuiltins() { Graphics_AddBuiltins(kScreenBuiltins); }

void Graphics_RegisterSurfaceBuiltins()
{
    Graphics_AddBuiltins(kManagementBuiltins);
    Graphics_AddBuiltins(kDrawingBuiltins);
    Graphics_AddBuiltins(kCopyBuiltins);
}
