// A value the object runtime owns for the length of a scope: released when the scope ends, also
// when a script exception leaves it.
#pragma once

#include "value/RValue.h"

struct JSScopedValue {
    RValue v;
    JSScopedValue() { RValue_InitUndefined(&v); }
    ~JSScopedValue() { RValue_Release(&v); }
    JSScopedValue(const JSScopedValue&) = delete;
    JSScopedValue& operator=(const JSScopedValue&) = delete;
};
