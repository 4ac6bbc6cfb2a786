// An X server of a test's own (Xvfb, on a display number it picks itself), so that a message
// box can really open. Ok() is false when Xvfb is missing or does not start; the test then
// skips.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

class VirtualDisplay {
public:
    VirtualDisplay()
    {
        const char* program = "/usr/bin/Xvfb";
        int fds[2];
        if (access(program, X_OK) != 0 || pipe(fds) != 0) return;
        fcntl(fds[0], F_SETFD, FD_CLOEXEC);
        // Xvfb writes the display number it took to this descriptor once it accepts clients.
        // Without -noreset it starts afresh whenever its last client leaves, and refuses the
        // next one for a moment.
        std::vector<std::string> args{program, "-displayfd", std::to_string(fds[1]), "-screen", "0", "800x600x24",
                                      "-nolisten", "tcp", "-noreset"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        char* noEnvironment[] = {nullptr};
        const int rc = posix_spawn(&m_pid, program, &actions, nullptr, argv.data(), noEnvironment);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (rc != 0) {
            m_pid = -1;
            close(fds[0]);
            return;
        }
        std::string number;
        pollfd ready{fds[0], POLLIN, 0};
        char c = 0;
        while (poll(&ready, 1, 20000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
        close(fds[0]);
        if (c == '\n' && !number.empty()) m_name = ":" + number;
    }
    ~VirtualDisplay()
    {
        if (m_pid <= 0) return;
        kill(m_pid, SIGTERM);
        int status = 0;
        waitpid(m_pid, &status, 0);
    }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    bool Ok() const { return !m_name.empty(); }
    const std::string& Name() const { return m_name; }
    pid_t Pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    std::string m_name;
};
