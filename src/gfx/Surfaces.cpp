// The surface table, the surface stack and drawing and grabbing surfaces.
#include "gfx/Surfaces.h"

#include <cstring>

#include "gfx/Bitmap.h"
#include "gfx/GraphicsFrame.h"
#include "gfx/GraphicsServices.h"
#include "gfx/Primitives.h"
#include "gfx/TextureDraw.h"
#include "gfx/TextureTable.h"
#include "platform/ChainedHash.h"
#include "platform/Console.h"
#include "platform/MemoryManager.h"
#include "render/RenderBackend.h"
#include "vm/RuntimeError.h"

namespace {

// Keeps the surfaces by id, each entry pairing a size with a render target texture, and tracks
// which of them are being drawn to. Drawing looks up the entry and passes its texture to the
// texture routines. Setting slot 0 saves the viewport, view, culling flag and all targets as a
// stack level, and resetting brings them back, so each successful set of that slot needs one
// reset. Freeing or resizing flushes queued drawing first, then releases the texture, and only
// then drops or refills the entry. Changes to the application surface's entry are passed on to its
// separately stored size.
constexpr float kDegreesToRadians = 0.017453292f;

const char* const kResizeInUse = "Surface in use via surface_set_target(). It can not be resized until it has been removed from the surface stack.";

// Built on first use, so it is ready however early another file's start-up code asks for a
// surface.
ChainedHash<SurfaceEntry>& Table()
{
    static ChainedHash<SurfaceEntry> table(128);
    return table;
}

// Where the search for a free id starts. It only moves up, so an id a script still holds after
// freeing its surface is not soon given to another one.
int32_t g_idCounter = 0;
// The surface id in each target slot, -1 for none.
int32_t g_targets[kSurfaceTargetSlots] = {-1, -1, -1, -1};
bool g_depthEnabled = true;

// What was current before a slot 0 target was set. view holds x, y, width, height and angle, in
// that order, taken from the active camera if there was one and from the plain view otherwise.
struct StackLevel {
    int viewport[4];
    float view[5];
    CameraViewState camera;
    bool hadCamera;
    bool cullingDisabled;
    int32_t targets[kSurfaceTargetSlots];
};
StackLevel g_levels[kSurfaceStackLevels];
// The number of levels in use; the newest is at g_depth - 1.
int g_depth = 0;

bool ValidSlot(int slot) { return slot >= 0 && slot < kSurfaceTargetSlots; }

// Asking about -1 answers true whenever a slot is empty, so callers should pass real ids.
bool IsCurrentTarget(int32_t id)
{
    for (int32_t target : g_targets)
        if (target == id) return true;
    return false;
}

TextureD3D* TextureOf(const SurfaceEntry* entry) { return GR_Texture_GetGRTexture(entry->textureId); }

// The application surface's size follows its entry.
void FollowAppSurface(int32_t id, int32_t width, int32_t height)
{
    if (id == Graphics_AppSurfaceId()) Graphics_SetAppSurfaceSize(width, height);
}

// Must run before g_targets or the view changes, as it saves them as they stand. It does not check
// for room; GR_Surface_SetTarget does that before calling.
void PushLevel()
{
    StackLevel& level = g_levels[g_depth++];
    Graphics_GetViewport(&level.viewport[0], &level.viewport[1], &level.viewport[2], &level.viewport[3]);
    // The camera is filled in only in layer mode with one active. hadCamera remembers which case
    // it was, since RestoreView needs to pass it on.
    level.hadCamera = GR_D3D_LayerMode() && Graphics_GetActiveCamera(&level.camera);
    if (level.hadCamera) {
        level.view[0] = level.camera.x;
        level.view[1] = level.camera.y;
        level.view[2] = level.camera.width;
        level.view[3] = level.camera.height;
        level.view[4] = level.camera.angle;
    } else {
        Graphics_GetView(&level.view[0], &level.view[1], &level.view[2], &level.view[3], &level.view[4]);
    }
    level.cullingDisabled = Graphics_CullingDisabled;
    std::memcpy(level.targets, g_targets, sizeof g_targets);
}

void RestoreView(const StackLevel& level)
{
    Graphics_SetViewport(level.viewport[0], level.viewport[1], level.viewport[2], level.viewport[3]);
    if (GR_D3D_LayerMode()) {
        // Starts from the saved camera for the fields that view does not cover, then puts the five
        // saved view values over it.
        CameraViewState state = level.camera;
        state.x = level.view[0];
        state.y = level.view[1];
        state.width = level.view[2];
        state.height = level.view[3];
        state.angle = level.view[4];
        Graphics_RestoreActiveCamera(&state, level.hadCamera);
    } else {
        Graphics_SetView(level.view[0], level.view[1], level.view[2], level.view[3], level.view[4]);
    }
}

}  // namespace

// ---- the table ----

int32_t GR_Surface_Create(int width, int height, int32_t id)
{
    ChainedHash<SurfaceEntry>& table = Table();
    // A negative id makes a new surface. Any other id refills an entry that must already exist and
    // have given up its texture, because textureId is simply overwritten below; GR_Surface_Resize
    // clears it first.
    SurfaceEntry* entry = nullptr;
    if (id < 0) {
        id = g_idCounter;
        while (table.Find(id) != nullptr) ++id;
        g_idCounter = id + 1;
        entry = static_cast<SurfaceEntry*>(QV_ALLOC(sizeof(SurfaceEntry), true));
        *entry = SurfaceEntry{id, -1, 0, 0};
        table.Insert(id, entry);
    } else {
        entry = table.Find(id);
        if (entry == nullptr) return -1;
    }
    // The back end takes any size for a render target; a side it can never make gets none.
    const int largest = GR_D3D_GetMaxTextureSize();
    // Stays -1 when the size is refused, so a bad size and a failed creation share the clean-up
    // below.
    int32_t texture = -1;
    if (width >= 0 && height >= 0 && width <= largest && height <= largest) {
        // The depth setting is handed over at creation, so changing it affects surfaces made or
        // resized later and not those that exist.
        GR_Texture_SetSurfaceDepthBuffers(g_depthEnabled);
        texture = GR_Texture_CreateRenderTarget(width, height, true, false, 4);
    }
    // Nothing half-made stays behind: the entry leaves the table before its memory is freed. This
    // holds for a refill too, so a failed resize removes the surface and its id becomes unknown.
    if (texture < 0) {
        table.Delete(id);
        QV_FREE(entry);
        FollowAppSurface(id, 1, 1);
        return -1;
    }
    entry->textureId = texture;
    entry->width = width;
    entry->height = height;
    FollowAppSurface(id, width, height);
    return id;
}

// True also for an entry whose texture has been released by GR_Surface_ClearEntry; callers that
// need pixels must check the texture too.
bool GR_Surface_Exists(int32_t id) { return Table().Find(id) != nullptr; }

SurfaceEntry* GR_Surface_Get(int32_t id) { return Table().Find(id); }

namespace {

// The application surface's stored size, else the entry's; false for an unknown id.
bool SizeOf(int32_t id, int32_t* width, int32_t* height)
{
    // Answered from the stored size without looking in the table, so the application surface has a
    // size even while it has no entry.
    if (id == Graphics_AppSurfaceId()) {
        Graphics_GetAppSurfaceSize(width, height);
        return true;
    }
    const SurfaceEntry* entry = Table().Find(id);
    if (entry == nullptr) return false;
    *width = entry->width;
    *height = entry->height;
    return true;
}

}  // namespace

int GR_Surface_GetWidth(int32_t id)
{
    int32_t width, height;
    // -1 marks an unknown id, as 0 is what a cleared entry answers.
    return SizeOf(id, &width, &height) ? width : -1;
}

int GR_Surface_GetHeight(int32_t id)
{
    int32_t width, height;
    return SizeOf(id, &width, &height) ? height : -1;
}

int32_t GR_Surface_GetTexture(int32_t id)
{
    const SurfaceEntry* entry = Table().Find(id);
    return entry != nullptr ? entry->textureId : -1;
}

bool GR_Surface_IsInUse(int32_t id)
{
    if (IsCurrentTarget(id)) return true;
    // Saved levels count because a reset makes their targets current again. After setting A and
    // then B, the current target is B and A is found only in the second level.
    for (int i = 0; i < g_depth; ++i)
        for (int32_t target : g_levels[i].targets)
            if (target == id) return true;
    return false;
}

SurfaceEntry* GR_Surface_Release(int32_t id)
{
    SurfaceEntry* entry = Table().Find(id);
    if (entry == nullptr) return nullptr;
    // A target of slots 1 to 3 may be set without a level to pop.
    if (IsCurrentTarget(id) && g_depth > 0) GR_Surface_ResetTarget();
    // Done after the reset above, so that the texture is no longer the current target when it
    // goes. The entry stays in the table with a dead texture id, and the caller must clear or
    // delete it.
    GR_Texture_Free(entry->textureId);
    return entry;
}

// Takes the texture away but keeps the entry and its id, so that GR_Surface_Create can refill it
// and scripts can go on using the same id.
bool GR_Surface_ClearEntry(int32_t id)
{
    // Queued drawing may still use this texture, so it has to be drawn before the texture is
    // freed.
    GR_D3D_Flush();
    SurfaceEntry* entry = GR_Surface_Release(id);
    if (entry == nullptr) return false;
    entry->textureId = -1;
    entry->width = 0;
    entry->height = 0;
    FollowAppSurface(id, 1, 1);
    return true;
}

bool GR_Surface_Resize(int32_t id, int width, int height)
{
    if (GR_Surface_IsInUse(id)) {
        VM_Error("%s", kResizeInUse);
        return false;
    }
    // An unknown id needs no test here: clearing does nothing and the creation then answers -1, as
    // it finds no entry to refill.
    GR_Surface_ClearEntry(id);
    return GR_Surface_Create(width, height, id) >= 0;
}

void GR_Surface_Free(int32_t id, bool force)
{
    // The application surface goes only when forced; otherwise the call returns quietly.
    if (id == Graphics_AppSurfaceId() && !force) return;
    GR_D3D_Flush();
    SurfaceEntry* entry = GR_Surface_Release(id);
    if (entry == nullptr) return;
    Table().Delete(id);
    QV_FREE(entry);
}

void GR_Surface_FreeAll()
{
    ChainedHash<SurfaceEntry>& table = Table();
    // Textures are freed while the entries can still be visited; the table is emptied afterwards.
    table.ForEach([](int32_t id, SurfaceEntry* entry) {
        if (IsCurrentTarget(id) && g_depth > 0) GR_Surface_ResetTarget();
        GR_Texture_Free(entry->textureId);
    });
    table.Clear(2);
    // With no application surface id left, later size questions go to the table and not to the
    // stored size.
    Graphics_SetAppSurfaceId(kNoAppSurface);
}

int32_t GR_Surface_Count() { return Table().count; }

void GR_Surface_ForEachId(void (*visit)(int32_t id, void* context), void* context)
{
    Table().ForEach([visit, context](int32_t id, SurfaceEntry*) { visit(id, context); });
}

void GR_Surface_SetDepthEnabled(bool on) { g_depthEnabled = on; }
bool GR_Surface_DepthEnabled() { return g_depthEnabled; }

// ---- drawing ----

bool GR_Surface_Draw(int32_t id, float x, float y)
{
    const SurfaceEntry* entry = Table().Find(id);
    // A missing surface just answers false here and in the other draw calls, without an error;
    // only GR_Surface_DrawPart raises one itself.
    return entry != nullptr && GR_Texture_DrawSimple(entry->textureId, x, y);
}

bool GR_Surface_DrawExt(int32_t id, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                        float alpha)
{
    const SurfaceEntry* entry = Table().Find(id);
    return entry != nullptr &&
           GR_Texture_Draw(entry->textureId, 0.0f, 0.0f, x, y, xscale, yscale, angle * kDegreesToRadians, colour, alpha);
}

bool GR_Surface_DrawStretched(int32_t id, float x, float y, float width, float height, uint32_t colour, float alpha)
{
    const SurfaceEntry* entry = Table().Find(id);
    if (entry == nullptr) return false;
    // Written as "not greater" so that a NaN size is refused as well as zero and negative ones.
    // The entry's sides are divisors below, so they must not be 0.
    if (!(width > 0.0f) || !(height > 0.0f) || entry->width <= 0 || entry->height <= 0) return false;
    // Scale is the wanted size over the surface's own: a 64 wide surface stretched to 128 gets
    // 2.0.
    return GR_Texture_Draw(entry->textureId, 0.0f, 0.0f, x, y, width / static_cast<float>(entry->width),
                           height / static_cast<float>(entry->height), 0.0f, colour, alpha);
}

bool GR_Surface_CopyStretched(int32_t id, float x, float y, float width, float height)
{
    const SurfaceEntry* entry = Table().Find(id);
    TextureD3D* texture = entry != nullptr ? TextureOf(entry) : nullptr;
    // The whole texture is copied, so it must be exactly as large as the surface, or the result
    // would be scaled wrongly.
    if (texture == nullptr || entry->width != texture->width || entry->height != texture->height) return false;
    return GR_D3D_CopyTextureToTarget(texture, x, y, x + width, y + height, GR_3D_GetDepth(), 0xFFFFFFFFu);
}

bool GR_Surface_DrawPart(int32_t id, float left, float top, float width, float height, float x, float y,
                         float xscale, float yscale, uint32_t colour, float alpha)
{
    const SurfaceEntry* entry = Table().Find(id);
    if (entry == nullptr) {
        VM_Error("Trying to use non-existing surface.");
        return false;
    }
    return GR_Texture_DrawPart(entry->textureId, left, top, width, height, x, y, xscale, yscale, 0.0f, colour, alpha);
}

bool GR_Surface_DrawGeneral(int32_t id, float left, float top, float width, float height, float x, float y,
                            float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                            uint32_t c4, float alpha)
{
    const SurfaceEntry* entry = Table().Find(id);
    return entry != nullptr && GR_Texture_DrawGeneral(entry->textureId, left, top, width, height, x, y, xscale, yscale,
                                                      angle * kDegreesToRadians, c1, c2, c3, c4, alpha);
}

bool GR_Surface_DrawTiled(int32_t id, float x, float y, float xscale, float yscale, bool htiled, bool vtiled,
                          float regionX, float regionY, float regionWidth, float regionHeight, uint32_t colour,
                          float alpha)
{
    const SurfaceEntry* entry = Table().Find(id);
    return entry != nullptr && GR_Texture_DrawTiled(entry->textureId, 0.0f, 0.0f, x, y, xscale, yscale, htiled, vtiled,
                                                    regionX, regionY, regionWidth, regionHeight, colour, alpha);
}

// ---- targets ----

bool GR_Surface_SetTarget(int slot, int32_t id)
{
    if (!ValidSlot(slot)) return false;
    // Drawing queued so far belongs to the old target and must reach it before the switch. Setting
    // the same target again needs no flush.
    if (id != g_targets[slot]) {
        if (!GR_D3D_DeviceExists()) return false;
        GR_D3D_Flush();
    }
    const SurfaceEntry* entry = Table().Find(id);
    if (entry == nullptr) {
        VM_Error("Trying to set a surface target that does not exist.");
        return false;
    }
    TextureD3D* texture = TextureOf(entry);
    if (texture == nullptr) return false;
    if (g_depth >= kSurfaceStackLevels) {
        VM_Error("Surface stack is full - ensure surface_reset_target() is called for each surface_set_target().");
        return false;
    }
    // Slots 1 to 3 push no level of their own. They are put back by the next reset, which restores
    // all the slots as they were when its level was saved.
    if (slot != 0) {
        if (id == g_targets[slot]) return true;
        g_targets[slot] = id;
        return GR_D3D_SetRenderTarget(slot, texture);
    }
    // Pushed even if the target stays the same, so that a script's sets and resets balance however
    // they are nested.
    PushLevel();
    if (id != g_targets[0]) {
        if (!GR_D3D_PushRenderTargets()) {
            VM_Error("surface stack is full - ensure surface_reset_target() is called for each surface_set_target().");
            return false;
        }
        if (!GR_D3D_SetRenderTarget(0, texture)) return false;
        // Viewport and view both cover the surface exactly, so one unit is one pixel: on a 320 by
        // 180 surface, (0, 0) is the top left corner and (320, 180) the bottom right.
        Graphics_SetViewport(0, 0, entry->width, entry->height);
        const float w = static_cast<float>(entry->width), h = static_cast<float>(entry->height);
        if (GR_D3D_LayerMode()) {
            Graphics_SetActiveCameraView(0.0f, 0.0f, w, h, 0.0f);
        } else {
            Graphics_SetView(0.0f, 0.0f, w, h, 0.0f);
        }
        // Recorded only once the back end has accepted the target, so a refusal leaves the old id
        // in place.
        g_targets[0] = id;
        Graphics_InvalidateCullRect();
    }
    return true;
}

bool GR_Surface_ResetTarget()
{
    if (g_depth == 0) {
        VM_Error("Unbalanced surface stack. you are trying to pop a surface that has not been set.");
        return false;
    }
    const StackLevel& level = g_levels[g_depth - 1];
    // All slots are compared, so an extra target set since the level was saved also counts as a
    // change. If nothing differs, the device and the view are left alone and only the level comes
    // off.
    const bool changed = std::memcmp(level.targets, g_targets, sizeof g_targets) != 0;
    if (changed) {
        // Both failures leave before the depth is lowered, so the level is still there and
        // g_targets is unchanged.
        if (!GR_D3D_DeviceExists()) return false;
        GR_D3D_Flush();
        if (!GR_D3D_PopRenderTargets()) return false;
    }
    // The level can still be read after this: lowering the depth does not touch its storage, and
    // nothing is pushed before it is last used.
    --g_depth;
    std::memcpy(g_targets, level.targets, sizeof g_targets);
    Graphics_CullingDisabled = level.cullingDisabled;
    // Once the last level is off during the GUI pass, the GUI set-up is run again in place of the
    // saved view.
    if (Graphics_InGuiPass() && g_depth == 0) {
        Graphics_BeginGui();
    } else if (changed) {
        RestoreView(level);
    }
    // The culling area was worked out for the target just left, so it has to be found afresh.
    if (changed) Graphics_InvalidateCullRect();
    return true;
}

int32_t GR_Surface_GetTarget() { return g_targets[0]; }

// A bad slot answers -1, the same as an empty one.
int32_t GR_Surface_GetTargetExt(int slot) { return ValidSlot(slot) ? g_targets[slot] : -1; }

int GR_Surface_StackDepth() { return g_depth; }

// ---- read-back ----

TBitmap* GR_Surface_GrabBitmap(int32_t id, int x, int y, int width, int height)
{
    if (!GR_D3D_DeviceExists()) return nullptr;
    // Drawing still queued for this surface has to land before its pixels are read.
    GR_D3D_Flush();
    const SurfaceEntry* entry = Table().Find(id);
    TextureD3D* texture = entry != nullptr ? TextureOf(entry) : nullptr;
    if (texture == nullptr) return nullptr;
    const int largest = GR_D3D_GetMaxTextureSize();
    if (width < 1 || height < 1 || width > largest || height > largest) return nullptr;

    // The sums are made in 64 bits because x plus width could overflow an int, and an overflowed
    // sum could pass as inside. Being outside is only reported; the grab still goes on.
    const bool inside = x >= 0 && y >= 0 && int64_t{x} + width <= entry->width && int64_t{y} + height <= entry->height;
    if (!inside)
        DebugConsole->Output("Trying to grab data from outside surface bounds: x = %d, y = %d, w = %d, h = %d\n", x, y,
                             width, height);
    // The back end reads only the part on the texture; the rest of its block is 0.
    uint32_t* pixels = GR_D3D_ReadTexturePixels(texture, x, y, width, height);

    TBitmap* bitmap = TBitmap_Create32(pixels, width, height);
    // The read-back block is freed here; the caller receives only the bitmap.
    QV_FREE(pixels);
    return bitmap;
}
