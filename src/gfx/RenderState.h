// The render-state cache: every render and sampler state that scripts or the engine change
// goes through it. Callers write requested values; the cache remembers what was last sent to
// the back end and sends only what differs, once per batch flush. On top sits the GPU state
// stack of 32 complete snapshots.
#pragma once

#include <cstdint>

class IValueBuffer;

constexpr int kRenderStateCount = 36;
constexpr int kSamplerStages = 8;
constexpr int kSamplerStatesPerStage = 10;
constexpr int kSamplerSlotCount = kSamplerStages * kSamplerStatesPerStage;
constexpr int kStateStackDepth = 32;

// Render states by index.
enum RenderStateId : int {
    RS_ZTESTENABLE = 1,
    RS_FILLMODE = 2,
    RS_SHADEMODE = 3,
    RS_ZWRITEENABLE = 4,
    RS_ALPHATESTENABLE = 5,
    RS_SRCBLEND = 6,
    RS_DESTBLEND = 7,
    RS_CULLMODE = 8,
    RS_ZFUNC = 9,
    RS_ALPHAREF = 10,
    RS_ALPHAFUNC = 11,
    RS_ALPHABLENDENABLE = 12,
    RS_FOGENABLE = 13,
    RS_FOGCOLOR = 15,
    RS_FOGMODE = 16,
    RS_FOGSTART = 17,
    RS_FOGEND = 18,
    RS_LIGHTING = 21,
    RS_COLORWRITEENABLE = 24,
    RS_STENCILENABLE = 25,
    RS_STENCILFAIL = 26,
    RS_STENCILZFAIL = 27,
    RS_STENCILPASS = 28,
    RS_STENCILFUNC = 29,
    RS_STENCILREF = 30,
    RS_STENCILMASK = 31,
    RS_STENCILWRITEMASK = 32,
    RS_SEPARATEALPHABLENDENABLE = 33,
    RS_SRCBLENDALPHA = 34,
    RS_DESTBLENDALPHA = 35,
};

// Sampler states of each stage.
enum SamplerStateId : int {
    SS_MAGFILTER = 0,
    SS_MINFILTER = 1,
    SS_ADDRESSU = 2,
    SS_ADDRESSV = 3,
    SS_MIPFILTER = 4,
    SS_MINMIP = 5,
    SS_MAXMIP = 6,
    SS_MIPBIAS = 7,
    SS_MAXANISO = 8,
    SS_MIPENABLE = 9,
};

// Where ApplyDirty sends the states: the back end's two setters unless a test records them.
struct RenderStateSink {
    void (*setRenderState)(int state, uint32_t value);
    void (*setSamplerState)(int stage, int state, uint32_t value);
};

class RenderStateManager {
public:
    static void SetDefaults();
    static void SetRenderState(int index, uint32_t value);
    static void SetSamplerState(int stage, int state, uint32_t value);
    static uint32_t GetRenderState(int index);
    static uint32_t GetSamplerState(int stage, int state);
    static uint32_t GetAppliedSamplerState(int stage, int state);
    static void ApplyDirty();
    static void ForceApplyAll();
    static void Push();
    static void Pop();
    // The requested values of states 1 to 35, four bytes each, in index order.
    static void WriteRenderStates(IValueBuffer* buffer);
    // The any-dirty word the back end's vertex allocator reads.
    static const uint64_t* AnyDirtyWord();
    static int StackDepth();
    // Replaces the receiver of ApplyDirty; null restores the back end.
    static void SetSink(const RenderStateSink* sink);
};

// Blend modes of the script constants bm_normal 0, bm_add 1, bm_max 2, bm_subtract 3.
void Graphics_SetBlendMode(int mode);
void Graphics_SetLighting(bool on);
void Graphics_SetTextureInterpolation(bool on);
bool Graphics_GetTextureInterpolation();
void Graphics_SetTextureRepeat(bool on);
bool Graphics_GetTextureRepeat();
// Start and end are 16-bit signed integers.
void Graphics_SetFog(bool enable, uint32_t colour, int32_t start, int32_t end);
// After the device is created and after a display reset: every state sent again.
void Graphics_ResetDeviceState();
