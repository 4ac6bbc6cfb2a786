// Collisions: 10,000 moving instances of two objects with collision events against each other
// in a 2000 x 2000 room, stepped and run through the collision pass (milliseconds per frame;
// the pairs a frame finds are counted); and 100,000 place_meeting queries against the same
// 10,000 instances (nanoseconds per query). The sprite is a 16 x 16 box; the events' actions
// are empty, so the figures are the collision machinery's own.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "object/Collision.h"
#include "object/CollisionCommands.h"
#include "object/Events.h"
#include "object/ObjectHooks.h"
#include "object/ObjectResource.h"
#include "object/Objects.h"
#include "value/DepthList.h"
#include "value/Instance.h"
#include "value/InstanceServices.h"
#include "value/SpriteServices.h"

namespace {

constexpr int32_t kInstances = 10000;
constexpr float kRoom = 2000.0f;

bool BoxSprite(int32_t sprite, SpriteCollisionBox* box)
{
    if (sprite != 0) return false;
    *box = SpriteCollisionBox{0, 0, 15, 15, 8, 8};
    return true;
}

bool BoxShape(int32_t sprite, int32_t* kind, int32_t* frames)
{
    if (sprite != 0) return false;
    *kind = SPRITE_COLLISION_BOX;
    *frames = 1;
    return true;
}

struct World {
    CObjectResource* objects[2];
    CObjectResource* table[2];
    InstanceList active;
    CRoom* room = reinterpret_cast<CRoom*>(&active);  // only ever handed back to the hooks below
    std::vector<CInstance*> instances;

    World()
    {
        Object_InitTable();
        g_SpriteServices.collisionBox = BoxSprite;
        g_SpriteServices.collisionShape = BoxShape;
        g_ObjectHooks.currentRoom = &room;
        g_ObjectHooks.activeInstances = [](CRoom* r) { return reinterpret_cast<InstanceList*>(r); };
        for (int k = 0; k < 2; ++k) {
            objects[k] = new CObjectResource(k);
            objects[k]->m_flags |= OBJECT_COLLISION_EVENTS;
            objects[k]->m_spriteIndex = 0;
            objects[k]->m_events.Insert(Event_Key(EVENT_COLLISION, 1 - k), new CEvent());
            table[k] = objects[k];
        }
        g_ObjectArray.objects = table;
        g_ObjectArray.length = 2;
        Collision_CreateTree();
        std::mt19937 random(77u);
        std::uniform_real_distribution<float> place(0.0f, kRoom), speed(-2.0f, 2.0f);
        for (int32_t k = 0; k < kInstances; ++k) {
            auto* i = new CInstance(place(random), place(random), 100001 + k, k % 2, true);
            i->hspeed = speed(random);
            i->vspeed = speed(random);
            active.InsertByDepth(i);
            Collision_AddInstance(i);
            instances.push_back(i);
        }
    }
    ~World()
    {
        for (CInstance* i : instances) {
            active.Remove(i);
            delete i;
        }
        g_ObjectArray = ObjectTableArray{};
        for (CObjectResource* o : objects) delete o;
        Collision_Free();
        ObjectHooks_Reset();
        SpriteServices_Reset();
        InstanceServices_Reset();
    }
    // Every instance moved by its speed, bouncing at the room's edges.
    void Move()
    {
        for (CInstance* i : instances) {
            float nx = i->x + i->hspeed, ny = i->y + i->vspeed;
            if (nx < 0.0f || nx > kRoom) i->hspeed = -i->hspeed;
            if (ny < 0.0f || ny > kRoom) i->vspeed = -i->vspeed;
            i->xprevious = i->x;
            i->yprevious = i->y;
            i->SetPosition(nx, ny);
        }
    }
};

void CollisionFrame(benchmark::State& state)
{
    World world;
    for (auto _ : state) {
        world.Move();
        HandleCollision();
    }
    // The pairs of the two objects whose boxes meet after the last frame: each gives two events.
    int64_t pairs = 0;
    for (CInstance* i : world.instances) {
        if (i->i_objectIndex != 0) continue;
        struct Count {
            CInstance* self;
            int64_t n;
        } count{i, 0};
        Collision_SearchBox(i->i_bbox_left, i->i_bbox_top, i->i_bbox_right, i->i_bbox_bottom,
                            [](CInstance* hit, void* c) {
                                auto* k = static_cast<Count*>(c);
                                k->n += hit->i_objectIndex == 1 ? 1 : 0;
                                return true;
                            },
                            &count);
        pairs += count.n;
    }
    state.counters["instances"] = kInstances;
    state.counters["pairs"] = static_cast<double>(pairs);
}
BENCHMARK(CollisionFrame)->Unit(benchmark::kMillisecond);

void PlaceMeeting(benchmark::State& state)
{
    World world;
    std::mt19937 random(5u);
    std::uniform_real_distribution<float> place(0.0f, kRoom);
    std::vector<std::pair<float, float>> points(100000);
    for (auto& p : points) p = {place(random), place(random)};
    CInstance* caller = world.instances[0];
    int64_t met = 0;
    for (auto _ : state) {
        for (const auto& p : points) met += Command_PlaceMeeting(caller, p.first, p.second, 1) ? 1 : 0;
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(points.size()));
    state.counters["ns_per_query"] =
        benchmark::Counter(static_cast<double>(state.iterations() * points.size()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["met"] = static_cast<double>(met) / static_cast<double>(state.iterations());
}
BENCHMARK(PlaceMeeting)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
