/*
 * Starts one program with posix_spawn, gathers its standard output through a pipe and reaps it.
 * Control goes from the spawn to a read loop that ends at end of file, then to a loop that asks
 * for the exit status without blocking. Both loops pause in WaitReadable, which also reports a
 * termination request; either loop then leaves through Abandon. Abandon relies on the child having
 * been made the leader of its own process group.
 */
#include "platform/ChildProcess.h"

#include "platform/Signals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace {

// Often enough to notice a request that came before the wake descriptor existed.
constexpr int kPollStepMs = 100;

// Drops each inherited entry whose name is overridden, then appends the overrides. For HOME=/a,
// nameLength is 4: the override HOME=/b has '=' at index 4 and replaces it, while HOMEDIR=/b has
// 'D' there and leaves it in place.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& overrides)
{
    std::vector<std::string> merged;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const char* equals = std::strchr(*entry, '=');
        const size_t nameLength = equals != nullptr ? static_cast<size_t>(equals - *entry) : std::strlen(*entry);
        bool replaced = false;
        for (const std::string& o : overrides)
            if (o.size() > nameLength && o[nameLength] == '=' && o.compare(0, nameLength, *entry, nameLength) == 0) replaced = true;
        if (!replaced) merged.emplace_back(*entry);
    }
    merged.insert(merged.end(), overrides.begin(), overrides.end());
    return merged;
}

// The result points into the strings of texts, so that vector must outlive it and stay unchanged.
// The closing null marks the end of the array for posix_spawn.
std::vector<char*> Pointers(const std::vector<std::string>& texts)
{
    std::vector<char*> out;
    for (const std::string& t : texts) out.push_back(const_cast<char*>(t.c_str()));
    out.push_back(nullptr);
    return out;
}

// Waits until the descriptor (when there is one) becomes readable, a termination request comes
// or the time passes; false on a termination request.
bool WaitReadable(int fd, int timeoutMs)
{
    if (Signals_TerminationRequested()) return false;
    pollfd fds[2];
    nfds_t count = 0;
    // A negative descriptor is left out. With no descriptors at all, poll is simply a sleep of
    // timeoutMs.
    if (fd >= 0) fds[count++] = {fd, POLLIN, 0};
    if (Signals_WakeDescriptor() >= 0) fds[count++] = {Signals_WakeDescriptor(), POLLIN, 0};
    // The result is ignored: data, a timeout and an interrupting signal all look alike to the
    // caller, which then tries a call that cannot block.
    poll(fds, count, timeoutMs);
    return !Signals_TerminationRequested();
}

ChildOutcome Abandon(pid_t pid, int* status)
{
    // A negative pid addresses the whole process group, whose id equals the child's pid.
    kill(-pid, SIGKILL);
    while (waitpid(pid, status, 0) < 0 && errno == EINTR) {
    }
    return ChildOutcome::Abandoned;
}

}  // namespace

ChildOutcome ChildProcess_Run(const ChildProgram& program, std::string* output, int* status)
{
    int scratch = 0;
    // From here on status can be written without a null test.
    if (status == nullptr) status = &scratch;
    *status = 0;
    if (program.args.empty()) return ChildOutcome::NotStarted;
    int pipeFds[2];
    // Close-on-exec keeps the original pipe ends out of the child; the copy that dup2 makes as its
    // standard output does not carry the flag.
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return ChildOutcome::NotStarted;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (program.input >= 0) {
        posix_spawn_file_actions_adddup2(&actions, program.input, 0);
    } else {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 means a new group numbered after the child's own pid, which the kill in Abandon
    // needs.
    posix_spawnattr_setpgroup(&attributes, 0);

    const std::vector<std::string> environment = EnvironmentWith(program.environment);
    std::vector<char*> argv = Pointers(program.args);
    std::vector<char*> envp = Pointers(environment);
    pid_t pid = 0;
    // The path is used as given, without a search through PATH. Failure comes back as the return
    // value, not through errno.
    const int rc = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // While this process held the write end open, read would never report end of file, even after
    // the child had ended.
    close(pipeFds[1]);
    if (rc != 0) {
        close(pipeFds[0]);
        return ChildOutcome::NotStarted;
    }
    // The wait below polls; a read must never block it.
    fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);

    char buffer[4096];
    for (;;) {
        if (!WaitReadable(pipeFds[0], kPollStepMs)) {
            close(pipeFds[0]);
            return Abandon(pid, status);
        }
        const ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
        if (n > 0) {
            // Without an output string the bytes are still drained, or a talkative child would
            // block on a full pipe.
            if (output != nullptr) output->append(buffer, static_cast<size_t>(n));
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            break;
        }
    }
    close(pipeFds[0]);

    // Its output is closed; it may still take a moment to end.
    for (;;) {
        // A blocking wait would not notice a termination request until the child ended by itself.
        const pid_t done = waitpid(pid, status, WNOHANG);
        if (done == pid) return ChildOutcome::Exited;
        if (done < 0 && errno != EINTR) {
            *status = -1;  // reaped elsewhere: how it ended is unknown, so not a clean exit
            return ChildOutcome::Exited;
        }
        if (!WaitReadable(-1, 10)) return Abandon(pid, status);
    }
}
