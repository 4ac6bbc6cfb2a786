// The fixture of the tests of the skeleton kit on its own.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "SkeletonFixtures.h"
#include "sprite/skeleton/SkeletonKit.h"

namespace skeletontest {

// No textures are made: the fixture's atlas is read, y is down, and skeleton texts are read
// against the atlas.
class KitFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_saved = skeleton::g_KitCallbacks;
        skeleton::g_KitCallbacks = skeleton::KitCallbacks{};
        skeleton::SetYDown(true);
        std::string error;
        m_atlas.reset(skeleton::Atlas::FromText(kAtlas.data(), static_cast<int64_t>(kAtlas.size()), "", &error));
        ASSERT_NE(m_atlas, nullptr) << error;
    }
    void TearDown() override { skeleton::g_KitCallbacks = m_saved; }

    std::unique_ptr<skeleton::SkeletonData> Read(const std::string& json, std::string* error)
    {
        return std::unique_ptr<skeleton::SkeletonData>(
            skeleton::ReadSkeletonJson(json.data(), static_cast<int64_t>(json.size()), m_atlas.get(), error));
    }

    skeleton::KitCallbacks m_saved;
    std::unique_ptr<skeleton::Atlas> m_atlas;
};

}  // namespace skeletontest
