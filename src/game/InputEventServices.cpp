// The object side of the input events: the per-event object lists, each object's own
// instances, the event itself and the point test, installed into the input's event table by
// the game.
#include "game/InputServices.h"

#include "input/InputHooks.h"
#include "object/EventLists.h"
#include "object/Events.h"
#include "object/ObjectResource.h"
#include "object/VariableHooks.h"
#include "value/Instance.h"

namespace {

const int32_t* EventObjects(int32_t type, int32_t subType, int32_t* count)
{
    *count = Object_EventListCount(type, subType);
    return *count > 0 ? Object_EventListEntries(type, subType) : nullptr;
}

// An object's own instances (not its descendants'), in creation order.
const void* FirstInstanceNode(int32_t objectIndex)
{
    const CObjectResource* object = Object_Lookup(objectIndex);
    return object != nullptr ? object->m_instances.head : nullptr;
}

const void* NextInstanceNode(const void* node) { return static_cast<const ObjectInstanceNode*>(node)->next; }
CInstance* NodeInstance(const void* node) { return static_cast<const ObjectInstanceNode*>(node)->instance; }

bool CollidePoint(CInstance* instance, float x, float y, bool precise) { return instance->CollidePoint(x, y, precise); }

bool HasEvent(CInstance* instance, int32_t type, int32_t subType)
{
    const CObjectResource* object = Object_Lookup(instance->i_objectIndex);
    return object != nullptr && object->HasEvent(type, subType);
}

}  // namespace

void Game_InstallInputEventServices()
{
    InputEventServices& events = g_InputEvents;
    events.eventObjects = EventObjects;
    events.firstInstanceNode = FirstInstanceNode;
    events.nextInstanceNode = NextInstanceNode;
    events.nodeInstance = NodeInstance;
    events.perform = Event_Perform;
    events.hasEvent = HasEvent;
    // The gesture events hand their map to the scripts as event_data.
    events.setEventData = [](int32_t mapId) { g_EventDataMapId = mapId; };
    events.collidePoint = CollidePoint;
}
