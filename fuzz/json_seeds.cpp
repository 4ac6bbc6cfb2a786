// Writes the seed corpus of the json fuzz target: the JSON texts that the data tests use
// (tests/support/DataFixtures.h), one file each.
//
//   json_seeds <folder>
#include "SeedFiles.h"
#include "support/DataFixtures.h"

int main(int argc, char** argv) { return WriteSeedFiles(argc, argv, "json_seeds", "JSON texts", fixtures::JsonTexts()); }
