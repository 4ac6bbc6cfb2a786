// What every built-in function sees of its call: the handler shape, the name of the built-in
// running now, the argument getters and the scratch arena for texts made from arguments.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/Numeric.h"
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

// Argument getters. Each reads args[index] of a call with argc arguments as the machine type
// the built-in wants, converting where the kind allows it. A kind it cannot take, or an index
// outside the call's arguments, raises the runtime error (naming the built-in and the position
// index + 1); when that returns (errors being captured) the getter answers its neutral value:
// false, 0, -1 for Arg_GetPtrOrInt, "" for Arg_GetString. Numbers never allocate.
//
// Every built-in call reads its numbers through these: a real argument is converted inline,
// any other case goes to the full getter.
double Arg_GetRealFull(const RValue* args, int32_t argc, int32_t index);
float Arg_GetFloatFull(const RValue* args, int32_t argc, int32_t index);
int32_t Arg_GetInt32Full(const RValue* args, int32_t argc, int32_t index);
uint32_t Arg_GetUInt32Full(const RValue* args, int32_t argc, int32_t index);
int64_t Arg_GetInt64Full(const RValue* args, int32_t argc, int32_t index);
bool Arg_GetBool(const RValue* args, int32_t argc, int32_t index);

inline bool Arg_IsRealAt(const RValue* args, int32_t argc, int32_t index)
{
    return args != nullptr && index >= 0 && index < argc && (args[index].kind & KIND_MASK) == VALUE_REAL;
}
inline double Arg_GetReal(const RValue* args, int32_t argc, int32_t index)
{
    if (Arg_IsRealAt(args, argc, index)) [[likely]]
        return args[index].val;
    return Arg_GetRealFull(args, argc, index);
}
inline float Arg_GetFloat(const RValue* args, int32_t argc, int32_t index)
{
    if (Arg_IsRealAt(args, argc, index)) [[likely]]
        return static_cast<float>(args[index].val);
    return Arg_GetFloatFull(args, argc, index);
}
// Truncated toward zero to 64 bits, low 32 bits kept: 3e9 gives -1294967296.
inline int32_t Arg_GetInt32(const RValue* args, int32_t argc, int32_t index)
{
    if (Arg_IsRealAt(args, argc, index)) [[likely]]
        return Numeric_TruncWrapInt32(args[index].val);
    return Arg_GetInt32Full(args, argc, index);
}
// A negative real passes through the signed 32-bit truncation, so -1.0 gives 4294967295.
inline uint32_t Arg_RealToUInt32(double d)
{
    if (d < 0) return static_cast<uint32_t>(Numeric_TruncToInt32(d));
    return static_cast<uint32_t>(static_cast<uint64_t>(Numeric_TruncToInt64(d)));
}
inline uint32_t Arg_GetUInt32(const RValue* args, int32_t argc, int32_t index)
{
    if (Arg_IsRealAt(args, argc, index)) [[likely]]
        return Arg_RealToUInt32(args[index].val);
    return Arg_GetUInt32Full(args, argc, index);
}
inline int64_t Arg_GetInt64(const RValue* args, int32_t argc, int32_t index)
{
    if (Arg_IsRealAt(args, argc, index)) [[likely]]
        return Numeric_TruncToInt64(args[index].val);
    return Arg_GetInt64Full(args, argc, index);
}
// Integers and raw pointers at full pointer width.
intptr_t Arg_GetPtrOrInt(const RValue* args, int32_t argc, int32_t index);
// The text of a string argument (owned by its string record), or the text form of a number,
// bool or struct in the scratch arena (valid until the arena's next reset). Never null.
const char* Arg_GetString(const RValue* args, int32_t argc, int32_t index);

// Scratch text arena: the next size bytes, valid until the next reset. Texts handed out since
// the last reset never move; the interpreter resets after every built-in call and the main
// loop once per frame.
char* Code_TempStringAlloc(size_t size);
void Code_TempStringReset();
// Frees every block: the next game (or a test) starts from the first small block again.
void Code_TempStringFree();
// Bytes the arena can hand out before it must grow (after a reset: its one block).
size_t Code_TempStringCapacity();
