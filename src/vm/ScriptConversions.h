// The object runtime's conversions that the ECMAScript-style forms of the operators call. The
// object runtime sits above the interpreter and installs its routines here when it starts.
// not built yet: the object runtime's conversions; until it installs them every member is null
// and the ECMAScript-style operator forms raise their not-built-yet error.
#pragma once

#include "value/RValue.h"

// Statuses of the conversions: the result is valid; the conversion produced no value (the
// caller throws its TypeError); a script exception is pending (the caller stops at once).
constexpr int kConvertOk = 0;
constexpr int kConvertFailed = 1;
constexpr int kConvertPending = 2;

// The to-primitive hint of the operators: number.
constexpr int kHintNumber = 0;

struct VMScriptConversions {
    // result holds nothing yet; each answers a status.
    int (*toPrimitive)(RValue* result, const RValue* value, int hint) = nullptr;
    // A real, or an int64 for some hexadecimal texts.
    int (*toNumber)(RValue* result, const RValue* value, bool wideHex) = nullptr;
    // A string.
    int (*toString)(RValue* result, const RValue* value) = nullptr;
    // Reals.
    int (*toInt32)(RValue* result, const RValue* value) = nullptr;
    int (*toInteger)(RValue* result, const RValue* value) = nullptr;
    bool (*toBoolean)(const RValue* value) = nullptr;
};

extern VMScriptConversions g_VMScriptConversions;

// Back to the defaults (tests, shut-down).
void VM_ResetScriptConversions();
