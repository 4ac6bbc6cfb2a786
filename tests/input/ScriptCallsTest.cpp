// The input built-ins called from assembled code: what scripts get back, and the runtime
// errors of misuse.
#include "InputTestSupport.h"
#include "vm/VMTestSupport.h"

#include "input/Gamepad.h"
#include "input/GamepadMapping.h"
#include "support/ConsoleCapture.h"

namespace {

// Runs small assembled programs that call the input built-ins and compares what each returns, or
// the error it raises, as text. SetUp builds on the VM fixture: it starts the input layer,
// registers the built-ins, creates the gamepad slots and then gives the assembler the function
// names, which have to exist by then. CallOutcome assembles one call from real arguments, while
// tests that pass strings or bools write their code out. The input state outlives the fixture
// object, so TearDown undoes it before the VM goes.
class InputScripts : public VMTest {
protected:
    void SetUp() override
    {
        VMTest::SetUp();
        InputHooks_Reset();
        IO_SetSystemKeyQuery([](int) { return false; });
        IO_Init();
        IO_Update();
        Mapping_ClearDatabase();
        IO_RegisterBuiltins();
        Gamepad_RegisterBuiltins();
        DirectInput_Disabled = true;
        DirectInput_CreatePadSlots();
        DirectInput_Init();
        // An index is a function's place in the table, so this loop must follow both register
        // calls; a built-in added later would have no name in the assembler.
        for (int32_t i = 0; i < Code_Function_Count(); ++i) {
            const char* name = nullptr;
            Code_Function_GetInfo(i, &name, nullptr, nullptr);
            names.Function(name, i);
        }
    }
    void TearDown() override
    {
        IO_Shutdown();
        DirectInput_Disabled = false;
        Mapping_ClearDatabase();
        IO_SetSystemKeyQuery(nullptr);
        InputHooks_Reset();
        VMTest::TearDown();
    }
    // The outcome of calling a built-in with real arguments (the first argument on top).
    std::string CallOutcome(const std::string& name, const std::vector<double>& args)
    {
        std::string text;
        // Pushing from the last argument back leaves the first on top: {0, 1.5} pushes 1.500000
        // and then 0.000000. The test i-- > 0 ends the loop before the unsigned index wraps, so an
        // empty list pushes nothing.
        for (size_t i = args.size(); i-- > 0;) text += "push.d " + std::to_string(args[i]) + "\nconv.d.v\n";
        text += "call.i " + name + " argc=" + std::to_string(args.size()) + "\nret.v\n";
        return Outcome(Code(text));
    }
};

INSTANTIATE_TEST_SUITE_P(BothLoops, InputScripts, ::testing::Values(Loop::Prepared, Loop::Debug), LoopName);

TEST_P(InputScripts, SettingsOutsideZeroToOneStopTheScript)
{
    EXPECT_EQ(CallOutcome("gamepad_set_axis_deadzone", {0, 1.5}), "error: Axis dead zone is outside the accepted range");
    EXPECT_EQ(CallOutcome("gamepad_set_button_threshold", {0, -0.1}), "error: Button threshold is outside the accepted range");
    // The limits belong to the range: 1 is stored and read back by the next call, where 1.5 and
    // -0.1 stop the script.
    EXPECT_EQ(CallOutcome("gamepad_set_axis_deadzone", {0, 1}), "undefined");
    EXPECT_EQ(CallOutcome("gamepad_get_axis_deadzone", {0}), "real 1");
    // A pad outside the table changes nothing and raises nothing.
    EXPECT_EQ(CallOutcome("gamepad_set_axis_deadzone", {9, 1.5}), "undefined");
    EXPECT_EQ(CallOutcome("gamepad_get_axis_deadzone", {9}), "real 0");
}

TEST_P(InputScripts, KeyboardAndMouseChecksAnswerTheThreeCases)
{
    // Down and up fall in the same step, so key 65 counts as pressed and as released but not as
    // held. Button 2 gets no up event and stays held.
    IO_KeyDownEvent(65, 0, false);
    IO_KeyUpEvent(65, 0);
    IO_MouseDownEvent(2, 0, 0);
    IO_StartStep();
    struct Case {
        const char* name;
        double argument;
        const char* outcome;
    } cases[] = {
        {"keyboard_check", 0, "real 1"},  // vk_nokey: nothing held, even with a key tapped
        {"keyboard_check", 1, "real 0"},
        {"keyboard_check", 65, "real 0"},
        {"keyboard_check_pressed", 1, "real 1"},
        {"keyboard_check_pressed", 0, "real 0"},
        {"keyboard_check_pressed", 65, "real 1"},
        {"keyboard_check_released", 65, "real 1"},
        {"keyboard_check", 300, "real 0"},
        {"keyboard_check", -2, "real 0"},
        {"mouse_check_button", 0, "real 0"},
        {"mouse_check_button", -1, "real 1"},
        {"mouse_check_button", 2, "real 1"},
        {"mouse_check_button", 1, "real 0"},
        {"mouse_check_button_pressed", 0, "real 0"},
        {"mouse_check_button_released", 0, "real 1"},  // mb_none: nothing went up
        {"mouse_check_button", 4, "real 0"},
    };
    for (const Case& c : cases) EXPECT_EQ(CallOutcome(c.name, {c.argument}), c.outcome) << c.name << " " << c.argument;
}

TEST_P(InputScripts, ShowErrorRaisesItsTextAsItStands)
{
    RValue args[2];
    // The percent signs would be replaced if the message went through a formatter.
    RValue_InitString(&args[0], "100%s done %d");
    RValue_InitBool(&args[1], true);
    RValue result;
    RValue_InitUndefined(&result);
    int32_t index = -1;
    BuiltinHandler handler = nullptr;
    ASSERT_TRUE(Code_Function_Find("show_error", &index));
    Code_Function_GetInfo(index, nullptr, &handler, nullptr);
    try {
        handler(&result, nullptr, nullptr, 2, args);
        ADD_FAILURE() << "no error";
    } catch (KXQVLException& exception) {
        EXPECT_EQ(ThrownText(exception), "100%s done %d");
    }
    // Only the string argument holds something to release; the bool does not.
    RValue_Release(&args[0]);
    // A value of any kind is shown as text.
    CCode* number = Code("push.b false\nconv.b.v\npush.d 2.5\nconv.d.v\ncall.i show_error argc=2\npopz.v\nexit.i\n");
    // The number was pushed last, so it is the message, shown with two decimals; false is the
    // second argument.
    EXPECT_EQ(Outcome(number), "error: 2.50");
}

TEST_P(InputScripts, GamepadTextsAndOptions)
{
    ConsoleCapture output(OutputConsole);
    // Slot 0 exists without a pad behind it, while 99 and -1 lie outside the four slots, hence the
    // different texts.
    EXPECT_EQ(CallOutcome("gamepad_get_guid", {0}), "string none");
    EXPECT_EQ(CallOutcome("gamepad_get_guid", {99}), "string device index out of range");
    EXPECT_EQ(CallOutcome("gamepad_get_mapping", {-1}), "string device index out of range");
    EXPECT_EQ(CallOutcome("gamepad_get_mapping", {0}), "string no mapping");
    EXPECT_EQ(CallOutcome("gamepad_get_description", {99}), "string ");
    EXPECT_EQ(CallOutcome("gamepad_hat_value", {0, 0}), "real 0");
    EXPECT_EQ(CallOutcome("gamepad_get_device_count", {}), "real 4");
    CCode* set = Code("push.d 1.0\nconv.d.v\npush.s \"Rumble\"\nconv.s.v\npush.d 2.0\nconv.d.v\ncall.i gamepad_set_option argc=3\nret.v\n");
    EXPECT_EQ(Outcome(set), "bool 0");
    CCode* get = Code("push.d 5.0\nconv.d.v\npush.d 1.0\nconv.d.v\ncall.i gamepad_get_option argc=2\nret.v\n");
    EXPECT_EQ(Outcome(get), "undefined");
    CCode* bad = Code("push.s \"x\"\nconv.s.v\npush.d 40.0\nconv.d.v\ncall.i gamepad_get_option argc=2\nret.v\n");
    EXPECT_EQ(Outcome(bad), "undefined");
    // Three calls leave two lines: the option name given as the number 5 prints as empty text, and
    // pad 40 answers undefined without a line.
    EXPECT_EQ(output.Text(), "Failed to set option 'Rumble' for gamepad 2.\nCould not get option '' for gamepad 1.\n");
}

TEST_P(InputScripts, HardwareMappingsAreAddedAndListedNewestFirst)
{
    ConsoleCapture output(OutputConsole);
    Mapping_ClearDatabase();
    EXPECT_EQ(Outcome(Code("call.i gamepad_get_hardware_mappings argc=0\nret.v\n")), "string ");
    CCode* add = Code("push.s \"g1,First,a:b0\"\nconv.s.v\ncall.i gamepad_add_hardware_mapping_from_string argc=1\npopz.v\n"
                      "push.s \"g2,Second,b:b1,platform:linux\"\nconv.s.v\ncall.i gamepad_add_hardware_mapping_from_string argc=1\npopz.v\n"
                      "push.s \"nothing\"\nconv.s.v\ncall.i gamepad_add_hardware_mapping_from_string argc=1\npopz.v\n"
                      "call.i gamepad_get_hardware_mappings argc=0\nret.v\n");
    // Each entry is written back in one form: the platform follows the name wherever it stood, and
    // g1, which named none, gets Windows.
    EXPECT_EQ(Outcome(add), "string g2,Second,platform:linux,b:b1,\ng1,First,platform:Windows,a:b0,\n");
    EXPECT_EQ(output.Text(), "Unable to parse mapping string - nothing\n");
    EXPECT_EQ(Outcome(Code("push.s \"none.txt\"\nconv.s.v\ncall.i gamepad_add_hardware_mapping_from_file argc=1\nret.v\n")), "real 0");
}

}  // namespace
