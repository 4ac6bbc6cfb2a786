// The debugger's compiled expressions: watches and breakpoint conditions.
#pragma once

#include <cstdint>

class DataReader;
struct RValue;

// Reads one compiled expression from the request (the offsets of breakpoint conditions when
// condition is set) and runs it. False when the request ends before the expression does;
// evaluated tells whether the run gave a value (else result is unset).
bool Debug_ReadAndEvaluate(DataReader& in, bool condition, RValue* result, bool* evaluated);
// Starts the time that the expressions of one request may take together.
void Debug_StartWatchTime();
// A breakpoint condition's value; errorFlagged when it could not be evaluated.
double Debug_EvaluateCondition(const uint8_t* condition, int32_t length, bool* errorFlagged);
