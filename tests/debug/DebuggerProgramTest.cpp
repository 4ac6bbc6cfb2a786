// A test debugger driving the real quorvane over loopback: a game started for debugging waits
// for it, describes its code, stops at breakpoints planted at the addresses the debugger
// chose, steps into, over and out of a script, shows its instances and goes on when resumed;
// a game started without "-debug" does not wait.
#include <gtest/gtest.h>

#include <signal.h>

#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "debug/DebugClient.h"
#include "support/BytecodeAssembler.h"
#include "support/GameDataBuilder.h"
#include "support/ProcessTree.h"
#include "support/ProgramRun.h"
#include "support/TempDir.h"

namespace {

std::string BytesOf(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A compiled expression over the global n: its text, bytecode, one variable fix-up at offset 0
// and no functions, strings or pushes.
void AppendExpression(DebugRequest& request, const std::string& bytecode)
{
    request.Blob("expression").U32(static_cast<uint32_t>(bytecode.size()));
    for (char c : bytecode) request.U8(static_cast<uint8_t>(c));
    request.U32(1).Blob("n").U32(1).U32(0).U32(0);
    request.U32(0).U32(0).U32(0);
}

// The step event, line by line, and the script it calls.
const std::vector<std::pair<std::string, std::string>> kStepLines = {
    {"n = n + 1;\n", "push.v $n$ global\npush.e 1\nadd.i.v\npop.v.v $n$ global\n"},
    {"scr_probe();\n", "call.i scr_probe argc=0\npopz.v\n"},
    {"m = n;\n", "push.v $n$ global\npop.v.v $m$ global\n"},
    {"", "exit.i\n"},
};
const std::vector<std::pair<std::string, std::string>> kScriptLines = {
    {"k = 1;\n", "push.e 1\npop.v.i $k$ global\n"},
    {"k = 2;\n", "push.e 2\npop.v.i $k$ global\n"},
    {"", "exit.i\n"},
};

// Code assembled line by line: the bytecode, and each line's first offset and source position.
struct LinedCode {
    std::vector<uint8_t> bytecode;
    std::string source;
    std::vector<uint32_t> lineOffsets;
    std::vector<uint32_t> lineWords;  // {offset, position} pairs
};

LinedCode Assemble(const std::vector<std::pair<std::string, std::string>>& lines, AsmNames& names)
{
    LinedCode code;
    for (const auto& [source, text] : lines) {
        code.lineOffsets.push_back(static_cast<uint32_t>(code.bytecode.size()));
        if (!source.empty()) {
            code.lineWords.push_back(static_cast<uint32_t>(code.bytecode.size()));
            code.lineWords.push_back(static_cast<uint32_t>(code.source.size()));
        }
        const std::vector<uint8_t> part = Asm(text, names);
        code.bytecode.insert(code.bytecode.end(), part.begin(), part.end());
        code.source += source;
    }
    return code;
}

// What the game-data answer tells of the code: each code's name, and the bytecode address of
// the object events and the scripts.
struct GameDataSeen {
    std::map<std::string, int32_t> codeIndex;
    std::map<std::string, uint64_t> address;  // by code name
    std::vector<std::string> scripts;
    bool functionsNamed = false;
    std::vector<std::string> functionTable;  // the game data's, in its order
    struct Moment {
        uint32_t time;
        int32_t codeIndex;
        uint64_t address;
    };
    std::map<std::string, std::vector<Moment>> timelines;
};

GameDataSeen ReadGameData(std::vector<uint8_t> answer)
{
    GameDataSeen seen;
    AnswerReader r(std::move(answer));
    r.Skip(4);
    r.U32();
    EXPECT_EQ(r.U32(), 2u);
    EXPECT_EQ(r.U32(), 0x5645525Fu);
    EXPECT_EQ(r.U32(), 12u);
    r.U32();
    EXPECT_EQ(r.U32(), 0x434F4445u);
    const uint32_t codes = r.U32();
    for (uint32_t i = 0; i < codes && r.Ok(); ++i) {
        const int32_t index = r.I32();
        seen.codeIndex[r.String()] = index;
    }
    EXPECT_EQ(r.U32(), 0x4F424A5Fu);
    const uint32_t objects = r.U32();
    for (uint32_t o = 0; o < objects && r.Ok(); ++o) {
        r.Skip(6 * 4);
        r.String();
        for (int type = 0; type < 15; ++type) {
            const uint32_t events = r.U32();
            for (uint32_t e = 0; e < events && r.Ok(); ++e) {
                r.U32();
                r.U32();
                const uint64_t address = r.U64();
                seen.address[r.String()] = address;
            }
        }
    }
    EXPECT_EQ(r.U32(), 0x53435254u);
    const uint32_t scripts = r.U32();
    for (uint32_t s = 0; s < scripts && r.Ok(); ++s) {
        const int32_t code = r.I32();
        uint64_t entry = 0;
        if (code >= 0) {
            r.U64();
            entry = r.U64();
        }
        const std::string name = r.String();
        seen.scripts.push_back(name);
        seen.address[name] = entry;
    }
    EXPECT_EQ(r.U32(), 0x46554E43u);
    const uint32_t builtins = r.U32();
    for (uint32_t b = 0; b < builtins && r.Ok(); ++b) seen.functionsNamed |= r.String() == "game_end";
    const uint32_t globals = r.U32();
    for (uint32_t g = 0; g < globals && r.Ok(); ++g) {
        r.I32();
        r.String();
    }
    const uint32_t table = r.U32();
    for (uint32_t f = 0; f < table && r.Ok(); ++f) seen.functionTable.push_back(r.String());
    EXPECT_EQ(r.U32(), 0x43434F44u);
    const uint32_t rooms = r.U32();
    for (uint32_t room = 0; room < rooms && r.Ok(); ++room) {
        r.String();
        if (r.U32() != 0xFFFFFFFFu) r.U64();
        const uint32_t creations = r.U32();
        for (uint32_t c = 0; c < creations && r.Ok(); ++c) {
            r.U32();
            r.U64();
            r.String();
            r.U32();
        }
    }
    EXPECT_EQ(r.U32(), 0x544D4C4Eu);
    const uint32_t timelines = r.U32();
    for (uint32_t t = 0; t < timelines && r.Ok(); ++t) {
        std::vector<GameDataSeen::Moment>& moments = seen.timelines[r.String()];
        const uint32_t count = r.U32();
        for (uint32_t m = 0; m < count && r.Ok(); ++m) {
            const uint32_t time = r.U32();
            const int32_t index = r.I32();
            moments.push_back({time, index, r.U64()});
        }
    }
    EXPECT_TRUE(r.Ok());
    EXPECT_EQ(r.Remaining(), 0u);
    return seen;
}

// Where the game holds: the code address and the instruction offset, or none while running.
struct Held {
    bool paused = false;
    uint64_t code = 0;
    uint32_t pc = 0;
    int32_t self = 0;
};

class DebuggerProgramTest : public ::testing::Test {
protected:
    DebuggerProgramTest() : run(QV_PROGRAM_PATH, home.path()) { run.SetWorkingDirectory(work.path()); }

    void WriteGame()
    {
        AsmNames names;
        names.Function("scr_probe", 0);
        GameDataBuilder game;
        port = FreeLoopbackPort();
        game.Header({.lastInstanceId = 100010, .windowWidth = 160, .windowHeight = 120, .debuggerPort = port, .roomOrder = {0}});
        game.Options({});
        const int32_t create =
            game.Code({.name = "qvl_Object_counter_Create_0", .bytecode = Asm("push.e 0\npop.v.i $n$ global\nexit.i\n", names)});
        step = Assemble(kStepLines, names);
        script = Assemble(kScriptLines, names);
        const int32_t stepCode = game.Code({.name = "qvl_Object_counter_Step_0", .bytecode = step.bytecode});
        const int32_t scriptCode = game.Code({.name = "qvl_Script_scr_probe", .bytecode = script.bytecode});
        game.Scripts({{"scr_probe", static_cast<uint32_t>(scriptCode)}});
        game.Objects({ObjectSpec{.name = "counter", .events = {{0, 0, create}, {3, 0, stepCode}}}});
        const int32_t beat = game.Code({.name = "qvl_Timeline_tl_beat_30", .bytecode = Asm("exit.i\n", names)});
        game.TimeLines({TimeLineSpec{.name = "tl_beat", .moments = {{.time = 30, .codeIndex = beat}}}});
        RoomSpec room{.name = "rm_debug", .width = 160, .height = 120};
        room.instances = {{.x = 32, .y = 48, .object = 0, .id = 100001}};
        game.Rooms({room});
        // A built-in the code never calls still has its record in the function table.
        game.Functions({{"scr_probe", game.CallsTo(0)}, {"abs", {}}});
        game.Variables({{"n", -5, 0, game.ReferencesTo(names.FindVariable("n"))},
                        {"m", -5, 1, game.ReferencesTo(names.FindVariable("m"))},
                        {"k", -5, 2, game.ReferencesTo(names.FindVariable("k"))}},
                       {.globals = 3, .instances = 0, .locals = 0});
        game.SeedStrings(names.Strings());
        game.Write(work.file("game.win"));

        DebugInfoBuilder debug;
        debug.LineTables({0, 1, 2}, {{0, 0}, step.lineWords, script.lineWords});
        debug.Sources({std::string("n = 0;\n"), step.source, script.source});
        debug.Write(work.file("game.kxdebug"));
    }

    // Runs the game and hands the debugger's session to body once the server listens; the
    // game is ended afterwards.
    ProgramResult Play(const std::vector<std::string>& leading, const std::function<void(pid_t)>& body)
    {
        std::vector<std::string> args = leading;
        args.insert(args.end(), {"-game", work.file("game.win"), "-output", work.file("output.log"), "-debugoutput", work.file("debug.log")});
        return run.Run(args, [&](pid_t pid) {
            WaitUntil([&] { return Output().find("[DbgServer]") != std::string::npos || ProcessIsGone(pid); }, 30000);
            body(pid);
            client.Close();
            kill(pid, SIGTERM);
        });
    }
    std::string Output() const { return TempDir::Read(work.file("output.log")); }
    int ServerPort() const
    {
        const std::string out = Output();
        const size_t at = out.find("[DbgServer]");
        return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + 11);
    }
    std::vector<uint8_t> Ask(const DebugRequest& request)
    {
        client.Send(request);
        return client.ReadAnswer(10000);
    }
    // The break state's first fields.
    Held BreakState()
    {
        AnswerReader r(Ask(DebugRequest(11).U32(0)));
        r.Skip(12);
        Held held;
        held.paused = r.U32() != 0;
        if (!held.paused) return held;
        r.U32();
        r.U64();
        held.code = r.U64();
        if (held.code == ~0ull) return held;
        held.pc = r.U32();
        held.self = r.I32();
        return held;
    }
    // Polls the break state until the game holds (true) or the time runs out.
    Held WaitHeld(int timeoutMs = 10000)
    {
        const int64_t deadline = DebugClientNowMs() + timeoutMs;
        for (;;) {
            const Held held = BreakState();
            if ((held.paused && held.code != ~0ull) || DebugClientNowMs() > deadline) return held;
            usleep(20000);
        }
    }
    void SetBreakpoint(uint64_t address, bool set)
    {
        // The newer format sends each breakpoint's condition (none here).
        client.Send(DebugRequest(9).U32(1).U64(address).U32(set ? 1 : 0).U32(0));
    }
    // The global's value from the break state's globals block.
    std::optional<double> Global(int32_t index)
    {
        AnswerReader r(Ask(DebugRequest(11).U32(1 << 3)));
        r.Skip(12);
        if (r.U32() != 0) {
            r.U32();
            r.U64();
            if (r.U64() != ~0ull) return std::nullopt;  // a script runs: not read here
        }
        const uint32_t count = r.U32();
        for (uint32_t i = 0; i < count && r.Ok(); ++i) {
            const int32_t id = r.I32();
            const uint32_t kind = r.U32();
            double value = 0;
            if (kind == 0) value = r.F64();
            else if (kind == 7) value = r.I32();
            else if (kind == 10) value = static_cast<double>(r.U64());
            if (id == index) return value;
        }
        return std::nullopt;
    }

    TempDir home, work;
    ProgramRun run;
    int port = 0;
    LinedCode step, script;
    DebugClient client;
};

TEST_F(DebuggerProgramTest, ADebuggedGameWaitsStopsAtBreakpointsAndSteps)
{
    WriteGame();
    std::string failure;
    // "Debug" in "options.ini" asks for debugging whether or not a game lies beside the program.
    TempDir::Write(work.file("options.ini"), IniText({{"DEFAULT", {{"Debug", "1"}}}}));
    const ProgramResult result = Play({}, [&](pid_t) {
        const int listening = ServerPort();
        ASSERT_GE(listening, port);
        ASSERT_TRUE(client.Connect(listening, 10000));

        const GameDataSeen seen = ReadGameData(Ask(DebugRequest(2)));
        ASSERT_EQ(seen.codeIndex.count("qvl_Object_counter_Step_0"), 1u);
        EXPECT_TRUE(seen.functionsNamed);
        EXPECT_EQ(seen.functionTable, (std::vector<std::string>{"scr_probe", "abs"}));
        // The timeline's moment with its time, its code and the code's address.
        ASSERT_EQ(seen.timelines.size(), 1u);
        ASSERT_EQ(seen.timelines.count("tl_beat"), 1u);
        const std::vector<GameDataSeen::Moment>& beat = seen.timelines.at("tl_beat");
        ASSERT_EQ(beat.size(), 1u);
        EXPECT_EQ(beat[0].time, 30u);
        EXPECT_EQ(beat[0].codeIndex, seen.codeIndex.at("qvl_Timeline_tl_beat_30"));
        EXPECT_NE(beat[0].address, 0u);
        ASSERT_EQ(seen.scripts, std::vector<std::string>{"scr_probe"});
        const uint64_t stepAddress = seen.address.at("qvl_Object_counter_Step_0");
        const uint64_t scriptAddress = seen.address.at("scr_probe");
        ASSERT_NE(stepAddress, 0u);
        ASSERT_NE(scriptAddress, 0u);

        // The debug-information file comes back as it was loaded.
        const std::vector<uint8_t> info = Ask(DebugRequest(21));
        EXPECT_EQ(info.size(), 8 + TempDir::Read(work.file("game.kxdebug")).size());

        // Breakpoints arrive before the first step: the game then holds at its first frame.
        SetBreakpoint(stepAddress, true);
        WaitUntil([&] { return Output().find("...Waiting for debugger to connect...\n") != std::string::npos; }, 10000);
        Held held = BreakState();
        EXPECT_TRUE(held.paused);
        EXPECT_EQ(held.code, ~0ull);

        client.Send(DebugRequest(4));
        held = WaitHeld();
        ASSERT_TRUE(held.paused);
        EXPECT_EQ(held.code, stepAddress);
        EXPECT_EQ(held.pc, 0u);
        EXPECT_EQ(held.self, 100001);

        // The instance as the debugger sees it.
        AnswerReader instances(Ask(DebugRequest(7).U32(2).U32(100001).U32(42)));
        instances.Skip(12);
        EXPECT_EQ(instances.U32(), 2u);
        EXPECT_EQ(instances.U32(), 100001u);
        EXPECT_EQ(instances.U32(), 1u);
        EXPECT_EQ(instances.U32(), 100001u);
        EXPECT_EQ(instances.U32(), 0u);  // object_index
        EXPECT_EQ(instances.F32(), 32.0f);
        EXPECT_EQ(instances.F32(), 48.0f);

        // Watches run against the game as it holds: n + 1 with its variable fixed up by name, one
        // that raises a runtime error, and a fix-up outside the expression's bytecode.
        {
            AsmNames names;
            const std::string plus = BytesOf(Asm("push.v $n$ global id=0\npush.e 1\nadd.i.v\nret.v\n", names));
            // A number less a string raises a runtime error; the string comes from the watch's
            // own string table.
            const std::string failing = BytesOf(Asm("push.v $n$ global id=0\npush.ds \"a\"\nconv.s.v\nsub.v.v\nret.v\n", names));
            DebugRequest watches(10);
            watches.U32(3);
            for (const auto& [id, code, offset] : {std::tuple{1u, plus, 0u}, std::tuple{2u, failing, 0u}, std::tuple{3u, plus, 1000u}}) {
                watches.U32(id).Blob("expression").U32(static_cast<uint32_t>(code.size()));
                for (char c : code) watches.U8(static_cast<uint8_t>(c));
                watches.U32(1).Blob("n").U32(1).U32(0).U32(offset);  // one variable group
                watches.U32(0).U32(1).Blob("a").U32(0);                // no functions or pushes, one string
            }
            AnswerReader w(Ask(watches));
            w.Skip(12);
            ASSERT_EQ(w.U32(), 3u);
            EXPECT_EQ(w.U32(), 1u);
            const uint32_t kind = w.U32();
            ASSERT_TRUE(kind == 0u || kind == 7u || kind == 10u) << kind;
            const double value = kind == 0u ? w.F64() : kind == 7u ? w.I32() : static_cast<double>(w.U64());
            EXPECT_EQ(value, 1.0);  // n is 0: the breakpoint holds before the first increment
            for (uint32_t id : {2u, 3u}) {
                EXPECT_EQ(w.U32(), id);
                EXPECT_EQ(w.U32(), 1u);
                EXPECT_EQ(w.String(), "Unable to evaluate");
            }
            EXPECT_TRUE(w.Ok());
        }

        // Step over the first line, into the script, out of it, and over the rest.
        struct Step {
            uint32_t mode;
            uint64_t code;
            uint32_t pc;
        };
        const Step steps[] = {
            {1, stepAddress, step.lineOffsets[1]},
            {0, scriptAddress, 0},
            {1, scriptAddress, script.lineOffsets[1]},
            {2, stepAddress, step.lineOffsets[1] + 8},  // back after the call, at its popz
            {1, stepAddress, step.lineOffsets[2]},
        };
        for (const Step& s : steps) {
            client.Send(DebugRequest(6).U32(s.mode));
            held = WaitHeld();
            EXPECT_TRUE(held.paused) << "mode " << s.mode;
            EXPECT_EQ(held.code, s.code) << "mode " << s.mode;
            EXPECT_EQ(held.pc, s.pc) << "mode " << s.mode;
        }

        // Resumed, the breakpoint holds the game again in the next step, with the replaced
        // instruction carried out each time: n counts on.
        client.Send(DebugRequest(4));
        held = WaitHeld();
        EXPECT_EQ(held.code, stepAddress);
        EXPECT_EQ(held.pc, 0u);

        // Without the breakpoint the game runs on.
        SetBreakpoint(stepAddress, false);
        client.Send(DebugRequest(4));
        usleep(300000);
        EXPECT_FALSE(BreakState().paused);
        const std::optional<double> n = Global(0);
        ASSERT_TRUE(n.has_value());
        EXPECT_GT(*n, 2.0);
    });
    EXPECT_NE(result.exitCode, -1) << result.out << result.err;
    const std::string out = Output();
    EXPECT_NE(out.find("Start debug server\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Debugger connected\n"), std::string::npos) << out;
    if (HasFailure()) ADD_FAILURE() << out << TempDir::Read(work.file("debug.log"));
}

TEST_F(DebuggerProgramTest, AConditionalBreakpointHoldsOnlyWhenItsConditionHoldsOrFails)
{
    WriteGame();
    TempDir::Write(work.file("options.ini"), IniText({{"DEFAULT", {{"Debug", "1"}}}}));
    const ProgramResult result = Play({}, [&](pid_t) {
        ASSERT_TRUE(client.Connect(ServerPort(), 10000));
        const GameDataSeen seen = ReadGameData(Ask(DebugRequest(2)));
        const uint64_t stepAddress = seen.address.at("qvl_Object_counter_Step_0");
        AsmNames names;
        // The condition n > 2, as the debugger compiles it; the byte block holds the whole form.
        DebugRequest condition(0);
        AppendExpression(condition, BytesOf(Asm("push.v $n$ global id=0\npush.e 2\nset.i.v gt\nconv.b.v\nret.v\n", names)));
        const std::vector<uint8_t> form = condition.Bytes();
        const std::string block(form.begin() + 16, form.end());
        client.Send(DebugRequest(9).U32(1).U64(stepAddress).U32(1).Blob(block));
        WaitUntil([&] { return Output().find("...Waiting for debugger to connect...\n") != std::string::npos; }, 10000);
        client.Send(DebugRequest(4));
        const Held held = WaitHeld();
        ASSERT_TRUE(held.paused);
        EXPECT_EQ(held.code, stepAddress);
        // Held before the step adds one: n is 3, the first value above 2.
        DebugRequest watch(10);
        watch.U32(1).U32(1);
        AppendExpression(watch, BytesOf(Asm("push.v $n$ global id=0\nret.v\n", names)));
        AnswerReader w(Ask(watch));
        w.Skip(12 + 4 + 4);
        const uint32_t kind = w.U32();
        const double n = kind == 0u ? w.F64() : kind == 7u ? w.I32() : -1.0;
        EXPECT_EQ(n, 3.0) << kind;

        // A condition that cannot be evaluated holds the game as if it held.
        client.Send(DebugRequest(9).U32(1).U64(stepAddress).U32(0).U32(0));
        DebugRequest broken(0);
        AppendExpression(broken, BytesOf(Asm("push.v $n$ global id=0\npush.ds \"a\"\nconv.s.v\nsub.v.v\nret.v\n", names)));
        const std::vector<uint8_t> brokenForm = broken.Bytes();
        client.Send(DebugRequest(9).U32(1).U64(stepAddress).U32(1).Blob(std::string(brokenForm.begin() + 16, brokenForm.end())));
        client.Send(DebugRequest(4));
        usleep(100000);
        const Held again = WaitHeld();
        EXPECT_TRUE(again.paused);
        EXPECT_EQ(again.code, stepAddress);
    });
    EXPECT_NE(result.exitCode, -1) << result.out << result.err;
}

TEST_F(DebuggerProgramTest, AGameStartedWithoutTheDebugFlagListensButDoesNotWait)
{
    WriteGame();
    const ProgramResult result = Play({}, [&](pid_t pid) {
        WaitUntil([&] { return Output().find("Entering main loop.\n") != std::string::npos || ProcessIsGone(pid); }, 30000);
        const int listening = ServerPort();
        ASSERT_GE(listening, port);
        ASSERT_TRUE(client.Connect(listening, 10000));
        // It runs: the counter goes on without the debugger's resume.
        std::optional<double> first, later;
        WaitUntil([&] { return (first = Global(0)).has_value(); }, 5000);
        usleep(200000);
        later = Global(0);
        ASSERT_TRUE(first.has_value() && later.has_value());
        EXPECT_GT(*later, *first);
    });
    EXPECT_NE(result.exitCode, -1) << result.out << result.err;
    EXPECT_EQ(Output().find("Waiting for debugger"), std::string::npos) << Output();
}

}  // namespace
