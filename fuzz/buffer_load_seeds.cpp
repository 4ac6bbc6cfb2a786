// Writes the seed corpus of the buffer_load fuzz target: the buffer files that the data tests use
// (tests/support/DataFixtures.h), one file each.
//
//   buffer_load_seeds <folder>
#include "SeedFiles.h"
#include "support/DataFixtures.h"

int main(int argc, char** argv) { return WriteSeedFiles(argc, argv, "buffer_load_seeds", "buffer files", fixtures::BufferFiles()); }
