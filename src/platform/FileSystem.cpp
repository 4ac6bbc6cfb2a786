#include "platform/FileSystem.h"

#include "platform/MemoryManager.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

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
