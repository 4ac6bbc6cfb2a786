/*
 * Lets scripts query and change files and folders, search for files, take path texts apart and
 * reach parameters, environment variables, archives and CSV files. File names pass through
 * FileNameArg and are then mapped to the save area or the bundle: lookups consider both, while
 * deleting, renaming, copying and creating act on the save area only. The one state kept between
 * calls is g_find, which file_find_first fills, file_find_next steps through and file_find_close
 * empties. Texts handed over by the platform functions are freed here once their contents are in
 * the result.
 */
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "data/BuiltinRows.h"
#include "data/FileGroup.h"
#include "data/Files.h"
#include "data/Parameters.h"
#include "platform/Console.h"
#include "platform/Csv.h"
#include "platform/FileSystem.h"
#include "platform/MemoryManager.h"
#include "value/Arguments.h"
#include "vm/BuiltinTable.h"
#include "vm/RuntimeError.h"

namespace {

// The state of the one file search.
struct FileFindList {
    // Position in names of the entry last returned; it may run past the end.
    int32_t index = 0;
    std::vector<std::string> names;
    // Set once file_find_first has a match; until then file_find_next answers the empty text.
    bool found = false;

    // Collects the matches of both areas into one list. A name present in the save area and in the
    // bundle appears once, at the place where it was first found.
    void Add(const char* name)
    {
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return;
        if (std::find(names.begin(), names.end(), name) != names.end()) return;
        names.emplace_back(name);
    }
};
// There is a single search for the whole program, so starting another one discards the names of
// the first, even in nested script loops.
FileFindList g_find;

// A text result taken from a memory-manager text, which is freed.
void SetOwnedText(RValue* result, char* text)
{
    // The text has to reach the result before it is freed; the caller must not use the pointer
    // afterwards.
    Result_Text(result, text);
    QV_FREE(text);
}

// The null test lets the callers pass on the answer of FileNameArg directly, so a refused name
// simply does not exist.
bool InSave(const char* name) { return name != nullptr && LoadSave_SaveFileExists(name); }
bool InBundle(const char* name) { return name != nullptr && File_ExistsInSandbox(name); }

// The mapping of a name that exists: save area first, then bundle; "" when neither has it.
std::string ExistingPath(const char* name)
{
    if (InSave(name)) return LoadSave_SavePathOf(name);
    if (InBundle(name)) return LoadSave_BundlePathOf(name);
    return {};
}

void F_FileExists(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    const char* name = FileNameArg(args, argc, 0);
    Result_Real(result, InBundle(name) || InSave(name) ? 1 : 0);
}

// Only the save area is touched. A name that exists only in the bundle gives 0, and after a
// deletion file_exists can still answer 1 because a bundled file of that name shows through again.
void F_FileDelete(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    Result_Real(result, 0);
    const char* name = FileNameArg(args, argc, 0);
    if (InSave(name)) Result_Real(result, LoadSave_DeleteSaveFile(name) ? 1 : 0);
}

void F_FileRename(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    const char* from = FileNameArg(args, argc, 0);
    const char* to = FileNameArg(args, argc, 1);
    // Bundled files cannot be renamed: the source has to be in the save area.
    if (!InSave(from) || to == nullptr) return;
    const std::string source = LoadSave_SavePathOf(from);
    const std::string target = LoadSave_SavePathOf(to);
    // An existing file under the new name is never replaced.
    Result_Real(result, !target.empty() && File_Rename(source.c_str(), target.c_str()) ? 1 : 0);
}

// Answers 0 for success and -1 for failure. The whole file is held in memory between reading and
// writing.
void F_FileCopy(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    Result_Real(result, -1);
    const char* from = FileNameArg(args, argc, 0);
    const char* to = FileNameArg(args, argc, 1);
    const std::string source = ExistingPath(from);
    const std::string target = LoadSave_SavePathOf(to);
    int64_t length = 0;
    uint8_t* bytes = LoadSave_ReadWholeFile(source.c_str(), &length);
    // Second attempt, by name instead of by path, for a bundled file that could not be read
    // through its path.
    if (bytes == nullptr && from != nullptr) bytes = LoadSave_ReadBundleFile(from, &length);
    if (bytes == nullptr) {
        DebugConsole->Output("Unable to open source file %s\n", from != nullptr ? from : "");
        return;
    }
    // The copy replaces the destination as a whole, so a failure leaves the old one.
    const bool written = !target.empty() && LoadSave_WriteFileAtomic(target.c_str(), bytes, length);
    // Freed before the outcome is tested, so the failure path does not leak the buffer.
    QV_FREE(bytes);
    if (!written) {
        DebugConsole->Output("Unable to open destination file %s\n", to != nullptr ? to : "");
        return;
    }
    Result_Real(result, 0);
}

void F_DirectoryExists(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    const char* name = FileNameArg(args, argc, 0);
    const std::string save = LoadSave_SavePathOf(name);
    const std::string bundle = LoadSave_BundlePathOf(name);
    // An empty mapping means the name was refused for that area and is not looked up. A folder in
    // either area is enough.
    const bool exists = (!save.empty() && File_DirectoryExists(save.c_str())) || (!bundle.empty() && File_DirectoryExists(bundle.c_str()));
    Result_Real(result, exists ? 1 : 0);
}

void F_DirectoryCreate(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    std::string path = LoadSave_SavePathOf(FileNameArg(args, argc, 0));
    // Paths of up to 1023 characters pass, which leaves room for the closing zero in 1024 bytes.
    // The string is not const because data() must give a writable pointer here.
    Result_Real(result, !path.empty() && path.size() < 1024 && File_CreateDirectory(path.data()) ? 1 : 0);
}

void F_DirectoryDestroy(RValue*, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    const std::string path = LoadSave_SavePathOf(FileNameArg(args, argc, 0));
    // A refused name maps to the empty path, which must not reach the deletion.
    if (!path.empty()) File_DeleteDirectory(path.c_str());
}

// Carries the script's attribute mask to TakeMatch through the user pointer of File_FindMatches.
struct FindFilter {
    uint32_t attributes;
};

// Decides for each name found whether it joins the list. Folders need the directory bit in the
// mask. Files are all taken when the mask is 0 or just the directory bit; otherwise they must
// share a bit with it inside 0x37. With a mask of 2, a file with bits 0x22 is taken and one with
// 0x20 is not.
void TakeMatch(void* user, const char* name, uint32_t bits)
{
    const uint32_t wanted = static_cast<const FindFilter*>(user)->attributes;
    const bool folder = (bits & kFileAttributeDirectory) != 0;
    const bool taken = folder ? (wanted & kFileAttributeDirectory) != 0
                              : wanted == 0 || wanted == kFileAttributeDirectory || (bits & wanted & 0x37) != 0;
    if (taken) g_find.Add(name);
}

void F_FileFindFirst(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // The old search ends even if the new mask is refused or matches nothing.
    g_find = FileFindList{};
    const char* mask = FileNameArg(args, argc, 0);
    FindFilter filter{static_cast<uint32_t>(Arg_GetInt32(args, argc, 1))};
    Result_Text(result, "");
    if (mask == nullptr) return;
    const std::string save = LoadSave_SavePathOf(mask);
    const std::string bundle = LoadSave_BundlePathOf(mask);
    // The save area is searched first, so its names lead the list and the bundle only adds those
    // not yet in it.
    if (!save.empty() && save.size() < 1024) File_FindMatches(save.c_str(), TakeMatch, &filter);
    if (!bundle.empty() && bundle.size() < 1024) File_FindMatches(bundle.c_str(), TakeMatch, &filter);
    if (g_find.names.empty()) return;
    g_find.found = true;
    Result_Text(result, g_find.names[0].c_str());
}

// With three names, file_find_first gives the first, two calls here give the others and every
// later call gives the empty text, as the index is then past the end.
void F_FileFindNext(RValue* result, CInstance*, CInstance*, int32_t, RValue*)
{
    Result_Text(result, "");
    if (!g_find.found) return;
    ++g_find.index;
    if (g_find.index < static_cast<int32_t>(g_find.names.size())) Result_Text(result, g_find.names[static_cast<size_t>(g_find.index)].c_str());
}

void F_FileFindClose(RValue*, CInstance*, CInstance*, int32_t, RValue*) { FileSystem_Shutdown(); }

void F_FileAttributes(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    Result_Real(result, 0);
    const std::string path = ExistingPath(FileNameArg(args, argc, 0));
    uint32_t bits = 0;
    // Bits outside 0x37 are hidden from the script: 0x820 is reported as 0x20. A missing file and
    // a failed query both leave 0.
    if (!path.empty() && File_GetAttributes(path.c_str(), &bits)) Result_Real(result, bits & 0x37);
}

// A missing path text (an argument that is no string) gives the empty text.
const char* PathArg(RValue* args, int32_t argc)
{
    // The text is taken as it stands, without the zero-byte check of FileNameArg, as the filename
    // functions mainly work on the text itself.
    return argc > 0 && args[0].Kind() == VALUE_STRING && args[0].pRefString != nullptr ? args[0].pRefString->m_thing : nullptr;
}

void F_FilenameName(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    const char* path = PathArg(args, argc);
    if (path != nullptr) SetOwnedText(result, File_ExtractName(path));
    else Result_Text(result, "");
}

// The folder part of a path, or else of the name's mapped path, without its separator.
std::string FolderOf(const char* path)
{
    char* folder = Support_ExtractFilePath(path, false);
    // Copied into a string so that the returned buffer can be freed at once, whichever way the
    // function ends.
    std::string text = folder != nullptr ? folder : "";
    QV_FREE(folder);
    if (!text.empty()) return text;
    // The text names no folder, so the place where the file really is decides: a bare name found
    // in the save area gives the folder of its save path, and a name found nowhere gives the empty
    // text.
    const std::string mapped = ExistingPath(path);
    if (mapped.empty()) return {};
    folder = Support_ExtractFilePath(mapped.c_str(), false);
    text = folder != nullptr ? folder : "";
    QV_FREE(folder);
    return text;
}

// Both slash forms count. The empty test comes first because back() must not be called on an empty
// string.
bool EndsInSeparator(const std::string& text) { return !text.empty() && (text.back() == '/' || text.back() == '\\'); }

void F_FilenamePath(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    const char* path = PathArg(args, argc);
    if (path == nullptr) {
        VM_Error("null string passed to filename_path");
        Result_Text(result, "");
        return;
    }
    char* folder = Support_ExtractFilePath(path, true);
    std::string text = folder != nullptr ? folder : "";
    QV_FREE(folder);
    if (text.empty()) text = FolderOf(path);
    // A folder such as "saves" becomes "saves/", while an empty result stays empty so that it does
    // not turn into the root folder.
    if (!text.empty() && !EndsInSeparator(text)) text += '/';
    Result_Text(result, text.c_str());
}

void F_FilenameDir(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    const char* path = PathArg(args, argc);
    if (path == nullptr) {
        VM_Error("null string passed to filename_dir");
        Result_Text(result, "");
        return;
    }
    std::string text = FolderOf(path);
    // Removes one separator at most; FolderOf may still leave one at the end.
    if (EndsInSeparator(text)) text.pop_back();
    Result_Text(result, text.c_str());
}

void F_FilenameDrive(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    const char* path = PathArg(args, argc);
    if (path != nullptr) SetOwnedText(result, File_ExtractDrive(path));
    else Result_Text(result, "");
}

void F_FilenameExt(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    const char* path = PathArg(args, argc);
    if (path != nullptr) SetOwnedText(result, File_ExtractExtension(path));
    else Result_Text(result, "");
}

void F_FilenameChangeExt(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    const char* path = PathArg(args, argc);
    if (path == nullptr) {
        Result_Text(result, "");
        return;
    }
    const char* extension = Arg_GetString(args, argc, 1);
    const std::string text = path;
    // The last dot of the whole text marks the old extension: "a.tar.gz" with ".zip" gives
    // "a.tar.zip". The new extension is put in as given, so it brings its own dot, and an empty
    // one just removes the old.
    const size_t dot = text.rfind('.');
    if (dot != std::string::npos) {
        Result_Text(result, (text.substr(0, dot) + extension).c_str());
    } else if (extension[0] != '\0' && extension[0] != '.') {
        // Without an old extension a missing dot is supplied: "readme" with "txt" gives
        // "readme.txt". An empty extension takes the last branch and leaves the text unchanged.
        Result_Text(result, (text + "." + extension).c_str());
    } else {
        Result_Text(result, (text + extension).c_str());
    }
}

void F_ParameterCount(RValue* result, CInstance*, CInstance*, int32_t, RValue*) { Result_Real(result, Parameter_Count()); }

void F_ParameterString(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    // A null answer, for an index without a parameter, becomes the empty text.
    const char* text = Parameter_Get(Arg_GetInt32(args, argc, 0));
    Result_Text(result, text != nullptr ? text : "");
}

void F_EnvironmentGetVariable(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    char* value = Support_GetEnvVariable(Arg_GetString(args, argc, 0));
    if (value != nullptr) SetOwnedText(result, value);
    else Result_Text(result, "");
}

void F_ZipUnzip(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    const char* archive = FileNameArg(args, argc, 0);
    const char* folder = FileNameArg(args, argc, 1);
    std::string path = ExistingPath(archive);
    // An archive found in neither area is still passed on under its save path, and the script gets
    // the answer of LoadSave_Unzip. The contents go to the save area in either case.
    if (path.empty()) path = LoadSave_SavePathOf(archive);
    const std::string destination = LoadSave_SavePathOf(folder);
    Result_Real(result, LoadSave_Unzip(path.c_str(), destination.c_str()));
}

void F_LoadCsv(RValue* result, CInstance*, CInstance*, int32_t argc, RValue* args)
{
    Result_Real(result, -1);
    if (argc < 1 || args[0].Kind() != VALUE_STRING) {
        VM_Error("load_csv - parameter should be a filename");
        return;
    }
    const char* name = FileNameArg(args, argc, 0);
    // A refused name leaves -1 without a script error, while an argument of the wrong kind raises
    // one above.
    if (name != nullptr) Result_Real(result, Support_LoadCSV(name));
}

constexpr BuiltinRow kFileSystemBuiltins[] = {
    {"file_exists", F_FileExists, 1},
    {"file_delete", F_FileDelete, 1},
    {"file_rename", F_FileRename, 2},
    {"file_copy", F_FileCopy, 2},
    {"directory_exists", F_DirectoryExists, 1},
    {"directory_create", F_DirectoryCreate, 1},
    {"directory_destroy", F_DirectoryDestroy, 1},
    {"file_find_first", F_FileFindFirst, 2},
    {"file_find_next", F_FileFindNext, 0},
    {"file_find_close", F_FileFindClose, 0},
    {"file_attributes", F_FileAttributes, 2},
    {"filename_name", F_FilenameName, 1},
    {"filename_path", F_FilenamePath, 1},
    {"filename_dir", F_FilenameDir, 1},
    {"filename_drive", F_FilenameDrive, 1},
    {"filename_ext", F_FilenameExt, 1},
    {"filename_change_ext", F_FilenameChangeExt, 2},
    {"parameter_count", F_ParameterCount, 0},
    {"parameter_string", F_ParameterString, 1},
    {"environment_get_variable", F_EnvironmentGetVariable, 1},
    {"zip_unzip", F_ZipUnzip, 2},
    {"load_csv", F_LoadCsv, 1},
};

}  // namespace

void FileSystem_RegisterBuiltins()
{
    BuiltinRows_Register(kFileSystemBuiltins);
}

// Drops the names and the found flag, so file_find_next gives the empty text until a new search
// starts. It may be called when no search is running.
void FileSystem_Shutdown() { g_find = FileFindList{}; }
