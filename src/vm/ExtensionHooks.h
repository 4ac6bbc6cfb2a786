// The interpreter's road to the extension functions: a call index above 500000 goes to the
// extension entry with the id (call index - 500000). The extension packages sit above the
// interpreter and fill g_ExtensionServices when they load; a member left null keeps the form
// written here.
#pragma once

#include <cstdint>

struct RValue;

struct ExtensionServices {
    bool (*callFunction)(int32_t index, int32_t argc, RValue* args, RValue* result) = nullptr;
};
inline ExtensionServices g_ExtensionServices;

// Calls extension function index (its id) with the arguments and writes its result; false for
// an index out of range or of an unknown kind.
inline bool Extension_CallFunction(int32_t index, int32_t argc, RValue* args, RValue* result)
{
    if (g_ExtensionServices.callFunction != nullptr) return g_ExtensionServices.callFunction(index, argc, args, result);
    return false;
}
