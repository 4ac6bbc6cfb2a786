// What every built-in function sees of its call: the handler shape, the name of the built-in
// running now, the argument getters and the scratch arena for texts made from arguments.
#pragma once

#include <cstddef>
#include <cstdint>

#include "value/RValue.h"

class CInstance;

// (result, self instance, other instance, argument count, consecutive argument values).
using BuiltinHandler = void (*)(RValue* result, CInstance* self, CInstance* other, int32_t argc, RValue* args);

// The table name of the built-in whose handler runs; the getters put it into their error
// texts. Never null.
extern const char* g_CurrentBuiltinName;

// Sets the name for its lifetime and restores the previous one, also when a script exception
// leaves the handler.
class CurrentBuiltinNameScope {
public:
    explicit CurrentBuiltinNameScope(const char* name) : m_saved(g_CurrentBuiltinName)
    {
        g_CurrentBuiltinName = name != nullptr ? name : "";
    }
    ~CurrentBuiltinNameScope() { g_CurrentBuiltinName = m_saved; }
    CurrentBuiltinNameScope(const CurrentBuiltinNameScope&) = delete;
    CurrentBuiltinNameScope& operator=(const CurrentBuiltinNameScope&) = delete;

private:
    const char* m_saved;
};

// Scratch text arena: the next size bytes, valid until the next reset. Texts handed out since
// the last reset never move; the interpreter resets after every built-in call and the main
// loop once per frame.
char* Code_TempStringAlloc(size_t size);
void Code_TempStringReset();
// Bytes the arena can hand out before it must grow (after a reset: its one block).
size_t Code_TempStringCapacity();
