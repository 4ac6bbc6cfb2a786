// The 3D group from bytecode: matrices to and from the back end and the builders, the script
// matrix stack, the lights as they read back, and the gpu_ states with the whole-state map.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ScriptDrawing.h"
#include "data/DsServices.h"
#include "gfx/Graphics3D.h"
#include "gfx/RenderState.h"
#include "platform/Matrix.h"
#include "support/ConsoleCapture.h"

using namespace scriptdraw;

namespace {

// Fixture for the tests that need the full set of 3D builtins. A test strings together script code
// with Do for a statement and Value for a result, then runs it through Run, Reals or Number. Run
// yields "undefined" when nothing was raised and "error: " plus the text otherwise, so comparing
// with "undefined" is how a test states that a call succeeded.
class Gpu3D : public ScriptDrawing {};

class Gpu3DOutsideLayerMode : public ScriptDrawing {
protected:
    // False is the one difference from Gpu3D, whose base is built with its default. The test on
    // this fixture expects the stack, light and gpu_ builtins to be absent.
    Gpu3DOutsideLayerMode() : ScriptDrawing(false) {}
};

// Compares 16 elements row by row, so elements 12 to 14 are the translation. The tolerance absorbs
// single-precision rounding.
void ExpectMatrix(const std::vector<double>& actual, const std::vector<double>& expected, const char* what)
{
    // Stops a short result from being indexed past its end below. ASSERT leaves only this helper,
    // so the calling test carries on with its next case.
    ASSERT_EQ(actual.size(), 16u) << what;
    for (size_t i = 0; i < 16; ++i) EXPECT_NEAR(actual[i], expected[i], 1e-5) << what << " element " << i;
}

// Tells whether the name is registered as a script function; the index found is not needed.
bool Exists(const char* name)
{
    int32_t index = -1;
    return Code_Function_Find(name, &index);
}

// Serves both as an expected result and, wrapped in A, as a valid 16-element script argument.
const std::vector<double> kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

}  // namespace

TEST_F(Gpu3D, MatrixBuildersAndProducts)
{
    // C makes a call that can stand as an argument of another call, so this one is evaluated
    // inside the matrix_multiply case. The nine arguments are position, rotation in degrees and
    // scale, each as x, y, z.
    const Arg rotate90 = C("matrix_build", {N(0), N(0), N(0), N(0), N(0), N(90), N(1), N(1), N(1)});
    const Arg translate = C("matrix_build", {N(10), N(0), N(0), N(0), N(0), N(0), N(1), N(1), N(1)});
    const struct {
        const char* what;
        std::string code;
        // Row by row, with vectors multiplied from the left: in translate times rotate90 the last
        // row (10, 0, 0) passes through the rotation and becomes (0, -10, 0). The opposite product
        // would keep 10 in x.
        std::vector<double> expected;
    } cases[] = {
        {"no rotation is the identity", Value("matrix_build", {N(0), N(0), N(0), N(0), N(0), N(0), N(1), N(1), N(1)}), kIdentity},
        {"a quarter turn about z", Value("matrix_build", {N(0), N(0), N(0), N(0), N(0), N(90), N(1), N(1), N(1)}),
         {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
        {"each column scaled, translation in the last row",
         Value("matrix_build", {N(4), N(5), N(6), N(0), N(0), N(0), N(2), N(3), N(7)}), {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 7, 0, 4, 5, 6, 1}},
        {"translate first, then rotate", Value("matrix_multiply", {translate, rotate90}), {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, -10, 0, 1}},
        {"the identity", Value("matrix_build_identity", {}), kIdentity},
        {"orthographic", Value("matrix_build_projection_ortho", {N(200), N(100), N(1), N(11)}),
         {0.01, 0, 0, 0, 0, 0.02, 0, 0, 0, 0, 0.1, 0, 0, 0, -0.1, 1}},
        {"perspective", Value("matrix_build_projection_perspective", {N(2), N(4), N(1), N(3)}),
         {1, 0, 0, 0, 0, 0.5, 0, 0, 0, 0, 1.5, 1, 0, 0, -1.5, 0}},
        {"field of view in degrees", Value("matrix_build_projection_perspective_fov", {N(90), N(2), N(1), N(3)}),
         {0.5, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.5, 1, 0, 0, -1.5, 0}},
        {"near equal to far gives the identity", Value("matrix_build_projection_perspective", {N(2), N(4), N(3), N(3)}), kIdentity},
        {"look-at along +z from the origin", Value("matrix_build_lookat", {N(0), N(0), N(-5), N(0), N(0), N(0), N(0), N(1), N(0)}),
         {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 5, 1}},
    };
    // The code strings run only here. Orthographic for 200 x 100, near 1, far 11: 2/200 = 0.01,
    // 2/100 = 0.02, 1/(11-1) = 0.1 and -1/10 = -0.1. Perspective for 2 x 4, near 1, far 3: 2*1/2 =
    // 1, 2*1/4 = 0.5, 3/(3-1) = 1.5 and -1*3/2 = -1.5. With a 90 degree field of view y scales by
    // 1/tan(45) = 1, and x by that over the aspect of 2.
    for (const auto& c : cases) ExpectMatrix(Reals(c.code), c.expected, c.what);

    // No perspective division: w is ignored.
    const std::vector<double> v =
        Reals(Value("matrix_transform_vertex", {C("matrix_build_projection_perspective", {N(2), N(4), N(1), N(3)}), N(2), N(4), N(2)}));
    ASSERT_EQ(v.size(), 3u);
    // The vertex (2, 4, 2) gives x = 2*1, y = 4*0.5 and z = 1.5, while w comes out as 2. Dividing
    // by w would give (1, 1, 0.75) instead.
    EXPECT_NEAR(v[0], 2, 1e-6);
    EXPECT_NEAR(v[1], 2, 1e-6);
    EXPECT_NEAR(v[2], 1.5 * 2 - 1.5, 1e-6);
}

TEST_F(Gpu3D, MatricesReachTheBackEndAndComeBack)
{
    const Arg m = A({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 7, 8, 9, 1});
    EXPECT_EQ(Run(Do("matrix_set", {N(2), m})), "undefined");
    Matrix world;
    // Reads the back end's own copy as well as matrix_get, so a setter and getter that agree only
    // with each other would not pass. Script index 2 has to select kMatrixWorld.
    GR_D3D_GetMatrix(kMatrixWorld, &world);
    EXPECT_EQ(world.m[3][0], 7.0f);
    EXPECT_EQ(world.m[3][2], 9.0f);
    ExpectMatrix(Reals(Value("matrix_get", {N(2)})), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 7, 8, 9, 1}, "world");
}

TEST_F(Gpu3D, MatrixErrorsRaiseTheirTexts)
{
    // A valid matrix, so that in the cases using it only the other argument, or the argument
    // count, can raise the error.
    const Arg sixteen = A(kIdentity);
    const struct {
        std::string code;
        const char* error;
    } cases[] = {
        {Do("matrix_get", {N(3)}), "Illegal matrix type"},
        {Do("matrix_set", {N(-1), sixteen}), "Illegal matrix type"},
        {Do("matrix_set", {N(1), A({1, 2, 3})}), "Illegal matrix"},
        {Do("matrix_set", {N(1), N(4)}), "Illegal matrix"},
        {Do("matrix_build", {N(1), N(2)}), "Illegal argument count or type"},
        {Do("matrix_build_projection_perspective", {N(0), N(1), N(1), N(2)}),
         "matrix_build_projection_perspective() - can't have width or height of zero"},
        {Do("matrix_build_projection_perspective_fov", {N(60), N(0), N(1), N(2)}),
         "matrix_build_projection_perspective_fov() - can't have fov or aspect of zero"},
        {Do("matrix_multiply", {sixteen}), "Illegal argument count expected 2 got 1"},
        {Do("matrix_multiply", {sixteen, N(1)}), "Illegal argument type expected array"},
        {Do("matrix_multiply", {sixteen, A({1, 2})}), "Illegal matrix expected array with 16 elements"},
        {Do("matrix_transform_vertex", {N(1), N(0), N(0), N(0)}), "Illegal argument type"},
        // A short array would be read past its end.
        {Do("matrix_transform_vertex", {A({1, 2, 3}), N(0), N(0), N(0)}), "Illegal matrix"},
    };
    for (const auto& c : cases) EXPECT_EQ(Run(c.code), std::string("error: ") + c.error) << c.error;
}

TEST_F(Gpu3D, TheMatrixStackHoldsFiftyLevels)
{
    // All fifty pushes go into one script, without an argument, and must succeed; the fifty-first,
    // run on its own, is the one refused.
    std::string push50;
    for (int i = 0; i < 50; ++i) push50 += Do("matrix_stack_push", {});
    EXPECT_EQ(Run(push50), "undefined");
    EXPECT_EQ(GR3D_MatrixStackDepth(), 50);
    EXPECT_EQ(Run(Do("matrix_stack_push", {})), "error: matrix_stack_push() - stack is full");
    // The full check comes before the depth is raised, so a refused push leaves the depth at 50.
    EXPECT_EQ(GR3D_MatrixStackDepth(), 50);
    // One pop more than there were pushes: the last one finds depth 0, must raise nothing and must
    // not take the depth below zero.
    std::string pop51;
    for (int i = 0; i < 51; ++i) pop51 += Do("matrix_stack_pop", {});
    EXPECT_EQ(Run(Do("matrix_stack_set", {A({2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1})}) + pop51), "undefined");
    EXPECT_EQ(GR3D_MatrixStackDepth(), 0);
    ExpectMatrix(Reals(Value("matrix_stack_top", {})), kIdentity, "a pop at depth 0 resets slot 0");
    EXPECT_EQ(Number(Value("matrix_stack_is_empty", {})), 1);

    // The newest matrix applies first: top = argument x previous top.
    const Arg translate = A({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 0, 0, 1});
    const Arg scale = A({2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1});
    // The push of translate stores translate x scale, so the offset of 10 is doubled to 20. In the
    // other order it would stay 10.
    ExpectMatrix(Reals(Do("matrix_stack_push", {scale}) + Do("matrix_stack_push", {translate}) + Value("matrix_stack_top", {})),
                 {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 20, 0, 0, 1}, "translate then scale");
    EXPECT_EQ(Number(Value("matrix_stack_is_empty", {})), 0);
    // The depth rises before the argument is checked. With two levels left from above, this
    // failing push and the next one bring it to 4, unlike the push refused on a full stack.
    EXPECT_EQ(Run(Do("matrix_stack_push", {N(3)})), "error: matrix_stack_push() - argument must be matrix");
    EXPECT_EQ(Run(Do("matrix_stack_push", {A({1})})), "error: matrix_stack_push() - matrix not valid");
    EXPECT_EQ(GR3D_MatrixStackDepth(), 4) << "the raised depth stays";
    EXPECT_EQ(Run(Do("matrix_stack_set", {N(1)})), "error: matrix_stack_set() - expects matrix");
    EXPECT_EQ(Run(Do("matrix_stack_set", {A({})})), "error: matrix_stack_set() - Illegal matrix");
    EXPECT_EQ(Run(Do("matrix_stack_clear", {})), "undefined");
    EXPECT_EQ(GR3D_MatrixStackDepth(), 0);
}

TEST_F(Gpu3D, LightsReadBackAsDefined)
{
    // Holds for the starting ambient only, opaque white read as an unsigned number, so it has to
    // come before the ambient is redefined further down.
    EXPECT_EQ(Number(Value("draw_light_get_ambient", {})), 4294967295.0);
    EXPECT_EQ(Run(Do("draw_light_define_direction", {N(0), N(0), N(0), N(10), N(0xFFFFFF)})), "undefined");
    // Defining does not enable; the direction is negated and normalised.
    const std::vector<double> light = Reals(Value("draw_light_get", {N(0)}));
    // The seven values are enabled, kind (0 directional, 1 point), three for direction or
    // position, range and colour. A directional light reads 1 as its range, and its colour
    // 0xFFFFFF comes back with alpha 0xFF added.
    ASSERT_EQ(light.size(), 7u);
    EXPECT_EQ(light[0], 0);
    EXPECT_EQ(light[1], 0);
    // The direction (0, 0, 10) has length 10, so it normalises to (0, 0, 1) and is stored as its
    // negative.
    EXPECT_EQ(light[4], -1);
    EXPECT_EQ(light[5], 1);
    EXPECT_EQ(light[6], 4294967295.0);
    // -0.0 compares equal to 0.0, so only the sign bit can show the negation.
    EXPECT_TRUE(std::signbit(light[2])) << "the zeros are negated too";

    EXPECT_EQ(Run(Do("draw_light_define_point", {N(3), N(1), N(2), N(3), N(50), N(0x0000FF)}) + Do("draw_light_enable", {N(3), N(1)})), "undefined");
    const std::vector<double> point = Reals(Value("draw_light_get", {N(3)}));
    const std::vector<double> expected = {1, 1, 1, 2, 3, 50, static_cast<double>(0xFF0000FFu)};
    // Compared exactly, which works because these small whole numbers survive single precision
    // unchanged.
    EXPECT_EQ(point, expected);
    EXPECT_EQ(GR3D_Lights().enabled[3], 1.0f);

    // A zero direction stays zero instead of NaN.
    EXPECT_EQ(Run(Do("draw_light_define_direction", {N(1), N(0), N(0), N(0), N(0xFFFFFF)})), "undefined");
    // Normalising a zero vector would divide 0 by 0. NaN equals nothing and would fail here, while
    // a -0.0 left by the negation still passes.
    for (int c = 0; c < 3; ++c) EXPECT_EQ(GR3D_Lights().direction[1][c], 0.0f);

    EXPECT_EQ(Run(Do("draw_set_lighting", {N(1)})), "undefined");
    EXPECT_EQ(Number(Value("draw_get_lighting", {})), 1);
    // The script's lighting switch must also reach the render state, not just its own getter.
    EXPECT_EQ(RenderStateManager::GetRenderState(RS_LIGHTING), 1u);
    EXPECT_EQ(Run(Do("draw_light_define_ambient", {N(0x804020)})) , "undefined");
    // Unlike a light's colour, the ambient reads back just as given, with no alpha added.
    EXPECT_EQ(Number(Value("draw_light_get_ambient", {})), static_cast<double>(0x804020));

    // Indices 8, -1 and 9 lie just outside or beyond the range 0 to 7. draw_light_get words its
    // range error differently from the other two, so the texts can't be shared.
    const struct {
        std::string code;
        const char* error;
    } errors[] = {
        {Do("draw_light_enable", {N(8), N(1)}), "Light index out of range - must be between 0 and 7 (inclusive)"},
        {Do("draw_light_define_point", {N(-1), N(0), N(0), N(0), N(1), N(0)}), "Light index out of range - must be between 0 and 7 (inclusive)"},
        {Do("draw_light_get", {}), "draw_light_get() - wrong number of arguments - should take light index"},
        {Do("draw_light_get", {N(9)}), "draw_light_get() - light index out of range"},
    };
    for (const auto& e : errors) EXPECT_EQ(Run(e.code), std::string("error: ") + e.error);
    GR3D_Reset();
}

TEST_F(Gpu3D, StateSettersAndGetters)
{
    const struct {
        const char* what;
        std::string code;
        // A list for every case, so that a getter returning one number and one returning an array
        // are compared in the same way.
        std::vector<double> expected;
    } cases[] = {
        {"blend mode add", Do("gpu_set_blendmode", {N(1)}) + Value("gpu_get_blendmode", {}), {1}},
        {"separate alpha is no named mode", Do("gpu_set_blendmode_ext_sepalpha", {N(5), N(6), N(5), N(2)}) + Value("gpu_get_blendmode", {}), {-1}},
        {"blend factors from an array", Do("gpu_set_blendmode_ext", {A({2, 3})}) + Value("gpu_get_blendmode_ext_sepalpha", {}), {2, 3, 2, 3}},
        {"colour write mask", Do("gpu_set_colourwriteenable", {N(1), N(0), N(1), N(0)}) + Value("gpu_get_colorwriteenable", {}), {1, 0, 1, 0}},
        {"fog on", Do("gpu_set_fog", {N(1), N(0x00FF00), N(10), N(100)}) + Value("gpu_get_fog", {}), {1, static_cast<double>(0xFF00FF00u), 10, 100}},
        {"fog off keeps the rest", Do("gpu_set_fog", {N(1), N(0x00FF00), N(10), N(100)}) + Do("gpu_set_fog", {N(0), N(255), N(1), N(2)}) +
             Value("gpu_get_fog", {}), {0, static_cast<double>(0xFF00FF00u), 10, 100}},
        {"z function", Do("gpu_set_zfunc", {N(3)}) + Value("gpu_get_zfunc", {}), {3}},
        {"cull mode", Do("gpu_set_cullmode", {N(2)}) + Value("gpu_get_cullmode", {}), {2}},
        {"alpha test reference", Do("gpu_set_alphatestref", {N(40)}) + Value("gpu_get_alphatestref", {}), {40}},
        {"filtering on", Do("gpu_set_texfilter", {N(1)}) + Value("gpu_get_tex_filter_ext", {N(7)}), {1}},
        {"repeat off on one stage", Do("gpu_set_texrepeat_ext", {N(2), N(0)}) + Value("gpu_get_texrepeat_ext", {N(2)}), {0}},
        {"a float sampler state", Do("gpu_set_tex_mip_bias_ext", {N(1), N(-0.5)}) + Value("gpu_get_tex_mip_bias_ext", {N(1)}), {-0.5}},
        {"max anisotropy", Do("gpu_set_tex_max_aniso", {N(8)}) + Value("gpu_get_tex_max_aniso_ext", {N(5)}), {8}},
        {"a stage outside 0 to 7 reads the default", Value("gpu_get_tex_mip_filter_ext", {N(8)}), {-1}},
    };
    for (const auto& c : cases) {
        // States outlast a script run, so without this a case could pass on what an earlier one
        // had set.
        RenderStateManager::SetDefaults();
        RValue v = VMHarness::Run(Code(c.code));
        std::vector<double> got;
        if (v.Kind() == VALUE_ARRAY) {
            // The numbers are copied out before the value is released below, since the array
            // belongs to it.
            for (int32_t i = 0; i < v.pArray->m_length; ++i) got.push_back(v.pArray->m_Array[i].val);
        } else {
            got.push_back(v.val);
        }
        RValue_Release(&v);
        EXPECT_EQ(got, c.expected) << c.what;
    }

    RenderStateManager::SetDefaults();
    {
        DebugConsoleCapture console;
        // A bad anisotropy is reported on the console and raises no script error, hence
        // "undefined". The bounds are 1 and 16, and the two calls try 0 and 17.
        EXPECT_EQ(Run(Do("gpu_set_tex_max_aniso", {N(0)}) + Do("gpu_set_tex_max_aniso_ext", {N(0), N(17)})), "undefined");
        EXPECT_NE(console.Text().find("gpu_set_tex_max_aniso() - value must be between 1 and 16"), std::string::npos);
    }
    // The 17 was aimed at stage 0 alone, so had it been taken, stage 0 would now differ from stage
    // 3.
    EXPECT_EQ(RenderStateManager::GetSamplerState(0, SS_MAXANISO), RenderStateManager::GetSamplerState(3, SS_MAXANISO));
    const uint32_t before = RenderStateManager::GetSamplerState(0, SS_MAGFILTER);
    // !before always differs from the current value, so a write that landed on stage 0 would show.
    EXPECT_EQ(Run(Do("gpu_set_texfilter_ext", {N(9), N(!before)})), "undefined") << "a bad stage changes nothing";
    EXPECT_EQ(RenderStateManager::GetSamplerState(0, SS_MAGFILTER), before);

    const struct {
        std::string code;
        std::string error;
    } errors[] = {
        {Do("gpu_get_blendenable", {N(1)}), "gpu_get_blendenable() - shouldn't take any arguments"},
        {Do("gpu_get_colourwriteenable", {N(1)}), "gpu_get_colorwriteenable_r() - shouldn't take any arguments"},
        {Do("gpu_get_tex_max_mip", {N(1)}), "gpu_get_texmaxmip() - shouldn't take any parameters"},
        {Do("gpu_get_tex_min_mip_ext", {}), "gpu_get_texminmip_ext() - incorrect number of parameters, should take stage index"},
        {Do("gpu_set_ztestenable", {}), "gpu_set_ztestenable() - wrong number of parameters (takes a single true\false parameter)"},
        {Do("gpu_set_tex_mip_filter", {}), "gpu_set_texmipfilter() - should be passed a single parameter"},
        {Do("gpu_set_blendmode_ext", {N(1)}), "gpu_set_blendmode_ext() - invalid array (must be 2 values)"},
        {Do("gpu_set_blendmode_ext", {N(1), N(2), N(3)}), "gpu_set_blendmode_ext() - should be passed two parameters"},
        {Do("gpu_set_fog", {A({1, 2, 3})}), "gpu_set_fog() - invalid array (must be 4 values)"},
        {Do("gpu_set_fog", {N(1), N(2)}), "gpu_set_fog() - wrong number of parameters (parameters are (enable, color, start, end))"},
        {Do("gpu_set_colorwriteenable", {N(1)}), "gpu_set_colourwriteenable() - invalid array (must be 4 values)"},
        {Do("gpu_set_tex_max_aniso_ext", {N(1)}), "gpu_set_texmaxaniso_ext() - incorrect number of parameters, should be (stage,maxaniso)"},
        {Do("gpu_set_state", {}), "gpu_set_state() - wrong number of arguments - should take ds_map"},
        {Do("gpu_set_state", {N(999)}), "gpu_set_state() - ds_map index is invalid"},
    };
    // Texts are matched in full, including the function names inside them, which in several cases
    // are spelt differently from the builtin called.
    for (const auto& e : errors) EXPECT_EQ(Run(e.code), "error: " + e.error);
}

TEST_F(Gpu3D, TheWholeStateMapRoundTrips)
{
    RenderStateManager::SetDefaults();
    // The result is the id of a new ds_map holding a snapshot of the states; the test destroys it
    // at the end.
    const double id = Number(Value("gpu_get_state", {}));
    CDS_Map* map = DsMap_Get(static_cast<int32_t>(id));
    ASSERT_NE(map, nullptr);
    // The exact entry count: adding or removing a state key in the map means changing this number.
    EXPECT_EQ(map->Size(), 98);
    RValue key;
    RValue_InitString(&key, "mipmip3");
    EXPECT_NE(map->Find(&key), nullptr);
    // The key is released before it is initialised again for the next lookup.
    RValue_Release(&key);
    RValue_InitString(&key, "fogend");
    EXPECT_NE(map->Find(&key), nullptr);
    RValue_Release(&key);

    // One render state and one sampler state, the latter on stage 6, to show that the map restores
    // both sorts and more than the first stage.
    const uint32_t blend = RenderStateManager::GetRenderState(RS_SRCBLEND);
    const uint32_t bias = RenderStateManager::GetSamplerState(6, SS_MIPBIAS);
    EXPECT_EQ(Run(Do("gpu_set_blendmode_ext", {N(9), N(9)}) + Do("gpu_set_tex_mip_bias", {N(2.5)})), "undefined");
    // Proves the state really moved away from the snapshot; otherwise the restore below could pass
    // without doing anything.
    EXPECT_NE(RenderStateManager::GetRenderState(RS_SRCBLEND), blend);
    EXPECT_EQ(Run(Do("gpu_set_state", {N(id)})), "undefined");
    EXPECT_EQ(RenderStateManager::GetRenderState(RS_SRCBLEND), blend);
    EXPECT_EQ(RenderStateManager::GetSamplerState(6, SS_MIPBIAS), bias);

    // Only known keys of stages 0 to 7 change anything.
    uint32_t mag[8];
    for (int stage = 0; stage < 8; ++stage) mag[stage] = RenderStateManager::GetSamplerState(stage, SS_MAGFILTER);
    const double other = Number(Value("ds_map_create", {}));
    // "magfilter9" names a stage that does not exist and "MAGFILTER0" has the wrong case, so both
    // are ignored without an error. The valid "zfunc" beside them shows that the map was still
    // applied.
    EXPECT_EQ(Run(Do("ds_map_add", {N(other), S("magfilter9"), N(7)}) + Do("ds_map_add", {N(other), S("MAGFILTER0"), N(7)}) +
                  Do("ds_map_add", {N(other), S("zfunc"), N(6)}) + Do("gpu_set_state", {N(other)})),
              "undefined");
    EXPECT_EQ(RenderStateManager::GetRenderState(RS_ZFUNC), 6u);
    for (int stage = 0; stage < 8; ++stage) EXPECT_EQ(RenderStateManager::GetSamplerState(stage, SS_MAGFILTER), mag[stage]) << stage;
    DsMap_DestroyId(static_cast<int32_t>(id));
    DsMap_DestroyId(static_cast<int32_t>(other));
}

TEST_F(Gpu3D, PushAndPopRestoreTheStates)
{
    EXPECT_EQ(Run(Do("gpu_set_cullmode", {N(1)}) + Do("gpu_push_state", {}) + Do("gpu_set_cullmode", {N(2)})), "undefined");
    // The states persist between runs, so the change can be checked from here before a second
    // script pops it.
    EXPECT_EQ(RenderStateManager::GetRenderState(RS_CULLMODE), 2u);
    EXPECT_EQ(Run(Do("gpu_pop_state", {})), "undefined");
    EXPECT_EQ(RenderStateManager::GetRenderState(RS_CULLMODE), 1u);
}

TEST_F(Gpu3DOutsideLayerMode, OnlyTheTwelveAlwaysRegisteredBuiltinsExist)
{
    int32_t found = 0;
    for (const char* name : {"matrix_get", "matrix_set", "matrix_build_identity", "matrix_build", "matrix_build_lookat",
                             "matrix_build_projection_ortho", "matrix_build_projection_perspective",
                             "matrix_build_projection_perspective_fov", "matrix_multiply", "matrix_transform_vertex",
                             "draw_texture_flush", "draw_flush"})
        found += Exists(name) ? 1 : 0;
    // Each name adds at most one, so 12 means that none of the listed builtins is missing.
    EXPECT_EQ(found, 12);
    // Samples from the stack, gpu_ and light groups, which must not be registered in this mode.
    for (const char* name : {"matrix_stack_push", "gpu_get_state", "gpu_set_blendmode", "draw_light_enable", "gpu_get_tex_mip_enable_ext"})
        EXPECT_FALSE(Exists(name)) << name;
    // Beyond being registered, draw_flush must also run in this mode, returning 0.
    EXPECT_EQ(Number(Value("draw_flush", {})), 0);
}
