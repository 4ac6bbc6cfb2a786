// The work of the instance's float setters up to the collision upkeep's report, in line: the
// setters are made of these routines and report the move after them, and the interpreter runs
// the same ones by the variable's store kind (BuiltinVariable::floatStoreKind) and reports the
// moves itself, so there is one copy of the work.
#pragma once

#include "value/BuiltinVariable.h"
#include "value/Instance.h"

// The bounding box flagged out of date; the collision upkeep is told of the move after it.
[[gnu::always_inline]] inline void Instance_FlagBoxMoved(CInstance* instance) { instance->m_InstanceFlags |= INSTANCE_BBOX_DIRTY; }

[[gnu::always_inline]] inline void Instance_UpdateDrawnPlain(CInstance* instance)
{
    const bool plain = instance->image_xscale == 1.0f && instance->image_yscale == 1.0f && instance->image_angle == 0.0f &&
                       instance->image_blend == 0xFFFFFFu && instance->image_alpha == 1.0f;
    if (plain)
        instance->m_InstanceFlags |= INSTANCE_DRAWN_PLAIN;
    else
        instance->m_InstanceFlags &= ~INSTANCE_DRAWN_PLAIN;
}

// The drawn-plain flag after one of its terms changed, to its plain value or not: any other
// value leaves the instance not plain whatever the other terms say, so only the plain value
// needs them all.
[[gnu::always_inline]] inline void Instance_DrawnPlainAfterChange(CInstance* instance, bool plainValue)
{
    if (plainValue)
        Instance_UpdateDrawnPlain(instance);
    else
        instance->m_InstanceFlags &= ~INSTANCE_DRAWN_PLAIN;
}

// One coordinate set, the other as it stands: a NaN there equals nothing, itself neither, so the
// box is flagged then as SetPosition flags it; a skeleton's box follows its animation, so it is
// flagged on every store. Gives whether the box was flagged (the move to report).
template <float CInstance::*Set, float CInstance::*Other>
[[gnu::always_inline]] inline bool Instance_StoreCoordinate(CInstance* instance, float value)
{
    if (value == instance->*Set && instance->*Other == instance->*Other && instance->m_pSkeletonAnimation == nullptr) return false;
    instance->*Set = value;
    Instance_FlagBoxMoved(instance);
    return true;
}

// A term of the drawn-plain flag (the angle, a scale) whose plain value is plain; as above.
template <float CInstance::*Term>
[[gnu::always_inline]] inline bool Instance_StoreDrawnTerm(CInstance* instance, float value, float plain)
{
    if (value == instance->*Term) return false;
    instance->*Term = value;
    Instance_DrawnPlainAfterChange(instance, value == plain);
    Instance_FlagBoxMoved(instance);
    return true;
}

// The variable's float store on the instance when its kind is one run in line, the move left
// for the caller to report (moved set when the box was flagged); false, with nothing done, for a
// store only a call of it runs.
[[gnu::always_inline]] inline bool Instance_StoreKnownFloat(const BuiltinVariable& variable, CInstance* instance, float value, bool& moved)
{
    switch (variable.floatStoreKind) {
    case kFloatStoreField: instance->*variable.floatField = value; return true;
    case kFloatStoreX: moved |= Instance_StoreCoordinate<&CInstance::x, &CInstance::y>(instance, value); return true;
    case kFloatStoreY: moved |= Instance_StoreCoordinate<&CInstance::y, &CInstance::x>(instance, value); return true;
    case kFloatStoreImageAngle: moved |= Instance_StoreDrawnTerm<&CInstance::image_angle>(instance, value, 0.0f); return true;
    case kFloatStoreImageXScale: moved |= Instance_StoreDrawnTerm<&CInstance::image_xscale>(instance, value, 1.0f); return true;
    case kFloatStoreImageYScale: moved |= Instance_StoreDrawnTerm<&CInstance::image_yscale>(instance, value, 1.0f); return true;
    default: return false;
    }
}
