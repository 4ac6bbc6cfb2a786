#include "data/Parameters.h"

#include <string>
#include <vector>

namespace {

// Grows with the command line: a long line loses no parameter.
std::vector<std::string>& List()
{
    static std::vector<std::string> list;
    return list;
}

}  // namespace

void Parameter_Clear() { List().clear(); }

void Parameter_Add(const char* token) { List().emplace_back(token != nullptr ? token : ""); }

int32_t Parameter_Count() { return static_cast<int32_t>(List().size()); }

const char* Parameter_Get(int32_t index)
{
    if (index < 0 || index >= Parameter_Count()) return nullptr;
    return List()[static_cast<size_t>(index)].c_str();
}
