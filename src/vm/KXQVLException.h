// The script exception: whatever a script throws, and what runtime errors become, travels
// through native code as this one C++ exception type carrying one script value.
#pragma once

#include <cstdint>

#include "value/RValue.h"

// Thrown by value and caught by reference; the catcher copies the value out and then owns the
// references it holds. It must never cross a C library's callback (zlib, curl, SDL): code that
// calls script code from one catches it on the C++ side first.
struct KXQVLException {
    RValue value;

    // Undefined.
    KXQVLException() { RValue_InitUndefined(&value); }
    // Takes the value over as it is (a script's throw).
    explicit KXQVLException(const RValue& thrown) : value(thrown) {}
    // A runtime error: the value is a new error struct of class "KXQVLException" whose
    // prototype is a fresh "[[KXQVLException]]" object, with the properties message,
    // longMessage, script, line and stacktrace (an array of the stack texts, innermost first).
    KXQVLException(const char* message, const char* longMessage, const char* script, int32_t line,
                   const char* const* stackTexts, int32_t stackCount);
};

// Whether the value is a runtime error's struct.
bool KXQVLException_IsErrorStruct(const RValue* value);
// The message of a runtime error's struct, or the text of a string value; null otherwise.
const char* KXQVLException_Message(const RValue* value);
// A property of an error struct (message, longMessage, script, line, stacktrace); null when the
// value is no error struct or lacks it.
const RValue* KXQVLException_Property(const RValue* value, const char* name);
