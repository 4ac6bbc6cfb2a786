// What the Misc group's files share: the registrars of the group's clipboard and date parts.
#pragma once

#include <cstdint>

void Clipboard_RegisterBuiltins();
void Date_RegisterBuiltins();
// Back to local time (tests and a hand-over to another game).
void Date_ResetTimezone();
