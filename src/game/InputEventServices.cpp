// The object side of the input events: the per-event object lists, each object's own
// instances and the event itself, installed into the input's event table by the game.
#include "game/InputServices.h"

#include "input/InputHooks.h"
#include "object/EventLists.h"
#include "object/Events.h"
#include "object/ObjectResource.h"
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
    // not built yet: the point test comes with the collisions, event_data with the built-in
    // variables.
}
