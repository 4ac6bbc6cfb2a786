// The "Particle" group of built-ins: particle types, systems, emitters and the built-in effects.
// Each handler reads its arguments with the getters ("int" 32-bit, "real" single precision) and
// calls the particle operation; ids are checked by the operations.
#include "gfx/BuiltinSupport.h"
#include "render/RenderBackend.h"
#include "sprite/ParticleInternal.h"
#include "sprite/Particles.h"
#include "sprite/Sprites.h"
#include "value/Arguments.h"
#include "value/RValue.h"
#include "vm/BuiltinTable.h"

namespace {

// Turns script calls into calls of the particle operations. A handler picks its arguments by
// position through these three short getters, hands them on in the order the operation takes them,
// and writes a result only where there is an answer to give. The handlers keep no state of their
// own: types, systems and emitters are named by ids that the script holds and passes back.
// Particle_RegisterBuiltins at the end ties the handlers to their script names and argument
// counts, so a new handler also needs a row there.
int32_t I(const RValue* args, int32_t argc, int32_t i) { return Arg_GetInt32(args, argc, i); }
float F(const RValue* args, int32_t argc, int32_t i) { return Arg_GetFloat(args, argc, i); }
bool B(const RValue* args, int32_t argc, int32_t i) { return Arg_GetBool(args, argc, i); }

// Spells out the signature a GraphicsBuiltin row expects. The two CInstance pointers stay unnamed
// because no handler uses an instance. Handlers that read no argument write the signature by hand,
// with argc and args unnamed as well.
#define QV_PARTICLE_BUILTIN(name) void name(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
// Most handlers give no result.
#define QV_PARTICLE_SETTER(name) void name(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)

// ---- types ----

void F_TypeCreate(RValue* result, CInstance*, CInstance*, int32_t, RValue*) { Result_Real(result, ParticleType_Create()); }
QV_PARTICLE_SETTER(F_TypeDestroy) { ParticleType_Destroy(I(args, argc, 0)); }
// Scripts get the answer as a number, 1.0 or 0.0, since it goes out through Result_Real; the other
// exists handlers do the same.
QV_PARTICLE_BUILTIN(F_TypeExists) { Result_Real(result, ParticleType_Exists(I(args, argc, 0)) ? 1.0 : 0.0); }
QV_PARTICLE_SETTER(F_TypeClear) { ParticleType_Clear(I(args, argc, 0)); }
QV_PARTICLE_SETTER(F_TypeShape) { ParticleType_SetShape(I(args, argc, 0), I(args, argc, 1)); }
QV_PARTICLE_SETTER(F_TypeSprite)
{
    ParticleType_SetSprite(I(args, argc, 0), I(args, argc, 1), B(args, argc, 2), B(args, argc, 3), B(args, argc, 4));
}
QV_PARTICLE_SETTER(F_TypeSize)
{
    // The order is smallest size, largest size, then growth, as the effects code passes them to
    // the same operation.
    ParticleType_SetSize(I(args, argc, 0), F(args, argc, 1), F(args, argc, 2), F(args, argc, 3), F(args, argc, 4));
}
QV_PARTICLE_SETTER(F_TypeScale) { ParticleType_SetScale(I(args, argc, 0), F(args, argc, 1), F(args, argc, 2)); }
// Lives are whole numbers of steps, least first, so they go through the 32-bit getter, while sizes
// and speeds go through the real one.
QV_PARTICLE_SETTER(F_TypeLife) { ParticleType_SetLife(I(args, argc, 0), I(args, argc, 1), I(args, argc, 2)); }
QV_PARTICLE_SETTER(F_TypeStep) { ParticleType_SetStep(I(args, argc, 0), I(args, argc, 1), I(args, argc, 2)); }
QV_PARTICLE_SETTER(F_TypeDeath) { ParticleType_SetDeath(I(args, argc, 0), I(args, argc, 1), I(args, argc, 2)); }
QV_PARTICLE_SETTER(F_TypeSpeed)
{
    ParticleType_SetSpeed(I(args, argc, 0), F(args, argc, 1), F(args, argc, 2), F(args, argc, 3), F(args, argc, 4));
}
QV_PARTICLE_SETTER(F_TypeDirection)
{
    ParticleType_SetDirection(I(args, argc, 0), F(args, argc, 1), F(args, argc, 2), F(args, argc, 3), F(args, argc, 4));
}
QV_PARTICLE_SETTER(F_TypeOrientation)
{
    // The flag at index 5 makes the orientation relative: DrawParticle then adds the particle's
    // direction to its own angle.
    ParticleType_SetOrientation(I(args, argc, 0), F(args, argc, 1), F(args, argc, 2), F(args, argc, 3), F(args, argc, 4),
                                B(args, argc, 5));
}
QV_PARTICLE_SETTER(F_TypeGravity)
{
    // The amount comes first and the direction in degrees second; Firework passes 270 here to pull
    // its sparks down.
    ParticleType_SetGravity(I(args, argc, 0), F(args, argc, 1), F(args, argc, 2));
}
QV_PARTICLE_SETTER(F_TypeColourMix)
{
    ParticleType_SetColourMix(I(args, argc, 0), I(args, argc, 1), I(args, argc, 2));
}
QV_PARTICLE_SETTER(F_TypeColourRGB)
{
    ParticleType_SetColourRGB(I(args, argc, 0), I(args, argc, 1), I(args, argc, 2), I(args, argc, 3), I(args, argc, 4),
                              I(args, argc, 5), I(args, argc, 6));
}
QV_PARTICLE_SETTER(F_TypeColourHSV)
{
    ParticleType_SetColourHSV(I(args, argc, 0), I(args, argc, 1), I(args, argc, 2), I(args, argc, 3), I(args, argc, 4),
                              I(args, argc, 5), I(args, argc, 6));
}
// The digit in the colour and alpha names is the number of values after the type id. Colours are
// read as 32-bit integers and alphas as reals, so the two families need different getters.
QV_PARTICLE_SETTER(F_TypeColour1) { ParticleType_SetColour1(I(args, argc, 0), I(args, argc, 1)); }
QV_PARTICLE_SETTER(F_TypeColour2)
{
    ParticleType_SetColour2(I(args, argc, 0), I(args, argc, 1), I(args, argc, 2));
}
QV_PARTICLE_SETTER(F_TypeColour3)
{
    ParticleType_SetColour3(I(args, argc, 0), I(args, argc, 1), I(args, argc, 2), I(args, argc, 3));
}
QV_PARTICLE_SETTER(F_TypeAlpha1) { ParticleType_SetAlpha1(I(args, argc, 0), F(args, argc, 1)); }
QV_PARTICLE_SETTER(F_TypeAlpha2) { ParticleType_SetAlpha2(I(args, argc, 0), F(args, argc, 1), F(args, argc, 2)); }
QV_PARTICLE_SETTER(F_TypeAlpha3)
{
    ParticleType_SetAlpha3(I(args, argc, 0), F(args, argc, 1), F(args, argc, 2), F(args, argc, 3));
}
QV_PARTICLE_SETTER(F_TypeBlend) { ParticleType_SetBlend(I(args, argc, 0), B(args, argc, 1)); }

// ---- systems ----

void F_SystemCreate(RValue* result, CInstance*, CInstance*, int32_t, RValue*)
{
    // The two values fill the places F_SystemCreateLayer uses for layer and persistence: -1 stands
    // for no layer, and true makes the system persistent.
    Result_Real(result, ParticleSystem_Create(-1, true));
}
QV_PARTICLE_SETTER(F_SystemDestroy) { ParticleSystem_Destroy(I(args, argc, 0)); }
QV_PARTICLE_BUILTIN(F_SystemExists) { Result_Real(result, ParticleSystem_Exists(I(args, argc, 0)) ? 1.0 : 0.0); }
QV_PARTICLE_SETTER(F_SystemClear) { ParticleSystem_Clear(I(args, argc, 0)); }
QV_PARTICLE_SETTER(F_SystemDrawOrder) { ParticleSystem_SetDrawOrder(I(args, argc, 0), B(args, argc, 1)); }
QV_PARTICLE_SETTER(F_SystemDepth) { ParticleSystem_SetDepth(I(args, argc, 0), F(args, argc, 1)); }
QV_PARTICLE_SETTER(F_SystemPosition)
{
    ParticleSystem_SetPosition(I(args, argc, 0), F(args, argc, 1), F(args, argc, 2));
}
QV_PARTICLE_SETTER(F_SystemAutoUpdate) { ParticleSystem_SetAutoUpdate(I(args, argc, 0), B(args, argc, 1)); }
QV_PARTICLE_SETTER(F_SystemAutoDraw) { ParticleSystem_SetAutoDraw(I(args, argc, 0), B(args, argc, 1)); }
QV_PARTICLE_SETTER(F_SystemUpdate) { ParticleSystem_Update(I(args, argc, 0)); }
// Draws at once whatever F_SystemAutoDraw has set, because ParticleSystem_Draw does not look at
// that setting.
QV_PARTICLE_SETTER(F_SystemDrawIt) { ParticleSystem_Draw(I(args, argc, 0)); }

// The layer an argument names in the target room: by name for a string, else by id; -1 none.
int32_t LayerArg(const RValue* args, int32_t argc, int32_t i)
{
    // The bound is tested before args[i] is touched, because this line reads the array directly
    // and not through a getter. A name is looked up with id -1 and an id with a null name, so a
    // lookup carries one key. A missing argument takes the id path.
    if (i < argc && args[i].Kind() == VALUE_STRING) return ParticleLayer_Find(Arg_GetString(args, argc, i), -1);
    return ParticleLayer_Find(nullptr, I(args, argc, i));
}

QV_PARTICLE_BUILTIN(F_SystemCreateLayer)
{
    const int32_t layer = LayerArg(args, argc, 0);
    // Persistence counts only with exactly two arguments; with any other number the system is not
    // persistent. The test is needed because this built-in is registered without a fixed count.
    const bool persistent = argc == 2 && B(args, argc, 1);
    // An unknown layer has to be stopped here: passed on, -1 would ask ParticleSystem_Create for a
    // system without a layer. The script gets -1 and nothing is created.
    Result_Real(result, layer >= 0 ? ParticleSystem_Create(layer, persistent) : -1);
}
QV_PARTICLE_BUILTIN(F_SystemGetLayer) { Result_Real(result, ParticleSystem_GetLayer(I(args, argc, 0))); }
QV_PARTICLE_BUILTIN(F_SystemLayer)
{
    const int32_t system = I(args, argc, 0);
    const int32_t layer = LayerArg(args, argc, 1);
    // An unknown layer leaves the system where it is.
    if (layer >= 0) ParticleSystem_SetLayer(system, layer);
    // The answer is -1 also when the system moved.
    Result_Real(result, -1.0);
}

// ---- particles ----

QV_PARTICLE_SETTER(F_ParticlesCreate)
{
    // After the position come the particle type and then the number of particles.
    ParticleSystem_CreateParticles(I(args, argc, 0), F(args, argc, 1), F(args, argc, 2), I(args, argc, 3), I(args, argc, 4));
}
QV_PARTICLE_SETTER(F_ParticlesCreateColour)
{
    // The colour sits between type and number, so the number is at index 5 here and at index 4 in
    // the handler without a colour.
    ParticleSystem_CreateParticlesColour(I(args, argc, 0), F(args, argc, 1), F(args, argc, 2), I(args, argc, 3),
                                         I(args, argc, 4), I(args, argc, 5));
}
QV_PARTICLE_SETTER(F_ParticlesClear) { ParticleSystem_ClearParticles(I(args, argc, 0)); }
QV_PARTICLE_BUILTIN(F_ParticlesCount) { Result_Real(result, ParticleSystem_CountParticles(I(args, argc, 0))); }

// ---- emitters ----

QV_PARTICLE_BUILTIN(F_EmitterCreate) { Result_Real(result, ParticleEmitter_Create(I(args, argc, 0))); }
// An emitter is named by two ids, its system first and then the emitter. F_EmitterCreate takes the
// system alone and returns the second id.
QV_PARTICLE_SETTER(F_EmitterDestroy) { ParticleEmitter_Destroy(I(args, argc, 0), I(args, argc, 1)); }
QV_PARTICLE_SETTER(F_EmitterDestroyAll) { ParticleEmitter_DestroyAll(I(args, argc, 0)); }
QV_PARTICLE_BUILTIN(F_EmitterExists)
{
    Result_Real(result, ParticleEmitter_Exists(I(args, argc, 0), I(args, argc, 1)) ? 1.0 : 0.0);
}
QV_PARTICLE_SETTER(F_EmitterClear) { ParticleEmitter_Clear(I(args, argc, 0), I(args, argc, 1)); }
QV_PARTICLE_SETTER(F_EmitterRegion)
{
    // The four values at 2 to 5 are reals; the two after them are whole numbers and must keep the
    // integer getter.
    ParticleEmitter_Region(I(args, argc, 0), I(args, argc, 1), F(args, argc, 2), F(args, argc, 3), F(args, argc, 4),
                           F(args, argc, 5), I(args, argc, 6), I(args, argc, 7));
}
QV_PARTICLE_SETTER(F_EmitterBurst)
{
    ParticleEmitter_Burst(I(args, argc, 0), I(args, argc, 1), I(args, argc, 2), I(args, argc, 3));
}
QV_PARTICLE_SETTER(F_EmitterStream)
{
    ParticleEmitter_Stream(I(args, argc, 0), I(args, argc, 1), I(args, argc, 2), I(args, argc, 3));
}

// ---- effects ----

template <bool Below>
QV_PARTICLE_SETTER(F_EffectCreate)
{
    // Below is fixed at compile time, so one body serves both built-ins and the script passes only
    // kind, position, size and colour. Kind and size are not checked here: Effect_Create ignores
    // unknown kinds and maps odd sizes to the middle one.
    Effect_Create(Below, I(args, argc, 0), F(args, argc, 1), F(args, argc, 2), I(args, argc, 3), I(args, argc, 4));
}
void F_EffectClear(RValue*, CInstance*, CInstance*, int32_t, RValue*) { Effect_Clear(); }

#undef QV_PARTICLE_BUILTIN
#undef QV_PARTICLE_SETTER

}  // namespace

// Adds the group in three parts, because the layer functions in the middle depend on the mode.
void Particle_RegisterBuiltins()
{
    // The last column is the argument count, one more than the highest index the handler reads:
    // F_TypeOrientation reads up to index 5, so its row says 6. The color and colour spellings
    // share a handler, so a changed count has to be changed in both rows.
    static constexpr GraphicsBuiltin kTypes[] = {
        {"part_type_create", F_TypeCreate, 0},
        {"part_type_destroy", F_TypeDestroy, 1},
        {"part_type_exists", F_TypeExists, 1},
        {"part_type_clear", F_TypeClear, 1},
        {"part_type_shape", F_TypeShape, 2},
        {"part_type_sprite", F_TypeSprite, 5},
        {"part_type_size", F_TypeSize, 5},
        {"part_type_scale", F_TypeScale, 3},
        {"part_type_life", F_TypeLife, 3},
        {"part_type_step", F_TypeStep, 3},
        {"part_type_death", F_TypeDeath, 3},
        {"part_type_speed", F_TypeSpeed, 5},
        {"part_type_direction", F_TypeDirection, 5},
        {"part_type_orientation", F_TypeOrientation, 6},
        {"part_type_gravity", F_TypeGravity, 3},
        {"part_type_color_mix", F_TypeColourMix, 3},
        {"part_type_color_rgb", F_TypeColourRGB, 7},
        {"part_type_color_hsv", F_TypeColourHSV, 7},
        {"part_type_color1", F_TypeColour1, 2},
        {"part_type_color2", F_TypeColour2, 3},
        {"part_type_color3", F_TypeColour3, 4},
        {"part_type_colour_mix", F_TypeColourMix, 3},
        {"part_type_colour_rgb", F_TypeColourRGB, 7},
        {"part_type_colour_hsv", F_TypeColourHSV, 7},
        {"part_type_colour1", F_TypeColour1, 2},
        {"part_type_colour2", F_TypeColour2, 3},
        {"part_type_colour3", F_TypeColour3, 4},
        {"part_type_alpha1", F_TypeAlpha1, 2},
        {"part_type_alpha2", F_TypeAlpha2, 3},
        {"part_type_alpha3", F_TypeAlpha3, 4},
        {"part_type_blend", F_TypeBlend, 2},
        {"part_system_create", F_SystemCreate, 0},
        {"part_system_destroy", F_SystemDestroy, 1},
        {"part_system_exists", F_SystemExists, 1},
        {"part_system_clear", F_SystemClear, 1},
        {"part_system_draw_order", F_SystemDrawOrder, 2},
        {"part_system_depth", F_SystemDepth, 2},
        {"part_system_position", F_SystemPosition, 3},
        {"part_system_automatic_update", F_SystemAutoUpdate, 2},
        {"part_system_automatic_draw", F_SystemAutoDraw, 2},
        {"part_system_update", F_SystemUpdate, 1},
        {"part_system_drawit", F_SystemDrawIt, 1},
    };
    // The persistent argument of part_system_create_layer may be left out.
    static constexpr GraphicsBuiltin kLayers[] = {
        {"part_system_create_layer", F_SystemCreateLayer, -1},
        {"part_system_get_layer", F_SystemGetLayer, 1},
        {"part_system_layer", F_SystemLayer, 2},
    };
    // The two effect rows differ only in the template argument, true for below and false for
    // above.
    static constexpr GraphicsBuiltin kRest[] = {
        {"part_particles_create", F_ParticlesCreate, 5},
        {"part_particles_create_color", F_ParticlesCreateColour, 6},
        {"part_particles_create_colour", F_ParticlesCreateColour, 6},
        {"part_particles_clear", F_ParticlesClear, 1},
        {"part_particles_count", F_ParticlesCount, 1},
        {"part_emitter_create", F_EmitterCreate, 1},
        {"part_emitter_destroy", F_EmitterDestroy, 2},
        {"part_emitter_destroy_all", F_EmitterDestroyAll, 1},
        {"part_emitter_exists", F_EmitterExists, 2},
        {"part_emitter_clear", F_EmitterClear, 2},
        {"part_emitter_region", F_EmitterRegion, 8},
        {"part_emitter_burst", F_EmitterBurst, 4},
        {"part_emitter_stream", F_EmitterStream, 4},
        {"effect_create_below", F_EffectCreate<true>, 5},
        {"effect_create_above", F_EffectCreate<false>, 5},
        {"effect_clear", F_EffectClear, 0},
    };
    Graphics_AddBuiltins(kTypes);
    // The mode is asked once, at registration, so it must be settled before this function runs.
    // Outside layer mode the three layer names are not added at all.
    if (GR_D3D_LayerMode()) Graphics_AddBuiltins(kLayers);
    Graphics_AddBuiltins(kRest);
}
