// The processes below a process, read from /proc: for tests that wait for a helper process to
// appear and then check that it is gone.
#pragma once

#include <dirent.h>
#include <signal.h>
#include <sys/types.h>
#include <time.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

struct ProcessEntry {
    pid_t pid = 0;
    pid_t parent = 0;
    char state = '?';  // 'Z': ended, waiting to be reaped
};

inline bool ReadProcessEntry(pid_t pid, ProcessEntry* entry)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return false;
    // The command name in parentheses may hold blanks and parentheses of its own.
    const size_t close = line.rfind(')');
    if (close == std::string::npos) return false;
    std::istringstream rest(line.substr(close + 1));
    entry->pid = pid;
    rest >> entry->state >> entry->parent;
    return !rest.fail();
}

// The processes below root at any depth, with their depth (1: a child), leaving out those that
// have ended.
inline std::vector<std::pair<pid_t, int>> LiveDescendants(pid_t root)
{
    std::vector<ProcessEntry> all;
    if (DIR* dir = opendir("/proc")) {
        while (dirent* e = readdir(dir)) {
            char* end = nullptr;
            const long pid = std::strtol(e->d_name, &end, 10);
            ProcessEntry entry;
            if (pid > 0 && *end == '\0' && ReadProcessEntry(static_cast<pid_t>(pid), &entry)) all.push_back(entry);
        }
        closedir(dir);
    }
    std::vector<std::pair<pid_t, int>> found{{root, 0}};
    for (size_t i = 0; i < found.size(); ++i)
        for (const ProcessEntry& p : all)
            if (p.parent == found[i].first && p.state != 'Z' && p.state != 'X') found.push_back({p.pid, found[i].second + 1});
    found.erase(found.begin());
    return found;
}

// The process's command line, its arguments joined by blanks.
inline std::string ProcessCommandLine(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    while (!text.empty() && text.back() == '\0') text.pop_back();
    for (char& c : text)
        if (c == '\0') c = ' ';
    return text;
}

// Whether a message box is up below root: the box process (a program started again as
// "/proc/self/exe") shows it from a copy of itself that SDL forks, which only exists while the
// box is shown. Other short-lived helpers (a session bus launcher) do not count.
inline bool MessageBoxIsUp(pid_t root)
{
    for (const auto& [pid, depth] : LiveDescendants(root))
        if (depth >= 2 && ProcessCommandLine(pid) == "/proc/self/exe") return true;
    return false;
}

inline bool ProcessIsGone(pid_t pid)
{
    ProcessEntry entry;
    return !ReadProcessEntry(pid, &entry) || entry.state == 'Z' || entry.state == 'X';
}

// Whether the process has a handler of its own for the signal (its SigCgt mask).
inline bool ProcessCatches(pid_t pid, int signal)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("SigCgt:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
    return false;
}

// Polls the condition every 10 ms until it holds or the limit (in milliseconds) has passed.
template <typename Condition>
bool WaitUntil(Condition condition, int limitMs)
{
    for (int waited = 0; waited < limitMs; waited += 10) {
        if (condition()) return true;
        const timespec pause{0, 10 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
    return condition();
}
