#include "platform/FileSystem.h"

#include "platform/MemoryManager.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The path as the system wants it: every "\" becomes "/".
std::string SystemPath(const char* path)
{
    std::string s(path);
    for (char& c : s)
        if (c == '\\') c = '/';
    return s;
}

// A new text holding length bytes of text.
char* CopyText(const char* text, size_t length)
{
    char* out = static_cast<char*>(QV_ALLOC(length + 1, false));
    if (length != 0) std::memcpy(out, text, length);
    out[length] = '\0';
    return out;
}

char* EmptyText() { return CopyText("", 0); }

// Index of the last separator, or -1.
ptrdiff_t LastSeparator(const char* path)
{
    ptrdiff_t last = -1;
    for (ptrdiff_t i = 0; path[i] != '\0'; ++i)
        if (IsSeparator(path[i])) last = i;
    return last;
}

// A directory's contents can only be removed when the owner may write and search it. The
// read-only mark never stops a deletion, so it is lifted first (best effort: when it cannot
// be lifted, the removals themselves report the failure). The change goes through the open
// descriptor, never through a name that a link could redirect.
void MakeDirectoryWritable(int fd)
{
    struct stat st;
    if (fstat(fd, &st) != 0 || (st.st_mode & S_IRWXU) == S_IRWXU) return;
    (void)fchmod(fd, (st.st_mode & 07777) | S_IRWXU);
}

// Opens a directory entry for listing without following a symbolic link in its last
// component. A directory the owner may not read is opened after granting the owner access.
int OpenDirectoryNoFollow(int parentFd, const char* name)
{
    const int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = openat(parentFd, name, flags);
    if (fd < 0 && errno == EACCES) {
        struct stat st;
        if (fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
            fchmodat(parentFd, name, (st.st_mode & 07777) | S_IRWXU, AT_SYMLINK_NOFOLLOW) == 0)
            fd = openat(parentFd, name, flags);
    }
    return fd;
}

// Deletes the directory `name` (relative to parentFd) with its contents. Every entry is
// examined with lstat semantics: a symbolic link is removed as a link and the tree it points
// at is left alone, so the deletion never leaves the directory it was asked to delete.
bool DeleteTreeAt(int parentFd, const char* name)
{
    int fd = OpenDirectoryNoFollow(parentFd, name);
    if (fd < 0) return false;
    MakeDirectoryWritable(fd);
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
        close(fd);
        return false;
    }
    bool ok = true;
    for (;;) {
        errno = 0;
        dirent* entry = readdir(dir);
        if (entry == nullptr) {
            // Anything but the end of the listing is a failure.
            if (errno != 0) ok = false;
            break;
        }
        const char* child = entry->d_name;
        if (std::strcmp(child, ".") == 0 || std::strcmp(child, "..") == 0) continue;
        struct stat st;
        if (fstatat(fd, child, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = false;
            break;
        }
        // Unlinking a read-only file needs no change of its mode on this system.
        if (S_ISDIR(st.st_mode) ? !DeleteTreeAt(fd, child) : unlinkat(fd, child, 0) != 0) {
            ok = false;
            break;
        }
    }
    closedir(dir);
    return ok && unlinkat(parentFd, name, AT_REMOVEDIR) == 0;
}

// The attribute bits of an entry described by lstat. A symbolic link counts as a file and is
// never followed: the searches and attribute tests run inside the save area, and a link's
// target may lie anywhere; describing the target would report an entry that is not in the
// folder (and a link to a folder would look like a folder a script could walk into).
uint32_t AttributesOf(const struct stat& st, const char* name)
{
    uint32_t bits = 0;
    // The mode, not access(): a process running as root may write anything.
    if ((st.st_mode & S_IWUSR) == 0) bits |= kFileAttributeReadOnly;
    if (name[0] == '.' && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0)
        bits |= kFileAttributeHidden;
    if (S_ISDIR(st.st_mode))
        bits |= kFileAttributeDirectory;
    else if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))
        bits |= kFileAttributeArchive;
    return bits;
}

// Reads one character of UTF-8 text (the text is not at its end) and steps past it. A byte
// that does not start a well-formed sequence is one character of its own, with a value no
// well-formed character has, so it only ever matches itself.
uint32_t NextCharacter(const char*& text)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    const uint32_t lead = p[0];
    int extra = 0;
    uint32_t value = 0;
    uint32_t least = 0;
    if (lead < 0x80) {
        text += 1;
        return lead;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1, value = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2, value = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3, value = lead & 0x07, least = 0x10000;
    }
    bool wellFormed = extra != 0;
    // The terminating zero is no continuation byte, so the loop never reads past it.
    for (int i = 1; wellFormed && i <= extra; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            wellFormed = false;
        else
            value = (value << 6) | (p[i] & 0x3F);
    }
    if (wellFormed && value >= least && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF)) {
        text += 1 + extra;
        return value;
    }
    text += 1;
    return 0x110000 + lead;
}

// The upper-case form of a character, as names are compared without regard to case: ASCII,
// Latin-1, Latin Extended-A, Greek and Cyrillic letters. Other characters compare exactly.
uint32_t UpperCharacter(uint32_t c)
{
    if (c < 0x80) return c >= 'a' && c <= 'z' ? c - 32 : c;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
    if (c == 0xFF) return 0x178;
    if (c >= 0x100 && c <= 0x17F) {
        // Pairs of capital and small letters; the capital is even up to U+0137 and from
        // U+014A to U+0177, odd elsewhere. U+0130, U+0131, U+0138, U+0149 and U+017F have no
        // partner in this block, and U+0178 is the capital of U+00FF.
        if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x178 || c == 0x17F) return c;
        bool capitalEven = c <= 0x137 || (c >= 0x14A && c <= 0x177);
        bool isEven = (c & 1) == 0;
        return isEven == capitalEven ? c : c - 1;
    }
    if (c >= 0x3B1 && c <= 0x3C9) return c == 0x3C2 ? 0x3A3 : c - 32;
    if (c >= 0x430 && c <= 0x44F) return c - 32;
    if (c >= 0x450 && c <= 0x45F) return c - 80;
    return c;
}

// At the end of the name: the rest of the mask matches when it is only "*"s, or a "." that
// is followed by "*"s only.
bool MaskRestMatchesEnd(const char* mask)
{
    while (*mask == '*') ++mask;
    if (*mask == '.' && mask[1] == '*') {
        ++mask;
        while (*mask == '*') ++mask;
    }
    return *mask == '\0';
}

// Orders names by their upper-case characters, as the system these games were made for lists
// a folder; names that differ only in case keep a fixed order by their bytes.
bool NameLess(const char* a, const char* b)
{
    const char* p = a;
    const char* q = b;
    while (*p != '\0' && *q != '\0') {
        uint32_t x = UpperCharacter(NextCharacter(p));
        uint32_t y = UpperCharacter(NextCharacter(q));
        if (x != y) return x < y;
    }
    if (*p != '\0' || *q != '\0') return *p == '\0';
    return std::strcmp(a, b) < 0;
}

// Renames only when nothing has the target's name: a check and a plain rename. Another
// process could still create the target between the two; this is the last resort for file
// systems that offer neither a no-replace rename nor hard links.
bool CheckThenRename(const char* from, const char* to)
{
    struct stat st;
    if (lstat(to, &st) == 0 || errno != ENOENT) return false;
    return std::rename(from, to) == 0;
}

bool RenameWithoutReplaceFallback(const std::string& source, const std::string& target)
{
    struct stat st;
    if (lstat(source.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode)) {
        // A new link fails when the target exists, so nothing is ever replaced; a symbolic
        // link is linked itself, not its target.
        if (link(source.c_str(), target.c_str()) == 0) {
            if (unlink(source.c_str()) == 0) return true;
            // The old name stays: take the new one away again, so the answer holds.
            (void)unlink(target.c_str());
            return false;
        }
        if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) return false;
        // No hard links on this file system.
    }
    return CheckThenRename(source.c_str(), target.c_str());
}

std::mutex g_tempLock;
char* g_baseTempDirectory = nullptr;
char* g_tempDirectory = nullptr;

}  // namespace

bool File_FileExists(const char* path)
{
    if (path == nullptr || *path == '\0') return false;
    struct stat st;
    return stat(SystemPath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool File_DirectoryExists(const char* path)
{
    if (path == nullptr || *path == '\0') return false;
    struct stat st;
    return stat(SystemPath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool File_CreateDirectoryOne(const char* path)
{
    if (path == nullptr || *path == '\0') return false;
    return mkdir(SystemPath(path).c_str(), 0755) == 0;
}

bool File_CreateDirectory(char* path)
{
    if (path == nullptr || *path == '\0') return false;
    File_StripTrailingBackslash(path);
    if (File_DirectoryExists(path)) return true;

    char* parent = Support_ExtractFilePath(path, false);
    bool parentReady;
    if (*parent == '\0')
        // Only an absolute path has an empty parent that exists: the root. A relative name
        // without a separator has none and fails.
        parentReady = IsSeparator(path[0]);
    else
        parentReady = File_CreateDirectory(parent);
    QV_FREE(parent);
    if (!parentReady) return false;
    // Another process may create it at the same moment; it exists either way.
    return File_CreateDirectoryOne(path) || File_DirectoryExists(path);
}

bool File_DeleteDirectory(const char* path)
{
    if (path == nullptr || *path == '\0') return false;
    std::string target = SystemPath(path);
    // A trailing "/" would make the system follow a link in the last component.
    while (target.size() > 1 && target.back() == '/') target.pop_back();
    return DeleteTreeAt(AT_FDCWD, target.c_str());
}

char* Support_ExtractFilePath(const char* path, bool withSeparator)
{
    if (path == nullptr) return EmptyText();
    ptrdiff_t last = LastSeparator(path);
    if (last < 0) return EmptyText();
    size_t length = static_cast<size_t>(last) + (withSeparator ? 1 : 0);
    return length == 0 ? EmptyText() : CopyText(path, length);
}

char* File_ExtractName(const char* path)
{
    if (path == nullptr) return EmptyText();
    const char* name = path + (LastSeparator(path) + 1);
    return CopyText(name, std::strlen(name));
}

char* File_ExtractExtension(const char* path)
{
    if (path == nullptr) return EmptyText();
    const char* dot = std::strrchr(path, '.');
    return dot == nullptr ? EmptyText() : CopyText(dot, std::strlen(dot));
}

char* File_ExtractDrive(const char* path)
{
    if (path == nullptr) return EmptyText();
    char c = path[0];
    bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    return letter && path[1] == ':' ? CopyText(path, 2) : EmptyText();
}

void File_StripTrailingBackslash(char* path)
{
    if (path == nullptr) return;
    size_t length = std::strlen(path);
    if (length >= 2 && IsSeparator(path[length - 1])) path[length - 1] = '\0';
}

void File_InitTempDirectory()
{
    // The whole value is kept: a cut path would name another folder.
    const char* value = std::getenv("TMPDIR");
    if (value == nullptr || *value == '\0') value = "/tmp";
    size_t length = std::strlen(value);

    std::lock_guard<std::mutex> lock(g_tempLock);
    QV_FREE(g_baseTempDirectory);
    g_baseTempDirectory = CopyText(value, length);
    QV_FREE(g_tempDirectory);
    g_tempDirectory = CopyText(value, length);
}

char* File_GetTempDirectory()
{
    std::lock_guard<std::mutex> lock(g_tempLock);
    if (g_tempDirectory == nullptr) return EmptyText();
    return CopyText(g_tempDirectory, std::strlen(g_tempDirectory));
}

char* File_GetCurrentDirectory()
{
    char* cwd = getcwd(nullptr, 0);
    if (cwd == nullptr) return EmptyText();
    char* out = CopyText(cwd, std::strlen(cwd));
    std::free(cwd);
    return out;
}

char* Support_GetEnvVariable(const char* name)
{
    if (name == nullptr) return nullptr;
    const char* value = std::getenv(name);
    return value == nullptr ? nullptr : CopyText(value, std::strlen(value));
}

bool File_RenameWithoutReplaceFallback(const char* from, const char* to)
{
    if (from == nullptr || to == nullptr || *from == '\0' || *to == '\0') return false;
    return RenameWithoutReplaceFallback(SystemPath(from), SystemPath(to));
}

bool File_Rename(const char* from, const char* to)
{
    if (from == nullptr || to == nullptr || *from == '\0' || *to == '\0') return false;
    std::string source = SystemPath(from);
    std::string target = SystemPath(to);
    if (syscall(SYS_renameat2, AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // Older kernels and some file systems do not know the flag.
    if (errno != EINVAL && errno != ENOSYS) return false;
    return RenameWithoutReplaceFallback(source, target);
}

bool File_GetAttributes(const char* path, uint32_t* bits)
{
    if (bits != nullptr) *bits = 0;
    if (path == nullptr || *path == '\0') return false;
    std::string target = SystemPath(path);
    // A trailing "/" would make the system follow a link in the last component.
    while (target.size() > 1 && target.back() == '/') target.pop_back();
    struct stat st;
    if (lstat(target.c_str(), &st) != 0) return false;
    size_t slash = target.rfind('/');
    const char* name = target.c_str() + (slash == std::string::npos || target.size() == 1 ? 0 : slash + 1);
    if (bits != nullptr) *bits = AttributesOf(st, name);
    return true;
}

bool File_MaskMatches(const char* mask, const char* name)
{
    if (mask == nullptr || name == nullptr) return false;
    // Greedy matching that, on a mismatch, lets the last "*" take one more character: every
    // position of the name is tried at most once per "*", so no mask can make it slow.
    const char* starMask = nullptr;
    const char* starName = nullptr;
    for (;;) {
        if (*name == '\0') return MaskRestMatchesEnd(mask);
        if (*mask == '*') {
            while (*mask == '*') ++mask;
            starMask = mask;
            starName = name;
            continue;
        }
        if (*mask != '\0') {
            const char* nextMask = mask;
            const char* nextName = name;
            uint32_t m = NextCharacter(nextMask);
            uint32_t n = NextCharacter(nextName);
            if (m == '?' || UpperCharacter(m) == UpperCharacter(n)) {
                mask = nextMask;
                name = nextName;
                continue;
            }
        }
        if (starMask == nullptr) return false;
        NextCharacter(starName);
        mask = starMask;
        name = starName;
    }
}

int File_FindMatches(const char* mask, FileFindCallback callback, void* user)
{
    if (mask == nullptr || callback == nullptr) return 0;
    const std::string path = SystemPath(mask);
    const size_t slash = path.rfind('/');
    const char* pattern = path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
    if (*pattern == '\0') return 0;
    // The root keeps its "/"; a mask without a folder searches the current one.
    const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);

    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return 0;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(fdopendir(fd), closedir);
    if (dir == nullptr) {
        close(fd);
        return 0;
    }
    // The names are gathered first and given out sorted: the system lists a folder in an
    // order that depends on the file system and on the folder's history, so the same folder
    // would list differently from one machine to the next. All names share one text.
    struct Match {
        size_t offset;
        uint32_t attributes;
    };
    std::string names;
    std::vector<Match> matches;
    for (;;) {
        dirent* entry = readdir(dir.get());
        // The end of the listing or a failure: either way the names so far are given.
        if (entry == nullptr) break;
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        if (!File_MaskMatches(pattern, name)) continue;
        struct stat st;
        // An entry removed since it was listed is no longer there to report.
        if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        matches.push_back({names.size(), AttributesOf(st, name)});
        names.append(name, std::strlen(name) + 1);
    }
    dir.reset();

    const char* base = names.data();
    std::sort(matches.begin(), matches.end(),
              [base](const Match& a, const Match& b) { return NameLess(base + a.offset, base + b.offset); });
    for (const Match& m : matches) callback(user, base + m.offset, m.attributes);
    return static_cast<int>(matches.size());
}
