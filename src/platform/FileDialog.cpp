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

std::string Trimmed(const std::string& s)
{
    const size_t first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

std::string Joined(const std::vector<std::string>& parts, const char* separator)
{
    std::string out;
    for (const std::string& part : parts) out += (out.empty() ? "" : separator) + part;
    return out;
}

// Where the dialog starts: the name inside the folder, or either alone.
std::string StartPath(const std::string& name, const std::string& folder)
{
    if (folder.empty()) return name;
    if (name.empty()) return folder.back() == '/' ? folder : folder + "/";
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool IsZenity(const std::string& program)
{
    return program.size() >= 6 && program.compare(program.size() - 6, 6, "zenity") == 0;
}

std::vector<std::string> Arguments(const std::string& program, bool save, const std::vector<FileFilterPair>& filters,
                                   const std::string& start, const std::string& caption)
{
    std::vector<std::string> args{program};
    if (IsZenity(program)) {
        // Option and value in one argument, so that no text can pass for an option.
        args.push_back("--file-selection");
        if (save) args.insert(args.end(), {"--save", "--confirm-overwrite"});
        if (!caption.empty()) args.push_back("--title=" + caption);
        if (!start.empty()) args.push_back("--filename=" + start);
        for (const FileFilterPair& f : filters) args.push_back("--file-filter=" + f.description + " | " + Joined(f.patterns, " "));
        return args;
    }
    // kdialog takes its values as arguments of their own: one that starts with '-' would be
    // read as an option, so a path gets "./" before it and a text a leading space.
    if (!caption.empty()) args.insert(args.end(), {"--title", caption[0] == '-' ? " " + caption : caption});
    args.push_back(save ? "--getsavefilename" : "--getopenfilename");
    args.push_back(start.empty() ? "." : start[0] == '-' ? "./" + start : start);
    if (!filters.empty()) {
        std::vector<std::string> lines;
        for (const FileFilterPair& f : filters) lines.push_back(Joined(f.patterns, " ") + "|" + f.description);
        const std::string list = Joined(lines, "\n");
        args.push_back(list[0] == '-' ? " " + list : list);
    }
    return args;
}

char* Run(bool save, const char* filter, const char* name, const char* folder, const char* caption)
{
    char* found = FileDialog_FindProgram();
    if (found == nullptr) return nullptr;
    const std::string program(found);
    QV_FREE(found);
    const std::vector<std::string> args = Arguments(program, save, FileDialog_FilterPairs(filter),
                                                    StartPath(name != nullptr ? name : "", folder != nullptr ? folder : ""),
                                                    caption != nullptr ? caption : "");
    std::string chosen;
    if (!RunAndCapture(args, &chosen)) return nullptr;
    // Both programs end the path with one line feed.
    while (!chosen.empty() && (chosen.back() == '\n' || chosen.back() == '\r')) chosen.pop_back();
    if (chosen.empty()) return nullptr;
    if (save) {
        // A name typed without an extension takes the filter's first one, as the save dialog
        // is told to give it.
        const std::string extension = FileDialog_DefaultExtension(filter);
        const size_t slash = chosen.rfind('/');
        const std::string leaf = slash == std::string::npos ? chosen : chosen.substr(slash + 1);
        if (!extension.empty() && !leaf.empty() && leaf.find('.') == std::string::npos) chosen += "." + extension;
    }
    return CopyText(chosen);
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

std::vector<FileFilterPair> FileDialog_FilterPairs(const char* filter)
{
    std::vector<FileFilterPair> pairs;
    if (filter == nullptr) return pairs;
    std::vector<std::string> pieces;
    const std::string text(filter);
    for (size_t begin = 0;;) {
        const size_t end = text.find('|', begin);
        pieces.push_back(text.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
        if (end == std::string::npos) break;
        begin = end + 1;
    }
    for (size_t i = 0; i + 1 < pieces.size(); i += 2) {
        FileFilterPair pair;
        pair.description = Trimmed(pieces[i]);
        const std::string& list = pieces[i + 1];
        for (size_t begin = 0;;) {
            const size_t end = list.find(';', begin);
            const std::string pattern = Trimmed(list.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
            if (!pattern.empty()) pair.patterns.push_back(pattern);
            if (end == std::string::npos) break;
            begin = end + 1;
        }
        if (pair.patterns.empty()) continue;
        if (pair.description.empty()) pair.description = Joined(pair.patterns, " ");
        pairs.push_back(pair);
    }
    return pairs;
}

std::string FileDialog_DefaultExtension(const char* filter)
{
    if (filter == nullptr) return {};
    const char* bar = std::strchr(filter, '|');
    if (bar == nullptr) return {};
    std::string pattern(bar + 1);
    pattern = pattern.substr(0, pattern.find_first_of(";|"));
    const size_t dot = pattern.find('.');
    if (dot == std::string::npos) return {};
    const std::string extension = Trimmed(pattern.substr(dot + 1));
    return extension.find_first_of("*?/") == std::string::npos ? extension : std::string();
}

char* Dialog_GetOpenFileName(const char* filter, const char* name, const char* folder, const char* caption)
{
    return Run(false, filter, name, folder, caption);
}

char* Dialog_GetSaveFileName(const char* filter, const char* name, const char* folder, const char* caption)
{
    return Run(true, filter, name, folder, caption);
}

char* FileDialog_OpenFile(const char* title) { return Dialog_GetOpenFileName(nullptr, nullptr, nullptr, title); }
