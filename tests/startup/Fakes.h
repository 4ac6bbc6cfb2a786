// Recording fakes of the subsystems the game library calls. This test binary links them
// instead of the subsystems' own bodies; every call is recorded by name, in order, together
// with the console texts of the scope below.
#pragma once

#include <string>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/Console.h"

struct FakeWorld {
    std::vector<std::string> calls;   // names of the calls, "log:<text>" and "out:<text>"
    std::string failingStep;          // the preparation step that answers 0
    std::string terminateAt;          // the call that raises SIGTERM when it is recorded
    bool serverOpens = false;         // Debug_CreateServer's answer
    bool serverExists = false;
    int spineErrors = 0;
    std::string spineLast;
    std::vector<std::string> errors;  // texts given to VM_Error
    std::vector<std::string> ioInitSnapshots;
    // GR_Texture_CreateFromPageData: the data and size limit of each call; the n-th texture's id is
    // 40 + n.
    std::vector<std::pair<const void*, int32_t>> textures;
    std::vector<int32_t> resolvedGroupIds;  // what TextureGroup_MapTextures was given
};
FakeWorld& Fakes();
void Fakes_Reset();

// Sends VerboseConsole ("log:") and OutputConsole ("out:") into the call record.
class ConsoleIntoCalls {
public:
    ConsoleIntoCalls();
    ~ConsoleIntoCalls();
    ConsoleIntoCalls(const ConsoleIntoCalls&) = delete;
    ConsoleIntoCalls& operator=(const ConsoleIntoCalls&) = delete;

private:
    tagIConsole* m_verbose;
    tagIConsole* m_output;
};
