// The collector while a game runs, in process: the frame loop's work stands in as 600 runs of
// compiled code that make short-lived structs and arrays (a million objects in all), each
// followed by the collector's frame step with the freeing thread on. Memory stays under a
// ceiling, and what instances, globals, data structures and the interpreter's stack hold
// survives, also collections made while code runs.
#include "JSTestSupport.h"

#include <chrono>
#include <thread>

#include "data/DataStructures.h"
#include "value/CellSlab.h"
#include "value/ObjectSlotTable.h"

namespace {

KXObjectBase* g_held = nullptr;
void CollectNow(RValue*, CInstance*, CInstance*, int32_t, RValue*) { GC_CollectNow(); }
void FrameStep(RValue*, CInstance*, CInstance*, int32_t, RValue*) { GC_Collect(-1); }
void TheInstance(RValue* result, CInstance*, CInstance*, int32_t, RValue*) { *result = Obj(g_held); }

// Whether the freeing thread finished the batch of the last sweep. In a game a frame's length
// lies between two steps; here the frames follow at once, and on a loaded machine the thread
// may not run for many of them, so that each step puts its sweep off (the objects pile up
// without anything being wrong). The bound is for a thread that never finishes.
bool FreeingThreadCaughtUp()
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (GC_ThreadBusy()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return true;
}

class CollectorGame : public JSTest {
protected:
    void SetUp() override
    {
        JSTest::SetUp();
        DS_RegisterBuiltins();
        Builtin("collect_now", CollectNow);
        Builtin("frame_step", FrameStep);
        Builtin("the_instance", TheInstance);
        for (int32_t i = 0; i < Code_Function_Count(); ++i) {
            const char* name = nullptr;
            Code_Function_GetInfo(i, &name, nullptr, nullptr);
            if (names.FindFunction(name) < 0) names.Function(name, i);
        }
        GC_StartThread();
    }
    void TearDown() override
    {
        DS_Shutdown();
        JSTest::TearDown();
    }
    // A struct literal {n: value}.
    static std::string Struct(const char* value) { return "push.d " + std::string(value) + "\nconv.d.v\npush.s \"n\"\nconv.s.v\ncall.i @@NewObject@@ argc=2\n"; }
    std::string Read(const char* text)
    {
        JSScopedValue v;
        v.v = VMHarness::Run(Code(text));
        return Brief(v.v);
    }
};

TEST_P(CollectorGame, AMillionShortLivedObjectsOver600FramesStayUnderACeiling)
{
    NameLocals("", {"i", "s", "list", "kept"});
    // What the game keeps: an instance's variable, a global variable, a list's element.
    auto* instance = new CInstance(0, 0, 100001, 0, false);
    GC_AddRoot(instance);
    g_held = instance;
    VMHarness::Run(Code(Struct("42.0") + "call.i the_instance argc=0\npop.v.v $held$ stacktop\n" + Struct("7.0") +
                        "pop.v.v $keep$ global\ncall.i ds_list_create argc=0\npop.v.v $list$ global\n" + Struct("9.0") +
                        "push.v $list$ global\ncall.i ds_list_add argc=2\npopz.v\nexit.i\n"));
    // One frame's code: 834 structs, each holding a new array, kept in a local for a moment.
    CCode* frame = Code("push.e 0\nconv.i.v\npop.v.v $i$ local\n"
                        "loop: push.v $i$ local\ncall.i @@NewQVLArray@@ argc=1\npush.s \"a\"\nconv.s.v\npush.v $i$ local\n"
                        "push.s \"n\"\nconv.s.v\ncall.i @@NewObject@@ argc=4\npop.v.v $s$ local\n"
                        "push.v $i$ local\npush.e 1\nconv.i.v\nadd.v.v\npop.v.v $i$ local\n"
                        "push.v $i$ local\npush.i 834\nconv.i.v\nset.v.v lt\nbt loop\nexit.i\n");
    // Now and then a collection while a struct is held only on the stack (and a step of the
    // frame's collector between the statements of the code).
    CCode* onTheStack = Code(Struct("5.0") + "call.i collect_now argc=0\npopz.v\ncall.i frame_step argc=0\npopz.v\n" +
                             "push.e 0\nconv.i.v\ncall.i @@NewQVLArray@@ argc=1\npopz.v\n" + Struct("6.0") + "popz.v\n" +
                             "push.v $n$ stacktop\nret.v\n");
    const int64_t startObjects = g_ObjectSlotTable.m_count;
    const int64_t startFreed = GC_GetStats().objectsFreedByThread;
    int64_t highest = 0;
    int64_t highestCells = 0;
    for (int32_t f = 0; f < 600; ++f) {
        VMHarness::Run(frame);
        highest = std::max<int64_t>(highest, g_ObjectSlotTable.m_count);
        ASSERT_TRUE(FreeingThreadCaughtUp()) << "frame " << f;
        GC_Collect(-1);
        highestCells = std::max<int64_t>(highestCells, CellSlab_CellsInUse());
        if (f % 100 == 50) {
            JSScopedValue read;
            read.v = VMHarness::Run(onTheStack);
            ASSERT_EQ(Brief(read.v), "5") << "frame " << f;
        }
    }
    // 600 x 1668 objects were made; at no point were more than a few frames' worth alive.
    EXPECT_LT(highest - startObjects, 40000);
    EXPECT_LT(highestCells, 100000);
    EXPECT_TRUE(g_GCSchedule.threadInUse);
    GC_CollectNow();
    EXPECT_LT(g_ObjectSlotTable.m_count - startObjects, 100) << "what the frames made is gone";
    // The structs went through the freeing thread (dead arrays stay with the main thread, which
    // deletes them once nothing counts them).
    EXPECT_GE(GC_GetStats().objectsFreedByThread - startFreed, 600 * 834) << "the freeing thread destroyed what the sweeps handed it";
    EXPECT_EQ(Read("call.i the_instance argc=0\npush.v $held$ stacktop\npush.v $n$ stacktop\nret.v\n"), "42");
    EXPECT_EQ(Read("push.v $keep$ global\npush.v $n$ stacktop\nret.v\n"), "7");
    EXPECT_EQ(Read("push.e 0\nconv.i.v\npush.v $list$ global\ncall.i ds_list_find_value argc=2\npush.v $n$ stacktop\nret.v\n"), "9");
}

INSTANTIATE_TEST_SUITE_P(BothLoops, CollectorGame, ::testing::Values(Loop::Prepared, Loop::Debug), LoopName);

}  // namespace
