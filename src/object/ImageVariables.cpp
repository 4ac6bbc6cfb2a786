// The per-instance variables of the sprite and its image: sprite and mask, frame and animation
// speed, scale, angle, alpha and blend, and the sprite's size and origin as the instance's scale
// shows them. The scale, angle, sprite, frame and mask go through the instance's setters, which
// keep the box, the collision upkeep and the drawn-plain flag in step.
#include "object/ObjectHooks.h"
#include "object/VariableSupport.h"
#include "value/SpriteServices.h"
#include "value/Arguments.h"

namespace {

bool GetImageIndex(CInstance* self, int32_t, RValue* result)
{
    CInstance* instance = Var_Instance(self);
    return instance != nullptr && Var_Answer(result, instance->GetImageIndex());
}

bool SetImageIndex(CInstance* self, int32_t, RValue* value)
{
    CInstance* instance = Var_Instance(self);
    if (instance == nullptr) return false;
    instance->SetImageIndex(Var_Float(value));
    if (g_ObjectHooks.spriteFrameSet != nullptr) g_ObjectHooks.spriteFrameSet(instance);
    return true;
}

bool GetImageSingle(CInstance* self, int32_t, RValue* result)
{
    CInstance* instance = Var_Instance(self);
    if (instance == nullptr) return false;
    return Var_Answer(result, instance->image_speed != 0.0f ? -1.0 : static_cast<double>(instance->GetImageIndex()));
}

bool SetImageSingle(CInstance* self, int32_t, RValue* value)
{
    CInstance* instance = Var_Instance(self);
    if (instance == nullptr) return false;
    const double frame = Var_Real(value);
    if (frame < 0.0) {
        instance->image_speed = 1.0f;
        return true;
    }
    // Stored directly: a frozen frame derives no sprite-sequence position.
    instance->image_speed = 0.0f;
    instance->image_index = static_cast<float>(frame);
    return true;
}

bool GetImageNumber(CInstance* self, int32_t, RValue* result)
{
    CInstance* instance = Var_Instance(self);
    return instance != nullptr && Var_Answer(result, instance->GetImageNumber());
}

// The sprite's size and origin in its own pixels; false when sprite_index names no sprite.
struct SpriteMeasures {
    float width, height, xorigin, yorigin;
};
bool MeasuresOf(int32_t sprite, SpriteMeasures* measures)
{
    SpriteCollisionBox box;
    int32_t width = 0, height = 0;
    if (!Sprite_GetSize(sprite, &width, &height) || !Sprite_GetCollisionBox(sprite, &box)) return false;
    *measures = SpriteMeasures{static_cast<float>(width), static_cast<float>(height), static_cast<float>(box.xorigin),
                               static_cast<float>(box.yorigin)};
    return true;
}

// A measure of the sprite times one of the instance's scales (0 without a sprite).
template <float SpriteMeasures::*Measure, float CInstance::*Scale>
bool GetScaledMeasure(CInstance* self, int32_t, RValue* result)
{
    CInstance* instance = Var_Instance(self);
    if (instance == nullptr) return false;
    SpriteMeasures measures;
    if (!MeasuresOf(instance->sprite_index, &measures)) return Var_Answer(result, 0.0);
    return Var_Answer(result, measures.*Measure * instance->*Scale);
}

void StoreImageAlpha(CInstance* instance, float value)
{
    instance->image_alpha = value;
    instance->UpdateDrawnPlain();
}

bool SetImageBlend(CInstance* self, int32_t, RValue* value)
{
    CInstance* instance = Var_Instance(self);
    if (instance == nullptr) return false;
    instance->image_blend = Arg_GetUInt32(value, 1, 0);
    instance->UpdateDrawnPlain();
    return true;
}

constexpr BuiltinVariableEntry kImage[] = {
    // Truncated: 2.9 selects sprite 2.
    {"sprite_index", Var_GetField<int32_t, &CInstance::sprite_index>, Var_SetThrough<&CInstance::SetSpriteIndex, RValue_ToInt32>},
    {"image_index", GetImageIndex, SetImageIndex},
    {"image_single", GetImageSingle, SetImageSingle},
    {"image_number", GetImageNumber, nullptr},
    {"sprite_width", GetScaledMeasure<&SpriteMeasures::width, &CInstance::image_xscale>, nullptr},
    {"sprite_height", GetScaledMeasure<&SpriteMeasures::height, &CInstance::image_yscale>, nullptr},
    {"sprite_xoffset", GetScaledMeasure<&SpriteMeasures::xorigin, &CInstance::image_xscale>, nullptr},
    {"sprite_yoffset", GetScaledMeasure<&SpriteMeasures::yorigin, &CInstance::image_yscale>, nullptr},
    Var_FloatField<&CInstance::image_xscale, Var_StoreThrough<&CInstance::SetImageXScale>>("image_xscale"),
    Var_FloatField<&CInstance::image_yscale, Var_StoreThrough<&CInstance::SetImageYScale>>("image_yscale"),
    Var_FloatField<&CInstance::image_angle, Var_StoreThrough<&CInstance::SetImageAngle>>("image_angle"),
    Var_FloatField<&CInstance::image_alpha, StoreImageAlpha>("image_alpha"),
    {"image_blend", Var_GetField<uint32_t, &CInstance::image_blend>, SetImageBlend},
    Var_PlainFloatField<&CInstance::image_speed>("image_speed"),
    {"mask_index", Var_GetField<int32_t, &CInstance::mask_index>, Var_SetThrough<&CInstance::SetMaskIndex, Var_RoundedSingle>},
};

}  // namespace

BuiltinVariableRun Variables_InstanceImage() { return Var_Run(kImage); }
