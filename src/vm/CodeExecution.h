// The one entry through which events, game-end code, room and instance creation code and
// scripts run a code object: the place where "-oldexec" takes effect and where the profiler
// brackets each run.
#pragma once

#include <cstdint>

class CCode;
class CInstance;
struct RValue;

// The execution switch: on at start, cleared by "-oldexec"; while it is off running a code
// object does nothing and reports success.
extern bool Code_ExecutionEnabled;

// Runs the code on self and other into result (which must hold a value) with the arguments of
// the code running now (VM_RunningArgs). Clears the error flag first; code of kind 0 or
// less, or without bytecode, runs nothing. Always reports success: failures leave as
// KXQVLException. The flag goes to nobody (the interpreter has no use for it).
bool Code_Execute(CInstance* self, CInstance* other, CCode* code, RValue* result, int flag);
// Code_Execute with the given arguments (argc of them at args) instead.
bool Code_ExecuteWithArguments(CInstance* self, CInstance* other, CCode* code, RValue* result, int32_t argc, RValue* args);
// The forms through which event, room creation and game-end code and the scripts' preparation
// (Checked) and script code (Script) run code; as Code_Execute always succeeds they add nothing.
bool Code_ExecuteChecked(CInstance* self, CInstance* other, CCode* code, RValue* result, int flag);
bool Code_ExecuteScript(CInstance* self, CInstance* other, CCode* code, RValue* result, int flag);
