// What the general built-in groups' files share: the handler parameters, the argument getters
// by the kinds the handlers read, result setters, and the tables the registrars walk.
#pragma once

#include <cstddef>
#include <cstdint>

#include "value/Arguments.h"
#include "value/BuiltinResult.h"
#include "value/RValue.h"
#include "vm/BuiltinTable.h"

class CInstance;

// A handler's parameters; most handlers read few of them.
#define BUILTIN_ARGS                                                                                 \
    [[maybe_unused]] RValue *result, [[maybe_unused]] CInstance *self, [[maybe_unused]] CInstance *other, \
        [[maybe_unused]] int32_t argc, [[maybe_unused]] RValue *args

#define ARG_INT(i) Arg_GetInt32(args, argc, (i))
#define ARG_INT64(i) Arg_GetInt64(args, argc, (i))
#define ARG_REAL(i) Arg_GetReal(args, argc, (i))
#define ARG_FLOAT(i) Arg_GetFloat(args, argc, (i))
#define ARG_BOOL(i) Arg_GetBool(args, argc, (i))
#define ARG_TEXT(i) Arg_GetString(args, argc, (i))

// The text of length bytes (zero bytes inside end the text, as the string record's copy does).
void Result_TextN(RValue* result, const char* text, size_t length);

class RefDynamicArrayOfRValue;
// The result becomes a new array of n elements, each the real 0; answers it.
RefDynamicArrayOfRValue* Result_NewArray(RValue* result, int32_t n);

// The array a value holds, following a pointer-kind reference to a value (the form a fetched
// element takes); null for anything else.
RefDynamicArrayOfRValue* Value_ArrayOf(const RValue* value);
// The same, as the value that holds the array (null when none).
const RValue* Value_Deref(const RValue* value);

// Whether the value can be read as a number without an error (reals, int32, int64, bool).
inline bool Value_IsNumberKind(const RValue* v)
{
    const uint32_t k = v->kind & KIND_MASK;
    return k == VALUE_REAL || k == VALUE_INT32 || k == VALUE_INT64 || k == VALUE_BOOL;
}

// Captures runtime errors for its lifetime and restores both the capture switch and the error
// flag afterwards, so that a probe leaves no trace.
class ErrorProbe {
public:
    ErrorProbe();
    ~ErrorProbe();
    ErrorProbe(const ErrorProbe&) = delete;
    ErrorProbe& operator=(const ErrorProbe&) = delete;
    bool Raised() const;

private:
    bool m_capture;
    bool m_flag;
};

// The tables of the Math group, by the file that holds the handlers; the registrar takes their
// names in the group's fixed order.
extern const BuiltinEntry kMathNumberBuiltins[];
extern const size_t kMathNumberBuiltinCount;
extern const BuiltinEntry kMathStringBuiltins[];
extern const size_t kMathStringBuiltinCount;
extern const BuiltinEntry kMathArrayBuiltins[];
extern const size_t kMathArrayBuiltinCount;
extern const BuiltinEntry kMathMethodBuiltins[];
extern const size_t kMathMethodBuiltinCount;

// The method handler (the interpreter's call instruction reaches it through g_BuiltinServices).
void F_Method(BUILTIN_ARGS);
