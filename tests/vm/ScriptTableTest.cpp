// The script table: the chunk reader, the name look-ups, the preparation with its global
// initialisers and the declaration model's bodies, and running a script from native code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VMTestSupport.h"
#include "support/ConsoleCapture.h"
#include "vm/ScriptTable.h"

namespace {

// Appends the word least significant byte first, so 0x80000005 goes out as 05 00 00 80. The file
// grows by four bytes, which moves whatever is appended next.
void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Overwrites four existing bytes in the same order and keeps the file's size. The index is
// unchecked, so at + 3 must lie within the file.
void Patch32(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// A game-data file holding names and a script chunk. An entry without a name is an empty slot;
// the second word is the code index (or, for files without code, the text's offset: text).
class ScriptFile {
public:
    struct Entry {
        Entry() = default;
        Entry(std::string n, uint32_t c, std::string t = {}) : name(std::move(n)), code(c), text(std::move(t)) {}
        std::string name;
        uint32_t code = 0;
        std::string text;  // when not empty, the second word points at this text
    };

    // Lays the file out as header, then texts and two-word entries, then the chunk body: a count
    // and one file offset per entry. With "plain" as the only entry, its length word is at 8, its
    // text at 12, the entry at 20 after padding, and the body at 28.
    explicit ScriptFile(const std::vector<Entry>& entries)
    {
        // These eight bytes keep texts and entries away from offset 0, which marks an empty slot
        // in the body. The size word stays zero.
        m_file.assign({'F', 'O', 'R', 'M', 0, 0, 0, 0});
        std::vector<uint32_t> entryAt;
        for (const Entry& e : entries) {
            if (e.name.empty()) {
                entryAt.push_back(0);
                continue;
            }
            // Both texts are written before the entry's offset is noted, because Text() makes the
            // file longer. Taking the offset first would point the body at a text's length word.
            const uint32_t name = Text(e.name);
            const uint32_t second = e.text.empty() ? e.code : Text(e.text);
            entryAt.push_back(static_cast<uint32_t>(m_file.size()));
            Put32(m_file, name);
            Put32(m_file, second);
        }
        // The body must come last: BodySize() counts from here to the end of the file, so bytes a
        // test appends later count as body too.
        m_body = m_file.size();
        Put32(m_file, static_cast<uint32_t>(entries.size()));
        for (uint32_t at : entryAt) Put32(m_file, at);
    }

    bool Load() { return Script_Load(Body(), BodySize(), m_file.data(), static_cast<int64_t>(m_file.size())); }
    // Worked out from the offset at every call, since a test may grow the bytes through Bytes()
    // and so move the vector's storage.
    const uint8_t* Body() const { return m_file.data() + m_body; }
    int64_t BodySize() const { return static_cast<int64_t>(m_file.size() - m_body); }
    std::vector<uint8_t>& Bytes() { return m_file; }
    size_t BodyAt() const { return m_body; }

private:
    uint32_t Text(const std::string& s)
    {
        // The length word goes in front, but the offset returned is that of the first character
        // after it. A zero ends the text, and more zeros pad the file to a multiple of four.
        Put32(m_file, static_cast<uint32_t>(s.size()));
        const uint32_t at = static_cast<uint32_t>(m_file.size());
        m_file.insert(m_file.end(), s.begin(), s.end());
        m_file.push_back(0);
        while (m_file.size() % 4 != 0) m_file.push_back(0);
        return at;
    }

    std::vector<uint8_t> m_file;
    size_t m_body = 0;
};

class ScriptTableTest : public CodeTest {
protected:
    void SetUp() override
    {
        CodeTest::SetUp();
        // A code chunk: scripts have compiled code.
        Code("exit.i\n");
    }
    void TearDown() override
    {
        Script_ClearTable();
        CodeTest::TearDown();
    }
};

TEST_F(ScriptTableTest, TheChunkGivesEveryEntryItsNameAndCodeIndex)
{
    // The top bit of the code word marks a constructor, so 0x80000005 gives index 5, while all
    // bits set gives -1 and not 0x7FFFFFFF. The last two names are one shorter than the script
    // prefix and exactly the prefix.
    ScriptFile file({{"qvl_Script_alpha", 3}, {}, {"qvl_Script_ctor", 0x80000005u}, {"plain", 0xFFFFFFFFu}, {"qvl_Scr", 1},
                     {"qvl_Script_", 2}});
    ASSERT_TRUE(file.Load());
    EXPECT_EQ(Script_GetCount(), 6);
    ASSERT_NE(Script_Find(0), nullptr);
    EXPECT_EQ(Script_Find(0)->m_codeIndex, 3);
    EXPECT_FALSE(Script_Find(0)->m_isConstructor);
    EXPECT_EQ(Script_Find(1), nullptr);
    EXPECT_EQ(Script_Find(2)->m_codeIndex, 5);
    EXPECT_TRUE(Script_Find(2)->m_isConstructor);
    EXPECT_EQ(Script_Find(3)->m_codeIndex, -1);
    EXPECT_EQ(Script_Find(6), nullptr);
    EXPECT_EQ(Script_Find(-1), nullptr);

    struct Case {
        int32_t index;
        const char* name;
        const char* fullName;
    };
    // Script_GetName takes a slot or 100000 plus a slot, so 100002 finds slot 2.
    // Script_GetFullName takes the slot alone and answers "<undefined>" for the same number. A
    // name that is only the prefix shortens to an empty string.
    const Case cases[] = {
        {0, "alpha", "qvl_Script_alpha"}, {100002, "ctor", "<undefined>"}, {3, "plain", "plain"},
        {4, "qvl_Scr", "qvl_Scr"},        {5, "", "qvl_Script_"},          {1, "<undefined>", "<undefined>"},
        {6, "<undefined>", "<undefined>"}, {-3, "<undefined>", "<undefined>"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(Script_GetName(c.index), c.name) << c.index;
        EXPECT_STREQ(Script_GetFullName(c.index), c.fullName) << c.index;
    }
    // Runs one step past both ends of the six slots, so that -1 and 99999, and likewise 6 and
    // 100006, must agree as well.
    for (int32_t i = -1; i < 7; ++i) EXPECT_EQ(Script_Exists(i), Script_Exists(100000 + i)) << i;
    EXPECT_TRUE(Script_Exists(100002));
    EXPECT_FALSE(Script_Exists(100001));
}

TEST_F(ScriptTableTest, ADamagedChunkLoadsNothing)
{
    struct Case {
        const char* what;
        // A plain function pointer, which a lambda with captures can't convert to. The two cases
        // that need entryAt therefore carry null and are told apart by their text in the loop.
        void (*damage)(ScriptFile&);
    };
    // The entry's first word is its name's offset.
    auto entryAt = [](ScriptFile& f) {
        // Skips the count word and reads the first entry's file offset from the body.
        const uint8_t* b = f.Bytes().data() + f.BodyAt() + 4;
        return static_cast<size_t>(b[0] | b[1] << 8 | b[2] << 16 | b[3] << 24);
    };
    // The undamaged body is 8 bytes: a count of 1 and one offset. A count of 3 would need 16, and
    // an entry 6 bytes before the end has no room for its two words.
    const Case cases[] = {
        {"count beyond the body", [](ScriptFile& f) { Patch32(f.Bytes(), f.BodyAt(), 3); }},
        {"entry beyond the file", [](ScriptFile& f) { Patch32(f.Bytes(), f.BodyAt() + 4, 0x7FFFFFF0u); }},
        {"entry at the last bytes", [](ScriptFile& f) { Patch32(f.Bytes(), f.BodyAt() + 4, static_cast<uint32_t>(f.Bytes().size() - 6)); }},
        {"name beyond the file", nullptr},
        {"name without its end", nullptr},
    };
    for (const Case& c : cases) {
        ScriptFile file({{"qvl_Script_name", 0}});
        if (c.damage != nullptr) {
            c.damage(file);
        } else if (std::string(c.what) == "name beyond the file") {
            Patch32(file.Bytes(), entryAt(file), 0xFFFFFF00u);
        } else {
            // A text at the very end of the file with no zero after it.
            Patch32(file.Bytes(), entryAt(file), static_cast<uint32_t>(file.Bytes().size()));
            // The name offset was patched to the old end of the file, so these letters become the
            // name. Appending first would leave the offset pointing past them.
            file.Bytes().insert(file.Bytes().end(), {'a', 'b', 'c'});
        }
        EXPECT_FALSE(file.Load()) << c.what;
        EXPECT_EQ(Script_GetCount(), 0) << c.what;
    }
    EXPECT_FALSE(Script_Load(nullptr, 0, nullptr, 0));
}

TEST_F(ScriptTableTest, LookUpsTakeTheLaterDuplicateAndScriptsShadowBuiltIns)
{
    // Shares its full name with a script, so that Code_Function_Find below has to choose between
    // the two; it answers with the script's 100002.
    Builtin("qvl_Script_dup", [](RValue*, CInstance*, CInstance*, int32_t, RValue*) {});
    ScriptFile file({{"qvl_Script_dup", 0}, {"qvl_Script_other", 0}, {"qvl_Script_dup", 0}, {"bare", 0}});
    ASSERT_TRUE(file.Load());
    // Script_FindByName wants the full name and returns a bare slot, here 2 as the later of slots
    // 0 and 2. Script_FindIndexByName also accepts the short name and returns 100000 plus the
    // slot.
    EXPECT_EQ(Script_FindByName("qvl_Script_dup"), 2);
    EXPECT_EQ(Script_FindByName("dup"), -1);
    EXPECT_EQ(Script_FindByName(nullptr), -1);
    EXPECT_EQ(Script_FindIndexByName("dup"), 100002);
    EXPECT_EQ(Script_FindIndexByName("qvl_Script_dup"), 100002);
    EXPECT_EQ(Script_FindIndexByName("bare"), 100003);
    EXPECT_EQ(Script_FindIndexByName("missing"), -1);
    int32_t index = 0;
    EXPECT_TRUE(Code_Function_Find("qvl_Script_dup", &index));
    EXPECT_EQ(index, 100002);
    EXPECT_FALSE(Code_Function_Find("", &index));
    // A failed look-up overwrites the 100002 left by the call before, so callers can't rely on
    // their old value surviving.
    EXPECT_EQ(index, -1);
}

TEST_F(ScriptTableTest, InitAndFreeSayWhatTheyEmpty)
{
    ScriptFile file({{"qvl_Script_a", 0}, {"qvl_Script_b", 0}});
    ASSERT_TRUE(file.Load());
    ConsoleCapture console(OutputConsole);
    Script_Init();
    EXPECT_EQ(Script_GetCount(), 0);
    ASSERT_TRUE(file.Load());
    Script_Free();
    // Script_Free prints its own line and then the one of Script_Init, with the count from before
    // the emptying. The second load falls inside the capture and prints nothing.
    EXPECT_EQ(console.Text(), "Script_Init called with Script_Main_number 2\nScript_Free called\nScript_Init called with Script_Main_number 2\n");
    EXPECT_EQ(Script_GetCount(), 0);
}

class ScriptPrepareTest : public ScriptTableTest {
protected:
    void SetUp() override
    {
        // Goes past ScriptTableTest::SetUp on purpose of order: this fixture installs its own code
        // image, whose indexes the tests rely on, instead of the single code made there.
        CodeTest::SetUp();
        s_notes.clear();
        m_global = g_pGlobal;
        g_pGlobal = KXObjectBase_Alloc(0, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
        // Records which handler ran and whether self was the global object. Handlers are
        // captureless, so the name reaches it through s_name, set just before the call.
        auto note = [](RValue*, CInstance* self, CInstance*, int32_t, RValue*) {
            s_notes.push_back(std::string(s_name) + (self == reinterpret_cast<CInstance*>(g_pGlobal) ? "@global" : "@other"));
        };
        Builtin("note_body", [](RValue* r, CInstance* s, CInstance* o, int32_t n, RValue* a) { s_name = "body"; s_note(r, s, o, n, a); });
        Builtin("note_function", [](RValue* r, CInstance* s, CInstance* o, int32_t n, RValue* a) { s_name = "function"; s_note(r, s, o, n, a); });
        Builtin("note_first", [](RValue* r, CInstance* s, CInstance* o, int32_t n, RValue* a) { s_name = "first"; s_note(r, s, o, n, a); });
        Builtin("note_second", [](RValue* r, CInstance* s, CInstance* o, int32_t n, RValue* a) { s_name = "second"; s_note(r, s, o, n, a); });
        s_note = note;

        // One file's body declares a function that starts in the middle of its bytecode.
        CodeImage& image = Image();
        CodeImage::Entry body;
        body.name = "qvl_Script_file";
        // The first three instructions take 16 bytes, and the function starts at the second call.
        // The first exit.i keeps the body from running on into it, which would add a "function"
        // note.
        body.bytecode = Asm("call.i note_body argc=0\npopz.v\nexit.i\ncall.i note_function argc=0\npopz.v\nexit.i\n", names);
        CodeImage::Entry function;
        function.name = "qvl_Script_function";
        function.shareWith = 0;
        function.startOffset = 16;
        CodeImage::Entry first;
        first.name = "qvl_GlobalScript_first";
        first.bytecode = Asm("call.i note_first argc=0\npopz.v\nexit.i\n", names);
        CodeImage::Entry second;
        second.name = "qvl_GlobalScript_second";
        second.bytecode = Asm("call.i note_second argc=0\npopz.v\nexit.i\n", names);
        // The order fixes the code indexes: body 0, function 1, first 2, second 3. The scripts'
        // code words and the initialiser positions below depend on it.
        for (const CodeImage::Entry& e : {body, function, first, second}) image.Add(e);
        image.Install();
        // Maps position 0 to code 2 and position 1 to code 3; false from position 2 on ends the
        // list.
        g_VMGameServices.globalInitialiser = [](uint32_t position, int32_t* codeIndex) {
            if (position >= 2) return false;
            *codeIndex = static_cast<int32_t>(position) + 2;
            return true;
        };
    }
    void TearDown() override
    {
        Script_ClearTable();
        // The test's global object is freed while g_pGlobal still points at it, and only then is
        // the saved pointer put back for the base teardown.
        KXObjectBase_Free(g_pGlobal, false);
        g_pGlobal = m_global;
        CodeTest::TearDown();
    }

    static inline std::vector<std::string> s_notes;
    static inline const char* s_name = "";
    static inline BuiltinHandler s_note = nullptr;
    KXObjectBase* m_global = nullptr;
};

TEST_F(ScriptPrepareTest, InitialisersRunInOrderAndEachBodyOnceInTheDeclarationModel)
{
    g_VMGameServices.headerInfoFlags = kHeaderFlagDeclarationModel;
    ScriptFile file({{"qvl_Script_file", 0}, {"qvl_Script_function", 1}});
    ASSERT_TRUE(file.Load());
    EXPECT_EQ(Script_Prepare(), 1);
    // Both scripts share one bytecode, yet the body runs once, after the initialisers. The
    // function at offset 16 is only declared, so it leaves no note.
    EXPECT_EQ(s_notes, (std::vector<std::string>{"first@global", "second@global", "body@global"}));
    ASSERT_NE(Script_Find(1)->GetCode(), nullptr);
    EXPECT_EQ(Script_Find(1)->GetCode()->m_startOffset, 16);
    // A function declared inside a body resolves to the script that owns the bytecode, here slot
    // 0, and not to its own slot 1.
    EXPECT_EQ(Script_FindBody("qvl_Script_function"), Script_Find(0));
    EXPECT_EQ(Script_FindBody("qvl_Script_file"), Script_Find(0));
    EXPECT_EQ(Script_FindBody("missing"), nullptr);
    EXPECT_EQ(Script_FindByCodeIndex(1), Script_Find(1));
    EXPECT_EQ(Script_FindByCodeIndex(7), nullptr);
}

TEST_F(ScriptPrepareTest, WithoutTheDeclarationModelNoBodyRuns)
{
    ScriptFile file({{"qvl_Script_file", 0}, {"qvl_Script_function", 1}});
    ASSERT_TRUE(file.Load());
    EXPECT_EQ(Script_Prepare(), 1);
    EXPECT_EQ(s_notes, (std::vector<std::string>{"first@global", "second@global"}));
}

TEST_F(ScriptPrepareTest, WithoutACodeChunkScriptsCannotBePrepared)
{
    // Takes away the image installed by SetUp, so the script has only its text to go by.
    Code_SetCodeChunk(CodeChunkInfo{});
    ScriptFile file({{"qvl_Script_text", 0, "show_message(1)"}});
    ASSERT_TRUE(file.Load());
    EXPECT_STREQ(Script_Find(0)->m_pText, "show_message(1)");
    try {
        Script_Prepare();
        ADD_FAILURE() << "no script exception";
    } catch (KXQVLException& exception) {
        EXPECT_EQ(MessageOf(exception.value), "COMPILATION ERROR in Script: qvl_Script_text\n");
        ReleaseThrown(exception.value);
    }
    // With this scope open the same error no longer throws, and Script_Prepare returns 0 instead.
    // The notes stay empty after both calls, so the initialisers did not run either.
    ValueErrorCaptureScope capture;
    EXPECT_EQ(Script_Prepare(), 0);
    EXPECT_TRUE(s_notes.empty());
}

class ScriptPerformTest : public ScriptTableTest {};

TEST_F(ScriptPerformTest, ArgumentsAreTakenOverAndTheRunningOnesComeBack)
{
    static std::string seen;
    Builtin("see_args", [](RValue* result, CInstance*, CInstance*, int32_t, RValue*) {
        // The built-in is called with argc=0 and reads the running script's arguments, not its
        // own.
        seen = "argc=" + std::to_string(VM_RunningArgCount());
        for (int32_t i = 0; i < VM_RunningArgCount(); ++i) seen += " " + Describe(VM_RunningArgs()[i]);
        RValue_InitReal(result, 6.0);
    });
    const int32_t script = Script(Code("call.i see_args argc=0\nret.v\n"));
    RValue running = Real(1.0);
    // Stands in for a caller that is already running with one argument; Script_Perform must put
    // back both the count and the pointer.
    VM_ArgCount = 1;
    VM_Args = &running;

    RValue args[2];
    RValue_InitString(&args[0], "taken");
    args[1] = Real(2.0);
    RValue result = Undefined();
    EXPECT_TRUE(Script_Perform(script, nullptr, nullptr, 2, &result, args));
    EXPECT_EQ(seen, "argc=2 string taken real 2");
    EXPECT_EQ(Describe(result), "real 6");
    // The call took the string over and left undefined behind, so the caller has nothing to
    // release.
    EXPECT_EQ(Describe(args[0]), "undefined");
    EXPECT_EQ(VM_ArgCount, 1);
    EXPECT_EQ(VM_Args, &running);

    // The table index works as well; a null list means none.
    EXPECT_TRUE(Script_Perform(script - 100000, nullptr, nullptr, 3, &result, nullptr));
    // The count of 3 passed with the null list is dropped to 0, so the script doesn't read through
    // a null pointer.
    EXPECT_EQ(seen, "argc=0");
    EXPECT_FALSE(Script_Perform(100077, nullptr, nullptr, 0, &result, nullptr));
    // VM_Args still points at a local of this test and must be cleared before that goes out of
    // scope.
    VM_ArgCount = 0;
    VM_Args = nullptr;
}

TEST_F(ScriptPerformTest, NothingRunsForCodeWithoutBytecodeAndFailuresStillRestore)
{
    auto* empty = new CScript;
    empty->m_pName = "qvl_Script_empty";
    const int32_t index = Script_Add(empty);
    RValue result = Real(3.0);
    // True means the script was found, not that anything ran: the result keeps the 3 it came in
    // with.
    EXPECT_TRUE(Script_Perform(index, nullptr, nullptr, 0, &result, nullptr));
    EXPECT_EQ(Describe(result), "real 3");

    // The index check fails on -1 and throws, so the call is left by an exception and not by a
    // return.
    const int32_t failing = Script(Code("push.e -1\nchkindex\nexit.i\n"));
    RValue arg;
    RValue_InitString(&arg, "released");
    EXPECT_EQ(VM_Args, nullptr);
    try {
        Script_Perform(failing, nullptr, nullptr, 1, &result, &arg);
        ADD_FAILURE() << "no script exception";
    } catch (KXQVLException& exception) {
        ReleaseThrown(exception.value);
    }
    EXPECT_EQ(VM_Args, nullptr);
    EXPECT_EQ(VM_ArgCount, 0);
    // The argument is released on the throwing path too, so a caller that catches the exception
    // must not count on still owning it.
    EXPECT_EQ(Describe(arg), "undefined");
}

}  // namespace
