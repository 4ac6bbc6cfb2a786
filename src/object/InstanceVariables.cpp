// The per-instance variables of position, motion, depth, bounding box, the solid, visible and
// persistent flags, identity, collision-tree and sequence membership, and the layer. Every
// change of position and motion goes through the instance's setters, so the box and the
// collision upkeep follow.
#include <cstring>

#include "object/InstanceObject.h"
#include "object/ObjectHooks.h"
#include "object/PlaceQueries.h"
#include "object/ObjectResource.h"
#include "object/VariableHooks.h"
#include "object/VariableSupport.h"
#include "value/InstanceServices.h"

namespace {

bool GetId(CInstance* self, int32_t, RValue* result)
{
    if (CInstance* instance = Var_Instance(self)) return Var_Answer(result, instance->i_id);
    // Plain script objects answer -1; anything else has no id to give.
    if (self != nullptr && self->m_class != nullptr && std::strcmp(self->m_class, "Object") == 0) return Var_Answer(result, -1.0);
    return false;
}

void StoreDepth(CInstance* instance, float depth)
{
    // A NaN never equals the stored depth, so it is always taken.
    if (depth == instance->depth) return;
    instance->depth = depth;
    // The depth-ordered lists move when the frame step works this list off.
    PendingDepthList.AddUnique(instance);
}


bool SetSolid(CInstance* self, int32_t, RValue* value)
{
    CInstance* instance = Var_Instance(self);
    if (instance == nullptr) return false;
    Instance_SetSolid(instance, Var_FlagNonZero(value));
    return true;
}

// An edge of the box, computed again first when a change left it out of date.
template <int32_t CInstance::*Edge>
bool GetBoxEdge(CInstance* self, int32_t, RValue* result)
{
    CInstance* instance = Var_Instance(self);
    if (instance == nullptr) return false;
    Place_UpdateBoundingBox(instance);
    return Var_Answer(result, instance->*Edge);
}

bool GetLayer(CInstance* self, int32_t, RValue* result)
{
    CInstance* instance = Var_Instance(self);
    if (instance == nullptr) return false;
    int32_t layer = -1;
    if ((instance->m_InstanceFlags & INSTANCE_ON_LAYER) != 0 && g_VariableHooks.staticLayerId != nullptr) {
        if (CRoom* room = Object_CurrentRoom()) layer = g_VariableHooks.staticLayerId(room, instance->m_layerID);
    }
    return Var_Answer(result, layer);
}

bool SetLayer(CInstance* self, int32_t, RValue* value)
{
    CInstance* instance = Var_Instance(self);
    if (instance == nullptr) return false;
    const double id = Var_Real(value);
    CRoom* room = Object_CurrentRoom();
    if (room != nullptr && g_VariableHooks.layerRemoveInstance != nullptr) g_VariableHooks.layerRemoveInstance(room, instance);
    // Truncated, as layer ids are whole numbers; one that names no layer stays remembered.
    instance->m_layerID = Numeric_TruncToInt32(id);
    if (room != nullptr && g_VariableHooks.layerAddInstance != nullptr) g_VariableHooks.layerAddInstance(room, instance->m_layerID, instance);
    return true;
}

bool GetSequenceInstance(CInstance* self, int32_t, RValue* result)
{
    const CInstance* instance = Var_Instance(self);
    if (instance == nullptr) return false;
    KXObjectBase* owner = Object_SequenceInstance(instance->m_sequenceOwner);
    if (owner == nullptr) return Var_AnswerUndefined(result);
    RValue_Release(result);
    result->pObj = owner;
    result->flags = 0;
    result->kind = VALUE_OBJECT;
    return true;
}

constexpr BuiltinVariableEntry kMotion[] = {
    Var_FloatField<&CInstance::x, &CInstance::SetX>("x"),
    Var_FloatField<&CInstance::y, &CInstance::SetY>("y"),
    Var_PlainFloatField<&CInstance::xprevious>("xprevious"),
    Var_PlainFloatField<&CInstance::yprevious>("yprevious"),
    Var_PlainFloatField<&CInstance::xstart>("xstart"),
    Var_PlainFloatField<&CInstance::ystart>("ystart"),
    Var_FloatField<&CInstance::hspeed, Var_StoreThrough<&CInstance::SetHSpeed>>("hspeed"),
    Var_FloatField<&CInstance::vspeed, Var_StoreThrough<&CInstance::SetVSpeed>>("vspeed"),
    Var_FloatField<&CInstance::direction, Var_StoreThrough<&CInstance::SetDirection>>("direction"),
    Var_FloatField<&CInstance::speed, Var_StoreThrough<&CInstance::SetSpeed>>("speed"),
    Var_PlainFloatField<&CInstance::friction>("friction"),
    Var_PlainFloatField<&CInstance::gravity>("gravity"),
    // Stored as given: the gravity's direction is not wrapped.
    Var_PlainFloatField<&CInstance::gravity_direction>("gravity_direction"),
    {"in_collision_tree", Var_GetFlag<INSTANCE_IN_COLLISION_TREE>, nullptr},
    {"object_index", Var_GetField<int32_t, &CInstance::i_objectIndex>, nullptr},
    {"id", GetId, nullptr},
};

constexpr BuiltinVariableEntry kState[] = {
    {"solid", Var_GetFlag<INSTANCE_SOLID>, SetSolid},
    {"visible", Var_GetFlag<INSTANCE_VISIBLE>, Var_SetFlag<INSTANCE_VISIBLE, Var_FlagNonZero>},
    {"persistent", Var_GetFlag<INSTANCE_PERSISTENT>, Var_SetFlag<INSTANCE_PERSISTENT, Var_FlagNonZero>},
    Var_FloatField<&CInstance::depth, StoreDepth>("depth"),
    {"bbox_left", GetBoxEdge<&CInstance::i_bbox_left>, nullptr},
    {"bbox_right", GetBoxEdge<&CInstance::i_bbox_right>, nullptr},
    {"bbox_top", GetBoxEdge<&CInstance::i_bbox_top>, nullptr},
    {"bbox_bottom", GetBoxEdge<&CInstance::i_bbox_bottom>, nullptr},
};

constexpr BuiltinVariableEntry kLayer[] = {
    {"layer", GetLayer, SetLayer},
    {"in_sequence", Var_GetFlag<INSTANCE_SEQUENCE_DRIVEN>, nullptr},
    {"sequence_instance", GetSequenceInstance, nullptr},
};

}  // namespace

BuiltinVariableRun Variables_InstanceMotion() { return Var_Run(kMotion); }
BuiltinVariableRun Variables_InstanceState() { return Var_Run(kState); }
BuiltinVariableRun Variables_InstanceLayer() { return Var_Run(kLayer); }
