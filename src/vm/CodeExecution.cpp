/*
 * Runs code objects through one funnel: the other entries here end in Code_ExecuteWithArguments,
 * which decides whether there is anything to run, brackets the run for the profiler and hands over
 * to VM_Exec. The answer is true on each path, so a caller learns of a failed run only from an
 * exception passing through.
 */
#include "vm/CodeExecution.h"

#include "vm/Code.h"
#include "vm/DebugHooks.h"
#include "vm/Interpreter.h"
#include "vm/RuntimeError.h"

bool Code_ExecutionEnabled = true;

namespace {
// Pops the profiler section also when a script exception leaves the run.
struct ProfilerSection {
    explicit ProfilerSection(int32_t id) { VM_ProfilerPush(1, id); }
    ~ProfilerSection() { VM_ProfilerPop(); }
    ProfilerSection(const ProfilerSection&) = delete;
    ProfilerSection& operator=(const ProfilerSection&) = delete;
};
}  // namespace

bool Code_ExecuteWithArguments(CInstance* self, CInstance* other, CCode* code, RValue* result, int32_t argc, RValue* args)
{
    if (!Code_ExecutionEnabled) return true;
    // Done before the code is looked at, so the flag is cleared even when there is nothing to run,
    // but not while execution is switched off.
    VM_ClearErrorFlag();
    if (code == nullptr || code->m_kind <= 0) return true;
    const VMBuffer* buffer = code->m_pCode;
    if (buffer == nullptr || buffer->m_size < 1) return true;
    ProfilerSection section(code->m_index);
    VM_Exec(code, self, other, result, nullptr, argc, args, nullptr);
    return true;
}

bool Code_Execute(CInstance* self, CInstance* other, CCode* code, RValue* result, int)
{
    return Code_ExecuteWithArguments(self, other, code, result, VM_RunningArgCount(), VM_RunningArgs());
}

bool Code_ExecuteChecked(CInstance* self, CInstance* other, CCode* code, RValue* result, int flag)
{
    // The report a failed run would get cannot happen: Code_Execute never fails.
    return Code_Execute(self, other, code, result, flag);
}

bool Code_ExecuteScript(CInstance* self, CInstance* other, CCode* code, RValue* result, int flag)
{
    return Code_Execute(self, other, code, result, flag);
}
