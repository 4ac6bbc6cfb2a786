// Particle systems on room layers (layer mode): each system is drawn by a particle-system element
// of a layer of the current room. Elements are made with the system, replaced when its depth or
// layer changes, removed when it is cleared, and taken off and put back across room changes,
// where a system remembers the name of its layer.
#include "platform/HookRegistry.h"
#include "platform/MemoryManager.h"
#include "platform/Numeric.h"
#include "render/RenderBackend.h"
#include "sprite/ParticleHooks.h"
#include "sprite/ParticleInternal.h"
#include "sprite/Particles.h"
#include "vm/InterpreterSupport.h"

// Keeps the layer element that draws each particle system in step with the rooms. The small
// wrappers put a default behind each hook, so the code below them can run with hooks unset or
// without a room. A new element is allocated for a system id and offered to a layer or a depth;
// its id then goes into the system's elementId, or the element is freed. At a room change,
// ParticleSystem_RoomEnd takes the elements off and fills a name array indexed by system id, which
// ParticleSystem_RoomStart reads and frees.
ParticleHooks g_ParticleHooks;

namespace {

// Lists every member of ParticleHooks, so a hook added to the struct needs an entry here as well.
const HookTable kParticleHooks(
    "ParticleHooks",
    {QV_REQUIRED_HOOK(g_ParticleHooks, currentRoom), QV_REQUIRED_HOOK(g_ParticleHooks, targetRoom), QV_REQUIRED_HOOK(g_ParticleHooks, allocElement),
     QV_REQUIRED_HOOK(g_ParticleHooks, freeElement), QV_REQUIRED_HOOK(g_ParticleHooks, addElement),
     QV_REQUIRED_HOOK(g_ParticleHooks, addElementAtDepth), QV_REQUIRED_HOOK(g_ParticleHooks, destroyElement),
     QV_REQUIRED_HOOK(g_ParticleHooks, elementLayer), QV_REQUIRED_HOOK(g_ParticleHooks, layerFromId), QV_REQUIRED_HOOK(g_ParticleHooks, layerFromName),
     QV_REQUIRED_HOOK(g_ParticleHooks, createLayer), QV_REQUIRED_HOOK(g_ParticleHooks, layerId), QV_REQUIRED_HOOK(g_ParticleHooks, layerDepth),
     QV_REQUIRED_HOOK(g_ParticleHooks, layerName), QV_REQUIRED_HOOK(g_ParticleHooks, layerDynamic), QV_REQUIRED_HOOK(g_ParticleHooks, roomSpeed),
     QV_REQUIRED_HOOK(g_ParticleHooks, measuredFPS)});

// The layer names kept for the system slots between a room's end and the next room's start.
char** g_keptNames = nullptr;
// Length of g_keptNames, fixed at the room's end. The system table can grow after that, so an id
// must be checked against this count before the array is read.
int32_t g_keptNameCount = 0;

// Frees the names before the array that holds them. Resetting the pointer and the count leaves
// nothing for a repeated call to free twice.
void FreeKeptNames()
{
    for (int32_t i = 0; i < g_keptNameCount; ++i) QV_FREE(g_keptNames[i]);
    QV_FREE(g_keptNames);
    g_keptNames = nullptr;
    g_keptNameCount = 0;
}

// ---- the hooks with their defaults ----

CRoom* CurrentRoom() { return g_ParticleHooks.currentRoom != nullptr ? g_ParticleHooks.currentRoom() : nullptr; }
// Without its own hook the target is the current room, so the comparisons of target and current
// below come out equal.
CRoom* TargetRoom() { return g_ParticleHooks.targetRoom != nullptr ? g_ParticleHooks.targetRoom() : CurrentRoom(); }

CLayerElement* AllocElement(int32_t system)
{
    return g_ParticleHooks.allocElement != nullptr ? g_ParticleHooks.allocElement(system) : nullptr;
}

void FreeElement(CLayerElement* element)
{
    // Accepts null, so a failed allocation can pass through Placed like any other element.
    if (element != nullptr && g_ParticleHooks.freeElement != nullptr) g_ParticleHooks.freeElement(element);
}

int32_t AddElement(CRoom* room, CLayer* layer, CLayerElement* element)
{
    // A missing room, layer, element or hook gives the same -1 as a refused add, so callers need a
    // single test.
    if (room == nullptr || layer == nullptr || element == nullptr || g_ParticleHooks.addElement == nullptr) return -1;
    return g_ParticleHooks.addElement(room, layer, element);
}

int32_t AddElementAtDepth(CRoom* room, float depth, CLayerElement* element)
{
    if (room == nullptr || element == nullptr || g_ParticleHooks.addElementAtDepth == nullptr) return -1;
    // Layer depths are whole numbers here, so a system at depth 12.9 asks for depth 12.
    return g_ParticleHooks.addElementAtDepth(room, Numeric_TruncToInt32(depth), element);
}

CLayer* ElementLayer(CRoom* room, int32_t elementId)
{
    if (room == nullptr || elementId < 0 || g_ParticleHooks.elementLayer == nullptr) return nullptr;
    return g_ParticleHooks.elementLayer(room, elementId);
}

CLayer* LayerFromId(CRoom* room, int32_t id)
{
    if (room == nullptr || g_ParticleHooks.layerFromId == nullptr) return nullptr;
    return g_ParticleHooks.layerFromId(room, id);
}

CLayer* LayerFromName(CRoom* room, const char* name)
{
    if (room == nullptr || name == nullptr || g_ParticleHooks.layerFromName == nullptr) return nullptr;
    return g_ParticleHooks.layerFromName(room, name);
}

CLayer* CreateLayer(CRoom* room, float depth, const char* name)
{
    if (room == nullptr || g_ParticleHooks.createLayer == nullptr) return nullptr;
    return g_ParticleHooks.createLayer(room, Numeric_TruncToInt32(depth), name);
}

int32_t LayerId(const CLayer* layer) { return g_ParticleHooks.layerId != nullptr ? g_ParticleHooks.layerId(layer) : -1; }
float LayerDepth(const CLayer* layer) { return g_ParticleHooks.layerDepth != nullptr ? g_ParticleHooks.layerDepth(layer) : 0.0f; }
const char* LayerName(const CLayer* layer)
{
    return g_ParticleHooks.layerName != nullptr ? g_ParticleHooks.layerName(layer) : nullptr;
}
bool LayerDynamic(const CLayer* layer)
{
    // Without the hook a layer counts as dynamic, so no name is kept for it and its systems come
    // back by depth.
    return g_ParticleHooks.layerDynamic == nullptr || g_ParticleHooks.layerDynamic(layer);
}

// The element id after the add, freeing an element that no layer took.
int32_t Placed(int32_t elementId, CLayerElement* element)
{
    if (elementId < 0) FreeElement(element);
    return elementId;
}

}  // namespace

// The id is forgotten even when there is no room to destroy the element in. Calling this again
// does nothing, because a negative id returns at once.
void ParticleSystem_DestroyElement(CParticleSystem* system)
{
    if (system->elementId < 0) return;
    CRoom* room = CurrentRoom();
    if (room != nullptr && g_ParticleHooks.destroyElement != nullptr) g_ParticleHooks.destroyElement(room, system->elementId);
    system->elementId = -1;
}

// Overwrites elementId without looking at it, so an element the system already has must be
// destroyed first. The id is negative afterwards if nothing took the new element.
void ParticleSystem_AddElementAtDepth(CParticleSystem* system, int32_t id)
{
    CLayerElement* element = AllocElement(id);
    system->elementId = Placed(AddElementAtDepth(CurrentRoom(), system->depth, element), element);
}

// Runs before the system record exists, which is why it takes the id and hands its results back
// through pointers.
bool ParticleLayer_PlaceNew(int32_t id, int32_t layer, int32_t* elementId, float* layerDepth)
{
    CRoom* current = CurrentRoom();
    CRoom* target = nullptr;
    CLayer* onLayer = nullptr;
    if (layer != -1) {
        target = TargetRoom();
        onLayer = LayerFromId(target, layer);
        // An unknown layer is refused before anything is allocated, so there is nothing to free on
        // this path.
        if (onLayer == nullptr) return false;
    }
    CLayerElement* element = AllocElement(id);
    int32_t placed;
    // When the target room is not the current one, the layer only had to exist; the element itself
    // goes into the current room at depth 0.
    if (onLayer != nullptr && target == current) {
        placed = AddElement(target, onLayer, element);
        if (placed < 0) {
            FreeElement(element);
            return false;
        }
    } else {
        // Failure is accepted here: without a current room, for example, the system is still made,
        // with element id -1.
        placed = Placed(AddElementAtDepth(current, 0.0f, element), element);
    }
    *elementId = placed;
    // The depth is written only when a layer holds the element, so the caller must set a starting
    // value.
    if (const CLayer* holder = ElementLayer(current, placed)) *layerDepth = LayerDepth(holder);
    return true;
}

int32_t ParticleLayer_Find(const char* name, int32_t id)
{
    CRoom* room = TargetRoom();
    // A given name decides alone; if no layer has it, the id is not tried instead.
    const CLayer* layer = name != nullptr ? LayerFromName(room, name) : LayerFromId(room, id);
    return layer != nullptr ? LayerId(layer) : -1;
}

// Moves a system by replacing its element. The old one goes first because adding overwrites
// elementId, which would lose track of it.
void ParticleSystem_ApplyDepth(int32_t id)
{
    CParticleSystem* s = ParticleSystem_Get(id);
    if (s == nullptr || !GR_D3D_LayerMode()) return;
    ParticleSystem_DestroyElement(s);
    ParticleSystem_AddElementAtDepth(s, id);
}

int32_t ParticleSystem_GetLayer(int32_t id)
{
    const CParticleSystem* s = ParticleSystem_Get(id);
    if (s == nullptr) return -1;
    const CLayer* layer = ElementLayer(CurrentRoom(), s->elementId);
    return layer != nullptr ? LayerId(layer) : -1;
}

void ParticleSystem_SetLayer(int32_t id, int32_t layer)
{
    CParticleSystem* s = ParticleSystem_Get(id);
    if (s == nullptr || !GR_D3D_LayerMode()) return;
    ParticleSystem_DestroyElement(s);
    CLayerElement* element = AllocElement(id);
    CRoom* target = TargetRoom();
    // The old element is already gone, so without a target room the system is left with none.
    if (target == nullptr) {
        FreeElement(element);
        return;
    }
    CRoom* current = CurrentRoom();
    if (target == current) {
        if (CLayer* onLayer = LayerFromId(target, layer)) {
            s->elementId = AddElement(target, onLayer, element);
            // The system takes over the layer's depth, so a later placement by depth starts from
            // there.
            if (s->elementId >= 0) s->depth = LayerDepth(onLayer);
        }
    }
    // The id was set to -1 above, so a negative value means no layer took the element: the layer
    // was not found, the add failed, or the target is another room. The same element is then
    // offered at the system's own depth.
    if (s->elementId < 0) s->elementId = Placed(AddElementAtDepth(current, s->depth, element), element);
}

void ParticleSystem_RoomEnd()
{
    if (!GR_D3D_LayerMode()) return;
    // Drops names left over when a room ended and no room start used them.
    FreeKeptNames();
    const int32_t length = ParticleSystem_TableLength();
    // The block must start out zeroed: entries of empty slots and of systems destroyed below are
    // not written, yet they are read later.
    if (length > 0) g_keptNames = static_cast<char**>(QV_ALLOC(sizeof(char*) * static_cast<size_t>(length), true));
    g_keptNameCount = length;
    CRoom* room = CurrentRoom();
    for (int32_t id = 0; id < length; ++id) {
        CParticleSystem* s = ParticleSystem_Get(id);
        if (s == nullptr) continue;
        char* name = nullptr;
        if (s->elementId >= 0) {
            // The layer is read before the element goes: a dynamic layer left empty goes with it.
            const CLayer* layer = ElementLayer(room, s->elementId);
            // Only names of layers that are not dynamic are kept; other systems are put back by
            // depth.
            if (layer != nullptr && !LayerDynamic(layer) && LayerName(layer) != nullptr) name = String_Duplicate(LayerName(layer));
            ParticleSystem_DestroyElement(s);
        }
        if (s->destroyAtRoomEnd) {
            QV_FREE(name);
            // The table keeps its length when a system is destroyed, so the loop bound and the
            // name array still match.
            ParticleSystem_Destroy(id);
            continue;
        }
        g_keptNames[id] = name;
    }
}

void ParticleSystem_RoomStart()
{
    if (!GR_D3D_LayerMode()) return;
    CRoom* room = CurrentRoom();
    for (int32_t id = 0; id < ParticleSystem_TableLength(); ++id) {
        CParticleSystem* s = ParticleSystem_Get(id);
        // Systems that already have an element are left where they are.
        if (s == nullptr || s->elementId >= 0) continue;
        const char* name = id < g_keptNameCount ? g_keptNames[id] : nullptr;
        CLayerElement* element = AllocElement(id);
        int32_t placed = -1;
        if (name != nullptr) {
            CLayer* layer = LayerFromName(room, name);
            // The new room may lack a layer of that name, so one is made at the system's depth.
            if (layer == nullptr) layer = CreateLayer(room, s->depth, name);
            placed = AddElement(room, layer, element);
        }
        // Reached with -1 when no name was kept or the named layer did not take the element; the
        // same element is tried by depth.
        if (placed < 0) placed = Placed(AddElementAtDepth(room, s->depth, element), element);
        s->elementId = placed;
    }
    // The names serve one room change only.
    FreeKeptNames();
}
