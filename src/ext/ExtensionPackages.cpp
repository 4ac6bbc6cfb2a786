// The extension packages: the "EXTN" reader, the preparation into native-call definitions, the
// call entry of call indices above 500000 and the files' initialisation and finalisation runs.
#include "ext/ExtensionPackages.h"

#include <cstdio>
#include <cstring>

#include "ext/ExternalCalls.h"
#include "ext/ExtBuiltins.h"
#include "platform/Console.h"
#include "platform/DataReader.h"
#include "platform/MemoryManager.h"
#include "platform/Random.h"
#include "value/Instance.h"
#include "value/RValue.h"
#include "vm/RuntimeError.h"
#include "vm/ScriptTable.h"

namespace {

// The engine's own package: never defined, called, searched or run.
constexpr const char* kEnginePackage = "PalvexGames";

// Slots keep the order and number of the chunk's list, so a slot can be null: an offset of 0
// leaves it null, and so does the removal of the engine's package in Extension_Prepare. A walk
// that reads packages has to test for that.
struct PackageTable {
    CExtensionPackage** slots = nullptr;
    int32_t count = 0;
};
PackageTable g_packages;

// Two parallel arrays indexed by function id, each largestId + 1 entries long. While they are
// null, largestId is 0, so id 0 passes the range test and readers must test the pointer as well.
struct ExtensionCallTables {
    int32_t* definition = nullptr;
    int32_t* kind = nullptr;
    int32_t largestId = 0;
};
ExtensionCallTables g_tables;


// Makes an array of pointers, or null for a count of 0. Extension_Load never writes the slots it
// skips, so the entries have to start as null pointers.
template <typename T>
T** NewArray(int32_t count)
{
    if (count <= 0) return nullptr;
    return static_cast<T**>(QV_ALLOC(static_cast<size_t>(count) * sizeof(T*), true));
}

// Deletes the items, then the array itself. Null items are fine, since delete ignores them, but
// count must not exceed the number of entries the array was made with.
template <typename T>
void DeleteArray(T** items, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) delete items[i];
    QV_FREE(items);
}

// The reads follow the order of the fields in the record and can't be rearranged. Whether they
// succeeded is asked once, after the last one.
bool ReadFunction(DataReader& r, CExtensionFunction* f)
{
    f->name = Ext_CopyText(r.ReadString());
    f->id = r.ReadI32();
    f->kind = r.ReadI32();
    f->returnKind = r.ReadI32();
    f->externalName = Ext_CopyText(r.ReadString());
    const uint32_t count = r.ReadCount(4);
    f->argumentCount = static_cast<int32_t>(count);
    for (uint32_t i = 0; i < count; ++i) {
        // A kind is read even when there is no room for it. The seventeenth and later ones are
        // dropped, but argumentCount keeps the full number, so DLL_Define can refuse the function
        // for having more than 16.
        const int32_t kind = r.ReadI32();
        if (i < static_cast<uint32_t>(kExtensionArgumentKinds)) f->argumentKinds[i] = kind;
    }
    return r.Ok();
}

// On false the file is left half filled. Its package still owns it, and Extension_Load then frees
// the whole table.
bool ReadFile(DataReader& r, CExtensionFile* file)
{
    file->fileName = Ext_CopyText(r.ReadString());
    // In the record the finalisation name comes before the initialisation name.
    file->finalName = Ext_CopyText(r.ReadString());
    file->initName = Ext_CopyText(r.ReadString());
    file->kind = r.ReadI32();
    const uint32_t count = r.ReadCount(4);
    if (!r.Ok()) return false;
    file->functions = NewArray<CExtensionFunction>(static_cast<int32_t>(count));
    file->functionCount = static_cast<int32_t>(count);
    // All entries exist before the first record is read, so the array agrees with functionCount
    // and the destructor can run after a failure at any record.
    for (uint32_t i = 0; i < count; ++i) file->functions[i] = new CExtensionFunction();
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t offset = r.ReadU32();
        // The record gets a reader of its own, so reading it doesn't move r off the list of
        // offsets. An offset of 0 is damage here, while ReadPackage and Extension_Load take it as
        // an empty entry.
        DataReader record = r.From(offset);
        if (!r.Ok() || offset == 0 || !ReadFunction(record, file->functions[i])) return false;
    }
    return true;
}

bool ReadPackage(DataReader& r, CExtensionPackage* package)
{
    // A package without a name of its own keeps the drawn one.
    if (const char* name = r.ReadString(); name != nullptr) {
        QV_FREE(package->name);
        package->name = Ext_CopyText(name);
    }
    package->secondText = Ext_CopyText(r.ReadString());
    package->thirdText = Ext_CopyText(r.ReadString());
    const uint32_t count = r.ReadCount(4);
    if (!r.Ok()) return false;
    package->files = NewArray<CExtensionFile>(static_cast<int32_t>(count));
    package->fileCount = static_cast<int32_t>(count);
    for (uint32_t i = 0; i < count; ++i) package->files[i] = new CExtensionFile();
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t offset = r.ReadU32();
        if (!r.Ok()) return false;
        // The file object stays with its defaults, no names and no functions, so walks over the
        // files need no null test.
        if (offset == 0) continue;
        DataReader record = r.From(offset);
        if (!ReadFile(record, package->files[i])) return false;
    }
    return true;
}

void FreeTables()
{
    QV_FREE(g_tables.definition);
    QV_FREE(g_tables.kind);
    g_tables = ExtensionCallTables{};
}

// An exact, case-sensitive match; a null name matches nothing.
bool NameIs(const char* name, const char* wanted) { return name != nullptr && std::strcmp(name, wanted) == 0; }

// Visits the functions in package, file and function order. A visitor that returns false ends the
// whole walk, not just the current file; Extension_FindIdByName uses this to stop at the first
// match.
template <typename Visit>
void ForEachFunction(Visit visit)
{
    for (int32_t p = 0; p < g_packages.count; ++p) {
        CExtensionPackage* package = g_packages.slots[p];
        if (package == nullptr) continue;
        for (int32_t f = 0; f < package->fileCount; ++f) {
            CExtensionFile* file = package->files[f];
            for (int32_t i = 0; i < file->functionCount; ++i)
                if (!visit(package, file, file->functions[i])) return;
        }
    }
}

// One file's initialisation or finalisation function: the script "qvl_Script_<name>" when there
// is one, else the package's extension function of that name.
bool RunFileFunction(CExtensionPackage* package, const char* name, const char* missing)
{
    // A temporary instance for the script to run on, passed for both instance arguments. Drop
    // deletes it on every way out, the error returns included.
    auto* instance = new CInstance(0.0f, 0.0f, 0, 0, false);
    struct Drop {
        CInstance* instance;
        ~Drop() { delete instance; }
    } drop{instance};
    char scriptName[1024];
    std::snprintf(scriptName, sizeof scriptName, "qvl_Script_%s", name);
    const int32_t script = Script_FindByName(scriptName);
    if (script >= 0) {
        RValue result;
        RValue_InitUndefined(&result);
        const bool ok = Script_Perform(script, instance, instance, 0, &result, nullptr);
        RValue_Release(&result);
        if (!ok) {
            VM_Error("%s", Code_GetLastErrorText());
            return false;
        }
        return true;
    }
    // Only the file's own package is searched, so a function of the same name in another package
    // isn't picked up.
    for (int32_t f = 0; f < package->fileCount; ++f) {
        CExtensionFile* file = package->files[f];
        for (int32_t i = 0; i < file->functionCount; ++i) {
            const CExtensionFunction* function = file->functions[i];
            if (!NameIs(function->name, name)) continue;
            RValue result;
            RValue_InitUndefined(&result);
            Extension_Call(function->id, 0, nullptr, &result);
            RValue_Release(&result);
            return true;
        }
    }
    char message[1024];
    // The parameter missing is a format with one %s for the name. The finished message is then
    // passed through "%s", so a percent sign in the name isn't read as a format.
    std::snprintf(message, sizeof message, missing, name);
    VM_Error("%s", message);
    return false;
}

// Goes through the files in load order and stops at the first failure, so the files after it
// aren't run.
bool RunFileFunctions(bool initialisation)
{
    for (int32_t p = 0; p < g_packages.count; ++p) {
        CExtensionPackage* package = g_packages.slots[p];
        if (package == nullptr) continue;
        for (int32_t f = 0; f < package->fileCount; ++f) {
            const CExtensionFile* file = package->files[f];
            const char* name = initialisation ? file->initName : file->finalName;
            if (name == nullptr || name[0] == '\0') continue;
            if (!RunFileFunction(package, name,
                                 initialisation ? "Could not locate initialization function %s"
                                                : "Could not locate finalization function %s"))
                return false;
        }
    }
    return true;
}

}  // namespace

CExtensionConstant::~CExtensionConstant()
{
    QV_FREE(name);
    QV_FREE(value);
}

CExtensionFunction::CExtensionFunction()
{
    // 2 is a number. ReadFunction overwrites just the kinds the record lists, so the others stay
    // numbers, which is also what ArgumentKind reports beyond the array.
    for (int32_t& kind : argumentKinds) kind = 2;
}

CExtensionFunction::~CExtensionFunction()
{
    QV_FREE(name);
    QV_FREE(externalName);
}

CExtensionFile::~CExtensionFile()
{
    QV_FREE(fileName);
    QV_FREE(initName);
    QV_FREE(finalName);
    DeleteArray(functions, functionCount);
    DeleteArray(constants, constantCount);
}

// Draws once per package object, even when ReadPackage replaces the name right afterwards. An
// added or dropped draw would shift the random numbers the game gets later.
CExtensionPackage::CExtensionPackage()
{
    char text[32];
    std::snprintf(text, sizeof text, "temp%u", Random_Below(999));
    name = Ext_CopyText(text);
}

CExtensionPackage::~CExtensionPackage()
{
    QV_FREE(name);
    QV_FREE(secondText);
    QV_FREE(thirdText);
    DeleteArray(files, fileCount);
}

bool Extension_Load(const uint8_t* body, int64_t size, const uint8_t* image, int64_t imageSize)
{
    Extension_Free();
    const DataReader file(image, imageSize);
    DataReader r = body != nullptr && image != nullptr ? file.Window(body - image, size) : DataReader();
    const uint32_t count = r.ReadCount(4);
    // An absent or empty chunk is no damage: the table stays empty and the load succeeds. With a
    // body of some size, an unreadable count is a failure.
    if (!r.Ok()) return body == nullptr || size <= 0;
    g_packages.slots = NewArray<CExtensionPackage>(static_cast<int32_t>(count));
    g_packages.count = static_cast<int32_t>(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t offset = r.ReadU32();
        if (offset == 0) continue;
        auto* package = new CExtensionPackage();
        // Stored before it is read, so Extension_Free also releases a package whose reading broke
        // off halfway.
        g_packages.slots[i] = package;
        DataReader record = r.From(offset);
        if (!r.Ok() || !ReadPackage(record, package)) {
            Extension_Free();
            return false;
        }
    }
    return true;
}

// Has to run after Extension_Load and before any call, since Extension_Call refuses every id until
// the tables exist. The first walk finds the size of the tables; the second defines the functions
// and files each index under its id.
int Extension_Prepare()
{
    for (int32_t p = 0; p < g_packages.count; ++p) {
        CExtensionPackage* package = g_packages.slots[p];
        if (package != nullptr && NameIs(package->name, kEnginePackage)) {
            // Removed before the ids are counted, so its functions neither enlarge the tables nor
            // get defined. The slot becomes null and the other packages keep their positions.
            delete package;
            g_packages.slots[p] = nullptr;
        }
    }
    FreeTables();
    int32_t largest = 0;
    ForEachFunction([&](CExtensionPackage*, CExtensionFile*, CExtensionFunction* f) {
        // Negative ids never exceed the starting 0, and ids above the limit don't count; the
        // second walk reports both. With the ids 3, 12 and -5, largest is 12 and the tables get 13
        // entries.
        if (f->id > largest && f->id <= kExtensionLargestId) largest = f->id;
        return true;
    });
    const size_t entries = static_cast<size_t>(largest) + 1;
    g_tables.largestId = largest;
    g_tables.definition = static_cast<int32_t*>(QV_ALLOC(entries * sizeof(int32_t), false));
    g_tables.kind = static_cast<int32_t*>(QV_ALLOC(entries * sizeof(int32_t), false));
    // -1 marks an id without a function; Extension_Call accepts only kind 0.
    for (size_t i = 0; i < entries; ++i) g_tables.definition[i] = g_tables.kind[i] = -1;
    ForEachFunction([&](CExtensionPackage* package, CExtensionFile* file, CExtensionFunction* f) {
        f->package = package;
        if (f->id < 0 || f->id > kExtensionLargestId) {
            DebugConsole->Output("Extension function %s has an id out of range (%d)\n", f->name != nullptr ? f->name : "",
                                 f->id);
            return true;
        }
        bool isText[kExtensionArgumentKinds];
        for (int32_t i = 0; i < kExtensionArgumentKinds; ++i) isText[i] = f->argumentKinds[i] == 1;
        // A count above 16 is refused by DLL_Define before it reads any kind.
        const int32_t index = DLL_Define(file->fileName != nullptr ? file->fileName : "",
                                         f->externalName != nullptr ? f->externalName : "", 0, f->argumentCount, isText,
                                         f->returnKind == 1);
        // The index is -1 when DLL_Define refused the function. The kind is 0 all the same, so
        // Extension_Call accepts the id and External_Call answers 0. When two functions share an
        // id, the later one takes the entry.
        g_tables.definition[f->id] = index;
        g_tables.kind[f->id] = 0;
        return true;
    });
    return 1;
}

int32_t Extension_FindIdByName(const char* name)
{
    int32_t found = -1;
    if (name == nullptr) return found;
    ForEachFunction([&](CExtensionPackage*, CExtensionFile*, CExtensionFunction* f) {
        if (!NameIs(f->name, name)) return true;
        found = f->id;
        return false;
    });
    return found;
}

// False means that the id has no entry, and result is left untouched. True means that the call was
// handed on, whatever came of it. The result must be initialised beforehand, because External_Call
// releases it first.
bool Extension_Call(int32_t id, int32_t argc, RValue* args, RValue* result)
{
    if (id < 0 || id > g_tables.largestId || g_tables.kind == nullptr || g_tables.kind[id] != 0) return false;
    External_Call(g_tables.definition[id], argc, args, result);
    return true;
}

bool Extension_RunInitFunctions() { return RunFileFunctions(true); }
bool Extension_RunFinalFunctions() { return RunFileFunctions(false); }

// The native definitions aren't touched here; they stay in their own table until
// DLL_FreeDefinitions.
void Extension_Free()
{
    DeleteArray(g_packages.slots, g_packages.count);
    g_packages = PackageTable{};
    FreeTables();
}

int32_t Extension_PackageCount() { return g_packages.count; }
const CExtensionPackage* Extension_Package(int32_t slot)
{
    return slot >= 0 && slot < g_packages.count ? g_packages.slots[slot] : nullptr;
}
int32_t Extension_LargestId() { return g_tables.largestId; }
// -1 also comes back for an id inside the tables that has no function or whose definition was
// refused.
int32_t Extension_DefinitionOf(int32_t id)
{
    return g_tables.definition != nullptr && id >= 0 && id <= g_tables.largestId ? g_tables.definition[id] : -1;
}
int32_t Extension_CallKindOf(int32_t id)
{
    return g_tables.kind != nullptr && id >= 0 && id <= g_tables.largestId ? g_tables.kind[id] : -1;
}
