/*
 * Checks how variable names become numeric ids and how ids become names again. Ids below 100000
 * are positions in the built-in registry, while ids from 100000 up are tried against names from
 * game data, names added at run time and the locals of a code entry. These tables, the hooks and
 * the bytecode version are shared by the whole process, so the fixture clears them around a test.
 * A test then fills the registry, sizes the name tables with Code_Variable_Init where it needs
 * them, defines or loads names, and looks them up in both directions.
 */
#include <gtest/gtest.h>

#include "platform/Platform.h"
#include "support/ConsoleCapture.h"
#include "value/BuiltinVariable.h"
#include "value/VariableIds.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The tests look at the address of the getter and at whether a setter was given, so a bare success
// result is enough.
bool GetNothing(CInstance*, int32_t, RValue*) { return true; }
bool SetNothing(CInstance*, int32_t, RValue*) { return true; }

// Every test starts from empty tables, no hooks and the newest bytecode.
class VariableIds : public ::testing::Test {
protected:
    void SetUp() override { ResetAll(); }
    void TearDown() override { ResetAll(); }
    // Runs before and after a test, because the tables outlive the fixture object and would
    // otherwise carry names into the next test.
    static void ResetAll()
    {
        Code_Variable_Free();
        Variable_BuiltIn_Free();
        Code_Variable_SetHooks({});
        Code_Variable_SetBytecodeVersion(17);
    }
    // A registry with three instance variables and two global ones.
    static void RegisterSome()
    {
        // Ids follow registration order: x, y and alarm become 0, 1 and 2, then room 3 and fps 4.
        // Many expected values below rest on this order.
        for (const char* name : {"x", "y", "alarm"}) Variable_BuiltIn_Add(name, GetNothing, SetNothing);
        // Closes the instance group, so Variable_BuiltIn_InstanceCount stays at 3 while the total
        // count reaches 5.
        Variable_BuiltIn_BeginGlobalGroup();
        Variable_BuiltIn_Add("room", GetNothing, SetNothing);
        // The null setter is what makes fps read as not writable.
        Variable_BuiltIn_Add("fps", GetNothing, nullptr);
    }
};

// A game-data image with string references as the files have them: a u32 length, then the
// text and its zero byte; references point at the text.
struct GameImage {
    // With these eight bytes in front, the first length word lies at offset 8 and its text at 12,
    // so no text has offset 0.
    std::vector<uint8_t> bytes = std::vector<uint8_t>(8, 0);  // a stand-in container header
    // Returns the offset of the characters, not of the length word before them, which is why the
    // position is taken after Word has run. The copy of length + 1 bytes takes the zero byte
    // along.
    uint32_t Text(const char* text)
    {
        const uint32_t length = static_cast<uint32_t>(std::strlen(text));
        Word(length);
        const uint32_t at = static_cast<uint32_t>(bytes.size());
        bytes.insert(bytes.end(), text, text + length + 1);
        return at;
    }
    void Word(uint32_t w)
    {
        // Low byte first: 0x7FFFFFF0 is stored as F0 FF FF 7F.
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(w >> (8 * i)));
    }
};

// Builds a section word by word: the number of codes, then for each code its local count, the
// offset of its name and one pair of index and name offset per local. Word returns the section
// itself so that a record can be written as one chain.
struct LocalsSection {
    std::vector<uint8_t> bytes;
    LocalsSection& Word(uint32_t w)
    {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(w >> (8 * i)));
        return *this;
    }
};

bool Load(const LocalsSection& section, const GameImage& image)
{
    return Code_Variable_LoadLocals(section.bytes.data(), static_cast<int64_t>(section.bytes.size()), image.bytes.data(),
                                    static_cast<int64_t>(image.bytes.size()));
}

TEST_F(VariableIds, FirstNewNameAfterTheGameDataNamesTakesTheNextPositionOnce)
{
    // Reserves 250 instance positions, which the loop fills completely, so the first new name has
    // to go to position 250.
    Code_Variable_Init(0, 250);
    for (int32_t i = 0; i < 250; ++i) {
        const std::string name = "v" + std::to_string(i);
        // The string dies at the end of the round, yet v7 is looked up after the loop, so the
        // table cannot rely on the caller's pointer.
        ASSERT_EQ(Code_Variable_Define(name.c_str(), VARKIND_SELF, i), 100000 + i);
    }
    EXPECT_EQ(Code_Variable_FindOrAddInstance("fresh"), 100250);
    EXPECT_EQ(Code_Variable_FindOrAddInstance("fresh"), 100250);
    EXPECT_EQ(Code_Variable_FindId("fresh"), 100250);
    EXPECT_EQ(Code_Variable_FindOrAddInstance("v7"), 100007);
    // Finding v7 used up no position, so this name gets 251 and not 252.
    EXPECT_EQ(Code_Variable_FindOrAddInstance("other"), 100251);
    EXPECT_STREQ(Code_Variable_GetName(nullptr, VARKIND_SELF, 100250), "fresh");
    // A plain lookup of an unknown name reports -1 and does not add it.
    EXPECT_EQ(Code_Variable_FindId("never"), -1);
}

TEST_F(VariableIds, FindOrAddInstanceFillsTheFirstPositionTheGameDataLeftEmpty)
{
    Code_Variable_Init(0, 4);
    Code_Variable_Define("a", VARKIND_SELF, 0);
    Code_Variable_Define("c", VARKIND_SELF, 2);
    // Positions 1 and 3 are the gaps. The first new name takes 1, and the next skips the occupied
    // 2 and takes 3.
    EXPECT_EQ(Code_Variable_FindOrAddInstance("b"), 100001);
    EXPECT_EQ(Code_Variable_FindOrAddInstance("d"), 100003);
}

TEST_F(VariableIds, DefineGivesEachAccessKindItsId)
{
    RegisterSome();
    Code_Variable_Init(2, 8);
    Code_Variable_SetGameGlobal(0, "gA");
    Code_Variable_SetGameGlobal(1, "gB");
    // Defined ahead of the table because its second row must find this name already in the map.
    ASSERT_EQ(Code_Variable_Define("inst", VARKIND_SELF, 3), 100003);

    struct Case {
        const char* name;
        int32_t kind;
        int32_t index;
        int32_t id;
    };
    // Outside VARKIND_BUILTIN an accepted index gives 100000 + index. Local 245 passes although
    // Init reserved 8 positions, since locals are not stored. INT32_MAX - 10 is refused because
    // adding 1000000 would leave the int32 range.
    const Case cases[] = {
        {"gB", VARKIND_BUILTIN, -6, 100001},     // game-data global table first
        {"inst", VARKIND_BUILTIN, -6, 100003},   // then the name map
        {"room", VARKIND_BUILTIN, -6, 3},        // then a built-in variable
        {"nowhere", VARKIND_BUILTIN, 5, 1000005},  // else unresolved: 1000000 + index
        {"glob", VARKIND_GLOBAL, 4, 100004},
        {"stat", VARKIND_STATIC, 6, 100006},
        {"loc", VARKIND_LOCAL, 245, 100245},     // nothing stored
        {"outer", VARKIND_ENCLOSING, 7, 100007},
        {"onInst", 100012, 9, 100009},
        // Indices that cannot make an id are refused, never wrapped into another id space.
        {"neg", VARKIND_SELF, -1, -1},
        {"negLocal", VARKIND_LOCAL, -3, -1},
        {"huge", VARKIND_SELF, INT32_MAX, -1},
        {"hugeUnresolved", VARKIND_BUILTIN, INT32_MAX - 10, -1},
    };
    // The rows share one set of tables and run in order, so names stored by earlier rows are
    // present for later ones and for the checks after the loop.
    for (const Case& c : cases) {
        EXPECT_EQ(Code_Variable_Define(c.name, c.kind, c.index), c.id) << c.name;
    }
    // Stored kinds enter the name map; the others do not.
    EXPECT_EQ(Code_Variable_FindId("glob"), 100004);
    EXPECT_EQ(Code_Variable_FindId("stat"), 100006);
    // An unresolved name is still remembered, under its id from the 1000000 range.
    EXPECT_EQ(Code_Variable_FindId("nowhere"), 1000005);
    EXPECT_EQ(Code_Variable_FindId("loc"), -1);
    EXPECT_EQ(Code_Variable_FindId("outer"), -1);
    // The name map does not include the registry, so a built-in name gives -1 here even though
    // Define resolved it to 3.
    EXPECT_EQ(Code_Variable_FindId("room"), -1);
    EXPECT_EQ(Code_Variable_Define(nullptr, VARKIND_SELF, 0), -1);
}

TEST_F(VariableIds, IndicesBeyondAnyTableStillResolveThroughTheNameMap)
{
    // With the script object runtime on, "arguments" is defined at index 10000000.
    Code_Variable_Init(0, 2);
    // 100000 + 10000000 is far past the two reserved positions, so the name can be reached through
    // the map but has no slot in the table.
    EXPECT_EQ(Code_Variable_Define("arguments", VARKIND_SELF, 10000000), 10100000);
    EXPECT_EQ(Code_Variable_FindId("arguments"), 10100000);
    EXPECT_STREQ(Code_Variable_GetName("any", VARKIND_SELF, 10100000), "arguments");
    // It did not take a table position.
    EXPECT_EQ(Code_Variable_FindOrAddInstance("next"), 100000);
}

TEST_F(VariableIds, RedefiningAPositionKeepsEveryNameResolvable)
{
    Code_Variable_Init(0, 2);
    Code_Variable_Define("first", VARKIND_SELF, 1);
    // Two names now lead to the same id, but the position holds one name, so the way back from the
    // id gives the later one.
    Code_Variable_Define("second", VARKIND_SELF, 1);
    EXPECT_EQ(Code_Variable_FindId("first"), 100001);
    EXPECT_EQ(Code_Variable_FindId("second"), 100001);
    EXPECT_STREQ(Code_Variable_GetName(nullptr, VARKIND_SELF, 100001), "second");
}

TEST_F(VariableIds, GlobalNameTableOfOlderGameData)
{
    RegisterSome();
    // Built-in names are tried before a new global is added, so this returns the registry position
    // and leaves the first global id, 100000, free.
    EXPECT_EQ(Code_Variable_FindOrAddGlobal("fps"), 4);
    EXPECT_EQ(Code_Variable_FindOrAddGlobal("score2"), 100000);
    EXPECT_EQ(Code_Variable_FindOrAddGlobal("Score2"), 100001);  // case-sensitive
    EXPECT_EQ(Code_Variable_FindOrAddGlobal("score2"), 100000);
    EXPECT_EQ(Code_Variable_FindGlobal("Score2"), 100001);
    // This lookup covers just the added globals, unlike FindOrAddGlobal, which returned 4 for the
    // same name.
    EXPECT_EQ(Code_Variable_FindGlobal("fps"), -1);
    EXPECT_EQ(Code_Variable_FindGlobal("missing"), -1);

    // Under this version GetName reads ids from 100000 up out of the global name table, for self
    // and local kinds alike. Two names were added, so 100002 is already past the end.
    Code_Variable_SetBytecodeVersion(14);
    EXPECT_STREQ(Code_Variable_GetName(nullptr, VARKIND_SELF, 100001), "Score2");
    EXPECT_STREQ(Code_Variable_GetName(nullptr, VARKIND_LOCAL, 100000), "score2");
    EXPECT_STREQ(Code_Variable_GetName(nullptr, VARKIND_SELF, 100002), "<unknown variable>");
    EXPECT_STREQ(Code_Variable_GetName(nullptr, VARKIND_SELF, 4), "fps");
}

TEST_F(VariableIds, GetNameAsksTheBuiltInTableBelowTheNamedIds)
{
    RegisterSome();
    Code_Variable_Init(0, 4);
    Code_Variable_Define("mine", VARKIND_SELF, 0);
    EXPECT_STREQ(Code_Variable_GetName(nullptr, VARKIND_SELF, 1), "y");
    EXPECT_STREQ(Code_Variable_GetName(nullptr, VARKIND_LOCAL, 3), "room");
    // 99999 is the last id that goes to the registry. It and negative ids get the registry's own
    // fallback text, which differs from the one for named ids.
    EXPECT_STREQ(Code_Variable_GetName(nullptr, VARKIND_SELF, 99999), "<unknown built-in variable>");
    EXPECT_STREQ(Code_Variable_GetName(nullptr, VARKIND_SELF, -4), "<unknown built-in variable>");
    EXPECT_STREQ(Code_Variable_GetName(nullptr, VARKIND_SELF, 100000), "mine");
    EXPECT_STREQ(Code_Variable_GetName(nullptr, VARKIND_SELF, 150000), "<unknown variable>");
    // Kinds the name tables do not serve.
    EXPECT_STREQ(Code_Variable_GetName(nullptr, -3, 100000), "<unknown variable>");
    EXPECT_STREQ(Code_Variable_GetName(nullptr, VARKIND_LOCAL, 100000), "<unknown variable>");
    // These kinds share the instance name table, including a kind that is itself a number from
    // 100000 up. The code name "c" has no influence here.
    for (int32_t kind : {VARKIND_GLOBAL, VARKIND_BUILTIN, VARKIND_STACKTOP, VARKIND_SCOPECHAIN, 100003}) {
        EXPECT_STREQ(Code_Variable_GetName("c", kind, 100000), "mine") << kind;
    }
}

TEST_F(VariableIds, LocalNamesComeFromTheCodeOfThatName)
{
    GameImage image;
    const uint32_t codeA = image.Text("qvl_Object_o_Step_0");
    const uint32_t codeB = image.Text("qvl_Script_scr_move");
    const uint32_t i = image.Text("i");
    const uint32_t tmp = image.Text("tmp");
    const uint32_t dx = image.Text("dx");
    LocalsSection section;
    section.Word(2);
    // Locals carry indices of one space shared by every code.
    section.Word(2).Word(codeA).Word(245).Word(i).Word(246).Word(tmp);
    section.Word(1).Word(codeB).Word(0).Word(dx);
    section.Word(0).Word(0).Word(0);  // chunk padding after the records
    ASSERT_TRUE(Load(section, image));

    EXPECT_STREQ(Code_Variable_GetName("qvl_Object_o_Step_0", VARKIND_LOCAL, 100246), "tmp");
    // The enclosing kind reads the same locals table as the local kind.
    EXPECT_STREQ(Code_Variable_GetName("qvl_Object_o_Step_0", VARKIND_ENCLOSING, 100245), "i");
    // No local of this code has index 1, so the number is taken as a position in its list, where 1
    // is tmp. Index 2 matches neither way, as the positions end at 1.
    EXPECT_STREQ(Code_Variable_GetName("qvl_Object_o_Step_0", VARKIND_LOCAL, 100001), "tmp");  // by position
    EXPECT_STREQ(Code_Variable_GetName("qvl_Object_o_Step_0", VARKIND_LOCAL, 100002), "<unknown variable>");
    EXPECT_STREQ(Code_Variable_GetName("qvl_Script_scr_move", VARKIND_LOCAL, 100000), "dx");
    // Code names are compared with case, so the lower-case spelling finds no locals.
    EXPECT_STREQ(Code_Variable_GetName("qvl_object_o_step_0", VARKIND_LOCAL, 100245), "<unknown variable>");
    EXPECT_STREQ(Code_Variable_GetName(nullptr, VARKIND_LOCAL, 100245), "<unknown variable>");

    // Loading again replaces the table.
    LocalsSection empty;
    // A count of zero is a valid section: the load succeeds and leaves no locals behind.
    empty.Word(0);
    ASSERT_TRUE(Load(empty, image));
    EXPECT_STREQ(Code_Variable_GetName("qvl_Script_scr_move", VARKIND_LOCAL, 100000), "<unknown variable>");
}

// The hook lambdas capture nothing, so they exchange values with the test through these variables.
uint32_t g_infoFlags = 0;
const char* g_scriptOfCode = nullptr;
std::string g_askedCode;

TEST_F(VariableIds, LocalsOfAFunctionAreFoundUnderItsScriptWithScriptObjects)
{
    GameImage image;
    LocalsSection section;
    // One code with one local, index 17. The order in which the two Text calls run does not
    // matter, because each returns the offset of its own text.
    section.Word(1).Word(1).Word(image.Text("qvl_Script_scr_tools")).Word(17).Word(image.Text("count"));
    ASSERT_TRUE(Load(section, image));

    VariableNameHooks hooks;
    hooks.headerInfoFlags = [] { return g_infoFlags; };
    hooks.scriptNameForCode = [](const char* code) {
        // Keeps a copy of the argument so that the test can check that the full code name, prefix
        // included, was passed.
        g_askedCode = code;
        return g_scriptOfCode;
    };
    Code_Variable_SetHooks(hooks);
    g_scriptOfCode = "scr_tools";

    // With the flag clear the script hook's answer is not used, although it would lead to the
    // right record.
    g_infoFlags = 0;
    EXPECT_STREQ(Code_Variable_GetName("qvl_Script_helper", VARKIND_LOCAL, 100017), "<unknown variable>");
    // With bit 0x8000 set, a code without locals of its own is looked up under its script: the
    // hook gives scr_tools, and the locals come from the record named qvl_Script_scr_tools.
    g_infoFlags = 0x8000;
    EXPECT_STREQ(Code_Variable_GetName("qvl_Script_helper", VARKIND_LOCAL, 100017), "count");
    EXPECT_EQ(g_askedCode, "qvl_Script_helper");
    g_scriptOfCode = nullptr;
    EXPECT_STREQ(Code_Variable_GetName("qvl_Script_helper", VARKIND_LOCAL, 100017), "<unknown variable>");
}

TEST_F(VariableIds, DamagedLocalsSectionsFailAndLeaveNoTable)
{
    GameImage image;
    const uint32_t code = image.Text("code");
    const uint32_t name = image.Text("n");
    LocalsSection good;
    good.Word(1).Word(1).Word(code).Word(0).Word(name);

    struct Case {
        const char* what;
        std::vector<uint8_t> section;
        std::vector<uint8_t> image;
    };
    std::vector<Case> cases;
    cases.push_back({"empty section", {}, image.bytes});
    cases.push_back({"code count past the data", LocalsSection().Word(1000).Word(1).Word(code).bytes, image.bytes});
    // A code record takes at least 8 bytes, so a size check that multiplies this count in 32 bits
    // would wrap around.
    cases.push_back({"code count near 2^32", LocalsSection().Word(0xFFFFFFFFu).bytes, image.bytes});
    cases.push_back({"local count past the data", LocalsSection().Word(1).Word(0x7FFFFFFF).Word(code).Word(0).Word(name).bytes, image.bytes});
    // The good section is five words, 20 bytes. Without the last two it ends in the middle of the
    // local's name offset.
    cases.push_back({"cut inside a local record", std::vector<uint8_t>(good.bytes.begin(), good.bytes.end() - 2), image.bytes});
    // The local count is zero, so the code name's offset is the one thing here that can make the
    // load fail.
    cases.push_back({"code name outside the game data", LocalsSection().Word(1).Word(0).Word(0x7FFFFFF0).bytes, image.bytes});
    // The offset equals the image size, 23, which is the first byte not in the image.
    cases.push_back({"local name just past the end", LocalsSection().Word(1).Word(1).Word(code).Word(0).Word(static_cast<uint32_t>(image.bytes.size())).bytes, image.bytes});
    // The last text of the image loses its zero byte.
    std::vector<uint8_t> unterminated = image.bytes;
    // This byte ended the text "n", so a search for its end now reaches the end of the image
    // without finding a zero.
    unterminated.back() = 'x';
    cases.push_back({"name without its zero byte", good.bytes, unterminated});

    for (const Case& c : cases) {
        // A good table is loaded and checked before each damaged one, so the unknown name at the
        // end of the round proves that the failed load dropped it.
        ASSERT_TRUE(Load(good, image));
        ASSERT_STREQ(Code_Variable_GetName("code", VARKIND_LOCAL, 100000), "n");
        DebugConsoleCapture capture;
        EXPECT_FALSE(Code_Variable_LoadLocals(c.section.data(), static_cast<int64_t>(c.section.size()), c.image.data(),
                                              static_cast<int64_t>(c.image.size())))
            << c.what;
        EXPECT_NE(capture.Text().find("damaged"), std::string::npos) << c.what;
        EXPECT_STREQ(Code_Variable_GetName("code", VARKIND_LOCAL, 100000), "<unknown variable>") << c.what;
    }
    DebugConsoleCapture quiet;
    // A null section fails even with a size of 64 claimed, and so does a null image with a good
    // section.
    EXPECT_FALSE(Code_Variable_LoadLocals(nullptr, 64, image.bytes.data(), static_cast<int64_t>(image.bytes.size())));
    EXPECT_FALSE(Code_Variable_LoadLocals(good.bytes.data(), static_cast<int64_t>(good.bytes.size()), nullptr, 0));
}

bool g_running = false;

TEST_F(VariableIds, FindByNameLooksInTheTablesTheScopeNames)
{
    RegisterSome();
    Code_Variable_Init(0, 4);
    Code_Variable_Define("hp", VARKIND_SELF, 2);
    VariableNameHooks hooks;
    hooks.scriptRunning = [] { return g_running; };
    // Stands in for the string table: position 31 for tmp becomes id 100031, and -1 means not
    // found.
    hooks.stringTableFind = [](const char* text) { return std::strcmp(text, "tmp") == 0 ? 31 : -1; };
    Code_Variable_SetHooks(hooks);

    struct Case {
        const char* name;
        int32_t scope;
        bool running;
        int32_t id;
    };
    // The rows show that scopes 0, 1 and 4 reach the instance names, while 2 and 4 reach the
    // string table.
    const Case cases[] = {
        {"room", 3, false, 3},   // built-in first, whatever the scope
        {"hp", 0, false, 100002}, {"hp", 1, false, 100002}, {"hp", 4, false, 100002},
        {"hp", 2, true, -1},      {"hp", 3, false, -1},
        {"tmp", 2, false, -1},    // only while a script runs
        {"tmp", 2, true, 100031}, {"tmp", 4, true, 100031},
        {"tmp", 1, true, -1},     {"none", 4, true, -1},
    };
    for (const Case& c : cases) {
        g_running = c.running;
        EXPECT_EQ(Code_Variable_FindByName(c.name, c.scope), c.id) << c.name << " scope " << c.scope;
    }
    // g_running is still true from the last row, so the -1 comes from the missing hooks and not
    // from a stopped script.
    Code_Variable_SetHooks({});
    EXPECT_EQ(Code_Variable_FindByName("tmp", 4), -1);
}

TEST_F(VariableIds, GlobalFlagsStartClearAndCoverTheNamedIdsOnly)
{
    // Asking before the flag table exists must answer false.
    EXPECT_FALSE(Code_Variable_IsGlobal(100000));
    Code_Variable_InitGlobalFlags();
    ASSERT_EQ(g_VariableGlobalFlagCount, 10000);
    // The 10000 flags belong to ids 100000 to 109999, so 99999 and 110000 sit just outside.
    // INT32_MIN - 100000 does not fit an int32, so the id's range matters before any subtraction.
    for (int32_t id : {0, 99999, 100000, 109999, 110000, INT32_MAX, INT32_MIN}) EXPECT_FALSE(Code_Variable_IsGlobal(id)) << id;
    // The table is indexed by id - 100000, so entry 5 is id 100005.
    g_VariableGlobalFlags[5] = 1;
    EXPECT_TRUE(Code_Variable_IsGlobal(100005));
    Variable_BuiltIn_Free();  // the registry's shut-down drops the table as well
    EXPECT_EQ(g_VariableGlobalFlagCount, 0);
    EXPECT_FALSE(Code_Variable_IsGlobal(100005));
}

TEST_F(VariableIds, RegistryKeepsRegistrationOrderAndGroups)
{
    RegisterSome();
    EXPECT_EQ(Variable_BuiltIn_Count(), 5);
    EXPECT_EQ(Variable_BuiltIn_InstanceCount(), 3);
    EXPECT_EQ(Variable_BuiltIn_Find("alarm"), 2);
    EXPECT_EQ(Variable_BuiltIn_Find("fps"), 4);
    EXPECT_EQ(Variable_BuiltIn_Find("FPS"), -1);
    EXPECT_EQ(Variable_BuiltIn_Find(nullptr), -1);
    EXPECT_STREQ(Variable_BuiltIn_GetName(4), "fps");
    EXPECT_STREQ(Variable_BuiltIn_GetName(5), "<unknown built-in variable>");
    EXPECT_TRUE(g_BuiltinVariables[3].writable);
    EXPECT_FALSE(g_BuiltinVariables[4].writable);
    EXPECT_EQ(g_BuiltinVariables[4].getter, &GetNothing);

    // A later registration of an equal name wins lookups; the earlier slot stays.
    Variable_BuiltIn_Add("x", GetNothing, nullptr);
    // The new entry takes position 5 and the old x keeps position 0, so ids already handed out
    // still name the same variable.
    EXPECT_EQ(Variable_BuiltIn_Find("x"), 5);
    EXPECT_STREQ(Variable_BuiltIn_GetName(0), "x");

    Variable_BuiltIn_Free();
    EXPECT_EQ(Variable_BuiltIn_Count(), 0);
    EXPECT_EQ(Variable_BuiltIn_Find("x"), -1);
    EXPECT_STREQ(Variable_BuiltIn_GetName(0), "<unknown built-in variable>");
}

TEST_F(VariableIds, RegistryRefusesThe501stVariable)
{
    // The fixture does not reset headless mode, so the test saves it and puts it back before its
    // checks.
    const bool wasHeadless = Platform_IsHeadless();
    Platform_SetHeadless(true);
    // The temporary string is gone after the statement, so finding v499 later requires the
    // registry to hold its own copy of the name.
    for (int32_t i = 0; i < 500; ++i) Variable_BuiltIn_Add(("v" + std::to_string(i)).c_str(), GetNothing, nullptr);
    // Capturing starts after the 500 accepted names, so the text comes from the refused one alone.
    testing::internal::CaptureStderr();
    Variable_BuiltIn_Add("extra", GetNothing, nullptr);
    const std::string shown = testing::internal::GetCapturedStderr();
    Platform_SetHeadless(wasHeadless);
    EXPECT_NE(shown.find("INTERNAL ERROR: Adding too many variables"), std::string::npos);
    EXPECT_EQ(Variable_BuiltIn_Count(), 500);
    EXPECT_EQ(Variable_BuiltIn_Find("extra"), -1);
    EXPECT_EQ(Variable_BuiltIn_Find("v499"), 499);
}

}  // namespace
