// Runs a program the way whole-program tests start quorvane: a clean environment (a given
// HOME and PATH, SDL's offscreen video and dummy audio drivers), standard output and error
// collected into files, and a kill after a generous limit so that no test can hang.
#pragma once

#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "support/TempDir.h"

struct ProgramResult {
    int exitCode = -1;  // -1 when it did not exit normally (killed or crashed)
    std::string out;
    std::string err;
};

class ProgramRun {
public:
    ProgramRun(std::string program, std::string home) : m_program(std::move(program))
    {
        m_env["HOME"] = std::move(home);
        m_env["PATH"] = "/usr/bin:/bin";
        m_env["SDL_VIDEODRIVER"] = "offscreen";
        m_env["SDL_AUDIODRIVER"] = "dummy";
        // The sanitizer build's settings travel on, and so does the software renderer's thread
        // count (the test presets run it on the drawing thread alone).
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS", "LP_NUM_THREADS"})
            if (const char* value = std::getenv(name)) m_env[name] = value;
    }
    void SetEnv(const std::string& name, const std::string& value) { m_env[name] = value; }
    void UnsetEnv(const std::string& name) { m_env.erase(name); }
    void SetWorkingDirectory(const std::string& folder) { m_cwd = folder; }

    // during, when given, is called once the program has started, with its process id (to
    // send it a signal, say); the time limit counts from its return.
    ProgramResult Run(const std::vector<std::string>& args, const std::function<void(pid_t)>& during = {}) const
    {
        ProgramResult result;
        TempDir capture;
        const std::string outFile = capture.file("out"), errFile = capture.file("err");
        std::vector<std::string> argStrings{m_program};
        argStrings.insert(argStrings.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : argStrings) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<std::string> envStrings;
        for (const auto& [name, value] : m_env) envStrings.push_back(name + "=" + value);
        std::vector<char*> envp;
        for (auto& e : envStrings) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (!m_cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, m_cwd.c_str());
        pid_t pid = 0;
        const int rc = posix_spawn(&pid, m_program.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) return result;
        if (during) during(pid);

        int status = 0;
        for (int waited = 0;; ++waited) {
            const pid_t done = waitpid(pid, &status, WNOHANG);
            if (done == pid) break;
            if (waited == 6000) {  // a minute: the program hangs, which is a failure in itself
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                break;
            }
            const timespec pause{0, 10 * 1000 * 1000};
            nanosleep(&pause, nullptr);
        }
        if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
        result.out = TempDir::Read(outFile);
        result.err = TempDir::Read(errFile);
        return result;
    }

private:
    std::string m_program;
    std::string m_cwd;
    std::map<std::string, std::string> m_env;
};
