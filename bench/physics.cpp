// The physics world stepped one frame (one step of 1/60): 2,000 dynamic boxes piled in a
// walled pit, 10,000 particles in a tank beside it, and both together. The world is brought to
// a settled state first, so the figures are those of a running game rather than of a first
// frame. Reports milliseconds per frame.
#include <benchmark/benchmark.h>

#include "physics/Physics.h"
#include "physics/PhysicsWorld.h"

namespace {

constexpr float kScale = 0.1f;

void StaticBox(CPhysicsWorld* world, float x, float y, float hw, float hh)
{
    b2BodyDef def;
    def.position.Set(x, y);
    b2Body* body = world->m_world->CreateBody(&def);
    b2PolygonShape box;
    box.SetAsBox(hw, hh);
    b2Fixture* f = body->CreateFixture(&box, 0.0f);
    CPhysicsWorld::SetFixtureFilter(f, 1, 0xFFFFFFFFu);
}

// A pit 60 m wide (x 0..60), and a tank beside it (x 70..130).
CPhysicsWorld* MakeWorld(int32_t bodies, int32_t particles)
{
    auto* world = new CPhysicsWorld(kScale, 60);
    world->SetGravity(0.0f, 10.0f);
    StaticBox(world, 65.0f, 101.0f, 70.0f, 1.0f);
    for (float x : {-1.0f, 61.0f, 69.0f, 131.0f}) StaticBox(world, x, 50.0f, 1.0f, 50.0f);
    for (int32_t i = 0; i < bodies; ++i) {
        b2BodyDef def;
        def.type = b2_dynamicBody;
        def.position.Set(1.0f + static_cast<float>(i % 50) * 1.2f, 99.0f - static_cast<float>(i / 50) * 1.2f);
        b2Body* body = world->m_world->CreateBody(&def);
        b2PolygonShape box;
        box.SetAsBox(0.5f, 0.5f);
        b2Fixture* f = body->CreateFixture(&box, 1.0f);
        CPhysicsWorld::SetFixtureFilter(f, 1, 0xFFFFFFFFu);
    }
    PhysicsParticleSystem& ps = world->m_particles;
    ps.m_radius = 0.25f;
    for (int32_t i = 0; i < particles; ++i)
        ps.CreateParticle(0, b2Vec2(70.5f + static_cast<float>(i % 150) * 0.38f, 99.5f - static_cast<float>(i / 150) * 0.38f),
                          b2Vec2(0.0f, 0.0f), 0xFFFFFFFFu, 0);
    for (int32_t frame = 0; frame < 120; ++frame) world->Update(60, false);
    return world;
}

void Frame(benchmark::State& state)
{
    CPhysicsWorld* world = MakeWorld(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
    for (auto _ : state) world->Update(60, false);
    state.counters["bodies"] = static_cast<double>(world->m_world->GetBodyCount());
    state.counters["particles"] = world->m_particles.Count();
    delete world;
}
BENCHMARK(Frame)
    ->Args({2000, 0})
    ->Args({0, 10000})
    ->Args({2000, 10000})
    ->ArgNames({"bodies", "particles"})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
