// Native libraries over dlopen, their functions over the typed call shapes, and the four engine
// entry points handed to a library's "RegisterCallbacks" export.
#include "ext/ExternalCalls.h"

#include <dlfcn.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "data/DsMap.h"
#include "data/DsServices.h"
#include "data/Files.h"
#include "ext/CallShapes.h"
#include "ext/ExtBuiltins.h"
#include "platform/Console.h"
#include "platform/HookRegistry.h"
#include "platform/MemoryManager.h"
#include "value/Arguments.h"
#include "value/RValue.h"


namespace {

const HookTable kExternalCallbackServices("ExternalCallbackServices", {QV_REQUIRED_HOOK(g_ExternalCallbackServices, postMapEvent)});

constexpr int32_t kPathLimit = 1024;

// An entry's position is the index that callers keep, so entries are only appended until
// DLL_FreeDefinitions drops them all. Each definition is allocated by itself, so growing the array
// moves the pointers and not the definitions.
struct DefinitionTable {
    DllFunctionDef** entries = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
};
DefinitionTable g_definitions;


// ---- the engine's entry points ----

void PostMapEvent(int32_t mapId, int32_t eventNumber)
{
    if (g_ExternalCallbackServices.postMapEvent != nullptr) {
        g_ExternalCallbackServices.postMapEvent(mapId, eventNumber);
        return;
    }
    // Without a hook nobody takes over the map, so it is destroyed here instead of being left
    // behind.
    DsMap_DestroyId(mapId);
}

// count triples of (key text, double, value text): a value text that is not null makes the
// entry a text, else a number.
int32_t CreateMapWithPairs(int32_t count, ...)
{
    constexpr int32_t kMostPairs = 4096;
    if (count < 0) count = 0;
    // Bounds how many triples a wrong count can make the loop read: -3 becomes 0 and 5000 becomes
    // 4096.
    if (count > kMostPairs) count = kMostPairs;
    const int32_t id = DsMap_CreateWithPairs(0, nullptr, nullptr, nullptr);
    va_list list;
    va_start(list, count);
    for (int32_t i = 0; i < count; ++i) {
        // All three values are taken before the key is tested, because a skipped triple must still
        // be stepped over. The caller has to pass a real double in second place, as va_arg can't
        // convert an int. With count 2, ("hp", 5.0, null) adds the number 5 and ("state", 0.0,
        // "idle") adds a text.
        const char* key = va_arg(list, const char*);
        const double real = va_arg(list, double);
        const char* text = va_arg(list, const char*);
        if (key == nullptr) continue;
        if (text != nullptr) {
            DsMap_AddString(id, key, text);
        } else {
            DsMap_AddReal(id, key, real);
        }
    }
    va_end(list);
    return id;
}

void AddReal(int32_t mapId, const char* key, double value)
{
    if (key != nullptr) DsMap_AddReal(mapId, key, value);
}

void AddString(int32_t mapId, const char* key, const char* value)
{
    // Unlike in CreateMapWithPairs, a null value doesn't turn the entry into a number: it is
    // stored as an empty text.
    if (key != nullptr) DsMap_AddString(mapId, key, value != nullptr ? value : "");
}

using RegisterCallbacksFunction = void (*)(void (*)(int32_t, int32_t), int32_t (*)(int32_t, ...),
                                           void (*)(int32_t, const char*, double), void (*)(int32_t, const char*, const char*));

// ---- loading ----

// Where a library name is looked for. The game's own files come first: the save area is
// written by the game, so a library placed there must not shadow the one that shipped with it.
std::string ResolveLibrary(const char* name)
{
    char path[kPathLimit];
    if (File_ExistsInSandbox(name) && LoadSave_BundlePath(path, sizeof path, name) && path[0] != '\0') return path;
    if (LoadSave_SaveFileExists(name) && LoadSave_SavePath(path, sizeof path, name) && path[0] != '\0') return path;
    // Found in neither place, the name goes back unchanged, and dlopen searches the system's
    // library directories for a name without a slash.
    return name;
}

// Loads the resolved path; when that fails and the name holds a '.', the variants of its base
// name in the library's folder (or the game's when the path names none).
void* LoadLibrary(const std::string& path, const char* name, std::string* failure)
{
    // RTLD_NOW resolves the symbols during loading, so a library with a missing function fails
    // here and not in the middle of a call. RTLD_LOCAL keeps its symbols from being used by
    // libraries loaded later.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module != nullptr) return module;
    // Fetched at once, since later dl calls can replace the text. The caller thus gets the reason
    // for the resolved path, not for the variants.
    const char* error = dlerror();
    *failure = error != nullptr ? error : "";
    // The base name is the file name up to its first '.'.
    const char* file = std::strrchr(name, '/');
    file = file != nullptr ? file + 1 : name;
    const char* dot = std::strchr(file, '.');
    if (dot == nullptr) return nullptr;
    // For the name "ext/sound.v2.dll" the base is "sound". The folder is cut from the resolved
    // path, not from the name.
    const std::string base(file, static_cast<size_t>(dot - file));
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash != std::string::npos ? path.substr(0, slash + 1) : LoadSave_GameFolder();
    static const char* const kVariants[] = {"%s.so", "lib%s.so", "%s_x64.so", "lib%s_x64.so", "%s_arm.so",
                                            "lib%s_arm.so", "%s_arm64.so", "lib%s_arm64.so"};
    // The base "sound" gives sound.so, libsound.so, sound_x64.so and so on; the first one that
    // loads wins.
    for (const char* variant : kVariants) {
        char variantName[kPathLimit];
        std::snprintf(variantName, sizeof variantName, variant, base.c_str());
        const std::string candidate = folder + variantName;
        if (candidate.size() >= static_cast<size_t>(kPathLimit)) continue;
        module = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module != nullptr) return module;
    }
    return nullptr;
}

// Lets the definitions of one library share a single handle. The search starts at the newest entry
// because after DLL_Free the older ones hold null, while those made since then hold the reloaded
// module. A null answer makes DLL_Define load the library again.
void* FindLoadedModule(const std::string& path)
{
    for (int32_t i = g_definitions.count - 1; i >= 0; --i) {
        const DllFunctionDef* d = g_definitions.entries[i];
        if (std::strcmp(d->libraryPath, path.c_str()) == 0) return d->module;
    }
    return nullptr;
}

// Makes sure one more entry fits, adding five at a time: at count 5 and capacity 5 the array grows
// to 10. It has to run before DLL_Define stores its entry.
void Grow()
{
    if (g_definitions.count < g_definitions.capacity) return;
    const int32_t capacity = g_definitions.count + 5;
    g_definitions.entries = static_cast<DllFunctionDef**>(
        QV_REALLOC(g_definitions.entries, static_cast<size_t>(capacity) * sizeof(DllFunctionDef*)));
    g_definitions.capacity = capacity;
}

// Releases the memory only. The handle may be shared with other definitions, so closing it is left
// to DLL_Free.
void FreeDefinition(DllFunctionDef* d)
{
    QV_FREE(d->libraryPath);
    QV_FREE(d->functionName);
    QV_FREE(d);
}

// ---- calling ----

void CallThroughShape(const DllFunctionDef& d, const double* reals, const char* const* texts, RValue* result)
{
    // The result keeps the 0 that External_Call put there.
    if (External_Disabled) return;
    const callshapes::ShapeFunction shape = callshapes::ShapeFor(d.argumentCount, d.argumentKinds, d.resultKind);
    // There is no shape for more than 4 arguments with a text among them; DLL_Define refuses such
    // functions beforehand.
    if (shape == nullptr) return;
    callshapes::NativeResult out;
    shape(d.entry, reals, texts, &out);
    // The shape wrote just one of the two fields of out. The result kind that chose the shape also
    // tells which one.
    if (d.resultKind == 1) {
        if (out.text != nullptr) {
            RValue_SetString(result, out.text);
        } else {
            // A null pointer from the library becomes a string value without a string object. The
            // old value is released before its pointer is overwritten.
            RValue_Release(result);
            result->pRefString = nullptr;
            result->flags = 0;
            result->kind = VALUE_STRING;
        }
    } else {
        RValue_Release(result);
        RValue_InitReal(result, out.real);
    }
}

}  // namespace

// SysV x86-64 has one convention: the cdecl and stdcall members call alike.
void DLL_CallMixedCdecl(const DllFunctionDef& d, const double* reals, const char* const* texts, RValue* result)
{
    CallThroughShape(d, reals, texts, result);
}
void DLL_CallRealsCdecl(const DllFunctionDef& d, const double* reals, RValue* result)
{
    // The number-only shapes don't read the texts, so null will do. The result may still be a
    // text.
    CallThroughShape(d, reals, nullptr, result);
}
void DLL_CallMixedStdcall(const DllFunctionDef& d, const double* reals, const char* const* texts, RValue* result)
{
    CallThroughShape(d, reals, texts, result);
}
void DLL_CallRealsStdcall(const DllFunctionDef& d, const double* reals, RValue* result)
{
    CallThroughShape(d, reals, nullptr, result);
}

// Packs the signature into decimal digits, 1 for a number and 2 for a text, with the result in the
// ones place and the arguments in the places above it, the first in the tens. A number and a text
// that return a text give 2 + 10 + 200 = 212. Arguments after the fourth aren't encoded.
int32_t DllCallKindCode(int32_t argumentCount, const int32_t* argumentKinds, int32_t resultKind)
{
    int32_t code = resultKind == 1 ? 2 : 1;
    int32_t place = 10;
    for (int32_t i = 0; i < argumentCount && i < kDllMixedMaxArguments; ++i, place *= 10)
        code += (argumentKinds[i] == 1 ? 2 : 1) * place;
    return code;
}

// Returns the index of the new definition, or -1 with no definition added. A null argumentIsText
// means that all arguments are numbers; otherwise it must hold argumentCount entries.
int32_t DLL_Define(const char* library, const char* function, int32_t, int32_t argumentCount, const bool* argumentIsText,
                   bool resultIsText)
{
    if (library == nullptr) library = "";
    if (function == nullptr) function = "";
    if (argumentCount > kDllMaxArguments) {
        DebugConsole->Output("ERROR :: DLL_Define :: function %s has too many parameters (limit 16) - has %d\n", function,
                             argumentCount);
        return -1;
    }
    // A negative count, such as the -1 a CExtensionFunction starts with, means no arguments.
    if (argumentCount < 0) argumentCount = 0;
    if (argumentCount > kDllMixedMaxArguments) {
        for (int32_t i = 0; i < argumentCount; ++i) {
            if (argumentIsText != nullptr && argumentIsText[i]) {
                DebugConsole->Output(
                    "ERROR :: DLL_Define :: function %s has more than 4 parameters and they are not all numbers\n", function);
                return -1;
            }
        }
    }
    // From here on the resolved path identifies the library, even when LoadLibrary ends up taking
    // a variant. Two names that resolve to the same path share one module.
    const std::string path = ResolveLibrary(library);
    if (path.size() >= static_cast<size_t>(kPathLimit)) {
        OutputConsole->Output("LoadLibraryW %s failed with error code %d\n", path.c_str(), 0);
        return -1;
    }
    void* module = FindLoadedModule(path);
    if (module == nullptr) {
        std::string failure;
        module = LoadLibrary(path, library, &failure);
        if (module == nullptr) {
            // dlopen has no error number: 0 stands for it, and its text follows on the debug console.
            OutputConsole->Output("LoadLibraryW %s failed with error code %d\n", path.c_str(), 0);
            if (!failure.empty()) DebugConsole->Output("%s\n", failure.c_str());
            return -1;
        }
    }
    int32_t decorated = 0;
    void* entry = dlsym(module, function);
    if (entry == nullptr) {
        // The second try is the 32-bit stdcall form of the name, whose suffix counts the argument
        // bytes: 4 for a pointer, 8 for a double. "Play" with a text and a number becomes
        // "_Play@12".
        int32_t bytes = 0;
        for (int32_t i = 0; i < argumentCount; ++i) bytes += argumentIsText != nullptr && argumentIsText[i] ? 4 : 8;
        char name[kPathLimit];
        std::snprintf(name, sizeof name, "_%s@%d", function, bytes);
        entry = dlsym(module, name);
        decorated = 1;
    }
    if (entry == nullptr) return -1;
    Grow();
    auto* d = static_cast<DllFunctionDef*>(QV_ALLOC(sizeof(DllFunctionDef), true));
    d->libraryPath = Ext_CopyText(path.c_str());
    d->module = module;
    d->functionName = Ext_CopyText(function);
    d->entry = entry;
    d->decorated = decorated;
    d->argumentCount = argumentCount;
    // The kinds here are 1 for a text and 0 for a number, unlike the extension data, where a
    // number is 2.
    for (int32_t i = 0; i < argumentCount; ++i) d->argumentKinds[i] = argumentIsText != nullptr && argumentIsText[i] ? 1 : 0;
    d->resultKind = resultIsText ? 1 : 0;
    const int32_t index = g_definitions.count;
    g_definitions.entries[index] = d;
    g_definitions.count = index + 1;
    // A function whose name contains this text is called as soon as it is defined. The library
    // receives the four pointers by position, so their order and signatures must stay as they are.
    if (std::strstr(function, "RegisterCallbacks") != nullptr)
        reinterpret_cast<RegisterCallbacksFunction>(entry)(PostMapEvent, CreateMapWithPairs, AddReal, AddString);
    return index;
}

// The result must be initialised on entry, because it is released first. It is then set to 0, so
// the early returns below leave a valid number.
void External_Call(int32_t index, int32_t argc, const RValue* args, RValue* result)
{
    RValue_Release(result);
    RValue_InitReal(result, 0.0);
    if (index < 0 || index >= g_definitions.count) return;
    const DllFunctionDef& d = *g_definitions.entries[index];
    // The shape passes exactly argumentCount values, so another argc is refused. A null module
    // means that DLL_Free closed the library, and entry may then point to unmapped code.
    if (argc != d.argumentCount || d.module == nullptr) return;
    // An argument goes into the array of its own kind, while the shape reads the array of the
    // defined kind. The zeroed arrays settle a mismatch: a string given for a number arrives as 0,
    // and a number given for a text arrives as a null pointer.
    double reals[kDllCallSlots] = {};
    const char* texts[kDllCallSlots] = {};
    for (int32_t i = 0; i < argc && i < kDllCallSlots; ++i) {
        const RValue& v = args[i];
        switch (v.Kind()) {
        case VALUE_REAL:
        case VALUE_INT32:
        case VALUE_INT64:
        case VALUE_BOOL: reals[i] = Arg_GetReal(args, argc, i); break;
        case VALUE_STRING: texts[i] = RValue_GetStringPtr(&v); break;
        case VALUE_PTR: texts[i] = static_cast<const char*>(v.ptr); break;
        default: break;
        }
    }
    if (d.argumentCount <= kDllMixedMaxArguments) {
        if (d.decorated != 0) {
            DLL_CallMixedStdcall(d, reals, texts, result);
        } else {
            DLL_CallMixedCdecl(d, reals, texts, result);
        }
    } else if (d.decorated != 0) {
        DLL_CallRealsStdcall(d, reals, result);
    } else {
        DLL_CallRealsCdecl(d, reals, result);
    }
}

// The library must be given as the resolved path that DLL_Define stored. Its definitions share a
// handle that was opened once, so it is closed once. All of them lose their module, which makes
// External_Call answer 0, but they keep their indices.
void DLL_Free(const char* library)
{
    if (library == nullptr) return;
    bool released = false;
    for (int32_t i = 0; i < g_definitions.count; ++i) {
        DllFunctionDef* d = g_definitions.entries[i];
        if (d->module == nullptr || std::strcmp(d->libraryPath, library) != 0) continue;
        if (!released) {
            dlclose(d->module);
            released = true;
        }
        d->module = nullptr;
    }
}

int32_t DLL_DefinitionCount() { return g_definitions.count; }

// The pointer stays valid until DLL_FreeDefinitions, as single definitions are never removed or
// moved.
const DllFunctionDef* DLL_Definition(int32_t index)
{
    return index >= 0 && index < g_definitions.count ? g_definitions.entries[index] : nullptr;
}

// Numbering starts again at 0 afterwards, so indices kept elsewhere, such as those in the
// extension call tables, no longer hold.
void DLL_FreeDefinitions()
{
    for (int32_t i = 0; i < g_definitions.count; ++i) FreeDefinition(g_definitions.entries[i]);
    QV_FREE(g_definitions.entries);
    g_definitions = DefinitionTable{};
}
