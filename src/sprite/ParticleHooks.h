// What particle systems ask of the rooms and the main loop above them: the current room and the
// target room of the layer functions, particle-system layer elements and the layers that hold
// them, the room's speed and the measured frame rate. The sprite library sits below those, so
// the room library fills g_ParticleHooks when it starts; a member left null keeps the default,
// which does the least: there is no room, so no element is ever added and no layer is found.
#pragma once

#include <cstdint>

class CRoom;
class CLayer;
struct CLayerElement;

struct ParticleHooks {
    // The current room, null between rooms.
    CRoom* (*currentRoom)() = nullptr;
    // The room the layer functions work on (Layer_GetTargetRoom). Default: the current room.
    CRoom* (*targetRoom)() = nullptr;
    // A new particle-system element (Layer_AllocParticleSystemElement) that draws the system.
    CLayerElement* (*allocElement)(int32_t system) = nullptr;
    // Frees an element that no layer took.
    void (*freeElement)(CLayerElement* element) = nullptr;
    // Layer_AddElement and Layer_AddElementAtDepth (a dynamic layer is made for a depth that
    // has none): the element id, or -1 when the element was not added.
    int32_t (*addElement)(CRoom* room, CLayer* layer, CLayerElement* element) = nullptr;
    int32_t (*addElementAtDepth)(CRoom* room, int32_t depth, CLayerElement* element) = nullptr;
    // Layer_DestroyElement, dropping a dynamic layer left empty.
    void (*destroyElement)(CRoom* room, int32_t elementId) = nullptr;
    // The layer that holds the element (Layer_GetElementFromId), or null.
    CLayer* (*elementLayer)(CRoom* room, int32_t elementId) = nullptr;
    // Layer_GetFromId, Layer_GetFromName (names compared without regard to case), Layer_Create
    // (a named layer at the depth).
    CLayer* (*layerFromId)(CRoom* room, int32_t id) = nullptr;
    CLayer* (*layerFromName)(CRoom* room, const char* name) = nullptr;
    CLayer* (*createLayer)(CRoom* room, int32_t depth, const char* name) = nullptr;
    // A layer's id, depth, name (null: none) and dynamic flag.
    int32_t (*layerId)(const CLayer* layer) = nullptr;
    float (*layerDepth)(const CLayer* layer) = nullptr;
    const char* (*layerName)(const CLayer* layer) = nullptr;
    bool (*layerDynamic)(const CLayer* layer) = nullptr;
    // The current room's speed (game data without layers). Default: 30.
    int32_t (*roomSpeed)() = nullptr;
    // The frames counted in the last whole second (MeasuredFPS). Default: 0, which leaves the
    // effects at their 30-frame speeds.
    int32_t (*measuredFPS)() = nullptr;
};

extern ParticleHooks g_ParticleHooks;

inline void ParticleHooks_Reset() { g_ParticleHooks = ParticleHooks{}; }
