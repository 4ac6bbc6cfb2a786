// Runtime errors raised by the value layer (conversions, arrays, strings). The interpreter
// installs a handler that turns the text into a script exception; until then the default
// handler throws ValueError. While errors are captured, raising only sets a flag and returns,
// and the caller carries on with its neutral answer (0, false, null).
#pragma once

#include <stdexcept>
#include <string>

#include "platform/Console.h"

class ValueError : public std::runtime_error {
public:
    explicit ValueError(const std::string& text) : std::runtime_error(text) {}
};

// Receives the formatted text. It may throw; when it returns, the raising operation goes on
// with its neutral answer.
using ValueErrorHandler = void (*)(const char* text);

// Null restores the default handler (throws ValueError).
void Value_SetErrorHandler(ValueErrorHandler handler);
ValueErrorHandler Value_GetErrorHandler();

// Formats the text and hands it to the handler, or only sets the error flag while errors are
// captured.
void Value_RaiseError(const char* format, ...) QV_PRINTF(1, 2);

// The capture switch and the flag it sets.
void Value_SetErrorCapture(bool capture);
bool Value_IsErrorCapture();
bool Value_ErrorFlag();
void Value_SetErrorFlag();
void Value_ClearErrorFlag();

// Captures errors for its lifetime, restoring the previous switch afterwards.
class ValueErrorCaptureScope {
public:
    ValueErrorCaptureScope() : m_previous(Value_IsErrorCapture())
    {
        Value_SetErrorCapture(true);
        Value_ClearErrorFlag();
    }
    ~ValueErrorCaptureScope() { Value_SetErrorCapture(m_previous); }
    ValueErrorCaptureScope(const ValueErrorCaptureScope&) = delete;
    ValueErrorCaptureScope& operator=(const ValueErrorCaptureScope&) = delete;
    bool Raised() const { return Value_ErrorFlag(); }

private:
    bool m_previous;
};
