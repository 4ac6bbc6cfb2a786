/*
 * Turns the file names scripts use into real paths in the game folder or the save area, refuses
 * those that lead elsewhere, and reads, writes and deletes whole files there. A name becomes a
 * lexical full path, is moved under the target folder, and is then checked with links followed
 * unless the sandbox is off or a whitelist holds it. An empty path means refusal, which the
 * whole-file routines turn into failure. The services, the bundle folder and the whitelists are
 * global state without a lock, so a change to them affects how later names are mapped.
 */
#include "data/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Console.h"
#include "platform/FileSystem.h"
#include "platform/HookRegistry.h"
#include "platform/MemoryManager.h"
#include "platform/Stream.h"

// Lifts only the refusals: names under the current folder are still moved into the game folder or
// the save area.
bool LoadSave_SandboxOff = false;
FileWhitelist g_BundleWhitelist;
FileWhitelist g_SaveWhitelist;

namespace {

const char* NoSavePrefix() { return ""; }
const char* NoGameFile() { return nullptr; }
// Until the game installs its zip routine no archive can be opened.
int32_t NoUnzip(const char* archive, const char*)
{
    // A null archive is printed as empty text, since "%s" needs a valid pointer.
    DebugConsole->Output("Unable to open %s for decompression\n", archive != nullptr ? archive : "");
    return 0;
}

// Each field has a default, so the code below calls the services without testing the pointers for
// null.
constexpr LoadSaveServices kNoServices = {NoSavePrefix, NoGameFile, NoUnzip};
LoadSaveServices g_services = kNoServices;
const HookTable kLoadSaveServices("LoadSaveServices", {
    QV_REQUIRED_HOOK_OVER(g_services, savePrefix, NoSavePrefix),
    QV_REQUIRED_HOOK_OVER(g_services, gameFile, NoGameFile),
    QV_REQUIRED_HOOK_OVER(g_services, unzip, NoUnzip),
});
// May hold a relative folder; LoadSave_GameFolder makes it a full path on each call, against the
// folder current at that time.
std::string g_bundleFolder;

// The suffix of the temporary file a whole-file write goes through.
constexpr const char* kTemporarySuffix = ".qvtmp";

std::string CurrentFolder()
{
    // The block belongs to this function: its text is copied into the string before it is freed.
    char* cwd = File_GetCurrentDirectory();
    std::string folder = cwd != nullptr ? cwd : "";
    QV_FREE(cwd);
    // With no known current folder the root stands in, so names joined to it still become
    // absolute.
    return folder.empty() ? "/" : folder;
}

// A folder without its trailing separators ("/" stays "/").
std::string Stripped(std::string folder)
{
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

// True when the path is the folder or lies below it; *rest receives what follows the folder and
// its separator. Matching stops at a separator, so "/gx/f" does not lie in "/g".
bool InFolder(const std::string& path, const std::string& folderText, std::string* rest)
{
    // An unset folder holds nothing. Without this test the zero-length comparison below would
    // succeed and each path that starts with "/" would count as inside.
    if (folderText.empty()) return false;
    const std::string folder = Stripped(folderText);
    // The root keeps its separator when stripped, so the general test would look one character too
    // far: for "/a" it would find "a" where it expects "/".
    if (folder == "/") {
        if (path.empty() || path[0] != '/') return false;
        *rest = path.substr(1);
        return true;
    }
    if (path.compare(0, folder.size(), folder) != 0) return false;
    // The folder itself counts as inside, with nothing left over; Join then gives back the bare
    // folder.
    if (path.size() == folder.size()) {
        rest->clear();
        return true;
    }
    if (path[folder.size()] != '/') return false;
    *rest = path.substr(folder.size() + 1);
    return true;
}

// Puts exactly one separator between the two: "/g/" and "a/b" give "/g/a/b", "/" and "a" give
// "/a". An empty rest gives the folder without its trailing separator.
std::string Join(const std::string& folder, const std::string& rest)
{
    std::string out = Stripped(folder);
    if (rest.empty()) return out;
    if (out != "/") out += '/';
    return out + rest;
}

// The real path (links followed) of the deepest part of the path that exists; false when the
// path itself is a dangling link (a write would create its target elsewhere).
bool RealExistingPart(const std::string& path, std::string* real)
{
    struct stat st;
    std::string part = path;
    std::string tail;
    for (;;) {
        // lstat sees a link even when its target is missing. With stat alone a dangling link would
        // look like a missing name, and the climb would go on past it.
        if (lstat(part.c_str(), &st) == 0) {
            if (S_ISLNK(st.st_mode) && stat(part.c_str(), &st) != 0) return false;
            // Given a null buffer, realpath allocates the result with malloc, so it is released
            // with std::free and not with QV_FREE.
            char* resolved = realpath(part.c_str(), nullptr);
            if (resolved == nullptr) return false;
            *real = Join(resolved, tail);
            std::free(resolved);
            return true;
        }
        // Moves the last component from part to tail and tries the parent. For "/g/new/a.txt" with
        // only "/g" present, tail becomes "a.txt", then "new/a.txt", and the real path of "/g" is
        // joined with that. This lets a file that is still to be created be checked.
        const size_t cut = part.find_last_of('/');
        if (cut == std::string::npos || part == "/") return false;
        tail = tail.empty() ? part.substr(cut + 1) : part.substr(cut + 1) + "/" + tail;
        part = cut == 0 ? "/" : part.substr(0, cut);
    }
}

// True when the path stays inside the folder also when links are followed.
bool StaysInside(const std::string& path, const std::string& folder)
{
    std::string realFolder;
    std::string realPath;
    std::string rest;
    // Both sides are resolved. If the folder "/s" is a link to "/data/s", its files resolve to
    // paths below "/data/s" and would not match the unresolved "/s".
    if (!RealExistingPart(Stripped(folder), &realFolder)) realFolder = Stripped(folder);
    return RealExistingPart(path, &realPath) && InFolder(realPath, realFolder, &rest);
}

// The game data file is exempt from the link check in LoadSave_BundlePathOf, since it may itself
// be a link to a file elsewhere. Its path goes through LoadSave_FullPath like the name's own, so
// both are compared in the same form, with case.
bool IsGameFile(const std::string& full)
{
    const char* file = g_services.gameFile();
    return file != nullptr && file[0] != '\0' && LoadSave_FullPath(file) == full;
}

// Case-insensitive match of ASCII letters (the file names of games made on other systems
// often differ from what the scripts write only in case).
bool SameIgnoringCase(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        // Bytes of multi-byte UTF-8 characters lie outside A to Z and must match exactly.
        unsigned char x = static_cast<unsigned char>(*a);
        unsigned char y = static_cast<unsigned char>(*b);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
        // Both texts end here, because x equals y. A text that is only the beginning of the other
        // has already failed at its terminator.
        if (x == 0) return true;
    }
}

// The existing path below the folder whose components match the rest's without regard to
// case, one folder at a time; "" when there is none (or more than one way to read it).
std::string FindIgnoringCase(const std::string& folder, const std::string& rest)
{
    std::string at = Stripped(folder);
    size_t begin = 0;
    // The bound includes rest.size(), so an empty rest makes one pass with an empty component and
    // yields the folder itself. "Img/a.png" (9 characters) gives "Img" from 0 and "a.png" from 4;
    // begin is then 10 and the loop ends.
    while (begin <= rest.size()) {
        size_t end = rest.find('/', begin);
        if (end == std::string::npos) end = rest.size();
        const std::string component = rest.substr(begin, end - begin);
        std::string exact = Join(at, component);
        struct stat st;
        // The exact spelling wins before the folder is scanned. With "a.png" and "A.png" side by
        // side either can be asked for, while "A.PNG" matches both and finds nothing.
        if (lstat(exact.c_str(), &st) != 0) {
            DIR* dir = opendir(at.c_str());
            if (dir == nullptr) return {};
            std::string found;
            int matches = 0;
            while (dirent* entry = readdir(dir))
                if (SameIgnoringCase(entry->d_name, component.c_str())) {
                    // Copied, because the entry belongs to the directory stream and is gone after
                    // closedir.
                    found = entry->d_name;
                    ++matches;
                }
            closedir(dir);
            if (matches != 1) return {};
            exact = Join(at, found);
        }
        at = exact;
        begin = end + 1;
    }
    return at;
}

// A path is never cut short, as a shortened one could name another file: it is copied whole with
// its terminator or replaced by empty text. A path of 4 bytes needs a size of at least 5.
bool CopyOut(char* out, int size, const std::string& path)
{
    if (out == nullptr || size <= 0) return false;
    if (path.size() + 1 > static_cast<size_t>(size)) {
        out[0] = '\0';
        return false;
    }
    std::memcpy(out, path.c_str(), path.size() + 1);
    return true;
}

char* ReadSaveForPlatform(const char* name, int64_t* length)
{
    // For an absent save file this returns null and leaves *length as it was, so the pointer is
    // what tells failure.
    return reinterpret_cast<char*>(LoadSave_SaveFileExists(name) ? LoadSave_ReadSaveFile(name, length) : nullptr);
}
char* ReadBundleForPlatform(const char* name, int64_t* length)
{
    return reinterpret_cast<char*>(LoadSave_ReadBundleFile(name, length));
}
bool WriteSaveForPlatform(const char* name, const void* bytes, int64_t length)
{
    return LoadSave_WriteSaveFile(name, bytes, length);
}

}  // namespace

void LoadSave_SetServices(const LoadSaveServices* services)
{
    // Starting from the defaults keeps a service of an earlier call from surviving where the new
    // table has a null field. Null services restore all the defaults.
    g_services = kNoServices;
    if (services != nullptr) {
        if (services->savePrefix != nullptr) g_services.savePrefix = services->savePrefix;
        if (services->gameFile != nullptr) g_services.gameFile = services->gameFile;
        if (services->unzip != nullptr) g_services.unzip = services->unzip;
    }
}

void LoadSave_InstallFileRoutines()
{
    // Static, so that the table whose address is handed over stays valid after this function
    // returns.
    static constexpr SaveAreaFileRoutines kRoutines = {ReadSaveForPlatform, ReadBundleForPlatform, WriteSaveForPlatform};
    SaveArea_InstallFileRoutines(&kRoutines);
}

int32_t LoadSave_Unzip(const char* archive, const char* folder) { return g_services.unzip(archive, folder); }

void LoadSave_SetBundleFolder(const char* folder)
{
    g_bundleFolder = folder != nullptr ? folder : "";
    if (!g_bundleFolder.empty() && g_bundleFolder.back() != '/') g_bundleFolder += '/';
}

std::string LoadSave_GameFolder()
{
    const std::string folder = Stripped(g_bundleFolder.empty() ? CurrentFolder() : LoadSave_FullPath(g_bundleFolder.c_str()));
    return folder == "/" ? folder : folder + "/";
}

std::string LoadSave_SaveFolder()
{
    const char* prefix = g_services.savePrefix();
    // LoadSave_SavePathOf takes the empty result as "no save area" and then keeps saves under the
    // current folder.
    if (prefix == nullptr || prefix[0] == '\0') return {};
    const std::string folder = Stripped(LoadSave_FullPath(prefix));
    return folder == "/" ? folder : folder + "/";
}

std::string LoadSave_FullPath(const char* name)
{
    if (name == nullptr) return {};
    std::string path = name;
    for (char& c : path)
        if (c == '\\') c = '/';
    // Backslashes are converted first, so "\a" already counts as absolute here. An empty name
    // becomes the current folder.
    if (path.empty() || path[0] != '/') path = CurrentFolder() + "/" + path;
    std::vector<std::string> parts;
    size_t begin = 0;
    // Rebuilds the path from its components, dropping empty ones. In "/g", "sub\..\a.txt" becomes
    // "/g/sub/../a.txt", leaves the parts "g" and "a.txt", and gives "/g/a.txt".
    while (begin <= path.size()) {
        size_t end = path.find('/', begin);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(begin, end - begin);
        if (part == "..") {
            // A ".." at the root has nothing to remove and is dropped: "/../a" gives "/a".
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        begin = end + 1;
    }
    std::string full;
    for (const std::string& part : parts) full += "/" + part;
    return full.empty() ? "/" : full;
}

std::string LoadSave_BundlePathOf(const char* name)
{
    if (name == nullptr) return {};
    const std::string full = LoadSave_FullPath(name);
    const std::string game = LoadSave_GameFolder();
    std::string rest;
    std::string out;
    // A name under the current folder is moved to the same place in the game folder: with the
    // folders "/run" and "/g", "data/a" gives "/g/data/a". The game folder is tried first; with
    // "/" as the current folder, "/g/a" would otherwise become "/g/g/a".
    if (InFolder(full, game, &rest) || InFolder(full, CurrentFolder(), &rest)) {
        out = Join(game, rest);
        // A file shipped under another case of its name is found as the scripts name it.
        struct stat st;
        if (lstat(out.c_str(), &st) != 0) {
            const std::string found = FindIgnoringCase(game, rest);
            // When the search finds nothing the asked spelling stays, and opening it then fails as
            // for any missing file.
            if (!found.empty()) out = found;
        }
        // The whitelist and the game file are compared with the path as it was asked for, not with
        // the moved or case-corrected one.
        if (LoadSave_SandboxOff || FileWhitelist_Contains(&g_BundleWhitelist, full.c_str()) || IsGameFile(full)) return out;
        // A link that leads out of the game folder reads nothing.
        return StaysInside(out, game) ? out : std::string();
    }
    // A path outside both folders is not moved: it is used as it stands or refused.
    if (LoadSave_SandboxOff || FileWhitelist_Contains(&g_BundleWhitelist, full.c_str())) return full;
    return {};
}

std::string LoadSave_SavePathOf(const char* name)
{
    if (name == nullptr || name[0] == '\0') return {};
    const std::string full = LoadSave_FullPath(name);
    // Looked up before any mapping, so entries refer to the path the script asked for and not to
    // its place in the save area.
    const bool allowed = FileWhitelist_Contains(&g_SaveWhitelist, full.c_str());
    const std::string save = LoadSave_SaveFolder();
    std::string rest;
    std::string out;
    bool mapped = true;
    if (save.empty()) {
        // No save area: names under the current folder stay there, nothing else is a
        // save-area path.
        if (InFolder(full, CurrentFolder(), &rest)) {
            out = full;
        } else {
            mapped = false;
        }
    } else if (InFolder(full, save, &rest)) {
        // Already a save-area path (also when the save area lies inside the current folder).
        out = full;
    } else if (InFolder(full, LoadSave_GameFolder(), &rest) || InFolder(full, CurrentFolder(), &rest)) {
        // With the save area "/s" and the game folder "/g", "/g/a.ini" becomes "/s/a.ini". A write
        // meant for the game folder thus lands in the save area.
        out = Join(save, rest);
    } else {
        mapped = false;
    }
    if (mapped) {
        // A whitelist entry does not stop the move into the save area; it only spares the path the
        // link check below.
        if (allowed) DebugConsole->Output("Warning! Save location - redirected to: '%s'\n", out.c_str());
        const std::string root = save.empty() ? CurrentFolder() : save;
        // The file need not exist yet: StaysInside judges it by the deepest folder on its path
        // that does.
        if (LoadSave_SandboxOff || allowed || StaysInside(out, root)) return out;
        DebugConsole->Output("Error! not allowing file operation with filename '%s'.\n", full.c_str());
        return {};
    }
    if (LoadSave_SandboxOff || allowed) return full;
    DebugConsole->Output("Error! not allowing file operation with filename '%s'.\n", full.c_str());
    return {};
}

bool LoadSave_BundlePath(char* out, int size, const char* name)
{
    if (name == nullptr) {
        CopyOut(out, size, "");
        return false;
    }
    // True says only that the text fitted. A refused name copies empty text and still returns
    // true, so the text must be tested too.
    return CopyOut(out, size, LoadSave_BundlePathOf(name));
}

bool LoadSave_SavePath(char* out, int size, const char* name)
{
    if (name == nullptr || name[0] == '\0') {
        CopyOut(out, size, "");
        return false;
    }
    return CopyOut(out, size, LoadSave_SavePathOf(name));
}

bool LoadSave_CanOpen(const char* path)
{
    if (path == nullptr || path[0] == '\0' || !File_FileExists(path)) return false;
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return false;
    std::fclose(file);
    return true;
}

// The mapped path is a temporary that lives until the end of the full expression, long enough for
// the call. A refused name maps to empty text and so counts as absent.
bool File_ExistsInSandbox(const char* name) { return name != nullptr && LoadSave_CanOpen(LoadSave_BundlePathOf(name).c_str()); }
bool LoadSave_SaveFileExists(const char* name) { return LoadSave_CanOpen(LoadSave_SavePathOf(name).c_str()); }

uint8_t* LoadSave_ReadWholeFile(const char* path, int64_t* size)
{
    // Cleared first, so that each failing return below leaves 0.
    if (size != nullptr) *size = 0;
    if (path == nullptr || !File_FileExists(path)) return nullptr;
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return nullptr;
    std::setvbuf(file, nullptr, _IOFBF, 32768);
    uint8_t* data = nullptr;
    // Stays -1 when the end cannot be reached, which skips the reading and returns null.
    int64_t length = -1;
    if (fseeko(file, 0, SEEK_END) == 0) length = ftello(file);
    if (length >= 0 && fseeko(file, 0, SEEK_SET) == 0) {
        // The extra byte holds the closing zero: 3 bytes of data take a block of 4 with data[3]
        // set to 0. An empty file therefore still gives a block, unlike a failed read.
        data = static_cast<uint8_t*>(QV_ALLOC(static_cast<size_t>(length) + 1, false));
        if (data != nullptr && std::fread(data, 1, static_cast<size_t>(length), file) == static_cast<size_t>(length)) {
            data[length] = 0;
        } else {
            QV_FREE(data);
            data = nullptr;
        }
    }
    std::fclose(file);
    if (data != nullptr && size != nullptr) *size = length;
    return data;
}

uint8_t* LoadSave_ReadBundleFile(const char* name, int64_t* size)
{
    if (size != nullptr) *size = 0;
    if (name == nullptr) return nullptr;
    return LoadSave_ReadWholeFile(LoadSave_BundlePathOf(name).c_str(), size);
}

uint8_t* LoadSave_ReadSaveFile(const char* name, int64_t* size)
{
    if (size != nullptr) *size = 0;
    return LoadSave_ReadWholeFile(LoadSave_SavePathOf(name).c_str(), size);
}

bool LoadSave_WriteFileAtomic(const char* path, const void* data, int64_t size)
{
    // Null data is accepted with size 0, which writes an empty file.
    if (path == nullptr || path[0] == '\0' || size < 0 || (size > 0 && data == nullptr)) return false;
    // The result is ignored on purpose: it is also false for a path without a separator, which
    // needs no folder. A folder that could not be made shows when open fails.
    File_CreateDirectoryForFile(path);
    // Beside the target, so both names lie in one folder, as rename needs to replace the target in
    // one step.
    const std::string temporary = std::string(path) + kTemporarySuffix;
    // A file (or a planted link) left at the temporary name by an earlier run goes first; the
    // new one is made afresh and never through a link.
    unlink(temporary.c_str());
    // O_EXCL makes the call fail if the name has come back since the unlink, instead of writing
    // into a file made by someone else.
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    int64_t done = 0;
    bool ok = true;
    while (ok && done < size) {
        // write may take only part of the bytes. If 4096 of 10000 are taken, the next pass offers
        // the remaining 5904 from offset 4096.
        const ssize_t n = write(fd, bytes + done, static_cast<size_t>(size - done));
        // A signal came before anything was written; the same bytes are offered again.
        if (n < 0 && errno == EINTR) continue;
        // Zero counts as failure too, or the loop could spin without progress.
        if (n <= 0) ok = false;
        else done += n;
    }
    if (ok && fsync(fd) != 0) ok = false;
    // Closed whatever happened before, so the descriptor does not leak. An error here counts,
    // since some file systems report a failed write only on close.
    if (close(fd) != 0) ok = false;
    if (ok && rename(temporary.c_str(), path) != 0) ok = false;
    // The target still has its old content here; only the temporary file is removed.
    if (!ok) unlink(temporary.c_str());
    return ok;
}

bool LoadSave_WriteSaveFile(const char* name, const void* data, int64_t size, bool)
{
    if (name == nullptr) return false;
    const std::string path = LoadSave_SavePathOf(name);
    return !path.empty() && LoadSave_WriteFileAtomic(path.c_str(), data, size);
}

bool LoadSave_DeleteSaveFile(const char* name)
{
    const std::string path = LoadSave_SavePathOf(name);
    // unlink removes a link itself and leaves the file it points to.
    return !path.empty() && unlink(path.c_str()) == 0;
}

int64_t LoadSave_FileSize(const char* path)
{
    // Also handles a null or empty path. An empty file gives 0, so only -1 means failure.
    if (!LoadSave_CanOpen(path)) return -1;
    struct stat st;
    return stat(path, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

FILE* LoadSave_FOpen(const char* path, const char* mode)
{
    // The path is taken as it is, without mapping or sandbox check; callers map a name first.
    if (path == nullptr || path[0] == '\0' || mode == nullptr) return nullptr;
    // Only regular files are read: opening a pipe would wait for a writer for ever.
    if (mode[0] == 'r' && !File_FileExists(path)) return nullptr;
    return std::fopen(path, mode);
}

FILE* LoadSave_WFOpen(const char* path, const char* mode) { return LoadSave_FOpen(path, mode); }

void LoadSave_FClose(FILE* file)
{
    if (file != nullptr) std::fclose(file);
}

bool File_CreateDirectoryForFile(const char* path)
{
    if (path == nullptr) return false;
    char folder[2048];
    const size_t length = std::strlen(path);
    // Room for 2047 bytes and the terminator. A longer path is refused, since a cut one would
    // create the wrong folder.
    if (length + 1 > sizeof folder) return false;
    std::memcpy(folder, path, length + 1);
    char* cut = std::strrchr(folder, '\\');
    if (cut == nullptr) cut = std::strrchr(folder, '/');
    if (cut == nullptr) return false;
    if (cut == folder) return true;  // the root
    *cut = '\0';
    for (char* c = folder; *c != '\0'; ++c)
        if (*c == '\\') *c = '/';
    return File_CreateDirectory(folder);
}

// Only the whitelists are emptied; the services, the bundle folder and LoadSave_SandboxOff keep
// their values.
void LoadSave_ClearRedirection()
{
    FileWhitelist_Clear(&g_BundleWhitelist);
    FileWhitelist_Clear(&g_SaveWhitelist);
}

void FileWhitelist_Add(FileWhitelist* list, const char* path, bool prefix)
{
    if (list == nullptr || path == nullptr || path[0] == '\0') return;
    std::string full = LoadSave_FullPath(path);
    const char last = path[std::strlen(path) - 1];
    // LoadSave_FullPath has dropped the closing separator, so a prefix gets it back: "/mods/" then
    // allows "/mods/a" but not "/mods2/a". The root already ends in one.
    if (prefix && (last == '/' || last == '\\') && full != "/") full += '/';
    auto* entry = static_cast<FileWhitelistEntry*>(QV_ALLOC(sizeof(FileWhitelistEntry), true));
    // The entry owns its copy of the path, which FileWhitelist_Clear frees together with the
    // entry.
    entry->path = static_cast<char*>(QV_ALLOC(full.size() + 1, false));
    std::memcpy(entry->path, full.c_str(), full.size() + 1);
    entry->prefix = prefix;
    entry->next = list->head;
    list->head = entry;
}

bool FileWhitelist_Contains(const FileWhitelist* list, const char* path)
{
    // Entries are stored as LoadSave_FullPath makes them, so the path must be in that form too; a
    // relative name would not match.
    if (list == nullptr || path == nullptr) return false;
    for (const FileWhitelistEntry* e = list->head; e != nullptr; e = e->next) {
        if (e->prefix ? std::strncmp(path, e->path, std::strlen(e->path)) == 0 : SameIgnoringCase(path, e->path)) return true;
    }
    return false;
}

// Looks at prefix entries only: a path allowed by an exact entry alone gives false here.
bool FileWhitelist_HasPrefix(const FileWhitelist* list, const char* path)
{
    if (list == nullptr || path == nullptr) return false;
    for (const FileWhitelistEntry* e = list->head; e != nullptr; e = e->next)
        if (e->prefix && std::strncmp(path, e->path, std::strlen(e->path)) == 0) return true;
    return false;
}

void FileWhitelist_Clear(FileWhitelist* list)
{
    if (list == nullptr) return;
    while (FileWhitelistEntry* e = list->head) {
        // The next entry is read before this one is freed. The list ends with a null head and can
        // be filled again.
        list->head = e->next;
        QV_FREE(e->path);
        QV_FREE(e);
    }
}
