/*
 * Keeps ten scores in memory, ordered from highest to lowest by the way entries are inserted, and
 * moves them to and from a small binary file. The file holds a four-byte mark, the total size,
 * then per entry a length, the padded name and the value. Adding a score marks the table as
 * changed, and saving does nothing without that mark. Loading overwrites entries in place, so what
 * the file does not reach stays as it was.
 */
#include "game/HighScore.h"

#include <cstring>
#include <vector>

#include "data/Files.h"
#include "platform/MemoryManager.h"

namespace {

constexpr char kFileName[] = "hiscore.dat";
constexpr uint8_t kMagic[4] = {'H', 'I', 'S', 'C'};
constexpr uint32_t kLongestName = 256;
constexpr uint8_t kPadding = 0xF0;

struct HighScoreEntry {
    char* name = nullptr;  // owned (memory manager); null: no name
    int32_t value = 0;
};

// Each entry owns its own name block; moving entries hands the pointer on without copying the
// text.
HighScoreEntry g_table[kHighScoreCount];
bool g_changed = false;
int32_t g_lastPlace = -1;

char* CopyName(const char* text, size_t length)
{
    auto* copy = static_cast<char*>(QV_ALLOC(length + 1, false));
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

void SetName(HighScoreEntry& e, char* name)
{
    QV_FREE(e.name);
    e.name = name;
}

// The top byte is widened first, because shifting it as an int could reach the sign bit.
uint32_t Word(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

void PutWord(std::vector<uint8_t>& out, uint32_t v)
{
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
}

// Reads the entries from the bytes; a damaged one ends the reading there. Never past the end.
void ReadEntries(const uint8_t* data, size_t size)
{
    size_t at = 8;
    for (HighScoreEntry& e : g_table) {
        // The caller passes at least 8 bytes and each advance is checked beforehand, so this
        // unsigned subtraction cannot wrap.
        if (size - at < 4) return;
        // The old name goes before the new length is checked: an entry that ends the reading here
        // is left nameless with its old value.
        SetName(e, nullptr);
        const uint32_t length = Word(data + at);
        at += 4;
        if (length > kLongestName) return;
        if (length > 0) {
            // Rounds up to a multiple of four: a 5-byte name takes 8 bytes, an 8-byte name stays
            // at 8.
            const size_t padded = (static_cast<size_t>(length) + 3) & ~size_t{3};
            if (size - at < padded) return;
            e.name = CopyName(reinterpret_cast<const char*>(data + at), length);
            at += padded;
        }
        if (size - at < 4) return;
        e.value = static_cast<int32_t>(Word(data + at));
        at += 4;
    }
}

}  // namespace

void HighScore_Clear()
{
    for (HighScoreEntry& e : g_table) {
        SetName(e, CopyName(kHighScoreNobody, std::strlen(kHighScoreNobody)));
        e.value = 0;
    }
}

void HighScore_Add(const char* name, int32_t value)
{
    int32_t place = 0;
    while (place < kHighScoreCount && !(g_table[place].value < value)) ++place;
    if (place == kHighScoreCount) return;
    QV_FREE(g_table[kHighScoreCount - 1].name);
    for (int32_t k = kHighScoreCount - 1; k > place; --k) g_table[k] = g_table[k - 1];
    // Assigned directly, not through SetName: after the shift this slot still holds the pointer
    // that the next entry now owns, and freeing it would break that entry.
    g_table[place].name = name != nullptr ? CopyName(name, std::strlen(name)) : nullptr;
    g_table[place].value = value;
    g_lastPlace = place;
    g_changed = true;
}

const char* HighScore_GetName(int32_t place)
{
    if (place < 1 || place > kHighScoreCount) return "";
    const char* name = g_table[place - 1].name;
    return name != nullptr ? name : "";
}

int32_t HighScore_GetValue(int32_t place) { return place >= 1 && place <= kHighScoreCount ? g_table[place - 1].value : 0; }
int32_t HighScore_LastPlace() { return g_lastPlace; }
bool HighScore_Changed() { return g_changed; }

void HighScore_Load()
{
    g_changed = false;
    int64_t size = 0;
    uint8_t* data = LoadSave_SaveFileExists(kFileName) ? LoadSave_ReadSaveFile(kFileName, &size) : nullptr;
    if (data == nullptr) return;
    const size_t n = static_cast<size_t>(size);
    // The stored size may be smaller than the file but not larger, so a truncated file is turned
    // away before any entry changes.
    if (n >= 8 && std::memcmp(data, kMagic, 4) == 0 && Word(data + 4) <= n) ReadEntries(data, n);
    QV_FREE(data);
}

void HighScore_SaveIfChanged()
{
    if (!g_changed) return;
    std::vector<uint8_t> out(kMagic, kMagic + 4);
    PutWord(out, 0);
    for (const HighScoreEntry& e : g_table) {
        const uint32_t length = e.name != nullptr ? static_cast<uint32_t>(std::strlen(e.name)) : 0;
        PutWord(out, length);
        out.insert(out.end(), e.name, e.name + length);
        while (out.size() % 4 != 0) out.push_back(kPadding);
        PutWord(out, static_cast<uint32_t>(e.value));
    }
    // The size is known only now, so it replaces the zero written after the mark. Ten default
    // entries give 8 + 10 * (4 + 8 + 4) = 168 bytes.
    const uint32_t total = static_cast<uint32_t>(out.size());
    for (int k = 0; k < 4; ++k) out[4 + k] = static_cast<uint8_t>(total >> (8 * k));
    // Written whole to a temporary file that replaces the old one, so a crash while writing
    // keeps the previous table.
    LoadSave_WriteSaveFile(kFileName, out.data(), static_cast<int64_t>(out.size()));
    g_changed = false;
}

