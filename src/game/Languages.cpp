/*
 * Builds the table of localised texts from a chunk of the game data. Loading first empties the old
 * table, checks the counts against the chunk's size, then allocates the arrays and fills them with
 * string pointers. A failure on the way leaves the table empty and is reported as damage.
 */
#include "game/Languages.h"

#include "game/GameData.h"
#include "platform/DataReader.h"
#include "platform/MemoryManager.h"

LanguageTable g_Languages;

// Frees the pointer arrays but not the strings, which belong to the game data. The reset zeroes
// the counts, so clearing twice is harmless.
void Language_Clear()
{
    for (int32_t i = 0; i < g_Languages.languageCount; ++i) QV_FREE(g_Languages.languages[i].texts);
    QV_FREE(g_Languages.languages);
    QV_FREE(g_Languages.entryIds);
    g_Languages = LanguageTable{};
}

bool Language_Load(const uint8_t* body, int64_t size, const uint8_t* image, int64_t imageSize)
{
    Language_Clear();
    DataReader r = DataReader(image, imageSize).Window(body - image, size);
    r.Skip(4);
    const int32_t languages = r.ReadI32();
    const int32_t entries = r.ReadI32();
    if (!r.Ok()) {
        GameData_ReportDamage("LANG");
        return false;
    }
    if (languages < 1 || entries < 1) return true;
    // The identifiers, then per language its name, region and texts: every word in the body.
    const int64_t words = static_cast<int64_t>(entries) + static_cast<int64_t>(languages) * (static_cast<int64_t>(entries) + 2);
    // Checked before allocating, so damaged counts cannot request huge arrays. 2 languages with 3
    // entries need 3 + 2 * (3 + 2) = 13 words, or 52 bytes; the 64-bit sum keeps large counts from
    // overflowing.
    if (words > r.Remaining() / 4) {
        GameData_ReportDamage("LANG");
        return false;
    }
    LanguageTable& t = g_Languages;
    t.entryIds = static_cast<const char**>(QV_ALLOC(sizeof(const char*) * entries, true));
    t.languages = static_cast<Language*>(QV_ALLOC(sizeof(Language) * languages, true));
    t.entryCount = entries;
    t.languageCount = languages;
    for (int32_t e = 0; e < entries; ++e) t.entryIds[e] = r.ReadString();
    for (int32_t i = 0; i < languages; ++i) {
        Language& language = t.languages[i];
        language.name = r.ReadString();
        language.region = r.ReadString();
        language.texts = static_cast<const char**>(QV_ALLOC(sizeof(const char*) * entries, true));
        for (int32_t e = 0; e < entries; ++e) language.texts[e] = r.ReadString();
    }
    // One check covers all the string reads above; the counts are already set, so clearing reaches
    // each language's array.
    if (!r.Ok()) {
        Language_Clear();
        GameData_ReportDamage("LANG");
        return false;
    }
    t.current = 0;
    return true;
}
