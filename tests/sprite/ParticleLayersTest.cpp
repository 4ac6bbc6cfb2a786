// Particle systems on room layers (layer mode) against a small recording model of rooms and
// layers behind the particle hooks: the element a new system gets, the moves by depth and by
// layer, the clear that takes a system off its layer, and the room changes that destroy
// one-room systems and put the others back on a layer of the same name.
#include <memory>
#include <string>
#include <vector>

#include "ParticleTestSupport.h"

using namespace particletest;

namespace {

struct FakeElement {
    int32_t system;
};

struct FakeLayer {
    int32_t id;
    int32_t depth;
    std::string name;  // empty: none
    bool dynamic;
    std::vector<std::pair<int32_t, FakeElement*>> elements;
};

struct FakeRoom {
    std::vector<std::unique_ptr<FakeLayer>> layers;
    FakeLayer* Add(int32_t id, int32_t depth, const std::string& name, bool dynamic = false)
    {
        layers.push_back(std::make_unique<FakeLayer>(FakeLayer{id, depth, name, dynamic, {}}));
        return layers.back().get();
    }
    FakeLayer* Holder(int32_t element)
    {
        for (auto& l : layers)
            for (auto& [id, e] : l->elements)
                if (id == element) return l.get();
        return nullptr;
    }
};

FakeRoom* g_current = nullptr;
FakeRoom* g_target = nullptr;
int32_t g_nextElement = 1, g_nextLayer = 1000, g_liveElements = 0;

FakeRoom* R(CRoom* room) { return reinterpret_cast<FakeRoom*>(room); }
FakeLayer* L(const CLayer* layer) { return reinterpret_cast<FakeLayer*>(const_cast<CLayer*>(layer)); }
CLayer* AsLayer(FakeLayer* layer) { return reinterpret_cast<CLayer*>(layer); }

int32_t Add(FakeLayer* layer, CLayerElement* element)
{
    const int32_t id = g_nextElement++;
    layer->elements.push_back({id, reinterpret_cast<FakeElement*>(element)});
    return id;
}

void InstallHooks()
{
    ParticleHooks& h = g_ParticleHooks;
    h.currentRoom = [] { return reinterpret_cast<CRoom*>(g_current); };
    h.targetRoom = [] { return reinterpret_cast<CRoom*>(g_target); };
    h.allocElement = [](int32_t system) {
        ++g_liveElements;
        return reinterpret_cast<CLayerElement*>(new FakeElement{system});
    };
    h.freeElement = [](CLayerElement* e) {
        --g_liveElements;
        delete reinterpret_cast<FakeElement*>(e);
    };
    h.addElement = [](CRoom*, CLayer* layer, CLayerElement* e) { return Add(L(layer), e); };
    h.addElementAtDepth = [](CRoom* room, int32_t depth, CLayerElement* e) {
        for (auto& l : R(room)->layers)
            if (l->dynamic && l->depth == depth) return Add(l.get(), e);
        return Add(R(room)->Add(g_nextLayer++, depth, "", true), e);
    };
    h.destroyElement = [](CRoom* room, int32_t element) {
        FakeLayer* layer = R(room)->Holder(element);
        if (layer == nullptr) return;
        for (auto it = layer->elements.begin(); it != layer->elements.end(); ++it)
            if (it->first == element) {
                --g_liveElements;
                delete it->second;
                layer->elements.erase(it);
                break;
            }
    };
    h.elementLayer = [](CRoom* room, int32_t element) { return AsLayer(R(room)->Holder(element)); };
    h.layerFromId = [](CRoom* room, int32_t id) -> CLayer* {
        for (auto& l : R(room)->layers)
            if (l->id == id) return AsLayer(l.get());
        return nullptr;
    };
    h.layerFromName = [](CRoom* room, const char* name) -> CLayer* {
        for (auto& l : R(room)->layers)
            if (l->name == name) return AsLayer(l.get());
        return nullptr;
    };
    h.createLayer = [](CRoom* room, int32_t depth, const char* name) {
        return AsLayer(R(room)->Add(g_nextLayer++, depth, name));
    };
    h.layerId = [](const CLayer* l) { return L(l)->id; };
    h.layerDepth = [](const CLayer* l) { return static_cast<float>(L(l)->depth); };
    h.layerName = [](const CLayer* l) { return L(l)->name.empty() ? nullptr : L(l)->name.c_str(); };
    h.layerDynamic = [](const CLayer* l) { return L(l)->dynamic; };
}

class ParticleLayers : public ParticleTest {
protected:
    void SetUp() override
    {
        ParticleTest::SetUp();
        GR_D3D_SetLayerMode(true);
        g_nextElement = 1;
        g_liveElements = 0;
        first.Add(5, 200, "Effects");
        first.Add(6, -300, "Top");
        g_current = g_target = &first;
        InstallHooks();
    }
    void TearDown() override
    {
        Particles_Init();
        // Every element made is either on a layer or freed.
        int32_t onLayers = 0;
        for (FakeRoom* room : {&first, &second})
            for (auto& l : room->layers) {
                onLayers += static_cast<int32_t>(l->elements.size());
                for (auto& [id, e] : l->elements) delete e;
            }
        EXPECT_EQ(g_liveElements, onLayers);
        g_current = g_target = nullptr;
        ParticleTest::TearDown();
    }
    // The layer that holds a system's element in the current room.
    static FakeLayer* LayerOf(int32_t system) { return g_current->Holder(ParticleSystem_Get(system)->elementId); }

    FakeRoom first, second;
};

}  // namespace

TEST_F(ParticleLayers, ANewSystemGetsAnElementOnItsLayerOrAtDepthZero)
{
    const int32_t onLayer = ParticleSystem_Create(5, false);
    ASSERT_GE(onLayer, 0);
    EXPECT_EQ(LayerOf(onLayer)->id, 5);
    EXPECT_EQ(ParticleSystem_GetLayer(onLayer), 5);
    EXPECT_EQ(ParticleSystem_Get(onLayer)->depth, 200.0f) << "the layer's depth";
    EXPECT_TRUE(ParticleSystem_Get(onLayer)->destroyAtRoomEnd);

    const int32_t plain = ParticleSystem_Create(-1, true);
    EXPECT_TRUE(LayerOf(plain)->dynamic);
    EXPECT_EQ(LayerOf(plain)->depth, 0);
    EXPECT_EQ(ParticleSystem_Get(plain)->depth, 0.0f);
    EXPECT_FALSE(ParticleSystem_Get(plain)->destroyAtRoomEnd);

    // A layer the target room does not have makes no system.
    EXPECT_EQ(ParticleSystem_Create(77, true), -1);
    EXPECT_EQ(ParticleSystem_CountLive(), 2);

    // When the target room is another room, the element goes to the current room at depth 0.
    second.Add(9, 40, "Other");
    g_target = &second;
    const int32_t elsewhere = ParticleSystem_Create(9, true);
    ASSERT_GE(elsewhere, 0);
    EXPECT_EQ(LayerOf(elsewhere)->depth, 0);
    EXPECT_TRUE(second.layers[0]->elements.empty());
}

TEST_F(ParticleLayers, ClearTakesTheSystemOffItsLayerAndADepthChangePutsItBack)
{
    const int32_t s = ParticleSystem_Create(5, true);
    ParticleSystem_Clear(s);
    EXPECT_EQ(ParticleSystem_Get(s)->elementId, -1);
    EXPECT_EQ(ParticleSystem_GetLayer(s), -1);
    EXPECT_TRUE(first.layers[0]->elements.empty());
    ParticleSystem_SetDepth(s, 75);
    EXPECT_EQ(ParticleSystem_Get(s)->elementId, -1) << "moved when the pending list is worked off";
    ParticleSystem_ApplyPendingDepths();
    ASSERT_NE(LayerOf(s), nullptr);
    EXPECT_EQ(LayerOf(s)->depth, 75);
    EXPECT_TRUE(LayerOf(s)->dynamic);
}

TEST_F(ParticleLayers, SetLayerMovesTheElement)
{
    const int32_t s = ParticleSystem_Create(-1, true);
    ParticleSystem_SetLayer(s, 6);
    EXPECT_EQ(ParticleSystem_GetLayer(s), 6);
    EXPECT_EQ(ParticleSystem_Get(s)->depth, -300.0f);
    // A layer that is missing leaves the system at its depth.
    ParticleSystem_SetLayer(s, 404);
    EXPECT_TRUE(LayerOf(s)->dynamic);
    EXPECT_EQ(LayerOf(s)->depth, -300);
    // Without a target room nothing more happens: the system has no element.
    g_target = nullptr;
    ParticleSystem_SetLayer(s, 6);
    EXPECT_EQ(ParticleSystem_Get(s)->elementId, -1);
}

TEST_F(ParticleLayers, RoomChangesKeepPersistentSystemsOnLayersOfTheSameName)
{
    const int32_t oneRoom = ParticleSystem_Create(5, false);
    const int32_t named = ParticleSystem_Create(5, true);
    const int32_t top = ParticleSystem_Create(6, true);
    const int32_t byDepth = ParticleSystem_Create(-1, true);
    ParticleSystem_SetDepth(byDepth, 33);
    ParticleSystem_ApplyPendingDepths();
    ParticleSystem_RoomEnd();
    EXPECT_FALSE(ParticleSystem_Exists(oneRoom));
    for (int32_t s : {named, top, byDepth}) EXPECT_EQ(ParticleSystem_Get(s)->elementId, -1) << s;
    for (auto& l : first.layers) EXPECT_TRUE(l->elements.empty()) << l->id;

    // The next room has an "Effects" layer but no "Top".
    FakeLayer* effects = second.Add(50, 10, "Effects");
    g_current = g_target = &second;
    ParticleSystem_RoomStart();
    EXPECT_EQ(LayerOf(named), effects);
    ASSERT_NE(LayerOf(top), nullptr);
    EXPECT_EQ(LayerOf(top)->name, "Top");
    EXPECT_EQ(LayerOf(top)->depth, -300) << "made at the system's depth";
    EXPECT_FALSE(LayerOf(top)->dynamic);
    // A system on a layer made for a depth keeps no name and comes back at its depth.
    EXPECT_TRUE(LayerOf(byDepth)->dynamic);
    EXPECT_EQ(LayerOf(byDepth)->depth, 33);
}

TEST_F(ParticleLayers, OutsideLayerModeSystemsHaveNoElements)
{
    GR_D3D_SetLayerMode(false);
    const int32_t s = ParticleSystem_Create(5, true);
    EXPECT_EQ(ParticleSystem_Get(s)->elementId, -1);
    ParticleSystem_SetDepth(s, 10);
    ParticleSystem_ApplyPendingDepths();
    ParticleSystem_SetLayer(s, 6);
    ParticleSystem_RoomEnd();
    ParticleSystem_RoomStart();
    EXPECT_EQ(ParticleSystem_Get(s)->elementId, -1);
    EXPECT_EQ(g_liveElements, 0);
}
