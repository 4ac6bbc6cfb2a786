// The script exception: whatever a script throws, and what runtime errors become, travels
// through native code as this one C++ exception type carrying one script value.
#pragma once

#include "value/RValue.h"

// Thrown by value and caught by reference; the catcher copies the value out and then owns the
// references it holds.
// not built yet: the error struct that runtime errors carry (message, longMessage, script, line,
// stacktrace) and the unhandled path; until they exist a runtime error carries its message as a
// string value.
struct KXQVLException {
    RValue value;
};
