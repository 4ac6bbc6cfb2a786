// Routines the opcode handlers share: typed stack entries taken off as whole values, the
// string parsers that arithmetic, comparison and conversion meet, and the with list that a
// with-block gathers the instances of an object in.
#pragma once

#include <cstdint>

#include "value/RValue.h"

class CInstance;
struct CInstanceLink;
struct VMExecContext;

// The entry of the type at entry as a whole value: double, float and int32 become a real, an
// int64 a real (converted), a bool the bool kind, a variable is copied whole, a string takes
// over the entry's record reference; type 9 gives undefined. Answers the address after the
// entry; for other types the entry is left unread and out becomes undefined.
uint8_t* VM_PopTypedValue(RValue* out, uint32_t type, uint8_t* entry);

// Decimal parses of a text's prefix (strtod and base-10 strtoll in the C locale); true when at
// least one character was taken. A null text parses nothing.
bool String_ParseReal(const char* text, double* out);
bool String_ParseInt64(const char* text, int64_t* out);
bool String_ParseInt32(const char* text, int32_t* out);
// A number prefix gives number > 0.5; else "true" or "false" in any ASCII letter case; else
// false (a failure).
bool String_ParseBool(const char* text, bool* out);

// The parsers with their runtime errors: on failure failed is set and, when report is set,
// "unable to convert string \"%s\" to float" (int64, bool) is raised. The answer is the
// parser's value (0 or false on failure).
double VM_StringToReal(const char* text, bool report, bool* failed);
int64_t VM_StringToInt64(const char* text, bool report, bool* failed);
bool VM_StringToBool(const char* text, bool report, bool* failed);

// A string operand of an arithmetic instruction made a real: when nothing parses the float
// text is raised, then the instruction's own text through VM_FatalError, and the answer is
// false (the handler stops).
bool VM_StringOperandToReal(const char* text, double* out, const char* fatalText, VMExecContext* context);

// The with list: one circular list of instances through the with link of each instance
// (m_links[kInstanceWithLink]), in gathering order.
constexpr int kInstanceWithLink = 2;
// Unlinks every instance and empties the list.
void WithList_Reset();
// Links the instance at the end, unlinking it first when it is in the list already; answers
// whether it was.
bool WithList_Append(CInstance* instance);
// Whether the instance is in the list.
bool WithList_Contains(const CInstance* instance);
// Instances in the list.
int32_t WithList_Count();
// Empties the list into out: a null, then every instance but the last; the last becomes
// current. Answers the end of what was written.
CInstance** WithList_Drain(CInstance** out, CInstance** current);
