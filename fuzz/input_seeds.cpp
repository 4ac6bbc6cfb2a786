// Writes the seed corpus of the input fuzz target: the recordings the playback tests use
// (tests/support/InputRecordings.h) and a few controller mapping texts, one file each.
//
//   input_seeds <folder>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "support/InputRecordings.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: input_seeds <folder>\n");
        return 2;
    }
    std::vector<std::pair<std::string, std::string>> seeds = recordings::SeedRecordings();
    seeds.emplace_back("mappings.txt",
                       "# Windows - DINPUT\r\n"
                       "4c05c405000000000000504944564944,Pad,a:b1,b:b2,dpup:h0.1,leftx:a0,lefty:a1~,righty:+a5,platform:Windows,\n"
                       "8f0e1200000000000000504944564944,Other,platform:Linux,x:b2,back:b8\n"
                       "one comma,only\n");
    int written = 0;
    for (const auto& [name, bytes] : seeds) {
        const std::string path = std::string(argv[1]) + "/" + name;
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
            std::fprintf(stderr, "input_seeds: cannot write %s\n", path.c_str());
            if (file != nullptr) std::fclose(file);
            return 1;
        }
        std::fclose(file);
        ++written;
    }
    std::printf("input_seeds: %d seeds\n", written);
    return 0;
}
