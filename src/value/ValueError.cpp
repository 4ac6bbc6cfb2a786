/*
 * Formats value errors and passes them to one replaceable handler, or records them in a flag while
 * capture is on. Handler, switch and flag are shared by the whole process. Turning capture off
 * leaves the flag alone, so it can still be read afterwards.
 */
#include "value/ValueError.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "platform/HookRegistry.h"

namespace {
[[noreturn]] void ThrowValueError(const char* text) { throw ValueError(text); }

// The interpreter installs its error report; without it a value error is thrown.
ValueErrorHandler g_handler = nullptr;
const HookTable kValueErrorHooks("ValueError", {HookSlot{"handler", [] { return g_handler != nullptr; }, nullptr}});
bool g_capture = false;
bool g_flag = false;
}  // namespace

void Value_SetErrorHandler(ValueErrorHandler handler) { g_handler = handler; }
ValueErrorHandler Value_GetErrorHandler() { return g_handler != nullptr ? g_handler : ThrowValueError; }

void Value_RaiseError(const char* format, ...)
{
    if (g_capture) {
        g_flag = true;
        return;
    }
    char small[512];
    va_list args;
    va_start(args, format);
    va_list again;
    // The first vsnprintf uses up args, so a second pass needs its own copy.
    va_copy(again, args);
    const int needed = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    // needed leaves out the closing zero: 511 characters still fit, 512 do not.
    if (needed >= 0 && static_cast<size_t>(needed) >= sizeof small) {
        // Long texts (a string value quoted in the message) are kept whole.
        std::vector<char> big(static_cast<size_t>(needed) + 1);
        std::vsnprintf(big.data(), big.size(), format, again);
        // Ended before the handler runs, because the handler may throw.
        va_end(again);
        Value_GetErrorHandler()(big.data());
        return;
    }
    va_end(again);
    // If formatting failed, the raw format text is reported instead.
    Value_GetErrorHandler()(needed >= 0 ? small : format);
}

void Value_SetErrorCapture(bool capture) { g_capture = capture; }
bool Value_IsErrorCapture() { return g_capture; }
bool Value_ErrorFlag() { return g_flag; }
void Value_SetErrorFlag() { g_flag = true; }
void Value_ClearErrorFlag() { g_flag = false; }
