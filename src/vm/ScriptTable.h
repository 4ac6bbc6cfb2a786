// The game's scripts as the call instructions reach them: a script record and the table that
// the call index space addresses (index 100000 + n is script n).
// not built yet: the script chunk's loader, the preparation that gives every script its code
// object and runs the global initialisers, and the name look-ups. Until they exist the table is
// filled through Script_Add.
#pragma once

#include <cstdint>

class CCode;
class KXObjectBase;

class CScript {
public:
    CScript() = default;
    virtual ~CScript() = default;
    CScript(const CScript&) = delete;
    CScript& operator=(const CScript&) = delete;

    CCode* GetCode() const { return m_pCode; }

    CCode* m_pCode = nullptr;          // not owned here: the code objects live in their own list
    KXObjectBase* m_pStatics = nullptr;
    int32_t m_codeIndex = -1;
    const char* m_pName = nullptr;
};

// The script at a table index; null outside the table and for an empty slot.
CScript* Script_Find(int32_t index);
int32_t Script_GetCount();
// Appends a script (the table takes it over) and answers its table index.
int32_t Script_Add(CScript* script);
// Deletes every script record and empties the table.
void Script_ClearTable();
