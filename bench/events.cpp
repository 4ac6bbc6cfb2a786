// Event dispatch: the step event raised on 10,000 instances of 10 objects the way the frame
// step's step phase raises it (the per-event object list, each object's instance list, the
// gated Event_Perform), with step code that adds 1 to an instance variable, and with step code
// that does nothing (the cost of the dispatch alone). Reports nanoseconds per instance and
// event.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "object/EventLists.h"
#include "object/Events.h"
#include "object/ObjectHooks.h"
#include "object/ObjectResource.h"
#include "object/Objects.h"
#include "platform/Console.h"
#include "support/BytecodeAssembler.h"
#include "support/GameDataBuilder.h"
#include "value/Instance.h"
#include "value/VariableIds.h"
#include "vm/Code.h"
#include "vm/DebugHooks.h"
#include "vm/GameServices.h"
#include "vm/InterpreterSupport.h"
#include "vm/VMInstaller.h"

class CRoom {};

namespace {

constexpr int32_t kObjects = 10;
constexpr int32_t kInstances = 10000;

DummyConsole g_quiet;
CRoom g_room;
CRoom* g_current = &g_room;
int32_t g_noRoomChange = -1;

// A game of kObjects objects whose step event runs the code, loaded through the object chunk,
// with kInstances instances spread over them.
class StepGame {
public:
    StepGame(benchmark::State& state, const std::string& stepCode)
    {
        OutputConsole = &g_quiet;
        VM_ResetGameServices();
        VM_ResetDebugHooks();
        VM_InstallHooks();
        // The object table's routines put each new instance into its object's list.
        Object_InstallHooks();
        Code_Variable_SetBytecodeVersion(17);
        g_VMGameServices.localsSlotCount = 1;
        g_VMGameServices.mainLoopRunning = [] { return true; };
        g_ObjectHooks.currentRoom = &g_current;
        g_ObjectHooks.roomChangeCode = &g_noRoomChange;
        Object_InitTable();

        const AsmCode code = Bytecode_Assemble(stepCode, m_names);
        if (!code.ok()) {
            state.SkipWithError(code.errors.c_str());
            return;
        }
        GameDataBuilder game;
        game.Header({.bytecodeVersion = 17});
        std::vector<std::optional<ObjectSpec>> objects;
        for (int32_t o = 0; o < kObjects; ++o) {
            const int32_t entry = game.Code({.name = "qvl_Object_o" + std::to_string(o) + "_Step_0", .bytecode = code.bytes});
            ObjectSpec spec{.name = "o" + std::to_string(o)};
            spec.events = {{EVENT_STEP, STEP_NORMAL, entry}};
            objects.push_back(spec);
        }
        game.Objects(objects);
        m_image = game.Build();
        const size_t codeBody = BodyOf("CODE");
        Code_SetCodeChunk({m_image.data(), static_cast<int64_t>(m_image.size()), m_image.data() + codeBody, SizeOf("CODE"), 17});
        const size_t objectBody = BodyOf("OBJT");
        if (!Object_LoadAll(m_image.data() + objectBody, SizeOf("OBJT"), m_image.data(), static_cast<int64_t>(m_image.size()))) {
            state.SkipWithError("the objects did not load");
            return;
        }
        Object_BuildEventLists();
        const int32_t count = m_names.FindVariable("count");
        for (int32_t i = 0; i < kInstances; ++i) {
            auto* instance = new CInstance(0.0f, 0.0f, 100001 + i, i % kObjects, true);
            if (count >= 0) RValue_InitReal(instance->GetVarRef(count), 0.0);
            m_instances.push_back(instance);
        }
    }
    ~StepGame()
    {
        for (CInstance* instance : m_instances) delete instance;
        Object_FreeAll();
        Object_FreeEventLists();
        Code_SetCodeChunk(CodeChunkInfo{});
        VM_ResetGameServices();
        ObjectHooks_Reset();
    }
    StepGame(const StepGame&) = delete;
    StepGame& operator=(const StepGame&) = delete;

    // The step phase: for each object with a step event, each of its instances that is neither
    // destroyed nor deactivated, the next one taken before the event runs.
    static void StepPhase()
    {
        const int32_t objects = Object_EventListCount(EVENT_STEP, STEP_NORMAL);
        const int32_t* list = Object_EventListEntries(EVENT_STEP, STEP_NORMAL);
        for (int32_t k = 0; k < objects; ++k) {
            const CObjectResource* object = Object_Lookup(list[k]);
            if (object == nullptr) continue;
            for (const ObjectInstanceNode* node = object->m_instances.head; node != nullptr;) {
                CInstance* instance = node->instance;
                node = node->next;
                if ((instance->m_InstanceFlags & kInstanceInactiveFlags) != 0) continue;
                Event_Perform(instance, instance, EVENT_STEP, STEP_NORMAL);
            }
        }
    }

    double Count(int32_t i) const
    {
        const RValue* cell = m_instances[static_cast<size_t>(i)]->FindOwnVar(m_names.FindVariable("count"));
        return cell != nullptr ? cell->val : -1.0;
    }

private:
    uint32_t WordAt(size_t at) const
    {
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = v << 8 | m_image[at + i];
        return v;
    }
    size_t BodyOf(const char* tag) const
    {
        for (size_t at = 8; at + 8 <= m_image.size(); at += 8 + WordAt(at + 4))
            if (std::string(reinterpret_cast<const char*>(&m_image[at]), 4) == tag) return at + 8;
        return 0;
    }
    int64_t SizeOf(const char* tag) const { return WordAt(BodyOf(tag) - 4); }

    AsmNames m_names;
    std::vector<uint8_t> m_image;
    std::vector<CInstance*> m_instances;
};

void Run(benchmark::State& state, const std::string& code)
{
    StepGame game(state, code);
    for (auto _ : state) StepGame::StepPhase();
    const int64_t events = static_cast<int64_t>(state.iterations()) * kInstances;
    state.SetItemsProcessed(events);
    state.counters["ns_per_event"] = benchmark::Counter(static_cast<double>(events), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    if (code.find("count") != std::string::npos && game.Count(0) != static_cast<double>(state.iterations()))
        state.SkipWithError("the step code did not run once per step");
}

// count = count + 1
void BM_StepEventAddingToAVariable(benchmark::State& state)
{
    Run(state, "push.v $count$\npush.i.e 1\nadd.i.v\npop.v.v $count$\nexit.i\n");
}
BENCHMARK(BM_StepEventAddingToAVariable)->Unit(benchmark::kMicrosecond);

void BM_StepEventOfEmptyCode(benchmark::State& state) { Run(state, "exit.i\n"); }
BENCHMARK(BM_StepEventOfEmptyCode)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
