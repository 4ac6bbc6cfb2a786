// Writes the seed corpus of the image fuzz target: the small PNG, JPEG, GIF and BMP images
// that the image tests use (tests/support/ImageFixtures), one file each.
//
//   image_seeds <folder>
#include <cstdio>
#include <string>

#include "support/ImageFixtures.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: image_seeds <folder>\n");
        return 2;
    }
    int written = 0;
    for (const fixtures::NamedImage& seed : fixtures::SeedImages()) {
        const std::string path = std::string(argv[1]) + "/" + seed.name;
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr || std::fwrite(seed.bytes.data(), 1, seed.bytes.size(), file) != seed.bytes.size()) {
            std::fprintf(stderr, "image_seeds: cannot write %s\n", path.c_str());
            if (file != nullptr) std::fclose(file);
            return 1;
        }
        std::fclose(file);
        ++written;
    }
    std::printf("image_seeds: %d images\n", written);
    return 0;
}
