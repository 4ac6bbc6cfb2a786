// The high-score table and "hiscore.dat".
#pragma once

#include <cstdint>

// The name of an empty entry.
constexpr const char* kHighScoreNobody = "<nobody>";
constexpr int32_t kHighScoreCount = 10;

// Every entry gets the default name and the value 0 (the changed flag is left as it is).
void HighScore_Clear();
// Reads "hiscore.dat" from the save area; a missing, foreign or short file leaves the table
// as far as reading got. The changed flag is cleared.
void HighScore_Load();
// Writes "hiscore.dat" when the table changed (a temporary file renamed over the old one).
void HighScore_SaveIfChanged();

// A score enters at the first place whose value is strictly below it (an equal score goes
// below); the tenth falls off. Nothing happens when it beats none.
void HighScore_Add(const char* name, int32_t value);
// Places 1 to 10; "" and 0 outside them.
const char* HighScore_GetName(int32_t place);
int32_t HighScore_GetValue(int32_t place);
// The zero-based place the last successful add filled, -1 before any.
int32_t HighScore_LastPlace();
bool HighScore_Changed();
