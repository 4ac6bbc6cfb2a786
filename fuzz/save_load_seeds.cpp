// Writes the seed corpus of the save_load fuzz target: the saved-game streams the save tests
// read (tests/support/SaveFixtures.h), one file each.
//
//   save_load_seeds <folder>
#include "SeedFiles.h"
#include "support/SaveFixtures.h"

int main(int argc, char** argv) { return WriteSeedFiles(argc, argv, "save_load_seeds", "saved games", fixtures::SaveStreams()); }
