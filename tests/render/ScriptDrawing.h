// The fixture of the shader, vertex and 3D built-in tests: the offscreen device, the
// interpreter with the graphics, buffer and ds_map built-ins and the groups under test, and a
// frame begun on a black screen. test_array(...) builds an array of its arguments.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CallCode.h"
#include "data/Buffers.h"
#include "data/DsMap.h"
#include "gfx/Graphics.h"
#include "gfx/GraphicsBuiltins.h"
#include "gfx/GraphicsServices.h"
#include "gfx/Shaders.h"
#include "gfx/VertexBuffers.h"
#include "gfx/VertexFormats.h"
#include "render/RenderBackend.h"
#include "support/OffscreenDevice.h"
#include "value/Array.h"
#include "vm/VMTestSupport.h"

namespace scriptdraw {

constexpr int kWidth = 64, kHeight = 48;
constexpr uint32_t kBlack = 0xFF000000u;

inline void TestArray(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    RValue_Release(result);
    RefDynamicArrayOfRValue* array = Array_MakeEmptyInCell(nullptr, result);
    EXPECT_TRUE(Array_Resize(array, argc));
    for (int32_t i = 0; i < argc; ++i) RValue_Copy(&array->m_Array[i], &args[i]);
}

// An array argument of reals.
inline Arg A(const std::vector<double>& values)
{
    std::vector<Arg> args;
    for (double v : values) args.push_back(N(v));
    return C("test_array", args);
}

class ScriptDrawing : public ::testing::Test, public VMHarness {
protected:
    // Layer mode decides which of the 3D group's built-ins exist.
    explicit ScriptDrawing(bool layerMode = true) : m_layerMode(layerMode) {}
    void SetUp() override
    {
        ASSERT_TRUE(m_device.Ok());
        Start(false);
        GR_D3D_SetLayerMode(m_layerMode);
        Graphics_RegisterBuiltins();
        Buffer_RegisterBuiltins();
        DsMap_RegisterBuiltins();
        GR3D_RegisterBuiltins();
        VertexBuffer_RegisterBuiltins();
        Shader_RegisterBuiltins();
        VertexFormat_RegisterBuiltins();
        VertexBuffer_SelectBuiltins(true);
        Code_Function_Add("test_array", TestArray, -1);
        for (int32_t i = 0; i < Code_Function_Count(); ++i) {
            const char* name = nullptr;
            Code_Function_GetInfo(i, &name, nullptr, nullptr);
            names.Function(name, i);
        }
        GraphicsServices_Reset();
        GR_InitPrimitiveState();
        ASSERT_TRUE(Start_Frame());
        GR_Draw_Clear(kBlack);
    }
    void TearDown() override
    {
        Shader_Reset();
        End_Frame(false);
        Shader_FreeAll();
        VertexBuffer_FreeAll();
        VertexFormat_FreeAll();
        RenderStateManager::SetDefaults();
        GR_D3D_SetLayerMode(false);
        VM_SetErrorCapture(false);
        Stop();
    }
    std::string Run(const std::string& code) { return Outcome(Code(code + "exit.i\n")); }
    std::string Result(const std::string& code) { return Outcome(Code(code)); }
    double Number(const std::string& code)
    {
        RValue v = VMHarness::Run(Code(code));
        const double d = v.Kind() == VALUE_REAL ? v.val : -12345.0;
        RValue_Release(&v);
        return d;
    }
    // The reals of an array the code returns (empty for anything else).
    std::vector<double> Reals(const std::string& code)
    {
        RValue v = VMHarness::Run(Code(code));
        std::vector<double> out;
        if (v.Kind() == VALUE_ARRAY && v.pArray != nullptr)
            for (int32_t i = 0; i < v.pArray->m_length; ++i) out.push_back(v.pArray->m_Array[i].val);
        RValue_Release(&v);
        return out;
    }
    static std::vector<uint32_t> Screen()
    {
        GR_D3D_Flush();
        return OffscreenDevice::ReadSurface(kWidth, kHeight);
    }
    static uint32_t At(const std::vector<uint32_t>& screen, int x, int y) { return screen[static_cast<size_t>(y) * kWidth + x]; }

    OffscreenDevice m_device{kWidth, kHeight};
    bool m_layerMode;
};

}  // namespace scriptdraw
