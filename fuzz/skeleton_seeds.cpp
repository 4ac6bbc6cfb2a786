// Writes the seed corpus of the skeleton fuzz target: the skeleton tests' JSON and atlas texts,
// and a richer skeleton with meshes, weights, clipping, deform, colour, draw-order and
// attachment timelines, each as {u32 JSON length, JSON, atlas}.
//
//   skeleton_seeds <folder>
#include <cstdint>
#include <string>
#include <vector>

#include "SeedFiles.h"
#include "skeleton/SkeletonFixtures.h"

namespace {

struct Seed {
    std::string name;
    std::vector<uint8_t> bytes;
};

Seed Make(const std::string& name, const std::string& json, const std::string& atlas)
{
    Seed seed{name, {}};
    const uint32_t n = static_cast<uint32_t>(json.size());
    for (int i = 0; i < 4; ++i) seed.bytes.push_back(static_cast<uint8_t>(n >> (8 * i)));
    seed.bytes.insert(seed.bytes.end(), json.begin(), json.end());
    seed.bytes.insert(seed.bytes.end(), atlas.begin(), atlas.end());
    return seed;
}

}  // namespace

int main(int argc, char** argv)
{
    using namespace skeletontest;
    const std::vector<Seed> seeds = {Make("small", kJson, kAtlas), Make("rich", kRichJson, kAtlas),
                                     Make("atlas-only", "", kAtlas)};
    return WriteSeedFiles(argc, argv, "skeleton_seeds", "skeletons", seeds);
}
