/*
 * Keeps two copies of the render and sampler states, requested and applied, with a dirty bit per
 * state that decides what the next send passes to the sink. Setters write the requested copy,
 * ApplyDirty sends the marked states and copies them to the applied side, and the snapshot stack
 * saves requested values and restores them through the same setters. The Graphics_ functions turn
 * blend, lighting, filter, repeat and fog settings into such writes. One static cache holds it
 * all, filled with defaults during static initialisation.
 */
#include "gfx/RenderState.h"

#include <cstring>

#include "platform/Console.h"
#include "platform/HookRegistry.h"
#include "platform/Numeric.h"
#include "render/RenderBackend.h"
#include "render/WindowState.h"
#include "value/ValueBuffer.h"

namespace {

// Float states travel in 32-bit words, so the bit pattern is copied and the number is not
// converted: 16.0f becomes 0x41800000.
uint32_t FloatBits(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

// Defaults by index; state 0 is never written, not even here.
const uint32_t kRenderDefaults[kRenderStateCount] = {
    0, 0, 3, 2, 1, 0, 5, 6, 0, 4, 0, 5, 1, 0, 0, 0, 1, FloatBits(0.0f), FloatBits(1.0f), 0, 0, 0, 0, 3, 15, 0, 1, 1, 1, 8,
    0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 5, 6};
// One stage's ten values in SamplerStateId order, repeated for all eight stages. The filter and
// address entries must agree with the true and false that SetDefaults puts in g_interpolation and
// g_repeat.
const uint32_t kSamplerDefaults[kSamplerStatesPerStage] = {1, 1, 1, 1, 1, FloatBits(0.0f), FloatBits(16.0f), FloatBits(0.0f),
                                                           16, 2};

struct Snapshot {
    uint32_t render[kRenderStateCount];
    uint32_t sampler[kSamplerSlotCount];
};

// The 36 render states fit one dirty word; the 80 sampler slots need two, slots 0 to 63 in the
// first and 64 to 79 in the second.
struct Cache {
    uint64_t renderDirty = 0;
    uint64_t samplerDirty[2] = {0, 0};
    uint32_t appliedRender[kRenderStateCount] = {};
    uint32_t appliedSampler[kSamplerSlotCount] = {};
    uint32_t requestedRender[kRenderStateCount] = {};
    uint32_t requestedSampler[kSamplerSlotCount] = {};
    uint64_t anyDirty = 0;
    Snapshot stack[kStateStackDepth];
    int32_t depth = 0;
};

Cache g_cache;

constexpr RenderStateSink kBackendSink{GR_D3D_SetRenderState, GR_D3D_SetSamplerState};
constinit RenderStateSink g_sink = kBackendSink;

constexpr const char* kSinkSeam = "a test seam: the states go to the back end's own setters by default";
const HookTable kRenderStateSink("RenderStateSink",
                                 {HookSlot{"setRenderState", [] { return g_sink.setRenderState != GR_D3D_SetRenderState; }, kSinkSeam},
                                  HookSlot{"setSamplerState", [] { return g_sink.setSamplerState != GR_D3D_SetSamplerState; }, kSinkSeam}});

// These flags record the last Graphics_ call, not the sampler states themselves: a direct
// SetSamplerState or a Pop leaves them unchanged.
bool g_interpolation[kSamplerStages];
bool g_repeat[kSamplerStages];
struct SavedFog {
    bool enabled = false;
    uint32_t colour = 0;
    float start = 0.0f, end = 1.0f;
};
SavedFog g_fog;

// Folds the sampler words into bit 0, which render state 0 also uses, so only zero or non-zero has
// a meaning here.
void UpdateAnyDirty()
{
    g_cache.anyDirty = g_cache.renderDirty | ((g_cache.samplerDirty[0] | g_cache.samplerDirty[1]) != 0 ? 1u : 0u);
}

void SetBit(uint64_t* words, int slot, bool on)
{
    const uint64_t bit = uint64_t{1} << (slot & 63);
    if (on) words[slot >> 6] |= bit;
    else words[slot >> 6] &= ~bit;
}

struct DefaultsAtStart {
    DefaultsAtStart() { RenderStateManager::SetDefaults(); }
};
// Must stay below the tables and globals above: they are initialised in order of declaration, and
// kRenderDefaults calls FloatBits, so it may be filled only at run time.
DefaultsAtStart g_defaultsAtStart;

}  // namespace

// Makes both copies equal yet marks everything dirty, so the next ApplyDirty has the full set to
// send. The snapshot stack and its depth are not touched.
void RenderStateManager::SetDefaults()
{
    // State 0 keeps whatever it holds.
    for (int i = 1; i < kRenderStateCount; ++i) g_cache.appliedRender[i] = kRenderDefaults[i];
    for (int slot = 0; slot < kSamplerSlotCount; ++slot) g_cache.appliedSampler[slot] = kSamplerDefaults[slot % kSamplerStatesPerStage];
    std::memcpy(g_cache.requestedRender, g_cache.appliedRender, sizeof g_cache.appliedRender);
    std::memcpy(g_cache.requestedSampler, g_cache.appliedSampler, sizeof g_cache.appliedSampler);
    g_cache.renderDirty = (uint64_t{1} << kRenderStateCount) - 1;
    g_cache.samplerDirty[0] = ~uint64_t{0};
    g_cache.samplerDirty[1] = (uint64_t{1} << (kSamplerSlotCount - 64)) - 1;
    UpdateAnyDirty();
    for (int i = 0; i < kSamplerStages; ++i) {
        g_interpolation[i] = true;
        g_repeat[i] = false;
    }
    g_fog = SavedFog{};
}

// The index must be 0 to 35; nothing checks it here. Asking for the value already applied
// withdraws a pending send: with 5 applied, a request for 2 sets the bit and a following request
// for 5 clears it.
void RenderStateManager::SetRenderState(int index, uint32_t value)
{
    if (value == g_cache.requestedRender[index]) return;
    const uint64_t bit = uint64_t{1} << index;
    if (value != g_cache.appliedRender[index]) g_cache.renderDirty |= bit;
    else g_cache.renderDirty &= ~bit;
    g_cache.requestedRender[index] = value;
    UpdateAnyDirty();
}

void RenderStateManager::SetSamplerState(int stage, int state, uint32_t value)
{
    const int slot = stage * kSamplerStatesPerStage + state;
    if (value == g_cache.requestedSampler[slot]) return;
    SetBit(g_cache.samplerDirty, slot, value != g_cache.appliedSampler[slot]);
    g_cache.requestedSampler[slot] = value;
    UpdateAnyDirty();
}

// Gives the requested value, so a caller reads back its own write before it is sent. An index out
// of range gives 0, which a valid state can also hold.
uint32_t RenderStateManager::GetRenderState(int index)
{
    return index >= 0 && index < kRenderStateCount ? g_cache.requestedRender[index] : 0;
}

uint32_t RenderStateManager::GetSamplerState(int stage, int state)
{
    if (stage < 0 || stage >= kSamplerStages || state < 0 || state >= kSamplerStatesPerStage) return 0;
    return g_cache.requestedSampler[stage * kSamplerStatesPerStage + state];
}

uint32_t RenderStateManager::GetAppliedSamplerState(int stage, int state)
{
    if (stage < 0 || stage >= kSamplerStages || state < 0 || state >= kSamplerStatesPerStage) return 0;
    return g_cache.appliedSampler[stage * kSamplerStatesPerStage + state];
}

void RenderStateManager::ApplyDirty()
{
    if (g_cache.renderDirty != 0) {
        for (int i = 0; i < kRenderStateCount; ++i) {
            if ((g_cache.renderDirty >> i & 1) == 0) continue;
            g_sink.setRenderState(i, g_cache.requestedRender[i]);
            g_cache.appliedRender[i] = g_cache.requestedRender[i];
        }
        g_cache.renderDirty = 0;
    }
    if ((g_cache.samplerDirty[0] | g_cache.samplerDirty[1]) != 0) {
        for (int slot = 0; slot < kSamplerSlotCount; ++slot) {
            if ((g_cache.samplerDirty[slot >> 6] >> (slot & 63) & 1) == 0) continue;
            g_sink.setSamplerState(slot / kSamplerStatesPerStage, slot % kSamplerStatesPerStage, g_cache.requestedSampler[slot]);
            g_cache.appliedSampler[slot] = g_cache.requestedSampler[slot];
        }
        g_cache.samplerDirty[0] = g_cache.samplerDirty[1] = 0;
    }
    g_cache.anyDirty = 0;
}

// For a device that may have lost its states: the applied copy can't be relied on then, so the
// comparison is bypassed and all states are sent, index 0 included.
void RenderStateManager::ForceApplyAll()
{
    g_cache.renderDirty = (uint64_t{1} << kRenderStateCount) - 1;
    g_cache.samplerDirty[0] = ~uint64_t{0};
    g_cache.samplerDirty[1] = (uint64_t{1} << (kSamplerSlotCount - 64)) - 1;
    UpdateAnyDirty();
    ApplyDirty();
}

void RenderStateManager::Push()
{
    if (g_cache.depth == kStateStackDepth) {
        DebugConsole->Output("GPU state stack has run out of space\n");
        return;
    }
    Snapshot& level = g_cache.stack[g_cache.depth];
    std::memcpy(level.render, g_cache.requestedRender, sizeof level.render);
    std::memcpy(level.sampler, g_cache.requestedSampler, sizeof level.sampler);
    ++g_cache.depth;
}

void RenderStateManager::Pop()
{
    if (g_cache.depth > 0) {
        --g_cache.depth;
    } else {
        DebugConsole->Output("Attempting to drop below bottom of GPU state stack\n");
    }
    const Snapshot level = g_cache.stack[g_cache.depth];
    // Restoring through the setters, not by copying the arrays, keeps the dirty bits right: a
    // state that already matches the applied copy is not sent again.
    for (int i = 0; i < kRenderStateCount; ++i) SetRenderState(i, level.render[i]);
    for (int stage = 0; stage < kSamplerStages; ++stage)
        for (int state = 0; state < kSamplerStatesPerStage; ++state)
            SetSamplerState(stage, state, level.sampler[stage * kSamplerStatesPerStage + state]);
}

void RenderStateManager::WriteRenderStates(IValueBuffer* buffer)
{
    if (buffer == nullptr) return;
    for (int i = 1; i < kRenderStateCount; ++i) buffer->WriteS32(static_cast<int32_t>(g_cache.requestedRender[i]));
}

const uint64_t* RenderStateManager::AnyDirtyWord() { return &g_cache.anyDirty; }
int RenderStateManager::StackDepth() { return g_cache.depth; }
// The struct is copied, so the caller's need not outlive the call. States still dirty go to the
// new receiver.
void RenderStateManager::SetSink(const RenderStateSink* sink) { g_sink = sink != nullptr ? *sink : kBackendSink; }

// A mode outside 1 to 3 gets the pair 5 and 6. The alpha factors receive the same pair as the
// colour factors: mode 3 writes 1 to states 6 and 34 and 4 to states 7 and 35.
void Graphics_SetBlendMode(int mode)
{
    uint32_t source = 5, destination = 6;
    switch (mode) {
    case 1: source = 5; destination = 2; break;
    case 2: source = 5; destination = 4; break;
    case 3: source = 1; destination = 4; break;
    default: break;
    }
    RenderStateManager::SetRenderState(RS_SRCBLEND, source);
    RenderStateManager::SetRenderState(RS_DESTBLEND, destination);
    RenderStateManager::SetRenderState(RS_SRCBLENDALPHA, source);
    RenderStateManager::SetRenderState(RS_DESTBLENDALPHA, destination);
}

void Graphics_SetLighting(bool on) { RenderStateManager::SetRenderState(RS_LIGHTING, on ? 1 : 0); }

void Graphics_SetTextureInterpolation(bool on)
{
    for (int stage = 0; stage < kSamplerStages; ++stage) {
        g_interpolation[stage] = on;
        RenderStateManager::SetSamplerState(stage, SS_MAGFILTER, on ? 1 : 0);
        RenderStateManager::SetSamplerState(stage, SS_MINFILTER, on ? 1 : 0);
    }
}

bool Graphics_GetTextureInterpolation() { return g_interpolation[0]; }

// The address states run opposite to the flag: repeat on writes 0, off writes 1.
void Graphics_SetTextureRepeat(bool on)
{
    for (int stage = 0; stage < kSamplerStages; ++stage) {
        g_repeat[stage] = on;
        RenderStateManager::SetSamplerState(stage, SS_ADDRESSU, on ? 0 : 1);
        RenderStateManager::SetSamplerState(stage, SS_ADDRESSV, on ? 0 : 1);
    }
}

bool Graphics_GetTextureRepeat() { return g_repeat[0]; }

// Remembers the settings even when fog is off, so Graphics_ResetDeviceState can replay them.
// Turning fog off writes the enable state alone; the other fog states keep their values.
void Graphics_SetFog(bool enable, uint32_t colour, int32_t start, int32_t end)
{
    g_fog.enabled = enable;
    g_fog.colour = colour | 0xFF000000u;
    // The cast keeps the low 16 bits: 40000 becomes 40000 - 65536 = -25536.
    g_fog.start = static_cast<float>(static_cast<int16_t>(start));
    g_fog.end = static_cast<float>(static_cast<int16_t>(end));
    if (enable) {
        RenderStateManager::SetRenderState(RS_FOGENABLE, 1);
        RenderStateManager::SetRenderState(RS_FOGMODE, 3);
        RenderStateManager::SetRenderState(RS_FOGCOLOR, g_fog.colour);
        RenderStateManager::SetRenderState(RS_FOGSTART, FloatBits(g_fog.start));
        RenderStateManager::SetRenderState(RS_FOGEND, FloatBits(g_fog.end));
    } else {
        RenderStateManager::SetRenderState(RS_FOGENABLE, 0);
    }
}

void Graphics_ResetDeviceState()
{
    if (!GR_D3D_DeviceExists()) return;
    GR_D3D_SetBatchTextureStage(0);
    GR_D3D_ResetStateBlocks();
    RenderStateManager::SetRenderState(RS_ALPHABLENDENABLE, 1);
    RenderStateManager::SetRenderState(RS_ZTESTENABLE, 0);
    // The saved start and end go back as integers, truncated and kept to 16 bits.
    const SavedFog fog = g_fog;
    Graphics_SetFog(fog.enabled, fog.colour, static_cast<int16_t>(Numeric_TruncToInt32(fog.start)),
                    static_cast<int16_t>(Numeric_TruncToInt32(fog.end)));
    GR_D3D_SetTexture(GR_D3D_GetBatchTextureStage(), nullptr);
    Graphics_SetTextureInterpolation(g_GameWindowState.interpolate);
    GR_D3D_Flush();
    GR_D3D_OnDisplayReset();
    Graphics_SetTextureRepeat(g_repeat[0]);
    // Comes last so that the requests made above go out with the rest.
    RenderStateManager::ForceApplyAll();
}
