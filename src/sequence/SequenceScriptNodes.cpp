// What scripts see of playing sequences: the properties of sequence instances and of the
// evaluation nodes of their tracks.
#include "platform/Console.h"
#include "platform/MemoryManager.h"
#include "platform/Numeric.h"
#include "room/Layers.h"
#include "room/Room.h"
#include "sequence/SequenceEvaluate.h"
#include "sequence/SequenceManager.h"
#include "sequence/SequenceScript.h"
#include "value/BuiltinVariable.h"
#include "value/VariableAccess.h"
#include "vm/RuntimeError.h"

using namespace seqscript;

namespace {

// ---- sequence instances ----

CSequenceInstance* AsInstance(CInstance* self) { return SelfAs<CSequenceInstance>(self, SEQ_KIND_INSTANCE); }

// The body runs only when self is a sequence instance and the property is read without an array
// index; otherwise result keeps what the caller put there. The body is pasted in as a statement
// and can use the local i.
#define INSTANCE_GETTER(fn, body)                                                        \
    void fn(SEQ_PROPERTY_ARGS)                                                          \
    {                                                                                    \
        CSequenceInstance* i = AsInstance(self);                                         \
        if (i != nullptr && NoIndex(GetIndex(argc, args))) body;                         \
    }
// A failed check makes the write a silent no-op. The body is pasted into the function, so a return
// inside it ends the setter, and a comma in it has to sit inside parentheses, since braces do not
// stop the preprocessor from splitting the argument there.
#define INSTANCE_SETTER(fn, body)                                                        \
    void fn(SEQ_PROPERTY_ARGS)                                                          \
    {                                                                                    \
        CSequenceInstance* i = AsInstance(self);                                         \
        const RValue* v = SetValue(args);                                                \
        if (i == nullptr || v == nullptr || !NoIndex(SetIndex(args))) return;            \
        body;                                                                            \
    }

void InstanceGetSequence(SEQ_PROPERTY_ARGS)
{
    CSequenceInstance* i = AsInstance(self);
    if (i == nullptr || !NoIndex(GetIndex(argc, args))) return;
    // The result has two forms: the sequence object when the manager finds one for the index, else
    // the bare number.
    if (CSequence* s = g_SequenceManager.GetSequence(i->m_sequenceIndex)) return SetObject(result, s);
    SetReal(result, i->m_sequenceIndex);
}
// Takes either a sequence object or a number. Only m_sequenceIndex changes; the head, its
// direction and the node list stay as they are.
INSTANCE_SETTER(InstanceSetSequence, {
    int32_t id = -1;
    if ((v->kind & KIND_MASK) == VALUE_OBJECT) {
        // Each refusal returns before m_sequenceIndex is written, so a bad value leaves the
        // instance on the sequence it had.
        if (v->pObj == nullptr) return DebugConsole->Output("sequence property - invalid sequence specified\n");
        if (v->pObj->m_kind != SEQ_KIND_SEQUENCE) return DebugConsole->Output("sequence property - specified object is not a sequence\n");
        id = static_cast<CSequence*>(v->pObj)->m_id;
    } else {
        id = RValue_ToInt32(v);
        // A number has to name a sequence the manager holds, while an object is taken by its m_id
        // after the kind check alone.
        if (g_SequenceManager.GetSequence(id) == nullptr)
            return DebugConsole->Output("sequence property - specified sequence does not exist\n");
    }
    i->m_sequenceIndex = id;
    DebugConsole->Output("setting sequence ID %d!!!\n", id);
})
INSTANCE_GETTER(InstanceGetHead, SetReal(result, i->m_headPosition))
INSTANCE_SETTER(InstanceSetHead, {
    float head = static_cast<float>(RValue_ToReal(v));
    if (!(head > 0.0f)) head = 0.0f;
    if (const CSequence* s = g_SequenceManager.GetSequence(i->m_sequenceIndex); s != nullptr && head > s->m_length) head = s->m_length;
    i->m_headPosition = i->m_previousHeadPosition = head;
})
INSTANCE_GETTER(InstanceGetDirection, SetReal(result, i->m_headDirection))
INSTANCE_SETTER(InstanceSetDirection, {
    const double d = RValue_ToReal(v);
    if (d > 0) i->m_headDirection = 1.0f;
    else if (d < 0) i->m_headDirection = -1.0f;
})
INSTANCE_GETTER(InstanceGetSpeedScale, SetReal(result, i->m_speedScale))
INSTANCE_SETTER(InstanceSetSpeedScale, i->m_speedScale = static_cast<float>(RValue_ToReal(v)))
INSTANCE_GETTER(InstanceGetVolume, SetReal(result, i->m_volume))
INSTANCE_SETTER(InstanceSetVolume, const double d = RValue_ToReal(v); i->m_volume = d > 0 ? static_cast<float>(d) : 0.0f)
INSTANCE_GETTER(InstanceGetPaused, SetReal(result, i->m_paused != 0 ? 1 : 0))
INSTANCE_GETTER(InstanceGetFinished, SetReal(result, i->m_finished != 0 ? 1 : 0))

// The nodes of a list from its head, as objects.
void ReadNodes(RValue* result, TrackEvalNode* head, int64_t index)
{
    // Two passes over the list: the block needs its size up front, so the nodes are counted first.
    // Both loops must see the same list, or the second would write a different number of items
    // than the block was made for.
    int32_t count = 0;
    for (TrackEvalNode* n = head; n != nullptr; n = n->m_next) ++count;
    ObjectBlock block(count);
    int32_t at = 0;
    for (TrackEvalNode* n = head; n != nullptr; n = n->m_next) block.items[at++] = n;
    ReadObjects(result, block.items, count, index, false);
}

// Unlike the scalar properties this one accepts an array index and hands it on to ReadNodes. The
// walk follows m_next only, so nodes below these are reached through the activeTracks of each
// node.
void InstanceGetActiveTracks(SEQ_PROPERTY_ARGS)
{
    if (CSequenceInstance* i = AsInstance(self)) ReadNodes(result, i->m_firstNode, GetIndex(argc, args));
}

bool HoldsInstance(const CLayerElement* e, const CSequenceInstance* i)
{
    // The type test has to come before the cast, because instanceId belongs to
    // CLayerSequenceElement. Null is accepted so that the result of a lookup by id can be passed
    // straight in.
    return e != nullptr && e->type == LAYER_ELEMENT_SEQUENCE && static_cast<const CLayerSequenceElement*>(e)->instanceId == i->m_id;
}

// m_elementId serves as a cache that is checked on each read: the remembered element must still be
// found in the running room and still hold this instance. If not, the layers are searched and the
// cache is refreshed.
void InstanceGetElementId(SEQ_PROPERTY_ARGS)
{
    CSequenceInstance* i = AsInstance(self);
    if (i == nullptr || !NoIndex(GetIndex(argc, args))) return;
    // Set early so that the return without a room already leaves -1 as the answer.
    SetReal(result, -1);
    CRoom* room = Run_Room;
    if (room == nullptr) {
        i->m_elementId = -1;
        return;
    }
    if (i->m_elementId != -1 && HoldsInstance(Layer_GetElementFromId(room, i->m_elementId), i)) return SetReal(result, i->m_elementId);
    // Besides dropping the stale id, this arms the outer loop, which runs on only while the id is
    // -1.
    i->m_elementId = -1;
    // The break below leaves only the inner loop; the test of m_elementId ends the outer one. If
    // the second layer holds the element with id 7, the third layer is not visited.
    for (CLayer* layer = room->m_pFirstLayer; layer != nullptr && i->m_elementId == -1; layer = layer->next)
        for (CLayerElement* e = layer->first; e != nullptr; e = e->next)
            if (HoldsInstance(e, i)) {
                i->m_elementId = e->id;
                break;
            }
    SetReal(result, i->m_elementId);
}

// A built-in global variable's value.
void ReadBuiltin(RValue* result, const char* name)
{
    const int32_t id = Variable_BuiltIn_Find(name);
    // The old content of result is released before it is overwritten. The -1 put in next is what
    // the script reads when the name is not found or there is no global instance.
    RValue_Release(result);
    RValue_InitReal(result, -1);
    if (id >= 0 && g_pGlobal != nullptr) Variable_GetFromInstance(g_pGlobal, id, ARRAY_INDEX_NONE, result, false, false);
}
// The value comes from the global instance, so all sequence instances read the same one; i serves
// only for the check in the macro.
INSTANCE_GETTER(InstanceGetAsyncLoad, ReadBuiltin(result, "async_load"))
INSTANCE_GETTER(InstanceGetEventData, ReadBuiltin(result, "event_data"))

const SequenceScriptProperty kInstanceProperties[] = {
    {"sequence", InstanceGetSequence, InstanceSetSequence},
    {"headPosition", InstanceGetHead, InstanceSetHead},
    {"headDirection", InstanceGetDirection, InstanceSetDirection},
    {"speedScale", InstanceGetSpeedScale, InstanceSetSpeedScale},
    {"volume", InstanceGetVolume, InstanceSetVolume},
    {"paused", InstanceGetPaused, nullptr},
    {"finished", InstanceGetFinished, nullptr},
    {"activeTracks", InstanceGetActiveTracks, nullptr},
    {"elementID", InstanceGetElementId, nullptr},
    {"async_load", InstanceGetAsyncLoad, nullptr},
    {"event_data", InstanceGetEventData, nullptr},
};

// ---- evaluation nodes ----

constexpr uint32_t kHaveMatrix = 0x8C100u;
// The three masks share no bit, so marking one property in m_haveMask does not mark another. The
// setters here only add bits and do not clear them.
constexpr uint32_t kHaveMultiply = 0x100400u;
constexpr uint32_t kHaveAdd = 0x200u;

TrackEvalNode* AsNode(CInstance* self) { return SelfAs<TrackEvalNode>(self, SEQ_KIND_EVAL_NODE); }

// Derives all of m_matrix from the position, scale, rotation and origin fields, so cells that a
// script wrote through the matrix property are replaced. m_haveMask is not touched.
void RebuildMatrix(TrackEvalNode* n)
{
    TrackEvalNode_BuildMatrix(n->m_matrix, n->m_posX, n->m_posY, n->m_scaleX, n->m_scaleY, n->m_rotation, n->m_originX, n->m_originY);
}

// A real field; the setter sets the flags given and rebuilds the matrix when asked.
template <float TrackEvalNode::*Field>
void NodeGet(SEQ_PROPERTY_ARGS)
{
    TrackEvalNode* n = AsNode(self);
    if (n != nullptr && NoIndex(GetIndex(argc, args))) SetReal(result, n->*Field);
}
// Field, flag and rebuild are template arguments, which gives each property its own plain function
// for the table. SetFlag is a uint8_t, so a flag has to fit in eight bits.
template <float TrackEvalNode::*Field, uint8_t SetFlag, bool Rebuild>
void NodeSet(SEQ_PROPERTY_ARGS)
{
    TrackEvalNode* n = AsNode(self);
    const RValue* v = SetValue(args);
    if (n == nullptr || v == nullptr || !NoIndex(SetIndex(args))) return;
    n->*Field = static_cast<float>(RValue_ToReal(v));
    // A SetFlag of 0 leaves the mask unchanged, which is how fields without a flag share this
    // code.
    n->m_explicitlySet |= SetFlag;
    // Has to follow the store above, since the rebuild reads the field back from the node.
    if (Rebuild) RebuildMatrix(n);
}
// The getter and the setter are made from the same member name, so they cannot drift apart. The
// member has to be a float.
#define NODE_REAL(name, field, flag, rebuild) {name, NodeGet<&TrackEvalNode::field>, NodeSet<&TrackEvalNode::field, flag, rebuild>}

void NodeGetMatrix(SEQ_PROPERTY_ARGS)
{
    TrackEvalNode* n = AsNode(self);
    if (n == nullptr) return;
    const int64_t index = GetIndex(argc, args);
    // A read without an index builds a new array of 16 reals. It holds copies, so a script that
    // changes the array has to assign it back to change the node.
    if (index == ARRAY_INDEX_NONE) {
        RValue* cells = NewArray(result, 16);
        for (int32_t k = 0; k < 16; ++k) RValue_InitReal(&cells[k], n->m_matrix[k]);
        return;
    }
    // The range is checked on the full 64-bit index; the cast only suits the %d of the message.
    if (index < 0 || index >= 16) return VM_Error("Trying to access index %d from an array with 16 elements", static_cast<int32_t>(index));
    SetReal(result, n->m_matrix[index]);
}
// Writes one cell or all 16. The position, scale, rotation and origin fields are not worked out
// from the new matrix: they keep their values, and the next write to one of them rebuilds the
// matrix from them.
void NodeSetMatrix(SEQ_PROPERTY_ARGS)
{
    TrackEvalNode* n = AsNode(self);
    const RValue* v = SetValue(args);
    if (n == nullptr || v == nullptr) return;
    const int64_t index = SetIndex(args);
    if (index != ARRAY_INDEX_NONE) {
        if (index < 0 || index >= 16) return VM_Error("Trying to access index %d from an array with 16 elements", static_cast<int32_t>(index));
        n->m_matrix[index] = static_cast<float>(RValue_ToReal(v));
        // One written cell already marks the matrix as a whole; there is no flag for a single
        // cell.
        n->m_haveMask |= kHaveMatrix;
        return;
    }
    const RefDynamicArrayOfRValue* a = ArrayOf(v);
    // The length has to be exactly 16, and it is checked before the first cell is copied, so a
    // refused array leaves the matrix as it was.
    if (a == nullptr || a->m_length != 16 || a->m_Array == nullptr) return VM_Error("Invalid array passed to matrix property");
    for (int32_t k = 0; k < 16; ++k) n->m_matrix[k] = static_cast<float>(RValue_ToReal(&a->m_Array[k]));
    n->m_haveMask |= kHaveMatrix;
}

// The multiply and add colours, stored r, g, b, a; read whole as [a, r, g, b].
template <float (TrackEvalNode::*Field)[4]>
void NodeGetColour(SEQ_PROPERTY_ARGS)
{
    TrackEvalNode* n = AsNode(self);
    if (n == nullptr) return;
    const float* c = n->*Field;
    const int64_t index = GetIndex(argc, args);
    if (index == ARRAY_INDEX_NONE) {
        RValue* cells = NewArray(result, 4);
        // Stored values 1, 0.5, 0, 0.25 come out as [0.25, 1, 0.5, 0].
        const float shown[4] = {c[3], c[0], c[1], c[2]};
        for (int32_t k = 0; k < 4; ++k) RValue_InitReal(&cells[k], shown[k]);
        return;
    }
    if (index < 0 || index >= 4) return VM_Error("Trying to access index %d from an array with 4 elements", static_cast<int32_t>(index));
    SetReal(result, c[index]);
}
// Without an index the value may be an array of four numbers or one packed number. Multiply only
// picks the error text; the field and the mask bits come from the other two arguments.
template <float (TrackEvalNode::*Field)[4], uint32_t Have, bool Multiply>
void NodeSetColour(SEQ_PROPERTY_ARGS)
{
    TrackEvalNode* n = AsNode(self);
    const RValue* v = SetValue(args);
    if (n == nullptr || v == nullptr) return;
    float* c = n->*Field;
    const int64_t index = SetIndex(args);
    if (index != ARRAY_INDEX_NONE) {
        if (index < 0 || index >= 4) return VM_Error("Trying to access index %d from an array with 4 elements", static_cast<int32_t>(index));
        c[index] = static_cast<float>(RValue_ToReal(v));
        return;
    }
    if ((v->kind & KIND_MASK) == VALUE_ARRAY) {
        const RefDynamicArrayOfRValue* a = v->pArray;
        if (a == nullptr || a->m_length != 4 || a->m_Array == nullptr)
            return VM_Error(Multiply ? "Invalid array passed to colorMultiply property" : "Invalid array passed to colorAdd property");
        for (int32_t k = 0; k < 4; ++k) c[k] = static_cast<float>(RValue_ToReal(&a->m_Array[k]));
    } else {
        // The lowest byte is red, then green, blue and alpha: 0xFF0080FF gives r 1, g 128/255
        // (about 0.5), b 0 and a 1. The way through 64 bits matters because a packed colour with a
        // high alpha byte is larger than an int32_t can hold. A number without a top byte, such as
        // 255, gives alpha 0.
        const auto bits = static_cast<uint32_t>(Numeric_TruncToInt64(RValue_ToReal(v)));
        for (int32_t k = 0; k < 4; ++k) c[k] = static_cast<float>((bits >> (8 * k)) & 0xFFu) / 255.0f;
    }
    n->m_haveMask |= Have;
}

// What the node's track shows or drives, when it is of the type.
template <int32_t Type, int32_t TrackEvalNode::*Field, int32_t None>
void NodeGetDriven(SEQ_PROPERTY_ARGS)
{
    TrackEvalNode* n = AsNode(self);
    if (n == nullptr || !NoIndex(GetIndex(argc, args))) return;
    // The same m_value0 serves graphic, audio and instance tracks, so the track type decides what
    // the number means. Reading spriteIndex on an audio node therefore gives -1 and not its
    // emitter index.
    SetReal(result, n->m_track != nullptr && n->m_track->m_type == Type ? n->*Field : None);
}
// Null unless the node has a sequence track and the nested object really is a sequence; the kind
// test is what makes the cast below valid.
CSequence* NestedSequence(const TrackEvalNode* n)
{
    if (n->m_track == nullptr || n->m_track->m_type != SEQ_TRACK_SEQUENCE || n->m_nestedSequence == nullptr ||
        n->m_nestedSequence->m_kind != SEQ_KIND_SEQUENCE)
        return nullptr;
    return static_cast<CSequence*>(n->m_nestedSequence);
}
void NodeGetSequenceId(SEQ_PROPERTY_ARGS)
{
    TrackEvalNode* n = AsNode(self);
    if (n == nullptr || !NoIndex(GetIndex(argc, args))) return;
    const CSequence* s = NestedSequence(n);
    SetReal(result, s != nullptr ? s->m_id : -1);
}
void NodeGetSequence(SEQ_PROPERTY_ARGS)
{
    TrackEvalNode* n = AsNode(self);
    if (n != nullptr && NoIndex(GetIndex(argc, args))) SetObject(result, NestedSequence(n));
}
void NodeGetTrack(SEQ_PROPERTY_ARGS)
{
    TrackEvalNode* n = AsNode(self);
    if (n != nullptr && NoIndex(GetIndex(argc, args))) SetObject(result, n->m_track);
}
void NodeGetParent(SEQ_PROPERTY_ARGS)
{
    TrackEvalNode* n = AsNode(self);
    if (n != nullptr && NoIndex(GetIndex(argc, args))) SetObject(result, n->m_parent);
}
// Gives the direct children only, and like the list on the instance it accepts an index.
void NodeGetChildren(SEQ_PROPERTY_ARGS)
{
    if (TrackEvalNode* n = AsNode(self)) ReadNodes(result, n->m_firstChild, GetIndex(argc, args));
}


// The fields that feed the matrix ask for a rebuild, the others do not. Both spellings of the
// colour names share the same functions and so the same storage. A row with nullptr in third place
// has no setter.
const SequenceScriptProperty kNodeProperties[] = {
    NODE_REAL("posx", m_posX, 0, true),
    NODE_REAL("posy", m_posY, 0, true),
    NODE_REAL("rotation", m_rotation, 0, true),
    NODE_REAL("scalex", m_scaleX, 0, true),
    NODE_REAL("scaley", m_scaleY, 0, true),
    NODE_REAL("xorigin", m_originX, EVAL_NODE_SET_ORIGIN_X, true),
    NODE_REAL("yorigin", m_originY, EVAL_NODE_SET_ORIGIN_Y, true),
    NODE_REAL("gain", m_gain, 0, false),
    NODE_REAL("pitch", m_pitch, 0, false),
    NODE_REAL("falloff", m_falloff, 0, false),
    NODE_REAL("width", m_width, EVAL_NODE_SET_WIDTH, false),
    NODE_REAL("height", m_height, EVAL_NODE_SET_HEIGHT, false),
    NODE_REAL("imageindex", m_imageIndex, EVAL_NODE_SET_IMAGE_INDEX, false),
    NODE_REAL("imagespeed", m_imageSpeed, EVAL_NODE_SET_IMAGE_SPEED, false),
    {"matrix", NodeGetMatrix, NodeSetMatrix},
    {"colormultiply", NodeGetColour<&TrackEvalNode::m_multiply>, NodeSetColour<&TrackEvalNode::m_multiply, kHaveMultiply, true>},
    {"colourmultiply", NodeGetColour<&TrackEvalNode::m_multiply>, NodeSetColour<&TrackEvalNode::m_multiply, kHaveMultiply, true>},
    {"coloradd", NodeGetColour<&TrackEvalNode::m_add>, NodeSetColour<&TrackEvalNode::m_add, kHaveAdd, false>},
    {"colouradd", NodeGetColour<&TrackEvalNode::m_add>, NodeSetColour<&TrackEvalNode::m_add, kHaveAdd, false>},
    {"spriteIndex", NodeGetDriven<SEQ_TRACK_GRAPHIC, &TrackEvalNode::m_value0, -1>, nullptr},
    {"emitterIndex", NodeGetDriven<SEQ_TRACK_AUDIO, &TrackEvalNode::m_value0, -1>, nullptr},
    {"soundIndex", NodeGetDriven<SEQ_TRACK_AUDIO, &TrackEvalNode::m_value1, -1>, nullptr},
    {"instanceID", NodeGetDriven<SEQ_TRACK_INSTANCE, &TrackEvalNode::m_value0, -4>, nullptr},
    {"sequenceID", NodeGetSequenceId, nullptr},
    {"sequence", NodeGetSequence, nullptr},
    {"track", NodeGetTrack, nullptr},
    {"parent", NodeGetParent, nullptr},
    {"activeTracks", NodeGetChildren, nullptr},
};

}  // namespace

// Every class other than SEQ_CLASS_INSTANCE gets the node table, so a caller has to know that its
// class is one of the two.
const SequenceScriptProperty* SequenceScript_NodeProperties(int32_t scriptClass, int32_t* count)
{
    if (scriptClass == SEQ_CLASS_INSTANCE) return Table(kInstanceProperties, count);
    return Table(kNodeProperties, count);
}
