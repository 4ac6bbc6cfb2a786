// The high-score table and "hiscore.dat".
#pragma once

// The name of an empty entry.
// not built yet: one shared string record made at process start holds it.
constexpr const char* kHighScoreNobody = "<nobody>";

// Every entry gets the default name and the value 0.
void HighScore_Clear();
// Reads "hiscore.dat" from the save area.
void HighScore_Load();
// Writes "hiscore.dat" when the table changed.
void HighScore_SaveIfChanged();
// The high-score built-ins (part of the "Interaction.." group).
void HighScore_RegisterBuiltins();
