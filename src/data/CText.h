// Number text in the C locale, whatever the process locale says: the file, INI and JSON
// built-ins write and read "1.5", never "1,5".
#pragma once

#include <cstddef>

#include "platform/Console.h"

// snprintf in the C locale.
int CText_Format(char* out, size_t size, const char* format, ...) QV_PRINTF(3, 4);
// strtod in the C locale.
double CText_ToReal(const char* text, char** end);
