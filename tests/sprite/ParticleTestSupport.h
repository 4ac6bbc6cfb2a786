// What the particle tests share: the particle tables emptied round every test, outside layer
// mode and with no room hooks, and a fixed seed.
#pragma once

#include <gtest/gtest.h>

#include "platform/Random.h"
#include "render/RenderBackend.h"
#include "sprite/ParticleHooks.h"
#include "sprite/ParticleInternal.h"
#include "sprite/Particles.h"
#include "vm/RuntimeError.h"

namespace particletest {

class ParticleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        GR_D3D_SetLayerMode(false);
        ParticleHooks_Reset();
        Particles_Init();
        Random_SetSeed(1234);
    }
    void TearDown() override
    {
        Particles_Init();
        ParticleHooks_Reset();
        GR_D3D_SetLayerMode(false);
        VM_SetErrorCapture(false);
        VM_ClearErrorFlag();
    }

    // The live particles of a system.
    static const CParticle& P(int32_t system, int32_t i) { return ParticleSystem_Get(system)->particles[i]; }
};

}  // namespace particletest
