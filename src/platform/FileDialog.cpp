#include "platform/FileDialog.h"

#include "platform/ChildProcess.h"
#include "platform/MemoryManager.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

char* CopyText(const std::string& s)
{
    char* out = static_cast<char*>(QV_ALLOC(s.size() + 1, false));
    std::memcpy(out, s.c_str(), s.size() + 1);
    return out;
}

// The full path of an executable regular file named name in one of the PATH folders.
std::string FindOnPath(const char* name)
{
    const char* path = std::getenv("PATH");
    if (path == nullptr) return {};
    std::string list(path);
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos) end = list.size();
        // An empty entry means the current folder, which is never searched here: a dialog
        // program planted in the game's folder must not run.
        if (end > start) {
            std::string candidate = list.substr(start, end - start) + "/" + name;
            struct stat st;
            if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        start = end + 1;
    }
    return {};
}

// Runs the program with its arguments, standard input from /dev/null, and collects what it
// writes to standard output. False when it cannot be started, does not exit with 0, or is
// given up on for a termination request (the dialog answers as cancelled).
bool RunAndCapture(const std::vector<std::string>& args, std::string* output)
{
    ChildProgram program;
    program.args = args;
    int status = 0;
    if (ChildProcess_Run(program, output, &status) != ChildOutcome::Exited) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

char* FileDialog_FindProgram()
{
    for (const char* name : {"zenity", "kdialog"}) {
        std::string found = FindOnPath(name);
        if (!found.empty()) return CopyText(found);
    }
    return nullptr;
}

char* FileDialog_OpenFile(const char* title)
{
    char* program = FileDialog_FindProgram();
    if (program == nullptr) return nullptr;
    const std::string path(program);
    QV_FREE(program);

    const std::string caption = title != nullptr ? title : "";
    std::vector<std::string> args{path};
    const bool isZenity = path.size() >= 6 && path.compare(path.size() - 6, 6, "zenity") == 0;
    if (isZenity) {
        args.push_back("--file-selection");
        args.push_back("--title=" + caption);
    } else {
        args.push_back("--title");
        args.push_back(caption);
        args.push_back("--getopenfilename");
        args.push_back(".");
    }

    std::string chosen;
    if (!RunAndCapture(args, &chosen)) return nullptr;
    // Both programs end the path with one line feed.
    while (!chosen.empty() && (chosen.back() == '\n' || chosen.back() == '\r')) chosen.pop_back();
    if (chosen.empty()) return nullptr;
    return CopyText(chosen);
}
