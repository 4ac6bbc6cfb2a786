// Room drawing: one frame of the current room into the application surface (or the window),
// once per visible view, the layers from the deepest to the front (or the legacy depth order of
// rooms without layers), the draw-event passes, the application surface put on the window, the
// GUI pass and the cursor; and the per-frame view update with the cameras' cached views.
#include "room/RoomDrawing.h"

#include <cmath>
#include <cstring>

#include "debug/Debugger.h"
#include "gfx/Graphics.h"
#include "gfx/GraphicsServices.h"
#include "object/EventLists.h"
#include "object/Events.h"
#include "object/PlaceQueries.h"
#include "object/ObjectHooks.h"
#include "object/ObjectResource.h"
#include "platform/Matrix.h"
#include "platform/Colour.h"
#include "platform/Numeric.h"
#include "render/RenderBackend.h"
#include "render/WindowState.h"
#include "room/Cameras.h"
#include "room/Layers.h"
#include "room/Room.h"
#include "room/RoomHooks.h"
#include "room/RoomTable.h"
#include "room/Rooms.h"
#include "room/Tilemap.h"
#include "sprite/Background.h"
#include "sprite/Sprite.h"
#include "sprite/Sprites.h"
#include "sprite/skeleton/SkeletonSprite.h"
#include "value/Instance.h"
#include "value/InstanceServices.h"
#include "vm/RuntimeError.h"

// Draws a frame in a fixed order: DrawRoom readies the application surface, runs the pre-draw pass
// on the window, updates the views, then sends the room through DrawTheRoom and shows the result
// before the GUI passes and the cursor. Rooms with layers walk their layer list, while rooms
// without them merge instances, tiles and particle systems by depth. The passes share g_draw,
// which holds the current view area and the frame counter, and g_RoomDisplay, whose port scales
// Room_UpdateViews computes for DrawViews. PrepareAppSurface has to come first, because the later
// steps read the surface's id and size.
CInstance* g_InstanceBeingDrawn = nullptr;
// Index of the view being updated or drawn. DrawViews leaves it at the last slot it looked at, so
// DrawRoom puts it back to 0 at the end of the frame.
int32_t view_current = 0;

float Camera_FollowAxis(float position, float size, float border, float speed, float target, float roomSize, bool haveRoom);
CInstance* Camera_FindFollowed(int32_t target);

namespace {

constexpr int kProfilerEngine = 6;
constexpr int kSectionDrawRoom = 12;
constexpr int kSectionDrawTheRoom = 13;

// State kept between frames. RoomDrawing_Reset restores these defaults.
struct DrawState {
    int32_t viewArea[4] = {0, 0, 0, 0};
    // Starts as true so that a surface already disabled on the first frame still has its size kept
    // by PrepareAppSurface.
    bool appSurfaceWasEnabled = true;
    // Size the application surface had when it was switched off; -1 means none was kept.
    int32_t keptWidth = -1, keptHeight = -1;
    // Counts DrawRoom calls and serves as the clock for the camera cache's stamps.
    int64_t frame = 0;
};
DrawState g_draw;

bool LayerMode() { return Object_NewerFormat(); }

// The alpha byte is forced to 255, so the clear is opaque whatever the hook returns in the top
// bits.
void ClearToWindowColour() { GR_Draw_Clear(RoomHook_WindowColour() | 0xFF000000u); }

int WindowWidth() { return GR_D3D_GetWindowWidth(); }
int WindowHeight() { return GR_D3D_GetWindowHeight(); }

// ---------------------------------------------------------------------------------------------
// The camera cache: ready-made views of the rectangles that recur every frame.

constexpr int kCameraCacheSize = 16;
// The stamp is the frame in which the entry was last used, and -1 marks an empty entry. The camera
// is owned by the cache and is deleted in RoomDrawing_Reset.
struct CachedView {
    int64_t stamp = -1;
    CCamera* camera = nullptr;
};
CachedView g_cache[kCameraCacheSize];

// The tolerance matters just for small values: from 128 upwards neighbouring floats are already
// more than 0.00001 apart, so there the test amounts to equality.
bool Near(float a, float b) { return std::fabs(a - b) <= 0.00001f; }

CCamera* CacheCamera(int k)
{
    // Cameras are created on the first use of a slot and reused when the slot is later given to
    // another rectangle.
    if (g_cache[k].camera == nullptr) g_cache[k].camera = new CCamera();
    return g_cache[k].camera;
}

// The 2D view of a rectangle: through the default camera in layer mode, else the graphics
// layer's own view.
void SetWholeView(float x, float y, float width, float height)
{
    // The camera route also makes the default camera the active one; the other route leaves the
    // active camera alone.
    if (LayerMode() && CCameraManager::GetCamera(DefaultCameraId) != nullptr)
        Room_SetupDefaultCameraView(x, y, width, height, 0.0f);
    else
        Graphics_SetView(x, y, width, height, 0.0f);
}

void SetViewport(int x, int y, int width, int height) { Graphics_SetViewport(x, y, width, height); }

bool Drawable(const CInstance* instance)
{
    // One masked comparison tests two things: the visible bit must be set and each of the inactive
    // bits must be clear.
    return (instance->m_InstanceFlags & (INSTANCE_VISIBLE | kInstanceInactiveFlags)) == INSTANCE_VISIBLE;
}
bool DrawableOnLayer(const CInstance* instance) { return Drawable(instance) && (instance->m_InstanceFlags & INSTANCE_NOT_LAYER_DRAWN) == 0; }

bool HasEvent(const CInstance* instance, int32_t subType)
{
    return instance->m_pObject != nullptr && instance->m_pObject->HasEvent(EVENT_DRAW, subType);
}

void SetLayerDepth(const CLayer* layer)
{
    // A forced depth replaces the depth of whichever layer is being drawn, so all layers then
    // share one value while their drawing order stays the same.
    GR_3D_SetDepth(static_cast<float>(LayerForceDepth ? LayerForcedDepth : layer->depth));
}

// Keeps legacy content in front of the backgrounds, which DrawTheRoom draws at 12000. A tile of
// depth 15000 is drawn at 11000, though its place in the order still follows 15000.
float Min11000(float depth) { return depth < 11000.0f ? depth : 11000.0f; }

// ---------------------------------------------------------------------------------------------
// Draw-event passes

struct PassClear {
    // The clear is put off until just before the first event runs. If no event runs, done stays
    // false and the caller learns that the clear is still owed.
    bool requested = false;
    bool done = false;
    void Before()
    {
        if (requested && !done) {
            ClearToWindowColour();
            done = true;
        }
    }
};

void PerformOn(CInstance* instance, int32_t subType, PassClear* clear)
{
    if (clear != nullptr) clear->Before();
    Event_Perform(instance, instance, EVENT_DRAW, subType);
}

// Runs one draw sub-event for a layer's instances between the layer's two scripts, with the
// layer's shader set around all of it.
void LayerEvents(CLayer* layer, int32_t subType, PassClear* clear)
{
    if (layer->shader != -1) Shader_Set(layer->shader);
    Layer_RunScript(layer->id, &layer->scripts[0], EVENT_DRAW, subType);
    // Set after the begin script, so a depth chosen by that script does not carry over into the
    // instances' events.
    SetLayerDepth(layer);
    // The walk ends at the first element that is not an instance, so a layer that starts with
    // another kind of element runs just its scripts here.
    for (CLayerElement* e = layer->first; e != nullptr && e->type == LAYER_ELEMENT_INSTANCE;) {
        // Read before the event runs, because the event's code may take this element out of the
        // list.
        CLayerElement* next = e->next;
        CInstance* instance = static_cast<CLayerInstanceElement*>(e)->instance;
        if (instance != nullptr) {
            // Deactivated instances stand at the end of the list, so the first one met ends the
            // walk.
            if ((instance->m_InstanceFlags & INSTANCE_DEACTIVATED) != 0) break;
            if (DrawableOnLayer(instance) && HasEvent(instance, subType)) PerformOn(instance, subType, clear);
        }
        e = next;
    }
    Layer_RunScript(layer->id, &layer->scripts[1], EVENT_DRAW, subType);
    if (layer->shader != -1) Shader_Reset();
}

// Whether a pass of the draw event would run anything: an instance's event or a layer's script.
bool DrawEventPassRuns(int32_t subType)
{
    const CRoom* room = Run_Room;
    if (room == nullptr) return false;
    // With layers and a script instance the answer is yes without looking at the layers, so it can
    // be true even when no script does anything. DrawRoom relies on a false answer meaning that
    // nothing comes between its clear and the surface.
    if (room->m_pFirstLayer != nullptr && Layer_ScriptInstance() != nullptr) return true;
    return Object_EventListCount(EVENT_DRAW, subType) != 0;
}

// Runs one sub-event over the whole room and returns whether the requested clear was carried out.
// A false result with clearFirst set means that the caller still has to clear.
bool DrawEventPass(const int32_t area[4], int32_t subType, bool clearFirst)
{
    // The area is stored before the early return below, so a pass that runs nothing still changes
    // the current view area.
    for (int k = 0; k < 4; ++k) g_draw.viewArea[k] = area[k];
    Graphics_InvalidateCullRect();
    PassClear clear{clearFirst, false};
    CRoom* room = Run_Room;
    // No object has the event and no layer script runs: nothing needs asking.
    if (!DrawEventPassRuns(subType)) return false;
    if (room->m_pFirstLayer == nullptr) {
        // Starts from the last instance, which is the deepest, and works towards the front. The
        // neighbour is read before the event because the event may unlink the instance.
        for (CInstance* instance = room->m_Active.m_pLast; instance != nullptr;) {
            CInstance* previous = instance->m_pPrevDepth;
            if (Drawable(instance) && HasEvent(instance, subType)) PerformOn(instance, subType, &clear);
            instance = previous;
        }
        return clear.done;
    }
    // Without a script instance only instance events can matter, so the event list can tell
    // whether the walk over the layers is needed at all.
    if (Layer_ScriptInstance() == nullptr) {
        const int32_t objects = Object_EventListCount(EVENT_DRAW, subType);
        const int32_t* list = Object_EventListEntries(EVENT_DRAW, subType);
        CInstance* single = nullptr;
        int live = 0;
        // Stays true only if a single object is listed and that object has exactly one instance.
        // Two listed objects with one instance each still need the full walk, as their layers
        // decide who draws first.
        bool onlyOne = objects == 1;
        for (int32_t k = 0; k < objects; ++k) {
            const CObjectResource* object = Object_FindByIndex(list[k]);
            // Objects without instances are passed over, so an event that exists only in unused
            // objects costs no layer walk.
            if (object == nullptr || object->m_instances.head == nullptr) continue;
            CInstance* first = object->m_instances.head->instance;
            if (first == nullptr || first->IsDestroyed()) continue;
            ++live;
            single = first;
            if (object->m_instances.count != 1) onlyOne = false;
        }
        // Nothing has drawn or cleared by this point, so false leaves a requested clear to the
        // caller.
        if (live == 0) return false;
        if (onlyOne && live == 1) {
            // One instance has the event: only its layer is visited.
            CLayer* layer = Layer_GetFromId(room, single->m_layerID);
            // An invisible layer suppresses its instances' events, just as the full walk below
            // does.
            if (layer == nullptr || !layer->visible) return false;
            if (layer->shader != -1) Shader_Set(layer->shader);
            Layer_RunScript(layer->id, &layer->scripts[0], EVENT_DRAW, subType);
            if (DrawableOnLayer(single) && HasEvent(single, subType)) {
                SetLayerDepth(layer);
                PerformOn(single, subType, &clear);
            }
            Layer_RunScript(layer->id, &layer->scripts[1], EVENT_DRAW, subType);
            if (layer->shader != -1) Shader_Reset();
            return clear.done;
        }
    }
    // From the last layer, the deepest, to the front. The neighbour is read first in case an event
    // removes the layer.
    for (CLayer* layer = room->m_pLastLayer; layer != nullptr;) {
        CLayer* previous = layer->previous;
        if (layer->visible) LayerEvents(layer, subType, &clear);
        layer = previous;
    }
    return clear.done;
}

// ---------------------------------------------------------------------------------------------
// Elements

bool Meets(float x1, float y1, float x2, float y2, const int32_t area[4])
{
    // A negative scale puts the second corner before the first. With x 100, width 32 and scale -1
    // the corners are 100 and 68, which become the range 68 to 100.
    if (x2 < x1) std::swap(x1, x2);
    if (y2 < y1) std::swap(y1, y2);
    // The comparisons include the edges, so a rectangle that merely touches the area counts as
    // meeting it.
    return x2 >= static_cast<float>(area[0]) && x1 <= static_cast<float>(area[2]) && y2 >= static_cast<float>(area[1]) &&
           y1 <= static_cast<float>(area[3]);
}

// Covers the whole viewport with one colour by drawing a quad under identity matrices, which makes
// the result independent of the current camera.
void FillTarget(uint32_t blend, float alpha)
{
    Matrix saved[3], identity;
    // The three matrices are saved by index and put back at the end, since the elements drawn
    // afterwards still need the view's own.
    for (int k = 0; k < 3; ++k) GR_D3D_GetMatrix(k, &saved[k]);
    Matrix_SetIdentity(&identity);
    GR_D3D_SetMatrices(&identity, &identity, &identity);
    RenderStateManager::Push();
    RenderStateManager::SetRenderState(8, 0);
    const TextureEntry* white = GR_Texture_WhiteEntry();
    auto* v = static_cast<VertexColoured*>(GR_D3D_AllocVerts(kPrimTriangleList, white != nullptr ? white->texture : nullptr, 16, 6));
    // If no vertices could be had the quad is skipped, but the state and the matrices are restored
    // all the same.
    if (v != nullptr) {
        const uint32_t colour = Colour_WithAlphaFloat(blend, alpha);
        // With identity matrices the corners at -1 and 1 are the edges of the viewport. The order
        // list builds two triangles that share the diagonal from corner 0 to corner 2.
        const float xs[4] = {-1.0f, 1.0f, 1.0f, -1.0f}, ys[4] = {1.0f, 1.0f, -1.0f, -1.0f};
        const int order[6] = {0, 1, 2, 0, 2, 3};
        for (int k = 0; k < 6; ++k) v[k] = {xs[order[k]], ys[order[k]], 0.0f, colour};
    }
    // The quad has to be sent while the identity matrices and the pushed state still hold, so the
    // flush comes before both are restored.
    GR_D3D_Flush();
    RenderStateManager::Pop();
    GR_D3D_SetMatrices(&saved[kMatrixWorld], &saved[kMatrixView], &saved[kMatrixProjection]);
}

void DrawBackgroundElement(const CLayer* layer, const LayerBackgroundData* b, const int32_t area[4])
{
    if (b == nullptr || !b->visible) return;
    CSprite* sprite = Sprite_Data(b->sprite);
    // A background without a sprite is a plain colour: its blend and alpha fill the target, and
    // its position, scale and tiling are ignored.
    if (sprite == nullptr) {
        FillTarget(static_cast<uint32_t>(b->blend), b->alpha);
        return;
    }
    float xs = b->xscale, ys = b->yscale;
    CRoom* room = Run_Room;
    // Stretching replaces the element's own scale so that one copy spans the room: a 320 wide
    // sprite in a 1280 wide room gets a scale of 4.
    if (b->stretch && room != nullptr) {
        xs = static_cast<float>(room->m_width) / static_cast<float>(sprite->width);
        ys = static_cast<float>(room->m_height) / static_cast<float>(sprite->height);
    }
    // The background covers the view from the layer's corner: the sprite's origin plays no part.
    const int32_t ox = sprite->xOrigin, oy = sprite->yOrigin;
    // The sprite is shared with everything else that draws it, so its origin is cleared only for
    // this call and restored right after.
    sprite->xOrigin = sprite->yOrigin = 0;
    // The frame is rounded down, so 2.7 draws frame 2. The area's corners are passed on as a
    // position and a size.
    sprite->DrawTiled(Numeric_TruncToInt32(std::floor(b->imageIndex)), layer->x, layer->y, xs, ys, b->htiled, b->vtiled,
                      static_cast<float>(area[0]), static_cast<float>(area[1]), static_cast<float>(area[2] - area[0]),
                      static_cast<float>(area[3] - area[1]), static_cast<uint32_t>(b->blend), b->alpha);
    sprite->xOrigin = ox;
    sprite->yOrigin = oy;
}

void DrawTileElement(const CLayer* layer, const CLayerTileElement* t, const int32_t area[4])
{
    if (!t->visible) return;
    CSprite* sprite = Sprite_Data(t->index);
    if (sprite == nullptr) return;
    if (!Meets(t->x, t->y, t->x + static_cast<float>(t->width) * t->xscale, t->y + static_cast<float>(t->height) * t->yscale, area)) return;
    // The tile is a part of the sprite's frame 0, and the layer's offset is added to the tile's
    // position.
    sprite->DrawPart(0, static_cast<float>(t->left), static_cast<float>(t->top), static_cast<float>(t->width), static_cast<float>(t->height),
                     t->x + layer->x, t->y + layer->y, t->xscale, t->yscale, static_cast<uint32_t>(t->blend), t->alpha);
}

// Draws one layer's elements in list order between the layer's two scripts. Unlike LayerEvents, it
// sets the depth before the begin script, so a depth set by that script lasts into the elements.
void DrawLayer(CLayer* layer, const int32_t area[4])
{
    if (!layer->visible) return;
    SetLayerDepth(layer);
    if (layer->shader != -1) Shader_Set(layer->shader);
    Layer_RunScript(layer->id, &layer->scripts[0], EVENT_DRAW, DRAW_NORMAL);
    for (CLayerElement* e = layer->first; e != nullptr;) {
        // Kept before the element is drawn, since an instance's draw event may change the list.
        CLayerElement* next = e->next;
        switch (e->type) {
        case LAYER_ELEMENT_BACKGROUND: DrawBackgroundElement(layer, static_cast<CLayerBackgroundElement*>(e)->data, area); break;
        case LAYER_ELEMENT_INSTANCE: {
            CInstance* instance = static_cast<CLayerInstanceElement*>(e)->instance;
            // The break leaves only the switch, so it is the cleared next pointer that ends the
            // walk over the elements.
            if (instance != nullptr && (instance->m_InstanceFlags & INSTANCE_DEACTIVATED) != 0) {
                next = nullptr;  // deactivated instances stand at the end
                break;
            }
            // The object is checked as well because Instance_Draw would otherwise fall back to the
            // sprite of an instance that has no object.
            if (instance != nullptr && DrawableOnLayer(instance) && instance->m_pObject != nullptr) Instance_Draw(instance);
            break;
        }
        case LAYER_ELEMENT_SPRITE: {
            auto* s = static_cast<CLayerSpriteElement*>(e);
            CSprite* sprite = Sprite_Data(s->sprite);
            if (sprite == nullptr) break;
            // A skeletal sprite poses the element's own skeleton, whose animation runs on.
            if (sprite->kind == kSpriteKindSkeleton && sprite->skeleton != nullptr && sprite->frameCount >= 1)
                sprite->skeleton->DrawForElement(&s->skeleton, sprite, s->imageIndex, s->x + layer->x, s->y + layer->y, s->xscale,
                                                 s->yscale, s->angle, static_cast<uint32_t>(s->blend), s->alpha);
            else
                sprite->Draw(s->imageIndex, s->x + layer->x, s->y + layer->y, s->xscale, s->yscale, s->angle, static_cast<uint32_t>(s->blend),
                             s->alpha);
            break;
        }
        case LAYER_ELEMENT_TILEMAP: Tilemap_Draw(area, layer, static_cast<CLayerTilemapElement*>(e), 0.0f, 0.0f, 0.0f); break;
        case LAYER_ELEMENT_PARTICLE_SYSTEM:
            // Particle systems and sequences are drawn through optional hooks; with no hook set
            // the element is skipped.
            if (g_RoomHooks.drawParticleSystem != nullptr) g_RoomHooks.drawParticleSystem(static_cast<CLayerParticleElement*>(e)->system);
            break;
        case LAYER_ELEMENT_TILE: DrawTileElement(layer, static_cast<CLayerTileElement*>(e), area); break;
        case LAYER_ELEMENT_SEQUENCE:
            if (g_RoomHooks.drawSequenceElement != nullptr) g_RoomHooks.drawSequenceElement(layer, static_cast<CLayerSequenceElement*>(e));
            break;
        default: break;
        }
        e = next;
    }
    // The end script runs while the layer's shader is still set, so what it draws is shaded like
    // the elements.
    Layer_RunScript(layer->id, &layer->scripts[1], EVENT_DRAW, DRAW_NORMAL);
    if (layer->shader != -1) Shader_Reset();
}

// ---------------------------------------------------------------------------------------------
// The legacy depth order

void DrawLegacyBackgrounds(const CRoom* room, bool foregrounds, const int32_t area[4])
{
    // DrawTheRoom calls this twice, once for the backgrounds before the content and once for the
    // foregrounds after it. The flag picks the entries that belong to the call.
    for (const CRoomBackground* b : room->m_pBackgrounds) {
        if (!b->visible || b->foreground != foregrounds) continue;
        CBackground* background = Background_Data(b->index);
        if (background == nullptr) continue;
        background->DrawTiled(b->x, b->y, b->xscale, b->yscale, b->tileHorizontally, b->tileVertically, static_cast<float>(area[0]),
                              static_cast<float>(area[1]), static_cast<float>(area[2] - area[0]), static_cast<float>(area[3] - area[1]),
                              static_cast<uint32_t>(b->blend), b->alpha);
    }
}

void DrawLegacyTile(const CLegacyTile& t, const int32_t area[4])
{
    // Set before the tests below, so the depth changes even when the tile turns out not to be
    // drawn.
    GR_3D_SetDepth(Min11000(t.depth));
    CBackground* background = Background_Data(t.background);
    if (background == nullptr) return;
    if (!Meets(t.x, t.y, t.x + static_cast<float>(t.width) * t.xscale, t.y + static_cast<float>(t.height) * t.yscale, area)) return;
    background->DrawPart(static_cast<float>(t.left), static_cast<float>(t.top), static_cast<float>(t.width), static_cast<float>(t.height),
                         t.x, t.y, t.xscale, t.yscale, static_cast<uint32_t>(t.blend), t.alpha);
}

void DrawParticlesAt(double depth) { ParticleSystem_DrawAtDepth(depth); }

// Returns the given instance itself if it can be drawn, else the next one towards the front that
// can, or null at the end of the list.
CInstance* PreviousDrawable(CInstance* instance)
{
    while (instance != nullptr && !Drawable(instance)) instance = instance->m_pPrevDepth;
    return instance;
}

// Draws instances, tiles and particle systems together, deepest first. The tiles must already be
// in order, which DrawRoom sees to by calling SortTiles.
void DrawLegacyContent(CRoom* room, const int32_t area[4])
{
    const int32_t tiles = room->m_pTiles != nullptr ? room->m_tileCount : 0;
    const bool anyInstance = room->m_Active.m_pFirst != nullptr;
    // Depth of the next particle systems to draw. Values of -1e8 and below mean that none are
    // left.
    double p = ParticleSystem_MaxDepth();
    // The three-way merge is needed when there are tiles, and it also covers a room without
    // instances. With instances and no tiles, the simpler loop further down is enough.
    if (tiles > 0 || !anyInstance) {
        int32_t k = 0;
        CInstance* instance = PreviousDrawable(room->m_Active.m_pLast);
        for (;;) {
            while (k < tiles && !room->m_pTiles[k].visible) ++k;
            const bool haveTile = k < tiles;
            if (!haveTile && instance == nullptr && !(p > -1e8)) break;
            const float tileDepth = haveTile ? room->m_pTiles[k].depth : 0.0f;
            // Particles go next if they are strictly deeper than the instance and at least as deep
            // as the tile. With all three at depth 100 the instance is drawn first, then the
            // particles, then the tile.
            if (p > -1e8 && (instance == nullptr || p > instance->depth) && (!haveTile || p >= tileDepth)) {
                GR_3D_SetDepth(static_cast<float>(p < 11000.0 ? p : 11000.0));
                DrawParticlesAt(p);
                p = ParticleSystem_NextDepth(p);
            } else if (instance != nullptr && (!haveTile || !(tileDepth > instance->depth))) {
                GR_3D_SetDepth(Min11000(instance->depth));
                Instance_Draw(instance);
                instance = PreviousDrawable(instance->m_pPrevDepth);
            } else if (haveTile) {
                DrawLegacyTile(room->m_pTiles[k], area);
                ++k;
            } else {
                break;
            }
        }
        return;
    }
    for (CInstance* instance = room->m_Active.m_pLast; instance != nullptr;) {
        CInstance* previous = instance->m_pPrevDepth;
        if (Drawable(instance)) {
            // Draws the particle systems deeper than this instance first. For an instance at depth
            // 0, systems at 300 and 100 both come before it, while one at exactly 0 comes after.
            while (p > -1e8 && p > instance->depth) {
                DrawParticlesAt(p);
                p = ParticleSystem_NextDepth(p);
            }
            Instance_Draw(instance);
        }
        instance = previous;
    }
    // What remains lies no deeper than the last instance drawn, so it goes on top.
    while (p > -1e8) {
        DrawParticlesAt(p);
        p = ParticleSystem_NextDepth(p);
    }
}

// Deepest first; tiles of equal depth keep their order.
void SortTiles(CRoom* room)
{
    CLegacyTile* t = room->m_pTiles;
    if (t == nullptr) return;
    // An insertion sort, which suits a list that is normally in order already: a sorted list takes
    // one pass and moves nothing. Depths 10, 30, 20 become 30, 10, 20 and then 30, 20, 10.
    for (int32_t i = 1; i < room->m_tileCount; ++i) {
        if (!(t[i].depth > t[i - 1].depth)) continue;
        const CLegacyTile moving = t[i];
        int32_t j = i;
        // The strict comparison stops at a tile of equal depth, which keeps the order of equals.
        while (j > 0 && moving.depth > t[j - 1].depth) {
            t[j] = t[j - 1];
            --j;
        }
        t[j] = moving;
    }
}

// ---------------------------------------------------------------------------------------------
// Views

void UpdateLegacyView(CRoom* room, CView* v)
{
    CInstance* instance = Camera_FindFollowed(v->object);
    // With nobody to follow, the view stays where it was.
    if (instance == nullptr) return;
    // Following needs only the position; the box is brought up to date all the same.
    Place_UpdateBoundingBox(instance);
    // Whole coordinates are followed, so an instance at 10.7 is treated as being at 10.
    const float x = std::floor(instance->x), y = std::floor(instance->y);
    const float rw = static_cast<float>(room->m_width), rh = static_cast<float>(room->m_height);
    v->viewX = Camera_FollowAxis(v->viewX, v->viewWidth, static_cast<float>(v->hborder), static_cast<float>(v->hspeed), x, rw, true);
    v->viewY = Camera_FollowAxis(v->viewY, v->viewHeight, static_cast<float>(v->vborder), static_cast<float>(v->vspeed), y, rh, true);
}

void ClearDrawnViews()
{
    // Used when the room has its views switched off, so that no view recorded in an earlier frame
    // lingers.
    if (g_RoomHooks.clearDrawnView == nullptr) return;
    for (int i = 0; i < kRoomViewCount; ++i) g_RoomHooks.clearDrawnView(i);
}

void DrawViews(CRoom* room)
{
    if (room->m_clearToWindowColour) ClearToWindowColour();
    for (int i = 0; i < kRoomViewCount; ++i) {
        CView* v = room->m_pViews[i];
        view_current = i;
        if (!v->visible) continue;
        // Saved for each view, so a change made while this view is drawn does not reach the next
        // one.
        const float savedX = g_RoomDisplay.portScaleX, savedY = g_RoomDisplay.portScaleY;
        // A view with its own usable surface is drawn there; otherwise it goes to its port on the
        // current target.
        bool toSurface = v->surface != -1 && GR_Surface_Exists(v->surface) && GR_Surface_GetTexture(v->surface) >= 0;
        if (toSurface) {
            // Pending vertices belong to the old target, so they are sent before the switch.
            GR_D3D_Flush();
            if (LayerMode()) CCameraManager::SetActive(v->camera);
            // Takes over the result, so the reset after drawing happens only if the target really
            // was set.
            toSurface = GR_Surface_SetTarget(0, v->surface);
            SetViewport(0, 0, GR_Surface_GetWidth(v->surface), GR_Surface_GetHeight(v->surface));
        } else {
            // Ports are given in room display units and scaled to the application surface. With
            // ports spanning 640 and a surface 1280 wide the scale is 2, so a port at 320 starts
            // at pixel 640.
            SetViewport(Numeric_TruncToInt32(static_cast<float>(v->portX) * g_RoomDisplay.portScaleX),
                        Numeric_TruncToInt32(static_cast<float>(v->portY) * g_RoomDisplay.portScaleY),
                        Numeric_TruncToInt32(static_cast<float>(v->portWidth) * g_RoomDisplay.portScaleX),
                        Numeric_TruncToInt32(static_cast<float>(v->portHeight) * g_RoomDisplay.portScaleY));
        }
        int32_t area[4];
        if (LayerMode()) {
            CCameraManager::SetActive(v->camera);
            if (CCamera* camera = CCameraManager::GetActiveCamera()) {
                // The begin script comes before Apply so that its changes to the camera count in
                // this frame. The area is read after both for the same reason.
                camera->RunBeginScript();
                camera->Apply();
            }
            int x1, y1, x2, y2;
            Graphics_GetViewArea(&x1, &y1, &x2, &y2);
            area[0] = x1;
            area[1] = y1;
            area[2] = x2;
            area[3] = y2;
        } else {
            Graphics_SetView(v->viewX, v->viewY, v->viewWidth, v->viewHeight, v->angle);
            int x1, y1, x2, y2;
            Graphics_GetViewArea(&x1, &y1, &x2, &y2);
            area[0] = x1;
            area[1] = y1;
            area[2] = x2;
            area[3] = y2;
        }
        DrawTheRoom(area);
        if (toSurface) GR_Surface_ResetTarget();
        g_RoomDisplay.portScaleX = savedX;
        g_RoomDisplay.portScaleY = savedY;
        if (LayerMode()) {
            // The camera is asked for again because the view's events may have made another one
            // active.
            if (CCamera* camera = CCameraManager::GetActiveCamera()) camera->RunEndScript();
            CCameraManager::SetActive(-1);
        }
    }
    GR_D3D_Flush();
}

// ---------------------------------------------------------------------------------------------
// The application surface

void PrepareAppSurface()
{
    ApplicationSurfaceState& a = g_ApplicationSurface;
    if (a.enabled) {
        // While disabled, width and height follow the window, so the earlier size is restored
        // here. An 800 by 600 surface switched off in a 1920 by 1080 window comes back as 800 by
        // 600.
        if (!g_draw.appSurfaceWasEnabled && g_draw.keptWidth > 0) {
            a.width = g_draw.keptWidth;
            a.height = g_draw.keptHeight;
        }
        if (a.width <= 0 || a.height <= 0) Graphics_GetScreenSize(&a.width, &a.height);
        // Without a device (a headless run) there is nothing to draw into.
        if ((a.id < 0 || !GR_Surface_Exists(a.id)) && GR_D3D_DeviceExists()) {
            const int32_t w = a.width, h = a.height;
            a.id = GR_Surface_Create(w, h, -1);
            if (a.id < 0) {
                a.id = kNoApplicationSurface;
            } else {
                a.width = w;
                a.height = h;
            }
        }
        if (a.requestedWidth > 0 && a.requestedHeight > 0) {
            const int32_t w = a.requestedWidth, h = a.requestedHeight;
            // The request is withdrawn before the attempt, so a resize that fails is not repeated
            // on every frame.
            a.requestedWidth = a.requestedHeight = -1;
            if (a.id >= 0 && GR_Surface_Resize(a.id, w, h)) {
                a.width = w;
                a.height = h;
            }
        }
    } else {
        // Only the frame that switches the surface off keeps the size; on later frames width and
        // height already hold the window's.
        if (g_draw.appSurfaceWasEnabled) {
            g_draw.keptWidth = a.width;
            g_draw.keptHeight = a.height;
        }
        // With no surface the room is drawn to the window, and these fields then give DrawRoom its
        // viewport and Room_UpdateViews its scale.
        a.width = WindowWidth();
        a.height = WindowHeight();
        if (a.id >= 0 && GR_Surface_Exists(a.id)) GR_Surface_Free(a.id, true);
        a.id = kNoApplicationSurface;
    }
    g_draw.appSurfaceWasEnabled = a.enabled;
}

bool AppSurfaceOn() { return g_ApplicationSurface.enabled && g_ApplicationSurface.id >= 0 && GR_Surface_Exists(g_ApplicationSurface.id); }

void DrawCursor()
{
    CSprite* sprite = Sprite_Data(RoomHook_CursorSprite());
    if (sprite == nullptr) return;
    Matrix view;
    // Relies on the centred projection from GUI_Begin and moves its origin to the window's top
    // left corner. In a 1280 by 720 window the shift is -640 and -360, so a mouse at 100, 50 lands
    // at -540, -310 from the centre.
    Matrix_InitTranslation(&view, -static_cast<float>(WindowWidth()) / 2.0f, -static_cast<float>(WindowHeight()) / 2.0f, 16000.0f);
    GR_D3D_SetMatrix(kMatrixView, &view);
    int mx = 0, my = 0;
    if (g_RoomHooks.mousePosition != nullptr) g_RoomHooks.mousePosition(&mx, &my);
    const bool culling = Graphics_CullingDisabled;
    // The cursor is placed in window pixels while the view area still describes GUI coordinates,
    // so culling against it could drop the cursor.
    Graphics_CullingDisabled = true;
    sprite->Draw(static_cast<float>(RoomHook_CursorFrame()), static_cast<float>(mx), static_cast<float>(my), 1.0f, 1.0f, 0.0f, 0xFFFFFF, 1.0f);
    Graphics_CullingDisabled = culling;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

void Instance_Draw(CInstance* instance)
{
    // A draw event replaces the default drawing: the sprite is then not drawn unless the event
    // does so itself.
    if (HasEvent(instance, DRAW_NORMAL)) {
        // Saved rather than cleared afterwards, because one instance's draw event may cause
        // another to be drawn inside it.
        CInstance* saved = g_InstanceBeingDrawn;
        g_InstanceBeingDrawn = instance;
        Event_Perform(instance, instance, EVENT_DRAW, DRAW_NORMAL);
        g_InstanceBeingDrawn = saved;
        return;
    }
    CSprite* sprite = Sprite_Data(instance->sprite_index);
    if (sprite == nullptr) return;
    if ((instance->m_InstanceFlags & INSTANCE_DRAWN_PLAIN) != 0)
        sprite->DrawInstanceSimple(instance);
    else
        sprite->DrawInstance(instance);
}

bool Room_PerformDrawEvent(const int32_t area[4], int32_t subType) { return DrawEventPass(area, subType, false); }
// Returns true once the clear has been done, which happens only if clearFirst is set and at least
// one event runs.
bool Room_PerformPreDrawEvent(const int32_t area[4], int32_t subType, bool clearFirst) { return DrawEventPass(area, subType, clearFirst); }

void Room_DrawLayers(const int32_t area[4])
{
    CRoom* room = Run_Room;
    if (room == nullptr) return;
    for (CLayer* layer = room->m_pLastLayer; layer != nullptr;) {
        CLayer* previous = layer->previous;
        DrawLayer(layer, area);
        layer = previous;
    }
    // Sends what the layers have queued before the caller goes on to the end event.
    GR_D3D_Flush();
}

// Draws the room once for one view area: the clear, the begin event, the content and the end
// event. The target, viewport and view must be set beforehand.
void DrawTheRoom(const int32_t area[4])
{
    Profiler::Push(kProfilerEngine, kSectionDrawTheRoom);
    for (int k = 0; k < 4; ++k) g_draw.viewArea[k] = area[k];
    Graphics_InvalidateCullRect();
    CRoom* room = Run_Room;
    if (room != nullptr) {
        uint32_t flags = room->m_clearDisplay ? 2u : 0u;
        if (room->m_showColour) flags |= 1u;
        // Bits 2 and 4 are set in either case and bit 1 only with a shown colour: m_clearDisplay
        // alone gives 6, m_showColour gives 7. With both off nothing is cleared.
        if (flags != 0) GR_D3D_Clear(static_cast<uint32_t>(room->m_colour) | 0xFF000000u, 1.0f, 0, flags | 6u);
        Room_PerformDrawEvent(area, DRAW_BEGIN);
            if (room->m_pFirstLayer != nullptr) {
            Room_DrawLayers(area);
        } else {
            // Lies behind the 11000 to which tile, particle and instance depths are capped in the
            // merge, so the backgrounds stay at the back.
            GR_3D_SetDepth(12000.0f);
            DrawLegacyBackgrounds(room, false, area);
            DrawLegacyContent(room, area);
            GR_3D_SetDepth(-12000.0f);
            DrawLegacyBackgrounds(room, true, area);
            // Puts the end event in front of the foregrounds, which were drawn at -12000.
            GR_3D_SetDepth(-13000.0f);
        }
        Room_PerformDrawEvent(area, DRAW_END);
    }
    Profiler::Pop();
}

// Moves the views first and then reports them and computes the port scales, so the second loop
// sees the final positions. It needs the application surface's size for this frame.
void Room_UpdateViews()
{
    CRoom* room = Run_Room;
    if (room == nullptr) return;
    if (!room->m_viewsEnabled) {
        ClearDrawnViews();
        return;
    }
    for (int i = 0; i < kRoomViewCount; ++i) {
        CView* v = room->m_pViews[i];
        if (!v->visible) continue;
        if (LayerMode()) {
            // Lets code run by the camera's update see which view it belongs to.
            view_current = i;
            if (CCamera* camera = CCameraManager::GetCamera(v->camera)) camera->Update();
            view_current = 0;
        } else {
            UpdateLegacyView(room, v);
        }
    }
    // Starts inside out, so the first visible port replaces all four limits.
    float minX = 999999.0f, minY = 999999.0f, maxX = -999999.0f, maxY = -999999.0f;
    for (int i = 0; i < kRoomViewCount; ++i) {
        if (g_RoomHooks.clearDrawnView != nullptr) g_RoomHooks.clearDrawnView(i);
        const CView* v = room->m_pViews[i];
        if (!v->visible) continue;
        float view[4] = {v->viewX, v->viewY, v->viewWidth, v->viewHeight};
        float angle = v->angle;
        // In layer mode the camera's rectangle takes the place of the view's own fields, which
        // stay in use if the camera does not exist.
        if (const CCamera* camera = LayerMode() ? CCameraManager::GetCamera(v->camera) : nullptr) {
            view[0] = camera->GetX();
            view[1] = camera->GetY();
            view[2] = camera->GetWidth();
            view[3] = camera->GetHeight();
            angle = camera->GetAngle();
        }
        const float port[4] = {static_cast<float>(v->portX), static_cast<float>(v->portY), static_cast<float>(v->portWidth),
                               static_cast<float>(v->portHeight)};
        if (g_RoomHooks.setDrawnView != nullptr) g_RoomHooks.setDrawnView(i, view, port, angle, v->surface, v->camera);
        minX = std::fmin(minX, port[0]);
        minY = std::fmin(minY, port[1]);
        maxX = std::fmax(maxX, port[0] + port[2]);
        maxY = std::fmax(maxY, port[1] + port[3]);
    }
    // An empty union (no visible view) keeps the scale at 1 rather than dividing by it.
    const float w = maxX - minX, h = maxY - minY;
    // Ports from 0 to 320 and from 320 to 640 give a union 640 wide; on a surface 1280 wide the
    // scale is 2.
    g_RoomDisplay.portScaleX = w > 0.0f ? static_cast<float>(g_ApplicationSurface.width) / w : 1.0f;
    g_RoomDisplay.portScaleY = h > 0.0f ? static_cast<float>(g_ApplicationSurface.height) / h : 1.0f;
}

// Points a camera at a rectangle and applies it. Orthographic cameras go through the cache, others
// get a perspective view built anew on each call.
void Room_SetupCameraView(CCamera* camera, float x, float y, float width, float height, float angle)
{
    if (camera == nullptr) return;
    if (camera->IsOrthographic()) {
        for (int k = 0; k < kCameraCacheSize; ++k) {
            CCamera* c = g_cache[k].camera;
            if (g_cache[k].stamp < 0 || c == nullptr) continue;
            // A hit needs all five values to agree, the angle included.
            if (Near(c->GetX(), x) && Near(c->GetY(), y) && Near(c->GetWidth(), width) && Near(c->GetHeight(), height) && Near(c->GetAngle(), angle)) {
                // Refreshing the stamp keeps rectangles that recur each frame from being replaced.
                g_cache[k].stamp = g_draw.frame;
                camera->CopyViewFrom(*c);
                camera->Apply();
                return;
            }
        }
        camera->SetX(x);
        camera->SetY(y);
        camera->SetWidth(width);
        camera->SetHeight(height);
        camera->SetAngle(angle);
        camera->BuildOrthoView(x + width / 2.0f, y + height / 2.0f);
        camera->Apply();
        // Takes the first empty slot, else the one unused for longest. Among equal stamps the
        // lowest index wins, because the comparison is strict.
        int slot = 0;
        for (int k = 0; k < kCameraCacheSize; ++k) {
            if (g_cache[k].stamp < 0) {
                slot = k;
                break;
            }
            if (g_cache[k].stamp < g_cache[slot].stamp) slot = k;
        }
        g_cache[slot].stamp = g_draw.frame;
        CacheCamera(slot)->CopyViewFrom(*camera);
        return;
    }
    // The factor turns degrees into radians. At angle 0 the up vector is 0, 1; at 90 degrees it is
    // -1, 0.
    const float cx = x + width / 2.0f, cy = y + height / 2.0f, a = -angle * 0.017453292f;
    // The eye stands one view width away from the plane at depth 0, so the distance grows with the
    // rectangle that has to fit.
    const Vector3 eye{cx, cy, -width}, at{cx, cy, 0.0f}, up{std::sin(a), std::cos(a), 0.0f};
    Matrix view, proj;
    Matrix_BuildLookAt(&view, &eye, &at, &up);
    Matrix_BuildPerspective(&proj, 1.0f, -(height / width), 1.0f, 32000.0f);
    camera->SetViewMatrix(view);
    camera->SetProjMatrix(proj);
    camera->Apply();
    // The matrices were set directly here, so the view area has to be given separately for culling
    // and for Graphics_GetViewArea.
    Graphics_SetViewArea(x, y, width, height, angle);
}

void Room_SetupDefaultCameraView(float x, float y, float width, float height, float angle)
{
    CCamera* camera = CCameraManager::GetCamera(DefaultCameraId);
    if (camera == nullptr) {
        Graphics_SetView(x, y, width, height, angle);
        return;
    }
    Room_SetupCameraView(camera, x, y, width, height, angle);
    CCameraManager::SetActive(DefaultCameraId);
}

// Puts a surface on the current target, optionally fitted to keep its proportions. The caller may
// hand over an owed clear, which is done only when the surface does not simply replace the whole
// target.
void Room_DrawAppSurface(int32_t surface, float x, float y, float width, float height, bool keepAspect, bool resetStates,
                         bool clearFirst)
{
    GR_D3D_Flush();
    // Without a texture there is nothing to show, but an owed clear still has to happen.
    if (GR_Surface_GetTexture(surface) < 0) {
        if (clearFirst) ClearToWindowColour();
        return;
    }
    const float sw = static_cast<float>(GR_Surface_GetWidth(surface)), sh = static_cast<float>(GR_Surface_GetHeight(surface));
    if (keepAspect && sw > 0.0f && sh > 0.0f) {
        // Height that fits the full width. A 640 by 480 surface in 1280 by 720 gives 960, which is
        // too tall, so the width becomes 720 * 640 / 480 = 960 and x moves by 160 to centre it.
        const float fitted = width / (sw / sh);
        if (height > fitted) {
            y += (height - fitted) / 2.0f;
            height = fitted;
        } else if (height < fitted) {
            const float w = height * sw / sh;
            x += (width - w) / 2.0f;
            width = w;
        }
    }
    // These writes bypass RenderStateManager, so ForceApplyAll at the end is needed to put its
    // states back on the device.
    if (resetStates)
        for (int state : {8, 1, 21, 13, 12, 5, 25}) GR_D3D_SetRenderState(state, 0);
    // A surface copied unchanged over the whole target leaves nothing of a clear to be seen.
    if (!GR_Surface_CopyStretched(surface, x, y, width, height)) {
        if (clearFirst) ClearToWindowColour();
        GR_Surface_DrawStretched(surface, x, y, width, height, 0xFFFFFF, 1.0f);
    }
    // Must come before the states are restored, or the queued quad would be drawn with the
    // restored ones.
    GR_D3D_Flush();
    if (resetStates) RenderStateManager::ForceApplyAll();
}

// Computes the GUI's view matrix for a projection centred on the window, and the inverse that
// turns window pixels into GUI coordinates.
void GUI_ComputeTransform(Matrix* gui, Matrix* inverse, float* scaleX, float* scaleY, float* offsetX, float* offsetY)
{
    const float ww = static_cast<float>(WindowWidth()), wh = static_cast<float>(WindowHeight());
    float gw = static_cast<float>(g_RoomDisplay.guiWidth), gh = static_cast<float>(g_RoomDisplay.guiHeight);
    const bool surface = AppSurfaceOn();
    // A negative GUI size means that none was set, so it follows the application surface if there
    // is one, else the window.
    if (gw < 0.0f) gw = surface ? static_cast<float>(g_ApplicationSurface.width) : ww;
    if (gh < 0.0f) gh = surface ? static_cast<float>(g_ApplicationSurface.height) : wh;
    int l = 0, t = 0, r = 0, b = 0;
    Graphics_GetAppSurfaceRect(&l, &t, &r, &b);
    if (g_RoomDisplay.guiMaximise) {
        *offsetX = -std::floor(ww * 0.5f);
        // 2147483648 stands for an offset that was not set, and the GUI then starts at the
        // window's corner.
        if (g_RoomDisplay.guiOffsetX != 2147483648.0f) *offsetX += g_RoomDisplay.guiOffsetX;
        *offsetY = -std::floor(wh * 0.5f);
        if (g_RoomDisplay.guiOffsetY != 2147483648.0f) *offsetY += g_RoomDisplay.guiOffsetY;
        *scaleX = g_RoomDisplay.guiScaleX;
        *scaleY = g_RoomDisplay.guiScaleY;
    } else {
        *scaleX = gw > 0.0f ? static_cast<float>(r - l) / gw : 1.0f;
        *scaleY = gh > 0.0f ? static_cast<float>(b - t) / gh : 1.0f;
        *offsetX = -static_cast<float>(r - l) / 2.0f;
        *offsetY = -static_cast<float>(b - t) / 2.0f;
    }
    Matrix_SetIdentity(gui);
    gui->m[0][0] = *scaleX;
    gui->m[1][1] = *scaleY;
    gui->m[3][0] = *offsetX;
    gui->m[3][1] = *offsetY;
    // Puts the GUI at the middle of the depth range from 1 to 32000 that GUI_Begin's projection
    // covers.
    gui->m[3][2] = 16000.0f;
    Matrix_SetIdentity(inverse);
    inverse->m[0][0] = 1.0f / *scaleX;
    inverse->m[1][1] = 1.0f / *scaleY;
    // Solves window x = window width / 2 + offset + scale * GUI x. In a 1280 wide window with a
    // 960 wide picture and a GUI width of 640, scale is 1.5 and offset -480, so pixel 160 maps to
    // GUI x 0.
    inverse->m[3][0] = -(ww / 2.0f + *offsetX) / *scaleX;
    inverse->m[3][1] = -(wh / 2.0f + *offsetY) / *scaleY;
    inverse->m[3][2] = -1.0f;
}

void GUI_ApplyTransform()
{
    Matrix gui, inverse;
    float sx, sy, ox, oy;
    GUI_ComputeTransform(&gui, &inverse, &sx, &sy, &ox, &oy);
    GR_D3D_SetMatrix(kMatrixView, &gui);
    // Kept so that window positions can be turned into GUI coordinates outside this pass.
    std::memcpy(g_RoomDisplay.windowToGui, inverse.m, sizeof g_RoomDisplay.windowToGui);
    g_RoomDisplay.windowToGuiKnown = true;
    const float ww = static_cast<float>(WindowWidth()), wh = static_cast<float>(WindowHeight());
    // The part of the GUI plane that the window shows, rounded outwards so that partly visible
    // units count. With scale 1.5, offset -480 and a 1280 wide window it runs from -107 to 747.
    const float left = std::floor((-ww / 2.0f - ox) / sx), right = std::ceil((ww / 2.0f - ox) / sx);
    const float top = std::floor((-wh / 2.0f - oy) / sy), bottom = std::ceil((wh / 2.0f - oy) / sy);
    Graphics_SetViewArea(left, top, right - left, bottom - top, 0.0f);
    // DrawRoom reads this right after GUI_Begin to get the area for the GUI passes.
    g_draw.viewArea[0] = Numeric_TruncToInt32(left);
    g_draw.viewArea[1] = Numeric_TruncToInt32(top);
    g_draw.viewArea[2] = Numeric_TruncToInt32(right);
    g_draw.viewArea[3] = Numeric_TruncToInt32(bottom);
    Graphics_InvalidateCullRect();
}

void GUI_Begin()
{
    const int ww = WindowWidth(), wh = WindowHeight();
    SetViewport(0, 0, ww, wh);
    Matrix proj;
    // The height's sign follows the render target's, so the picture is the right way up on targets
    // of either orientation.
    Matrix_BuildOrtho(&proj, static_cast<float>(ww), -(Graphics_GetRenderTargetSign() * static_cast<float>(wh)), 1.0f, 32000.0f);
    GR_D3D_SetMatrix(kMatrixProjection, &proj);
    GUI_ApplyTransform();
}

bool Room_InGuiPass() { return g_RoomDisplay.guiPassRunning; }

// Runs the whole frame. The room goes to the application surface if there is one, else straight to
// the window.
void DrawRoom()
{
    Profiler::Push(kProfilerEngine, kSectionDrawRoom);
    ++g_draw.frame;
    CRoom* room = Run_Room;
    PrepareAppSurface();
    const bool surface = AppSurfaceOn();
    const int ww = WindowWidth(), wh = WindowHeight();
    const int32_t window[4] = {0, 0, ww, wh};

    SetViewport(0, 0, ww, wh);
    SetWholeView(0.0f, 0.0f, static_cast<float>(ww), static_cast<float>(wh));
    g_RoomDisplay.portScaleX = g_RoomDisplay.portScaleY = 1.0f;
    // Only needed with an application surface: without one, DrawTheRoom's own clear already acts
    // on the window.
    const bool clearWanted = room != nullptr && room->m_clearDisplay && surface;
    const bool cleared = Room_PerformPreDrawEvent(window, DRAW_PRE, clearWanted);
    const bool clearOwed = clearWanted && !cleared;

    // Remembers whether the target was set, so that the reset below matches it and the surface
    // stack stays balanced.
    const bool intoSurface = surface && GR_Surface_SetTarget(0, g_ApplicationSurface.id);
    // Follows PrepareAppSurface because the port scales are computed from the surface's current
    // size.
    Room_UpdateViews();
    if (room != nullptr && room->m_pFirstLayer == nullptr) SortTiles(room);
    if (room != nullptr && room->m_viewsEnabled) {
        DrawViews(room);
    } else if (room != nullptr) {
        view_current = 0;
        GR_D3D_Flush();
        // Without views the whole room is fitted to the surface, or to the window size that
        // PrepareAppSurface stored while the surface is off.
        SetViewport(0, 0, g_ApplicationSurface.width, g_ApplicationSurface.height);
        SetWholeView(0.0f, 0.0f, static_cast<float>(room->m_width), static_cast<float>(room->m_height));
        const int32_t area[4] = {0, 0, room->m_width, room->m_height};
        DrawTheRoom(area);
    }
    if (intoSurface) GR_Surface_ResetTarget();

    SetViewport(0, 0, ww, wh);
    SetWholeView(0.0f, 0.0f, static_cast<float>(ww), static_cast<float>(wh));
    // The post-draw pass works in window pixels, so the views' port scales are set aside and come
    // back after it.
    const float savedX = g_RoomDisplay.portScaleX, savedY = g_RoomDisplay.portScaleY;
    g_RoomDisplay.portScaleX = g_RoomDisplay.portScaleY = 1.0f;
    // With nothing drawn between them, the window's clear waits for the application surface,
    // which may cover all of it.
    const bool surfaceShown = g_ApplicationSurface.drawEnabled && surface;
    // The clear may wait only if the surface will be shown and no post-draw event runs, since a
    // clear done later would wipe out what that event drew.
    const bool clearWaits = clearOwed && surfaceShown && GR_Surface_StackDepth() == 0 && !DrawEventPassRuns(DRAW_POST);
    if (clearOwed && !clearWaits) ClearToWindowColour();
    Room_PerformDrawEvent(window, DRAW_POST);

    // A leftover target would send the surface and the GUI to the wrong place, so the frame ends
    // here with an error.
    if (GR_Surface_StackDepth() != 0) {
        Profiler::Pop();
        VM_Error("Unbalanced surface stack. You MUST use surface_reset_target() for each set.");
        view_current = 0;
        return;
    }
    g_RoomDisplay.portScaleX = savedX;
    g_RoomDisplay.portScaleY = savedY;
    if (LayerMode()) GR_3D_SetDepth(0.0f);
    if (g_ApplicationSurface.drawEnabled && surface) {
        int l = 0, t = 0, r = ww, b = wh;
        Graphics_GetAppSurfaceRect(&l, &t, &r, &b);
        Room_DrawAppSurface(g_ApplicationSurface.id, static_cast<float>(l), static_cast<float>(t), static_cast<float>(r - l),
                            static_cast<float>(b - t), g_GameWindowState.keepAspect, true, clearWaits);
    }
    if (!LayerMode()) GR_3D_SetDepth(0.0f);

    g_RoomDisplay.guiPassRunning = true;
    GUI_Begin();
    // Copied because each pass writes its own area into g_draw.viewArea.
    const int32_t gui[4] = {g_draw.viewArea[0], g_draw.viewArea[1], g_draw.viewArea[2], g_draw.viewArea[3]};
    Room_PerformDrawEvent(gui, DRAW_GUI_BEGIN);
    Room_PerformDrawEvent(gui, DRAW_GUI);
    Room_PerformDrawEvent(gui, DRAW_GUI_END);
    g_RoomDisplay.guiPassRunning = false;
    DrawCursor();
    view_current = 0;
    Profiler::Pop();
}

// Fits the drawing area to the room, or to the right and bottom edges of its visible ports, but
// not beyond the window.
void Room_UpdateDisplaySize(CRoom* room)
{
    if (room == nullptr) return;
    // The smallest size used when views are on, which also covers a room where none is visible.
    int32_t w = 8, h = 8;
    if (room->m_viewsEnabled) {
        for (const CView* v : room->m_pViews) {
            if (!v->visible) continue;
            // Ports at 0 and 640 with widths of 640 and 320 give a drawing width of 960.
            if (v->portX + v->portWidth > w) w = v->portX + v->portWidth;
            if (v->portY + v->portHeight > h) h = v->portY + v->portHeight;
        }
    } else {
        w = room->m_width;
        h = room->m_height;
    }
    const int ww = WindowWidth(), wh = WindowHeight();
    if (ww > 0 && w > ww) w = ww;
    if (wh > 0 && h > wh) h = wh;
    int cw = 0, ch = 0;
    Graphics_GetScreenSize(&cw, &ch);
    if (w == cw && h == ch) return;
    Graphics_SetScreenSize(w, h);
    // The application surface follows the drawing area.
    ApplicationSurfaceState& a = g_ApplicationSurface;
    // An existing surface is resized by the next PrepareAppSurface; without one the size is stored
    // directly and used when the surface is created.
    if (a.id >= 0) {
        a.requestedWidth = w;
        a.requestedHeight = h;
    } else {
        a.width = w;
        a.height = h;
    }
}

void RoomDrawing_Reset()
{
    // The frame counter restarts at 0, so the cache must be emptied too: old stamps would look
    // newer than those of the coming frames.
    g_draw = DrawState{};
    for (CachedView& c : g_cache) {
        delete c.camera;
        c = CachedView{};
    }
    g_InstanceBeingDrawn = nullptr;
    view_current = 0;
}
