// Writes the seed corpus of the skeleton fuzz target: the skeleton tests' JSON and atlas texts,
// a richer skeleton with meshes, weights, clipping, deform, colour, draw-order and attachment
// timelines, a rig with IK, transform and path constraints and their timelines, a concave clip,
// and constraints that name missing bones or chase their own bones, each as
// {u32 JSON length, JSON, atlas}.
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
    // The rig again, with timelines keying every constraint and the constraints in reverse order.
    std::string keyed = kConstraintJson;
    keyed.replace(keyed.find(R"("animations": {"hold": {}})"), std::string(R"("animations": {"hold": {}})").size(),
                  R"("animations": {"hold": {
                      "ik": {"reach": [{"time": 0, "mix": 0}, {"time": 1, "mix": 1, "bendPositive": true}]},
                      "transform": {"copy": [{"time": 0, "rotateMix": 0.5, "shearMix": 0}, {"time": 0.5, "curve": "stepped"}]},
                      "path": {"ride": {"position": [{"time": 0}, {"time": 2, "position": 1.5}],
                                        "spacing": [{"time": 0, "spacing": 3}], "mix": [{"time": 1, "rotateMix": 0.2}]}}}})");
    std::string reordered = keyed;
    reordered.replace(reordered.find(R"("name": "reach")"), std::string(R"("name": "reach")").size(), R"("name": "reach", "order": 2)");
    const std::string bones = R"("bones": [{"name": "root"}, {"name": "a", "parent": "root", "length": 5}, {"name": "b", "parent": "a"}])";
    const std::vector<Seed> seeds = {
        Make("small", kJson, kAtlas),
        Make("rich", kRichJson, kAtlas),
        Make("atlas-only", "", kAtlas),
        Make("constraints", kConstraintJson, kAtlas),
        Make("constraints-keyed", keyed, kAtlas),
        Make("constraints-reordered", reordered, kAtlas),
        Make("concave-clip", kConcaveClipJson, kAtlas),
        Make("constraint-missing-bone", "{" + bones + R"(, "ik": [{"name": "k", "bones": ["x"], "target": "b"}]})", kAtlas),
        Make("constraint-cycle", "{" + bones + R"(, "transform": [{"name": "t", "bones": ["a"], "target": "b"}]})", kAtlas),
        Make("constraints-chasing", "{" + bones + R"(, "slots": [{"name": "s", "bone": "b"}],
            "transform": [{"name": "t", "bones": ["b"], "target": "root", "relative": true}],
            "path": [{"name": "p", "bones": ["root"], "target": "s", "rotateMode": "chainScale", "spacingMode": "percent"}]})",
             kAtlas),
    };
    return WriteSeedFiles(argc, argv, "skeleton_seeds", "skeletons", seeds);
}
