// Native libraries that a game brings, and calls of their exported functions with script
// values: DLL_Define loads a library and records a function's argument and result kinds,
// External_Call turns script values into native arguments and calls through a fixed set of
// typed call shapes, DLL_Free releases a library.
#pragma once

#include <cstdint>

struct RValue;

constexpr int32_t kDllMaxArguments = 16;
constexpr int32_t kDllMixedMaxArguments = 4;
// Both value arrays of a call hold this many slots.
constexpr int32_t kDllCallSlots = 17;

struct DllFunctionDef {
    char* libraryPath;  // the resolved path that was loaded
    void* module;       // the loaded library; null once DLL_Free released it
    char* functionName;
    void* entry;
    int32_t decorated;  // 1: found under "_%s@%d"
    int32_t argumentCount;
    int32_t argumentKinds[kDllMaxArguments];  // 0 number, 1 text
    int32_t resultKind;                       // 0 number, 1 text
};

// "-ext": while set, every external call yields the real 0 without calling anything.
extern bool External_Disabled;
inline bool& ExternalCallsDisabled = External_Disabled;

// The four entry points a library's "RegisterCallbacks" export receives. The first queues a
// ds_map as an asynchronous event; left null, the map is destroyed at once. The game fills it.
struct ExternalCallbackServices {
    void (*postMapEvent)(int32_t mapId, int32_t eventNumber) = nullptr;
};
inline ExternalCallbackServices g_ExternalCallbackServices;

// The index of the new definition, or -1. The calling-convention request is not used: the
// convention follows from the name under which the function is found.
int32_t DLL_Define(const char* library, const char* function, int32_t convention, int32_t argumentCount,
                   const bool* argumentIsText, bool resultIsText);
// Sets the result (the real 0 for a bad index, a different argument count or a freed library).
void External_Call(int32_t index, int32_t argc, const RValue* args, RValue* result);
// Releases the library of every definition whose stored path equals the text exactly.
void DLL_Free(const char* library);

// The decimal code of a call of up to 4 arguments: the last digit is the result (1 number,
// 2 text), the higher digits the arguments in order from the tens up (1 number, 2 text).
int32_t DllCallKindCode(int32_t argumentCount, const int32_t* argumentKinds, int32_t resultKind);

// The definition table (tests and the debugger's listing).
int32_t DLL_DefinitionCount();
const DllFunctionDef* DLL_Definition(int32_t index);
// Frees every definition and its texts; the libraries stay loaded (shut-down and tests).
void DLL_FreeDefinitions();
