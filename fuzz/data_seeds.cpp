// Writes the seed corpora of the JSON and buffer fuzz targets: the JSON texts and the buffer
// files that the data tests use (tests/support/DataFixtures.h).
//
//   data_seeds <json folder> <buffer folder>
#include <cstdio>
#include <string>

#include "support/DataFixtures.h"

namespace {

bool WriteAll(const std::string& folder, const std::vector<std::pair<std::string, std::string>>& files)
{
    for (const auto& [name, bytes] : files) {
        const std::string path = folder + "/" + name;
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
            std::fprintf(stderr, "data_seeds: cannot write %s\n", path.c_str());
            if (file != nullptr) std::fclose(file);
            return false;
        }
        std::fclose(file);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: data_seeds <json folder> <buffer folder>\n");
        return 2;
    }
    if (!WriteAll(argv[1], fixtures::JsonTexts()) || !WriteAll(argv[2], fixtures::BufferFiles())) return 1;
    std::printf("data_seeds: %zu JSON texts, %zu buffer files\n", fixtures::JsonTexts().size(), fixtures::BufferFiles().size());
    return 0;
}
