#include "vm/RuntimeError.h"

#include <cstdarg>
#include <cstdio>
#include <string>

bool VM_ErrorAbort = false;
bool VM_ShowErrors = true;

void VM_Error(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list counting;
    va_copy(counting, args);
    const int n = std::vsnprintf(nullptr, 0, format, counting);
    va_end(counting);
    std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0) std::vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);
    // not built yet: the error report with its stack trace, the error dialog, error capture
    // and the script exception. The text is not lost meanwhile.
    OutputConsole->Output("ERROR!!! :: %s\n", text.c_str());
}
