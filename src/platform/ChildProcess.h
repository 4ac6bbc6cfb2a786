// Programs that the main thread starts and waits for: the file-dialog programs and the process
// that shows a message box. The wait ends early on a termination request (platform/Signals.h):
// the program is then ended too, so that no dialog stays on the screen of a program that is
// shutting down.
#pragma once

#include <string>
#include <vector>

struct ChildProgram {
    std::vector<std::string> args;         // args[0] is the program's path
    std::vector<std::string> environment;  // "NAME=value" entries put over the inherited ones
    int input = -1;                        // becomes its standard input; -1: /dev/null
};

enum class ChildOutcome {
    Exited,      // it closed its standard output and ended; the status is its wait status
    NotStarted,  // it could not be started
    Abandoned,   // a termination request came first: it was killed and reaped
};

// Starts the program in a process group of its own, collects what it writes on its standard
// output (standard error stays this program's) and reaps it. On abandonment the whole group is
// killed, so helpers that the program started end with it; output keeps what came until then.
ChildOutcome ChildProcess_Run(const ChildProgram& program, std::string* output, int* status);
