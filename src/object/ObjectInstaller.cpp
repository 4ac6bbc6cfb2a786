// What the object subsystem serves the libraries below it: the instance walk, object lookups
// and the collision bookkeeping for the value layer, the place queries for motion, the event
// names of runtime errors and draw_path for the graphics layer.
#include "object/Objects.h"

#include "gfx/GraphicsServices.h"
#include "object/Collision.h"
#include "object/CollisionCommands.h"
#include "object/Events.h"
#include "object/ObjectResource.h"
#include "object/PathTable.h"
#include "vm/GameServices.h"

void Object_InstallHooks()
{
    ObjectTable_InstallServices();
    Collision_InstallServices();
    CollisionCommands_InstallPlaceQueries();
    // The runtime error report names the event that was running.
    g_VMGameServices.eventName = Event_GetDescription;
    g_GraphicsServices.drawPath = Path_Draw;
}
