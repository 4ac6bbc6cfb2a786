// The conventions every built-in variable shares: the instance a per-instance variable acts on,
// how a setter reads its value (rounded, in single precision, as a flag), how a getter answers,
// which element an index addresses, and the runs of variables each group hands the registrar.
#pragma once

#include <cstdint>

#include "platform/Numeric.h"
#include "value/BuiltinVariable.h"
#include "value/Instance.h"
#include "value/RValue.h"

// A run of variables registered one after another: name, getter, setter (null: read-only).
struct BuiltinVariableEntry {
    const char* name;
    BuiltinVariableGetter getter;
    BuiltinVariableSetter setter;
    BuiltinFloatField floatField = nullptr;  // Var_FloatField's: what the getter reads
    BuiltinFloatStore floatStore = nullptr;  // Var_FloatField's: what the setter does with the float
    BuiltinFloatStoreKind floatStoreKind = kFloatStoreCall;  // Var_FloatField's: which work that is
};
struct BuiltinVariableRun {
    const BuiltinVariableEntry* entries;
    int32_t count;
};
template <size_t N>
constexpr BuiltinVariableRun Var_Run(const BuiltinVariableEntry (&entries)[N])
{
    return BuiltinVariableRun{entries, static_cast<int32_t>(N)};
}

// The instance a per-instance variable acts on: self when it is an instance. The push of a
// built-in hands no instance at all, and an object-style accessor may be called on another
// object; both get no answer rather than a read of something that is not an instance.
inline CInstance* Var_Instance(CInstance* self)
{
    return self != nullptr && self->m_kind == OBJECT_KIND_INSTANCE ? self : nullptr;
}

// ---- reading the value of a setter ----
inline double Var_Real(const RValue* value) { return value->Kind() == VALUE_REAL ? value->val : RValue_ToReal(value); }
inline float Var_Float(const RValue* value) { return static_cast<float>(Var_Real(value)); }
// Nearest 32-bit integer, halves to even; NaN, infinities and values out of range give 0.
inline int32_t Var_Rounded(const RValue* value) { return Numeric_RoundToInt32OrZero(Var_Real(value)); }
inline int32_t Var_RoundedSingle(const RValue* value) { return Numeric_RoundFloatToInt32OrZero(Var_Real(value)); }
// "Set from the rounded value": 0.5 rounds to 0 and gives false, 0.6 gives true.
inline bool Var_FlagRounded(const RValue* value) { return Var_Rounded(value) > 0; }
// "Set when non-zero": -0.7 rounds to -1 in single precision and gives true.
inline bool Var_FlagNonZero(const RValue* value) { return Var_RoundedSingle(value) != 0; }
inline bool Var_IsString(const RValue* value) { return value->Kind() == VALUE_STRING; }

// ---- answering ----
inline bool Var_Answer(RValue* result, double d)
{
    RValue_InitReal(result, d);
    return true;
}
inline bool Var_AnswerFlag(RValue* result, bool flag) { return Var_Answer(result, flag ? 1.0 : 0.0); }
inline bool Var_AnswerUndefined(RValue* result)
{
    RValue_InitUndefined(result);
    return true;
}
// A new string holding the text (null: the empty text).
inline bool Var_AnswerText(RValue* result, const char* text)
{
    RValue_InitString(result, text != nullptr ? text : "");
    return true;
}

// The element an index addresses in a variable of count elements: any index outside them,
// the no-index value included, addresses element 0.
inline int32_t Var_Element(int32_t arrayIndex, int32_t count) { return arrayIndex >= 0 && arrayIndex < count ? arrayIndex : 0; }

// Sets or clears flag bits of the instance.
inline void Var_SetInstanceFlag(CInstance* instance, uint32_t bits, bool on)
{
    if (on)
        instance->m_InstanceFlags |= bits;
    else
        instance->m_InstanceFlags &= ~bits;
}

// ---- getters and setters of one field of the instance ----
// A number field (float, integer or colour) as a real.
template <typename T, T CInstance::*Field>
bool Var_GetField(CInstance* self, int32_t, RValue* result)
{
    CInstance* instance = Var_Instance(self);
    return instance != nullptr && Var_Answer(result, static_cast<double>(instance->*Field));
}
// A float variable's setter made of what it does with the value as a float, so that the setter
// and the interpreter's direct store (BuiltinVariable::floatStore) are one piece of work.
template <BuiltinFloatStore Store>
bool Var_SetFloat(CInstance* self, int32_t, RValue* value)
{
    CInstance* instance = Var_Instance(self);
    if (instance == nullptr) return false;
    Store(instance, Var_Float(value));
    return true;
}
// The float stored as it stands.
template <float CInstance::*Field>
void Var_StoreField(CInstance* instance, float value)
{
    instance->*Field = value;
}
// The float handed to one of the instance's own setters.
template <void (CInstance::*Setter)(float)>
void Var_StoreThrough(CInstance* instance, float value)
{
    (instance->*Setter)(value);
}
// Which work Store is on the field, as the interpreter may run it in line: told from the store
// itself, so that a kind never stands for other work than its store's. Matched as template
// arguments: the comparison of two functions' addresses is not a constant everywhere (sanitized
// builds refuse it). A field stored as it stands is Var_PlainFloatField's.
template <float CInstance::*Field, BuiltinFloatStore Store>
struct Var_FloatStoreKind {
    static constexpr BuiltinFloatStoreKind kind = kFloatStoreCall;
};
template <>
struct Var_FloatStoreKind<&CInstance::x, &CInstance::SetX> {
    static constexpr BuiltinFloatStoreKind kind = kFloatStoreX;
};
template <>
struct Var_FloatStoreKind<&CInstance::y, &CInstance::SetY> {
    static constexpr BuiltinFloatStoreKind kind = kFloatStoreY;
};
template <>
struct Var_FloatStoreKind<&CInstance::image_angle, &Var_StoreThrough<&CInstance::SetImageAngle>> {
    static constexpr BuiltinFloatStoreKind kind = kFloatStoreImageAngle;
};
template <>
struct Var_FloatStoreKind<&CInstance::image_xscale, &Var_StoreThrough<&CInstance::SetImageXScale>> {
    static constexpr BuiltinFloatStoreKind kind = kFloatStoreImageXScale;
};
template <>
struct Var_FloatStoreKind<&CInstance::image_yscale, &Var_StoreThrough<&CInstance::SetImageYScale>> {
    static constexpr BuiltinFloatStoreKind kind = kFloatStoreImageYScale;
};
// The entry of a float field read as it stands (Var_GetField) and set through Store; the
// interpreter may read the field in place and hand a real's float to Store, or run Store's work
// in line by its kind.
template <float CInstance::*Field, BuiltinFloatStore Store>
constexpr BuiltinVariableEntry Var_FloatField(const char* name)
{
    return {name, Var_GetField<float, Field>, Var_SetFloat<Store>, Field, Store, Var_FloatStoreKind<Field, Store>::kind};
}
// The entry of a float field read and stored as it stands.
template <float CInstance::*Field>
constexpr BuiltinVariableEntry Var_PlainFloatField(const char* name)
{
    return {name, Var_GetField<float, Field>, Var_SetFloat<&Var_StoreField<Field>>, Field, &Var_StoreField<Field>, kFloatStoreField};
}
// The value, converted (as a float unless said otherwise), handed to one of the instance's own
// setters.
template <auto Setter, auto Convert = Var_Float>
bool Var_SetThrough(CInstance* self, int32_t, RValue* value)
{
    CInstance* instance = Var_Instance(self);
    if (instance == nullptr) return false;
    (instance->*Setter)(Convert(value));
    return true;
}
// A bit of the flag word as 0 or 1.
template <uint32_t Bit>
bool Var_GetFlag(CInstance* self, int32_t, RValue* result)
{
    CInstance* instance = Var_Instance(self);
    return instance != nullptr && Var_AnswerFlag(result, (instance->m_InstanceFlags & Bit) != 0);
}
// The bit set or cleared by the value read as a flag (Var_FlagRounded or Var_FlagNonZero).
template <uint32_t Bit, bool (*Flag)(const RValue*)>
bool Var_SetFlag(CInstance* self, int32_t, RValue* value)
{
    CInstance* instance = Var_Instance(self);
    if (instance == nullptr) return false;
    Var_SetInstanceFlag(instance, Bit, Flag(value));
    return true;
}

// The runs of each group, in the order the registrar registers them.
// Position, motion and identity.
BuiltinVariableRun Variables_InstanceMotion();   // x ... id
BuiltinVariableRun Variables_InstanceState();    // solid ... bbox_bottom
BuiltinVariableRun Variables_InstanceLayer();    // layer, in_sequence, sequence_instance
// Sprite and image.
BuiltinVariableRun Variables_InstanceImage();    // sprite_index ... mask_index
// Alarms, path and timeline.
BuiltinVariableRun Variables_InstanceAlarm();    // alarm
BuiltinVariableRun Variables_InstancePath();     // path_index ... timeline_loop
// Physics.
BuiltinVariableRun Variables_InstancePhysics();  // phy_rotation ... phy_col_normal_y
// Game-wide values kept in the instance group.
BuiltinVariableRun Variables_EventMaps();        // async_load, event_data, iap_data
BuiltinVariableRun Variables_Display();          // display_aa, delta_time, webgl_enabled
// Arguments and constants.
BuiltinVariableRun Variables_Arguments();        // argument_relative ... infinity
// Room, backgrounds and views.
BuiltinVariableRun Variables_RoomOrder();        // room ... transition_steps
BuiltinVariableRun Variables_RoomSettings();     // instance_count ... view_camera
BuiltinVariableRun Variables_AppSurface();       // application_surface
// Game, input, time and system.
BuiltinVariableRun Variables_GameIdentity();     // score ... program_directory
BuiltinVariableRun Variables_InputAndTime();     // mouse_x ... error_last
BuiltinVariableRun Variables_FontPages();        // font_texture_page_size
