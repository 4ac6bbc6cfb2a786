// Recording fakes of the subsystems above the object model: object resources with instance
// lists and parents, a room with its instance list and physics world, sprites with boxes,
// physics and skeleton records. The services headers reach them through their tables; every
// call that changes something is recorded by name.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "ValueTestSupport.h"
#include "value/BuiltinVariable.h"
#include "value/DepthList.h"
#include "value/Instance.h"
#include "value/ObjectContainer.h"

// The test binary's own stand-ins for the records of the higher subsystems.
class CObjectResource {
public:
    int32_t index = 0;
    std::string name;
    int32_t parent = -1;
    bool physics = false;
    std::vector<CInstance*> instances;  // its own list
};
class CPhysicsObject {
public:
    int tag = 0;
};
class CSkeletonInstance {
public:
    int tag = 0;
};
class CPhysicsWorld {
public:
    int tag = 0;
};
class CRoom {
public:
    InstanceList instances;
    CPhysicsWorld* world = nullptr;
};

struct FakeWorld {
    std::vector<std::string> calls;
    std::map<int32_t, CObjectResource> objects;
    std::map<int32_t, SpriteCollisionBox> sprites;
    CRoom room;
    bool roomIsCurrent = false;

    CObjectResource& Object(int32_t index, const char* name, int32_t parent = -1)
    {
        CObjectResource& o = objects[index];
        o.index = index;
        o.name = name;
        o.parent = parent;
        return o;
    }
    CObjectResource* Find(int32_t index)
    {
        auto it = objects.find(index);
        return it != objects.end() ? &it->second : nullptr;
    }
    // Whether the object is the target object or descends from it.
    bool Descends(const CObjectResource* object, int32_t target)
    {
        for (int guard = 0; object != nullptr && guard < 64; ++guard) {
            if (object->index == target) return true;
            object = Find(object->parent);
        }
        return false;
    }
    std::string Joined() const
    {
        std::string all;
        for (const std::string& c : calls) all += (all.empty() ? "" : " ") + c;
        return all;
    }
};

inline FakeWorld& Fakes()
{
    static FakeWorld world;
    return world;
}

inline std::string Tag(const char* what, const CInstance* instance) { return std::string(what) + ":" + std::to_string(instance->i_id); }

// The iteration the object subsystem will give: the room's list for -3; for an object index
// the instances of the object and its descendants, then the pending lists' instances of those
// objects; self, other and ids as the default does.
namespace fake_iteration {
inline std::vector<CInstance*>& Walk(CInstanceIterator* it) { return *static_cast<std::vector<CInstance*>*>(it->m_node); }

inline void Init(CInstanceIterator* it, int32_t target, CInstance* self, CInstance* other, bool includeDeactivated)
{
    static std::vector<CInstance*> walk;
    walk.clear();
    FakeWorld& w = Fakes();
    auto take = [&](CInstance* i) {
        if (i != nullptr && (includeDeactivated || (i->m_InstanceFlags & INSTANCE_DEACTIVATED) == 0)) walk.push_back(i);
    };
    if (target == -1) take(self);
    if (target == -2) take(other);
    if (target >= 100000) take(Instance_FindById(target));
    if (target == -3 && w.roomIsCurrent) {
        for (CInstance* i = w.room.instances.m_pFirst; i != nullptr; i = i->m_pNextDepth) take(i);
    }
    if (target >= 0 && target < 100000) {
        for (auto& [index, object] : w.objects) {
            if (w.Descends(&object, target)) {
                for (CInstance* i : object.instances) take(i);
            }
        }
        for (const PendingInstanceList* pending : {&PendingObjectChangeList, &PendingActivationList}) {
            for (int32_t k = 0; k < pending->count; ++k) {
                CInstance* i = pending->items[k];
                if (w.Descends(w.Find(i->i_objectIndex), target)) walk.push_back(i);
            }
        }
    }
    it->m_node = &walk;
}

inline CInstance* Get(CInstanceIterator* it)
{
    std::vector<CInstance*>& walk = Walk(it);
    return it->m_pendingIndex < static_cast<int32_t>(walk.size()) ? walk[it->m_pendingIndex] : nullptr;
}

inline void Advance(CInstanceIterator* it) { ++it->m_pendingIndex; }
}  // namespace fake_iteration

// Installs every fake service over an empty world.
inline void InstallFakes()
{
    FakeWorld& w = Fakes();
    w = FakeWorld{};
    InstanceServices& s = g_InstanceServices;
    s.iteratorInit = fake_iteration::Init;
    s.iteratorGet = fake_iteration::Get;
    s.iteratorAdvance = fake_iteration::Advance;
    s.objectExists = [](int32_t index) { return Fakes().Find(index) != nullptr; };
    s.objectGetName = [](int32_t index) -> const char* {
        CObjectResource* o = Fakes().Find(index);
        return o != nullptr ? o->name.c_str() : nullptr;
    };
    s.objectFindByIndex = [](int32_t index) { return Fakes().Find(index); };
    s.objectIndexOf = [](const CObjectResource* o) { return o->index; };
    s.objectUsesPhysics = [](const CObjectResource* o) { return o->physics; };
    s.objectAddInstance = [](CObjectResource* o, CInstance* i) {
        o->instances.push_back(i);
        Fakes().calls.push_back("join:" + o->name + ":" + std::to_string(i->i_id));
    };
    s.objectRemoveInstance = [](CObjectResource* o, CInstance* i) {
        auto& list = o->instances;
        list.erase(std::remove(list.begin(), list.end(), i), list.end());
        Fakes().calls.push_back("leave:" + o->name + ":" + std::to_string(i->i_id));
    };
    s.objectForEachInstance = [](CObjectResource* o, void (*visit)(CInstance*, void*), void* context) {
        for (auto& [index, object] : Fakes().objects)
            if (Fakes().Descends(&object, o->index))
                for (CInstance* i : object.instances) visit(i, context);
    };
    s.collisionMarkMoved = [](CInstance* i) { Fakes().calls.push_back(Tag("moved", i)); };
    s.collisionRemoveInstance = [](CInstance* i) { Fakes().calls.push_back(Tag("untree", i)); };

    g_RoomServices.current = []() -> CRoom* { return Fakes().roomIsCurrent ? &Fakes().room : nullptr; };
    g_RoomServices.activeInstances = [](CRoom* r) { return &r->instances; };
    g_RoomServices.physicsWorld = [](CRoom* r) { return r->world; };

    g_SpriteServices.collisionBox = [](int32_t sprite, SpriteCollisionBox* box) {
        auto it = Fakes().sprites.find(sprite);
        if (it == Fakes().sprites.end()) return false;
        *box = it->second;
        return true;
    };
    g_SpriteServices.freeSkeleton = [](CSkeletonInstance* k) {
        Fakes().calls.push_back("skeleton:" + std::to_string(k->tag));
        delete k;
    };
    g_PhysicsServices.createBody = [](CInstance* i, CPhysicsWorld* world) {
        i->m_pPhysicsObject = new CPhysicsObject{world->tag};
        Fakes().calls.push_back("body:" + std::to_string(world->tag));
    };
    g_PhysicsServices.destroyObject = [](CPhysicsObject* p) {
        Fakes().calls.push_back("physics:" + std::to_string(p->tag));
        delete p;
    };
    g_PhysicsServices.destroyBody = [](CPhysicsWorld* world, CPhysicsObject* p) {
        Fakes().calls.push_back("unbody:" + std::to_string(world->tag) + ":" + std::to_string(p->tag));
        delete p;
    };
}

// Value tests with the fakes installed; the registry, the name hooks and the instance counter
// start empty.
class ObjectModelTest : public ValueTest {
protected:
    void SetUp() override
    {
        ValueTest::SetUp();
        ResetModel();
        InstallFakes();
    }
    void TearDown() override
    {
        ValueTest::TearDown();
        ResetModel();
        Fakes() = FakeWorld{};
    }
    static void ResetModel()
    {
        Variable_BuiltIn_Free();
        Code_Variable_SetHooks({});
        g_InstanceCreationSerial = 0;
        g_GC.allocationGeneration = 0;
    }
    // A new instance entered in the instance-id map, as the object subsystem makes them.
    static CInstance* Make(int32_t id, int32_t objectIndex, float px = 0.0f, float py = 0.0f)
    {
        auto* instance = new CInstance(px, py, id, objectIndex, true);
        Instance_IdMap().Insert(id, instance);
        return instance;
    }
};
