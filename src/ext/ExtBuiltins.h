// What the platform, unsupported-service and Steam built-ins of this folder share: their shape,
// their results, the neutral answers, and owned copies of texts.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/MemoryManager.h"
#include "value/BuiltinResult.h"
#include "value/RValue.h"

class CInstance;

#define QV_EXT_BUILTIN(name) \
    void name([[maybe_unused]] RValue* result, CInstance*, CInstance*, [[maybe_unused]] int32_t argc, [[maybe_unused]] RValue* args)

// The neutral answers: 0, -1, an empty text, or nothing (undefined).
QV_EXT_BUILTIN(Ext_Zero);
QV_EXT_BUILTIN(Platform_NotSupported);
QV_EXT_BUILTIN(Ext_EmptyString);
QV_EXT_BUILTIN(Ext_Nothing);

// A copy of the text from the memory manager; null for null.
inline char* Ext_CopyText(const char* text)
{
    if (text == nullptr) return nullptr;
    const size_t n = std::strlen(text);
    auto* copy = static_cast<char*>(QV_ALLOC(n + 1, false));
    std::memcpy(copy, text, n + 1);
    return copy;
}
