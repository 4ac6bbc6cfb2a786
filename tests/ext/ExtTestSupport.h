// The extension tests' fixture: the general built-ins registered as for a game (so that
// external_define and its neighbours are at hand) and called from bytecode, with the test
// library's path and a fresh definition table for every test.
#pragma once

#include <string>

#include "../builtins/BuiltinsTestSupport.h"
#include "ext/ExtInstaller.h"
#include "ext/ExtensionPackages.h"
#include "ext/ExternalCalls.h"

inline const char* TestLibrary() { return QV_TEST_EXTENSION; }

class ExtTest : public BuiltinsTest {
protected:
    void SetUp() override
    {
        BuiltinsTest::SetUp();
        Ext_InstallHooks();
    }
    void TearDown() override
    {
        External_Disabled = false;
        g_ExternalCallbackServices = ExternalCallbackServices{};
        Extension_Free();
        DLL_FreeDefinitions();
        BuiltinsTest::TearDown();
    }

    // Defines a function of the test library through DLL_Define: kinds 1 text, else number.
    static int32_t Define(const std::string& function, const std::vector<int>& kinds, bool textResult,
                          const char* library = TestLibrary())
    {
        bool isText[16] = {};
        for (size_t i = 0; i < kinds.size() && i < 16; ++i) isText[i] = kinds[i] == 1;
        return DLL_Define(library, function.c_str(), 0, static_cast<int32_t>(kinds.size()), isText, textResult);
    }
};
