// The game's scripts: the script table loaded from the script chunk (a script's table index plus
// 100000 is its call index), the preparation that gives every script its code object and runs
// the game's global initialisers (and, in the function-declaration model, every script file's
// body once), the running of a script from native code, and the name look-ups.
#pragma once

#include <cstdint>

class CCode;
class CInstance;
class KXObjectBase;
struct RValue;

class CScript {
public:
    CScript() = default;
    // Deletes the code object the preparation made for it, and the private text.
    virtual ~CScript();
    CScript(const CScript&) = delete;
    CScript& operator=(const CScript&) = delete;

    CCode* GetCode() const { return m_pCode; }
    // Gives the script another code object (the old one stays the caller's); calls that learnt
    // where the script led are forgotten.
    void SetCode(CCode* code);

    CCode* m_pCode = nullptr;          // null until preparation (or for a script without code); set through SetCode
    KXObjectBase* m_pStatics = nullptr;
    int32_t m_codeIndex = -1;          // the code entry index; -1: no code
    const char* m_pName = nullptr;     // inside the loaded game data
    char* m_pText = nullptr;           // without a code chunk: a private copy of the script's text
    bool m_isConstructor = false;      // the entry's code index carried the constructor flag
    bool m_ownsCode = false;           // m_pCode was made for this script and goes with it
};

// Names of script resources start with this; display names drop it.
constexpr const char kScriptNamePrefix[] = "qvl_Script_";

// Writes "Script_Init called with Script_Main_number %d\n" (the count) to OutputConsole, then
// deletes every script and name and empties the table. The game-data walk calls it before the
// script chunk is read.
void Script_Init();
// Reads the script chunk: a u32 count, then a u32 file offset per script entry (0: an empty
// slot), each entry {u32 file offset of the name, u32 code entry index} (without a code chunk
// the second word is the file offset of the script's text). A code index of 0xFFFFFFFF means no
// code; bit 31 of any other marks a constructor. File offsets count from the start of the image.
// False, with the table emptied, when the chunk or an entry does not lie inside the data.
bool Script_Load(const uint8_t* body, int64_t size, const uint8_t* image, int64_t imageSize);
// Gives every script its code object, waits for a debugger when the game asks for one, runs the
// global initialisers with the global object as self and other, and in the function-declaration
// model runs each script body (code starting at offset 0) once. Without a code chunk the first
// script raises "COMPILATION ERROR in Script: %s\n%s" and the answer is 0; else 1.
int Script_Prepare();
// Writes "Script_Free called\n" to OutputConsole, then does what Script_Init does (shut-down).
void Script_Free();

// Runs a script (table index, or 100000 + table index) from native code with self and other and
// the arguments (null: none), which it takes over and releases; result must hold a value. False
// for a bad index or an empty slot; true when the script has nothing to run. The running
// code's arguments are as before afterwards.
bool Script_Perform(int32_t index, CInstance* self, CInstance* other, int32_t argc, RValue* result, RValue* args);

// The table's entries (the table's own; read here for the look-up).
extern CScript** g_ScriptTableEntries;
extern int32_t g_ScriptTableCount;
// The script at a table index; null outside the table and for an empty slot.
inline CScript* Script_Find(int32_t index)
{
    return index >= 0 && index < g_ScriptTableCount ? g_ScriptTableEntries[index] : nullptr;
}
// Indices of 100000 and above are taken as 100000 + table index.
bool Script_Exists(int32_t index);
// The table index of the last script whose stored name is exactly the name; -1 when none.
int32_t Script_FindByName(const char* name);
// The call index (100000 + table index) of the last script whose stored name is "qvl_Script_"
// followed by the name, or the name itself; -1 when none.
int32_t Script_FindIndexByName(const char* name);
// The first script whose code object has that code entry index; null when none.
CScript* Script_FindByCodeIndex(int32_t codeIndex);
// The body that declares the named function: the last script whose code starts at offset 0 of
// the same bytecode as the named script's code; null when none.
CScript* Script_FindBody(const char* name);
// The name (without a leading "qvl_Script_") of the body that declares the script whose code
// object has that name; null when no script's code is named so or it has no body.
const char* Script_BodyNameForCode(const char* codeName);
// The stored name without a leading "qvl_Script_"; "<undefined>" for a bad index or an empty
// slot (100000 and above taken as 100000 + table index).
const char* Script_GetName(int32_t index);
// The stored name; "<undefined>" when there is none.
const char* Script_GetFullName(int32_t index);
int32_t Script_GetCount();

// Appends a script (the table takes it over, and keeps a copy of its name) and answers its
// table index; for code that makes scripts itself.
int32_t Script_Add(CScript* script);
// Deletes every script record and empties the table, without the log line.
void Script_ClearTable();

// The text a failed script run leaves for its caller's error report ("" when none).
const char* Script_PendingErrorText();
