// The achievements cache: posts that could not be delivered yet, kept in the save area as
// "playerachievementcache.dat", a plain run of (type, name, value) records with no header.
#include <cstring>
#include <string>
#include <vector>

#include "data/Files.h"
#include "ext/PlatformGroups.h"
#include "platform/MemoryManager.h"

namespace {

constexpr const char* kPlayerName = "player";
constexpr size_t kMostRecords = 2048;

struct AchievementRecord {
    int32_t type;
    std::string name;
    uint32_t value;
};

struct AchievementCache {
    std::vector<AchievementRecord> records;
    bool dirty = false;
};
AchievementCache g_cache;

std::string CacheFileName() { return std::string(kPlayerName) + "achievementcache.dat"; }

uint32_t Word(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

void PutWord(std::string& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

Mutex* g_AchievementCacheLock = nullptr;

// Beyond 2048 records a post is dropped (the list can reach 2049).
void AchievementCache_Add(int32_t type, const char* name, uint32_t value)
{
    if (g_cache.records.size() > kMostRecords) return;
    g_cache.records.push_back({type, name, value});
    g_cache.dirty = true;
}

// The service is never available on this platform, so nothing is ever sent.
void AchievementCache_Deliver() {}

void AchievementCache_Load()
{
    if (!g_cache.records.empty()) return;
    int64_t size = 0;
    uint8_t* data = LoadSave_ReadSaveFile(CacheFileName().c_str(), &size);
    if (data == nullptr) return;
    int64_t at = 0;
    // A record cut short ends the reading: what follows it cannot be told apart.
    while (at + 4 < size) {
        const int32_t type = static_cast<int32_t>(Word(data + at));
        const auto* name = reinterpret_cast<const char*>(data + at + 4);
        const void* end = std::memchr(name, 0, static_cast<size_t>(size - at - 4));
        if (end == nullptr) break;
        const int64_t valueAt = static_cast<const uint8_t*>(end) - data + 1;
        if (valueAt + 4 > size) break;
        AchievementCache_Add(type, name, Word(data + valueAt));
        at = valueAt + 4;
    }
    QV_FREE(data);
    // One write for the whole load rather than one per record.
    AchievementCache_Save();
}

void AchievementCache_Save()
{
    std::string bytes;
    for (const AchievementRecord& r : g_cache.records) {
        PutWord(bytes, static_cast<uint32_t>(r.type));
        bytes += r.name;
        bytes += '\0';
        PutWord(bytes, r.value);
    }
    if (!bytes.empty()) LoadSave_WriteSaveFile(CacheFileName().c_str(), bytes.data(), static_cast<int64_t>(bytes.size()));
    g_cache.dirty = false;
}

// The records as they are (tests): how many, and forgets them.
size_t AchievementCache_Count() { return g_cache.records.size(); }
void AchievementCache_Clear() { g_cache = AchievementCache{}; }
