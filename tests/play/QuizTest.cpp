// A quiz under a debugger: the game listens for its debugger, and the space key asks the player's
// name with get_string. While that modal dialog holds the main thread, the connected debugger is
// still answered, by the debugger's own thread; once the dialog closes the game answers it again
// from its frames, and the name typed into the dialog is the game's. The quiz's host ends the
// game from its own game-end event, and a game-end script says goodbye: a restart the debugger
// orders runs the game-end events but not the game's end. The Q key asks a question, a modal
// dialog that the debugger is told of.
#include "play/PlayedGame.h"

#include <algorithm>

#include "debug/DebugClient.h"
#include "debug/Debugger.h"
#include "net/Dialogs.h"

namespace {

using namespace demo;

constexpr int kW = 64, kH = 48, kKeySpace = 32, kKeyQ = 81;
// The picked-instance request: a short answer, -1 while nothing was picked.
constexpr uint32_t kPickedInstance = 15;

// The dialog the player answers: it holds the main thread as a modal one does, and meanwhile
// the test acts as the debugger, which the main thread cannot serve now.
struct HeldDialog {
    static inline DebugClient* debugger = nullptr;
    static inline std::string prompt;
    static inline bool answeredMeanwhile = false;
    static inline int shown = 0;
    // The debugger's messages as the status answer sent them while the dialog was open.
    static inline std::vector<std::pair<uint16_t, std::string>> messages;

    static bool Run(const DialogRequest& request, DialogAnswer* answer)
    {
        ++shown;
        prompt = request.prompt;
        debugger->Send(DebugRequest(kPickedInstance));
        answeredMeanwhile = !debugger->ReadAnswer(3000).empty();
        debugger->Send(DebugRequest(1).U32(0).U32(0));
        AnswerReader status(debugger->ReadAnswer(3000));
        status.Skip(12 + 8);
        status.Skip(4 * status.U32() + 4 + 4 + 8);
        const uint16_t count = status.U16();
        for (uint16_t m = 0; m < count && status.Ok(); ++m) {
            const uint16_t category = status.U16();
            messages.emplace_back(category, status.String());
        }
        answer->ok = true;
        answer->text = "Ada";
        return true;
    }
    static bool Open(int32_t, const DialogRequest&) { return false; }
    static bool Poll(int32_t, DialogAnswer*) { return false; }
    static void Close(int32_t) {}
    static constexpr DialogBackend kBackend = {Run, Open, Poll, Close};
};

class Quiz : public PlayedGame {
protected:
    void TearDown() override
    {
        Dialog_SetBackend(nullptr);
        HeldDialog::debugger = nullptr;
        client.Close();
        Debug_DestroyServer();
        PlayedGame::TearDown();
    }

    void Build()
    {
        port = FreeLoopbackPort();
        game.Header({.displayName = "Quiz", .lastInstanceId = 100100, .windowWidth = kW, .windowHeight = kH, .debuggerPort = port, .roomOrder = {0}});
        game.Options({});
        const int32_t ask = Code("qvl_Object_obj_host_Step_0", Script({
            If(Truth(Call("keyboard_check_pressed", {Num(kKeySpace)})),
               Block({SetGlobal("name", Call("get_string", {Str("Your name?"), Str("nobody")})), SetGlobal("asked", Global("asked") + Num(1))})),
            If(Truth(Call("keyboard_check_pressed", {Num(kKeyQ)})), SetGlobal("again", Call("show_question", {Str("Again?")}))),
        }));
        const int32_t create = Code("qvl_Object_obj_host_Create_0", Script({
            SetGlobal("asked", Num(0)),
            SetGlobal("name", Str("")),
            If(Call("variable_global_exists", {Str("starts")}) == Num(0), SetGlobal("starts", Num(0))),
            SetGlobal("starts", Global("starts") + Num(1)),
        }));
        const int32_t leave = Code("qvl_Object_obj_host_Other_3", Script({Do(Call("game_end"))}));
        const int32_t farewell = Code("qvl_GameEnd_farewell", Script({Do(Call("show_debug_message", {Str("Farewell")}))}));
        game.GameEndScripts({static_cast<uint32_t>(farewell)});
        game.Objects({ObjectSpec{.name = "obj_host", .visible = false, .events = {{0, 0, create}, {3, 0, ask}, {7, 3, leave}}}});
        RoomSpec room{.name = "rm_quiz", .width = kW, .height = kH, .speed = 60};
        room.instances = {{.object = 0, .id = 100001}};
        room.layers = {RoomLayerSpec{.name = "Instances", .id = 1, .kind = 2, .depth = 0, .instances = {100001}}};
        game.Rooms({room});
        Start("Quiz");
        Dialog_SetBackend(&HeldDialog::kBackend);
        HeldDialog::debugger = &client;
        HeldDialog::shown = 0;
        HeldDialog::answeredMeanwhile = false;
        HeldDialog::messages.clear();
    }
    // The game's frames serve the debugger while the test waits for an answer.
    auto FramePump()
    {
        return [this] { Frames(1); };
    }

    int port = 0;
    DebugClient client;
};

TEST_F(Quiz, TheDebuggerIsAnsweredWhileTheNameDialogHoldsTheGame)
{
    Build();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(Debug_ServerExists());
    ASSERT_TRUE(client.Connect(Debug_ServerPort(), FramePump(), 10000));
    ASSERT_TRUE(Debug_IsConnected());

    Key(SDL_SCANCODE_SPACE, true);
    Frames(1);
    Key(SDL_SCANCODE_SPACE, false);
    ASSERT_EQ(HeldDialog::shown, 1);
    EXPECT_EQ(HeldDialog::prompt, "Your name?");
    EXPECT_TRUE(HeldDialog::answeredMeanwhile) << "the debugger waited for the dialog to close";
    EXPECT_EQ(GlobalReal("asked"), 1);
    EXPECT_EQ(TextOf(Builtin("variable_global_get", {Text("name")})), "Ada");

    // The dialog closed: its thread is gone and the frames serve the debugger again.
    client.Send(DebugRequest(kPickedInstance));
    AnswerReader picked(client.ReadAnswer(FramePump(), 5000));
    picked.Skip(12);
    EXPECT_EQ(picked.I32(), -1);
    EXPECT_TRUE(picked.Ok());
    EXPECT_TRUE(NoErrors());
}

TEST_F(Quiz, AQuestionTellsTheDebuggerOfTheModalDialog)
{
    Build();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(client.Connect(Debug_ServerPort(), FramePump(), 10000));
    Key(SDL_SCANCODE_Q, true);
    Frames(1);
    Key(SDL_SCANCODE_Q, false);
    ASSERT_EQ(HeldDialog::shown, 1);
    EXPECT_EQ(HeldDialog::prompt, "Again?");
    EXPECT_TRUE(HeldDialog::answeredMeanwhile);
    // The message came before the dialog opened: the status the debugger asked for meanwhile
    // carries it, as a message of a dialog shown.
    const std::pair<uint16_t, std::string> shown{1, "Show modal dialog"};
    EXPECT_EQ(std::count(HeldDialog::messages.begin(), HeldDialog::messages.end(), shown), 1);
    EXPECT_TRUE(NoErrors());
}

TEST_F(Quiz, ARestartTheDebuggerOrdersIsNoEndOfTheGame)
{
    Build();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(client.Connect(Debug_ServerPort(), FramePump(), 10000));
    ASSERT_EQ(GlobalReal("starts"), 1);
    // The restart command: the game ends its room and starts again, and the host's game_end in
    // its game-end event ends nothing.
    client.Send(DebugRequest(14));
    Frames(3);
    ASSERT_TRUE(g_RunState.running) << Output();
    EXPECT_EQ(GlobalReal("starts"), 2);
    EXPECT_EQ(Output().find("Farewell"), std::string::npos) << "the game-end scripts ran at the restart";
    // The game's own end says goodbye, once.
    Builtin("game_end");
    EXPECT_EQ(FramesToExit(3), -1);
    EXPECT_FALSE(g_RunState.running);
    const std::string out = Output();
    ASSERT_NE(out.find("Farewell"), std::string::npos) << out;
    EXPECT_EQ(out.find("Farewell", out.find("Farewell") + 1), std::string::npos) << out;
}

}  // namespace
