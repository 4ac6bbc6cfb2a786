// The parameter list: every token of the command line of the current pass, in order, as
// parameter_count and parameter_string give them to scripts. The command-line parser fills it.
#pragma once

#include <cstdint>

// Empties the list (at the start of every parse).
void Parameter_Clear();
// Appends a copy of the token.
void Parameter_Add(const char* token);
int32_t Parameter_Count();
// The token at index, or null outside the list.
const char* Parameter_Get(int32_t index);
