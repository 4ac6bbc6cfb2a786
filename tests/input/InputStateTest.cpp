// The keyboard and mouse state between the window's reports and the step that brings them in.
#include "InputTestSupport.h"

#include <string>

namespace {

using InputState = InputTest;

constexpr int kA = 65, kB = 66;

TEST_F(InputState, AKeyTappedBetweenTwoStepsIsPressedAndReleasedButNotHeld)
{
    KeyDown(kA);
    KeyUp(kA);
    Step();
    EXPECT_FALSE(IO_KeyDown(kA));
    EXPECT_TRUE(IO_KeyPressed(kA));
    EXPECT_TRUE(IO_KeyReleased(kA));
    // The one-step flags go with the next step.
    Step();
    EXPECT_FALSE(IO_KeyPressed(kA));
    EXPECT_FALSE(IO_KeyReleased(kA));
}

TEST_F(InputState, AHeldKeyIsPressedInItsFirstStepOnlyAndItsRepeatsChangeNothingButTheKeys)
{
    KeyDown(kA);
    Step();
    EXPECT_TRUE(IO_KeyDown(kA));
    EXPECT_TRUE(IO_KeyPressed(kA));
    IO_SetKey(0);
    IO_SetLastKey(0);
    KeyDown(kA, true);
    Step();
    EXPECT_TRUE(IO_KeyDown(kA));
    EXPECT_FALSE(IO_KeyPressed(kA));
    EXPECT_EQ(IO_GetKey(), kA);
    EXPECT_EQ(IO_GetLastKey(), kA);
    // A repeat that comes with no flag is not a new press either while the key is held.
    KeyDown(kA);
    Step();
    EXPECT_FALSE(IO_KeyPressed(kA));
}

TEST_F(InputState, KeyboardKeyFollowsTheKeysStillHeld)
{
    KeyDown(kA);
    KeyDown(kB);
    KeyUp(kB);
    Step();
    EXPECT_EQ(IO_GetKey(), kA);
    EXPECT_EQ(IO_GetLastKey(), kB);
    KeyUp(kA);
    Step();
    EXPECT_EQ(IO_GetKey(), 0);

    // Letting go of A first and then of B leaves no key.
    KeyDown(kA);
    KeyDown(kB);
    KeyUp(kA);
    Step();
    EXPECT_EQ(IO_GetKey(), kB);
    KeyUp(kB);
    Step();
    EXPECT_EQ(IO_GetKey(), 0);
}

TEST_F(InputState, AssignedKeysLastAsLongAsThePartSays)
{
    KeyDown(kA);
    Step();
    // keyboard_key: this step only; values outside 0-255 are not taken.
    IO_SetKey(kB);
    EXPECT_EQ(IO_GetKey(), kB);
    IO_SetKey(300);
    EXPECT_EQ(IO_GetKey(), kB);
    Step();
    EXPECT_EQ(IO_GetKey(), kA);
    // keyboard_lastkey lasts, and keyboard_key is 0 until a key goes down.
    IO_SetLastKey(99);
    Step();
    EXPECT_EQ(IO_GetLastKey(), 99);
    EXPECT_EQ(IO_GetKey(), 0);
    Step();
    EXPECT_EQ(IO_GetKey(), 0);
    KeyDown(kB);
    Step();
    EXPECT_EQ(IO_GetKey(), kB);
    // keyboard_lastchar is written to both copies.
    IO_SetLastChar('x');
    Step();
    EXPECT_EQ(IO_GetLastChar(), 'x');
}

// A start of the input leaves no button of any device held from before it.
TEST_F(InputState, TheInputStartsWithEveryDeviceReleased)
{
    IO_MouseDownEvent(1, 5, 5);
    Step();
    for (const int device : {1, 7}) {
        g_Input.mouse.held[IO_ButtonSlot(1, device)] = 1;
        IO_SetMouseButton(3, device);
    }
    IO_Shutdown();
    IO_Init();
    for (const int device : {0, 1, 7}) {
        EXPECT_FALSE(IO_ButtonDown(1, device)) << device;
        EXPECT_EQ(IO_GetMouseButton(device), 0) << device;
    }
}

TEST_F(InputState, TheMouseButtonSettersTakeOnlyTheThreeButtons)
{
    IO_MouseDownEvent(2, 5, 5);
    Step();
    EXPECT_EQ(IO_GetMouseButton(0), 2);
    for (const int ignored : {0, 4, -1}) {
        IO_SetMouseButton(ignored, 0);
        IO_SetMouseLastButton(ignored, 0);
        EXPECT_EQ(IO_GetMouseButton(0), 2) << ignored;
        EXPECT_EQ(IO_GetMouseLastButton(0), 2) << ignored;
    }
    IO_SetMouseButton(3, 7);
    EXPECT_EQ(IO_GetMouseButton(7), 3);
    IO_SetMouseButton(3, 10);
    EXPECT_EQ(IO_GetMouseButton(10), 0);
    // Device 0 takes the window's buttons again at the next step.
    IO_SetMouseButton(1, 0);
    Step();
    EXPECT_EQ(IO_GetMouseButton(0), 2);
}

TEST_F(InputState, AClickBetweenTwoStepsIsReleasedOnly)
{
    IO_MouseDownEvent(1, 3, 4);
    IO_MouseUpEvent(1, 3, 4);
    Step();
    EXPECT_FALSE(IO_ButtonDown(1, 0));
    EXPECT_FALSE(IO_ButtonPressed(1, 0));
    EXPECT_TRUE(IO_ButtonReleased(1, 0));
    EXPECT_EQ(IO_GetMouseButton(0), 0);
    EXPECT_EQ(IO_GetMouseLastButton(0), 1);
}

TEST_F(InputState, ButtonsWheelAndPositionReachTheStepOfDeviceZero)
{
    IO_MouseMoveEvent(120, -7);
    IO_MouseDownEvent(3, 120, -7);
    IO_WheelUpEvent();
    EXPECT_EQ(IO_GetWindowMouseX(0), 0) << "the window's position waits for the step";
    EXPECT_EQ(IO_GetWindowMouseY(0), 0);
    Step();
    EXPECT_EQ(IO_GetWindowMouseX(0), 120);
    EXPECT_EQ(IO_GetWindowMouseY(0), -7);
    EXPECT_TRUE(IO_ButtonDown(3, 0));
    EXPECT_TRUE(IO_ButtonPressed(3, 0));
    EXPECT_TRUE(IO_WheelUp(0));
    EXPECT_FALSE(IO_WheelDown(0));
    for (int device = 1; device < 10; ++device) EXPECT_FALSE(IO_ButtonDown(3, device));
    Step();
    EXPECT_TRUE(IO_ButtonDown(3, 0));
    EXPECT_FALSE(IO_ButtonPressed(3, 0));
    EXPECT_FALSE(IO_WheelUp(0));
    // Out of range: false and 0.
    EXPECT_FALSE(IO_ButtonDown(0, 0));
    EXPECT_FALSE(IO_ButtonDown(4, 0));
    EXPECT_FALSE(IO_ButtonDown(1, 10));
    EXPECT_FALSE(IO_KeyDown(-1));
    EXPECT_FALSE(IO_KeyDown(256));
    EXPECT_EQ(IO_GetWindowMouseX(10), 0);
}

TEST_F(InputState, TheLeftButtonWritesThePendingPointerThatTheMainLoopCopies)
{
    IO_MouseDownEvent(1, 10, 20);
    EXPECT_EQ(g_Input.pendingPointers[0].flags, 0x80000003u);
    EXPECT_EQ(g_Input.livePointers[0].flags, 0u);
    IO_CopyPendingPointerTable();
    EXPECT_EQ(g_Input.livePointers[0].flags, 0x80000003u);
    EXPECT_EQ(g_Input.livePointers[0].x, 10);
    // The step moves it with the mouse.
    IO_MouseMoveEvent(30, 40);
    IO_Update();
    EXPECT_EQ(g_Input.pendingPointers[0].x, 30);
    EXPECT_EQ(g_Input.pendingPointers[0].y, 40);
    IO_MouseUpEvent(1, 31, 41);
    EXPECT_EQ(g_Input.pendingPointers[0].flags, 0u);
    // Other buttons leave it alone.
    IO_MouseDownEvent(2, 1, 1);
    EXPECT_EQ(g_Input.pendingPointers[0].flags, 0u);
    EXPECT_EQ(g_Input.pendingPointers[0].x, 31);
}

TEST_F(InputState, ShiftSidesComeFromTheSystemsKeyState)
{
    constexpr int kShift = 16, kLeftShift = 160, kRightShift = 161;
    KeyDown(kShift);
    SystemKeys()[kLeftShift] = true;
    Step();
    EXPECT_TRUE(IO_KeyDown(kShift));
    EXPECT_TRUE(IO_KeyDown(kLeftShift));
    EXPECT_TRUE(IO_KeyPressed(kLeftShift));
    EXPECT_FALSE(IO_KeyDown(kRightShift));
    Step();
    EXPECT_TRUE(IO_KeyDown(kLeftShift));
    EXPECT_FALSE(IO_KeyPressed(kLeftShift));
    SystemKeys()[kLeftShift] = false;
    KeyUp(kShift);
    Step();
    EXPECT_FALSE(IO_KeyDown(kLeftShift));
    EXPECT_TRUE(IO_KeyReleased(kLeftShift));
    Step();
    EXPECT_FALSE(IO_KeyReleased(kLeftShift));
}

TEST_F(InputState, ClearingTheKeyboardOnDeactivationLeavesEveryKeyUp)
{
    KeyDown(kA);
    Type(u"hi");
    Step();
    IO_ClearKeyboard();
    for (int k = 0; k < 256; ++k) ASSERT_FALSE(IO_KeyDown(k)) << k;
    EXPECT_EQ(IO_GetKey(), 0);
    EXPECT_EQ(IO_GetLastKey(), 0);
    // The pending copy went too: the next step brings nothing back.
    Step();
    EXPECT_FALSE(IO_KeyDown(kA));
    EXPECT_STREQ(IO_GetKeyboardString(), "hi") << "keyboard_string is not the keyboard's";
    IO_Clear();
    EXPECT_STREQ(IO_GetKeyboardString(), "");
    Step();
    EXPECT_STREQ(IO_GetKeyboardString(), "");
}

TEST_F(InputState, ClearingAKeyOrAButtonTakesItOutOfBothCopies)
{
    KeyDown(kA);
    IO_MouseDownEvent(1, 0, 0);
    IO_MouseDownEvent(2, 0, 0);
    IO_ClearKey(kA);
    IO_ClearMouseButton(1, 0);
    Step();
    EXPECT_FALSE(IO_KeyDown(kA));
    EXPECT_FALSE(IO_ButtonDown(1, 0));
    EXPECT_TRUE(IO_ButtonDown(2, 0));
    IO_ClearMouse(0);
    Step();
    EXPECT_FALSE(IO_ButtonDown(2, 0));
    EXPECT_EQ(IO_GetMouseButton(0), 0);
    EXPECT_EQ(IO_GetMouseLastButton(0), 0);
}

TEST_F(InputState, TypedTextBuildsKeyboardStringWithBackspaceAndControlCharacters)
{
    struct Case {
        std::u16string typed;
        const char* text;
        int keyboard_lastchar;
    } cases[] = {
        {u"abc", "abc", 'c'},
        {u"ab\bc", "ac", 'c'},
        {u"\b", "", 8},           // backspace on nothing changes only the last character
        {u"a\r\t\x1b", "a", 27},  // control characters are typed but add nothing
        {u"\u00e9\u20ac", "\xC3\xA9\xE2\x82\xAC", 0x20AC},
        // A character above U+FFFF comes as two units and reads as one character.
        {u"\U0001F600", "\xF0\x9F\x98\x80", 0xDE00},
    };
    for (const Case& c : cases) {
        IO_Clear();
        Type(c.typed);
        Step();
        EXPECT_STREQ(IO_GetKeyboardString(), c.text);
        EXPECT_EQ(IO_GetLastChar(), c.keyboard_lastchar);
    }
    // A unit that is no character reads as U+FFFD.
    IO_Clear();
    Type(u"a");
    IO_CharEvent(0xD800);
    Type(u"b");
    Step();
    EXPECT_STREQ(IO_GetKeyboardString(), "a\xEF\xBF\xBD" "b");
}

TEST_F(InputState, TheTypedStringRestartsAfterItsLimitWithTheLastCharacterTyped)
{
    std::u16string typed;
    for (int i = 0; i < 1023; ++i) typed += static_cast<char16_t>('a' + i % 26);
    Type(typed);
    Step();
    EXPECT_EQ(std::string(IO_GetKeyboardString()).size(), 1023u);
    Type(u"Z");
    Step();
    const char last = static_cast<char>('a' + 1022 % 26);
    EXPECT_EQ(std::string(IO_GetKeyboardString()), std::string(1, last) + "Z");
}

TEST_F(InputState, AnAssignedKeyboardStringKeepsItsFirst1024Characters)
{
    std::string text;
    for (int i = 0; i < 2000; ++i) text += static_cast<char>('0' + i % 10);
    IO_SetKeyboardString(text.c_str());
    EXPECT_EQ(std::string(IO_GetKeyboardString()), text.substr(0, 1024));
    Step();
    EXPECT_EQ(std::string(IO_GetKeyboardString()), text.substr(0, 1024)) << "the pending copy has it too";
    // Typing on restarts it from its last character.
    Type(u"!");
    Step();
    EXPECT_STREQ(IO_GetKeyboardString(), "3!");
    // Multi-byte characters count as one each; broken bytes become U+FFFD; null empties it.
    IO_SetKeyboardString("\xE2\x82\xAC\xC3x");
    EXPECT_STREQ(IO_GetKeyboardString(), "\xE2\x82\xAC\xEF\xBF\xBDx");
    IO_SetKeyboardString(nullptr);
    EXPECT_STREQ(IO_GetKeyboardString(), "");
    Type(u"q");
    Step();
    EXPECT_STREQ(IO_GetKeyboardString(), "q");
}

TEST_F(InputState, TheKeyboardMapRedirectsKeysFromTheNextKeyDown)
{
    KeyDown(kA);
    IO_SetKeyMap(kA, kB);
    KeyUp(kA);
    Step();
    EXPECT_TRUE(IO_KeyDown(kA)) << "the key went down before the map";
    EXPECT_TRUE(IO_KeyReleased(kB));
    KeyDown(kA);
    Step();
    EXPECT_TRUE(IO_KeyPressed(kB));
    EXPECT_EQ(IO_GetKey(), kB);
    EXPECT_EQ(IO_MapKey(kA), kB);
    EXPECT_EQ(IO_MapKey(300), 300);
    EXPECT_EQ(IO_MapKey(-4), -4);
    // A map that leads outside 0-255 drops the key.
    IO_SetKeyMap(kB, 999);
    KeyUp(kA);
    Step();
    KeyDown(kB);
    Step();
    for (int k = 0; k < 256; ++k) ASSERT_FALSE(IO_KeyPressed(k)) << k;
    IO_SetKeyMap(400, 1);
    IO_ResetKeyMap();
    EXPECT_EQ(IO_MapKey(kA), kA);
    EXPECT_EQ(IO_MapKey(kB), kB);
}

TEST_F(InputState, TheFirstUpdateSeedsThePendingStateFromTheLiveOne)
{
    IO_Shutdown();
    IO_Init();
    IO_SetKey(kA);
    KeyDown(kB);
    Step();
    EXPECT_EQ(IO_GetKey(), kA) << "the live state seeded the pending one";
    EXPECT_FALSE(IO_KeyDown(kB)) << "what came before the first step is dropped";
    Step();
    EXPECT_EQ(IO_GetKey(), kA);
    KeyDown(kB);
    Step();
    EXPECT_TRUE(IO_KeyDown(kB));
}

}  // namespace
