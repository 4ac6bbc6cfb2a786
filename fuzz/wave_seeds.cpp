// Writes the seed corpus of the WAVE fuzz target: the WAVE files of the audio tests
// (tests/support/WaveFixtures), one file each.
//
//   wave_seeds <folder>
#include "SeedFiles.h"
#include "support/WaveFixtures.h"

int main(int argc, char** argv) { return WriteSeedFiles(argc, argv, "wave_seeds", "files", wave::Cases()); }
