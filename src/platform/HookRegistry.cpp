#include "platform/HookRegistry.h"

#include "platform/Console.h"

namespace {

struct RegisteredTable {
    const char* name;
    std::vector<HookSlot> slots;
};

// Built on first use: the tables register from the static objects of their files, in whatever
// order the program's objects are initialised.
std::vector<RegisteredTable>& Tables()
{
    static std::vector<RegisteredTable> tables;
    return tables;
}

}  // namespace

HookTable::HookTable(const char* table, std::initializer_list<HookSlot> slots) { Tables().push_back({table, slots}); }

std::vector<std::string> Hooks_MissingRequired()
{
    std::vector<std::string> missing;
    for (const RegisteredTable& t : Tables())
        for (const HookSlot& s : t.slots)
            if (s.optionalBecause == nullptr && !s.installed()) missing.push_back(std::string(t.name) + "." + s.name);
    return missing;
}

void Hooks_ReportMissing()
{
    for (const std::string& slot : Hooks_MissingRequired()) DebugConsole->Output("Required hook not installed: %s\n", slot.c_str());
}

std::vector<std::string> Hooks_AllSlots()
{
    std::vector<std::string> all;
    for (const RegisteredTable& t : Tables())
        for (const HookSlot& s : t.slots) all.push_back(std::string(t.name) + "." + s.name);
    return all;
}
