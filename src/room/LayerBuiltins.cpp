// The layer built-in group: layers, background and sprite elements, tile maps and tile data,
// elements and the instances on layers, tile elements; and the registration of its 183 entries
// in their order.
//
// Every handler first sets its default result, then checks its argument count (a wrong count is
// a runtime error with the handler's text), and acts on the target room (Layer_GetTargetRoom):
// a layer argument is a name (any letter case) or an id, an element argument an id; missing
// layers and elements leave the default, with the log line some handlers write.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "gfx/Graphics.h"
#include "object/ObjectResource.h"
#include "platform/Console.h"
#include "platform/MemoryManager.h"
#include "platform/Numeric.h"
#include "room/LayerScripts.h"
#include "room/Layers.h"
#include "room/Room.h"
#include "room/RoomDrawing.h"
#include "room/Rooms.h"
#include "room/Tilemap.h"
#include "sprite/Background.h"
#include "sprite/Sprite.h"
#include "sprite/SpriteBuiltins.h"
#include "value/Arguments.h"
#include "value/BuiltinResult.h"
#include "value/Instance.h"
#include "value/InstanceServices.h"
#include "value/SpriteServices.h"
#include "vm/BuiltinTable.h"
#include "vm/RuntimeError.h"

namespace {

// The common parameter list of the handlers. The second instance is left unnamed, so no handler
// using this list can read it; the unused marks let a handler ignore self, argc or args without a
// warning.
#define QV_LAYER_PARAMS RValue *result, [[maybe_unused]] CInstance *self, CInstance *, [[maybe_unused]] int32_t argc, [[maybe_unused]] RValue *args

// ---------------------------------------------------------------------------------------------
// Conventions

void Real(RValue* result, double v) { Result_Real(result, v); }

// False (after the runtime error with the text) when the count is not the one expected.
bool Count(int32_t argc, int32_t expected, const char* text)
{
    // The text goes through a "%s" format, so a percent sign in it would print as itself. A
    // handler returns at once on false, which leaves the default result it has already written.
    if (argc == expected) return true;
    VM_Error("%s", text);
    return false;
}

// The usual "<name>() - wrong number of arguments".
bool CountNamed(int32_t argc, int32_t expected, const char* name)
{
    if (argc == expected) return true;
    VM_Error("%s() - wrong number of arguments", name);
    return false;
}

// Can be null, so handlers that walk or change the room's lists test it first. It is asked for
// anew at each use and not kept between calls, since scripts can change the target room with
// layer_set_target_room.
CRoom* Target() { return Layer_GetTargetRoom(); }

// Takes no argc and reads args[index] directly, so the caller must have passed its count check
// before calling it.
CLayer* LayerArg(RValue* args, int32_t index) { return Layer_GetFromValue(Target(), &args[index]); }

// Looks an element up by id through the whole target room, whichever layer it is on. The optional
// layer receives the layer that holds it.
CLayerElement* ElementArg(int32_t argc, RValue* args, int32_t index, CLayer** layer = nullptr)
{
    CRoom* room = Target();
    // Cleared before the room test, so a caller that fails for want of a room sees a null layer
    // and not whatever its variable held before.
    if (layer != nullptr) *layer = nullptr;
    if (room == nullptr) return nullptr;
    return Layer_GetElementFromId(room, Arg_GetInt32(args, argc, index), layer);
}

// The downcast is valid only because the type is compared first. An id of another kind is treated
// like a missing one: a sprite getter given the id of a tile element answers its value for a
// missing sprite.
template <typename E>
E* ElementOfKind(int32_t argc, RValue* args, int32_t index, int32_t kind)
{
    CLayerElement* e = ElementArg(argc, args, index);
    return e != nullptr && e->type == kind ? static_cast<E*>(e) : nullptr;
}

// The null test matters: with no target room and no room running, the two null pointers would
// compare equal and count as the current room.
bool TargetIsCurrent() { return Target() != nullptr && Target() == Run_Room; }

// A new element linked into the layer, initialised only in the room being run.
int32_t AddElement(CLayer* layer, CLayerElement* e) { return Layer_AddElement(Target(), layer, e, TargetIsCurrent()); }

// The element removed whatever its kind (its instance only taken off the layer), and its layer
// when that is dynamic and now empty.
void DestroyElement(int32_t argc, RValue* args)
{
    CLayer* layer = nullptr;
    CLayerElement* e = ElementArg(argc, args, 0, &layer);
    if (e == nullptr || layer == nullptr) return;
    Layer_RemoveElementFromLayer(Target(), layer, e, false);
    // Tested after the removal, so that a dynamic layer goes together with its last element. A
    // layer not marked dynamic stays, even when it is empty.
    if (layer->dynamic && layer->elementCount == 0) Layer_Destroy(Target(), layer->id);
}

// 1 when the layer's own list holds the id and that element is of the kind.
bool ExistsOnLayer(CLayer* layer, int32_t id, int32_t kind)
{
    // Searches this one layer, while ElementArg searches the room: an element that exists on
    // another layer is answered as absent here.
    const CLayerElement* e = Layer_FindElementInLayer(layer, id);
    return e != nullptr && e->type == kind;
}

// Ids travel as doubles, the number type of script arrays; a double holds any 32-bit integer
// exactly, so no id is altered on the way.
void ReturnIds(RValue* result, const std::vector<double>& ids) { Graphics_ReturnRealArray(result, static_cast<int>(ids.size()), ids.data()); }

// ---------------------------------------------------------------------------------------------
// Layers

void F_LayerGetId(QV_LAYER_PARAMS)
{
    Real(result, -1);
    if (!Count(argc, 1, "layer_get_id() - wrong number of arguments")) return;
    if (const CLayer* layer = Layer_GetFromName(Target(), Arg_GetString(args, argc, 0))) Real(result, layer->id);
}

// Collects the ids of the layers at exactly the given depth, leaving out dynamic ones. With layers
// at 100, 100 (dynamic) and 200, asking for 100 gives an array of one id.
void F_LayerGetIdAtDepth(QV_LAYER_PARAMS)
{
    const double none = -1.0;
    // The default is an array holding -1 and not a bare -1, so a script can index the answer even
    // when no layer matches.
    ReturnIds(result, {none});
    if (!Count(argc, 1, "layer_get_id_at_depth() - takes a single argument")) return;
    CRoom* room = Target();
    if (room == nullptr) return;
    const int32_t depth = Arg_GetInt32(args, argc, 0);
    std::vector<double> ids;
    for (const CLayer* l = room->m_pFirstLayer; l != nullptr; l = l->next)
        if (l->depth == depth && !l->dynamic) ids.push_back(l->id);
    if (ids.empty()) return;
    // The result already holds the default array, which has to be released before another is
    // written over it. When nothing matched, the early return above leaves that default in place.
    RValue_Release(result);
    ReturnIds(result, ids);
}

void F_LayerGetDepth(QV_LAYER_PARAMS)
{
    Real(result, -1);
    if (!Count(argc, 1, "layer_get_depth() - wrong number of arguments")) return;
    if (const CLayer* layer = LayerArg(args, 0))
        Real(result, layer->depth);
    else
        DebugConsole->Output("layer_get_depth() - layer not found in current room\n");
}

// Makes a layer at a depth, with an optional name as second argument. Only a lower limit is put on
// the count, so arguments after the second are ignored.
void F_LayerCreate(QV_LAYER_PARAMS)
{
    Real(result, -1);
    if (argc < 1) {
        VM_Error("layer_create() - must have at least 1 argument");
        return;
    }
    const int32_t depth = Arg_GetInt32(args, argc, 0);
    const char* name = argc >= 2 ? Arg_GetString(args, argc, 1) : nullptr;
    CLayer* layer = Layer_Create(Target(), depth, name);
    if (layer == nullptr) {
        VM_Error("layer_create() - can't create layer");
        return;
    }
    // The made name contains the layer's id, so it can be built only after the layer exists. Id 26
    // gives "_layer_1a". The buffer fits exactly: 7 characters of prefix, at most 8 hexadecimal
    // digits and the closing zero make 16.
    if (name == nullptr) {
        char made[16];
        std::snprintf(made, sizeof made, "%s_%x", "_layer", static_cast<unsigned>(layer->id));
        Layer_SetName(layer, made);
    }
    Real(result, layer->id);
}

// Answers -1 whether or not the layer was found; only the log line tells the two cases apart. The
// layer argument is resolved first, because Layer_Destroy takes an id and the script may have
// given a name.
void F_LayerDestroy(QV_LAYER_PARAMS)
{
    Real(result, -1);
    if (!Count(argc, 1, "layer_destroy() - wrong number of arguments")) return;
    if (const CLayer* layer = LayerArg(args, 0))
        Layer_Destroy(Target(), layer->id);
    else
        DebugConsole->Output("layer_destroy() - layer not found in current room\n");
}

// Removes the instance elements of a layer and leaves its other elements alone. The final true
// asks that the instance go as well, where DestroyElement passes false to take it off the layer
// only.
void F_LayerDestroyInstances(QV_LAYER_PARAMS)
{
    Real(result, -1);
    if (!Count(argc, 1, "layer_destroy_instances() - takes one argument")) return;
    CLayer* layer = LayerArg(args, 0);
    if (layer == nullptr) return;
    for (CLayerElement* e = layer->first; e != nullptr;) {
        if (e->type != LAYER_ELEMENT_INSTANCE) {
            e = e->next;
            continue;
        }
        // Kept before the removal, because e and its links cannot be used afterwards. The walk
        // resumes at what now follows the previous element, or at the layer's new first when there
        // was none. In a list of tile, instance, instance, the tile is the previous element both
        // times and its next moves on by itself.
        CLayerElement* previous = e->previous;
        Layer_RemoveElementFromLayer(Target(), layer, e, true);
        e = previous != nullptr ? previous->next : layer->first;
    }
}

// Puts an instance on a layer in one of two ways. In the running room the live instance is moved;
// in another room there is no live instance to move, so an element holding only the id is stored.
// The result is -1 on success as well.
void F_LayerAddInstance(QV_LAYER_PARAMS)
{
    Real(result, -1);
    if (!Count(argc, 2, "layer_add_instance() - wrong number of arguments")) return;
    CLayer* layer = LayerArg(args, 0);
    if (layer == nullptr) {
        VM_Error("layer_add_instance() - could not find specified layer in current room");
        return;
    }
    CRoom* room = Target();
    const int32_t id = Arg_GetInt32(args, argc, 1);
    if (room == Run_Room) {
        CInstance* instance = Instance_FindById(id);
        if (instance == nullptr) {
            VM_Error("layer_add_instance() - could not find specified instance");
            return;
        }
        // Taken off its old layer before it is added to the new one, so that the instance does not
        // end up listed on two layers.
        Layer_RemoveInstance(room, instance);
        Layer_AddInstanceToLayer(room, layer, instance);
        return;
    }
    // A room not running: only the element is recorded; the room's start binds it.
    const int32_t onLayer = Layer_GetIdOfInstance(room, id);
    // The same rule for a room not running, worked by id: an element already recorded for this
    // instance is removed first, so that one id is not bound twice when the room starts.
    if (onLayer != -1) Layer_RemoveInstanceIdFromLayer(room, Layer_GetFromId(room, onLayer), id);
    CLayerInstanceElement* e = Layer_AllocInstanceElement();
    e->instanceId = id;
    // The id is drawn from the shared counter here, because the element is linked directly with
    // Layer_LinkElement instead of going through AddElement, which hands back an id.
    e->id = LayerElementIdNext++;
    Layer_LinkElement(room, layer, e, false);
}

// Answers 1 for a hit and -1 for everything else, a missing layer or instance included; 0 is not
// among its answers.
void F_LayerHasInstance(QV_LAYER_PARAMS)
{
    Real(result, -1);
    if (!Count(argc, 2, "layer_has_instance() - wrong number of arguments")) return;
    const CLayer* layer = LayerArg(args, 0);
    if (layer == nullptr) {
        DebugConsole->Output("layer_has_instance() - could not find specified layer in current room\n");
        return;
    }
    const int32_t value = Arg_GetInt32(args, argc, 1);
    // The size of the number decides its meaning: 100000 and above is an instance id, below that
    // an object index. So 100003 asks for that one instance, and 12 for any instance on the layer
    // made from object 12 or from a descendant of it.
    if (value >= 100000) {
        const CInstance* instance = Instance_FindById(value);
        if (instance == nullptr) {
            DebugConsole->Output("layer_has_instance() - could not find specified instance\n");
            return;
        }
        // The layer id counts only while the on-layer flag is set, so both are tested. This
        // answers from the instance's own fields without walking the layer.
        if ((instance->m_InstanceFlags & INSTANCE_ON_LAYER) != 0 && instance->m_layerID == layer->id) Real(result, 1);
        return;
    }
    for (const CLayerElement* e = layer->first; e != nullptr; e = e->next) {
        if (e->type != LAYER_ELEMENT_INSTANCE) continue;
        const CInstance* instance = static_cast<const CLayerInstanceElement*>(e)->instance;
        // An element can stand without its instance, as one recorded by layer_add_instance for a
        // room not running does until it is bound; such an element cannot match an object.
        if (instance == nullptr) continue;
        const CObjectResource* object = Object_Lookup(instance->i_objectIndex);
        if (instance->i_objectIndex == value || (object != nullptr && object->IsDescendantOf(value))) {
            Real(result, 1);
            return;
        }
    }
}

// Writes the layer's own flag and touches none of its elements. The answer is -1 in both cases, so
// a script learns of a missing layer only from the log.
void F_LayerSetVisible(QV_LAYER_PARAMS)
{
    Real(result, -1);
    if (!Count(argc, 2, "layer_set_visible() - wrong number of arguments")) return;
    if (CLayer* layer = LayerArg(args, 0))
        layer->visible = Arg_GetBool(args, argc, 1);
    else
        DebugConsole->Output("layer_set_visible() - could not find specified layer in current room\n");
}

void F_LayerGetVisible(QV_LAYER_PARAMS)
{
    Real(result, 0);
    if (!Count(argc, 1, "layer_get_visible() - wrong number of arguments")) return;
    if (const CLayer* layer = LayerArg(args, 0))
        Real(result, layer->visible ? 1 : 0);
    else
        DebugConsole->Output("layer_get_visible() - could not find specified layer in current room\n");
}

// The lookup takes a name or an id, so a script can test either. Nothing is logged for a missing
// layer, since that is an ordinary answer here.
void F_LayerExists(QV_LAYER_PARAMS)
{
    Real(result, 0);
    if (!Count(argc, 1, "layer_exists() - wrong number of arguments")) return;
    if (LayerArg(args, 0) != nullptr) Real(result, 1);
}

// The float fields of a layer: x, y and the two speeds.
enum LayerFloat { kLayerX, kLayerY, kLayerHSpeed, kLayerVSpeed };
// Both name tables are indexed by LayerFloat, so their order must follow that enum: kLayerHSpeed
// is 2 and picks "layer_hspeed" and "layer_get_hspeed". The names serve only the error text.
constexpr const char* kLayerFloatSetters[] = {"layer_x", "layer_y", "layer_hspeed", "layer_vspeed"};
constexpr const char* kLayerFloatGetters[] = {"layer_get_x", "layer_get_y", "layer_get_hspeed", "layer_get_vspeed"};

// Maps a LayerFloat number to the address of the field, so that one setter and one getter serve
// all four. The default case stands for kLayerVSpeed, so a value added to the enum needs its own
// case here or it would share the vertical speed.
float* LayerField(CLayer* layer, int field)
{
    switch (field) {
    case kLayerX: return &layer->x;
    case kLayerY: return &layer->y;
    case kLayerHSpeed: return &layer->hspeed;
    default: return &layer->vspeed;
    }
}

// The field is a template parameter because the built-in table holds plain function pointers: each
// instantiation is a separate handler with its field and its error name fixed. A missing layer is
// passed over without a log line.
template <int Field>
void F_LayerSetFloat(QV_LAYER_PARAMS)
{
    Real(result, -1);
    if (!CountNamed(argc, 2, kLayerFloatSetters[Field])) return;
    if (CLayer* layer = LayerArg(args, 0)) *LayerField(layer, Field) = Arg_GetFloat(args, argc, 1);
}

// A missing layer answers 0, which is also a valid position or speed, so a script that must know
// the difference has to ask layer_exists.
template <int Field>
void F_LayerGetFloat(QV_LAYER_PARAMS)
{
    Real(result, 0);
    if (!CountNamed(argc, 1, kLayerFloatGetters[Field])) return;
    if (CLayer* layer = LayerArg(args, 0)) Real(result, *LayerField(layer, Field));
}

// One body for both script slots, with End choosing the slot and the name in the error text. The
// value is handed over as it came, so it is the layer's setter that decides whether it is a
// script.
template <bool End>
void F_LayerScript(QV_LAYER_PARAMS)
{
    Real(result, -1);
    if (!CountNamed(argc, 2, End ? "layer_script_end" : "layer_script_begin")) return;
    CLayer* layer = LayerArg(args, 0);
    if (layer == nullptr) return;
    if (End)
        layer->SetEndScript(&args[1]);
    else
        layer->SetBeginScript(&args[1]);
    // Asked after the slot is set, so the instance for layer scripts is made only when the slot
    // really holds a script now. Storing a value that is no script makes none.
    if (End ? layer->HasEndScript() : layer->HasBeginScript()) Layer_MakeScriptInstance();
}

// The scripts array holds the begin script at 0 and the end script at 1. The -1 being replaced is
// a plain number with nothing to release, unlike the default array in F_LayerGetIdAtDepth.
template <bool End>
void F_LayerGetScript(QV_LAYER_PARAMS)
{
    Real(result, -1);
    if (!CountNamed(argc, 1, End ? "layer_get_script_end" : "layer_get_script_begin")) return;
    if (const CLayer* layer = LayerArg(args, 0)) RValue_Copy(result, &layer->scripts[End ? 1 : 0]);
}

// The number is stored as given; no check is made here that it names a shader. A default of -1
// from the getter can therefore mean a missing layer or a stored -1.
void F_LayerShader(QV_LAYER_PARAMS)
{
    Real(result, -1);
    if (!CountNamed(argc, 2, "layer_shader")) return;
    if (CLayer* layer = LayerArg(args, 0)) layer->shader = Arg_GetInt32(args, argc, 1);
}

void F_LayerGetShader(QV_LAYER_PARAMS)
{
    Real(result, -1);
    if (!CountNamed(argc, 1, "layer_get_shader")) return;
    if (const CLayer* layer = LayerArg(args, 0)) Real(result, layer->shader);
}

// These three handlers share LayerTargetRoom, which holds a room number, with -1 after a reset.
// The setting outlasts the call, so it goes on applying to later layer calls until it is changed
// or reset. Set and reset write no result.
void F_LayerSetTargetRoom(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args) { LayerTargetRoom = Arg_GetInt32(args, argc, 0); }
void F_LayerGetTargetRoom(QV_LAYER_PARAMS) { Real(result, LayerTargetRoom); }
void F_LayerResetTargetRoom(RValue*, CInstance*, CInstance*, int32_t, RValue*) { LayerTargetRoom = -1; }

// Lists the layers in the order of the room's list, without the dynamic ones. Without a room the
// answer is the number -1 and not an array; a room whose layers are all dynamic gives an array of
// no ids.
void F_LayerGetAll(QV_LAYER_PARAMS)
{
    Real(result, -1);
    if (!Count(argc, 0, "layer_get_all() - doesn't take any arguments")) return;
    CRoom* room = Target();
    if (room == nullptr) return;
    std::vector<double> ids;
    for (const CLayer* l = room->m_pFirstLayer; l != nullptr; l = l->next)
        if (!l->dynamic) ids.push_back(l->id);
    // No release is needed before this write, because the default in the result is a number and
    // holds no storage.
    ReturnIds(result, ids);
}

// Gives the ids of elements of every kind on the layer, in list order. A script can sort them by
// kind with layer_get_element_type.
void F_LayerGetAllElements(QV_LAYER_PARAMS)
{
    Real(result, -1);
    if (!Count(argc, 1, "layer_get_all_elements() - takes one argument")) return;
    if (Target() == nullptr) return;
    const CLayer* layer = LayerArg(args, 0);
    if (layer == nullptr) {
        DebugConsole->Output("layer_get_all_elements() - can't find specified layer\n");
        return;
    }
    std::vector<double> ids;
    // The walk ends at the end of the list or at the layer's own count, whichever comes first, so
    // the array cannot grow past elementCount.
    for (const CLayerElement* e = layer->first; e != nullptr && static_cast<int32_t>(ids.size()) < layer->elementCount; e = e->next)
        ids.push_back(e->id);
    ReturnIds(result, ids);
}

void F_LayerGetName(QV_LAYER_PARAMS)
{
    Real(result, -1);
    if (!Count(argc, 1, "layer_get_name() - takes a layer name or ID")) return;
    const CLayer* layer = LayerArg(args, 0);
    if (layer == nullptr) {
        DebugConsole->Output("layer_get_name() - layer not found in current room\n");
        return;
    }
    // A layer without a name answers an empty string, which keeps it apart from the number -1
    // given for a missing layer.
    RValue_InitString(result, layer->name != nullptr ? layer->name : "");
}

// Moves a layer to another depth and takes the instances on it along. Elements of other kinds have
// nothing changed here, as only instances carry a depth of their own in this loop.
void F_LayerDepth(QV_LAYER_PARAMS)
{
    Real(result, -1);
    if (!Count(argc, 2, "layer_depth() - wrong number of parameters")) return;
    CRoom* room = Target();
    if (room == nullptr) return;
    CLayer* layer = LayerArg(args, 0);
    if (layer == nullptr) {
        DebugConsole->Output("layer_depth() - can't find specified layer\n");
        return;
    }
    const int32_t depth = Arg_GetInt32(args, argc, 1);
    // An unchanged depth ends here, which spares the reordering of the layer and keeps its
    // instances out of the pending list.
    if (depth == layer->depth) return;
    Layer_SetDepth(room, layer, depth, false);
    for (CLayerElement* e = layer->first; e != nullptr; e = e->next) {
        if (e->type != LAYER_ELEMENT_INSTANCE) continue;
        CInstance* instance = static_cast<CLayerInstanceElement*>(e)->instance;
        if (instance == nullptr) continue;
        instance->depth = static_cast<float>(depth);
        // Instances are only noted here, for a later pass to act on the new depth. AddUnique keeps
        // one entry per instance: two layer_depth calls with 100 and then 200 leave one entry, and
        // the instance's depth is 200.
        PendingDepthList.AddUnique(instance);
    }
}

// Has two separate failures, each with its own log line: the element is not found at all, or it is
// found while no layer was reported for it. Only a layer that was reported gives an id.
void F_LayerGetElementLayer(QV_LAYER_PARAMS)
{
    Real(result, -1);
    if (!Count(argc, 1, "layer_get_element_layer() - takes a single parameter")) return;
    if (Target() == nullptr) {
        DebugConsole->Output("layer_get_element_layer() - room is invalid\n");
        return;
    }
    CLayer* layer = nullptr;
    if (ElementArg(argc, args, 0, &layer) == nullptr) {
        DebugConsole->Output("layer_get_element_layer() - can't find specified element\n");
        return;
    }
    if (layer == nullptr) {
        DebugConsole->Output("layer_get_element_layer() - element is not on a valid layer\n");
        return;
    }
    Real(result, layer->id);
}

// The answer is the raw LAYER_ELEMENT_ number, so those constants are visible to scripts and
// changing their values would change what scripts compare against.
void F_LayerGetElementType(QV_LAYER_PARAMS)
{
    Real(result, -1);
    if (!Count(argc, 1, "layer_get_element_type() - takes a single parameter")) return;
    if (Target() == nullptr) {
        DebugConsole->Output("layer_get_element_type() - room is invalid\n");
        return;
    }
    const CLayerElement* e = ElementArg(argc, args, 0);
    if (e == nullptr) {
        DebugConsole->Output("layer_get_element_type() - can't find specified element\n");
        return;
    }
    Real(result, e->type);
}

// Moves an element of any kind between layers of the target room. The element is looked up first,
// so when both arguments are wrong the log names the element.
void F_LayerElementMove(QV_LAYER_PARAMS)
{
    Real(result, -1);
    if (!Count(argc, 2, "layer_element_move() - takes two parameters")) return;
    CRoom* room = Target();
    if (room == nullptr) {
        DebugConsole->Output("layer_element_move() - room is invalid\n");
        return;
    }
    CLayerElement* e = ElementArg(argc, args, 0);
    if (e == nullptr) {
        DebugConsole->Output("layer_element_move() - can't find specified element\n");
        return;
    }
    // Read as an id through Layer_GetFromId and not through LayerArg, so a layer name is not
    // resolved for the target.
    CLayer* target = Layer_GetFromId(room, Arg_GetInt32(args, argc, 1));
    if (target == nullptr) {
        DebugConsole->Output("layer_element_move() - can't find target layer\n");
        return;
    }
    Layer_MoveElement(room, e, target);
}

// Sets the switch and the depth together. The depth is stored even when the switch is turned off,
// so layer_get_forced_depth then still answers the last value given.
void F_LayerForceDrawDepth(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    if (!Count(argc, 2, "layer_force_draw_depth() - takes two parameters")) return;
    LayerForceDepth = Arg_GetBool(args, argc, 0);
    const int32_t depth = Arg_GetInt32(args, argc, 1);
    // Clamped to the range -16000 to 16000: 20000 is stored as 16000, -20000 as -16000 and 300
    // unchanged.
    LayerForcedDepth = depth < -16000 ? -16000 : (depth > 16000 ? 16000 : depth);
}

void F_LayerIsDrawDepthForced(QV_LAYER_PARAMS) { Real(result, LayerForceDepth ? 1 : 0); }
void F_LayerGetForcedDepth(QV_LAYER_PARAMS) { Real(result, LayerForcedDepth); }

// ---------------------------------------------------------------------------------------------
// Backgrounds and sprites: one setter and one getter per field

enum class FieldKind { Float, Int, Bool };

// Describes one script-visible member of a record R: its two script names, how to read it, and
// where it lies. The kind must match the member's real type, because SetField and GetField cast
// the untyped address by kind alone; Int on a float member would reinterpret its bits without any
// complaint from the compiler.
template <typename R>
struct Field {
    const char* setter;
    const char* getter;
    FieldKind kind;
    double missing;  // what the getter answers for a missing element
    void* (*at)(R*);
};

// Stores argument 1, since argument 0 named the element. A null record is accepted and ignored, so
// the setters can pass on the result of a failed lookup without testing it.
template <typename R>
void SetField(const Field<R>& f, R* record, int32_t argc, RValue* args)
{
    if (record == nullptr) return;
    void* at = f.at(record);
    switch (f.kind) {
    case FieldKind::Float: *static_cast<float*>(at) = Arg_GetFloat(args, argc, 1); break;
    case FieldKind::Int: *static_cast<int32_t*>(at) = Arg_GetInt32(args, argc, 1); break;
    case FieldKind::Bool: *static_cast<bool*>(at) = Arg_GetBool(args, argc, 1); break;
    }
}

// Does not accept a null record, unlike SetField: the getters test the lookup first and answer the
// row's missing value themselves. A bool becomes exactly 1 or 0.
template <typename R>
double GetField(const Field<R>& f, R* record)
{
    const void* at = f.at(record);
    switch (f.kind) {
    case FieldKind::Float: return *static_cast<const float*>(at);
    case FieldKind::Int: return *static_cast<const int32_t*>(at);
    case FieldKind::Bool: return *static_cast<const bool*>(at) ? 1.0 : 0.0;
    }
    // Not reached while kind is one of the three values above; it gives the function a return on
    // every path.
    return 0.0;
}

// The lambda captures nothing, so it converts to the plain function pointer that Field stores. The
// address it returns points into the record itself, so a write through it changes the element at
// once.
#define QV_FIELD(R, member) [](R* r) -> void* { return &r->member; }

// These values are row numbers of the table below, so both must keep one order. kBgSprite is 4 and
// selects the fifth row; a row inserted in only one of the two would shift every later field to
// the wrong member.
enum BackgroundField { kBgVisible, kBgHTiled, kBgVTiled, kBgStretch, kBgSprite, kBgBlend, kBgAlpha, kBgXScale, kBgYScale, kBgIndex, kBgSpeed };
// The value for a missing element differs by field: the scales and visible answer 1, the sprite
// and the image index -1, the rest 0. The sprite row serves two script names,
// layer_background_sprite and layer_background_change.
const Field<LayerBackgroundData> kBackgroundFields[] = {
    {"layer_background_visible", "layer_background_get_visible", FieldKind::Bool, 1, QV_FIELD(LayerBackgroundData, visible)},
    {"layer_background_htiled", "layer_background_get_htiled", FieldKind::Bool, 0, QV_FIELD(LayerBackgroundData, htiled)},
    {"layer_background_vtiled", "layer_background_get_vtiled", FieldKind::Bool, 0, QV_FIELD(LayerBackgroundData, vtiled)},
    {"layer_background_stretch", "layer_background_get_stretch", FieldKind::Bool, 0, QV_FIELD(LayerBackgroundData, stretch)},
    {"layer_background_sprite", "layer_background_get_sprite", FieldKind::Int, -1, QV_FIELD(LayerBackgroundData, sprite)},
    {"layer_background_blend", "layer_background_get_blend", FieldKind::Int, 0, QV_FIELD(LayerBackgroundData, blend)},
    {"layer_background_alpha", "layer_background_get_alpha", FieldKind::Float, 0, QV_FIELD(LayerBackgroundData, alpha)},
    {"layer_background_xscale", "layer_background_get_xscale", FieldKind::Float, 1, QV_FIELD(LayerBackgroundData, xscale)},
    {"layer_background_yscale", "layer_background_get_yscale", FieldKind::Float, 1, QV_FIELD(LayerBackgroundData, yscale)},
    {"layer_background_index", "layer_background_get_index", FieldKind::Float, -1, QV_FIELD(LayerBackgroundData, imageIndex)},
    {"layer_background_speed", "layer_background_get_speed", FieldKind::Float, 0, QV_FIELD(LayerBackgroundData, imageSpeed)},
};

// A background's settings lie in a separate record that the element points to. An element without
// one yields null as well, so setters and getters treat it like a missing element.
LayerBackgroundData* BackgroundArg(int32_t argc, RValue* args)
{
    auto* e = ElementOfKind<CLayerBackgroundElement>(argc, args, 0, LAYER_ELEMENT_BACKGROUND);
    return e != nullptr ? e->data : nullptr;
}

// A missing element is passed over in silence, and the answer is -1 either way. BackgroundArg is
// evaluated after the count check, which it relies on for argument 0.
template <int N>
void F_BackgroundSet(QV_LAYER_PARAMS)
{
    Real(result, -1);
    if (!CountNamed(argc, 2, kBackgroundFields[N].setter)) return;
    SetField(kBackgroundFields[N], BackgroundArg(argc, args), argc, args);
}

template <int N>
void F_BackgroundGet(QV_LAYER_PARAMS)
{
    Real(result, -1);
    if (!CountNamed(argc, 1, kBackgroundFields[N].getter)) return;
    // The default changes once the count is right. A wrong count leaves -1, while a missing
    // element answers the row's own value: layer_background_get_xscale on an unknown id gives 1.
    Real(result, kBackgroundFields[N].missing);
    if (LayerBackgroundData* data = BackgroundArg(argc, args)) Real(result, GetField(kBackgroundFields[N], data));
}

void F_LayerBackgroundGetId(QV_LAYER_PARAMS)
{
    Real(result, -1);
    if (!CountNamed(argc, 1, "layer_background_get_id")) return;
    CLayer* layer = LayerArg(args, 0);
    if (layer == nullptr) return;
    // The background is found by the layer's own name, so only an element that carries that name
    // can be returned. If the element found under it is of another kind, the answer stays -1.
    const CLayerElement* e = Layer_FindElementByName(layer, layer->name);
    if (e != nullptr && e->type == LAYER_ELEMENT_BACKGROUND) Real(result, e->id);
}

void F_LayerBackgroundExists(QV_LAYER_PARAMS)
{
    Real(result, 0);
    if (!CountNamed(argc, 2, "layer_background_exists")) return;
    if (CLayer* layer = LayerArg(args, 0)) Real(result, ExistsOnLayer(layer, Arg_GetInt32(args, argc, 1), LAYER_ELEMENT_BACKGROUND) ? 1 : 0);
}

// Makes a background element showing the given sprite on a layer. Unlike the field setters, it
// raises a runtime error when the layer is missing, and it does so before anything is allocated.
void F_LayerBackgroundCreate(QV_LAYER_PARAMS)
{
    Real(result, -1);
    if (!CountNamed(argc, 2, "layer_background_create")) return;
    CLayer* layer = LayerArg(args, 0);
    if (layer == nullptr) {
        VM_Error("layer_background_create() - could not find specified layer in current room");
        return;
    }
    auto* data = new LayerBackgroundData();
    data->visible = true;
    data->sprite = Arg_GetInt32(args, argc, 1);
    // As a 32-bit value -1 has all bits set, so every colour channel is at its full value. Fields
    // not named here, such as the scales, keep what the record's construction gave them.
    data->blend = -1;
    data->alpha = 1.0f;
    data->imageSpeed = 1.0f;
    CLayerBackgroundElement* e = Layer_AllocBackgroundElement();
    e->data = data;
    // Added last, once the data is complete, because in the running room adding also initialises
    // the element from it. The new id replaces the -1.
    Real(result, AddElement(layer, e));
}

// The template number chooses only the name in the error text, in the order of kNames; the table
// registers 0, 1 and 2 to match. The removal itself is the same for all three.
template <int Name>
void F_ElementDestroy(QV_LAYER_PARAMS)
{
    static constexpr const char* kNames[] = {"layer_background_destroy", "layer_sprite_destroy", "layer_tilemap_destroy"};
    Real(result, -1);
    if (!CountNamed(argc, 1, kNames[Name])) return;
    DestroyElement(argc, args);
}

// Row numbers of kSpriteFields, to be kept in the same order. The last, kSprIndex, is used for its
// getter only: layer_sprite_index is registered with F_LayerSpriteIndex, because setting a frame
// can also have to move the sequence head.
enum SpriteField { kSprSprite, kSprBlend, kSprAlpha, kSprAngle, kSprSpeed, kSprX, kSprY, kSprXScale, kSprYScale, kSprIndex };
const Field<CLayerSpriteElement> kSpriteFields[] = {
    {"layer_sprite_change", "layer_sprite_get_sprite", FieldKind::Int, -1, QV_FIELD(CLayerSpriteElement, sprite)},
    {"layer_sprite_blend", "layer_sprite_get_blend", FieldKind::Int, 0, QV_FIELD(CLayerSpriteElement, blend)},
    {"layer_sprite_alpha", "layer_sprite_get_alpha", FieldKind::Float, 0, QV_FIELD(CLayerSpriteElement, alpha)},
    {"layer_sprite_angle", "layer_sprite_get_angle", FieldKind::Float, 0, QV_FIELD(CLayerSpriteElement, angle)},
    {"layer_sprite_speed", "layer_sprite_get_speed", FieldKind::Float, 0, QV_FIELD(CLayerSpriteElement, imageSpeed)},
    {"layer_sprite_x", "layer_sprite_get_x", FieldKind::Float, 0, QV_FIELD(CLayerSpriteElement, x)},
    {"layer_sprite_y", "layer_sprite_get_y", FieldKind::Float, 0, QV_FIELD(CLayerSpriteElement, y)},
    {"layer_sprite_xscale", "layer_sprite_get_xscale", FieldKind::Float, 1, QV_FIELD(CLayerSpriteElement, xscale)},
    {"layer_sprite_yscale", "layer_sprite_get_yscale", FieldKind::Float, 1, QV_FIELD(CLayerSpriteElement, yscale)},
    {"layer_sprite_index", "layer_sprite_get_index", FieldKind::Float, -1, QV_FIELD(CLayerSpriteElement, imageIndex)},
};

// Sprite settings lie in the element itself, so the element serves directly as the record of the
// field table, with no data pointer to follow as for backgrounds.
CLayerSpriteElement* SpriteArg(int32_t argc, RValue* args) { return ElementOfKind<CLayerSpriteElement>(argc, args, 0, LAYER_ELEMENT_SPRITE); }

template <int N>
void F_SpriteSet(QV_LAYER_PARAMS)
{
    Real(result, -1);
    if (!CountNamed(argc, 2, kSpriteFields[N].setter)) return;
    SetField(kSpriteFields[N], SpriteArg(argc, args), argc, args);
}

// Follows F_BackgroundGet: -1 for a wrong count, the row's missing value for an unknown id, and
// the member's value otherwise.
template <int N>
void F_SpriteGet(QV_LAYER_PARAMS)
{
    Real(result, -1);
    if (!CountNamed(argc, 1, kSpriteFields[N].getter)) return;
    Real(result, kSpriteFields[N].missing);
    if (CLayerSpriteElement* e = SpriteArg(argc, args)) Real(result, GetField(kSpriteFields[N], e));
}

// Answers 0 in every case, where the other sprite setters answer -1. The work is left to
// LayerSprite_SetImageIndex, which also handles sprites played by a sequence.
void F_LayerSpriteIndex(QV_LAYER_PARAMS)
{
    Real(result, 0);
    if (!CountNamed(argc, 2, "layer_sprite_index")) return;
    if (CLayerSpriteElement* e = SpriteArg(argc, args)) LayerSprite_SetImageIndex(e, Arg_GetFloat(args, argc, 1));
}

// Takes the element's name as second argument, where the background and tile map counterparts use
// the name of the layer. The search stays within the given layer.
void F_LayerSpriteGetId(QV_LAYER_PARAMS)
{
    Real(result, -1);
    if (!CountNamed(argc, 2, "layer_sprite_get_id")) return;
    CLayer* layer = LayerArg(args, 0);
    if (layer == nullptr) return;
    const CLayerElement* e = Layer_FindElementByName(layer, Arg_GetString(args, argc, 1));
    if (e != nullptr && e->type == LAYER_ELEMENT_SPRITE) Real(result, e->id);
}

void F_LayerSpriteExists(QV_LAYER_PARAMS)
{
    Real(result, 0);
    if (!CountNamed(argc, 2, "layer_sprite_exists")) return;
    if (CLayer* layer = LayerArg(args, 0)) Real(result, ExistsOnLayer(layer, Arg_GetInt32(args, argc, 1), LAYER_ELEMENT_SPRITE) ? 1 : 0);
}

// The arguments are layer, x, y and sprite, so the position comes before the sprite. Tile maps and
// tiles are created with the same order for their first four arguments.
void F_LayerSpriteCreate(QV_LAYER_PARAMS)
{
    Real(result, -1);
    if (!CountNamed(argc, 4, "layer_sprite_create")) return;
    CLayer* layer = LayerArg(args, 0);
    if (layer == nullptr) {
        VM_Error("layer_sprite_create() - could not find specified layer in current room\n");
        return;
    }
    CLayerSpriteElement* e = Layer_AllocSpriteElement();
    e->sprite = Arg_GetInt32(args, argc, 3);
    e->x = Arg_GetFloat(args, argc, 1);
    e->y = Arg_GetFloat(args, argc, 2);
    // As with backgrounds, the element is added only after its fields are filled, since adding can
    // initialise it. The other fields keep what Layer_AllocSpriteElement set.
    Real(result, AddElement(layer, e));
}

// ---------------------------------------------------------------------------------------------
// Instances on layers

void F_LayerInstanceGetInstance(QV_LAYER_PARAMS)
{
    // The default here is -4 and not the usual -1. The answer is the stored id and not a read
    // through the instance pointer, so it also works for an element whose instance is not bound
    // yet.
    Real(result, -4);
    if (!CountNamed(argc, 1, "layer_instance_get_instance")) return;
    if (const auto* e = ElementOfKind<CLayerInstanceElement>(argc, args, 0, LAYER_ELEMENT_INSTANCE)) Real(result, e->instanceId);
}

template <bool Activate>
void F_InstanceActivateLayer(QV_LAYER_PARAMS)
{
    Real(result, 0);
    if (!CountNamed(argc, 1, Activate ? "instance_activate_layer" : "instance_deactivate_layer")) return;
    CLayer* layer = LayerArg(args, 0);
    if (layer == nullptr) return;
    // Deactivated instances stand at the end of the list: activation walks back from there to
    // the first active instance, deactivation forward to the first deactivated one.
    for (CLayerElement* e = Activate ? layer->last : layer->first; e != nullptr; e = Activate ? e->previous : e->next) {
        // Other kinds of elements may stand between the instances, so they are stepped over and do
        // not end the walk.
        if (e->type != LAYER_ELEMENT_INSTANCE) continue;
        CInstance* instance = static_cast<CLayerInstanceElement*>(e)->instance;
        if (instance == nullptr) continue;
        const bool deactivated = (instance->m_InstanceFlags & INSTANCE_DEACTIVATED) != 0;
        // The first instance already in the wanted state ends the walk, because the order of the
        // list means the rest are in it too. With A and B active and C and D deactivated,
        // activation handles D and C and stops at B; deactivation handles A and B and stops at C.
        if (deactivated != Activate) break;
        instance->SetDeactivated(!Activate);
        // Noted for a later pass; an instance switched off and on again before that pass still has
        // a single entry.
        PendingActivationList.AddUnique(instance);
    }
}

// ---------------------------------------------------------------------------------------------
// Tile maps

CLayerTilemapElement* TilemapArg(int32_t argc, RValue* args, CLayer** layer = nullptr)
{
    // For an id of another kind the result is null although the layer may have been filled in, so
    // a caller must test the map and not rely on the layer alone.
    CLayerElement* e = ElementArg(argc, args, 0, layer);
    return e != nullptr && e->type == LAYER_ELEMENT_TILEMAP ? static_cast<CLayerTilemapElement*>(e) : nullptr;
}

void F_LayerTilemapGetId(QV_LAYER_PARAMS)
{
    Real(result, -1);
    if (!CountNamed(argc, 1, "layer_tilemap_get_id")) return;
    CLayer* layer = LayerArg(args, 0);
    if (layer == nullptr) {
        DebugConsole->Output("layer_tilemap_get_id() - specified tilemap not found\n");
        return;
    }
    // Found by the layer's own name, as in layer_background_get_id; an element of another kind
    // under that name leaves -1.
    const CLayerElement* e = Layer_FindElementByName(layer, layer->name);
    if (e != nullptr && e->type == LAYER_ELEMENT_TILEMAP) Real(result, e->id);
}

void F_LayerTilemapExists(QV_LAYER_PARAMS)
{
    Real(result, 0);
    if (!CountNamed(argc, 2, "layer_tilemap_exists")) return;
    CLayer* layer = LayerArg(args, 0);
    if (layer == nullptr) {
        DebugConsole->Output("layer_tilemap_exists() - specified tilemap not found\n");
        return;
    }
    Real(result, ExistsOnLayer(layer, Arg_GetInt32(args, argc, 1), LAYER_ELEMENT_TILEMAP) ? 1 : 0);
}

// Makes a tile map from layer, x, y, tile set, width and height, the sizes being in cells. The
// tile set number is stored without a lookup, so the handlers that need the set look it up and
// deal with its absence themselves.
void F_LayerTilemapCreate(QV_LAYER_PARAMS)
{
    Real(result, -1);
    if (!CountNamed(argc, 6, "layer_tilemap_create")) return;
    CLayer* layer = LayerArg(args, 0);
    if (layer == nullptr) {
        VM_Error("layer_tilemap_create() - could not find specified layer in current room\n");
        return;
    }
    CLayerTilemapElement* map = Layer_AllocTilemapElement();
    map->tileset = Arg_GetInt32(args, argc, 3);
    map->x = Arg_GetFloat(args, argc, 1);
    map->y = Arg_GetFloat(args, argc, 2);
    // A negative size counts as none; a map too large to hold gets no cells.
    const int32_t width = Arg_GetInt32(args, argc, 4), height = Arg_GetInt32(args, argc, 5);
    // Each side is treated by itself: 10 by -3 is stored as 10 by 0. No cells are allocated then,
    // which is why the handlers that read or write cells test the pointer first.
    map->width = width > 0 ? width : 0;
    map->height = height > 0 ? height : 0;
    // Multiplied in 64 bits, since two valid 32-bit sides can overflow: 70000 by 70000 is
    // 4900000000 cells.
    const int64_t cells = int64_t{map->width} * int64_t{map->height};
    // The limit is 268435456 cells, which 16384 by 16384 just meets. Above it both sides become 0,
    // so that width and height do not promise cells that were not allocated.
    if (cells > (int64_t{1} << 28)) map->width = map->height = 0;
    else if (cells > 0) map->cells = static_cast<TileData*>(QV_ALLOC(static_cast<size_t>(cells) * sizeof(TileData), true));
    Real(result, AddElement(layer, map));
}

// The float and integer settings of a map.
enum TilemapField { kMapTileset, kMapX, kMapY, kMapWidth, kMapHeight, kMapFrame, kMapMask };

// Only the number changes; the cells stay as they are and are not tested against the new set's
// tile count, which happens when a cell is written by tilemap_set or tilemap_set_at_pixel.
void F_TilemapTileset(QV_LAYER_PARAMS)
{
    Real(result, -1);
    if (!CountNamed(argc, 2, "tilemap_tileset")) return;
    if (CLayerTilemapElement* map = TilemapArg(argc, args)) map->tileset = Arg_GetInt32(args, argc, 1);
}

// Both members are floats, so the conditional yields the member itself and can be assigned to. The
// position is relative to the layer, whose own offset is added when a pixel is looked up.
template <bool Y>
void F_TilemapPosition(QV_LAYER_PARAMS)
{
    Real(result, -1);
    if (!CountNamed(argc, 2, Y ? "tilemap_y" : "tilemap_x")) return;
    if (CLayerTilemapElement* map = TilemapArg(argc, args)) (Y ? map->y : map->x) = Arg_GetFloat(args, argc, 1);
}

// Changes one side and passes the other on as it is: tilemap_set_width with 30 on a map of 20 by
// 10 asks for 30 by 10. The value is handed to Tilemap_Resize unchecked by this handler.
template <bool Height>
void F_TilemapSetSize(QV_LAYER_PARAMS)
{
    Real(result, -1);
    if (!CountNamed(argc, 2, Height ? "tilemap_set_height" : "tilemap_set_width")) return;
    CLayerTilemapElement* map = TilemapArg(argc, args);
    if (map == nullptr) return;
    const int32_t v = Arg_GetInt32(args, argc, 1);
    Tilemap_Resize(map, Height ? map->width : v, Height ? v : map->height);
}

// The mask belongs to one map and works together with the global one: IndexFits keeps only tile
// bits set in both. It is read as unsigned so that all 32 bits can be given.
void F_TilemapSetMask(QV_LAYER_PARAMS)
{
    Real(result, -1);
    if (!CountNamed(argc, 2, "tilemap_set_mask")) return;
    if (CLayerTilemapElement* map = TilemapArg(argc, args))
        map->mask = Arg_GetUInt32(args, argc, 1);
    else
        DebugConsole->Output("tilemap_set_mask() - couldn't find specified tilemap\n");
}

// One getter for the settings in TilemapField; kNames must follow that enum's order. The switch is
// on a constant, so each instantiation uses a single case.
template <int N>
void F_TilemapGet(QV_LAYER_PARAMS)
{
    static constexpr const char* kNames[] = {"tilemap_get_tileset", "tilemap_get_x",     "tilemap_get_y",   "tilemap_get_width",
                                             "tilemap_get_height",  "tilemap_get_frame", "tilemap_get_mask"};
    Real(result, -1);
    if (!CountNamed(argc, 1, kNames[N])) return;
    const CLayerTilemapElement* map = TilemapArg(argc, args);
    if (map == nullptr) {
        // Only these two getters log a missing map; the others answer -1 without a word.
        if (N == kMapFrame || N == kMapMask) DebugConsole->Output("%s() - couldn't find specified tilemap\n", kNames[N]);
        return;
    }
    switch (N) {
    case kMapTileset: Real(result, map->tileset); break;
    case kMapX: Real(result, map->x); break;
    case kMapY: Real(result, map->y); break;
    case kMapWidth: Real(result, map->width); break;
    case kMapHeight: Real(result, map->height); break;
    case kMapFrame: Real(result, map->frame); break;
    // The mask is answered as a signed number, so one with all bits set reads as -1. The global
    // mask is answered unsigned, where the same bits read as 4294967295.
    default: Real(result, static_cast<int32_t>(map->mask)); break;
    }
}

// The size comes from the tile set, since a map stores only its set's number. An unknown map
// answers -1 quietly, but a map whose set cannot be found is a runtime error.
template <bool Height>
void F_TilemapGetTileSize(QV_LAYER_PARAMS)
{
    const char* name = Height ? "tilemap_get_tile_height" : "tilemap_get_tile_width";
    Real(result, -1);
    if (!CountNamed(argc, 1, name)) return;
    const CLayerTilemapElement* map = TilemapArg(argc, args);
    if (map == nullptr) return;
    const CBackground* set = Background_Data(map->tileset);
    if (set == nullptr) {
        VM_Error("%s() - could not find tileset for this map", name);
        return;
    }
    Real(result, Height ? set->tileHeight : set->tileWidth);
}

void F_TilemapGetGlobalMask(QV_LAYER_PARAMS) { Real(result, TilemapGlobalMask); }

void F_TilemapSetGlobalMask(QV_LAYER_PARAMS)
{
    Real(result, -1);
    if (!CountNamed(argc, 1, "tilemap_set_global_mask")) return;
    TilemapGlobalMask = Arg_GetUInt32(args, argc, 0);
}

// Cells run from 0 to width - 1 and 0 to height - 1. A map with a side of 0 contains no cell, so
// the test fails there for any position.
bool InGrid(const CLayerTilemapElement* map, int32_t x, int32_t y) { return x >= 0 && x < map->width && y >= 0 && y < map->height; }

// The tile data passes the tile-count test of the map's tile set (a missing set skips it).
bool IndexFits(const CLayerTilemapElement* map, uint32_t data)
{
    const CBackground* set = Background_Data(map->tileset);
    // Only the index bits that survive both masks are compared, so flip, mirror and rotate do not
    // count. With 64 tiles, index 63 fits and 64 does not. The masks affect the test alone: the
    // callers store the data unmasked.
    return set == nullptr || static_cast<int64_t>(data & map->mask & TilemapGlobalMask & kTileIndexMask) < set->tileCount;
}

void F_TilemapGetCell(QV_LAYER_PARAMS)
{
    Real(result, -1);
    if (!CountNamed(argc, 3, "tilemap_get")) return;
    const CLayerTilemapElement* map = TilemapArg(argc, args);
    if (map == nullptr) {
        DebugConsole->Output("tilemap_get() - couldn't find specified tilemap\n");
        return;
    }
    if (map->cells == nullptr) {
        VM_Error("tilemap_get() - tilemap element corrupted");
        return;
    }
    const int32_t x = Arg_GetInt32(args, argc, 1), y = Arg_GetInt32(args, argc, 2);
    // Cells lie row after row: in a map 20 wide, x 3 and y 2 is cell 2 * 20 + 3 = 43. The row is
    // widened first so that the product cannot overflow 32 bits. Outside the grid the answer stays
    // -1.
    if (InGrid(map, x, y)) Real(result, map->cells[int64_t{y} * map->width + x]);
}

void F_TilemapSetCell(QV_LAYER_PARAMS)
{
    // Answers a boolean, true only after a cell has really been written. The arguments are map,
    // tile data, x and y, so the data stands before the position.
    RValue_InitBool(result, false);
    if (!Count(argc, 4, "tilemap_set() - wrong number of arguments\n")) return;
    CLayerTilemapElement* map = TilemapArg(argc, args);
    if (map == nullptr) {
        DebugConsole->Output("tilemap_set() - couldn't find specified tilemap\n");
        return;
    }
    if (map->cells == nullptr) {
        DebugConsole->Output("tilemap_set() - tilemap is 0 by 0, not setting anything\n");
        return;
    }
    const int32_t x = Arg_GetInt32(args, argc, 2), y = Arg_GetInt32(args, argc, 3);
    // Tested before the tile index: a position outside the map answers false silently, while an
    // index too large for the set is logged.
    if (!InGrid(map, x, y)) return;
    const uint32_t data = static_cast<uint32_t>(Arg_GetInt32(args, argc, 1));
    if (!IndexFits(map, data)) {
        DebugConsole->Output("tilemap_set() - tile index outside tile set size\n");
        return;
    }
    map->cells[int64_t{y} * map->width + x] = data;
    RValue_InitBool(result, true);
}

// The four handlers share one body and differ in what they do with the cell found. The names below
// are in the order of this enum.
enum PixelQuery { kGetAtPixel, kSetAtPixel, kCellX, kCellY };
constexpr const char* kPixelNames[] = {"tilemap_get_at_pixel", "tilemap_set_at_pixel", "tilemap_get_cell_x_at_pixel",
                                       "tilemap_get_cell_y_at_pixel"};

// Turns a room position into a cell of a map, then reads it, writes it or answers its column or
// row. It needs the layer as well as the map, because the layer's offset is part of where the map
// stands.
template <int Q>
void F_TilemapAtPixel(QV_LAYER_PARAMS)
{
    const char* name = kPixelNames[Q];
    const bool set = Q == kSetAtPixel;
    if (set)
        RValue_InitBool(result, false);
    else
        Real(result, -1);
    if (!CountNamed(argc, set ? 4 : 3, name)) return;
    CLayer* layer = nullptr;
    CLayerTilemapElement* map = TilemapArg(argc, args, &layer);
    if (map == nullptr || layer == nullptr) {
        DebugConsole->Output("%s() - couldn't find specified tilemap\n", name);
        return;
    }
    const char* end = set ? "\n" : "";
    if (map->cells == nullptr) {
        VM_Error("%s() - tilemap element corrupted%s", name, end);
        return;
    }
    const CBackground* tiles = Background_Data(map->tileset);
    // The tile sizes divide below, so a size of 0 or less is refused together with a missing set.
    if (tiles == nullptr || tiles->tileWidth <= 0 || tiles->tileHeight <= 0) {
        VM_Error("%s() - could not find tileset for this map%s", name, end);
        return;
    }
    // The writing form has the tile data as argument 1, which moves the position to arguments 2
    // and 3; the other forms have it at 1 and 2.
    const int32_t at = set ? 2 : 1;
    // The position relative to the map's top left corner. With the layer at 100, the map at 20 and
    // the script asking for 160, dx is 40.
    const float dx = Arg_GetFloat(args, argc, at) - (map->x + layer->x);
    const float dy = Arg_GetFloat(args, argc, at + 1) - (map->y + layer->y);
    // The left and top edges belong to the map, the right and bottom ones do not: 20 columns of 16
    // accept dx from 0 up to but not including 320. The sizes are multiplied in 64 bits. Outside,
    // the default result stands.
    if (dx < 0.0f || dx >= static_cast<float>(int64_t{tiles->tileWidth} * map->width) || dy < 0.0f ||
        dy >= static_cast<float>(int64_t{tiles->tileHeight} * map->height))
        return;
    // With dx 40 and tiles 16 wide this is floor(2.5), so column 2.
    int32_t column = Numeric_TruncToInt32(std::floor(static_cast<double>((1.0f / static_cast<float>(tiles->tileWidth)) * dx)));
    int32_t row = Numeric_TruncToInt32(std::floor(static_cast<double>((1.0f / static_cast<float>(tiles->tileHeight)) * dy)));
    if (Q == kCellX) return Real(result, column);
    if (Q == kCellY) return Real(result, row);
    // The product with a rounded reciprocal can come out a little high, so a position just inside
    // the right or bottom edge could round up to one cell too far. The clamp keeps the access
    // inside the array.
    if (column >= map->width) column = map->width - 1;
    if (row >= map->height) row = map->height - 1;
    // Held by reference, so the assignment at the end writes into the map.
    TileData& cell = map->cells[int64_t{row} * map->width + column];
    if (!set) return Real(result, cell);
    const uint32_t data = static_cast<uint32_t>(Arg_GetInt32(args, argc, 1));
    if (!IndexFits(map, data)) {
        DebugConsole->Output("tilemap_set_at_pixel() - tile index outside tile set count\n");
        return;
    }
    cell = data;
    RValue_InitBool(result, true);
}

// Writes the same tile data to every cell of the map. A map without cells is a runtime error, here
// as in tilemap_get, whereas tilemap_set only logs it.
void F_TilemapClear(QV_LAYER_PARAMS)
{
    Real(result, -1);
    if (!CountNamed(argc, 2, "tilemap_clear")) return;
    CLayer* layer = nullptr;
    CLayerTilemapElement* map = TilemapArg(argc, args, &layer);
    if (map == nullptr || layer == nullptr) return;
    if (map->cells == nullptr) {
        VM_Error("tilemap_clear() - tilemap element corrupted");
        return;
    }
    const uint32_t data = static_cast<uint32_t>(Arg_GetInt32(args, argc, 1));
    const int64_t n = int64_t{map->width} * map->height;
    // The rows follow one another without gaps, so a single run over width times height covers the
    // grid: 200 writes for 20 by 10.
    for (int64_t k = 0; k < n; ++k) map->cells[k] = data;
}

// Drawing takes the depth of the calling instance, and 0 when there is none.
float DrawDepthOf(const CInstance* self) { return self != nullptr ? self->depth : 0.0f; }

// Draws one tile straight from a tile set: argument 0 is a tile set and not a map. So there is no
// map mask to apply, and the index is tested with kTileIndexMask alone.
void F_DrawTile(QV_LAYER_PARAMS)
{
    Real(result, -1);
    if (!CountNamed(argc, 5, "draw_tile")) return;
    const CBackground* set = Background_Data(Arg_GetInt32(args, argc, 0));
    if (set == nullptr) {
        DebugConsole->Output("draw_tile() - couldn't find specified tilemap\n");
        return;
    }
    const uint32_t data = static_cast<uint32_t>(Arg_GetInt32(args, argc, 1));
    if (static_cast<int64_t>(data & kTileIndexMask) >= set->tileCount) {
        DebugConsole->Output("draw_tile() - tile index outside tile set count\n");
        return;
    }
    Tileset_DrawTile(set, data, Arg_GetInt32(args, argc, 2), Arg_GetFloat(args, argc, 3), Arg_GetFloat(args, argc, 4), DrawDepthOf(self));
}

// Draws a map at a position the script gives in arguments 1 and 2, with the calling instance's
// depth. The map must have cells; an empty one is a runtime error here.
void F_DrawTilemap(QV_LAYER_PARAMS)
{
    Real(result, -1);
    if (!CountNamed(argc, 3, "draw_tilemap")) return;
    const CLayerTilemapElement* map = TilemapArg(argc, args);
    if (map == nullptr) {
        DebugConsole->Output("draw_tilemap() - couldn't find specified tilemap\n");
        return;
    }
    if (map->cells == nullptr) {
        VM_Error("draw_tilemap() - tilemap element corrupted");
        return;
    }
    // The view area is asked for as plain ints and copied into the int32_t array that Tilemap_Draw
    // takes, in the order x1, y1, x2, y2.
    int32_t area[4];
    int x1, y1, x2, y2;
    Graphics_GetViewArea(&x1, &y1, &x2, &y2);
    area[0] = x1;
    area[1] = y1;
    area[2] = x2;
    area[3] = y2;
    Tilemap_Draw(area, nullptr, map, Arg_GetFloat(args, argc, 1), Arg_GetFloat(args, argc, 2), DrawDepthOf(self));
}

// ---- tile data ----

enum TileBit { kTileEmpty, kTileIndex, kTileFlipBit, kTileMirrorBit, kTileRotateBit };
constexpr const char* kTileGetNames[] = {"tilemap_tile_get_empty", "tilemap_tile_get_index", "tilemap_tile_get_flip",
                                         "tilemap_tile_get_mirror", "tilemap_tile_get_rotate"};
constexpr const char* kTileSetNames[] = {"tile_set_empty", "tile_set_index", "tile_set_flip", "tile_set_mirror", "tile_set_rotate"};
// Indexed by TileBit. The two zeros only keep the places of kTileEmpty and kTileIndex, which
// F_TileGet and F_TileSet handle before they come to this table.
constexpr uint32_t kTileBits[] = {0, 0, kTileFlip, kTileMirror, kTileRotate};

// Tile data is answered as a signed number, so data with its top bit set is negative: 0x80000000
// becomes -2147483648. Reading it back with Arg_GetInt32 and casting to unsigned gives the same
// bits, so the value survives the round trip.
void Signed(RValue* result, uint32_t v) { Real(result, static_cast<int32_t>(v)); }

// Works on a tile data number alone, with no map or tile set involved. Empty means that the index
// bits are 0, whatever the flip, mirror and rotate bits say.
template <int B>
void F_TileGet(QV_LAYER_PARAMS)
{
    Real(result, -1);
    if (!CountNamed(argc, 1, kTileGetNames[B])) return;
    const uint32_t td = static_cast<uint32_t>(Arg_GetInt32(args, argc, 0));
    if (B == kTileEmpty) return Real(result, (td & kTileIndexMask) == 0 ? 1 : 0);
    if (B == kTileIndex) return Signed(result, td & kTileIndexMask);
    Real(result, (td & kTileBits[B]) != 0 ? 1 : 0);
}

// Returns changed tile data and alters no map; a script has to store the result itself with
// tilemap_set. Emptying clears the index bits and keeps the others.
template <int B>
void F_TileSet(QV_LAYER_PARAMS)
{
    Real(result, -1);
    if (!CountNamed(argc, B == kTileEmpty ? 1 : 2, kTileSetNames[B])) return;
    const uint32_t td = static_cast<uint32_t>(Arg_GetInt32(args, argc, 0));
    if (B == kTileEmpty) return Signed(result, td & ~kTileIndexMask);
    // The old index is cleared before the new one is put in, or the two would mix: 5 overlaid with
    // 2 would give 7. The flip, mirror and rotate bits of the old data stay.
    if (B == kTileIndex) return Signed(result, static_cast<uint32_t>(Arg_GetInt32(args, argc, 1)) | (td & ~kTileIndexMask));
    // On means above one half, so 0.5 itself clears the bit and 1 sets it.
    const bool on = Arg_GetFloat(args, argc, 1) > 0.5f;
    Signed(result, on ? td | kTileBits[B] : td & ~kTileBits[B]);
}

// ---------------------------------------------------------------------------------------------
// Tile elements

bool CountTile(int32_t argc, int32_t expected, const char* name, bool quoted)
{
    // The field setters and getters of tiles report their name in double quotes, the other tile
    // handlers without; quoted selects between the two texts.
    if (argc == expected) return true;
    if (quoted)
        VM_Error("\"%s\"() - wrong number of arguments", name);
    else
        VM_Error("%s() - wrong number of arguments", name);
    return false;
}

CLayerTileElement* TileArg(int32_t argc, RValue* args) { return ElementOfKind<CLayerTileElement>(argc, args, 0, LAYER_ELEMENT_TILE); }

// The rows follow the TileField enum below and must stay in step with it. The visible and blend
// rows are read through this table, but F_TileElementSet stores these two fields itself.
const Field<CLayerTileElement> kTileFields[] = {
    {"layer_tile_change", "layer_tile_get_sprite", FieldKind::Int, -1, QV_FIELD(CLayerTileElement, index)},
    {"layer_tile_x", "layer_tile_get_x", FieldKind::Float, 0, QV_FIELD(CLayerTileElement, x)},
    {"layer_tile_y", "layer_tile_get_y", FieldKind::Float, 0, QV_FIELD(CLayerTileElement, y)},
    {"layer_tile_xscale", "layer_tile_get_xscale", FieldKind::Float, 1, QV_FIELD(CLayerTileElement, xscale)},
    {"layer_tile_yscale", "layer_tile_get_yscale", FieldKind::Float, 1, QV_FIELD(CLayerTileElement, yscale)},
    {"layer_tile_alpha", "layer_tile_get_alpha", FieldKind::Float, 0, QV_FIELD(CLayerTileElement, alpha)},
    {"layer_tile_blend", "layer_tile_get_blend", FieldKind::Int, 0, QV_FIELD(CLayerTileElement, blend)},
    {"layer_tile_visible", "layer_tile_get_visible", FieldKind::Bool, 0, QV_FIELD(CLayerTileElement, visible)},
};
enum TileField { kTileSprite, kTileX, kTileY, kTileXScale, kTileYScale, kTileAlpha, kTileBlend, kTileVisible };

// Sets one field of a tile element. The element is tested here and not left to SetField, because
// two of the branches write to it directly.
template <int N>
void F_TileElementSet(QV_LAYER_PARAMS)
{
    Real(result, -1);
    if (!CountTile(argc, 2, kTileFields[N].setter, true)) return;
    CLayerTileElement* t = TileArg(argc, args);
    if (t == nullptr) return;
    if (N == kTileVisible) {
        // Any number other than zero shows the tile, so 0.25 and -1 both count as visible. This
        // differs from the one-half rule used for the tile data bits.
        t->visible = Arg_GetFloat(args, argc, 1) != 0.0f;
    } else if (N == kTileBlend) {
        // The colour passes through a float and is then cut to an integer. A float holds whole
        // numbers exactly up to 16777216, so a 24-bit colour, at most 16777215, comes through
        // unchanged.
        t->blend = Numeric_TruncToInt32(Arg_GetFloat(args, argc, 1));
    } else {
        SetField(kTileFields[N], t, argc, args);
    }
}

template <int N>
void F_TileElementGet(QV_LAYER_PARAMS)
{
    Real(result, -1);
    if (!CountTile(argc, 1, kTileFields[N].getter, true)) return;
    // From here on a missing tile answers the row's value, such as 1 for the scales, and no longer
    // the -1 kept for a wrong count.
    Real(result, kTileFields[N].missing);
    if (CLayerTileElement* t = TileArg(argc, args)) Real(result, GetField(kTileFields[N], t));
}

// Has two forms. One argument is an element id looked up in the whole target room, without a test
// of its kind; two are a layer and an id, and then the element must be a tile on that layer.
void F_LayerTileExists(QV_LAYER_PARAMS)
{
    Real(result, 0);
    if (argc != 1 && argc != 2) {
        VM_Error("layer_tile_exists() - takes one or two parameters");
        return;
    }
    if (argc == 1) {
        if (ElementArg(argc, args, 0) != nullptr) Real(result, 1);
        return;
    }
    if (CLayer* layer = LayerArg(args, 0)) Real(result, ExistsOnLayer(layer, Arg_GetInt32(args, argc, 1), LAYER_ELEMENT_TILE) ? 1 : 0);
}

// The arguments are layer, x, y and sprite, then left, top, width and height of the part to show.
// A missing layer is only logged here, where the creators of the other kinds raise a runtime
// error.
void F_LayerTileCreate(QV_LAYER_PARAMS)
{
    Real(result, -1);
    if (!CountTile(argc, 8, "layer_tile_create", false)) return;
    CLayer* layer = LayerArg(args, 0);
    if (layer == nullptr) {
        DebugConsole->Output("layer_tile_create() - could not find specified layer in current room\n");
        return;
    }
    CLayerTileElement* t = Layer_AllocTileElement();
    t->index = Arg_GetInt32(args, argc, 3);
    t->x = Arg_GetFloat(args, argc, 1);
    t->y = Arg_GetFloat(args, argc, 2);
    t->left = Arg_GetInt32(args, argc, 4);
    t->top = Arg_GetInt32(args, argc, 5);
    t->width = Arg_GetInt32(args, argc, 6);
    t->height = Arg_GetInt32(args, argc, 7);
    // Set before the element is added, so that a new tile shows without a further call to
    // layer_tile_visible.
    t->visible = true;
    Real(result, AddElement(layer, t));
}

void F_LayerTileDestroy(QV_LAYER_PARAMS)
{
    Real(result, -1);
    if (!CountTile(argc, 1, "layer_tile_destroy", false)) return;
    DestroyElement(argc, args);
}

// Replaces all four numbers of the region at once. The last two are a width and a height, not a
// right and a bottom edge.
void F_LayerTileRegion(QV_LAYER_PARAMS)
{
    Real(result, -1);
    if (!CountTile(argc, 5, "layer_tile_region", false)) return;
    if (CLayerTileElement* t = TileArg(argc, args)) {
        t->left = Arg_GetInt32(args, argc, 1);
        t->top = Arg_GetInt32(args, argc, 2);
        t->width = Arg_GetInt32(args, argc, 3);
        t->height = Arg_GetInt32(args, argc, 4);
    }
}

void F_LayerTileGetRegion(QV_LAYER_PARAMS)
{
    Real(result, -1);
    if (!CountTile(argc, 1, "layer_tile_get_region", false)) return;
    if (const CLayerTileElement* t = TileArg(argc, args)) {
        // Built in the order of arguments 1 to 4 of layer_tile_region, so the array can be handed
        // back element by element. A missing tile leaves the number -1 and no array.
        const double region[4] = {static_cast<double>(t->left), static_cast<double>(t->top), static_cast<double>(t->width),
                                  static_cast<double>(t->height)};
        Graphics_ReturnRealArray(result, 4, region);
    }
}

// ---------------------------------------------------------------------------------------------

void F_TilesetGetName(QV_LAYER_PARAMS)
{
    // A tile set is a background resource: its name is the background's.
    RValue_InitString(result, Background_Name(Arg_GetInt32(args, argc, 0)));
}

// The sequence element built-ins answer -1 until the sequences give them their handlers.
void F_SequenceNotBuilt(QV_LAYER_PARAMS) { Real(result, -1); }

}  // namespace

// Sets the frame of a sprite element and, when the sprite is played by a sequence of frame keys,
// moves the playing head to match. Without the second step the stored frame and the head would
// disagree.
void LayerSprite_SetImageIndex(CLayerSpriteElement* e, float frame)
{
    if (e == nullptr) return;
    int32_t keys = 0;
    float position = 0.0f, length = 0.0f;
    // This first query, with key -1, is made for the number of keys; its position and length are
    // not used. Without any keys the frame is stored as given, with no wrapping.
    if (!Sprite_FramesTrackKey(e->sprite, -1, &keys, &position, &length) || keys < 1) {
        e->imageIndex = frame;
        return;
    }
    // A sprite played by its own sequence: the frame counts its frame keys, and the head moves
    // to the place of that frame in its key.
    const double wrapped = WrapFloat(frame, keys);
    // The whole part selects the key and the clamp keeps it a valid index, even if rounding brings
    // the wrapped value up to the key count. A wrapped frame of 1.5 with 4 keys gives key 1.
    const int32_t k = std::clamp(Numeric_TruncToInt32(std::floor(wrapped)), 0, keys - 1);
    // The fraction is kept in the stored frame, so nothing is lost between whole frames.
    e->imageIndex = static_cast<float>(wrapped);
    // Asks for the chosen key itself. If it starts at 10 and lasts 4, the frame 1.5 puts the head
    // at 10 + 0.5 * 4 = 12. When the query fails the head stays where it was.
    if (Sprite_FramesTrackKey(e->sprite, k, &keys, &position, &length))
        e->sequenceHead = static_cast<float>(position + (wrapped - k) * length);
}

// Hands the whole group to the built-in table by name, handler and argument count. The templates
// are instantiated here, so this list is what ties a script name to a field or a slot.
void Layer_RegisterBuiltins()
{
    struct Entry {
        const char* name;
        BuiltinHandler handler;
        int argc;
    };
    // The entries are added in the order written, which is part of what the group promises, so a
    // new one must not be slipped in between by habit or sorted by name. The count in an entry
    // does not replace the handler's own check: layer_create is listed with 2 and accepts 1.
    static const Entry kEntries[] = {
        {"layer_get_id", F_LayerGetId, 1},
        {"layer_get_id_at_depth", F_LayerGetIdAtDepth, 1},
        {"layer_get_depth", F_LayerGetDepth, 1},
        {"layer_create", F_LayerCreate, 2},
        {"layer_destroy", F_LayerDestroy, 1},
        {"layer_destroy_instances", F_LayerDestroyInstances, 1},
        {"layer_add_instance", F_LayerAddInstance, 2},
        {"layer_has_instance", F_LayerHasInstance, 2},
        {"layer_set_visible", F_LayerSetVisible, 2},
        {"layer_get_visible", F_LayerGetVisible, 1},
        {"layer_exists", F_LayerExists, 1},
        {"layer_x", F_LayerSetFloat<kLayerX>, 2},
        {"layer_y", F_LayerSetFloat<kLayerY>, 2},
        {"layer_get_x", F_LayerGetFloat<kLayerX>, 1},
        {"layer_get_y", F_LayerGetFloat<kLayerY>, 1},
        {"layer_hspeed", F_LayerSetFloat<kLayerHSpeed>, 2},
        {"layer_vspeed", F_LayerSetFloat<kLayerVSpeed>, 2},
        {"layer_get_hspeed", F_LayerGetFloat<kLayerHSpeed>, 1},
        {"layer_get_vspeed", F_LayerGetFloat<kLayerVSpeed>, 1},
        {"layer_script_begin", F_LayerScript<false>, 2},
        {"layer_script_end", F_LayerScript<true>, 2},
        {"layer_shader", F_LayerShader, 2},
        {"layer_get_script_begin", F_LayerGetScript<false>, 1},
        {"layer_get_script_end", F_LayerGetScript<true>, 1},
        {"layer_get_shader", F_LayerGetShader, 1},
        {"layer_set_target_room", F_LayerSetTargetRoom, 1},
        {"layer_get_target_room", F_LayerGetTargetRoom, 0},
        {"layer_reset_target_room", F_LayerResetTargetRoom, 0},
        {"layer_get_all", F_LayerGetAll, 0},
        {"layer_get_all_elements", F_LayerGetAllElements, 1},
        {"layer_get_name", F_LayerGetName, 1},
        {"layer_depth", F_LayerDepth, 2},
        {"layer_get_element_layer", F_LayerGetElementLayer, 1},
        {"layer_get_element_type", F_LayerGetElementType, 1},
        {"layer_element_move", F_LayerElementMove, 2},
        {"layer_force_draw_depth", F_LayerForceDrawDepth, 2},
        {"layer_is_draw_depth_forced", F_LayerIsDrawDepthForced, 0},
        {"layer_get_forced_depth", F_LayerGetForcedDepth, 0},
        {"layer_background_get_id", F_LayerBackgroundGetId, 1},
        {"layer_background_exists", F_LayerBackgroundExists, 2},
        {"layer_background_create", F_LayerBackgroundCreate, 2},
        {"layer_background_destroy", F_ElementDestroy<0>, 1},
        {"layer_background_visible", F_BackgroundSet<kBgVisible>, 2},
        {"layer_background_htiled", F_BackgroundSet<kBgHTiled>, 2},
        {"layer_background_vtiled", F_BackgroundSet<kBgVTiled>, 2},
        {"layer_background_xscale", F_BackgroundSet<kBgXScale>, 2},
        {"layer_background_yscale", F_BackgroundSet<kBgYScale>, 2},
        {"layer_background_stretch", F_BackgroundSet<kBgStretch>, 2},
        {"layer_background_blend", F_BackgroundSet<kBgBlend>, 2},
        {"layer_background_alpha", F_BackgroundSet<kBgAlpha>, 2},
        {"layer_background_index", F_BackgroundSet<kBgIndex>, 2},
        {"layer_background_speed", F_BackgroundSet<kBgSpeed>, 2},
        {"layer_background_sprite", F_BackgroundSet<kBgSprite>, 2},
        {"layer_background_change", F_BackgroundSet<kBgSprite>, 2},
        {"layer_background_get_visible", F_BackgroundGet<kBgVisible>, 1},
        {"layer_background_get_sprite", F_BackgroundGet<kBgSprite>, 1},
        {"layer_background_get_htiled", F_BackgroundGet<kBgHTiled>, 1},
        {"layer_background_get_vtiled", F_BackgroundGet<kBgVTiled>, 1},
        {"layer_background_get_xscale", F_BackgroundGet<kBgXScale>, 1},
        {"layer_background_get_yscale", F_BackgroundGet<kBgYScale>, 1},
        {"layer_background_get_stretch", F_BackgroundGet<kBgStretch>, 1},
        {"layer_background_get_blend", F_BackgroundGet<kBgBlend>, 1},
        {"layer_background_get_alpha", F_BackgroundGet<kBgAlpha>, 1},
        {"layer_background_get_index", F_BackgroundGet<kBgIndex>, 1},
        {"layer_background_get_speed", F_BackgroundGet<kBgSpeed>, 1},
        {"layer_sprite_get_id", F_LayerSpriteGetId, 2},
        {"layer_sprite_exists", F_LayerSpriteExists, 2},
        {"layer_sprite_create", F_LayerSpriteCreate, 4},
        {"layer_sprite_destroy", F_ElementDestroy<1>, 1},
        {"layer_sprite_change", F_SpriteSet<kSprSprite>, 2},
        {"layer_sprite_index", F_LayerSpriteIndex, 2},
        {"layer_sprite_speed", F_SpriteSet<kSprSpeed>, 2},
        {"layer_sprite_xscale", F_SpriteSet<kSprXScale>, 2},
        {"layer_sprite_yscale", F_SpriteSet<kSprYScale>, 2},
        {"layer_sprite_angle", F_SpriteSet<kSprAngle>, 2},
        {"layer_sprite_blend", F_SpriteSet<kSprBlend>, 2},
        {"layer_sprite_alpha", F_SpriteSet<kSprAlpha>, 2},
        {"layer_sprite_x", F_SpriteSet<kSprX>, 2},
        {"layer_sprite_y", F_SpriteSet<kSprY>, 2},
        {"layer_sprite_get_sprite", F_SpriteGet<kSprSprite>, 1},
        {"layer_sprite_get_index", F_SpriteGet<kSprIndex>, 1},
        {"layer_sprite_get_speed", F_SpriteGet<kSprSpeed>, 1},
        {"layer_sprite_get_xscale", F_SpriteGet<kSprXScale>, 1},
        {"layer_sprite_get_yscale", F_SpriteGet<kSprYScale>, 1},
        {"layer_sprite_get_angle", F_SpriteGet<kSprAngle>, 1},
        {"layer_sprite_get_blend", F_SpriteGet<kSprBlend>, 1},
        {"layer_sprite_get_alpha", F_SpriteGet<kSprAlpha>, 1},
        {"layer_sprite_get_x", F_SpriteGet<kSprX>, 1},
        {"layer_sprite_get_y", F_SpriteGet<kSprY>, 1},
        {"instance_activate_layer", F_InstanceActivateLayer<true>, 1},
        {"instance_deactivate_layer", F_InstanceActivateLayer<false>, 1},
        {"layer_tilemap_get_id", F_LayerTilemapGetId, 1},
        {"layer_tilemap_exists", F_LayerTilemapExists, 2},
        {"layer_tilemap_create", F_LayerTilemapCreate, 6},
        {"layer_tilemap_destroy", F_ElementDestroy<2>, 1},
        {"tilemap_tileset", F_TilemapTileset, 2},
        {"tilemap_x", F_TilemapPosition<false>, 2},
        {"tilemap_y", F_TilemapPosition<true>, 2},
        {"tilemap_set", F_TilemapSetCell, 4},
        {"tilemap_set_at_pixel", F_TilemapAtPixel<kSetAtPixel>, 4},
        {"tileset_get_texture", F_TilesetGetTexture, 1},
        {"tileset_get_uvs", F_TilesetGetUVs, 1},
        {"tileset_get_name", F_TilesetGetName, 1},
        {"tilemap_get_tileset", F_TilemapGet<kMapTileset>, 1},
        {"tilemap_get_tile_width", F_TilemapGetTileSize<false>, 1},
        {"tilemap_get_tile_height", F_TilemapGetTileSize<true>, 1},
        {"tilemap_get_width", F_TilemapGet<kMapWidth>, 1},
        {"tilemap_get_height", F_TilemapGet<kMapHeight>, 1},
        {"tilemap_set_width", F_TilemapSetSize<false>, 1},
        {"tilemap_set_height", F_TilemapSetSize<true>, 1},
        {"tilemap_get_x", F_TilemapGet<kMapX>, 1},
        {"tilemap_get_y", F_TilemapGet<kMapY>, 1},
        {"tilemap_get", F_TilemapGetCell, 3},
        {"tilemap_get_at_pixel", F_TilemapAtPixel<kGetAtPixel>, 3},
        {"tilemap_get_cell_x_at_pixel", F_TilemapAtPixel<kCellX>, 3},
        {"tilemap_get_cell_y_at_pixel", F_TilemapAtPixel<kCellY>, 3},
        {"tilemap_clear", F_TilemapClear, 2},
        {"draw_tilemap", F_DrawTilemap, 3},
        {"draw_tile", F_DrawTile, 5},
        {"tilemap_set_global_mask", F_TilemapSetGlobalMask, 1},
        {"tilemap_get_global_mask", F_TilemapGetGlobalMask, 0},
        {"tilemap_set_mask", F_TilemapSetMask, 2},
        {"tilemap_get_mask", F_TilemapGet<kMapMask>, 1},
        {"tilemap_get_frame", F_TilemapGet<kMapFrame>, 1},
        {"tile_set_empty", F_TileSet<kTileEmpty>, 1},
        {"tile_set_index", F_TileSet<kTileIndex>, 2},
        {"tile_set_flip", F_TileSet<kTileFlipBit>, 2},
        {"tile_set_mirror", F_TileSet<kTileMirrorBit>, 2},
        {"tile_set_rotate", F_TileSet<kTileRotateBit>, 2},
        {"tile_get_empty", F_TileGet<kTileEmpty>, 1},
        {"tile_get_index", F_TileGet<kTileIndex>, 1},
        {"tile_get_flip", F_TileGet<kTileFlipBit>, 1},
        {"tile_get_mirror", F_TileGet<kTileMirrorBit>, 1},
        {"tile_get_rotate", F_TileGet<kTileRotateBit>, 1},
        {"layer_tile_exists", F_LayerTileExists, 2},
        {"layer_tile_create", F_LayerTileCreate, 8},
        {"layer_tile_destroy", F_LayerTileDestroy, 1},
        {"layer_tile_change", F_TileElementSet<kTileSprite>, 2},
        {"layer_tile_xscale", F_TileElementSet<kTileXScale>, 2},
        {"layer_tile_yscale", F_TileElementSet<kTileYScale>, 2},
        {"layer_tile_blend", F_TileElementSet<kTileBlend>, 2},
        {"layer_tile_alpha", F_TileElementSet<kTileAlpha>, 2},
        {"layer_tile_x", F_TileElementSet<kTileX>, 2},
        {"layer_tile_y", F_TileElementSet<kTileY>, 2},
        {"layer_tile_region", F_LayerTileRegion, 5},
        {"layer_tile_visible", F_TileElementSet<kTileVisible>, 2},
        {"layer_tile_get_sprite", F_TileElementGet<kTileSprite>, 1},
        {"layer_tile_get_xscale", F_TileElementGet<kTileXScale>, 1},
        {"layer_tile_get_yscale", F_TileElementGet<kTileYScale>, 1},
        {"layer_tile_get_blend", F_TileElementGet<kTileBlend>, 1},
        {"layer_tile_get_alpha", F_TileElementGet<kTileAlpha>, 1},
        {"layer_tile_get_x", F_TileElementGet<kTileX>, 1},
        {"layer_tile_get_y", F_TileElementGet<kTileY>, 1},
        {"layer_tile_get_region", F_LayerTileGetRegion, 1},
        {"layer_tile_get_visible", F_TileElementGet<kTileVisible>, 1},
        {"layer_instance_get_instance", F_LayerInstanceGetInstance, 1},
        {"layer_sequence_create", F_SequenceNotBuilt, 4},
        {"layer_sequence_destroy", F_SequenceNotBuilt, 1},
        {"layer_sequence_exists", F_SequenceNotBuilt, 2},
        {"layer_sequence_x", F_SequenceNotBuilt, 2},
        {"layer_sequence_y", F_SequenceNotBuilt, 2},
        {"layer_sequence_angle", F_SequenceNotBuilt, 2},
        {"layer_sequence_xscale", F_SequenceNotBuilt, 2},
        {"layer_sequence_yscale", F_SequenceNotBuilt, 2},
        {"layer_sequence_headpos", F_SequenceNotBuilt, 2},
        {"layer_sequence_headdir", F_SequenceNotBuilt, 2},
        {"layer_sequence_pause", F_SequenceNotBuilt, 1},
        {"layer_sequence_play", F_SequenceNotBuilt, 1},
        {"layer_sequence_speedscale", F_SequenceNotBuilt, 2},
        {"layer_sequence_get_x", F_SequenceNotBuilt, 1},
        {"layer_sequence_get_y", F_SequenceNotBuilt, 1},
        {"layer_sequence_get_angle", F_SequenceNotBuilt, 1},
        {"layer_sequence_get_xscale", F_SequenceNotBuilt, 1},
        {"layer_sequence_get_yscale", F_SequenceNotBuilt, 1},
        {"layer_sequence_get_headpos", F_SequenceNotBuilt, 1},
        {"layer_sequence_get_headdir", F_SequenceNotBuilt, 1},
        {"layer_sequence_get_sequence", F_SequenceNotBuilt, 1},
        {"layer_sequence_get_instance", F_SequenceNotBuilt, 1},
        {"layer_sequence_is_paused", F_SequenceNotBuilt, 1},
        {"layer_sequence_is_finished", F_SequenceNotBuilt, 1},
        {"layer_sequence_get_speedscale", F_SequenceNotBuilt, 1},
        {"layer_sequence_get_length", F_SequenceNotBuilt, 1},
        {"sequence_instance_exists", F_SequenceNotBuilt, 1},
    };
    // Stops the build when an entry is lost or added without this number being changed too. It
    // checks the count only; a swap of two entries would pass.
    static_assert(sizeof kEntries / sizeof kEntries[0] == 183, "the group has 183 entries");
    for (const Entry& e : kEntries) Code_Function_Add(e.name, e.handler, e.argc);
}
