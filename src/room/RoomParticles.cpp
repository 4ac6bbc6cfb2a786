// What particle systems ask of the rooms: the current and target rooms, particle-system
// elements on layers, and the layers that hold them.
#include "room/LayerScripts.h"
#include "room/Layers.h"
#include "room/Room.h"
#include "room/RoomTable.h"
#include "sprite/ParticleHooks.h"

namespace {

CRoom* Current() { return Run_Room; }

// Only the system number is set. The element is on no layer until one of the add hooks takes it;
// one that is not used goes back through freeElement.
CLayerElement* AllocElement(int32_t system)
{
    CLayerParticleElement* e = Layer_AllocParticleSystemElement();
    e->system = system;
    return e;
}

int32_t AddElement(CRoom* room, CLayer* layer, CLayerElement* element) { return Layer_AddElement(room, layer, element, true); }
int32_t AddElementAtDepth(CRoom* room, int32_t depth, CLayerElement* element)
{
    return Layer_AddElementAtDepth(room, depth, element, true, true);
}
void DestroyElement(CRoom* room, int32_t id) { Layer_DestroyElement(room, id, true, false); }

CLayer* ElementLayer(CRoom* room, int32_t id)
{
    // Starts as null, so that a lookup that leaves it untouched gives the particle code a null
    // layer.
    CLayer* layer = nullptr;
    Layer_GetElementFromId(room, id, &layer);
    return layer;
}

float LayerDepth(const CLayer* layer) { return static_cast<float>(Layer_Depth(layer)); }
// LayerName and LayerDynamic accept a null layer and answer null and false.
const char* LayerName(const CLayer* layer) { return layer != nullptr ? layer->name : nullptr; }
bool LayerDynamic(const CLayer* layer) { return layer != nullptr && layer->dynamic; }

}  // namespace

// Fills the table the particle code calls through, so it has to run before that code asks for a
// room or a layer. Layer functions whose form fits are entered directly; the small ones above fix
// extra arguments or convert types.
void Room_InstallParticleHooks()
{
    ParticleHooks& h = g_ParticleHooks;
    h.currentRoom = Current;
    h.targetRoom = Layer_GetTargetRoom;
    h.allocElement = AllocElement;
    h.freeElement = Layer_FreeElement;
    h.addElement = AddElement;
    h.addElementAtDepth = AddElementAtDepth;
    h.destroyElement = DestroyElement;
    h.elementLayer = ElementLayer;
    h.layerFromId = Layer_GetFromId;
    h.layerFromName = Layer_GetFromName;
    h.createLayer = Layer_Create;
    h.layerId = Layer_Id;
    h.layerDepth = LayerDepth;
    h.layerName = LayerName;
    h.layerDynamic = LayerDynamic;
}
