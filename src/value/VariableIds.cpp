// not built yet: only the variable-name map (FindOrAddInstance, FindId, Init, Free); the
// game-data tables, names, locals and the saved globals come with the variable-id module.
#include "value/VariableIds.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace {
std::unordered_map<std::string, int32_t>& NameMap()
{
    static std::unordered_map<std::string, int32_t> map;
    return map;
}
std::vector<std::string>& InstanceNames()
{
    static std::vector<std::string> names;
    return names;
}
}  // namespace

void Code_Variable_Init(int32_t, int32_t instanceCount)
{
    NameMap().clear();
    InstanceNames().assign(instanceCount > 0 ? instanceCount : 0, std::string());
}

void Code_Variable_Free()
{
    NameMap().clear();
    InstanceNames().clear();
}

int32_t Code_Variable_FindOrAddInstance(const char* name)
{
    if (name == nullptr) return -1;
    auto it = NameMap().find(name);
    if (it != NameMap().end() && it->second >= 0) return it->second;
    auto& names = InstanceNames();
    size_t pos = 0;
    while (pos < names.size() && !names[pos].empty()) ++pos;
    if (pos == names.size()) names.emplace_back(name);
    else names[pos] = name;
    const int32_t id = VARID_NAMED_BASE + static_cast<int32_t>(pos);
    NameMap()[name] = id;
    return id;
}

int32_t Code_Variable_FindId(const char* name)
{
    if (name == nullptr) return -1;
    auto it = NameMap().find(name);
    return it == NameMap().end() ? -1 : it->second;
}
