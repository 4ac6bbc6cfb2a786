// The general built-in groups (math, string, array, misc, date, resource) as the start-up
// and the rest of the program use them.
#pragma once

#include <cstdint>

struct RValue;

// The registrars of the "Math..", "Resource.." and "Misc.." groups.
void Math_RegisterBuiltins();
void Resource_RegisterBuiltins();
void Misc_RegisterBuiltins();

// An asset's name by index and asset type, or null.
const char* Asset_GetName(int32_t index, int32_t type);

// The broken-down calendar time of now, in local time or UTC by the date built-ins'
// timezone setting (month 0-11, years since 1900, day of week 0 Sunday).
struct DateTimeParts {
    int seconds, minutes, hours, dayOfMonth, month, year, dayOfWeek;
};
DateTimeParts Date_GetCurrentTime();

// Writes the code point as 1 to 4 UTF-8 bytes and advances the cursor.
void UTF8_EncodeChar(char** cursor, uint32_t codePoint);
