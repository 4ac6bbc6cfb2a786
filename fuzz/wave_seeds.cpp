// Writes the seed corpus of the WAVE fuzz target: the WAVE files of the audio tests
// (tests/support/WaveFixtures), one file each.
//
//   wave_seeds <folder>
#include <cstdio>
#include <string>

#include "support/WaveFixtures.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: wave_seeds <folder>\n");
        return 2;
    }
    int written = 0;
    for (const wave::Named& seed : wave::Cases()) {
        const std::string path = std::string(argv[1]) + "/" + seed.name;
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr || (!seed.bytes.empty() && std::fwrite(seed.bytes.data(), 1, seed.bytes.size(), file) != seed.bytes.size())) {
            std::fprintf(stderr, "wave_seeds: cannot write %s\n", path.c_str());
            if (file != nullptr) std::fclose(file);
            return 1;
        }
        std::fclose(file);
        ++written;
    }
    std::printf("wave_seeds: %d files\n", written);
    return 0;
}
