// The particle system table, the settings of a system, its emitters, the frame step's pending
// depth list and the queries of drawing by depth.
#include <cmath>

#include "platform/Console.h"
#include "platform/MemoryManager.h"
#include "render/RenderBackend.h"
#include "sprite/ParticleInternal.h"
#include "sprite/Particles.h"

// Owns the table of particle systems and, inside each system, its emitters; both are addressed by
// slot index. Most functions look the id up first and do nothing for a bad one. In layer mode a
// new system gets its layer element before its record, while a depth change is stored at once and
// queued, and the element moves when ParticleSystem_ApplyPendingDepths runs. Drawing by depth goes
// from ParticleSystem_MaxDepth down through ParticleSystem_NextDepth, with
// ParticleSystem_DrawAtDepth drawing the systems at each depth.
PendingParticleDepths PendingParticleDepthList;

namespace {

ParticleSlotTable<CParticleSystem> g_systems;
// Existing emitters over all systems. Creating, destroying and FreeEmitters must each keep it in
// step with the exists flags.
int32_t g_liveEmitters = 0;

// Runs the setter on the record, or does nothing when the id has none.
template <typename Set>
void WithSystem(int32_t id, Set set)
{
    if (CParticleSystem* s = g_systems.Get(id)) set(*s);
}

void FreeParticles(CParticleSystem& s)
{
    QV_FREE(s.particles);
    s.particles = nullptr;
    // Capacity drops to 0 with the array, so no slot is taken for a reusable record afterwards.
    s.capacity = s.count = 0;
}

// Every emitter freed; each one that existed leaves the live count.
void FreeEmitters(CParticleSystem& s)
{
    // Counted before the array is freed, since the exists flags live in it.
    for (int32_t i = 0; i < s.emitterCount; ++i)
        if (s.emitters[i].exists) --g_liveEmitters;
    QV_FREE(s.emitters);
    s.emitters = nullptr;
    s.emitterCount = 0;
}

// Also returns slots of destroyed emitters; LiveEmitter filters those out. The pointer holds only
// until ParticleEmitter_Create next grows the array or the emitters are freed.
CParticleEmitter* EmitterAt(CParticleSystem* s, int32_t emitter)
{
    if (s == nullptr || emitter < 0 || emitter >= s->emitterCount) return nullptr;
    return &s->emitters[emitter];
}

// An emitter of a good system that exists, or null.
CParticleEmitter* LiveEmitter(int32_t system, int32_t emitter)
{
    CParticleEmitter* e = EmitterAt(g_systems.Get(system), emitter);
    return e != nullptr && e->exists ? e : nullptr;
}

// Covers null slots too, so the loops below can pass table entries unchecked.
bool DrawnByDepth(const CParticleSystem* s) { return s != nullptr && s->autoDraw; }

}  // namespace

CParticleSystem* ParticleSystem_Get(int32_t id) { return g_systems.Get(id); }
int32_t ParticleSystem_TableLength() { return g_systems.length; }
int32_t ParticleSystem_CountLive() { return g_systems.CountLive(); }
int32_t ParticleEmitter_CountLive() { return g_liveEmitters; }

// ---- systems ----

int32_t ParticleSystem_Create(int32_t layer, bool persistent)
{
    // FreeSlot reserves nothing; the id is taken only at Put, so no other system may be created in
    // between.
    const int32_t id = g_systems.FreeSlot();
    int32_t elementId = -1;
    float layerDepth = 0.0f;
    // The element comes first, so a refusal leaves no record to undo.
    if (GR_D3D_LayerMode() && !ParticleLayer_PlaceNew(id, layer, &elementId, &layerDepth)) return -1;
    auto* s = static_cast<CParticleSystem*>(QV_ALLOC(sizeof(CParticleSystem), true));
    // Clear destroys the system's element in layer mode, and a zeroed id would name element 0,
    // which may belong to something else.
    s->elementId = -1;
    g_systems.Put(id, s);
    ParticleSystem_Clear(id);
    // Set after Clear, which would otherwise destroy the new element and reset the room-end flag
    // and the depth.
    s->elementId = elementId;
    s->destroyAtRoomEnd = !persistent;
    // A system put on a layer at depth 300 gets depth 300; one created with layer -1 stays at 0.
    if (layer != -1 && elementId >= 0) s->depth = layerDepth;
    return id;
}

// Puts a system back to its defaults under the same id. In layer mode it also loses its element,
// so it has none until a layer or depth change makes a new one, and it no longer goes at the
// room's end.
void ParticleSystem_Clear(int32_t id)
{
    WithSystem(id, [](CParticleSystem& s) {
        FreeParticles(s);
        FreeEmitters(s);
        s.oldToNew = true;
        s.depth = 0.0f;
        s.x = s.y = 0.0f;
        s.autoUpdate = true;
        s.autoDraw = true;
        if (GR_D3D_LayerMode()) {
            ParticleSystem_DestroyElement(&s);
            s.destroyAtRoomEnd = false;
        }
    });
}

void ParticleSystem_Destroy(int32_t id)
{
    if (g_systems.Get(id) == nullptr) return;
    // Clear needs the record still in its slot, because it finds it by id.
    ParticleSystem_Clear(id);
    QV_FREE(g_systems.items[id]);
    // The slot stays in the table as null: other ids keep their meaning, and the next system may
    // reuse this one.
    g_systems.items[id] = nullptr;
}

void ParticleSystem_DestroyAll()
{
    for (int32_t i = 0; i < g_systems.length; ++i) ParticleSystem_Destroy(i);
    // Release frees only the pointer array, so the records must be gone by now.
    g_systems.Release();
    // A later system in a freed slot is not the effects'.
    Effect_ForgetSystems();
    // Queued ids refer to slots that no longer exist.
    QV_FREE(PendingParticleDepthList.ids);
    PendingParticleDepthList = PendingParticleDepths{};
}

bool ParticleSystem_Exists(int32_t id) { return g_systems.Get(id) != nullptr; }

void ParticleSystem_SetDrawOrder(int32_t id, bool oldToNew)
{
    WithSystem(id, [=](CParticleSystem& s) { s.oldToNew = oldToNew; });
}

void ParticleSystem_SetPosition(int32_t id, float x, float y)
{
    WithSystem(id, [=](CParticleSystem& s) {
        s.x = x;
        s.y = y;
    });
}

void ParticleSystem_SetAutoUpdate(int32_t id, bool on)
{
    WithSystem(id, [=](CParticleSystem& s) { s.autoUpdate = on; });
}

void ParticleSystem_SetAutoDraw(int32_t id, bool on)
{
    WithSystem(id, [=](CParticleSystem& s) { s.autoDraw = on; });
}

// The depth queries see the new depth immediately; only the layer element waits for the pending
// list.
void ParticleSystem_SetDepth(int32_t id, float depth)
{
    CParticleSystem* s = g_systems.Get(id);
    if (s == nullptr) return;
    s->depth = depth;
    PendingParticleDepths& list = PendingParticleDepthList;
    // One entry per id is enough, since the depth is read when the list is applied: setting 10 and
    // then 20 gives one new element, at 20.
    for (int32_t i = 0; i < list.count; ++i)
        if (list.ids[i] == id) return;
    if (list.count == list.capacity) {
        // Capacity runs 32, 64, 128 and so on, and is kept between frames.
        const int32_t grown = list.capacity < 32 ? 32 : list.capacity * 2;
        MemoryManager::ReAllocRef(list.ids, sizeof(int32_t) * static_cast<size_t>(grown), __FILE__, __LINE__);
        list.capacity = grown;
    }
    list.ids[list.count++] = id;
}

// An id destroyed since it was queued is skipped by ParticleSystem_ApplyDepth, which also does
// nothing outside layer mode. Only the count is reset, so the buffer is reused.
void ParticleSystem_ApplyPendingDepths()
{
    for (int32_t i = 0; i < PendingParticleDepthList.count; ++i) ParticleSystem_ApplyDepth(PendingParticleDepthList.ids[i]);
    PendingParticleDepthList.count = 0;
}

void ParticleSystem_ClearParticles(int32_t system)
{
    WithSystem(system, [](CParticleSystem& s) { FreeParticles(s); });
}

int32_t ParticleSystem_CountParticles(int32_t system)
{
    const CParticleSystem* s = g_systems.Get(system);
    return s != nullptr ? s->count : 0;
}

// ---- drawing by depth ----

double ParticleSystem_MaxDepth()
{
    double best = -1e9;
    bool any = false;
    for (int32_t i = 0; i < g_systems.length; ++i) {
        const CParticleSystem* s = g_systems.items[i];
        if (!DrawnByDepth(s)) continue;
        // The flag lets the first system win whatever its depth, even below -1e9; that value is
        // returned only as a result when no system is drawn.
        if (!any || s->depth > best) best = s->depth;
        any = true;
    }
    return best;
}

double ParticleSystem_NextDepth(double depth)
{
    double best = -1e9;
    bool any = false;
    for (int32_t i = 0; i < g_systems.length; ++i) {
        const CParticleSystem* s = g_systems.items[i];
        // Strictly below the given depth, so a walk always moves on. With systems at 10, 5 and 5,
        // the calls give 10, then 5, then -1e9.
        if (!DrawnByDepth(s) || !(s->depth < depth)) continue;
        if (!any || s->depth > best) best = s->depth;
        any = true;
    }
    return best;
}

void ParticleSystem_DrawAtDepth(double depth)
{
    for (int32_t i = 0; i < g_systems.length; ++i) {
        const CParticleSystem* s = g_systems.items[i];
        // Depths less than 0.01 apart count as equal: 5.005 is drawn for 5, but 5.02 is not.
        // Systems at the same depth are drawn in id order.
        if (DrawnByDepth(s) && std::fabs(static_cast<double>(s->depth) - depth) < 0.01) ParticleSystem_Draw(i);
    }
}

void ParticleSystem_AutoDraw(int32_t system)
{
    if (DrawnByDepth(g_systems.Get(system))) ParticleSystem_Draw(system);
}

// ---- emitters ----

int32_t ParticleEmitter_Create(int32_t system)
{
    CParticleSystem* s = g_systems.Get(system);
    if (s == nullptr) return -1;
    int32_t slot = 0;
    while (slot < s->emitterCount && s->emitters[slot].exists) ++slot;
    // Without a destroyed slot to reuse, the array grows by one and may move. With slots 0 to 2
    // and 1 destroyed, the new emitter gets id 1.
    if (slot == s->emitterCount) {
        MemoryManager::ReAllocRef(s->emitters, sizeof(CParticleEmitter) * static_cast<size_t>(slot + 1), __FILE__, __LINE__);
        ++s->emitterCount;
    }
    s->emitters[slot] = CParticleEmitter{};
    // Must be set before ParticleEmitter_Clear, which ignores an emitter that does not exist.
    s->emitters[slot].exists = true;
    ParticleEmitter_Clear(system, slot);
    ++g_liveEmitters;
    return slot;
}

// A second call finds no live emitter, so the count is not lowered twice. The slot remains, and
// the other emitters keep their ids.
void ParticleEmitter_Destroy(int32_t system, int32_t emitter)
{
    if (CParticleEmitter* e = LiveEmitter(system, emitter)) {
        e->exists = false;
        --g_liveEmitters;
    }
}

// Frees the slots as well, so new emitters are numbered from 0 again.
void ParticleEmitter_DestroyAll(int32_t system)
{
    WithSystem(system, [](CParticleSystem& s) { FreeEmitters(s); });
}

bool ParticleEmitter_Exists(int32_t system, int32_t emitter) { return LiveEmitter(system, emitter) != nullptr; }

// The emitter goes on existing, with its region shrunk to the point 0, 0 and its stream number at
// 0.
void ParticleEmitter_Clear(int32_t system, int32_t emitter)
{
    if (CParticleEmitter* e = LiveEmitter(system, emitter)) {
        e->streamNumber = 0;
        e->type = 0;
        e->xMin = e->xMax = e->yMin = e->yMax = 0.0f;
        e->shape = 0;
        e->distribution = 0;
    }
}

void ParticleEmitter_Region(int32_t system, int32_t emitter, float xmin, float xmax, float ymin, float ymax,
                            int32_t shape, int32_t distribution)
{
    if (CParticleEmitter* e = LiveEmitter(system, emitter)) {
        e->xMin = xmin;
        e->xMax = xmax;
        e->yMin = ymin;
        e->yMax = ymax;
        e->shape = shape;
        e->distribution = distribution;
    }
}

// Unlike the other emitter setters, this one reports a bad system or slot index on the console.
void ParticleEmitter_Stream(int32_t system, int32_t emitter, int32_t type, int32_t number)
{
    CParticleSystem* s = g_systems.Get(system);
    if (s == nullptr) {
        DebugConsole->Output("part_emitter_stream :: particle system does not exist!");
        return;
    }
    CParticleEmitter* e = EmitterAt(s, emitter);
    if (e == nullptr) {
        DebugConsole->Output("part_emitter_stream :: specified emitter does not exist");
        return;
    }
    // Also into an emitter that no longer exists; it streams nothing until it exists again.
    e->streamNumber = number;
    e->type = type;
}
