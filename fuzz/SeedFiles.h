// The seed writers' one routine: every seed (a name and its bytes) as a file of the folder given
// on the command line.
#pragma once

#include <cstdio>
#include <string>

template <typename Seeds>
int WriteSeedFiles(int argc, char** argv, const char* program, const char* what, const Seeds& seeds)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", program);
        return 2;
    }
    int written = 0;
    for (const auto& seed : seeds) {
        const std::string path = std::string(argv[1]) + "/" + seed.name;
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr ||
            (!seed.bytes.empty() && std::fwrite(seed.bytes.data(), 1, seed.bytes.size(), file) != seed.bytes.size())) {
            std::fprintf(stderr, "%s: cannot write %s\n", program, path.c_str());
            if (file != nullptr) std::fclose(file);
            return 1;
        }
        std::fclose(file);
        ++written;
    }
    std::printf("%s: %d %s\n", program, written, what);
    return 0;
}
