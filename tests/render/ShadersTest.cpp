// Game shaders from the shader chunk on the offscreen device: compiling the GLSL texts the
// chunk carries, shader_set and shader_reset, uniforms, samplers and the built-in uniforms as
// the shaded pixels read back, failed and damaged shaders, and the packing rules of uniform
// values in memory.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ScriptDrawing.h"
#include "gfx/Graphics3D.h"
#include "render/ShaderRecord.h"
#include "support/ConsoleCapture.h"
#include "support/GameDataBuilder.h"
#include "support/ShaderFixtures.h"

using namespace scriptdraw;
using shaders::Glsl;

namespace {

// Pixels read back hold red in the lowest byte and alpha in the highest, so opaque red is
// 0xFF0000FF and a blue of 1.0 shows up as 0x00FF0000.
constexpr uint32_t kRed = 0xFF0000FFu, kGreen = 0xFF00FF00u, kWhite = 0xFFFFFFFFu;

// With the white draw colour that Shaded sets, v_vColour is 1 in every component, so the pixel
// shows u_tint itself.
const char* const kTint = "varying vec4 v_vColour;\nuniform vec4 u_tint;\nvoid main() { gl_FragColor = v_vColour * u_tint; }\n";
// Each colour channel sums two uniforms, so one pixel checks several of them. Dividing u_mode by 4
// makes an integer visible: 2 gives half blue, 4 gives full blue.
const char* const kArrays =
    "varying vec4 v_vColour;\nuniform float u_w[4];\nuniform int u_mode;\nuniform float _time;\nuniform float u_one[1];\n"
    "void main() { gl_FragColor = vec4(u_w[0] + _time, u_w[1] + u_one[0], u_w[2] + float(u_mode) / 4.0, 1.0); }\n";
// Reads one element of the fourth column of each matrix, which is where values 12 to 14 of a
// script's 16-value array arrive. A mix-up between the matrices, or a transposed one, changes the
// colour.
const char* const kMatrixUniforms =
    "varying vec4 v_vColour;\nuniform mat4 u_m;\nuniform mat4 u_ms[2];\n"
    "void main() { gl_FragColor = vec4(u_m[3].x, u_ms[1][3].y, u_ms[0][3].z, 1.0); }\n";
// The max with 1.0 keeps qv_BaseTexture in use without tinting the result. Were it left out of the
// expression, the GLSL compiler could drop the sampler and its stage would vanish.
const char* const kSampler =
    "varying vec4 v_vColour;\nuniform sampler2D qv_BaseTexture;\nuniform sampler2D sampler__tex;\n"
    "void main() { vec2 c = vec2(0.5, 0.5); gl_FragColor = texture2D(sampler__tex, c) * max(texture2D(qv_BaseTexture, c), vec4(1.0)); }\n";
// Blue is the enabled flag minus the z of light 0's direction. Lighting on with a direction z of
// -1 gives 2, clamped to 1, while a z of +1 would give 0.
const char* const kLights =
    "varying vec4 v_vColour;\nuniform vec4 qv_AmbientColour;\nuniform vec4 qv_Lights_Colour[8];\nuniform int qv_LightingEnabled;\n"
    "uniform vec4 qv_Lights_Direction[8];\n"
    "void main() { gl_FragColor = vec4(qv_AmbientColour.r, qv_Lights_Colour[0].g, float(qv_LightingEnabled) - qv_Lights_Direction[0].z, 1.0); }\n";
// The undeclared name makes the pixel stage fail to compile, while the vertex stage is left as it
// is in the other shaders.
const char* const kBroken = "varying vec4 v_vColour;\nvoid main() { gl_FragColor = nothing_here; }\n";

// Shader indices in the chunk below.
enum { kTintShader, kTintAgain, kArraysShader, kMatrixShader, kSamplerShader, kLightsShader, kBrokenShader, kShaderCount };

// Loads a chunk of seven shaders on top of the script fixture. Tests build script text, run it and
// judge the result by pixels read back or by the shader table.
class Shaders : public ScriptDrawing {
protected:
    void SetUp() override
    {
        ScriptDrawing::SetUp();
        GameDataBuilder game;
        // The order here must match the enum above, since a shader's index is its position in the
        // chunk. The same text is given twice under two names to get two shaders with identical
        // uniforms.
        game.Shaders({Glsl("tint", kTint), Glsl("tint2", kTint), Glsl("arrays", kArrays), Glsl("matrices", kMatrixUniforms),
                      Glsl("sampler", kSampler), Glsl("lights", kLights), Glsl("broken", kBroken)});
        m_image = game.Build();
        ASSERT_TRUE(LoadShaders());
        ASSERT_EQ(Shader_Count(), kShaderCount);
        GR3D_Reset();
    }
    void TearDown() override
    {
        // The matrix and 3D state are reached through free functions and are not members of the
        // fixture, so a world translation left by one test could shift the drawing of the next.
        // They are put back before the base class ends the frame and frees the shaders.
        GR3D_Reset();
        Matrix identity;
        Matrix_SetIdentity(&identity);
        GR_D3D_SetMatrix(kMatrixWorld, &identity);
        ScriptDrawing::TearDown();
    }
    // Finds the shader chunk by walking the image: after the 8-byte file header, each chunk is a
    // 4-byte tag, a 4-byte length and then its body. A chunk at 8 with a length of 16 is followed
    // by the next one at 32. Without a shader chunk the answer is null and the size 0.
    uint8_t* Body(int64_t* size)
    {
        for (size_t at = 8; at + 8 <= m_image.size();) {
            uint32_t length;
            std::memcpy(&length, &m_image[at + 4], 4);
            if (std::memcmp(&m_image[at], "SHDR", 4) == 0) {
                *size = length;
                return &m_image[at + 8];
            }
            at += 8 + length;
        }
        *size = 0;
        return nullptr;
    }
    // The loader gets both the chunk body and the whole image, because the offsets inside the
    // chunk count from the start of the file.
    bool LoadShaders()
    {
        int64_t size = 0;
        uint8_t* body = Body(&size);
        return body != nullptr && Shader_LoadChunk(body, size, m_image.data(), static_cast<int64_t>(m_image.size()));
    }
    // Draws a white rectangle over most of the screen with the code before it, and answers
    // the pixel at (x, y).
    uint32_t Shaded(const std::string& code, int x = 16, int y = 16)
    {
        // The clear comes first so that a rectangle that fails to draw leaves black instead of the
        // previous case's colour. The shader the code selects stays applied afterwards, so callers
        // reset it themselves or rely on it.
        GR_Draw_Clear(kBlack);
        // All parts run as one script, so a local kept by the code before is still there. The
        // check is an EXPECT because a fatal assertion cannot be used in a function that returns a
        // value.
        EXPECT_EQ(Run(Do("draw_set_colour", {N(0xFFFFFF)}) + code + Do("draw_rectangle", {N(0), N(0), N(40), N(40), N(0)})), "undefined");
        return At(Screen(), x, y);
    }
    // Meant for shaders that were built: a record that failed to load has a backendIndex of -1,
    // which names no back-end record.
    ShaderD3D* Record(int shader) { return Shaders_Record(Shader_Get(shader)->backendIndex); }

    // Held by the fixture so that the pointers given to Shader_LoadChunk stay valid for the whole
    // test.
    std::vector<uint8_t> m_image;
};

// Yields script text that looks up a uniform and keeps its handle in the local h. A second lookup
// in the same script replaces h, so each value has to be set before the next lookup.
std::string Uniform(int shader, const char* name) { return Keep("h", "shader_get_uniform", {N(shader), S(name)}); }

}  // namespace

TEST_F(Shaders, GameShadersCompileAndDrawWithTheirUniforms)
{
    // The broken shader is still in the table and answers 0 here; only an index outside the table
    // raises an error.
    for (int s = 0; s < kShaderCount; ++s)
        EXPECT_EQ(Number(Value("shader_is_compiled", {N(s)})), s == kBrokenShader ? 0 : 1) << Shader_Name(s) << ": "
                                                                                            << (Shader_Get(s)->errorText ? Shader_Get(s)->errorText : "");
    EXPECT_EQ(Number(Value("shaders_are_supported", {})), 1);
    EXPECT_EQ(Shader_Find("matrices"), kMatrixShader);
    // Names are compared with their case, and a name that is not found gives -1.
    EXPECT_EQ(Shader_Find("Matrices"), -1);
    EXPECT_STREQ(Shader_Name(40), "<undefined>");

    // Leaves the shader applied and the handle of u_tint in h, ready for the call that sets the
    // value.
    const std::string tint = Do("shader_set", {N(kTintShader)}) + Uniform(kTintShader, "u_tint");
    // The cases run in order and share the shaders' stored values. The float array case leaves u_w
    // at 0.5, 0.25, 0 and _time at 0.5, and its u_mode of 2 gives a blue of 0.5: 0xFF8040FF. The
    // next case sets only u_mode to 4, so red and green stay and blue becomes 1: 0xFFFF40FF.
    // Swapping these two would break the second.
    const struct {
        const char* what;
        std::string code;
        // In the matrix case the world matrix holds an x translation of 0.5 only while u_m is set,
        // and is identity again before drawing, so the rectangle stays put. Red is then 0.5, or
        // 0x80. The array supplies a z of 1 in its first matrix and a y of 1 in its second, and
        // the three trailing nines make no whole matrix and are ignored.
        uint32_t expected;
    } cases[] = {
        {"the built-in shaders draw white", "", kWhite},
        {"a vector uniform", tint + Do("shader_set_uniform_f", {Local("h"), N(1), N(0), N(0), N(1)}), kRed},
        {"components not passed are 0", tint + Do("shader_set_uniform_f", {Local("h"), N(1)}), 0xFF000000u | 0x0000FFu},
        {"further components are ignored", tint + Do("shader_set_uniform_f", {Local("h"), N(0), N(1), N(0), N(1), N(7)}), kGreen},
        {"a handle of another shader writes the applied one's uniform",
         Uniform(kTintShader, "u_tint") + Do("shader_set", {N(kTintAgain)}) + Do("shader_set_uniform_f", {Local("h"), N(0), N(1), N(0), N(1)}), kGreen},
        {"shader_reset goes back to the built-in shaders",
         tint + Do("shader_set_uniform_f", {Local("h"), N(1), N(0), N(0), N(1)}) + Do("shader_reset", {}), kWhite},
        {"float arrays, integers and a name found with its underscore",
         Do("shader_set", {N(kArraysShader)}) + Uniform(kArraysShader, "u_w") + Do("shader_set_uniform_f_array", {Local("h"), A({0.5, 0.25, 0.0})}) +
             Uniform(kArraysShader, "u_mode") + Do("shader_set_uniform_i", {Local("h"), N(2)}) + Uniform(kArraysShader, "time") +
             Do("shader_set_uniform_f", {Local("h"), N(0.5)}),
         0xFF804000u | 0x0000FFu},
        {"integer arrays; the other values stay from before",
         Do("shader_set", {N(kArraysShader)}) + Uniform(kArraysShader, "u_mode") + Do("shader_set_uniform_i_array", {Local("h"), A({4})}),
         0xFFFF40FFu},
        {"the world matrix as a uniform, the rest of an array of matrices",
         Do("shader_set", {N(kMatrixShader)}) + Do("matrix_set", {N(2), A({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.5, 0, 0, 1})}) +
             Uniform(kMatrixShader, "u_m") + Do("shader_set_uniform_matrix", {Local("h")}) +
             Do("matrix_set", {N(2), A({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1})}) + Uniform(kMatrixShader, "u_ms") +
             Do("shader_set_uniform_matrix_array",
                {Local("h"), A({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 1, 0, 1, 9, 9, 9})}),
         0xFFFFFF80u},
        {"a sampler's stage gets a texture",
         Keep("s", "surface_create", {N(8), N(8)}) + Do("surface_set_target", {Local("s")}) + Do("draw_clear", {N(0x00FF00)}) +
             Do("surface_reset_target", {}) + Do("shader_set", {N(kSamplerShader)}) + Keep("i", "shader_get_sampler_index", {N(kSamplerShader), S("tex")}) +
             Do("texture_set_stage", {Local("i"), C("surface_get_texture", {Local("s")})}),
         kGreen},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(PixelNear(Shaded(c.code), c.expected)) << c.what;
        // Takes the game shader off so that the next case starts from the built-in shaders. The
        // uniform values survive this.
        Shader_Reset();
    }
    // The sampler declared as sampler__tex is found by the part after its prefix, while
    // qv_BaseTexture is found by its full name.
    EXPECT_EQ(Number(Value("shader_get_sampler_index", {N(kSamplerShader), S("tex")})), 1) << "after the base texture";
    EXPECT_EQ(Number(Value("shader_get_sampler_index", {N(kSamplerShader), S("qv_BaseTexture")})), 0);
    EXPECT_EQ(Number(Value("shader_get_sampler_index", {N(kSamplerShader), S("none")})), -1);
    EXPECT_EQ(Number(Value("shader_get_uniform", {N(kTintShader), S("u_nothing")})), -1);
    // A shader in the table that failed to compile gives -1 without an error, unlike a shader
    // index outside the table.
    EXPECT_EQ(Number(Value("shader_get_uniform", {N(kBrokenShader), S("u_tint")})), -1) << "no device shader";
}

TEST_F(Shaders, TheBuiltinUniformsHoldMatricesAndLights)
{
    // The vertices go through qv_Matrices: a world translation moves the rectangle.
    const std::string moved = Do("draw_set_colour", {N(0xFFFFFF)}) + Do("matrix_set", {N(2), A({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 20, 10, 0, 1})}) + Do("shader_set", {N(kTintShader)}) +
                              Uniform(kTintShader, "u_tint") + Do("shader_set_uniform_f", {Local("h"), N(1), N(1), N(0), N(1)});
    // The rectangle from 0 to 10 moves by (20, 10) and covers 20 to 30 across and 10 to 20 down.
    // So (25, 15) has the yellow tint and (5, 5), inside the unmoved rectangle, stays black.
    GR_Draw_Clear(kBlack);
    EXPECT_EQ(Run(moved + Do("draw_rectangle", {N(0), N(0), N(10), N(10), N(0)})), "undefined");
    const std::vector<uint32_t> screen = Screen();
    EXPECT_TRUE(PixelNear(At(screen, 25, 15), 0xFF00FFFFu));
    EXPECT_TRUE(PixelNear(At(screen, 5, 5), kBlack));
    Shader_Reset();
    // Without this the rectangle that Shaded draws would start at x = 20 and miss the pixel at
    // (16, 16).
    Matrix identity;
    Matrix_SetIdentity(&identity);
    GR_D3D_SetMatrix(kMatrixWorld, &identity);

    // Ambient red, light 0 green (sent only when enabled), lighting on; a direction of +z
    // arrives negated.
    const std::string lights = Do("draw_light_define_ambient", {N(0x0000FF)}) +
                               Do("draw_light_define_direction", {N(0), N(0), N(0), N(1), N(0x00FF00)}) + Do("draw_set_lighting", {N(1)});
    // Ambient gives red 1, the light that is off gives green 0, and lighting enabled gives blue 1.
    EXPECT_TRUE(PixelNear(Shaded(lights + Do("shader_set", {N(kLightsShader)})), 0xFFFF00FFu)) << "light 0 is off";
    Shader_Reset();
    // The enabled light adds green 1, and its negated direction makes blue 1 - (-1) = 2, clamped
    // to 1. Had the direction arrived as +1, blue would be 0 and the pixel yellow.
    EXPECT_TRUE(PixelNear(Shaded(lights + Do("draw_light_enable", {N(0), N(1)}) + Do("shader_set", {N(kLightsShader)})), kWhite));
    // A light changed while the shader is applied reaches it only when it is applied again.
    EXPECT_TRUE(PixelNear(Shaded(Do("draw_light_enable", {N(0), N(0)})), kWhite));
    // The reset is needed because selecting the shader that is already applied does nothing, and
    // the lights would not be sent again.
    EXPECT_TRUE(PixelNear(Shaded(Do("shader_reset", {}) + Do("shader_set", {N(kLightsShader)})), 0xFFFF00FFu));
    Graphics_SetLighting(false);
}

TEST_F(Shaders, SelectingTheAppliedShaderAgainNeitherFlushesNorApplies)
{
    EXPECT_EQ(Run(Do("shader_set", {N(kTintShader)})), "undefined");
    // The rectangle stays queued in the batch, and the vertex count shows from here on whether a
    // call has flushed it.
    EXPECT_EQ(Run(Do("draw_rectangle", {N(0), N(0), N(4), N(4), N(0)})), "undefined");
    ASSERT_GT(GR_D3D_GetBatchVertexCount(), 0);
    const int before = GR_D3D_GetBatchVertexCount();
    EXPECT_EQ(Run(Do("shader_set", {N(kTintShader)})), "undefined");
    EXPECT_EQ(GR_D3D_GetBatchVertexCount(), before) << "no flush";
    EXPECT_EQ(Number(Value("shader_current", {})), kTintShader);
    // Queued vertices belong to the shader they were drawn with, so they have to go out before
    // another one takes over.
    EXPECT_EQ(Run(Do("shader_set", {N(kArraysShader)})), "undefined");
    EXPECT_EQ(GR_D3D_GetBatchVertexCount(), 0) << "a new shader flushes";
    EXPECT_EQ(Shader_Applied(), Shader_Get(kArraysShader));
    EXPECT_EQ(Run(Do("shader_reset", {})), "undefined");
    EXPECT_EQ(Number(Value("shader_current", {})), -1);
    // An index of -1 selects the built-in shaders, as shader_reset does. They are already in place
    // here, so the new rectangle stays in the batch.
    EXPECT_EQ(Run(Do("draw_rectangle", {N(0), N(0), N(4), N(4), N(0)}) + Do("shader_set", {N(-1)})), "undefined");
    EXPECT_GT(GR_D3D_GetBatchVertexCount(), 0) << "the built-in shaders were applied already";

    // No game shader is applied at this point, so the argument checks hold without one. The first
    // index is one past the last shader, and the last array has 15 values, one short of a single
    // matrix.
    const struct {
        std::string code;
        const char* error;
    } errors[] = {
        {Do("shader_set", {N(kShaderCount)}), "Illegal shader handle"},
        {Do("shader_get_uniform", {N(-1), N(0)}), "Illegal shader handle"},
        {Do("shader_get_sampler_index", {N(99), N(0)}), "Illegal shader handle"},
        {Do("shader_is_compiled", {N(99)}), "Illegal shader handle"},
        {Do("shader_get_name", {N(12)}), "Illegal shader index 12"},
        {Do("shader_set_uniform_f_array", {N(0), N(1)}), "Illegal argument type"},
        {Do("shader_set_uniform_f_array", {N(0), A({})}), "Illegal array count"},
        {Do("shader_set_uniform_matrix_array", {N(0), A({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15})}), "Illegal array count"},
    };
    for (const auto& e : errors) EXPECT_EQ(Run(e.code), std::string("error: ") + e.error) << e.error;
    EXPECT_EQ(Result(Value("shader_get_name", {N(kLightsShader)})), "string lights");
}

TEST_F(Shaders, AFailedShaderRaisesItsTextAndDrawingGoesOnWithTheBuiltinShaders)
{
    const Shader* broken = Shader_Get(kBrokenShader);
    ASSERT_NE(broken->errorText, nullptr);
    const std::string text = broken->errorText;
    // Searching backwards from position 0 can only match at the start, so this tests for a prefix.
    EXPECT_EQ(text.rfind("Pixel shader not compatible with this device", 0), 0u) << text;
    EXPECT_GT(text.size(), std::strlen("Pixel shader not compatible with this device")) << "the compiler's report follows";
    // Stage 1 is the pixel shader; a vertex shader that does not fit the device reports stage 0.
    EXPECT_EQ(broken->errorStage, 1);
    EXPECT_EQ(Run(Do("shader_set", {N(kBrokenShader)})), "error: " + text);
    // Makes sure the next shader_set goes through and raises its error again, since selecting the
    // applied shader does nothing.
    Shader_Reset();
    // The report names the shader and its stage.
    try {
        // Calls the harness directly because the fixture's Run turns an error into a string, and
        // the longMessage property would be out of reach.
        VMHarness::Run(Code(Do("shader_set", {N(kBrokenShader)}) + "exit.i\n"));
        ADD_FAILURE() << "no error raised";
    } catch (KXQVLException& e) {
        const RValue* report = KXQVLException_Property(&e.value, "longMessage");
        const char* reportText = report != nullptr ? RValue_GetStringPtr(report) : nullptr;
        ASSERT_NE(reportText, nullptr);
        EXPECT_NE(std::string(reportText).find("FATAL ERROR in Fragment Shader compilation\n\nShaderName: broken"), std::string::npos) << reportText;
        // The caught value belongs to the test and has to be released here, after the last use of
        // the text that points into it.
        ReleaseThrown(e.value);
    }
    Shader_Reset();

    // With capture on, the script carries on after the error, so the rectangle that follows
    // shader_set in the same code is still drawn.
    VM_SetErrorCapture(true);
    EXPECT_TRUE(PixelNear(Shaded(Do("shader_set", {N(kBrokenShader)})), kWhite));
    // The broken shader counts as applied although nothing of it is on the device, so these two
    // answers differ on purpose.
    EXPECT_EQ(Shader_Applied(), broken);
    EXPECT_FALSE(Shader_HasDeviceShader());
    VM_SetErrorCapture(false);
}

TEST_F(Shaders, UniformValuesSurviveTheDeviceObjectsBeingMadeAgain)
{
    EXPECT_TRUE(PixelNear(Shaded(Do("shader_set", {N(kTintShader)}) + Uniform(kTintShader, "u_tint") +
                                 Do("shader_set_uniform_f", {Local("h"), N(0), N(1), N(0), N(1)})),
                          kGreen));
    // Takes the shader off first, so that the shader_set at the end really applies it to the new
    // program.
    Shader_Reset();
    GR_D3D_ReleaseShaders();
    EXPECT_EQ(Record(kTintShader)->program, 0u);
    GR_D3D_RecreateShaders();
    // No uniform is set this time. A freshly linked program starts with u_tint at 0, which would
    // draw black, so green shows that the values came from the record in memory.
    EXPECT_TRUE(PixelNear(Shaded(Do("shader_set", {N(kTintShader)})), kGreen));
}

TEST_F(Shaders, ArrayUniformsTakeOneRegisterPerElement)
{
    ShaderD3D* r = Record(kArraysShader);
    ASSERT_NE(r, nullptr);
    // The handle is an index into the record's uniforms, and it is used that way below.
    const int32_t w = GR_D3D_GetShaderUniform(Shader_Get(kArraysShader), "u_w");
    const int32_t one = GR_D3D_GetShaderUniform(Shader_Get(kArraysShader), "u_one");
    ASSERT_GE(w, 0);
    ASSERT_GE(one, 0);
    const float three[3] = {1, 2, 3};
    // Twelve bytes are three floats for an array of four; fewer elements than declared are
    // accepted. They arrive 16 bytes apart, at offsets 0, 16 and 32.
    ASSERT_TRUE(GR_D3D_SetUniformData(r, w, three, 12));
    for (int i = 0; i < 3; ++i) {
        float v;
        std::memcpy(&v, r->uniforms[w].data + 16 * i, 4);
        EXPECT_EQ(v, three[i]) << "register " << i;
    }
    ConsoleCapture output(OutputConsole);
    const float two[2] = {5, 6};
    // Two floats do not fit an array of one element, so the whole call is refused and names the
    // uniform.
    EXPECT_FALSE(GR_D3D_SetUniformData(r, one, two, 8));
    EXPECT_EQ(output.Text(), "Trying to set too much data for shader uniform u_one...\n");
    // Two bytes are less than a single float.
    EXPECT_FALSE(GR_D3D_SetUniformData(r, w, two, 2));
    EXPECT_NE(output.Text().find("Trying to set too little data for shader uniform u_w...\n"), std::string::npos);
}

TEST(ShaderUniformPacking, MatricesOfClassFiveInShadersOfTypeOneAreTransposed)
{
    float source[16];
    // Each element holds its own index, so its place after the copy tells whether the matrix was
    // transposed.
    for (int i = 0; i < 16; ++i) source[i] = static_cast<float>(i);
    // Both conditions are needed for a transpose: the first row has them, and the next two rows
    // each lack one.
    const struct {
        int32_t type, classCode, columns, elements, size, bytes;
        bool transposed;
        int32_t written;  // bytes expected to change
    } cases[] = {
        {1, kUniformStruct, 4, 0, 64, 64, true, 64},
        {1, kUniformMatrixColumns, 4, 0, 64, 64, false, 64},
        {0, kUniformStruct, 4, 0, 64, 64, false, 64},
        // Four floats into a float3[1]: only what fits is copied.
        {0, kUniformVector, 3, 1, 12, 16, false, 12},
        // More bytes than a plain uniform holds: cut to its size.
        {0, kUniformVector, 4, 0, 16, 64, false, 16},
    };
    for (const auto& c : cases) {
        uint8_t memory[128];
        // The filler byte marks memory that has not been written; the block is larger than the
        // largest uniform, so a write past the end can be seen.
        std::memset(memory, 0xEE, sizeof memory);
        ShaderConstantBuffer buffer;
        buffer.memory = memory;
        buffer.size = c.size;
        ShaderUniform uniform;
        // Points at a string literal, so nothing may write to or free this name.
        uniform.name = const_cast<char*>("u");
        uniform.data = memory;
        uniform.size = c.size;
        uniform.classCode = c.classCode;
        uniform.columns = c.columns;
        uniform.rows = c.classCode == kUniformVector ? 1 : 4;
        uniform.elements = c.elements;
        ShaderD3D record;
        record.type = c.type;
        record.bufferCount = 1;
        record.buffers = &buffer;
        record.uniformCount = 1;
        record.uniforms = &uniform;
        EXPECT_TRUE(GR_D3D_SetUniformData(&record, 0, source, c.bytes));
        float out[16];
        std::memcpy(out, memory, 64);
        if (c.transposed) {
            // Element 1 of the result is row 0, column 1, which after a transpose comes from
            // source element 4; element 4 in turn comes from source element 1.
            EXPECT_EQ(out[1], 4.0f);
            EXPECT_EQ(out[4], 1.0f);
        } else {
            EXPECT_EQ(out[1], 1.0f);
        }
        // Checks the first byte after the expected data. For the float3 that is byte 12, where a
        // fourth float of 3.0 would have left 0x00.
        EXPECT_EQ(memory[c.written], 0xEE) << "nothing written past the uniform";
        EXPECT_EQ(buffer.dirty, 1);
        // The buffer and uniform are locals of this loop, so the record lets go of them before it
        // ends.
        record.buffers = nullptr;
        record.uniforms = nullptr;
    }
}

namespace {

// The chunk of two shaders around a hole; its image and body.
struct DamagedChunk {
    std::vector<uint8_t> image;
    // An offset from the start of the image and not a pointer, so a copied DamagedChunk refers to
    // its own image.
    size_t body = 0;
    int64_t size = 0;
    void Build(const std::vector<ShaderSpec>& shaders)
    {
        GameDataBuilder game;
        game.Shaders(shaders);
        image = game.Build();
        for (size_t at = 8; at + 8 <= image.size();) {
            uint32_t length;
            std::memcpy(&length, &image[at + 4], 4);
            if (std::memcmp(&image[at], "SHDR", 4) == 0) {
                body = at + 8;
                size = length;
                return;
            }
            at += 8 + length;
        }
    }
    // Takes a byte offset in the image and copies the bytes, so the offset need not be aligned. It
    // has to lie at least 4 bytes before the end, as it is not checked.
    uint32_t Word(size_t at) const
    {
        uint32_t v;
        std::memcpy(&v, &image[at], 4);
        return v;
    }
    void SetWord(size_t at, uint32_t v) { std::memcpy(&image[at], &v, 4); }
    // The result is dropped because the tests judge the shader table afterwards. A load replaces
    // the table: the fixture's seven shaders are gone after it.
    void Load() { Shader_LoadChunk(image.data() + body, size, image.data(), static_cast<int64_t>(image.size())); }
};

// A blob of Direct3D bytecode behind its 52-byte header.
std::vector<uint8_t> BytecodeBlob(uint32_t size, uint32_t offset)
{
    // The blob is 68 bytes long. A size of 16 at offset 52 ends exactly at its end, while a size
    // of 4000 runs far past it.
    std::vector<uint8_t> blob(52 + 16, 0);
    std::memcpy(&blob[24], &size, 4);
    std::memcpy(&blob[48], &offset, 4);
    std::memcpy(&blob[52], "DXBC", 4);
    return blob;
}

}  // namespace

TEST_F(Shaders, DamagedOrUnusableRecordsStayInTheTableWithTheirError)
{
    ShaderSpec lone;
    lone.name = "lone";
    // This is the only text given, and it comes back word for word as the shader's error.
    lone.texts[2] = "the vertex text of a shader whose pixel text failed";
    ShaderSpec bytecode;
    bytecode.name = "bytecode";
    bytecode.vertexBytes = BytecodeBlob(16, 52);
    bytecode.pixelBytes = BytecodeBlob(16, 52);
    // Copies the valid blobs and spoils only the vertex header, which turns the error from an
    // incompatible shader into an invalid one.
    ShaderSpec badHeader = bytecode;
    badHeader.name = "bad header";
    badHeader.vertexBytes = BytecodeBlob(4000, 52);
    ShaderSpec none;
    none.name = "none";
    ShaderSpec extended = Glsl("extended", kTint);
    extended.extended = true;
    extended.version = 1;
    // Version 1 carries four blobs. The empty third one must load as a null pointer, and a fifth
    // slot exists only from version 2 on.
    extended.extendedBlobs = {{1, 2}, {3}, {}, {4, 5, 6}};
    ShaderSpec hole;
    hole.empty = true;

    DebugConsoleCapture console;
    DamagedChunk chunk;
    // The hole is second, so the four records after it move up and have indices 1 to 4.
    chunk.Build({lone, hole, bytecode, badHeader, none, extended});
    chunk.Load();
    ASSERT_EQ(Shader_Count(), 5) << "the hole takes no index";
    const struct {
        int index;
        const char* name;
        const char* error;
        int stage;
    } expected[] = {
        {0, "lone", "the vertex text of a shader whose pixel text failed", 0},
        {1, "bytecode", "Vertex shader not compatible with this device", 0},
        {2, "bad header", "Invalid shader", 0},
        {3, "none", "Invalid shader", 0},
        {4, "extended", nullptr, 0},
    };
    for (const auto& e : expected) {
        const Shader* s = Shader_Get(e.index);
        ASSERT_NE(s, nullptr) << e.name;
        EXPECT_STREQ(s->name, e.name);
        EXPECT_EQ(s->index, e.index);
        // A null error marks the record that must load cleanly; the checks below apply only to
        // failed ones.
        if (e.error == nullptr) {
            EXPECT_EQ(s->errorText, nullptr) << (s->errorText ? s->errorText : "");
            continue;
        }
        ASSERT_NE(s->errorText, nullptr) << e.name;
        EXPECT_STREQ(s->errorText, e.error);
        EXPECT_EQ(s->errorStage, e.stage) << e.name;
        EXPECT_EQ(s->backendIndex, -1);
    }
    EXPECT_NE(console.Text().find("Invalid shader (is it marked as incompatible type for this target?) \"none\":\n"), std::string::npos);
    const Shader* ext = Shader_Get(4);
    EXPECT_EQ(ext->extendedSizes[0], 2);
    EXPECT_EQ(ext->extendedSizes[3], 3);
    EXPECT_NE(ext->extendedBlobs[0], nullptr);
    EXPECT_EQ(ext->extendedBlobs[2], nullptr);
    EXPECT_EQ(ext->extendedBlobs[4], nullptr) << "no version-2 blobs";
    EXPECT_EQ(Number(Value("shader_is_compiled", {N(3)})), 0);

    // Offsets and counts past the end of the file: every record fails on its own, none crashes.
    ShaderSpec good = Glsl("good", kTint);
    const struct {
        const char* what;
        size_t word;      // in words from the chunk body
        uint32_t value;
        int count;        // shaders then in the table
    } damage[] = {
        {"a record offset past the end", 1, 0x7FFFFFF0u, 1},
        {"a record count past the chunk", 0, 0x10000000u, 0},
        {"a name offset past the end", 2, 0xFFFFFFF0u, 1},
        {"a text offset past the end", 6, 0x7FFFFFF0u, 1},
        {"an attribute count past the end", 12, 0x40000000u, 1},
    };
    for (const auto& d : damage) {
        DamagedChunk c;
        c.Build({good});
        // Words 0 and 1 are the record count and the first record's offset, at the start of the
        // body. Words from 2 on lie in the record itself, found through that offset: word 6 is 16
        // bytes into the record.
        const size_t at = d.word <= 1 ? c.body + 4 * d.word : c.Word(c.body + 4) + 4 * (d.word - 2);
        c.SetWord(at, d.value);
        c.Load();
        EXPECT_EQ(Shader_Count(), d.count) << d.what;
        // A damaged record count leaves the table empty, so there is no record to look at in that
        // case.
        if (Shader_Count() > 0) {
            EXPECT_STREQ(Shader_Get(0)->errorText, "Invalid shader") << d.what;
        }
    }
}

TEST_F(Shaders, TextureStagesAndTexelSizesResolveTextureValues)
{
    // The surface number is kept on the C++ side because each Run below is a script of its own.
    const double surface = Number(Value("surface_create", {N(8), N(4)}));
    const Arg texture = C("surface_get_texture", {N(surface)});
    TextureD3D* resolved = GR_D3D_GetTexture(0);
    EXPECT_EQ(Run(Do("texture_set_stage", {N(2), texture})), "undefined");
    ASSERT_NE(GR_D3D_GetTexture(2), nullptr);
    EXPECT_EQ(GR_D3D_GetTexture(2)->width, 8);
    // The out-of-range stage raises no error, so the second call in the same script still runs and
    // clears stage 2.
    EXPECT_EQ(Run(Do("texture_set_stage", {N(9), texture}) + Do("texture_set_stage", {N(2), N(-1)})), "undefined");
    EXPECT_EQ(GR_D3D_GetTexture(2), nullptr) << "-1 unbinds";
    EXPECT_EQ(GR_D3D_GetTexture(0), resolved) << "a stage outside 0 to 7 changes nothing";
    // A texel is one over the texture's size: 1/8 across and 1/4 down for the 8 by 4 surface. A
    // value that names no texture counts as size 1.
    EXPECT_EQ(Number(Value("texture_get_texel_width", {texture})), 0.125);
    EXPECT_EQ(Number(Value("texture_get_texel_height", {texture})), 0.25);
    EXPECT_EQ(Number(Value("texture_get_texel_width", {N(-1)})), 1);
    EXPECT_EQ(Number(Value("texture_get_texel_height", {N(123456789)})), 1) << "a value that names no page entry";
}

TEST_F(Shaders, EveryDamagedWordOfTheChunkLoadsOrFailsItsRecord)
{
    ShaderSpec extended = Glsl("extended", kTint);
    extended.extended = true;
    extended.version = 2;
    // Five blobs, one of them empty, so that the words of a version 2 record are damaged as well.
    extended.extendedBlobs = {{1, 2}, {3}, {}, {4}, {5}};
    DamagedChunk pristine;
    pristine.Build({extended, ShaderSpec{.empty = true}, Glsl("second", kTint)});
    DebugConsoleCapture console;
    const size_t end = pristine.body + static_cast<size_t>(pristine.size);
    for (size_t at = pristine.body; at + 4 <= end; at += 4) {
        // Zero, all bits set, the largest signed value, and an offset two bytes before the end of
        // the image, where the start is inside the file but a 4-byte read is not.
        for (uint32_t value : {0u, 0xFFFFFFFFu, 0x7FFFFFFFu, static_cast<uint32_t>(pristine.image.size() - 2)}) {
            // Starts from the undamaged copy each time, so exactly one word is wrong in each load.
            DamagedChunk c = pristine;
            c.SetWord(at, value);
            c.Load();
            // The chunk has three entries including the hole, and a damaged word may turn the hole
            // into a record, so up to three are allowed.
            ASSERT_LE(Shader_Count(), 3) << "word " << (at - pristine.body) / 4;
            // Even a record that failed keeps a name, so code that reports it never meets a null
            // one.
            for (int32_t i = 0; i < Shader_Count(); ++i) EXPECT_NE(Shader_Get(i)->name, nullptr);
        }
    }
}
