// Extension packages from the builder's "EXTN" chunk: reading, the engine package dropped, the
// call tables, calls from bytecode through call indices above 500000, the initialisation and
// finalisation functions, and damaged chunks refused.
#include "ExtTestSupport.h"
#include "platform/Random.h"
#include "support/BuiltImage.h"
#include "support/GameDataBuilder.h"
#include "vm/BuiltinTable.h"
#include "vm/ScriptTable.h"

namespace {

// Describes one function: name is what bytecode calls, externalName what the library exports, and
// id its place in the call tables. Among the kinds, 1 is text and 2 a number, so by default a
// function takes no arguments and returns a number.
ExtensionFunctionSpec Function(const std::string& name, uint32_t id, const std::string& external,
                               std::vector<uint32_t> kinds = {}, uint32_t returnKind = 2)
{
    ExtensionFunctionSpec f;
    f.name = name;
    f.id = id;
    f.externalName = external;
    f.argumentKinds = std::move(kinds);
    f.returnKind = returnKind;
    return f;
}

// The tests share one order: describe packages, Load them, call Extension_Prepare to define their
// functions, and only then call by id or from bytecode. Before preparation the packages can be
// searched by name, but no function is ready to be called.
class ExtensionPackagesTest : public ExtTest {
protected:
    // Loads the packages as the chunk walk does; false when the chunk is refused.
    bool Load(const std::vector<std::optional<ExtensionPackageSpec>>& packages)
    {
        GameDataBuilder game;
        game.Extensions(packages);
        image = game.Build();
        return LoadImage();
    }
    bool LoadImage() { return LoadImage(Image_BodyOf(image, "EXTN"), Image_SizeOf(image, "EXTN")); }
    // Takes the chunk's place and size separately from the image, so that a test can pass a size
    // of its own, as the truncation test does.
    bool LoadImage(size_t body, size_t size)
    {
        return Extension_Load(image.data() + body, static_cast<int64_t>(size), image.data(), static_cast<int64_t>(image.size()));
    }
    // Names the extension functions for the assembler as the function table would.
    void NameFunctions(std::initializer_list<const char*> names)
    {
        // Works only after Extension_Prepare in these tests, since the names are looked up among
        // the callable functions. The parameter hides the fixture's member of the same name, hence
        // this->names. A failed assertion leaves this helper, not the test that called it.
        for (const char* name : names) {
            int32_t index = -1;
            ASSERT_TRUE(Code_Function_Find(name, &index)) << name;
            this->names.Function(name, index);
        }
    }
    // The caller owns the value returned and must release it, as it may hold a string.
    RValue RunText(const std::string& text)
    {
        return VMHarness::Run(Code(text));
    }

    // The file has no initialisation or finalisation name; tests that need one set it on the
    // result.
    static ExtensionFileSpec LibraryFile(std::vector<ExtensionFunctionSpec> functions)
    {
        ExtensionFileSpec file;
        file.fileName = TestLibrary();
        file.functions = std::move(functions);
        return file;
    }

    std::vector<uint8_t> image;
};

TEST_F(ExtensionPackagesTest, FunctionsAreDefinedAtPreparationAndCalledFromBytecode)
{
    ExtensionPackageSpec package;
    package.name = "Tools";
    package.files = {LibraryFile({Function("ext_add", 3, "mix_1_11", {2, 2}), Function("ext_describe", 5, "mix_2_21", {1, 2}, 1),
                                  Function("ext_many", 7, "reals_1_6", {2, 2, 2, 2, 2, 2}),
                                  Function("ext_missing", 2, "not_exported", {})}),
                     std::nullopt};
    ASSERT_TRUE(Load({package, std::nullopt}));
    // An absent package keeps its slot and reads as null, while an absent file within a package
    // still reads as a file, one with no functions.
    ASSERT_EQ(Extension_PackageCount(), 2);
    EXPECT_EQ(Extension_Package(1), nullptr);
    EXPECT_EQ(Extension_Package(0)->fileCount, 2);
    EXPECT_EQ(Extension_Package(0)->files[1]->functionCount, 0);
    EXPECT_EQ(Extension_FindIdByName("ext_describe"), 5);
    EXPECT_EQ(Extension_FindIdByName("EXT_DESCRIBE"), -1);
    EXPECT_EQ(Extension_Prepare(), 1);
    EXPECT_EQ(Extension_LargestId(), 7);
    // Id 2 belongs to a function the library does not export: it keeps its call kind but has no
    // definition. Id 4 is a gap between the ids in use, and there even the call kind is -1.
    EXPECT_EQ(Extension_CallKindOf(2), 0);
    EXPECT_EQ(Extension_DefinitionOf(2), -1);
    EXPECT_EQ(Extension_CallKindOf(4), -1);
    NameFunctions({"ext_add", "ext_describe", "ext_many", "ext_missing"});
    // Arguments are pushed last to first, so in the first case 1.5 is argument 0 and 2.0 argument
    // 1. The expected 21.5 is 1.5 + 10 * 2.0; the same weights with the arguments swapped would
    // give 17, so the order is tested too.
    struct Case {
        const char* code;
        const char* expect;
    } cases[] = {
        {"push.d 2.0\nconv.d.v\npush.d 1.5\nconv.d.v\ncall.i ext_add argc=2\nret.v\n", "21.5"},
        {"push.d 4.0\nconv.d.v\npush.s \"xyz\"\nconv.s.v\ncall.i ext_describe argc=2\nret.v\n", "'[txyz,n4]'"},
        {"push.d 1.0\nconv.d.v\npush.d 1.0\nconv.d.v\npush.d 1.0\nconv.d.v\npush.d 1.0\nconv.d.v\npush.d 1.0\nconv.d.v\n"
         "push.d 1.0\nconv.d.v\ncall.i ext_many argc=6\nret.v\n",
         "111111"},
        // A function whose definition failed gives the real 0; the game goes on.
        {"call.i ext_missing argc=0\nret.v\n", "0"},
    };
    for (const Case& c : cases) {
        RValue v = RunText(c.code);
        EXPECT_EQ(Show(v), c.expect) << c.code;
        RValue_Release(&v);
    }
    // Ids that no function has yield undefined.
    RValue result;
    RValue_InitUndefined(&result);
    // The three ids are a gap in the table, one past the largest id of 7, and a negative one.
    EXPECT_FALSE(Extension_Call(4, 0, nullptr, &result));
    EXPECT_FALSE(Extension_Call(8, 0, nullptr, &result));
    EXPECT_FALSE(Extension_Call(-1, 0, nullptr, &result));
    EXPECT_EQ(result.Kind(), static_cast<uint32_t>(VALUE_UNDEFINED));
}

TEST_F(ExtensionPackagesTest, TheEnginePackageIsDroppedOnlyUnderItsExactName)
{
    ExtensionPackageSpec engine, other;
    engine.name = "PalvexGames";
    engine.files = {LibraryFile({Function("engine_fn", 9, "mix_1")})};
    other.name = "palvexgames";
    other.files = {LibraryFile({Function("kept_fn", 4, "mix_1")})};
    ASSERT_TRUE(Load({engine, other}));
    EXPECT_EQ(Extension_FindIdByName("engine_fn"), 9);  // searched until preparation
    Extension_Prepare();
    // The dropped package leaves a null slot rather than moving the next one up. Its id 9 no
    // longer counts either, so the largest id falls to 4.
    EXPECT_EQ(Extension_Package(0), nullptr);
    EXPECT_EQ(Extension_FindIdByName("engine_fn"), -1);
    EXPECT_EQ(Extension_LargestId(), 4);
    EXPECT_EQ(Extension_CallKindOf(4), 0);
}

TEST_F(ExtensionPackagesTest, EachPackageDrawsOneNumberAndKeepsSixteenKinds)
{
    ExtensionPackageSpec unnamed;
    unnamed.files = {LibraryFile({Function("wide", 1, "reals_1_16", std::vector<uint32_t>(20, 2))})};
    // The sequence is drawn once to learn its numbers, then started again from the same seed.
    // Loading two packages must use up exactly two draws, so the next one here equals the third;
    // the first also shows up in the name given to an unnamed package.
    Random_SetSeed(7);
    const uint32_t first = Random_Below(999);
    Random_Below(999);
    const uint32_t third = Random_Below(999);
    Random_SetSeed(7);
    DebugConsoleCapture debug;
    ASSERT_TRUE(Load({unnamed, unnamed}));
    EXPECT_EQ(Random_Below(999), third);
    EXPECT_EQ(std::string(Extension_Package(0)->name), "temp" + std::to_string(first));
    const CExtensionFunction* wide = Extension_Package(0)->files[0]->functions[0];
    // The count stays at the 20 declared, though that is above the limit. Preparation then refuses
    // the function on that count: it gets no definition, and the reason goes to the debug console,
    // which is why the capture begins before the load.
    EXPECT_EQ(wide->argumentCount, 20);
    EXPECT_EQ(wide->ArgumentKind(15), 2);
    EXPECT_EQ(wide->ArgumentKind(16), 2);
    Extension_Prepare();
    EXPECT_EQ(Extension_DefinitionOf(1), -1);
    EXPECT_NE(debug.Text().find("has too many parameters (limit 16) - has 20"), std::string::npos);
}

TEST_F(ExtensionPackagesTest, NoPackagesGiveATableOfOneEmptyEntry)
{
    ASSERT_TRUE(Load({}));
    Extension_Prepare();
    // A largest id of 0 does not mean that a function has id 0: the single entry holds -1 for both
    // its kind and its definition.
    EXPECT_EQ(Extension_LargestId(), 0);
    EXPECT_EQ(Extension_CallKindOf(0), -1);
    EXPECT_EQ(Extension_DefinitionOf(0), -1);
}

TEST_F(ExtensionPackagesTest, InitialisationPrefersTheScriptThenThePackagesOwnFunction)
{
    // Both packages name an initialisation function bound to the same export, ext_init, so the
    // library's counter tells how many of them were really called. Only A's name also has a
    // script.
    ExtensionPackageSpec withScript, withFunction;
    withScript.name = "A";
    ExtensionFileSpec a = LibraryFile({Function("setup", 1, "ext_init"), Function("init_count", 2, "init_count"),
                                       Function("ext_final", 3, "ext_final"), Function("final_count", 4, "final_count")});
    a.initName = "setup";
    a.finalName = "ext_final";
    withScript.files = {a};
    withFunction.name = "B";
    ExtensionFileSpec b = LibraryFile({Function("b_init", 6, "ext_init")});
    b.initName = "b_init";
    withFunction.files = {b};
    ASSERT_TRUE(Load({withScript, withFunction}));
    Extension_Prepare();
    // The script qvl_Script_setup runs in place of the extension function named setup.
    ScriptOf("push.d 1.0\nconv.d.v\nret.v\n", "qvl_Script_setup");
    RValue count;
    RValue_InitUndefined(&count);
    // Reads the library's counter through extension function 2. The counter may already hold
    // earlier runs, so the test compares it with a reading taken just before: one more means B's
    // function alone, two more would mean that A's ran as well.
    const auto inits = [&] {
        Extension_Call(2, 0, nullptr, &count);
        return count.val;
    };
    const double before = inits();
    EXPECT_TRUE(Extension_RunInitFunctions());
    EXPECT_EQ(inits(), before + 1);  // only B's function ran
    EXPECT_TRUE(Extension_RunFinalFunctions());
    // No reading was taken before the final functions ran, so only a lower bound is asked of this
    // counter.
    Extension_Call(4, 0, nullptr, &count);
    EXPECT_GE(count.val, 1);
}

TEST_F(ExtensionPackagesTest, AMissingInitialisationFunctionStopsTheStart)
{
    ExtensionPackageSpec first, second;
    first.name = "First";
    // This file names an initialisation function but has none itself. The second package does have
    // one of that name, which must not be used: the search stays within the package that asks.
    ExtensionFileSpec file = LibraryFile({});
    file.initName = "elsewhere";
    first.files = {file};
    second.name = "Second";
    second.files = {LibraryFile({Function("elsewhere", 1, "ext_init")})};
    ASSERT_TRUE(Load({first, second}));
    Extension_Prepare();
    // If nothing is thrown the message stays empty, and the search for the text below fails the
    // test.
    std::string message;
    try {
        Extension_RunInitFunctions();
    } catch (KXQVLException& e) {
        message = ThrownText(e);
    }
    EXPECT_NE(message.find("Could not locate initialization function elsewhere"), std::string::npos) << message;
}

TEST_F(ExtensionPackagesTest, DamagedChunksAreRefusedWithoutReadingOutside)
{
    ExtensionPackageSpec package;
    package.name = "P";
    package.files = {LibraryFile({Function("f", 1, "mix_1")})};
    GameDataBuilder game;
    game.Extensions({package});
    const std::vector<uint8_t> good = game.Build();
    const size_t body = Image_BodyOf(good, "EXTN");
    struct Case {
        const char* what;
        // Counted in bytes from the start of the body: the package count is at 0 and the first
        // package's offset at 4.
        size_t at;  // a word of the chunk body
        uint32_t value;
    } cases[] = {
        {"package offset past the file", 4, 0x7FFFFFF0u},
        {"huge package count", 0, 0xFFFFFFF0u},
    };
    for (const Case& c : cases) {
        image = good;
        // Overwrites one word, low byte first, in a fresh copy, so that each case carries a single
        // damage.
        for (int i = 0; i < 4; ++i) image[body + c.at + i] = static_cast<uint8_t>(c.value >> (8 * i));
        EXPECT_FALSE(LoadImage()) << c.what;
        EXPECT_EQ(Extension_PackageCount(), 0) << c.what;
    }
    // Every truncation of the chunk is refused or read whole; nothing reads past it.
    for (size_t cut = 0; cut < Image_SizeOf(good, "EXTN"); cut += 4) {
        // The image ends where the shortened chunk ends, so the two sizes passed on agree. The
        // result is ignored because either outcome is allowed.
        image.assign(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(body + cut));
        LoadImage(body, cut);
    }
}

}  // namespace
