// Virtual keys: the keys of "options.ini", the per-step hit test of the pointers, the drawing of
// shown keys and the game-save section.
#include "InputTestSupport.h"

#include <string>
#include <vector>

#include "input/VirtualKeys.h"
#include "platform/DataReader.h"
#include "platform/IniFile.h"
#include "vm/Constants.h"

namespace {

// Puts virtual keys into the key table, directly, from ini text or from saved bytes, and checks
// them through the ordinary key and button queries, the drawing hooks or the table itself. Touch
// and Lift only queue input, pointer 0 as mouse events and the others as raw pending entries; a
// step then runs the hit test, after which KeyState reads the result. The table, the pending
// pointers and the window hooks are state shared with the input layer. The constants are loaded on
// top of the input fixture because ini keys can name them.
class VirtualKeys : public InputTest {
protected:
    void SetUp() override
    {
        InputTest::SetUp();
        Code_Constant_Init();
    }
    void TearDown() override
    {
        Code_Constant_Free();
        InputTest::TearDown();
    }
    static VirtualKey* Add(int x, int y, int w, int h, int key, int button = 0)
    {
        // Needs a free record: a full table gives nullptr. The record keeps its own id, and the
        // far corner is stored next to the size, so x 100 and width 50 give x2 150.
        VirtualKey* k = VirtualKey_FindFree();
        *k = VirtualKey{kVirtualKeyActive, k->id, x, y, x + w, y + h, w, h, 0, 0, key, button};
        return k;
    }
    // A pointer down at a window position for the next step. Pointer 0 is the mouse's left
    // button, which follows the mouse.
    static void Touch(int index, int x, int y)
    {
        if (index == 0) {
            IO_MouseMoveEvent(x, y);
            IO_MouseDownEvent(1, x, y);
        } else {
            g_Input.pendingPointers[index] = {kPointerDown | 3u, x, y, {0, 0}};
        }
    }
    static void Lift(int index)
    {
        if (index == 0) {
            // The button goes up where the pointer last was, so lifting does not also move it.
            IO_MouseUpEvent(1, g_Input.pendingPointers[0].x, g_Input.pendingPointers[0].y);
        } else {
            g_Input.pendingPointers[index].flags = 0;
        }
    }
    static std::string KeyState(int key)
    {
        // Reads as pressed, down, released. A virtual key gives 100 in the step it is hit, 010
        // while it is held and 001 in the step it is left.
        return std::to_string(IO_KeyPressed(key)) + std::to_string(IO_KeyDown(key)) + std::to_string(IO_KeyReleased(key));
    }
};

TEST_F(VirtualKeys, ButtonsOfTheIniTakeTheirKeyFromConstantsOrTheirFirstCharacter)
{
    IniFile ini("options.ini", false);
    ini.ParseText(
        "[IO_VIRTUAL_BUTTONS]\nNUM_BUTTONS=6\n"
        "[IO_BUTTON_0]\nX=10\nY=20\nW=30\nH=40\nU=5\nV=6\nKEY=VK_SPACE\n"
        "[IO_BUTTON_1]\nKEY=vk_space\n"
        "[IO_BUTTON_2]\nKEY=a\n"
        "[IO_BUTTON_3]\nBUTTON=MB_LEFT\n"
        "[IO_BUTTON_4]\nKEY=VK_NOSUCHKEY\nBUTTON=MB_RIGHT\n"
        "[IO_BUTTON_5]\nKEY=MB_MIDDLE\nBUTTON=2\n");
    IO_ReadVirtualButtons(&ini);
    struct Expected {
        // VK_SPACE is found as a constant, 32. The lower-case vk_space is not, so its first
        // character counts: v is 118, as a is 97. VK_NOSUCHKEY and MB_MIDDLE give key 0 and not
        // their first letter, and a BUTTON written as the number 2 gives button 0.
        int key, button;
    } expected[] = {{32, 0}, {118, 0}, {97, 0}, {0, 1}, {0, 2}, {0, 0}};
    for (int i = 0; i < 6; ++i) {
        const VirtualKey* k = VirtualKey_Get(i);
        EXPECT_EQ(k->flags, kVirtualKeyActive) << i;
        EXPECT_EQ(k->key, expected[i].key) << i;
        EXPECT_EQ(k->button, expected[i].button) << i;
    }
    const VirtualKey* first = VirtualKey_Get(0);
    EXPECT_EQ(first->x2, 40);
    EXPECT_EQ(first->y2, 60);
    EXPECT_EQ(first->u, 5);
    EXPECT_EQ(first->v, 6);
    EXPECT_EQ(VirtualKey_Get(6)->flags, 0);
}

TEST_F(VirtualKeys, AnIniReadBeforeTheInputStartsIsAppliedWhenItDoes)
{
    // With the input stopped, the ini is read first and the keys must appear through IO_Init.
    IO_Shutdown();
    IniFile ini("options.ini", false);
    ini.ParseText("[IO_VIRTUAL_BUTTONS]\nNUM_BUTTONS=2\n[IO_BUTTON_0]\nKEY=b\n[IO_BUTTON_1]\nKEY=c\n");
    IO_ReadVirtualButtons(&ini);
    IO_Init();
    EXPECT_EQ(VirtualKey_Get(0)->key, 'b');
    EXPECT_EQ(VirtualKey_Get(1)->key, 'c');
    EXPECT_EQ(VirtualKey_Get(1)->id, 1);
    // More buttons than free records: the extra ones are skipped.
    IniFile many("options.ini", false);
    many.ParseText("[IO_VIRTUAL_BUTTONS]\nNUM_BUTTONS=300\n");
    IO_ReadVirtualButtons(&many);
    EXPECT_EQ(VirtualKey_FindFree(), nullptr);
}

TEST_F(VirtualKeys, APointerOnAKeyPressesItHoldsItAndReleasesItWhenItLeaves)
{
    Add(100, 100, 50, 50, 'K');
    Touch(0, 120, 120);
    Step();
    EXPECT_EQ(KeyState('K'), "100");
    // The mouse button stays down between steps, so pointer 0 needs no second Touch to hold the
    // key.
    Step();
    EXPECT_EQ(KeyState('K'), "010");
    Step();
    EXPECT_EQ(KeyState('K'), "010");
    // Off the key (the right and bottom edges are outside it).
    Touch(0, 150, 120);
    Step();
    EXPECT_EQ(KeyState('K'), "001");
    Step();
    EXPECT_EQ(KeyState('K'), "000");
    // Lifted while on the key.
    Touch(0, 149, 149);
    Step();
    Lift(0);
    Step();
    EXPECT_EQ(KeyState('K'), "001");
}

TEST_F(VirtualKeys, TwoPointersCountOnceAndAButtonKeyDrivesDeviceZero)
{
    Add(0, 0, 10, 10, 'K');
    Add(20, 0, 10, 10, 0, 2);
    Add(40, 0, 10, 10, 0, 7);  // drives nothing
    Touch(0, 5, 5);
    Touch(9, 6, 6);
    Touch(127, 25, 5);
    Touch(3, 45, 5);
    Step();
    EXPECT_EQ(KeyState('K'), "100");
    EXPECT_TRUE(IO_ButtonPressed(2, 0));
    Touch(9, 6, 6);
    Touch(127, 25, 5);
    Step();
    EXPECT_EQ(KeyState('K'), "010") << "one of its two pointers is still on it";
    EXPECT_TRUE(IO_ButtonDown(2, 0));
    EXPECT_FALSE(IO_ButtonPressed(2, 0));
    // The entries were used: an entry that the main loop did not copy again counts no more.
    IO_StartStep();
    EXPECT_TRUE(IO_KeyReleased('K'));
    EXPECT_TRUE(IO_ButtonReleased(2, 0));
}

TEST_F(VirtualKeys, PointersGoThroughTheWindowToGuiMatrix)
{
    Add(10, 10, 10, 10, 'G');
    // Halves both coordinates and then adds 2, so 20 becomes 12, which lies on the key. Without
    // the matrix, 20 would be the key's outer edge and miss it.
    g_InputWindow.windowToGuiMatrix = [](float m[16]) {
        for (int i = 0; i < 16; ++i) m[i] = 0.0f;
        m[0] = 0.5f;
        m[5] = 0.5f;
        m[12] = 2.0f;
        m[13] = 2.0f;
        return true;
    };
    Touch(0, 20, 20);  // GUI (12, 12)
    Step();
    EXPECT_TRUE(IO_KeyPressed('G'));
}

TEST_F(VirtualKeys, ARoomEndClearsEveryKey)
{
    Add(0, 0, 5, 5, 'A');
    Add(0, 0, 5, 5, 'B')->flags |= kVirtualKeyShown;
    VirtualKey_ClearAll();
    for (int i = 0; i < VirtualKey_Count(); ++i) EXPECT_EQ(VirtualKey_Get(i)->flags, 0);
    Touch(0, 1, 1);
    Step();
    EXPECT_FALSE(IO_KeyPressed('A'));
    VirtualKey_Delete(-1);
    VirtualKey_Delete(128);
}

struct Drawn {
    int begins = 0, ends = 0;
    std::vector<float> xy;
    uint32_t colour = 0;
    float depth = 0.0f;
};
// The hook lambdas capture nothing, so they record into this global, which the test resets first.
Drawn g_drawn;

TEST_F(VirtualKeys, ShownKeysAreDrawnInWindowCoordinatesAndNoneMeansNoBatch)
{
    g_drawn = {};
    g_InputWindow.overlayBegin = [] { ++g_drawn.begins; };
    g_InputWindow.overlayEnd = [] { ++g_drawn.ends; };
    g_InputWindow.drawTriangles = [](const float* xy, int count, uint32_t colour, float depth) {
        g_drawn.xy.assign(xy, xy + 2 * count);
        g_drawn.colour = colour;
        g_drawn.depth = depth;
    };
    g_InputWindow.clientSize = [](int* w, int* h) {
        *w = 800;
        *h = 600;
    };
    g_InputWindow.appSurfaceRect = [](int* l, int* t, int* r, int* b) {
        *l = 0;
        *t = 50;
        *r = 800;
        *b = 550;
    };
    g_InputWindow.guiSize = [](int* w, int* h) {
        *w = 400;
        *h = 250;
        return true;
    };
    Add(0, 0, 10, 10, 'A');
    IO_DrawVirtualKeys();
    EXPECT_EQ(g_drawn.begins, 0);
    EXPECT_TRUE(g_drawn.xy.empty());

    VirtualKey* k = Add(100, 50, 100, 25, 'B');
    k->flags |= kVirtualKeyShown;
    IO_DrawVirtualKeys();
    EXPECT_EQ(g_drawn.begins, 1);
    EXPECT_EQ(g_drawn.ends, 1);
    // x * 800 / 400, y * (600 - 100) / 250 + 50.
    const std::vector<float> expected = {200, 150, 400, 150, 400, 200, 400, 200, 200, 200, 200, 150};
    // Two triangles of three corners each. The key's x edges 100 and 200 become 200 and 400; its y
    // edges 50 and 75 are doubled and moved by 50, giving 150 and 200.
    EXPECT_EQ(g_drawn.xy, expected);
    EXPECT_EQ(g_drawn.colour, 0xFFFFFFFFu);
    EXPECT_EQ(g_drawn.depth, 0.5f);
}

TEST_F(VirtualKeys, TheSaveSectionReadsBackAndRefusesOtherVersionsAndDamage)
{
    Add(1, 2, 3, 4, 'Z')->flags |= kVirtualKeyShown;
    // Without a buffer the call only reports the size it needs: an 8-byte header and 128 records
    // of 44 bytes, 5640 in all.
    const int64_t size = IO_SaveVirtualKeys(nullptr, 0);
    EXPECT_EQ(size, 8 + 128 * 44);
    std::vector<uint8_t> saved(static_cast<size_t>(size));
    EXPECT_EQ(IO_SaveVirtualKeys(saved.data(), size), size);
    EXPECT_EQ(saved[0] | saved[1] << 8, 852);
    EXPECT_EQ(saved[4], 128);
    EXPECT_EQ(saved[8], kVirtualKeyActive | kVirtualKeyShown);
    VirtualKey_ClearAll();

    DataReader reader(saved.data(), size);
    EXPECT_TRUE(IO_LoadVirtualKeys(reader));
    const VirtualKey* k = VirtualKey_Get(0);
    EXPECT_EQ(k->key, 'Z');
    EXPECT_EQ(k->x2, 4);
    EXPECT_EQ(k->y2, 6);
    EXPECT_EQ(k->flags, kVirtualKeyActive | kVirtualKeyShown);

    const auto load = [](std::vector<uint8_t> bytes) {
        DataReader r(bytes.data(), static_cast<int64_t>(bytes.size()));
        return IO_LoadVirtualKeys(r);
    };
    std::vector<uint8_t> other = saved;
    // 852 is 0x354 stored low byte first, so changing 0x54 to 0x55 makes the section say 853.
    other[0] = 0x55;
    EXPECT_FALSE(load(other));
    EXPECT_FALSE(load(std::vector<uint8_t>(saved.begin(), saved.end() - 1)));
    std::vector<uint8_t> negative = saved;
    // Byte 7 is the top byte of the record count, so 0x80 there sets its sign bit.
    negative[7] = 0x80;
    EXPECT_FALSE(load(negative));
    EXPECT_EQ(VirtualKey_Get(0)->key, 'Z') << "a refused section leaves the table";

    // A section of 130 records fills the table's 128 and drops the rest; one of 3 makes a table
    // of 3.
    std::vector<uint8_t> more = saved;
    more[4] = 130;
    // Two more records of 44 zero bytes match the raised count; without them the section would be
    // too short.
    more.insert(more.end(), 88, 0);
    EXPECT_TRUE(load(more));
    EXPECT_EQ(VirtualKey_Count(), 128);
    std::vector<uint8_t> few(saved.begin(), saved.begin() + 8 + 3 * 44);
    few[4] = 3;
    EXPECT_TRUE(load(few));
    EXPECT_EQ(VirtualKey_Count(), 3);
    EXPECT_EQ(VirtualKey_Get(3), nullptr);
}

}  // namespace
