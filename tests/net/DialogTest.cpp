// The dialogs: the asynchronous ones answer through event 63 one at a time in the order asked,
// the blocking ones answer their caller, and the system's dialog program gets its texts as
// arguments (never through a shell) or, where none can be shown, every dialog is cancelled.
#include "NetTestSupport.h"

#include <sys/stat.h>

#include <deque>
#include <filesystem>
#include <fstream>

#include "net/Dialogs.h"
#include "support/ConsoleCapture.h"
#include "support/EnvScope.h"

namespace {

// A dialog back end that answers from a script: open dialogs wait until the test answers them.
struct ScriptedDialogs {
    // The back end table holds plain function pointers with no object behind them, so the script
    // has to live in static members. Blocking dialogs are recorded with id -1 and queued ones with
    // their request id, in the order they were shown.
    static inline std::vector<std::pair<int32_t, DialogRequest>> opened;
    // Used up from the front, one answer for each blocking dialog, so a test lists them in the
    // order of its calls.
    static inline std::deque<DialogAnswer> modalAnswers;
    // Keyed by request id. An id without an entry is a dialog still open on the screen.
    static inline std::map<int32_t, DialogAnswer> answers;

    // Records the request before looking for an answer, so a dialog counts as shown even when the
    // script has run out. In that case it returns false and leaves the caller's answer untouched.
    static bool Run(const DialogRequest& request, DialogAnswer* answer)
    {
        opened.emplace_back(-1, request);
        if (modalAnswers.empty()) return false;
        *answer = modalAnswers.front();
        modalAnswers.pop_front();
        return true;
    }
    // Reports the dialog as shown and nothing more; its answer comes later through Poll, once the
    // test has put one under this id.
    static bool Open(int32_t id, const DialogRequest& request)
    {
        opened.emplace_back(id, request);
        return true;
    }
    static bool Poll(int32_t id, DialogAnswer* answer)
    {
        auto it = answers.find(id);
        if (it == answers.end()) return false;
        *answer = it->second;
        // An answer is handed out once; left in the map, it would be found again by a later poll
        // for the same id.
        answers.erase(it);
        return true;
    }
    static void Close(int32_t) {}
    // Filled by position, so the four functions must stay in the order of the table's fields.
    static constexpr DialogBackend kBackend = {Run, Open, Poll, Close};
};

class DialogTest : public NetTest {
public:
    void SetUp() override
    {
        // The script's members are static and outlive each test, so they are emptied before the
        // back end that uses them is installed.
        NetTest::SetUp();
        ScriptedDialogs::opened.clear();
        ScriptedDialogs::modalAnswers.clear();
        ScriptedDialogs::answers.clear();
        Dialog_SetBackend(&ScriptedDialogs::kBackend);
    }
    void TearDown() override
    {
        // Shutdown runs while the scripted back end is still installed, because a test may end
        // with a dialog still open, as the modal test does with its queued message.
        Dialog_Shutdown();
        Dialog_SetBackend(nullptr);
        NetTest::TearDown();
    }
    // An accepted answer. The tests write a cancelled one as a plain DialogAnswer{}.
    static DialogAnswer Ok(const std::string& text, const std::string& password = "") { return {true, text, password}; }
};

TEST_F(DialogTest, QueuedDialogsShowOneAtATimeAndAnswerInOrder)
{
    const int32_t first = InputQuery_StartAsync("Game", "Name?", "Ann");
    const int32_t second = Dialog_StartQuestionAsync("Game", "Sure?");
    // The second request gets its id when it is asked, although only the first dialog has been
    // opened so far.
    EXPECT_EQ(second, first + 1);
    ASSERT_EQ(ScriptedDialogs::opened.size(), 1u);
    EXPECT_EQ(ScriptedDialogs::opened[0].first, first);
    EXPECT_EQ(ScriptedDialogs::opened[0].second.defaultText, "Ann");

    // Nothing happens on this line alone; the answer is picked up when the next Dispatch polls the
    // open dialog.
    ScriptedDialogs::answers[first] = Ok("Bob");
    // The second opens just before the first one's event is performed.
    s_onEvent = [](int32_t) { EXPECT_EQ(ScriptedDialogs::opened.size(), 2u); };
    // This phase takes the first answer, opens the second dialog and performs the first event. The
    // second dialog has no entry in the answers yet, so exactly one event is recorded.
    Dispatch();
    ASSERT_EQ(s_events.size(), 1u);
    EXPECT_EQ(s_events[0].number, kAsyncEventDialog);
    EXPECT_EQ(s_events[0]["id"], std::to_string(first));
    EXPECT_EQ(s_events[0]["result"], "Bob");
    EXPECT_EQ(s_events[0]["status"], "1");
    ASSERT_EQ(ScriptedDialogs::opened.size(), 2u);
    EXPECT_EQ(ScriptedDialogs::opened[1].first, second);
    EXPECT_EQ(ScriptedDialogs::opened[1].second.kind, kDialogQuestion);

    // A question has no text to return: being accepted is what makes it a Yes, so the empty string
    // is enough.
    ScriptedDialogs::answers[second] = Ok("");
    Dispatch();
    // The events were not cleared in between, so the second dialog's event is at index 1.
    ASSERT_EQ(s_events.size(), 2u);
    EXPECT_EQ(s_events[1]["id"], std::to_string(second));
    EXPECT_EQ(Dialog_QueueLength(), 0);
}

// The expected map leaves out "id", which differs from run to run and is checked on its own.
struct AnswerCase {
    const char* what;
    DialogKind kind;
    DialogAnswer answer;
    std::map<std::string, std::string> expected;
};

TEST_F(DialogTest, EachDialogsAnswerMap)
{
    // A login does not report a plain 1 when accepted: the three-letter name gives 4. An empty
    // name gives 0, the same as a cancelled login, but its password is still in the map. Code that
    // reads a login's status should therefore compare it with 0, not with 1.
    const AnswerCase cases[] = {
        {"input OK, empty", kDialogInput, Ok(""), {{"result", ""}, {"value", "0"}, {"status", "1"}}},
        {"input of a number", kDialogInput, Ok("12.5"), {{"result", "12.5"}, {"value", "12.5"}, {"status", "1"}}},
        {"input cancelled", kDialogInput, DialogAnswer{}, {{"result", ""}, {"value", "0"}, {"status", "0"}}},
        {"question Yes", kDialogQuestion, Ok(""), {{"result", "1"}, {"value", "1"}, {"status", "1"}}},
        {"question No", kDialogQuestion, DialogAnswer{}, {{"result", ""}, {"value", "0"}, {"status", "0"}}},
        {"message", kDialogMessage, Ok(""), {{"status", "1"}}},
        {"login", kDialogLogin, Ok("bob", "pa#ss"), {{"username", "bob"}, {"password", "pa#ss"}, {"status", "4"}}},
        {"login without a user name", kDialogLogin, Ok("", "secret"), {{"username", ""}, {"password", "secret"}, {"status", "0"}}},
        {"login cancelled", kDialogLogin, DialogAnswer{}, {{"username", ""}, {"password", ""}, {"status", "0"}}},
    };
    for (const AnswerCase& c : cases) {
        // Each case starts from an empty list, so index 0 is always the event of the dialog just
        // asked.
        s_events.clear();
        int32_t id = -1;
        switch (c.kind) {
        case kDialogInput: id = InputQuery_StartAsync("c", "p", ""); break;
        case kDialogQuestion: id = Dialog_StartQuestionAsync("c", "q"); break;
        case kDialogMessage: id = Dialog_StartMessageAsync("c", "m"); break;
        case kDialogLogin: id = Dialog_StartLoginAsync("u", "p"); break;
        }
        // The answer can be scripted only after the start call, since that call is what yields the
        // id.
        ScriptedDialogs::answers[id] = c.answer;
        Dispatch();
        ASSERT_EQ(s_events.size(), 1u) << c.what;
        EXPECT_EQ(s_events[0]["id"], std::to_string(id)) << c.what;
        for (const auto& [key, value] : c.expected) EXPECT_EQ(s_events[0][key.c_str()], value) << c.what << " " << key;
        // The one extra entry is "id". Comparing sizes catches keys that should not be there: a
        // message must have 2 entries, so no "result", and a login 4.
        EXPECT_EQ(s_events[0].map.size(), c.expected.size() + 1) << c.what;
    }
}

TEST_F(DialogTest, ModalDialogsAnswerOnlyTheirCaller)
{
    // This dialog is opened but never gets a scripted answer, so it stays pending behind all the
    // blocking calls below.
    const int32_t queued = Dialog_StartMessageAsync("c", "waiting");
    // One answer for each blocking call, in order: typed text, a cancelled input, Yes, No.
    ScriptedDialogs::modalAnswers = {Ok("typed"), DialogAnswer{}, Ok(""), DialogAnswer{}};
    char* text = nullptr;
    EXPECT_TRUE(InputQuery_Show("c", "p", "d", &text));
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "typed");
    // A cancelled input returns false and leaves the caller's pointer as it was, so the string
    // from the first call is still there to be freed exactly once.
    EXPECT_FALSE(InputQuery_Show("c", "p", "d", &text));
    EXPECT_STREQ(text, "typed");
    // The text handed out by InputQuery_Show belongs to the caller, who releases it with QV_FREE.
    QV_FREE(text);
    // Started after the two input dialogs, because the log is compared whole and must hold only
    // the lines of the two questions.
    DebugConsoleCapture log;
    EXPECT_EQ(Dialog_ShowQuestion("c", "q"), 1);
    EXPECT_EQ(Dialog_ShowQuestion("c", "q"), 0);
    EXPECT_EQ(log.Text(), "Finished dialog - IDOK\nFinished dialog - IDCANCEL\n");
    // Four blocking dialogs were answered and one queued dialog is still open; neither may produce
    // an event here.
    Dispatch();
    EXPECT_TRUE(s_events.empty());
    // Held while the request list is searched. Finding the record shows that the blocking calls
    // did not finish or remove the queued message.
    HttpLock lock;
    EXPECT_NE(Async_FindRequest(queued), nullptr);
}

// No dialog is started in this test, so the id belongs to no request. Both ways of setting a
// result must accept that quietly and leave nothing for the next phase to send.
TEST_F(DialogTest, AnAnswerForARequestNoLongerListedIsDropped)
{
    Dialog_SetResult(123456, 1, "late");
    Dialog_SetLoginResult(123456, 3, "abc#d");
    Dispatch();
    EXPECT_TRUE(s_events.empty());
}

// ---- the system's dialog program ----

class SystemDialogTest : public NetTest {
public:
    void SetUp() override
    {
        NetTest::SetUp();
        // Without a scripted back end the dialogs go to a program found on the PATH, which the
        // tests below supply from this folder.
        Dialog_SetBackend(nullptr);
        folder = dir.path() + "/bin";
        std::filesystem::create_directories(folder);
    }
    void TearDown() override
    {
        Dialog_Shutdown();
        NetTest::TearDown();
    }
    // A stand-in "zenity" that writes its arguments, one a line, beside itself and answers.
    void FakeProgram(const std::string& answer, int exitCode)
    {
        const std::string path = folder + "/zenity";
        // The script overwrites its args file on each run, prints the answer with a newline and
        // exits with the given code. The stream is a temporary, so the file is written out and
        // closed at the end of this statement, before it can be run.
        std::ofstream(path) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << folder
                            << "/args'\nprintf '%s\\n' '" << answer << "'\nexit " << exitCode << "\n";
        // A file made by a stream has no execute permission, and without it the program could not
        // be started.
        chmod(path.c_str(), 0755);
        env.Set("PATH", (folder + ":/usr/bin:/bin").c_str());
        env.Set("SDL_VIDEODRIVER", "x11");
    }
    // Gives one element per line, which equals one per argument only as long as no argument
    // contains a newline. If the program never ran there is no file and the list is empty.
    std::vector<std::string> Args()
    {
        std::ifstream in(folder + "/args");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // Asynchronous phases until an event came.
    void WaitForEvent()
    {
        // When the time runs out the function just returns; the caller's check on the number of
        // events is what fails. It also returns at once if old events are still listed, so a
        // second wait needs s_events cleared first.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (s_events.empty() && std::chrono::steady_clock::now() < deadline) {
            Dispatch();
            // The answer comes from a separate process, which needs time to run between the
            // phases.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    std::string folder;
    EnvScope env;
};

TEST_F(SystemDialogTest, TextsReachTheProgramAsArgumentsUntouched)
{
    FakeProgram("an answer", 0);
    // Command substitution, backquotes, a command separator, quotes and something that looks like
    // an option. If a shell read this text, it would run touch and leave a file behind.
    const char* prompt = "$(touch pwned); `id` & 'quoted' --text=x";
    char* text = nullptr;
    ASSERT_TRUE(InputQuery_Show("My Game", prompt, "-default", &text));
    // The script prints a newline after its answer, and the text comes back without it.
    EXPECT_STREQ(text, "an answer");
    QV_FREE(text);
    const std::vector<std::string> args = Args();
    // Exactly four arguments means that the spaces in the title and the prompt split nothing.
    ASSERT_EQ(args.size(), 4u);
    EXPECT_EQ(args[0], "--entry");
    EXPECT_EQ(args[1], "--title=My Game");
    EXPECT_EQ(args[2], std::string("--text=") + prompt);
    // The default starts with a dash but is joined to its option, so it cannot be read as an
    // option of its own.
    EXPECT_EQ(args[3], "--entry-text=-default");
    EXPECT_FALSE(std::filesystem::exists(work + "/pwned"));
}

TEST_F(SystemDialogTest, AsynchronousDialogOfTheProgramAnswersThroughItsEvent)
{
    FakeProgram("Kim", 0);
    const int32_t id = InputQuery_StartAsync("c", "Name?", "");
    WaitForEvent();
    ASSERT_EQ(s_events.size(), 1u);
    EXPECT_EQ(s_events[0]["id"], std::to_string(id));
    EXPECT_EQ(s_events[0]["result"], "Kim");
    EXPECT_EQ(s_events[0]["status"], "1");

    // The program's Cancel (exit 1) is a cancelled question.
    s_events.clear();
    // Replaces the script with one that prints an empty line and exits with 1.
    FakeProgram("", 1);
    Dialog_StartQuestionAsync("c", "Sure?");
    WaitForEvent();
    ASSERT_EQ(s_events.size(), 1u);
    EXPECT_EQ(s_events[0]["status"], "0");
}

// zenity's forms start with empty fields, so the login asks in two stages: an entry with the
// default user name, then a hidden entry. The default password is on no command line, where
// every user of the machine could read it.
TEST_F(SystemDialogTest, TheLoginAsksForTheNameWithItsDefaultThenTheHiddenPassword)
{
    const std::string path = folder + "/zenity";
    // One login starts the program twice, so this script appends to the args file and closes each
    // run with a "--" line. It answers with the password when --hide-text is among its arguments
    // and with the name otherwise.
    std::ofstream(path) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" << folder
                        << "/args'\necho -- >> '" << folder << "/args'\n"
                        << "case \"$*\" in *--hide-text*) echo 'pa#ss';; *) echo 'kim';; esac\n";
    chmod(path.c_str(), 0755);
    env.Set("PATH", (folder + ":/usr/bin:/bin").c_str());
    env.Set("SDL_VIDEODRIVER", "x11");
    const int32_t id = Dialog_StartLoginAsync("player-one", "hunter2");
    WaitForEvent();
    ASSERT_EQ(s_events.size(), 1u);
    EXPECT_EQ(s_events[0]["id"], std::to_string(id));
    EXPECT_EQ(s_events[0]["username"], "kim");
    // The "#" inside the password must survive: the answer is not cut at it.
    EXPECT_EQ(s_events[0]["password"], "pa#ss");
    EXPECT_EQ(s_events[0]["status"], "4");
    // Two runs of four arguments and a separator each, ten lines in all. As the whole list is
    // compared, the default password appearing anywhere would fail the test.
    const std::vector<std::string> expected = {"--entry", "--title=Login", "--text=Username", "--entry-text=player-one", "--",
                                               "--entry", "--title=Login", "--text=Password", "--hide-text", "--"};
    EXPECT_EQ(Args(), expected);

    // A cancelled password stage cancels the whole login.
    std::filesystem::remove(folder + "/args");
    // This script exits with 1 at the hidden entry and writes no separator, so two stages of four
    // arguments leave eight lines. The old args file had to go first, because >> would add to the
    // ten lines already there.
    std::ofstream(path) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" << folder
                        << "/args'\ncase \"$*\" in *--hide-text*) exit 1;; *) echo 'kim';; esac\n";
    s_events.clear();
    Dialog_StartLoginAsync("", "");
    WaitForEvent();
    ASSERT_EQ(s_events.size(), 1u);
    EXPECT_EQ(s_events[0]["status"], "0");
    // The name was typed and accepted in the first stage, yet a cancelled login reports neither
    // field.
    EXPECT_EQ(s_events[0]["username"], "");
    EXPECT_EQ(s_events[0]["password"], "");
    EXPECT_EQ(Args().size(), 8u);  // both stages ran

    // kdialog's input box takes the default user name; its password box takes no default.
    std::filesystem::remove(path);
    std::filesystem::remove(folder + "/args");
    const std::string kdialog = folder + "/kdialog";
    // Tells its two stages apart by --password, the option of kdialog's hidden box.
    std::ofstream(kdialog) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> '" << folder
                           << "/args'\ncase \"$*\" in *--password*) echo 'pw';; *) echo 'kim';; esac\n";
    chmod(kdialog.c_str(), 0755);
    // The script still runs with only this folder on the PATH: its first line names the shell by
    // full path, and it uses nothing but shell built-ins.
    env.Set("PATH", folder.c_str());  // no zenity of the system's either
    s_events.clear();
    Dialog_StartLoginAsync("-player", "hunter2");
    WaitForEvent();
    ASSERT_EQ(s_events.size(), 1u);
    EXPECT_EQ(s_events[0]["username"], "kim");
    EXPECT_EQ(s_events[0]["password"], "pw");
    // Here the default name is an argument of its own, so "-player" is passed with a space in
    // front to keep it from looking like an option. zenity's joined --entry-text= form needs no
    // such space.
    const std::vector<std::string> kdialogArgs = {"--title", "Login", "--inputbox", "Username", " -player",
                                                  "--title", "Login", "--password", "Password"};
    EXPECT_EQ(Args(), kdialogArgs);
}

// With no program that can show it, every dialog answers as cancelled, at once.
TEST_F(SystemDialogTest, WithoutADialogProgramEveryDialogIsCancelled)
{
    const struct {
        const char* what;
        const char* path;
        const char* driver;
    } cases[] = {{"no program on the path", "/nonexistent", "x11"}, {"the offscreen driver", nullptr, "offscreen"}};
    for (const auto& c : cases) {
        EnvScope scope;
        if (c.path != nullptr) scope.Set("PATH", c.path);
        else FakeProgram("must not be asked", 0);
        // Has to come after FakeProgram, which sets the driver to x11 itself.
        scope.Set("SDL_VIDEODRIVER", c.driver);
        s_events.clear();
        char* text = nullptr;
        EXPECT_FALSE(InputQuery_Show("c", "p", "d", &text)) << c.what;
        // A cancelled input hands out no text, so there is nothing to free.
        EXPECT_EQ(text, nullptr) << c.what;
        EXPECT_EQ(Dialog_ShowQuestion("c", "q"), 0) << c.what;
        Dialog_StartLoginAsync("u", "p");
        Dialog_StartMessageAsync("c", "m");
        // One phase is enough for both dialogs, since neither waits for a program. Their events
        // come in the order asked, the login first.
        Dispatch();
        ASSERT_EQ(s_events.size(), 2u) << c.what;
        EXPECT_EQ(s_events[0]["status"], "0") << c.what;
        EXPECT_EQ(s_events[0]["username"], "") << c.what;
        EXPECT_EQ(s_events[1]["status"], "0") << c.what;
    }
    EXPECT_FALSE(std::filesystem::exists(folder + "/args"));
}

}  // namespace
