// Games of the object runtime (header info flag 0x8000) played through the real start-up: what
// the value layer, the interpreter and the runtime ask of one another reaches the routine that
// serves it, so struct methods run as function objects, instances carry their built-in
// accessors and names resolve as the running code sees them.
#include "play/PlayedGame.h"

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
    void Build(const std::vector<EventSpec>& events, uint32_t infoFlags = kObjectRuntime)
    {
        game.Header({.debuggerDisabled = true, .displayName = "ScriptRuntime", .lastInstanceId = 100010, .windowWidth = 64,
                     .windowHeight = 48, .infoFlags = infoFlags, .roomOrder = {0}});
        game.Options({});
        game.Objects({ObjectSpec{.name = "obj_main", .events = events}});
        RoomSpec room{.name = "rm_main", .width = 64, .height = 48, .speed = 60};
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
