// The table of localised texts of the "LANG" chunk: the entry identifiers and, per language,
// its name, region and one text per entry. All texts point into the loaded game data.
#pragma once

#include <cstdint>

struct Language {
    const char* name;
    const char* region;
    const char** texts;  // one per entry, in entry order
};

struct LanguageTable {
    Language* languages = nullptr;
    const char** entryIds = nullptr;
    int32_t languageCount = 0;
    int32_t entryCount = 0;
    int32_t current = -1;  // -1 while the table is empty
};
extern LanguageTable g_Languages;

// The "LANG" reader: a chunk with no languages or no entries gives an empty table. False (and
// an empty table) for a chunk whose words or texts do not lie inside the file.
bool Language_Load(const uint8_t* body, int64_t size, const uint8_t* image, int64_t imageSize);
void Language_Clear();
