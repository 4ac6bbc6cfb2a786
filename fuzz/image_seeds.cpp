// Writes the seed corpus of the image fuzz target: the small PNG, JPEG, GIF and BMP images
// that the image tests use (tests/support/ImageFixtures), one file each.
//
//   image_seeds <folder>
#include "SeedFiles.h"
#include "support/ImageFixtures.h"

int main(int argc, char** argv) { return WriteSeedFiles(argc, argv, "image_seeds", "images", fixtures::SeedImages()); }
