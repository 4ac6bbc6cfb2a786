// With-blocks over an object in a played game: the block runs once for every instance of the
// object and of its children, gathered when the block starts, also while the body creates and
// destroys instances of the same objects.
#include <algorithm>

#include "game/GameRunSupport.h"
#include "object/Objects.h"
#include "vm/RuntimeError.h"

namespace {

class WithBlockGameTest : public GameRunFixture {
protected:
    void SetUp() override
    {
        GameRunFixture::SetUp();
        Game_RegisterBuiltins();
        for (const char* name : {"instance_create_depth", "instance_destroy"}) {
            int32_t index = -1;
            ASSERT_TRUE(Code_Function_Find(name, &index)) << name;
            names.Function(name, index);
            linkedBuiltins.push_back(name);
        }
    }

    // with (target) { trace "with"; then }, its labels named after the target.
    static std::string With(int32_t target, const std::string& then = "")
    {
        const std::string n = std::to_string(target);
        return "push.i " + n + "\npushenv done" + n + "\ntop" + n + ": push.s \"with\"\nconv.s.v\ncall.i trace argc=1\npopz.v\n" + then +
               "done" + n + ": popenv top" + n + "\n";
    }

    // The ids the with-block's trace entries ran for, in order.
    std::vector<int32_t> WithSelves()
    {
        std::vector<int32_t> ids;
        for (const std::string& t : trace)
            if (t.rfind("with@", 0) == 0) ids.push_back(std::stoi(t.substr(5)));
        trace.clear();
        return ids;
    }

    static std::vector<int32_t> Sorted(std::vector<int32_t> ids)
    {
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    // Objects: 0 the parent, 1 its child, 2 the child's child, 3 unrelated, 4 the controller
    // whose step runs the code. The room holds one parent, two children, a grandchild, an
    // unrelated instance and the controller.
    bool LoadWith(const std::string& step)
    {
        RoomSpec room{.name = "rm"};
        room.instances = {{.object = 0, .id = 100001}, {.object = 1, .id = 100002}, {.object = 1, .id = 100003},
                          {.object = 2, .id = 100004}, {.object = 3, .id = 100005}, {.object = 4, .id = 100006}};
        return LoadGame({{.name = "parent"},
                         {.name = "child", .parent = 0},
                         {.name = "grandchild", .parent = 1},
                         {.name = "unrelated"},
                         {.name = "controller", .events = {{EVENT_STEP, STEP_NORMAL, "step", step}}}},
                        {room});
    }
};

TEST_F(WithBlockGameTest, AnObjectTargetRunsForTheInstancesOfTheObjectAndItsDescendants)
{
    ASSERT_TRUE(LoadWith(With(0) + With(1) + With(2) + With(3)));
    Start();
    trace.clear();
    Frame();
    const std::vector<int32_t> selves = WithSelves();
    // The gathered lists one after the other: 4 of the parent, 3 of the child, 1 each after.
    ASSERT_EQ(selves.size(), 9u);
    EXPECT_EQ(Sorted({selves.begin(), selves.begin() + 4}), (std::vector<int32_t>{100001, 100002, 100003, 100004}));
    EXPECT_EQ(Sorted({selves.begin() + 4, selves.begin() + 7}), (std::vector<int32_t>{100002, 100003, 100004}));
    EXPECT_EQ(selves[7], 100004);
    EXPECT_EQ(selves[8], 100005);
}

TEST_F(WithBlockGameTest, TheBodyRunsOnceForEachGatheredInstanceWhileItCreatesAndDestroysInstances)
{
    // Each run makes a child and destroys the instance it runs for.
    ASSERT_TRUE(LoadWith(With(0, Call("instance_create_depth", {0, 0, 0, 1}) + Call("instance_destroy"))));
    Start();
    trace.clear();
    Frame();
    EXPECT_EQ(Sorted(WithSelves()), (std::vector<int32_t>{100001, 100002, 100003, 100004}));
    // The four made in the block are children; the four it ran for are gone.
    EXPECT_EQ(Sorted(ActiveIds()), (std::vector<int32_t>{100005, 100006, 100101, 100102, 100103, 100104}));
    // The next frame's block runs for the four made in the last one.
    Frame();
    EXPECT_EQ(Sorted(WithSelves()), (std::vector<int32_t>{100101, 100102, 100103, 100104}));
}

}  // namespace
