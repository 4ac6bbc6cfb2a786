// Writes the seed corpus of the ds_read fuzz target: the text forms, secure map bodies and CSV
// texts that the data tests use (tests/support/DsFixtures), one file each.
//
//   ds_seeds <folder>
#include <cstdio>
#include <string>

#include "support/DsFixtures.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: ds_seeds <folder>\n");
        return 2;
    }
    int written = 0;
    for (const dsfix::Seed& seed : dsfix::Seeds()) {
        const std::string path = std::string(argv[1]) + "/" + seed.name;
        const std::string input = dsfix::FuzzInput(seed);
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr || std::fwrite(input.data(), 1, input.size(), file) != input.size()) {
            std::fprintf(stderr, "ds_seeds: cannot write %s\n", path.c_str());
            if (file != nullptr) std::fclose(file);
            return 1;
        }
        std::fclose(file);
        ++written;
    }
    std::printf("ds_seeds: %d texts\n", written);
    return 0;
}
