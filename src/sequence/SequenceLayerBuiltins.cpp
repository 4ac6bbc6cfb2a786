// The sequence element built-ins: sequences placed on layers, steered and read back. The layer
// group registers their names; their handlers are these.
#include "object/Events.h"
#include "platform/Console.h"
#include "room/Layers.h"
#include "room/Room.h"
#include "sequence/SequenceManager.h"
#include "sequence/SequencePlayback.h"
#include "value/Arguments.h"
#include "value/BuiltinResult.h"
#include "vm/BuiltinTable.h"
#include "vm/RuntimeError.h"

namespace {

// One parameter list shared by the handlers, so that each fits the handler table at the end. self
// and other may go unused because the handlers work from the arguments and the target room.
#define SEQ_LAYER_ARGS                                                                                  \
    RValue *result, [[maybe_unused]] CInstance *self, [[maybe_unused]] CInstance *other, int32_t argc, \
        RValue *args

// Bits the setters add to changeFlags. x and y share one bit and the two scales share another, so
// changing either half marks the pair.
constexpr uint32_t kChangedPosition = 0x4000u;
constexpr uint32_t kChangedScale = 0x8000u;
constexpr uint32_t kChangedAngle = 0x80000u;

void Real(RValue* result, double v) { Result_Real(result, v); }

// Hands the script the object itself, not a copy, so what it writes there reaches the live
// instance or sequence. The old value is released first because its fields are then overwritten.
void Object(RValue* result, KXObjectBase* object)
{
    RValue_Release(result);
    result->pObj = object;
    result->flags = 0;
    result->kind = VALUE_OBJECT;
}

// Handlers store their default result before calling this, so on false they can simply return and
// the result is already valid.
bool CountNamed(int32_t argc, int32_t expected, const char* name)
{
    if (argc == expected) return true;
    VM_Error("%s() - wrong number of arguments", name);
    return false;
}

// Resolves argument 0 as an element id in the target room. Null stands for no room, an unknown id
// or an element of another type; the type test has to precede the cast, since the lookup returns
// elements of any type.
CLayerSequenceElement* ElementArg(int32_t argc, RValue* args, CLayer** layer = nullptr)
{
    CRoom* room = Layer_GetTargetRoom();
    if (room == nullptr) return nullptr;
    CLayerElement* e = Layer_GetElementFromId(room, Arg_GetInt32(args, argc, 0), layer);
    return e != nullptr && e->type == LAYER_ELEMENT_SEQUENCE ? static_cast<CLayerSequenceElement*>(e) : nullptr;
}

// Goes from the element id to the playing instance through the element's instanceId. Null means
// either no such element or an element without an instance, and callers can't tell which.
CSequenceInstance* InstanceArg(int32_t argc, RValue* args)
{
    const CLayerSequenceElement* e = ElementArg(argc, args);
    return e != nullptr ? g_SequenceManager.GetInstance(e->instanceId) : nullptr;
}

// Arguments are layer, x, y and sequence. The result stays -1 until the last line replaces it with
// what adding the element returns.
void F_Create(SEQ_LAYER_ARGS)
{
    Real(result, -1);
    if (!CountNamed(argc, 4, "layer_sequence_create")) return;
    CRoom* room = Layer_GetTargetRoom();
    CLayer* layer = Layer_GetFromValue(room, &args[0]);
    if (layer == nullptr) return VM_Error("layer_sequence_create() - could not find specified layer in current room");
    const CSequence* sequence = Sequence_FromValue(&args[3]);
    if (sequence == nullptr) return VM_Error("layer_sequence_create() - couldn't find specified sequence\n");
    // Allocated only after both the layer and the sequence are found, so the error returns above
    // leave no element behind.
    CLayerSequenceElement* e = Layer_AllocSequenceElement();
    e->x = static_cast<float>(Arg_GetReal(args, argc, 1));
    e->y = static_cast<float>(Arg_GetReal(args, argc, 2));
    // The element refers to its sequence by id, which is also what sequence_instance_exists
    // compares.
    e->sequence = sequence->m_id;
    Real(result, Layer_AddElement(room, layer, e, room == Run_Room));
}

void F_Destroy(SEQ_LAYER_ARGS)
{
    Real(result, -1);
    if (!CountNamed(argc, 1, "layer_sequence_destroy")) return;
    CRoom* room = Layer_GetTargetRoom();
    if (room == nullptr) return;
    CLayer* layer = nullptr;
    CLayerElement* e = Layer_GetElementFromId(room, Arg_GetInt32(args, argc, 0), &layer);
    if (e == nullptr || layer == nullptr) return;
    // The destroy event runs before the removal, while the element can still be read for its
    // instance id and the instance can still be looked up.
    if (e->type == LAYER_ELEMENT_SEQUENCE)
        SequenceManager_PerformInstanceEvent(
            g_SequenceManager.GetInstance(static_cast<CLayerSequenceElement*>(e)->instanceId), EVENT_DESTROY, 0);
    Layer_RemoveElementFromLayer(room, layer, e, false);
    // A dynamic layer goes away with its last element; any other layer stays even when empty.
    if (layer->dynamic && layer->elementCount == 0) Layer_Destroy(room, layer->id);
}

// Takes the layer first and the element id second, and searches that layer alone: an element
// living on another layer gives 0.
void F_Exists(SEQ_LAYER_ARGS)
{
    Real(result, 0);
    if (!CountNamed(argc, 2, "layer_sequence_exists")) return;
    CLayer* layer = Layer_GetFromValue(Layer_GetTargetRoom(), &args[0]);
    const CLayerElement* e = layer != nullptr ? Layer_FindElementInLayer(layer, Arg_GetInt32(args, argc, 1)) : nullptr;
    Real(result, e != nullptr && e->type == LAYER_ELEMENT_SEQUENCE ? 1 : 0);
}

// The element setters: the value, and the change bit that makes the next update evaluate it.
template <float CLayerSequenceElement::*Field, uint32_t Changed>
void Setter(RValue* result, int32_t argc, RValue* args, const char* name)
{
    // This is the result on success too; the setters never return the stored value.
    Real(result, -1);
    if (!CountNamed(argc, 2, name)) return;
    CLayerSequenceElement* e = ElementArg(argc, args);
    // A bad element id is only reported on the console, so the script carries on.
    if (e == nullptr) {
        DebugConsole->Output("%s() - invalid sequence element specified", name);
        return;
    }
    e->*Field = Arg_GetFloat(args, argc, 1);
    // Added to the bits already pending, so several setters before one update all count: x and
    // then angle leave 0x4000 | 0x80000 = 0x84000.
    e->changeFlags |= Changed;
}
void F_X(SEQ_LAYER_ARGS) { Setter<&CLayerSequenceElement::x, kChangedPosition>(result, argc, args, "layer_sequence_x"); }
void F_Y(SEQ_LAYER_ARGS) { Setter<&CLayerSequenceElement::y, kChangedPosition>(result, argc, args, "layer_sequence_y"); }
void F_XScale(SEQ_LAYER_ARGS) { Setter<&CLayerSequenceElement::xscale, kChangedScale>(result, argc, args, "layer_sequence_xscale"); }
void F_YScale(SEQ_LAYER_ARGS) { Setter<&CLayerSequenceElement::yscale, kChangedScale>(result, argc, args, "layer_sequence_yscale"); }
void F_Angle(SEQ_LAYER_ARGS) { Setter<&CLayerSequenceElement::angle, kChangedAngle>(result, argc, args, "layer_sequence_angle"); }

// Reads the element's own field, so it works without a playing instance. A missing element gives
// -1, which a script can't tell from a field that holds -1.
template <float CLayerSequenceElement::*Field>
void Getter(RValue* result, int32_t argc, RValue* args, const char* name)
{
    Real(result, -1);
    if (!CountNamed(argc, 1, name)) return;
    if (const CLayerSequenceElement* e = ElementArg(argc, args)) Real(result, e->*Field);
}
void F_GetX(SEQ_LAYER_ARGS) { Getter<&CLayerSequenceElement::x>(result, argc, args, "layer_sequence_get_x"); }
void F_GetY(SEQ_LAYER_ARGS) { Getter<&CLayerSequenceElement::y>(result, argc, args, "layer_sequence_get_y"); }
void F_GetXScale(SEQ_LAYER_ARGS) { Getter<&CLayerSequenceElement::xscale>(result, argc, args, "layer_sequence_get_xscale"); }
void F_GetYScale(SEQ_LAYER_ARGS) { Getter<&CLayerSequenceElement::yscale>(result, argc, args, "layer_sequence_get_yscale"); }
void F_GetAngle(SEQ_LAYER_ARGS) { Getter<&CLayerSequenceElement::angle>(result, argc, args, "layer_sequence_get_angle"); }

void F_HeadPos(SEQ_LAYER_ARGS)
{
    Real(result, -1);
    if (!CountNamed(argc, 2, "layer_sequence_headpos")) return;
    CSequenceInstance* instance = InstanceArg(argc, args);
    if (instance == nullptr) return;
    float head = Arg_GetFloat(args, argc, 1);
    // Written as a negated test so that NaN, which fails every comparison, also becomes 0.
    if (!(head > 0.0f)) head = 0.0f;
    // The head may rest exactly on the length: with a length of 60, 75 becomes 60. If the sequence
    // can't be found, only the lower bound applies.
    if (const CSequence* s = g_SequenceManager.GetSequence(instance->m_sequenceIndex); s != nullptr && head >= s->m_length)
        head = s->m_length;
    // Both positions move together, so the jump leaves no span between the previous and the
    // current head.
    instance->m_headPosition = instance->m_previousHeadPosition = head;
}

// Keeps only the sign of the argument: 0.25 gives 1 and -3 gives -1. The speed is a separate
// value, set by layer_sequence_speedscale.
void F_HeadDir(SEQ_LAYER_ARGS)
{
    Real(result, -1);
    if (!CountNamed(argc, 2, "layer_sequence_headdir")) return;
    CSequenceInstance* instance = InstanceArg(argc, args);
    const double d = Arg_GetReal(args, argc, 1);
    // Zero and NaN (the one value unequal to itself) have no usable sign and leave the direction
    // as it was.
    if (instance == nullptr || d == 0.0 || d != d) return;
    instance->m_headDirection = d > 0.0 ? 1.0f : -1.0f;
}

void F_SpeedScale(SEQ_LAYER_ARGS)
{
    Real(result, -1);
    if (!CountNamed(argc, 2, "layer_sequence_speedscale")) return;
    // Stored without a clamp, so zero and negative scales are kept as given. Without an instance
    // nothing happens.
    if (CSequenceInstance* instance = InstanceArg(argc, args)) instance->m_speedScale = Arg_GetFloat(args, argc, 1);
}

void F_Pause(SEQ_LAYER_ARGS)
{
    Real(result, -1);
    if (!CountNamed(argc, 1, "layer_sequence_pause")) return;
    SequenceInstance_Pause(InstanceArg(argc, args));
}

void F_Play(SEQ_LAYER_ARGS)
{
    Real(result, -1);
    if (!CountNamed(argc, 1, "layer_sequence_play")) return;
    CSequenceInstance* instance = InstanceArg(argc, args);
    if (instance == nullptr) return;
    SequenceInstance_Play(instance);
    // An instance that hasn't finished resumes where its head stands; only a finished one is
    // rewound below.
    if (instance->m_finished == 0) return;
    // Rewinding depends on the direction: backwards, a sequence of length 60 restarts at 59, and
    // forwards at 0. If the sequence is gone, the head keeps its place.
    if (instance->m_headDirection < 0.0f) {
        if (const CSequence* s = g_SequenceManager.GetSequence(instance->m_sequenceIndex))
            instance->m_headPosition = instance->m_previousHeadPosition = s->m_length - 1.0f;
    } else {
        instance->m_headPosition = instance->m_previousHeadPosition = 0.0f;
    }
    // Cleared last, since the rewind above depends on it; a later play call then resumes instead
    // of rewinding.
    instance->m_finished = 0;
}

// The instance getters: a number of the instance, or the default when there is none.
template <typename Read>
void InstanceGetter(RValue* result, int32_t argc, RValue* args, const char* name, double fallback, Read read)
{
    // The fallback covers both a wrong argument count and a missing instance, so read is only
    // called with a real instance.
    Real(result, fallback);
    if (!CountNamed(argc, 1, name)) return;
    if (const CSequenceInstance* instance = InstanceArg(argc, args)) Real(result, read(instance));
}
void F_GetHeadPos(SEQ_LAYER_ARGS)
{
    InstanceGetter(result, argc, args, "layer_sequence_get_headpos", -1, [](const CSequenceInstance* i) { return i->m_headPosition; });
}
void F_GetHeadDir(SEQ_LAYER_ARGS)
{
    // The default is 1 here because -1 is a real answer, meaning backwards.
    InstanceGetter(result, argc, args, "layer_sequence_get_headdir", 1, [](const CSequenceInstance* i) { return i->m_headDirection; });
}
void F_GetSpeedScale(SEQ_LAYER_ARGS)
{
    InstanceGetter(result, argc, args, "layer_sequence_get_speedscale", -1, [](const CSequenceInstance* i) { return i->m_speedScale; });
}
void F_IsFinished(SEQ_LAYER_ARGS)
{
    // Three answers are possible: 1 finished, 0 still going, -1 no instance.
    InstanceGetter(result, argc, args, "layer_sequence_is_finished", -1, [](const CSequenceInstance* i) { return i->m_finished != 0 ? 1.0 : 0.0; });
}
void F_IsPaused(SEQ_LAYER_ARGS)
{
    InstanceGetter(result, argc, args, "layer_sequence_is_paused", -1, [](const CSequenceInstance* i) { return i->m_paused != 0 ? 1.0 : 0.0; });
}
void F_GetLength(SEQ_LAYER_ARGS)
{
    InstanceGetter(result, argc, args, "layer_sequence_get_length", -1, [](const CSequenceInstance* i) {
        // The length belongs to the sequence, not the instance, so -1 comes back when either of
        // them is missing.
        const CSequence* s = g_SequenceManager.GetSequence(i->m_sequenceIndex);
        return s != nullptr ? s->m_length : -1.0;
    });
}

// The result changes kind: an object when the instance exists, the number -1 otherwise.
void F_GetInstance(SEQ_LAYER_ARGS)
{
    Real(result, -1);
    if (!CountNamed(argc, 1, "layer_sequence_get_instance")) return;
    if (CSequenceInstance* instance = InstanceArg(argc, args)) Object(result, instance);
}

void F_GetSequence(SEQ_LAYER_ARGS)
{
    Real(result, -1);
    if (!CountNamed(argc, 1, "layer_sequence_get_sequence")) return;
    const CSequenceInstance* instance = InstanceArg(argc, args);
    // Found through the instance's own sequence index, not the element's field, so an element
    // without an instance gives -1.
    CSequence* sequence = instance != nullptr ? g_SequenceManager.GetSequence(instance->m_sequenceIndex) : nullptr;
    if (sequence != nullptr) Object(result, sequence);
}

// The argument is matched against each element's sequence id; it is neither an element id nor an
// instance id.
void F_InstanceExists(SEQ_LAYER_ARGS)
{
    RValue_Release(result);
    RValue_InitBool(result, false);
    if (!CountNamed(argc, 1, "sequence_instance_exists")) return;
    CRoom* room = Layer_GetTargetRoom();
    if (room == nullptr) return;
    const int32_t wanted = Arg_GetInt32(args, argc, 0);
    // Walks the layers of the target room and stops at the first match, so a miss costs a pass
    // over all their elements.
    for (CLayer* layer = room->m_pFirstLayer; layer != nullptr; layer = layer->next)
        for (const CLayerElement* e = layer->first; e != nullptr; e = e->next) {
            if (e->type != LAYER_ELEMENT_SEQUENCE) continue;
            const auto* s = static_cast<const CLayerSequenceElement*>(e);
            // An element that names the sequence but has no instance doesn't count.
            if (s->sequence == wanted && g_SequenceManager.GetInstance(s->instanceId) != nullptr) {
                RValue_InitBool(result, true);
                return;
            }
        }
}

#undef SEQ_LAYER_ARGS

}  // namespace

// Attaches the handlers by name to built-ins that are already registered, so it has to run after
// the layer group's registration.
void Sequence_RegisterLayerBuiltins()
{
    struct Handler {
        const char* name;
        BuiltinHandler handler;
    };
    // The names are the lookup keys and must match the registered ones exactly. The handlers
    // repeat them in their own error texts, so a rename has to be made in both places.
    static const Handler kHandlers[] = {
        {"layer_sequence_create", F_Create},       {"layer_sequence_destroy", F_Destroy},
        {"layer_sequence_exists", F_Exists},       {"layer_sequence_x", F_X},
        {"layer_sequence_y", F_Y},                 {"layer_sequence_angle", F_Angle},
        {"layer_sequence_xscale", F_XScale},       {"layer_sequence_yscale", F_YScale},
        {"layer_sequence_headpos", F_HeadPos},     {"layer_sequence_headdir", F_HeadDir},
        {"layer_sequence_pause", F_Pause},         {"layer_sequence_play", F_Play},
        {"layer_sequence_speedscale", F_SpeedScale}, {"layer_sequence_get_x", F_GetX},
        {"layer_sequence_get_y", F_GetY},          {"layer_sequence_get_angle", F_GetAngle},
        {"layer_sequence_get_xscale", F_GetXScale}, {"layer_sequence_get_yscale", F_GetYScale},
        {"layer_sequence_get_headpos", F_GetHeadPos}, {"layer_sequence_get_headdir", F_GetHeadDir},
        {"layer_sequence_get_sequence", F_GetSequence}, {"layer_sequence_get_instance", F_GetInstance},
        {"layer_sequence_is_paused", F_IsPaused},  {"layer_sequence_is_finished", F_IsFinished},
        {"layer_sequence_get_speedscale", F_GetSpeedScale}, {"layer_sequence_get_length", F_GetLength},
        {"sequence_instance_exists", F_InstanceExists},
    };
    for (const Handler& h : kHandlers) Code_Function_Replace(h.name, h.handler);
}
