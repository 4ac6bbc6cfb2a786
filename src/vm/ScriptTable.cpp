/*
 * Holds the game's scripts by index, ties them to their bytecode, runs them and finds them by name
 * or code. Script_Load fills the table from the game data, Script_Prepare then gives the scripts
 * their code and runs the start-up code, and Script_Perform runs a single script. Scripts and
 * their names sit in two parallel arrays that grow together, and the table owns the entries of
 * both. A script index comes either as a plain table position or with 100000 added. Changes to the
 * table or to a script's code call VM_ForgetCallees, so that the interpreter does not go on using
 * an old callee.
 */
#include "vm/ScriptTable.h"

#include <cstdio>
#include <cstring>

#include "platform/Console.h"
#include "platform/DataReader.h"
#include "platform/MemoryManager.h"
#include "platform/Timing.h"
#include "value/ObjectBase.h"
#include "value/RValue.h"
#include "value/ScriptRef.h"
#include "vm/BuiltinTable.h"
#include "vm/CallFrame.h"
#include "vm/Code.h"
#include "vm/CodeExecution.h"
#include "vm/DebugHooks.h"
#include "vm/GameServices.h"
#include "vm/Interpreter.h"
#include "vm/InterpreterSupport.h"
#include "vm/RuntimeError.h"

// Slots below the count may be null, so a walk over the table has to test each entry.
CScript** g_ScriptTableEntries = nullptr;
int32_t g_ScriptTableCount = 0;

namespace {

constexpr int32_t kScriptBase = 100000;
constexpr uint32_t kNoCode = 0xFFFFFFFFu;
// kNoCode has this bit set too, so Script_Load tests for kNoCode before it reads the bit.
constexpr uint32_t kConstructorFlag = 0x80000000u;
// The size of the array without its terminator; this holds only while the prefix is declared as an
// array and not as a pointer.
constexpr size_t kPrefixLength = sizeof kScriptNamePrefix - 1;

// Copies owned by the table, apart from each script's own m_pName.
char** g_names = nullptr;
int32_t g_capacity = 0;
RefString* g_pendingErrorText = nullptr;

void Reserve(int32_t capacity)
{
    if (capacity <= g_capacity) return;
    MemoryManager::ReAllocRef(g_ScriptTableEntries, sizeof(CScript*) * static_cast<size_t>(capacity), __FILE__, __LINE__);
    MemoryManager::ReAllocRef(g_names, sizeof(char*) * static_cast<size_t>(capacity), __FILE__, __LINE__);
    // The look-ups and Script_ClearTable read slots by null tests, so the newly gained ones must
    // not keep stray contents.
    for (int32_t i = g_capacity; i < capacity; ++i) {
        g_ScriptTableEntries[i] = nullptr;
        g_names[i] = nullptr;
    }
    g_capacity = capacity;
    VM_ForgetCallees();
}

// 100003 and 3 both give 3. A negative index passes through, and the range check is left to
// Script_Find.
int32_t TableIndex(int32_t index) { return index >= kScriptBase ? index - kScriptBase : index; }

void SetPendingErrorText(const char* text)
{
    // The new string is made before the old one is released, so text may point into the old one.
    RefString* next = RefString_Create(text);
    RefString_Release(g_pendingErrorText);
    g_pendingErrorText = next;
}

// The global object as the self that initialisers and bodies run with.
CInstance* GlobalSelf() { return reinterpret_cast<CInstance*>(g_pGlobal); }

void WaitForDebugger()
{
    if (!g_VMDebug.waitForDebugger) return;
    OutputConsole->Output("Waiting for debugger to connect...\n");
    // Without a debugger that can connect nothing would ever end the wait.
    if (g_VMDebug.poll == nullptr || g_VMDebug.isConnected == nullptr) return;
    // The wait ends when the flag is off and a debugger is connected. Nothing in the loop clears
    // the flag, so that has to happen through the poll.
    while (g_VMDebug.waitForDebugger || !g_VMDebug.isConnected()) {
        const int64_t now = Timing_Time();
        g_VMDebug.poll(now - g_VMDebug.lastPollTime);
        g_VMDebug.lastPollTime = now;
        Timing_SleepFor(1000);
    }
}

}  // namespace

// Does not delete a previous code or change m_ownsCode; Script_Prepare calls it for scripts
// without code and sets the ownership itself.
void CScript::SetCode(CCode* code)
{
    m_pCode = code;
    VM_ForgetCallees();
}

// m_pName is left alone because the script does not own it, while m_pText is its own copy.
CScript::~CScript()
{
    if (m_ownsCode) delete m_pCode;
    QV_FREE(m_pText);
}

// ---------------------------------------------------------------------------------------------
// The table

void Script_ClearTable()
{
    for (int32_t i = 0; i < g_ScriptTableCount; ++i) {
        delete g_ScriptTableEntries[i];
        QV_FREE(g_names[i]);
    }
    QV_FREE(g_ScriptTableEntries);
    QV_FREE(g_names);
    g_ScriptTableEntries = nullptr;
    g_names = nullptr;
    g_ScriptTableCount = g_capacity = 0;
    VM_ForgetCallees();
    // Names of scripts shadow built-ins of the same name in the function look-up.
    Code_Function_SetScriptLookup(Script_FindByName);
}

void Script_Init()
{
    OutputConsole->Output("Script_Init called with Script_Main_number %d\n", g_ScriptTableCount);
    Script_ClearTable();
}

// Unlike Script_Init, this drops the pending error text as well.
void Script_Free()
{
    OutputConsole->Output("Script_Free called\n");
    Script_Init();
    RefString_Release(g_pendingErrorText);
    g_pendingErrorText = nullptr;
}

// The table takes the script over and deletes it in Script_ClearTable. A null script still uses up
// a slot, without a name. Room grows from 16 to 32 to 64, and the answer is the plain table
// position without the 100000.
int32_t Script_Add(CScript* script)
{
    if (g_ScriptTableCount == g_capacity) Reserve(g_capacity == 0 ? 16 : g_capacity * 2);
    g_ScriptTableEntries[g_ScriptTableCount] = script;
    g_names[g_ScriptTableCount] = script != nullptr ? String_Duplicate(script->m_pName) : nullptr;
    Code_Function_SetScriptLookup(Script_FindByName);
    VM_ForgetCallees();
    return g_ScriptTableCount++;
}

// The table is emptied first, so a failed load leaves no scripts. The second word of an entry
// means a code index when the game data has a code chunk, else the place of the source text; the
// code chunk therefore has to be known before this runs.
bool Script_Load(const uint8_t* body, int64_t size, const uint8_t* image, int64_t imageSize)
{
    Script_ClearTable();
    const DataReader file(image, imageSize);
    // The body lies inside the image; its entries' offsets count from the image's start.
    const uintptr_t from = reinterpret_cast<uintptr_t>(image), at = reinterpret_cast<uintptr_t>(body);
    // A body that starts before the image would give a negative offset.
    if (body == nullptr || image == nullptr || at < from) return false;
    DataReader chunk = file.Window(static_cast<int64_t>(at - from), size);
    const uint32_t count = chunk.ReadCount(4);
    if (!chunk.Ok()) return false;
    const bool withCode = Code_GetCodeChunk().body != nullptr;
    Reserve(static_cast<int32_t>(count));
    // Set before the slots are filled, so that Script_ClearTable in the failure path below frees
    // the scripts read so far; the remaining slots are still null from Reserve.
    g_ScriptTableCount = static_cast<int32_t>(count);
    for (int32_t i = 0; i < g_ScriptTableCount; ++i) {
        const uint32_t entryAt = chunk.ReadU32();
        if (entryAt == 0) continue;  // an empty slot: no script, no name
        DataReader entry = file.Window(entryAt, 8);
        const char* name = entry.ReadString();
        const uint32_t second = entry.ReadU32();
        const char* text = withCode ? nullptr : entry.String(second);
        if (!entry.Ok() || !chunk.Ok()) {
            Script_ClearTable();
            return false;
        }
        auto* script = new CScript;
        script->m_pName = name;
        if (withCode) {
            // The top bit is the constructor mark and the rest the index: 0x80000007 is code 7 of
            // a constructor. The value without code becomes -1, which Script_Prepare passes over.
            script->m_codeIndex = second == kNoCode ? -1 : static_cast<int32_t>(second & ~kConstructorFlag);
            script->m_isConstructor = second != kNoCode && (second & kConstructorFlag) != 0;
        } else {
            script->m_pText = String_Duplicate(text);
        }
        g_ScriptTableEntries[i] = script;
        g_names[i] = String_Duplicate(name);
    }
    VM_ForgetCallees();
    return true;
}

int Script_Prepare()
{
    Method_GetPrototype();
    const bool withCode = Code_GetCodeChunk().body != nullptr;
    for (int32_t i = 0; i < g_ScriptTableCount; ++i) {
        CScript* script = g_ScriptTableEntries[i];
        // Scripts that already have code keep it, so a repeated call does not replace it.
        if (script == nullptr || script->m_pCode != nullptr) continue;
        if (!withCode) {
            // Scripts come compiled with the game data; text alone cannot run.
            VM_Error("COMPILATION ERROR in Script: %s\n%s", g_names[i] != nullptr ? g_names[i] : "", Script_PendingErrorText());
            // Reached only while errors are captured; otherwise VM_Error has thrown.
            return 0;
        }
        if (script->m_codeIndex < 0) continue;
        script->SetCode(new CCode(script->m_codeIndex));
        script->m_ownsCode = true;
    }

    WaitForDebugger();

    int32_t codeIndex = 0;
    // The hook is asked for positions 0, 1, 2 and on until it answers false, and each code index
    // it gives is run once through a temporary CCode.
    for (uint32_t position = 0;
         g_VMGameServices.globalInitialiser != nullptr && g_VMGameServices.globalInitialiser(position, &codeIndex); ++position) {
        CCode code(codeIndex);
        RValue scratch;
        RValue_InitUndefined(&scratch);
        try {
            Code_ExecuteChecked(GlobalSelf(), GlobalSelf(), &code, &scratch, 0);
        } catch (...) {
            // scratch has no destructor to let its value go, so the exception path releases it by
            // hand before passing the exception on.
            RValue_Release(&scratch);
            throw;
        }
        RValue_Release(&scratch);
    }

    // Runs after the initialisers. A script whose code starts at offset 0 is a body that declares
    // others; those with a later offset lie inside a body's bytecode and are not run on their own
    // here.
    if (VM_DeclarationModel()) {
        for (int32_t i = 0; i < g_ScriptTableCount; ++i) {
            const CScript* script = g_ScriptTableEntries[i];
            if (script == nullptr || script->m_pCode == nullptr || script->m_pCode->m_startOffset != 0) continue;
            RValue scratch;
            RValue_InitUndefined(&scratch);
            try {
                Script_Perform(i, GlobalSelf(), GlobalSelf(), 0, &scratch, nullptr);
            } catch (...) {
                RValue_Release(&scratch);
                throw;
            }
            RValue_Release(&scratch);
        }
    }
    return 1;
}

// Uses up the arguments: they are released on every way out, even when the script does not exist,
// so the caller must not release them again. A null list or a negative count is taken as no
// arguments.
bool Script_Perform(int32_t index, CInstance* self, CInstance* other, int32_t argc, RValue* result, RValue* args)
{
    // Lets the given arguments go, also when a script exception leaves the run.
    struct Arguments {
        RValue* args;
        int32_t argc;
        ~Arguments()
        {
            for (int32_t i = 0; i < argc; ++i) RValue_Release(&args[i]);
        }
    } arguments{args, args != nullptr && argc > 0 ? argc : 0};

    const int32_t tableIndex = TableIndex(index);
    CScript* script = Script_Find(tableIndex);
    if (script == nullptr) return false;
    CCode* code = script->GetCode();
    // A script without bytecode counts as a successful call and leaves result as the caller set
    // it.
    if (code == nullptr || code->m_pCode == nullptr || code->m_pCode->m_size == 0) return true;
    if (!Code_ExecuteWithArguments(self, other, code, result, arguments.argc, arguments.argc > 0 ? args : nullptr)) {
        char text[1024];
        // The earlier text is put behind this script's name, so a failure handed up through nested
        // calls reads from the outermost script inwards. The whole is cut to 1023 bytes.
        std::snprintf(text, sizeof text, "In script %s:\n%s", g_names[tableIndex] != nullptr ? g_names[tableIndex] : "",
                      Script_PendingErrorText());
        SetPendingErrorText(text);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Look-ups

bool Script_Exists(int32_t index) { return Script_Find(TableIndex(index)) != nullptr; }

// Compares the full stored name and answers the plain table position. The walk goes backwards, so
// of two scripts with the same name the later one is found.
int32_t Script_FindByName(const char* name)
{
    if (name == nullptr) return -1;
    for (int32_t i = g_ScriptTableCount - 1; i >= 0; --i)
        if (g_ScriptTableEntries[i] != nullptr && g_names[i] != nullptr && std::strcmp(g_names[i], name) == 0) return i;
    return -1;
}

// Accepts the name with or without the prefix and answers the index with the base added: slot 3
// gives 100003. A later slot wins whichever of the two forms matched.
int32_t Script_FindIndexByName(const char* name)
{
    if (name == nullptr) return -1;
    for (int32_t i = g_ScriptTableCount - 1; i >= 0; --i) {
        const char* stored = g_names[i];
        if (g_ScriptTableEntries[i] == nullptr || stored == nullptr) continue;
        const bool prefixed = std::strncmp(stored, kScriptNamePrefix, kPrefixLength) == 0 && std::strcmp(stored + kPrefixLength, name) == 0;
        if (prefixed || std::strcmp(stored, name) == 0) return kScriptBase + i;
    }
    return -1;
}

// Finds nothing before Script_Prepare has given the scripts their code, since m_codeIndex is not
// looked at.
CScript* Script_FindByCodeIndex(int32_t codeIndex)
{
    for (int32_t i = 0; i < g_ScriptTableCount; ++i) {
        CScript* script = g_ScriptTableEntries[i];
        if (script != nullptr && script->m_pCode != nullptr && script->m_pCode->m_index == codeIndex) return script;
    }
    return nullptr;
}

namespace {
// From the last script backwards, the first whose code starts at offset 0 of the bytecode of
// the named script: the body that declares it.
CScript* BodyOf(const CScript* named)
{
    if (named == nullptr || named->m_pCode == nullptr || named->m_pCode->m_pCode == nullptr) return nullptr;
    // Scripts cut from the same bytecode share one buffer, so comparing the addresses is enough to
    // tell that they belong together. A script that starts at offset 0 can be its own body.
    const uint8_t* bytecode = named->m_pCode->m_pCode->m_pBuffer;
    for (int32_t i = g_ScriptTableCount - 1; i >= 0; --i) {
        CScript* script = g_ScriptTableEntries[i];
        const CCode* code = script != nullptr ? script->m_pCode : nullptr;
        if (code != nullptr && code->m_pCode != nullptr && code->m_startOffset == 0 && code->m_pCode->m_pBuffer == bytecode) return script;
    }
    return nullptr;
}
}  // namespace

// An unknown name gives -1, for which BodyOf gets no script and answers null.
CScript* Script_FindBody(const char* name) { return BodyOf(Script_Find(Script_FindByName(name))); }

const char* Script_BodyNameForCode(const char* codeName)
{
    if (codeName == nullptr) return nullptr;
    for (int32_t i = 0; i < g_ScriptTableCount; ++i) {
        const CScript* script = g_ScriptTableEntries[i];
        const CCode* code = script != nullptr ? script->m_pCode : nullptr;
        // The first script whose code has the name decides: if it has no body, the answer is null
        // and the search does not go on.
        if (code == nullptr || code->m_pName == nullptr || std::strcmp(code->m_pName, codeName) != 0) continue;
        const CScript* body = BodyOf(script);
        if (body == nullptr || body->m_pName == nullptr) return nullptr;
        const char* name = body->m_pName;
        return std::strncmp(name, kScriptNamePrefix, kPrefixLength) == 0 ? name + kPrefixLength : name;
    }
    return nullptr;
}

const char* Script_GetName(int32_t index)
{
    const int32_t tableIndex = TableIndex(index);
    if (Script_Find(tableIndex) == nullptr || g_names[tableIndex] == nullptr) return "<undefined>";
    const char* stored = g_names[tableIndex];
    // Only a real prefix is dropped: a shorter name is never read past its end.
    return std::strncmp(stored, kScriptNamePrefix, kPrefixLength) == 0 ? stored + kPrefixLength : stored;
}

// Takes a plain table position only and keeps the prefix; the 100000 is not taken off, unlike in
// Script_GetName.
const char* Script_GetFullName(int32_t index)
{
    return index >= 0 && index < g_ScriptTableCount && g_names[index] != nullptr ? g_names[index] : "<undefined>";
}

int32_t Script_GetCount() { return g_ScriptTableCount; }

// Answers "" when there is no text. The pointer holds until the next failure sets a new text or
// Script_Free drops it.
const char* Script_PendingErrorText() { return g_pendingErrorText != nullptr ? g_pendingErrorText->m_thing : ""; }
