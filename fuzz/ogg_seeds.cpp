// Writes the seed corpus of the Ogg fuzz target: the Ogg streams of the audio tests, good and
// damaged (tests/support/OggFixtures, encoded here with libvorbisenc), one file each.
//
//   ogg_seeds <folder>
#include "SeedFiles.h"
#include "support/OggFixtures.h"

int main(int argc, char** argv) { return WriteSeedFiles(argc, argv, "ogg_seeds", "files", ogg::Cases()); }
