#include "value/VariableIds.h"

#include <cstdio>
#include <cstring>

#include "platform/Console.h"
#include "platform/HashMap.h"
#include "platform/HookRegistry.h"
#include "platform/MemoryManager.h"
#include "value/BuiltinVariable.h"
#include "value/GC.h"
#include "value/ObjectBase.h"
#include "value/ValueBuffer.h"
#include "value/ValueError.h"

uint8_t* g_VariableGlobalFlags = nullptr;
int32_t g_VariableGlobalFlagCount = 0;

VariableNameHooks g_VariableNameHooks;

namespace {

const HookTable kVariableNameHooks("VariableNameHooks", {
    QV_REQUIRED_HOOK(g_VariableNameHooks, headerInfoFlags),
    QV_REQUIRED_HOOK(g_VariableNameHooks, scriptNameForCode),
    QV_REQUIRED_HOOK(g_VariableNameHooks, scriptRunning),
    QV_REQUIRED_HOOK(g_VariableNameHooks, stringTableFind),
});

// Positions come from the game data; beyond this a table is not grown to reach one (a damaged
// or special index such as the 10000000 of "arguments"). Such names live in the name map only.
constexpr int32_t kDensePositionLimit = 1 << 20;
constexpr int32_t kInitialMapCapacity = 128;
constexpr int32_t kGlobalFlagsInitial = 10000;
constexpr uint32_t kInfoFlagScriptObjects = 0x8000;
constexpr int32_t kNewestBytecodeVersion = 17;

char* CopyText(const char* text, size_t length)
{
    char* copy = static_cast<char*>(QV_ALLOC(length + 1, false));
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}
char* CopyText(const char* text) { return CopyText(text, std::strlen(text)); }

// A table of owned name copies by position; count is one past the highest position used.
class NameTable {
public:
    ~NameTable() { Clear(); }

    int32_t Count() const { return m_count; }
    const char* Get(int32_t position) const
    {
        return (position >= 0 && position < m_count) ? m_names[position] : nullptr;
    }

    // Room for n positions without counting them as used.
    void Reserve(int32_t n)
    {
        if (n <= m_capacity) return;
        m_names = static_cast<char**>(QV_REALLOC(m_names, sizeof(char*) * static_cast<size_t>(n)));
        std::memset(static_cast<void*>(m_names + m_capacity), 0, sizeof(char*) * static_cast<size_t>(n - m_capacity));
        m_capacity = n;
    }

    // False for a position outside 0 .. kDensePositionLimit - 1.
    bool Set(int32_t position, const char* name)
    {
        if (position < 0 || position >= kDensePositionLimit) return false;
        if (position >= m_capacity) Reserve(Grown(position + 1));
        QV_FREE(m_names[position]);
        m_names[position] = CopyText(name);
        if (m_names[position] == nullptr && position < m_free) m_free = position;
        if (position >= m_count) m_count = position + 1;
        return true;
    }

    // The first empty position, or the end; -1 when the table is full. Positions below m_free
    // are all taken, so a run of additions (every built-in of the global object) costs no scan
    // from the start each time.
    int32_t FirstFree() const
    {
        while (m_free < m_count && m_names[m_free] != nullptr) ++m_free;
        if (m_free < m_count) return m_free;
        return m_count < kDensePositionLimit ? m_count : -1;
    }

    // Exact (case-sensitive) search; -1 when absent.
    int32_t Find(const char* name) const
    {
        for (int32_t i = 0; i < m_count; ++i) {
            if (m_names[i] != nullptr && std::strcmp(m_names[i], name) == 0) return i;
        }
        return -1;
    }

    void Clear()
    {
        for (int32_t i = 0; i < m_capacity; ++i) QV_FREE(m_names[i]);
        QV_FREE(m_names);
        m_names = nullptr;
        m_count = 0;
        m_capacity = 0;
        m_free = 0;
    }

private:
    int32_t Grown(int32_t need) const
    {
        const int64_t grown = static_cast<int64_t>(m_capacity) * 3 / 2;
        return static_cast<int32_t>(grown > need ? (grown < kDensePositionLimit ? grown : kDensePositionLimit) : need);
    }

    char** m_names = nullptr;
    int32_t m_count = 0;
    int32_t m_capacity = 0;
    mutable int32_t m_free = 0;
};

// Name -> id. The map's keys point at copies that live as long as the map: a table position
// that is renamed later must not leave the map with a freed key. Each copy is a block
// {link to the previous copy, text}.
class VariableNameMap {
public:
    ~VariableNameMap() { Clear(); }

    void Reset()
    {
        Clear();
        m_map = new CHashMap<const char*, int32_t>(kInitialMapCapacity);
    }

    int32_t Find(const char* name) const
    {
        if (m_map == nullptr) return -1;
        const int32_t* id = m_map->Find(name);
        return id != nullptr ? *id : -1;
    }

    void Set(const char* name, int32_t id)
    {
        if (m_map == nullptr) Reset();
        if (int32_t* existing = m_map->Find(name)) {
            *existing = id;
            return;
        }
        m_map->Insert(KeepCopy(name), id);
    }

    // The name that maps to the id, or null.
    const char* NameOf(int32_t id) const
    {
        if (m_map == nullptr) return nullptr;
        for (const auto& entry : *m_map) {
            if (entry.value == id) return entry.key;
        }
        return nullptr;
    }

private:
    const char* KeepCopy(const char* name)
    {
        const size_t length = std::strlen(name);
        char* block = static_cast<char*>(QV_ALLOC(sizeof(char*) + length + 1, false));
        std::memcpy(block, &m_copies, sizeof(char*));
        std::memcpy(block + sizeof(char*), name, length + 1);
        m_copies = block;
        return block + sizeof(char*);
    }

    void Clear()
    {
        delete m_map;
        m_map = nullptr;
        while (m_copies != nullptr) {
            char* previous;
            std::memcpy(&previous, m_copies, sizeof(char*));
            QV_FREE(m_copies);
            m_copies = previous;
        }
    }

    CHashMap<const char*, int32_t>* m_map = nullptr;
    char* m_copies = nullptr;
};

struct LocalName {
    int32_t index;  // the variable index the game data gives the local
    char* name;
};

struct CodeLocals {
    char* codeName;
    int32_t count;
    LocalName* locals;
};

struct CodeLocalsTable {
    CodeLocals* entries = nullptr;
    int32_t count = 0;

    ~CodeLocalsTable() { Clear(); }
    void Clear()
    {
        for (int32_t i = 0; i < count; ++i) {
            QV_FREE(entries[i].codeName);
            for (int32_t k = 0; k < entries[i].count; ++k) QV_FREE(entries[i].locals[k].name);
            QV_FREE(entries[i].locals);
        }
        QV_FREE(entries);
        entries = nullptr;
        count = 0;
    }
};

NameTable g_globalNames;      // older game data: position + 100000 is the id
NameTable g_gameDataGlobals;  // names of the game data's global records, in record order
NameTable g_instanceNames;    // by variable index
VariableNameMap g_nameMap;
CodeLocalsTable g_codeLocals;
int32_t g_bytecodeVersion = kNewestBytecodeVersion;
int32_t g_globalCount = 0;  // global variables of the game data
int32_t g_instanceCount = 0;  // instance variables of the game data

// Until the libraries above install their hooks the answers are those of a game without a
// header, scripts or a string table.
uint32_t HeaderInfoFlags() { return g_VariableNameHooks.headerInfoFlags != nullptr ? g_VariableNameHooks.headerInfoFlags() : 0; }
const char* ScriptNameForCode(const char* codeName)
{
    return g_VariableNameHooks.scriptNameForCode != nullptr ? g_VariableNameHooks.scriptNameForCode(codeName) : nullptr;
}
bool ScriptRunning() { return g_VariableNameHooks.scriptRunning != nullptr && g_VariableNameHooks.scriptRunning(); }
int32_t StringTableFind(const char* text) { return g_VariableNameHooks.stringTableFind != nullptr ? g_VariableNameHooks.stringTableFind(text) : -1; }

// base + offset when that is a non-negative 32-bit id, else -1.
int32_t IdAt(int32_t base, int64_t offset)
{
    const int64_t id = static_cast<int64_t>(base) + offset;
    return (id >= 0 && id <= INT32_MAX) ? static_cast<int32_t>(id) : -1;
}

// The first code-locals record of that code name, or null.
const CodeLocals* FindCodeLocals(const char* codeName)
{
    for (int32_t i = 0; i < g_codeLocals.count; ++i) {
        if (std::strcmp(g_codeLocals.entries[i].codeName, codeName) == 0) return &g_codeLocals.entries[i];
    }
    return nullptr;
}

// The name of one of the code's locals, or null. The game data numbers locals from one space
// shared by all codes, so a local is found by the index it was recorded with; an id that no
// record carries is read by position.
const char* LocalNameOf(const CodeLocals& code, int32_t id)
{
    const int64_t wanted = static_cast<int64_t>(id) - VARID_NAMED_BASE;
    for (int32_t k = 0; k < code.count; ++k) {
        if (code.locals[k].index == wanted) return code.locals[k].name;
    }
    return (wanted >= 0 && wanted < code.count) ? code.locals[wanted].name : nullptr;
}

// Bounds-checked reads of the locals section.
class SectionReader {
public:
    SectionReader(const uint8_t* data, int64_t size) : m_data(data), m_size(data != nullptr && size > 0 ? size : 0) {}
    bool ReadU32(uint32_t* out)
    {
        if (m_size - m_pos < 4) return false;
        const uint8_t* p = m_data + m_pos;
        *out = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
               static_cast<uint32_t>(p[3]) << 24;
        m_pos += 4;
        return true;
    }
    int64_t Remaining() const { return m_size - m_pos; }

private:
    const uint8_t* m_data;
    int64_t m_size;
    int64_t m_pos = 0;
};

// A copy of the zero-terminated text at a game-data offset, or null when it does not lie
// wholly inside the game data.
char* CopyGameText(const uint8_t* gameData, int64_t gameDataSize, uint32_t offset)
{
    if (gameData == nullptr || static_cast<int64_t>(offset) >= gameDataSize) return nullptr;
    const void* end = std::memchr(gameData + offset, 0, static_cast<size_t>(gameDataSize - offset));
    if (end == nullptr) return nullptr;
    const char* text = reinterpret_cast<const char*>(gameData + offset);
    return CopyText(text, static_cast<size_t>(static_cast<const char*>(end) - text));
}

bool ReadLocals(SectionReader& reader, const uint8_t* gameData, int64_t gameDataSize, CodeLocalsTable& table)
{
    uint32_t codeCount = 0;
    if (!reader.ReadU32(&codeCount)) return false;
    // Every code record takes at least 8 bytes: a larger count cannot be real.
    if (codeCount > static_cast<uint64_t>(reader.Remaining()) / 8) return false;
    table.entries = static_cast<CodeLocals*>(QV_ALLOC(sizeof(CodeLocals) * (codeCount > 0 ? codeCount : 1), true));
    for (uint32_t i = 0; i < codeCount; ++i) {
        uint32_t localCount = 0;
        uint32_t nameOffset = 0;
        if (!reader.ReadU32(&localCount) || !reader.ReadU32(&nameOffset)) return false;
        if (localCount > static_cast<uint64_t>(reader.Remaining()) / 8) return false;
        CodeLocals& code = table.entries[table.count];
        code.codeName = CopyGameText(gameData, gameDataSize, nameOffset);
        if (code.codeName == nullptr) return false;
        ++table.count;
        code.locals = static_cast<LocalName*>(QV_ALLOC(sizeof(LocalName) * (localCount > 0 ? localCount : 1), true));
        for (uint32_t k = 0; k < localCount; ++k) {
            uint32_t index = 0;
            uint32_t localName = 0;
            if (!reader.ReadU32(&index) || !reader.ReadU32(&localName)) return false;
            char* name = CopyGameText(gameData, gameDataSize, localName);
            if (name == nullptr) return false;
            code.locals[k] = LocalName{static_cast<int32_t>(index), name};
            ++code.count;
        }
    }
    return true;
}

}  // namespace

void Code_Variable_Init(int32_t globalCount, int32_t instanceCount)
{
    g_globalCount = globalCount > 0 ? globalCount : 0;
    g_instanceCount = instanceCount > 0 ? instanceCount : 0;
    g_gameDataGlobals.Clear();
    g_gameDataGlobals.Reserve(globalCount < kDensePositionLimit ? globalCount : kDensePositionLimit);
    g_instanceNames.Clear();
    g_instanceNames.Reserve(instanceCount < kDensePositionLimit ? instanceCount : kDensePositionLimit);
    g_nameMap.Reset();
}

void Code_Variable_Free()
{
    g_globalCount = 0;
    g_instanceCount = 0;
    g_globalNames.Clear();
    g_gameDataGlobals.Clear();
    g_instanceNames.Clear();
    g_nameMap.Reset();
    g_codeLocals.Clear();
    Code_Variable_FreeGlobalFlags();
}

int32_t Code_Variable_InstanceCount() { return g_instanceCount; }
uint32_t Code_Variable_HeaderInfoFlags() { return HeaderInfoFlags(); }

int32_t Code_Variable_GameGlobalCount() { return g_gameDataGlobals.Count(); }
const char* Code_Variable_GameGlobalName(int32_t position) { return g_gameDataGlobals.Get(position); }

void Code_Variable_SetGameGlobal(int32_t position, const char* name)
{
    if (name != nullptr) g_gameDataGlobals.Set(position, name);
}

int32_t Code_Variable_Define(const char* name, int32_t accessKind, int32_t index)
{
    if (name == nullptr) return -1;
    switch (accessKind) {
    case VARKIND_BUILTIN: {
        const int32_t position = g_gameDataGlobals.Find(name);
        if (position >= 0) return VARID_NAMED_BASE + position;
        const int32_t mapped = g_nameMap.Find(name);
        if (mapped >= 0) return mapped;
        const int32_t builtin = Variable_BuiltIn_Find(name);
        if (builtin >= 0) return builtin;
        const int32_t id = IdAt(VARID_UNRESOLVED_BASE, index);
        if (id < 0) return -1;
        g_instanceNames.Set(index, name);
        g_nameMap.Set(name, id);
        return id;
    }
    case VARKIND_SELF:
    case VARKIND_GLOBAL:
    case VARKIND_STATIC: {
        if (index < 0) return -1;
        const int32_t id = IdAt(VARID_NAMED_BASE, index);
        if (id < 0) return -1;
        g_instanceNames.Set(index, name);
        g_nameMap.Set(name, id);
        return id;
    }
    default:
        return index < 0 ? -1 : IdAt(VARID_NAMED_BASE, index);
    }
}

int32_t Code_Variable_FindOrAddInstance(const char* name)
{
    if (name == nullptr) return -1;
    const int32_t mapped = g_nameMap.Find(name);
    if (mapped >= 0) return mapped;
    const int32_t position = g_instanceNames.FirstFree();
    if (position < 0) return -1;
    g_instanceNames.Set(position, name);
    const int32_t id = VARID_NAMED_BASE + position;
    g_nameMap.Set(name, id);
    return id;
}

int32_t Code_Variable_FindId(const char* name)
{
    if (name == nullptr) return -1;
    return g_nameMap.Find(name);
}

int32_t Code_Variable_FindOrAddGlobal(const char* name)
{
    if (name == nullptr) return -1;
    const int32_t builtin = Variable_BuiltIn_Find(name);
    if (builtin >= 0) return builtin;
    int32_t position = g_globalNames.Find(name);
    if (position < 0) {
        position = g_globalNames.Count();
        if (!g_globalNames.Set(position, name)) return -1;
    }
    return VARID_NAMED_BASE + position;
}

int32_t Code_Variable_FindGlobal(const char* name)
{
    if (name == nullptr) return -1;
    const int32_t position = g_globalNames.Find(name);
    return position >= 0 ? VARID_NAMED_BASE + position : -1;
}

bool Code_Variable_LoadLocals(const uint8_t* chunk, int64_t size, const uint8_t* gameData, int64_t gameDataSize)
{
    g_codeLocals.Clear();
    SectionReader reader(chunk, size);
    if (ReadLocals(reader, gameData, gameDataSize, g_codeLocals)) return true;
    g_codeLocals.Clear();
    DebugConsole->Output("Code_Variable_LoadLocals: damaged code-locals section\n");
    return false;
}

const char* Code_Variable_GetName(const char* codeName, int32_t accessKind, int32_t id)
{
    if (id < VARID_NAMED_BASE) return Variable_BuiltIn_GetName(id);
    if (g_bytecodeVersion <= 14) {
        const char* name = g_globalNames.Get(id - VARID_NAMED_BASE);
        return name != nullptr ? name : kUnknownVariableName;
    }
    if (accessKind == VARKIND_LOCAL || accessKind == VARKIND_ENCLOSING) {
        if (codeName == nullptr) return kUnknownVariableName;
        const CodeLocals* code = FindCodeLocals(codeName);
        // A function declared in a script file has its locals recorded under that script's code.
        if (code == nullptr && (HeaderInfoFlags() & kInfoFlagScriptObjects) != 0) {
            if (const char* script = ScriptNameForCode(codeName)) {
                char scriptCode[4096];
                std::snprintf(scriptCode, sizeof scriptCode, "qvl_Script_%s", script);
                code = FindCodeLocals(scriptCode);
            }
        }
        const char* name = code != nullptr ? LocalNameOf(*code, id) : nullptr;
        return name != nullptr ? name : kUnknownVariableName;
    }
    if (accessKind == VARKIND_GLOBAL || accessKind == VARKIND_BUILTIN || accessKind == VARKIND_STACKTOP ||
        accessKind == VARKIND_SELF || accessKind == VARKIND_SCOPECHAIN || accessKind > VARID_NAMED_BASE) {
        if (const char* name = g_instanceNames.Get(id - VARID_NAMED_BASE)) return name;
        if (const char* name = g_nameMap.NameOf(id)) return name;
    }
    return kUnknownVariableName;
}

int32_t Code_Variable_FindByName(const char* name, int32_t scope)
{
    if (name == nullptr) return -1;
    const int32_t builtin = Variable_BuiltIn_Find(name);
    if (builtin >= 0) return builtin;
    if (scope == 0 || scope == 1 || scope == 4) {
        const int32_t mapped = g_nameMap.Find(name);
        if (mapped >= 0) return mapped;
    }
    if ((scope == 2 || scope == 4) && ScriptRunning()) {
        const int32_t position = StringTableFind(name);
        if (position >= 0) return IdAt(VARID_NAMED_BASE, position);
    }
    return -1;
}

void Code_Variable_SetHooks(const VariableNameHooks& hooks) { g_VariableNameHooks = hooks; }
void Code_Variable_SetBytecodeVersion(int32_t version) { g_bytecodeVersion = version; }
int32_t Code_Variable_GetBytecodeVersion() { return g_bytecodeVersion; }

void Code_Variable_InitGlobalFlags()
{
    Code_Variable_FreeGlobalFlags();
    g_VariableGlobalFlags = static_cast<uint8_t*>(QV_ALLOC(kGlobalFlagsInitial, true));
    g_VariableGlobalFlagCount = kGlobalFlagsInitial;
}

void Code_Variable_FreeGlobalFlags()
{
    QV_FREE(g_VariableGlobalFlags);
    g_VariableGlobalFlags = nullptr;
    g_VariableGlobalFlagCount = 0;
}

// ---------------------------------------------------------------------------------------------
// Global variables in a saved game: the count, the values of the global variables (ids 100000
// to 100000 + count - 1) in binary form, then the global flag table.

bool Code_Variable_SaveGlobals(IValueBuffer* buffer)
{
    if (buffer == nullptr || !buffer->WriteS32(g_globalCount)) return false;
    RValue unset;
    RValue_InitUnset(&unset);
    for (int32_t k = 0; k < g_globalCount; ++k) {
        const RValue* cell = g_pGlobal != nullptr ? g_pGlobal->FindOwnVar(VARID_NAMED_BASE + k) : nullptr;
        if (!RValue_WriteToBuffer(cell != nullptr ? cell : &unset, buffer)) return false;
    }
    if (!buffer->WriteS32(g_VariableGlobalFlagCount)) return false;
    for (int32_t i = 0; i < g_VariableGlobalFlagCount; ++i) {
        if (!buffer->WriteS32(g_VariableGlobalFlags[i] != 0 ? 1 : 0)) return false;
    }
    return true;
}

bool Code_Variable_LoadGlobals(IValueBuffer* buffer)
{
    if (buffer == nullptr || g_pGlobal == nullptr) return false;
    int32_t count = 0;
    if (!buffer->ReadS32(&count)) return false;
    if (count != g_globalCount) Value_RaiseError("Save game format has changed");
    for (int32_t k = 0; k < g_globalCount; ++k) {
        RValue value;
        RValue_InitUndefined(&value);
        if (!RValue_ReadFromBuffer(&value, buffer)) return false;
        // Stored as any copy into an object is: with the global object as the holder.
        {
            GCOwnerScope owner(g_pGlobal);
            RValue_Assign(g_pGlobal->GetVarRef(VARID_NAMED_BASE + k), &value);
        }
        RValue_Release(&value);
    }
    int32_t length = 0;
    if (!buffer->ReadS32(&length)) return false;
    // The length comes from the file: each entry takes 4 bytes of what is left.
    if (length < 0 || static_cast<size_t>(length) > buffer->Remaining() / 4) return false;
    if (length == 0) {
        Code_Variable_FreeGlobalFlags();
        return true;
    }
    auto* flags = static_cast<uint8_t*>(QV_ALLOC(static_cast<size_t>(length), true));
    for (int32_t i = 0; i < length; ++i) {
        int32_t entry = 0;
        if (!buffer->ReadS32(&entry)) {
            QV_FREE(flags);
            return false;
        }
        flags[i] = entry != 0 ? 1 : 0;
    }
    Code_Variable_FreeGlobalFlags();
    g_VariableGlobalFlags = flags;
    g_VariableGlobalFlagCount = length;
    return true;
}

int32_t Code_Variable_CheckGlobals(IValueBuffer* buffer)
{
    if (buffer == nullptr) return 1;
    int32_t count = 0;
    if (!buffer->ReadS32(&count)) return 1;
    if (count != g_globalCount) return 2;
    for (int32_t k = 0; k < count; ++k) {
        RValue value;
        RValue_InitUndefined(&value);
        const bool ok = RValue_ReadFromBuffer(&value, buffer);
        RValue_Release(&value);
        if (!ok) return 1;
    }
    int32_t length = 0;
    if (!buffer->ReadS32(&length) || length < 0 || static_cast<size_t>(length) > buffer->Remaining() / 4) return 1;
    for (int32_t i = 0; i < length; ++i) {
        int32_t entry = 0;
        if (!buffer->ReadS32(&entry)) return 1;
    }
    return 0;
}
