// Termination requests, the waits they cut short, and the processes they end.
#include <gtest/gtest.h>

#include <SDL.h>

#include <poll.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/ChildProcess.h"
#include "platform/MessageBox.h"
#include "platform/Signals.h"
#include "platform/Timing.h"
#include "support/EnvScope.h"
#include "support/ProcessTree.h"
#include "support/VirtualDisplay.h"

namespace {

bool WakeDescriptorReadable()
{
    pollfd fd{Signals_WakeDescriptor(), POLLIN, 0};
    return poll(&fd, 1, 0) == 1 && (fd.revents & POLLIN) != 0;
}

double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Sends SIGTERM to this process from another thread once the condition holds (or after the
// limit), so that the signal may land on any thread, as a real one does.
class LaterRequest {
public:
    template <typename Condition>
    explicit LaterRequest(Condition condition, int limitMs = 10000)
        : m_thread([this, condition, limitMs] {
              m_conditionHeld = WaitUntil(condition, limitMs);
              kill(getpid(), SIGTERM);
          })
    {
    }
    ~LaterRequest() { Join(); }
    void Join()
    {
        if (m_thread.joinable()) m_thread.join();
    }
    bool ConditionHeld() const { return m_conditionHeld; }

private:
    std::atomic<bool> m_conditionHeld{false};
    std::thread m_thread;
};

class SignalsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Signals_Install();
        Signals_ClearTerminationRequest();
    }
    void TearDown() override { Signals_ClearTerminationRequest(); }
};

}  // namespace

TEST_F(SignalsTest, SigtermAndSigintSetTheRequestAndWakeWaiters)
{
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        EXPECT_FALSE(Signals_TerminationRequested());
        EXPECT_FALSE(WakeDescriptorReadable());
        raise(signal);  // handled before raise returns: the process goes on
        EXPECT_TRUE(Signals_TerminationRequested());
        EXPECT_TRUE(WakeDescriptorReadable());
        Signals_ClearTerminationRequest();
        EXPECT_FALSE(Signals_TerminationRequested());
        EXPECT_FALSE(WakeDescriptorReadable());
    }
    // SDL is told to leave both signals to these handlers.
    EXPECT_TRUE(SDL_GetHintBoolean(SDL_HINT_NO_SIGNAL_HANDLERS, SDL_FALSE));
}

TEST_F(SignalsTest, ASecondRequestWhileTheFirstIsPendingEndsTheProcessAtOnce)
{
    for (int signal : {SIGTERM, SIGINT}) {
        EXPECT_EXIT(
            {
                raise(signal);
                if (!Signals_TerminationRequested()) _exit(3);
                raise(signal);
                _exit(0);
            },
            testing::KilledBySignal(signal), "")
            << signal;
    }
}

TEST_F(SignalsTest, ARequestCutsASleepShortAfterOnePump)
{
    static std::atomic<int> pumps{0};
    Timing_SetMessagePump([] { ++pumps; });
    // Already pending, and arriving during the timed wait.
    for (bool pending : {true, false}) {
        SCOPED_TRACE(pending);
        Signals_ClearTerminationRequest();
        pumps = 0;
        if (pending) raise(SIGTERM);
        const auto start = std::chrono::steady_clock::now();
        if (pending) {
            Timing_Sleep(3000000);
        } else {
            LaterRequest request([&] { return SecondsSince(start) > 0.2; });
            Timing_Sleep(3000000);
        }
        EXPECT_LT(SecondsSince(start), 2.5) << "the three-second sleep was not cut short";
        EXPECT_GE(pumps.load(), 1) << "the pump must see the request";
    }
    Timing_SetMessagePump(nullptr);
}

TEST_F(SignalsTest, AChildProgramIsRunWithItsInputEnvironmentAndStatus)
{
    EnvScope env;
    env.Set("QV_CHILD_TEST", "inherited");
    const int input = memfd_create("input", MFD_CLOEXEC);
    ASSERT_GE(input, 0);
    ASSERT_EQ(write(input, "fed in", 6), 6);
    lseek(input, 0, SEEK_SET);

    struct Case {
        ChildProgram program;
        std::string output;
        int exitCode;
    } cases[] = {
        {{{"/bin/sh", "-c", "echo out; echo err >&2; exit 3"}, {}, -1}, "out\n", 3},
        {{{"/bin/sh", "-c", "echo \"$QV_CHILD_TEST\"; env | grep -c '^QV_CHILD_TEST='"}, {}, -1}, "inherited\n1\n", 0},
        {{{"/bin/sh", "-c", "echo \"$QV_CHILD_TEST\"; env | grep -c '^QV_CHILD_TEST='"}, {"QV_CHILD_TEST=replaced"}, -1},
         "replaced\n1\n", 0},
        {{{"/bin/cat"}, {}, input}, "fed in", 0},
        {{{"/bin/cat"}, {}, -1}, "", 0},  // standard input is /dev/null
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program.args.back());
        std::string output;
        int status = 0;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(ChildProcess_Run(c.program, &output, &status), ChildOutcome::Exited);
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(output, c.output);
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.exitCode);
    }
    close(input);

    std::string output;
    EXPECT_EQ(ChildProcess_Run({{"/nonexistent/program"}, {}, -1}, &output, nullptr), ChildOutcome::NotStarted);
    EXPECT_EQ(ChildProcess_Run({}, &output, nullptr), ChildOutcome::NotStarted);
}

TEST_F(SignalsTest, AChildThatNeverAnswersIsKilledWithItsHelpersOnARequest)
{
    // The shell names itself and a helper it started, then waits for ever, as a box nobody
    // clicks does.
    const ChildProgram program{{"/bin/sh", "-c", "sleep 600 & echo $$ $!; wait"}, {}, -1};
    std::string output;
    int status = 0;
    const auto start = std::chrono::steady_clock::now();
    ChildOutcome outcome;
    {
        LaterRequest request([&] { return SecondsSince(start) > 0.3; });
        outcome = ChildProcess_Run(program, &output, &status);
    }
    EXPECT_EQ(outcome, ChildOutcome::Abandoned);
    EXPECT_LT(SecondsSince(start), 60.0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    pid_t shell = 0, helper = 0;
    ASSERT_EQ(std::sscanf(output.c_str(), "%d %d", &shell, &helper), 2) << output;
    // The shell was reaped here; its helper, an orphan now, was killed with it.
    EXPECT_TRUE(ProcessIsGone(shell));
    EXPECT_TRUE(WaitUntil([&] { return ProcessIsGone(helper); }, 5000));
}

TEST_F(SignalsTest, AShownBoxIsClosedByARequestAndAnswersAsNoBox)
{
    VirtualDisplay display;
    if (!display.Ok()) GTEST_SKIP() << "Xvfb cannot start here";
    EnvScope env;
    env.Set("SDL_VIDEODRIVER", "x11");
    env.Set("DISPLAY", display.Name().c_str());
    // No session bus: for SDL's video layer libdbus would otherwise start one for the display,
    // leaking a buffer as it does.
    env.Set("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    static const MessageBoxButton buttons[] = {{3, "Abort"}, {1063, "Copy"}};

    // The processes of this test but the X server.
    auto boxProcesses = [&] {
        std::vector<std::pair<pid_t, int>> found = LiveDescendants(getpid());
        std::erase_if(found, [&](const auto& p) { return p.first == display.Pid(); });
        return found;
    };
    struct Case {
        const char* what;
        int (*show)();
        int answer;
        bool textOnStandardError;
    } cases[] = {
        {"buttons", [] { return MessageBox_ShowButtons("waiting for a click", "Code Error", buttons, 2); }, -1, false},
        {"simple", [] { return Base_ShowMessage("waiting for a click"); }, kMessageBoxOK, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Signals_ClearTerminationRequest();
        std::vector<std::pair<pid_t, int>> seen;
        int answer = 0;
        ::testing::internal::CaptureStderr();
        {
            LaterRequest request([&] {
                if (!MessageBoxIsUp(getpid())) return false;
                seen = boxProcesses();
                return true;
            });
            answer = c.show();
            request.Join();
            EXPECT_TRUE(request.ConditionHeld()) << "no box process came up";
        }
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(answer, c.answer) << err;
        EXPECT_EQ(err.find("waiting for a click") != std::string::npos, c.textOnStandardError) << err;
        EXPECT_FALSE(seen.empty());
        for (const auto& [pid, depth] : seen) EXPECT_TRUE(WaitUntil([pid] { return ProcessIsGone(pid); }, 5000)) << pid;
    }

    // A request that is already there opens no box at all.
    EXPECT_EQ(MessageBox_ShowButtons("not shown", "Code Error", buttons, 2), -1);
    EXPECT_TRUE(boxProcesses().empty());
}

// The box process reads what this program hands it; a damaged request ends it with exit code 2
// and no answer, never with a crash.
TEST_F(SignalsTest, TheBoxProcessRefusesADamagedRequest)
{
    auto word = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    auto text = [&](const std::string& t) { return word(static_cast<uint32_t>(t.size())) + t + std::string(1, '\0'); };
    const std::string head = word(0) + text("Title") + text("Text");
    const std::string okButton = word(0) + word(1) + text("OK");
    struct Case {
        const char* what;
        std::string request;
        int exitCode;
    } cases[] = {
        {"empty", "", 2},
        {"cut short", head.substr(0, 7), 2},
        {"no buttons", head + word(0), 2},
        {"more buttons than bytes", head + word(1000000) + okButton, 2},
        {"text past the end", head + word(1) + word(0) + word(1) + word(500) + "OK", 2},
        {"text without its NUL", head + word(1) + word(0) + word(1) + word(2) + "OKX", 2},
        // Well formed: it gets as far as SDL, which finds no display here.
        {"well formed", head + word(1) + okButton, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int input = memfd_create("request", MFD_CLOEXEC);
        ASSERT_GE(input, 0);
        ASSERT_EQ(write(input, c.request.data(), c.request.size()), static_cast<ssize_t>(c.request.size()));
        lseek(input, 0, SEEK_SET);
        // No dialog program on the path either, wherever the machine has one.
        const ChildProgram box{{"/proc/self/exe"}, {"QUORVANE_BOX_PROCESS=1", "SDL_VIDEODRIVER=dummy", "DISPLAY=", "PATH=/nonexistent"}, input};
        std::string answer;
        int status = 0;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(ChildProcess_Run(box, &answer, &status), ChildOutcome::Exited);
        ::testing::internal::GetCapturedStderr();
        close(input);
        EXPECT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), c.exitCode);
        EXPECT_EQ(answer, "");
    }
}
