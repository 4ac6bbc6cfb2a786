// Runs a program the way whole-program tests start quorvane: a clean environment (a given
// HOME and PATH, SDL's offscreen video and dummy audio drivers), standard output and error
// collected into files, and a kill after a generous limit so that no test can hang.
#pragma once

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <utility>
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
        RunningProgram program = Start(args);
        if (!program.Started()) return {};
        if (during) during(program.Pid());
        return program.Wait(60000);  // a minute: the program hangs, which is a failure in itself
    }

    // The program started and left running beside the test (two programs talking to each other,
    // say): RunningProgram::Wait collects its end.
    class RunningProgram {
    public:
        RunningProgram() = default;
        RunningProgram(RunningProgram&& other) noexcept { *this = std::move(other); }
        RunningProgram& operator=(RunningProgram&& other) noexcept
        {
            std::swap(m_pid, other.m_pid);
            std::swap(m_capture, other.m_capture);
            return *this;
        }
        RunningProgram(const RunningProgram&) = delete;
        RunningProgram& operator=(const RunningProgram&) = delete;
        // One that nobody waited for (the test failed on the way) is killed, so none outlives it.
        ~RunningProgram()
        {
            if (m_pid <= 0) return;
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }

        bool Started() const { return m_pid > 0; }
        pid_t Pid() const { return m_pid; }
        // Whether it has ended (it is then collected by Wait at once).
        bool Ended() const
        {
            if (m_pid <= 0) return true;
            siginfo_t info{};
            return waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == m_pid;
        }
        // Its exit code and output, once it ends or is killed at the limit.
        ProgramResult Wait(int limitMs)
        {
            ProgramResult result;
            if (m_pid <= 0) return result;
            int status = 0;
            for (int waited = 0;; waited += 10) {
                if (waitpid(m_pid, &status, WNOHANG) == m_pid) break;
                if (waited >= limitMs) {
                    kill(m_pid, SIGKILL);
                    waitpid(m_pid, &status, 0);
                    break;
                }
                const timespec pause{0, 10 * 1000 * 1000};
                nanosleep(&pause, nullptr);
            }
            m_pid = -1;
            if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
            result.out = TempDir::Read(m_capture->file("out"));
            result.err = TempDir::Read(m_capture->file("err"));
            return result;
        }

    private:
        friend class ProgramRun;
        pid_t m_pid = -1;
        std::unique_ptr<TempDir> m_capture;
    };

    RunningProgram Start(const std::vector<std::string>& args) const
    {
        RunningProgram program;
        program.m_capture = std::make_unique<TempDir>();
        const std::string outFile = program.m_capture->file("out"), errFile = program.m_capture->file("err");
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
        if (rc == 0) program.m_pid = pid;
        return program;
    }

private:
    std::string m_program;
    std::string m_cwd;
    std::map<std::string, std::string> m_env;
};
