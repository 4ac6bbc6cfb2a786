// The working folder behind working_directory, taken from the game file's path. Kept apart from
// the variable groups: the game data loader and the run state's shut-down call these two.
#include <cstring>

#include "object/BuiltinVariables.h"
#include "platform/Console.h"
#include "platform/MemoryManager.h"

namespace {

char* g_workingDirectory = nullptr;

constexpr const char* kBanner = "#########################################################################\n";

}  // namespace

void Variable_BuiltIn_InitWorkingDirectory(const char* gameFile)
{
    if (g_workingDirectory != nullptr) return;
    const char* path = gameFile != nullptr ? gameFile : "";
    // A "/" wins over a later "\\".
    const char* cut = std::strrchr(path, '/');
    if (cut == nullptr) cut = std::strrchr(path, '\\');
    const size_t length = cut != nullptr && cut != path ? static_cast<size_t>(cut - path) + 1 : 0;
    g_workingDirectory = static_cast<char*>(QV_ALLOC(length + 1, false));
    std::memcpy(g_workingDirectory, path, length);
    g_workingDirectory[length] = '\0';
    if (length == 0) return;
    VerboseConsole->Output("%s", kBanner);
    VerboseConsole->Output("####!!!!$$$$$$ pwd - %s\n", g_workingDirectory);
    VerboseConsole->Output("%s", kBanner);
}

void Variable_BuiltIn_FreeWorkingDirectory()
{
    QV_FREE(g_workingDirectory);
    g_workingDirectory = nullptr;
}

const char* Variable_BuiltIn_WorkingDirectory() { return g_workingDirectory; }
