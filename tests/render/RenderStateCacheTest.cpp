// The render-state cache: what reaches the back end's setters and when, the GPU state stack,
// and the helpers that set groups of states.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gfx/RenderState.h"
#include "render/RenderBackend.h"
#include "render/WindowState.h"
#include "support/ConsoleCapture.h"
#include "support/OffscreenDevice.h"
#include "value/ValueBuffer.h"

namespace {

// One state as ApplyDirty sent it: stage -1 for a render state.
struct Sent {
    int stage, state;
    uint32_t value;
    // Member-wise equality lets whole vectors of Sent be compared in one EXPECT_EQ, so a wrong
    // order or an extra entry fails as surely as a wrong value.
    bool operator==(const Sent&) const = default;
};
// Filled in the order of the sink's calls and shared by all tests here. Nothing trims it by
// itself: SetUp and Flush empty it, and a test that triggers sends in another way clears it first.
std::vector<Sent> g_sent;

void RecordRender(int state, uint32_t value) { g_sent.push_back({-1, state, value}); }
void RecordSampler(int stage, int state, uint32_t value) { g_sent.push_back({stage, state, value}); }
// Has static lifetime, so the pointer given to SetSink stays valid for as long as the cache may
// call through it.
const RenderStateSink kRecorder{RecordRender, RecordSampler};

// Float states travel through the same uint32_t setters as the others, so they are compared by bit
// pattern: 1.0f becomes 0x3F800000. The memcpy copies the bytes without a numeric conversion,
// which would give 1.
uint32_t Bits(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

// The defaults of the two tables, written out independently of the cache.
const uint32_t kRenderDefaults[36] = {0, 0, 3, 2, 1, 0, 5, 6, 0, 4, 0, 5, 1, 0, 0, 0, 1, Bits(0.0f), Bits(1.0f), 0, 0, 0, 0, 3,
                                      15, 0, 1, 1, 1, 8, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 5, 6};
// One stage's ten values, the same for all eight stages. Tests number the slots as stage * 10 +
// state, so slot 78 is state 8 of stage 7 and its default is 16.
const uint32_t kSamplerDefaults[10] = {1, 1, 1, 1, 1, Bits(0.0f), Bits(16.0f), Bits(0.0f), 16, 2};

// Puts a recorder in place of the back end's setters and starts each test with the defaults both
// requested and applied, so that whatever a test finds in g_sent comes from its own changes.
class RenderStateCache : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The sink goes in before ApplyDirty, so the defaults sent during set-up reach the
        // recorder.
        RenderStateManager::SetSink(&kRecorder);
        RenderStateManager::SetDefaults();
        // SetDefaults leaves every state pending. Without this flush the first Flush of a test
        // would return all 116 states along with the one under test.
        RenderStateManager::ApplyDirty();
        while (RenderStateManager::StackDepth() > 0) RenderStateManager::Pop();
        g_sent.clear();
    }
    void TearDown() override
    {
        RenderStateManager::SetSink(nullptr);
        RenderStateManager::SetDefaults();
    }
    // The tests compare this word with zero and nothing else, so they don't depend on which bit
    // stands for which state.
    static uint64_t AnyDirty() { return *RenderStateManager::AnyDirtyWord(); }
    // Returns what this one flush sent, as a copy that later flushes can't alter. An empty result
    // means that no state was pending.
    static std::vector<Sent> Flush()
    {
        g_sent.clear();
        RenderStateManager::ApplyDirty();
        return g_sent;
    }
};

// The values are already applied by SetUp, yet all are sent again: SetDefaults marks every state
// pending without regard to what was applied. The total is 36 render states plus 8 stages of 10
// sampler states, 116.
TEST_F(RenderStateCache, SetDefaultsSendsEveryRenderStateThenEverySamplerSlotInOrder)
{
    RenderStateManager::SetDefaults();
    EXPECT_NE(AnyDirty(), 0u);
    const std::vector<Sent> sent = Flush();
    ASSERT_EQ(sent.size(), 36u + 80u);
    for (int i = 0; i < 36; ++i) EXPECT_EQ(sent[i], (Sent{-1, i, kRenderDefaults[i]})) << "render state " << i;
    // Sampler entries follow the 36 render states, so slot 47 is entry 83 and must be stage 4,
    // state 7.
    for (int slot = 0; slot < 80; ++slot)
        EXPECT_EQ(sent[36 + slot], (Sent{slot / 10, slot % 10, kSamplerDefaults[slot % 10]})) << "slot " << slot;
    EXPECT_EQ(AnyDirty(), 0u);
    EXPECT_TRUE(Flush().empty());
}

TEST_F(RenderStateCache, ForceApplyAllSendsEveryStateOnceWithTheRequestedValues)
{
    RenderStateManager::SetRenderState(RS_ZFUNC, 2);
    RenderStateManager::SetSamplerState(7, SS_MAXANISO, 4);
    g_sent.clear();
    RenderStateManager::ForceApplyAll();
    ASSERT_EQ(g_sent.size(), 116u);
    // Entry 9 is RS_ZFUNC, whose requested 2 replaces the default 4 although no ordinary flush
    // came before.
    EXPECT_EQ(g_sent[9], (Sent{-1, 9, 2u}));
    EXPECT_EQ(g_sent.back(), (Sent{7, 9, 2u}));
    // 36 + 78 is stage 7, state 8, the changed anisotropy. The entry after it is the last and
    // still has its default 2, so the change did not spill into its neighbour.
    EXPECT_EQ(g_sent[36 + 78], (Sent{7, 8, 4u}));
    EXPECT_EQ(AnyDirty(), 0u);
    EXPECT_TRUE(Flush().empty());
}

TEST_F(RenderStateCache, SettingTheRequestedValueAgainChangesNothing)
{
    // 5 and 16.0 are the defaults that SetUp applied, so neither call may mark anything.
    RenderStateManager::SetRenderState(RS_SRCBLEND, 5);
    RenderStateManager::SetSamplerState(3, SS_MAXMIP, Bits(16.0f));
    EXPECT_EQ(AnyDirty(), 0u);
    EXPECT_TRUE(Flush().empty());
    // A pending change stays pending, once, when it is requested a second time.
    RenderStateManager::SetRenderState(RS_SRCBLEND, 2);
    RenderStateManager::SetRenderState(RS_SRCBLEND, 2);
    EXPECT_EQ(Flush(), (std::vector<Sent>{{-1, RS_SRCBLEND, 2u}}));
}

// Setting a state must compare with the applied value and take the pending mark away again when
// they match; a cache that only ever adds marks would fail here.
TEST_F(RenderStateCache, AStateSetAwayAndBackBeforeAFlushSendsNothing)
{
    for (int index = 0; index < 36; ++index) {
        const uint32_t applied = RenderStateManager::GetRenderState(index);
        // For the two defaults of 0xFFFFFFFF the addition wraps to 0, which still differs from the
        // applied value.
        RenderStateManager::SetRenderState(index, applied + 1);
        EXPECT_NE(AnyDirty(), 0u) << "render state " << index;
        RenderStateManager::SetRenderState(index, applied);
        EXPECT_EQ(AnyDirty(), 0u) << "render state " << index;
    }
    for (int slot = 0; slot < 80; ++slot) {
        const int stage = slot / 10, state = slot % 10;
        const uint32_t applied = RenderStateManager::GetSamplerState(stage, state);
        RenderStateManager::SetSamplerState(stage, state, applied + 7);
        EXPECT_NE(AnyDirty(), 0u) << "slot " << slot;
        RenderStateManager::SetSamplerState(stage, state, applied);
        EXPECT_EQ(AnyDirty(), 0u) << "slot " << slot;
    }
    EXPECT_TRUE(Flush().empty());
}

TEST_F(RenderStateCache, SamplerSlotsEitherSideOfEachWordBoundaryKeepTheirOwnBits)
{
    // Two slots changed, one of them put back: only the other is sent.
    const struct {
        // Eighty slots don't fit in one 64-bit word. The pairs sit on both sides of the 32-bit and
        // 64-bit edges and at the two ends, each edge tried in both directions, so a mark cleared
        // in the wrong word or at the wrong position shows up.
        int kept, restored;
    } cases[] = {{31, 32}, {32, 31}, {63, 64}, {64, 63}, {62, 63}, {0, 79}, {79, 0}, {63, 0}, {64, 79}};
    for (const auto& c : cases) {
        // Read afresh for each case because the flush below leaves the kept slot changed. Slot 31
        // goes from 1 to 4 in the first case, so the second case moves it from 4 to 7 and back to
        // 4.
        const uint32_t keptValue = RenderStateManager::GetSamplerState(c.kept / 10, c.kept % 10);
        const uint32_t restoredValue = RenderStateManager::GetSamplerState(c.restored / 10, c.restored % 10);
        RenderStateManager::SetSamplerState(c.kept / 10, c.kept % 10, keptValue + 3);
        RenderStateManager::SetSamplerState(c.restored / 10, c.restored % 10, restoredValue + 3);
        RenderStateManager::SetSamplerState(c.restored / 10, c.restored % 10, restoredValue);
        EXPECT_NE(AnyDirty(), 0u) << c.kept << "/" << c.restored;
        EXPECT_EQ(Flush(), (std::vector<Sent>{{c.kept / 10, c.kept % 10, keptValue + 3}})) << c.kept << "/" << c.restored;
        EXPECT_EQ(RenderStateManager::GetAppliedSamplerState(c.kept / 10, c.kept % 10), keptValue + 3);
    }
}

TEST_F(RenderStateCache, ARenderStateSetBackClearsOnlyItsOwnBit)
{
    // States 1 and 35 lie on different sides of bit 32, so clearing the first must not disturb the
    // mark of the second.
    RenderStateManager::SetRenderState(RS_ZTESTENABLE, 1);
    RenderStateManager::SetRenderState(RS_DESTBLENDALPHA, 2);
    RenderStateManager::SetRenderState(RS_ZTESTENABLE, 0);
    EXPECT_EQ(Flush(), (std::vector<Sent>{{-1, RS_DESTBLENDALPHA, 2u}}));
}

TEST_F(RenderStateCache, ChangesAreSentInIndexOrderRenderStatesFirst)
{
    // The calls are made out of index order on purpose. The sampler changes are slots 52 and 0,
    // and the render states 35 and 1; the flush sorts them by index, not by time of request.
    RenderStateManager::SetSamplerState(5, SS_ADDRESSU, 0);
    RenderStateManager::SetRenderState(RS_DESTBLENDALPHA, 1);
    RenderStateManager::SetSamplerState(0, SS_MAGFILTER, 0);
    RenderStateManager::SetRenderState(RS_ZTESTENABLE, 1);
    EXPECT_EQ(Flush(), (std::vector<Sent>{{-1, 1, 1u}, {-1, 35, 1u}, {0, 0, 0u}, {5, 2, 0u}}));
}

TEST_F(RenderStateCache, GettersAnswerZeroOutOfRange)
{
    // A non-zero value in the last state makes its answer distinct from the zero given for index
    // 36.
    RenderStateManager::SetRenderState(RS_DESTBLENDALPHA, 9);
    EXPECT_EQ(RenderStateManager::GetRenderState(35), 9u);
    EXPECT_EQ(RenderStateManager::GetRenderState(36), 0u);
    EXPECT_EQ(RenderStateManager::GetRenderState(-1), 0u);
    EXPECT_EQ(RenderStateManager::GetSamplerState(7, 9), 2u);
    EXPECT_EQ(RenderStateManager::GetSamplerState(8, 0), 0u);
    // Stage 0, state 10 would land on slot 10 if only the combined index were checked, and that
    // slot holds 1. The zero shows that the state number has its own limit.
    EXPECT_EQ(RenderStateManager::GetSamplerState(0, 10), 0u);
    EXPECT_EQ(RenderStateManager::GetAppliedSamplerState(7, 8), 16u);
    EXPECT_EQ(RenderStateManager::GetAppliedSamplerState(8, 0), 0u);
    EXPECT_EQ(RenderStateManager::GetAppliedSamplerState(-1, 0), 0u);
    // The requested value is what the getters answer; the applied one follows at the flush.
    RenderStateManager::SetSamplerState(7, SS_MAXANISO, 2);
    EXPECT_EQ(RenderStateManager::GetSamplerState(7, SS_MAXANISO), 2u);
    EXPECT_EQ(RenderStateManager::GetAppliedSamplerState(7, SS_MAXANISO), 16u);
    Flush();
    EXPECT_EQ(RenderStateManager::GetAppliedSamplerState(7, SS_MAXANISO), 2u);
}

TEST_F(RenderStateCache, TheStackHoldsThirtyTwoLevelsAndTheThirtyThirdPushIsRefused)
{
    DebugConsoleCapture console;
    for (int level = 0; level < 32; ++level) {
        // Each level stores its own number, so a value read after a pop tells which level was
        // restored. Level 31 writes its bias to stage 31 % 8 = 7, level 30 to stage 6.
        RenderStateManager::SetRenderState(RS_ALPHAREF, static_cast<uint32_t>(level));
        RenderStateManager::SetSamplerState(level % 8, SS_MIPBIAS, static_cast<uint32_t>(level));
        RenderStateManager::Push();
    }
    EXPECT_EQ(RenderStateManager::StackDepth(), 32);
    EXPECT_EQ(console.Text(), "");
    // 99 must never come back: the refused push neither saves it nor raises the depth, so the next
    // pop restores 31.
    RenderStateManager::SetRenderState(RS_ALPHAREF, 99);
    RenderStateManager::Push();
    EXPECT_EQ(console.Text(), "GPU state stack has run out of space\n");
    EXPECT_EQ(RenderStateManager::StackDepth(), 32);
    RenderStateManager::Pop();
    EXPECT_EQ(RenderStateManager::StackDepth(), 31);
    EXPECT_EQ(RenderStateManager::GetRenderState(RS_ALPHAREF), 31u);
    EXPECT_EQ(RenderStateManager::GetSamplerState(7, SS_MIPBIAS), 31u);
    RenderStateManager::Pop();
    EXPECT_EQ(RenderStateManager::GetRenderState(RS_ALPHAREF), 30u);
    EXPECT_EQ(RenderStateManager::GetSamplerState(6, SS_MIPBIAS), 30u);
}

TEST_F(RenderStateCache, APopAtTheBottomIsReportedAndRestoresLevelZero)
{
    RenderStateManager::SetRenderState(RS_CULLMODE, 2);
    RenderStateManager::Push();
    RenderStateManager::SetRenderState(RS_CULLMODE, 1);
    RenderStateManager::Pop();
    EXPECT_EQ(RenderStateManager::GetRenderState(RS_CULLMODE), 2u);
    // Capturing starts after the matched pop, so the text compared belongs to the extra pop alone.
    DebugConsoleCapture console;
    RenderStateManager::SetRenderState(RS_CULLMODE, 0);
    // The depth is already 0 and stays there, but the values saved by the first push are still in
    // level 0 and are restored once more, turning 0 back into 2.
    RenderStateManager::Pop();
    EXPECT_EQ(console.Text(), "Attempting to drop below bottom of GPU state stack\n");
    EXPECT_EQ(RenderStateManager::StackDepth(), 0);
    EXPECT_EQ(RenderStateManager::GetRenderState(RS_CULLMODE), 2u);
}

TEST_F(RenderStateCache, APopDirtiesOnlyWhatDiffersFromTheAppliedValues)
{
    RenderStateManager::Push();
    RenderStateManager::SetRenderState(RS_ZFUNC, 7);
    RenderStateManager::SetSamplerState(2, SS_ADDRESSV, 0);
    // Makes 7 and 0 the applied values. Without this flush the pop would merely cancel two pending
    // changes and there would be nothing to send.
    Flush();
    RenderStateManager::SetRenderState(RS_FOGENABLE, 1);  // pending, undone by the pop
    RenderStateManager::Pop();
    EXPECT_EQ(Flush(), (std::vector<Sent>{{-1, RS_ZFUNC, 4u}, {2, SS_ADDRESSV, 1u}}));
}

TEST_F(RenderStateCache, BlendModesSetTheColourAndAlphaFactorsAlike)
{
    const struct {
        int mode;
        uint32_t source, destination;
    } cases[] = {{0, 5, 6}, {1, 5, 2}, {2, 5, 4}, {3, 1, 4}, {7, 5, 6}, {-1, 5, 6}, {4, 5, 6}};
    // Set away from the modes' own concern and checked after every case, to show that choosing a
    // blend mode leaves this switch alone.
    RenderStateManager::SetRenderState(RS_SEPARATEALPHABLENDENABLE, 1);
    for (const auto& c : cases) {
        // Mode 3 gives the factors 1 and 4. Starting from it, the unlisted modes 7, -1 and 4 must
        // really set 5 and 6; otherwise they could pass on values left by the case before.
        Graphics_SetBlendMode(3);
        Graphics_SetBlendMode(c.mode);
        EXPECT_EQ(RenderStateManager::GetRenderState(RS_SRCBLEND), c.source) << "mode " << c.mode;
        EXPECT_EQ(RenderStateManager::GetRenderState(RS_DESTBLEND), c.destination) << "mode " << c.mode;
        EXPECT_EQ(RenderStateManager::GetRenderState(RS_SRCBLENDALPHA), c.source) << "mode " << c.mode;
        EXPECT_EQ(RenderStateManager::GetRenderState(RS_DESTBLENDALPHA), c.destination) << "mode " << c.mode;
        EXPECT_EQ(RenderStateManager::GetRenderState(RS_SEPARATEALPHABLENDENABLE), 1u);
    }
}

TEST_F(RenderStateCache, FogKeepsSixteenBitDistancesAndAnOpaqueColour)
{
    const struct {
        int32_t start, end;
        float savedStart, savedEnd;
    } cases[] = {{70000, 100, 4464.0f, 100.0f}, {-1, 65536, -1.0f, 0.0f}, {32768, 32767, -32768.0f, 32767.0f}};
    // Distances are cut to signed 16 bits and then stored as floats: 70000 - 65536 = 4464, 65536
    // becomes 0 and 32768 becomes -32768. The colour gets 0xFF as its top byte.
    for (const auto& c : cases) {
        Graphics_SetFog(true, 0x123456u, c.start, c.end);
        EXPECT_EQ(RenderStateManager::GetRenderState(RS_FOGENABLE), 1u);
        EXPECT_EQ(RenderStateManager::GetRenderState(RS_FOGMODE), 3u);
        EXPECT_EQ(RenderStateManager::GetRenderState(RS_FOGCOLOR), 0xFF123456u);
        EXPECT_EQ(RenderStateManager::GetRenderState(RS_FOGSTART), Bits(c.savedStart)) << c.start;
        EXPECT_EQ(RenderStateManager::GetRenderState(RS_FOGEND), Bits(c.savedEnd)) << c.end;
    }
    // Fog off touches state 13 alone.
    Graphics_SetFog(false, 0x00FF00u, 1, 2);
    EXPECT_EQ(RenderStateManager::GetRenderState(RS_FOGENABLE), 0u);
    EXPECT_EQ(RenderStateManager::GetRenderState(RS_FOGCOLOR), 0xFF123456u);
    // Still the start of the last case above; the 1 passed with fog off is not put into the state.
    EXPECT_EQ(RenderStateManager::GetRenderState(RS_FOGSTART), Bits(-32768.0f));
    EXPECT_EQ(RenderStateManager::GetRenderState(RS_FOGMODE), 3u);
}

TEST_F(RenderStateCache, RepeatAndInterpolationSetEveryStage)
{
    Graphics_SetTextureRepeat(true);
    Graphics_SetTextureInterpolation(false);
    for (int stage = 0; stage < 8; ++stage) {
        EXPECT_EQ(RenderStateManager::GetSamplerState(stage, SS_ADDRESSU), 0u) << stage;
        EXPECT_EQ(RenderStateManager::GetSamplerState(stage, SS_ADDRESSV), 0u) << stage;
        EXPECT_EQ(RenderStateManager::GetSamplerState(stage, SS_MAGFILTER), 0u) << stage;
        EXPECT_EQ(RenderStateManager::GetSamplerState(stage, SS_MINFILTER), 0u) << stage;
        // Switching interpolation off changes the magnifying and minifying filters but leaves the
        // mip filter at its default.
        EXPECT_EQ(RenderStateManager::GetSamplerState(stage, SS_MIPFILTER), 1u) << stage;
    }
    EXPECT_TRUE(Graphics_GetTextureRepeat());
    EXPECT_FALSE(Graphics_GetTextureInterpolation());
    Graphics_SetTextureRepeat(false);
    Graphics_SetTextureInterpolation(true);
    for (int stage = 0; stage < 8; ++stage) {
        EXPECT_EQ(RenderStateManager::GetSamplerState(stage, SS_ADDRESSU), 1u) << stage;
        EXPECT_EQ(RenderStateManager::GetSamplerState(stage, SS_ADDRESSV), 1u) << stage;
        EXPECT_EQ(RenderStateManager::GetSamplerState(stage, SS_MAGFILTER), 1u) << stage;
        EXPECT_EQ(RenderStateManager::GetSamplerState(stage, SS_MINFILTER), 1u) << stage;
    }
    EXPECT_FALSE(Graphics_GetTextureRepeat());
    EXPECT_TRUE(Graphics_GetTextureInterpolation());
    // SetDefaults brings the flags back: interpolation on, repeat off.
    Graphics_SetTextureRepeat(true);
    // Both flags are first moved away from their defaults, so SetDefaults has to change them for
    // the checks to hold.
    Graphics_SetTextureInterpolation(false);
    RenderStateManager::SetDefaults();
    EXPECT_FALSE(Graphics_GetTextureRepeat());
    EXPECT_TRUE(Graphics_GetTextureInterpolation());
}

TEST_F(RenderStateCache, LightingIsStateTwentyOne)
{
    Graphics_SetLighting(true);
    EXPECT_EQ(Flush(), (std::vector<Sent>{{-1, RS_LIGHTING, 1u}}));
    Graphics_SetLighting(false);
    EXPECT_EQ(Flush(), (std::vector<Sent>{{-1, RS_LIGHTING, 0u}}));
}

TEST_F(RenderStateCache, WriteRenderStatesWritesStatesOneToThirtyFive)
{
    // Not flushed before writing, so finding 77 in the buffer shows that the requested values are
    // written, not the applied ones.
    RenderStateManager::SetRenderState(RS_STENCILREF, 77);
    MemoryValueBuffer buffer;
    RenderStateManager::WriteRenderStates(&buffer);
    // State 0 is left out, so the first value read back is state 1. A reader that expected all 36
    // would be one state off throughout.
    EXPECT_EQ(buffer.Remaining(), 35u * 4u);
    for (int i = 1; i < 36; ++i) {
        int32_t value = 0;
        ASSERT_TRUE(buffer.ReadS32(&value));
        const uint32_t expected = i == RS_STENCILREF ? 77u : kRenderDefaults[i];
        EXPECT_EQ(static_cast<uint32_t>(value), expected) << "render state " << i;
    }
}

TEST_F(RenderStateCache, ResetDeviceStateDoesNothingWithoutADevice)
{
    // The test depends on no device being alive, which is why it makes none.
    ASSERT_FALSE(GR_D3D_DeviceExists());
    // Moved off its default of 1, so a reset that went ahead would be seen both in the value and
    // in the pending mark.
    RenderStateManager::SetRenderState(RS_ALPHABLENDENABLE, 0);
    Graphics_ResetDeviceState();
    EXPECT_TRUE(g_sent.empty());
    EXPECT_EQ(RenderStateManager::GetRenderState(RS_ALPHABLENDENABLE), 0u);
    EXPECT_NE(AnyDirty(), 0u);
}

TEST_F(RenderStateCache, ResetDeviceStateSendsEveryStateWithTheSavedFogAndTheOptions)
{
    OffscreenDevice device(16, 16, kDeviceInterpolate);
    ASSERT_TRUE(device.Ok());
    // These are the values expected after the reset: 70000 is kept as 4464, and the later call
    // with fog off turns the enable state to 0 without bringing in its own colour, 5 or 6.
    Graphics_SetFog(true, 0x0000FFu, 70000, 100);
    Graphics_SetFog(false, 0x00FF00u, 5, 6);  // the saved settings change, the states do not
    RenderStateManager::SetRenderState(RS_ALPHABLENDENABLE, 0);
    RenderStateManager::SetRenderState(RS_ZTESTENABLE, 1);
    Graphics_SetTextureRepeat(true);
    // Opposite to the device's interpolation option, so filters of 1 after the reset can only
    // follow the option and not this flag. The repeat setting, by contrast, survives.
    Graphics_SetTextureInterpolation(false);
    // A stage other than 0, so that the return to stage 0 is visible.
    GR_D3D_SetBatchTextureStage(3);
    g_sent.clear();
    Graphics_ResetDeviceState();
    EXPECT_EQ(GR_D3D_GetBatchTextureStage(), 0);
    EXPECT_EQ(AnyDirty(), 0u);
    // An assertion that stops the test, because the subtraction below would step before the start
    // of a shorter vector.
    ASSERT_GE(g_sent.size(), 116u);
    // The reset may send states before its full pass, so the last 116 entries are taken. They are
    // in index order, which lets a render state's number serve directly as its position.
    const std::vector<Sent> all(g_sent.end() - 116, g_sent.end());
    EXPECT_EQ(all[RS_ALPHABLENDENABLE], (Sent{-1, RS_ALPHABLENDENABLE, 1u}));
    EXPECT_EQ(all[RS_ZTESTENABLE], (Sent{-1, RS_ZTESTENABLE, 0u}));
    EXPECT_EQ(all[RS_FOGENABLE], (Sent{-1, RS_FOGENABLE, 0u}));
    EXPECT_EQ(all[RS_FOGCOLOR], (Sent{-1, RS_FOGCOLOR, 0xFF0000FFu}));
    EXPECT_EQ(all[RS_FOGSTART], (Sent{-1, RS_FOGSTART, Bits(4464.0f)}));
    EXPECT_EQ(all[RS_FOGEND], (Sent{-1, RS_FOGEND, Bits(100.0f)}));
    for (int stage = 0; stage < 8; ++stage) {
        const Sent* s = &all[36 + stage * 10];
        EXPECT_EQ(s[SS_MAGFILTER].value, 1u) << "the game's interpolation option, stage " << stage;
        EXPECT_EQ(s[SS_MINFILTER].value, 1u) << stage;
        EXPECT_EQ(s[SS_ADDRESSU].value, 0u) << "the repeat flag of stage 0, stage " << stage;
        EXPECT_EQ(s[SS_ADDRESSV].value, 0u) << stage;
    }
    // The state blocks were reset before the cache sent its states again.
    EXPECT_EQ(GR_D3D_GetStateDirty() & 0x3FFEu, 0x3FFEu);
}

}  // namespace
