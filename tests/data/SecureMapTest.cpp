// Secure map files: bound to the machine, read back as new maps, damaged files never trusted.
#include <cstring>

#include "DsTestSupport.h"
#include "data/Buffer.h"
#include "data/Buffers.h"
#include "data/Files.h"
#include "data/DataInstaller.h"
#include "data/SecureMap.h"
#include "platform/MemoryManager.h"
#include "support/DsFixtures.h"
#include "support/TempDir.h"

namespace {

// The tests save ds maps in a stored form, the machine's 80-character key followed by a Base64
// body of JSON text and a closing zero, and load it back from files and from buffers. A load
// compares the key with the one made for the current machine and gives a new map's id, or -1 when
// anything does not fit. The fixture makes the machine replaceable: changing g_machine changes the
// id that FakeMachineGuid hands out and so the key. FillMap provides the common map and relies on
// starting with no maps or lists.
const char* g_machine = "machine-a";

char* FakeMachineGuid()
{
    const size_t n = std::strlen(g_machine);
    // The copy comes from QV_ALLOC because whoever asks for the id owns it and releases it with
    // QV_FREE, as the key test does. The n + 1 takes in the closing zero.
    auto* copy = static_cast<char*>(QV_ALLOC(n + 1, false));
    std::memcpy(copy, g_machine, n + 1);
    return copy;
}

// The folder is a global because the service table holds plain function pointers, which cannot
// reach the fixture. The pointer SaveFolder returns is valid until this string changes.
std::string g_saveFolder;
const char* SaveFolder() { return g_saveFolder.c_str(); }

// The fixture lends the secure map code a fake machine id and a temporary save area for one test,
// and takes both back afterwards.
class SecureMap : public DsTest {
protected:
    void SetUp() override
    {
        DsTest::SetUp();
        // A test may leave another machine's name here, so it is set again before each one.
        g_machine = "machine-a";
        g_DsSecurePlatform.getMachineGuid = FakeMachineGuid;
        // The temporary folder is the save area: the files' full paths lie inside it.
        g_saveFolder = m_dir.path() + "/";
        // The table is static because it is installed by address and has to outlive SetUp.
        static constexpr LoadSaveServices kServices = {SaveFolder, nullptr, nullptr};
        LoadSave_SetServices(&kServices);
        Data_InstallHooks();
    }
    void TearDown() override
    {
        // The services and the machine routine are withdrawn before the base class cleans up, so
        // later tests do not call into this fixture's folder or id.
        LoadSave_SetServices(nullptr);
        g_DsSecurePlatform.getMachineGuid = nullptr;
        DsTest::TearDown();
    }
    std::string File(const char* name) const { return m_dir.file(name); }
    static std::string Key()
    {
        // One character more than the key length leaves room for the closing zero, which the
        // conversion to std::string relies on.
        char key[kDsSecureKeyLength + 1];
        DsSecure_MachineKey(key);
        return key;
    }
    // A map with a bit of everything: texts, numbers, an int64, a nested map and list.
    void FillMap()
    {
        // Each step is a call, its arguments and the expected result. Map 0 ends up with six
        // entries and holds map 1 and list 0; lists are counted apart from maps, so both counts
        // start at 0. The fixed ids only hold when nothing was created before.
        RunSteps({
            {"ds_map_create", {}, "0"},
            {"ds_map_add", {R(0), S("name"), S("hero")}, "1"},
            {"ds_map_add", {R(0), S("score"), R(1250.5)}, "1"},
            {"ds_map_add", {R(0), S("big"), A::I64(9007199254740993)}, "1"},
            {"ds_map_add", {R(0), R(7), A::B(true)}, "1"},
            {"ds_map_create", {}, "1"},
            {"ds_map_add", {R(1), S("inner"), S("yes")}, "1"},
            {"ds_map_add_map", {R(0), S("nested"), R(1)}, "1"},
            {"ds_list_create", {}, "0"},
            {"ds_list_add", {R(0), R(1), S("two")}, "undefined"},
            {"ds_map_add_list", {R(0), S("items"), R(0)}, "1"},
        });
    }

    TempDir m_dir;
};

TEST_F(SecureMap, TheKeyIsEightyHexDigitsOfThisMachine)
{
    const std::string a = Key();
    EXPECT_EQ(a.size(), 80u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(Key(), a);  // made afresh, the same each time
    g_machine = "machine-b";
    // The key follows the machine id at the moment of the call, with nothing remembered from the
    // earlier one.
    EXPECT_NE(Key(), a);
    // Without the platform's routine, the machine id file or "NOT SUPPORTED" stands in.
    g_DsSecurePlatform.getMachineGuid = nullptr;
    char* guid = DsSecure_MachineGuid();
    EXPECT_GT(std::strlen(guid), 0u);
    QV_FREE(guid);
    // The key has 80 digits whatever the length of the id it is made from, so the stored form's
    // layout does not depend on the machine.
    EXPECT_EQ(Key().size(), 80u);
}

TEST_F(SecureMap, SaveAndLoadGiveANewEqualMap)
{
    FillMap();
    const std::string path = File("save.dat");
    EXPECT_EQ(Call("ds_map_secure_save", {R(0), S(path.c_str())}), "0");
    const std::string stored = TempDir::Read(path);
    // The key takes 80 bytes and the closing zero one, so more than 81 means that there is a body
    // between them.
    ASSERT_GT(stored.size(), 81u);
    EXPECT_EQ(stored.substr(0, 80), Key());
    EXPECT_EQ(stored.back(), '\0');
    // Nested maps are made before the map that holds them: the loaded map has the next id.
    const int32_t id = Id("ds_map_secure_load", {S(path.c_str())});
    // FillMap used the map ids 0 and 1, the nested map takes 2 while loading and the outer one 3.
    EXPECT_EQ(id, 3);
    const double m = id;
    RunSteps({
        {"ds_map_size", {R(m)}, "6"},
        {"ds_map_find_value", {R(m), S("name")}, "'hero'"},
        {"ds_map_find_value", {R(m), S("score")}, "1250.5"},
        {"ds_map_find_value", {R(m), S("big")}, "i64 9007199254740993"},
        {"ds_map_find_value", {R(m), S("7")}, "1"},  // keys come back as texts, bools as reals
        {"ds_map_is_map", {R(m), S("nested")}, "true"},
        {"ds_map_is_list", {R(m), S("items")}, "true"},
        {"ds_map_size", {R(0)}, "6"},  // the saved map is unchanged
    });
    const int32_t nested = Id("ds_map_find_value", {R(m), S("nested")});
    EXPECT_EQ(Call("ds_map_find_value", {R(nested), S("inner")}), "'yes'");
    const int32_t items = Id("ds_map_find_value", {R(m), S("items")});
    EXPECT_EQ(Call("ds_list_find_value", {R(items), R(1)}), "'two'");
    // Destroying the loaded map takes its nested structures.
    Call("ds_map_destroy", {R(m)});
    // The second argument selects the kind of structure, 1 for a map and 2 for a list. Without it
    // the ids would be ambiguous, since maps and lists are numbered separately.
    EXPECT_EQ(Call("ds_exists", {R(nested), R(1)}), "0");
    EXPECT_EQ(Call("ds_exists", {R(items), R(2)}), "0");
    // A map id that names no map is saved as an empty object.
    EXPECT_EQ(Call("ds_map_secure_save", {R(9), S(path.c_str())}), "0");
    EXPECT_EQ(Call("ds_map_size", {R(Id("ds_map_secure_load", {S(path.c_str())}))}), "0");
}

TEST_F(SecureMap, FilesOfAnotherMachineOrDamagedLoadAsMinusOne)
{
    FillMap();
    const std::string path = File("save.dat");
    Call("ds_map_secure_save", {R(0), S(path.c_str())});
    const std::string good = TempDir::Read(path);
    // The file is left as it is and only the machine changes, so the -1 comes from the key alone.
    g_machine = "machine-b";
    EXPECT_EQ(Call("ds_map_secure_load", {S(path.c_str())}), "-1");
    g_machine = "machine-a";
    EXPECT_EQ(Call("ds_map_secure_load", {S(File("missing.dat").c_str())}), "-1");

    std::string altered = good;
    // The last digit of the key is changed, so a comparison that stopped short of all 80
    // characters would show up here.
    altered[79] = altered[79] == '0' ? '1' : '0';
    // The closing zero is not required in a file, whose length already marks the end of the body;
    // this is the one altered file that must load.
    std::string noZero = good.substr(0, good.size() - 1);
    std::string badBody = good.substr(0, 80) + "!!!! not base64";
    std::string notJson = good.substr(0, 80) + dsfix::Base64("not json");
    std::string jsonArray = good.substr(0, 80) + dsfix::Base64("[ 1, 2 ]");
    std::string junk = good.substr(0, 80);
    // The bytes look random but are the same in each run, starting 11, 84, 157. As 73 is odd, the
    // first 256 steps yield each byte value once, zeros included.
    for (int i = 0; i < 300; ++i) junk += static_cast<char>((i * 73 + 11) & 0xFF);
    // "{ "a": [[[[...": nested far beyond what the JSON reader takes.
    const std::string deep = good.substr(0, 80) + dsfix::Base64("{ \"a\": " + std::string(200, '[') + " }");
    struct Case {
        const char* what;
        std::string bytes;
        bool loads;
    };
    const std::vector<Case> cases = {
        {"key altered", altered, false},
        {"shorter than the key", good.substr(0, 79), false},
        {"the key alone", good.substr(0, 80), false},
        {"no terminating zero", noZero, true},
        {"a body that is not base64", badBody, false},
        {"a body that is not JSON", notJson, false},
        {"JSON that is not an object", jsonArray, false},
        {"random bytes after the key", junk, false},
        {"nesting beyond the JSON reader's depth", deep, false},
        {"a zero inside the body", good.substr(0, 90) + std::string(1, '\0') + good.substr(90), false},
    };
    // All cases go through the same path, each overwriting the file of the one before. The key at
    // the front is valid in most of them, so the load gets past it and has to judge the body.
    for (const Case& c : cases) {
        TempDir::Write(path, c.bytes);
        const std::string loaded = Call("ds_map_secure_load", {S(path.c_str())});
        if (c.loads)
            EXPECT_NE(loaded, "-1") << c.what;
        else
            EXPECT_EQ(loaded, "-1") << c.what;
    }
}

// A buffer of the kind over a copy of the bytes, standing at position.
int32_t BufferOf(const std::string& bytes, int32_t kind, int32_t position)
{
    // The extra byte keeps the allocation from being empty for empty input; it is not counted in
    // the buffer's size. The block is handed to the buffer and not freed here, so callers only
    // free the buffer.
    auto* memory = static_cast<uint8_t*>(QV_ALLOC(bytes.size() + 1, false));
    std::memcpy(memory, bytes.data(), bytes.size());
    const int32_t id = Buffer_CreateFromMemory(memory, static_cast<int32_t>(bytes.size()), true, kind, 1);
    Buffer_Get(id)->Seek(buffer_seek_start, position);
    return id;
}

TEST_F(SecureMap, ABufferHoldsTheFileFormAndReadsBackTheNestedMap)
{
    FillMap();
    const std::string path = File("save.dat");
    Call("ds_map_secure_save", {R(0), S(path.c_str())});
    const std::string file = TempDir::Read(path);
    // Data before and after the stored form: it goes in at the position, and what follows it
    // does not run into its text.
    const int32_t b = Buffer_Create(1, buffer_grow, 1);
    // The four bytes move the position to 4, which is where the save then puts the stored form.
    Buffer_WriteBytesById(b, "head", 4);
    EXPECT_EQ(Call("ds_map_secure_save_buffer", {R(0), R(b)}), "0");
    // These four letters are also valid in Base64. A load that ran past the closing zero would
    // take them into the body, so unlike in a file the zero matters here.
    Buffer_WriteBytesById(b, "QUJD", 4);
    IBuffer* buffer = Buffer_Get(b);
    // The sum shows that the buffer gets exactly the bytes of the file, closing zero included,
    // between the 4 bytes before and the 4 after.
    ASSERT_EQ(buffer->m_UsedSize, static_cast<int32_t>(4 + file.size() + 4));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer->m_pData) + 4, file.size()), file);

    // Writing left the position behind the last byte, and a load reads from the current position,
    // so it is set back to the key's start.
    buffer->Seek(buffer_seek_start, 4);
    const int32_t id = Id("ds_map_secure_load_buffer", {R(b)});
    ASSERT_GE(id, 0);
    const double m = id;
    RunSteps({
        {"ds_map_size", {R(m)}, "6"},
        {"ds_map_find_value", {R(m), S("name")}, "'hero'"},
        {"ds_map_find_value", {R(m), S("big")}, "i64 9007199254740993"},
        {"ds_map_is_map", {R(m), S("nested")}, "true"},
        {"ds_map_is_list", {R(m), S("items")}, "true"},
    });
    const int32_t nested = Id("ds_map_find_value", {R(m), S("nested")});
    EXPECT_EQ(Call("ds_map_find_value", {R(nested), S("inner")}), "'yes'");
    const int32_t items = Id("ds_map_find_value", {R(m), S("items")});
    EXPECT_EQ(Call("ds_list_find_value", {R(items), R(1)}), "'two'");

    // A wrap buffer takes the stored form across its end and reads it back from there.
    const int32_t wrap = Buffer_Create(static_cast<int32_t>(file.size()), buffer_wrap, 1);
    Buffer_Get(wrap)->Seek(buffer_seek_start, 30);
    EXPECT_EQ(Call("ds_map_secure_save_buffer", {R(0), R(wrap)}), "0");
    Buffer_Get(wrap)->Seek(buffer_seek_start, 30);
    const int32_t fromWrap = Id("ds_map_secure_load_buffer", {R(wrap)});
    ASSERT_GE(fromWrap, 0);
    EXPECT_EQ(Call("ds_map_find_value", {R(fromWrap), S("name")}), "'hero'");
    // A bad buffer id raises the buffers' own error on saving and loads as -1.
    EXPECT_EQ(Call("ds_map_secure_save_buffer", {R(0), R(99)}), "error: Illegal Buffer Index 99");
    EXPECT_EQ(Call("ds_map_secure_load_buffer", {R(99)}), "-1");
    Buffer_FreeAll();
}

TEST_F(SecureMap, DamagedOrForeignBuffersLoadAsMinusOne)
{
    FillMap();
    const std::string path = File("save.dat");
    Call("ds_map_secure_save", {R(0), S(path.c_str())});
    const std::string good = TempDir::Read(path);
    // The foreign bytes are made by saving the same map under the other machine's name. The name
    // is then put back, so that the loads below run as the first machine.
    g_machine = "machine-b";
    Call("ds_map_secure_save", {R(0), S(path.c_str())});
    const std::string foreign = TempDir::Read(path);
    g_machine = "machine-a";
    std::string altered = good;
    // One digit in the middle of the key is swapped for another hexadecimal digit, so the key
    // still looks well formed and only the comparison can refuse it.
    altered[40] = altered[40] == 'a' ? 'b' : 'a';
    std::string junk = good.substr(0, 80);
    for (int i = 0; i < 300; ++i) junk += static_cast<char>((i * 73 + 11) & 0xFF);
    struct Case {
        const char* what;
        std::string bytes;
        int32_t kind;
        int32_t position;
        bool loads;
    };
    // The position matters as much as the bytes: starting at 1 shifts the key by one character,
    // and starting at the end leaves nothing to read. The buffer kind varies because a wrap buffer
    // has no natural end, so a load from one must stop by itself on data without a usable key.
    const std::vector<Case> cases = {
        {"this machine's buffer", good, buffer_fixed, 0, true},
        {"the same in a fast buffer", good, buffer_fast, 0, true},
        {"another machine's buffer", foreign, buffer_fixed, 0, false},
        {"the key altered", altered, buffer_grow, 0, false},
        {"read from past the key's start", good, buffer_fixed, 1, false},
        {"the position at the end", good, buffer_fixed, static_cast<int32_t>(good.size()), false},
        {"shorter than the key", good.substr(0, 79), buffer_fixed, 0, false},
        {"the key alone", good.substr(0, 80), buffer_fixed, 0, false},
        {"a body that is not JSON", good.substr(0, 80) + dsfix::Base64("not json"), buffer_fixed, 0, false},
        {"random bytes after the key", junk, buffer_grow, 0, false},
        {"random bytes after the key, wrapping", junk, buffer_wrap, 7, false},
        {"nothing but zeros", std::string(200, '\0'), buffer_wrap, 0, false},
    };
    for (const Case& c : cases) {
        const int32_t b = BufferOf(c.bytes, c.kind, c.position);
        const std::string loaded = Call("ds_map_secure_load_buffer", {R(b)});
        if (c.loads)
            EXPECT_NE(loaded, "-1") << c.what;
        else
            EXPECT_EQ(loaded, "-1") << c.what;
        // The buffer is freed in each pass, whether or not the load worked, so a case does not
        // depend on those before it.
        Buffer_Free(b);
    }
}

}  // namespace
