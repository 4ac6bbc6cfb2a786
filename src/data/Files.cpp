#include "data/Files.h"

#include <cstring>
#include <string>

#include "platform/FileSystem.h"
#include "platform/MemoryManager.h"
#include "platform/Stream.h"

// not built yet: the sandbox and the save area. Until they are, the game's files are read from
// the game's folder and every other name is used as given.
bool LoadSave_SandboxOff = false;

namespace {

std::string g_bundleFolder;

// A relative name lies in the game's folder; an absolute one stays as it is.
std::string InBundle(const char* name)
{
    if (name == nullptr) return {};
    if (name[0] == '/' || g_bundleFolder.empty()) return name;
    return g_bundleFolder + name;
}

bool CopyPath(char* out, int size, const char* name)
{
    if (out == nullptr || size <= 0) return false;
    const size_t length = name != nullptr ? std::strlen(name) : 0;
    if (length + 1 > static_cast<size_t>(size)) {
        out[0] = '\0';
        return false;
    }
    if (length != 0) std::memcpy(out, name, length);
    out[length] = '\0';
    return true;
}

uint8_t* ReadWholeFile(const char* path, int64_t* size)
{
    if (size != nullptr) *size = 0;
    if (path == nullptr || !File_FileExists(path)) return nullptr;
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return nullptr;
    uint8_t* data = nullptr;
    int64_t length = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) length = std::ftell(file);
    if (length >= 0 && std::fseek(file, 0, SEEK_SET) == 0) {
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

}  // namespace

void LoadSave_SetBundleFolder(const char* folder)
{
    g_bundleFolder = folder != nullptr ? folder : "";
    if (!g_bundleFolder.empty() && g_bundleFolder.back() != '/') g_bundleFolder += '/';
}

bool File_ExistsInSandbox(const char* name) { return name != nullptr && File_FileExists(InBundle(name).c_str()); }
bool LoadSave_SaveFileExists(const char* name) { return name != nullptr && File_FileExists(name); }
bool LoadSave_BundlePath(char* out, int size, const char* name) { return CopyPath(out, size, InBundle(name).c_str()); }
bool LoadSave_SavePath(char* out, int size, const char* name) { return CopyPath(out, size, name); }
uint8_t* LoadSave_ReadBundleFile(const char* path, int64_t* size) { return ReadWholeFile(InBundle(path).c_str(), size); }
uint8_t* LoadSave_ReadSaveFile(const char* path, int64_t* size) { return ReadWholeFile(path, size); }

bool LoadSave_WriteSaveFile(const char* path, const void* data, int64_t size, bool)
{
    // not built yet: the save area; the name is written where it stands (folders on its path
    // are made), as the platform layer's whole-file writer does.
    return path != nullptr && SaveArea_WriteFile(path, data, size);
}

FILE* LoadSave_FOpen(const char* path, const char* mode)
{
    return path != nullptr && mode != nullptr ? std::fopen(path, mode) : nullptr;
}
FILE* LoadSave_WFOpen(const char* path, const char* mode) { return LoadSave_FOpen(path, mode); }
void LoadSave_FClose(FILE* file)
{
    if (file != nullptr) std::fclose(file);
}

bool File_CreateDirectoryForFile(const char*)
{
    // not built yet: folders of the save area.
    return false;
}

void LoadSave_ClearRedirection() {}
