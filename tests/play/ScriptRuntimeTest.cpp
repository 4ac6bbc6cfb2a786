// Games of the object runtime (header info flag 0x8000) played through the real start-up: what
// the value layer, the interpreter and the runtime ask of one another reaches the routine that
// serves it, so struct methods run as function objects, instances carry their built-in
// accessors and names resolve as the running code sees them.
#include "play/PlayedGame.h"

#include "game/GameHeader.h"
#include "game/RunState.h"
#include "support/EventQueue.h"
#include "support/ShaderFixtures.h"
#include "support/WaveFixtures.h"
#include "value/VariableIds.h"
#include "vm/ScriptException.h"

namespace {

using namespace demo;

constexpr uint32_t kObjectRuntime = 0x8000 | 0x2;

class ScriptRuntime : public PlayedGame {
protected:
    // Compilers give local 0 of every code to "arguments" in games of the object runtime.
    void SetUp() override
    {
        PlayedGame::SetUp();
        LocalOperand("arguments");
    }
    // One room with one instance of obj_main, whose events the test gives.
    void Build(const std::vector<EventSpec>& events, uint32_t infoFlags = kObjectRuntime, int32_t roomCreationCode = -1)
    {
        game.Header({.debuggerDisabled = true, .displayName = "ScriptRuntime", .lastInstanceId = 100010, .windowWidth = 64,
                     .windowHeight = 48, .infoFlags = infoFlags, .roomOrder = {0}});
        game.Options({});
        game.Objects({ObjectSpec{.name = "obj_main", .events = events}});
        RoomSpec room{.name = "rm_main", .width = 64, .height = 48, .speed = 60, .creationCode = roomCreationCode};
        room.instances.push_back({.x = 8, .y = 8, .object = 0, .id = 100001});
        game.Rooms({room});
        Start("ScriptRuntime");
    }
    // A function that a script file declares, as compilers write one: the file's own code
    // branches over the body, which is the function's entry.
    int32_t FileFunction(const std::string& name, const std::string& body)
    {
        const std::string file = "b over\nbody:\n" + body + "over: exit.i\n";
        ScriptCode("file_" + name, file);
        return FunctionInFile(name, static_cast<int32_t>(game.Codes().size()) - 1, file, "body");
    }
    static std::string GlobalText(const char* name) { return TextOf(Builtin("variable_global_get", {Text(name)})); }
};

// What the debugger's lookup of a name in the local scope (2) and in any scope (4) answers,
// asked while the code that calls this runs.
int32_t g_localScope = 0, g_anyScope = 0;
void FindNamesNow(RValue*, CInstance*, CInstance*, int32_t, RValue*)
{
    g_localScope = Code_Variable_FindByName("k", 2);
    g_anyScope = Code_Variable_FindByName("k", 4);
}

// The position of the text in the loaded game's string table, or -1.
int32_t StringTablePosition(const char* text)
{
    for (uint32_t i = 0; i < g_GameHeader.stringCount; ++i) {
        const char* entry = nullptr;
        int32_t length = 0;
        if (GameData_StringTableEntry(static_cast<int32_t>(i), &entry, &length) && std::string(entry) == text) return static_cast<int32_t>(i);
    }
    return -1;
}

}  // namespace

TEST_F(ScriptRuntime, AStructsToStringRunsAsAFunctionObjectWithTheScopeItCaptured)
{
    // var k = "kept"; var s = {toString: function() { return "S:" + k; }}; global.shown = string(s);
    // The literal keeps the event's locals as its scope: the value layer's call of the method
    // must take the object runtime's road to see k.
    const std::string k = LocalOperand("k"), s = LocalOperand("s");
    const int32_t method = FileFunction("shown_method", "push.s \"S:\"\nconv.s.v\npush.v $k$ scope\nadd.v.v\nret.v\n");
    const int32_t create = Code("qvl_Object_obj_main_Create_0",
                                Str("kept").code + "pop.v.v " + k + "\n" +
                                    Call("@@script_ref@@", {Num(ScriptIndex(method))}).code + Str("toString").code +
                                    "call.i @@NewObject@@ argc=2\npop.v.v " + s + "\n" +
                                    SetGlobal("shown", Call("string", {Expr{"push.v " + s + "\n"}})) + "exit.i\n");
    Build({{0, 0, create}});
    Frames(1);
    EXPECT_TRUE(NoErrors());
    EXPECT_EQ(GlobalText("shown"), "S:kept");
}

TEST_F(ScriptRuntime, AnUncaughtValueIsShownAsTheRuntimeConvertsItToText)
{
    // A value that reaches the unhandled path (not a runtime error's struct) is reported as its
    // ToString text: a real in its shortest form, a bool as its word, a struct through its own
    // toString, one without through the object's default text.
    const int32_t method = FileFunction("told", "push.s \"told by toString\"\nconv.s.v\nret.v\n");
    const int32_t create = Code("qvl_Object_obj_main_Create_0",
                                Script({SetGlobal("real", Num(2.5)), SetGlobal("flag", Call("bool", {Num(1)})),
                                        SetGlobal("told", Expr{Call("@@script_ref@@", {Num(ScriptIndex(method))}).code + Str("toString").code +
                                                               "call.i @@NewObject@@ argc=2\n"}),
                                        SetGlobal("plain", Expr{Num(1).code + Str("a").code + "call.i @@NewObject@@ argc=2\n"})}));
    Build({{0, 0, create}});
    Frames(1);
    ASSERT_TRUE(NoErrors());
    const struct {
        const char* global;
        const char* shown;
    } cases[] = {{"real", "2.5"}, {"flag", "true"}, {"told", "told by toString"}, {"plain", "[object Object]"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.global);
        const RValue value = Builtin("variable_global_get", {Text(c.global)});
        int code = -1;
        try {
            VM_HandleUnhandledException(KXQVLException(value));
        } catch (const ExitedWith& e) {
            code = e.code;
        }
        EXPECT_EQ(code, 1);
        EXPECT_NE(Output().find(std::string("ERROR!!! :: ") + c.shown + "\n"), std::string::npos) << Output();
        // A fatal error is shown once: the next case shows its own as a new game would.
        VM_ErrorAbort = false;
    }
    // The fatal path also ended the game and posted a quit; the next game in this process must
    // not inherit either.
    Code_SetErrorOccurred(false);
    RoomChangeCode = 0;
    EventQueue_Flush();
}

TEST_F(ScriptRuntime, InstancesCarryTheirBuiltInVariablesAsProperties)
{
    // An instance of a game of the object runtime lists its built-in variables (x among them)
    // among its own properties; a game without the runtime's flag keeps them out.
    for (const uint32_t flags : {kObjectRuntime, 0x2u}) {
        SCOPED_TRACE(flags);
        const int32_t create = Code("qvl_Object_obj_main_Create_0",
                                    SetGlobal("names", Call("variable_instance_get_names", {Call("@@This@@")})) + "exit.i\n");
        Build({{0, 0, create}}, flags);
        Frames(1);
        EXPECT_TRUE(NoErrors());
        const std::string names = TextOf(Builtin("string", {Builtin("variable_global_get", {Text("names")})}));
        EXPECT_EQ(names.find("\"x\"") != std::string::npos, flags == kObjectRuntime) << names;
        Stop();
    }
}

TEST_F(ScriptRuntime, RoomCreationCodeRunsOnTheGlobalObject)
{
    // self.made_here = 5 in the room's creation code writes a global variable.
    const int32_t creation = Code("qvl_RoomCC_rm_main_Create", SetSelf("made_here", Num(5)) + "exit.i\n");
    Build({}, kObjectRuntime, creation);
    Frames(1);
    EXPECT_TRUE(NoErrors());
    EXPECT_EQ(GlobalReal("made_here"), 5);
}

TEST_F(ScriptRuntime, ALocalOfAFunctionDeclaredInAScriptFileIsNamedInItsError)
{
    // The compiler records the locals of a file's functions under the file's code; an unset one
    // read in the function is named in the error.
    const std::string missing = LocalOperand("missing");
    const int32_t function = FileFunction("reads_missing", "push.l.v " + missing + "\nret.v\n");
    codeLocals.push_back({.codeName = "qvl_Script_file_reads_missing", .locals = {{0, "arguments"}, {1, "missing"}}});
    const int32_t step = Code("qvl_Object_obj_main_Step_0", Do(Call("reads_missing")) + "exit.i\n");
    (void)function;
    Build({{3, 0, step}});
    EXPECT_GE(FramesToExit(2), 0);
    EXPECT_NE(Output().find("local variable missing("), std::string::npos) << Output();
}

TEST_F(ScriptRuntime, TheDebuggersLookupOfALocalByNameFindsItWhileCodeRuns)
{
    // var k = 1; find_names_now(): scopes 2 and 4 give the name's string table position +
    // 100000 while code runs, and nothing once it has ended.
    const std::string k = LocalOperand("k");
    testBuiltins.push_back({"find_names_now", FindNamesNow});
    const int32_t create = Code("qvl_Object_obj_main_Create_0", Num(1).code + "pop.v.v " + k + "\n" + Do(Call("find_names_now")) + "exit.i\n");
    Build({{0, 0, create}});
    Frames(1);
    EXPECT_TRUE(NoErrors());
    const int32_t position = StringTablePosition("k");
    ASSERT_GE(position, 0);
    EXPECT_EQ(g_localScope, 100000 + position);
    EXPECT_EQ(g_anyScope, 100000 + position);
    EXPECT_EQ(Code_Variable_FindByName("k", 2), -1);
}

TEST_F(ScriptRuntime, AnUnsetGlobalNamedLikeABuiltInFunctionIsAMethodOfIt)
{
    // global.is_fn = is_method(global.abs); global.shown = global.abs(-3);
    const int32_t create = Code("qvl_Object_obj_main_Create_0",
                                SetGlobal("is_fn", Call("is_method", {Global("abs")})) + Num(-3).code + "push.i -1\nconv.i.v\n" +
                                    Global("abs").code + "call.v argc=1\npop.v.v " + GlobalOperand("shown") + "\nexit.i\n");
    Build({{0, 0, create}});
    Frames(1);
    EXPECT_TRUE(NoErrors());
    EXPECT_EQ(GlobalReal("is_fn"), 1);
    EXPECT_EQ(GlobalReal("shown"), 3);
}

TEST_F(ScriptRuntime, AVariableTheInstanceLacksIsReadFromTheRunningFunctionsStatics)
{
    // function counted() { static tally = 7; return self.tally; } called on an instance that has
    // no tally of its own.
    const int32_t function = FileFunction("counted", Num(7).code + "pop.v.v $tally$ static\n" + Self("tally").code + "ret.v\n");
    (void)function;
    const int32_t create = Code("qvl_Object_obj_main_Create_0", SetGlobal("shown", Call("counted")) + "exit.i\n");
    Build({{0, 0, create}});
    Frames(1);
    EXPECT_TRUE(NoErrors());
    EXPECT_EQ(GlobalReal("shown"), 7);
}

TEST_F(ScriptRuntime, TheResourceObjectNamesTheAssetsOfEveryKind)
{
    // Two of each kind, so that an index of 1 shows, and an empty slot before sprites and
    // timelines; a sprite named like an object wins, as sprites come after objects.
    const int32_t create = Code("qvl_Object_obj_main_Create_0", "exit.i\n");
    ScriptCode("scr_first", "exit.i\n");
    ScriptCode("scr_second", "exit.i\n");
    game.Header({.debuggerDisabled = true, .displayName = "ScriptRuntime", .lastInstanceId = 100010, .windowWidth = 64,
                 .windowHeight = 48, .infoFlags = kObjectRuntime, .roomOrder = {0, 1}});
    game.Options({});
    game.Sprites({std::nullopt, SpriteSpec{.name = "player"}, SpriteSpec{.name = "spr_two"}});
    game.Backgrounds({BackgroundSpec{.name = "bg_one"}, BackgroundSpec{.name = "bg_two"}});
    game.Fonts({FontSpec{.name = "fnt_one"}, FontSpec{.name = "fnt_two"}});
    game.Objects({ObjectSpec{.name = "obj_main", .events = {{0, 0, create}}}, ObjectSpec{.name = "player"}});
    game.Paths({PathSpec{.name = "pth_one"}, PathSpec{.name = "pth_two"}});
    game.TimeLines({TimeLineSpec{.empty = true}, TimeLineSpec{.name = "tl_one"}, TimeLineSpec{.name = "tl_two"}});
    game.Sounds({{.name = "snd_one", .fileName = "one.wav"}, {.name = "snd_two", .fileName = "two.wav", .audioIndex = 1}});
    game.AudioData({wave::Pcm16(1, 44100, std::vector<int16_t>(100, 0)), wave::Pcm16(1, 44100, std::vector<int16_t>(100, 0))});
    game.Shaders({shaders::Glsl("sh_one", "void main() { gl_FragColor = vec4(1.0); }\n"),
                  shaders::Glsl("sh_two", "void main() { gl_FragColor = vec4(0.5); }\n")});
    RoomSpec room{.name = "rm_one", .width = 64, .height = 48, .speed = 60};
    room.instances.push_back({.object = 0, .id = 100001});
    game.Rooms({room, RoomSpec{.name = "rm_two", .width = 64, .height = 48}});
    Start("ScriptRuntime");
    Frames(1);
    EXPECT_TRUE(NoErrors());
    const struct {
        const char* name;
        double index;
    } cases[] = {{"obj_main", 0}, {"player", 1},  {"spr_two", 2},    {"snd_two", 1}, {"bg_two", 1},
                 {"pth_two", 1},  {"fnt_two", 1}, {"tl_two", 2},     {"scr_second", 1}, {"rm_two", 1},
                 {"sh_two", 1},   {"snd_one", 0}, {"sh_one", 0}};
    for (const auto& c : cases) {
        RValue resource = Builtin("variable_global_get", {Text("resource")});
        ASSERT_EQ(resource.Kind(), VALUE_OBJECT);
        EXPECT_EQ(RealOf(Builtin("variable_struct_get", {resource, Text(c.name)})), c.index) << c.name;
    }
}
