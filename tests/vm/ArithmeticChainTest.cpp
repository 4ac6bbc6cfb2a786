// Longer arithmetic over locals and constants (s = s + i * 3 - 1), which the prepared loop runs as
// one chain when the locals hold reals: the operands keep their order and the operations their
// grouping, a chain longer than one handler takes or reading more locals than it checks at once
// goes on in pieces, and locals of other kinds take the plain path, under both loops. A loop's
// counter stepped and tested against its bound runs as many rounds as the plain instructions do.
#include "VMTestSupport.h"

namespace {

class ArithmeticChains : public VMTest {
protected:
    void SetUp() override
    {
        VMTest::SetUp();
        const char* const locals[] = {"a", "b", "c", "d", "e", "s"};
        for (int32_t k = 0; k < 6; ++k) names.Local(locals[k], 100000 + k);
    }
};

}  // namespace

INSTANTIATE_TEST_SUITE_P(BothLoops, ArithmeticChains, ::testing::Values(Loop::Prepared, Loop::Debug), LoopName);

TEST_P(ArithmeticChains, ChainsComputeAsThePlainInstructionsDo)
{
    struct Case {
        const char* body;  // after a = 4, b = -2.5, c = 10, d = 0.5, e = 0.25, s = "t"
        const char* outcome;
    };
    const std::vector<Case> cases = {
        // s = s + i * 3 - 1, and the result left on the stack.
        {"push.l.v $c$\npush.l.v $a$\npush.e 3\nmul.i.v\nadd.v.v\npush.e 1\nsub.i.v\npop.v.v $c$ local\npush.l.v $c$\nret.v\n",
         "real 21"},
        {"push.l.v $c$\npush.l.v $a$\npush.e 3\nmul.i.v\nadd.v.v\npush.e 1\nsub.i.v\nret.v\n", "real 21"},
        // The constant beneath the local: 10 - a, then times b.
        {"push.e 10\npush.l.v $a$\nsub.v.i\npush.l.v $b$\nmul.v.v\nret.v\n", "real -15"},
        // Grouping: (a - b) - c and a - (b - c).
        {"push.l.v $a$\npush.l.v $b$\nsub.v.v\npush.l.v $c$\nsub.v.v\nret.v\n", "real -3.5"},
        {"push.l.v $a$\npush.l.v $b$\npush.l.v $c$\nsub.v.v\nsub.v.v\nret.v\n", "real 16.5"},
        // A double constant, and a local divided by a local.
        {"push.l.v $a$\npush.d 0.75\nmul.d.v\npush.l.v $c$\npush.l.v $e$\ndiv.v.v\nsub.v.v\nret.v\n", "real -37"},
        // Seven terms: one more than a chain holds, the rest run on after it.
        {"push.l.v $a$\npush.l.v $b$\nadd.v.v\npush.l.v $c$\nsub.v.v\npush.l.v $d$\nmul.v.v\npush.l.v $e$\ndiv.v.v\n"
         "push.e 1\nadd.i.v\npush.e 2\nmul.i.v\npop.v.v $a$ local\npush.l.v $a$\nret.v\n",
         "real -32"},
        // Five locals read, and four read with a fifth stored into: more than a chain checks.
        {"push.l.v $a$\npush.l.v $b$\nadd.v.v\npush.l.v $c$\nadd.v.v\npush.l.v $d$\nadd.v.v\npush.l.v $e$\nadd.v.v\n"
         "pop.v.v $a$ local\npush.l.v $a$\nret.v\n",
         "real 12.25"},
        {"push.l.v $a$\npush.l.v $b$\nadd.v.v\npush.l.v $c$\npush.l.v $d$\nmul.v.v\nsub.v.v\npop.v.v $e$ local\npush.l.v $e$\nret.v\n",
         "real -3.5"},
        // Two constants combined first: an int32 operation, no chain of reals.
        {"push.e 2\npush.e 3\nmul.i.i\npush.l.v $a$\nmul.v.i\npush.e 1\nadd.i.v\nret.v\n", "real 25"},
        // A string read and a string stored over: the plain path.
        {"push.l.v $a$\npush.e 2\nmul.i.v\npush.l.v $s$\nadd.v.v\nret.v\n", "error: unable to convert string \"t\" to float"},
        {"push.l.v $a$\npush.e 2\nmul.i.v\npush.e 1\nsub.i.v\npop.v.v $s$ local\npush.l.v $s$\nret.v\n", "real 7"},
        // An int64 local.
        {"push.l 3\npop.v.l $b$ local\npush.l.v $a$\npush.e 2\nmul.i.v\npush.l.v $b$\nadd.v.v\nret.v\n", "real 11"},
    };
    const char* const head =
        "push.d 4.0\npop.v.d $a$ local\npush.d -2.5\npop.v.d $b$ local\npush.d 10.0\npop.v.d $c$ local\n"
        "push.d 0.5\npop.v.d $d$ local\npush.d 0.25\npop.v.d $e$ local\npush.s \"t\"\npop.v.s $s$ local\n";
    for (const Case& c : cases) EXPECT_EQ(Outcome(Code(std::string(head) + c.body)), c.outcome) << c.body;
}


TEST_P(ArithmeticChains, ATermOfALocalAndAConstantJoinsAsItsThreeStepsWould)
{
    // s = a op (b op' c) for every pair of operations, over values that round, overflow, give
    // signed zeros and NaNs; the result as the two operations give it at run time. s holds a real
    // before, so that the prepared loop runs the chain.
    const char* const ops[] = {"add", "sub", "mul", "div"};
    struct Values {
        double a, b, c;
    };
    const Values values[] = {{2.5, -3.25, 0.75}, {-0.0, 0.0, -0.0}, {1e300, 1e300, 1e10}, {0.1, 0.2, 0.3}};
    for (const Values& v : values) {
        for (int outer = 0; outer < 4; ++outer) {
            for (int inner = 0; inner < 4; ++inner) {
                volatile double a = v.a, b = v.b, c = v.c;
                const double term = inner == 0 ? b + c : inner == 1 ? b - c : inner == 2 ? b * c : b / c;
                const double expected = outer == 0 ? a + term : outer == 1 ? a - term : outer == 2 ? a * term : a / term;
                char text[512];
                std::snprintf(text, sizeof text,
                              "push.d %.17g\npop.v.d $a$ local\npush.d %.17g\npop.v.d $b$ local\npush.d 0.0\npop.v.d $s$ local\n"
                              "push.l.v $a$\npush.l.v $b$\npush.d %.17g\n%s.d.v\n%s.v.v\npop.v.v $s$ local\npush.l.v $s$\nret.v\n",
                              v.a, v.b, v.c, ops[inner], ops[outer]);
                EXPECT_EQ(Outcome(Code(text)), Describe(Real(expected))) << text;
            }
        }
    }
    // A local of another kind: the plain instructions.
    EXPECT_EQ(Outcome(Code("push.d 2.0\npop.v.d $a$ local\npush.l 3\npop.v.l $b$ local\npush.d 0.0\npop.v.d $s$ local\n"
                           "push.l.v $a$\npush.l.v $b$\npush.d 0.5\nmul.d.v\nsub.v.v\npop.v.v $s$ local\npush.l.v $s$\nret.v\n")),
              "real 0.5");
}

TEST_P(ArithmeticChains, ACounterSteppedAndTestedRunsThePlainRounds)
{
    // a = start; s = 0; while (a < bound) { s = s + 1; a = a + step } return s, under an epsilon:
    // the rounds at the bound's edge, infinite bounds and counters, NaNs and steps down.
    struct Case {
        const char* start;
        const char* step;
        const char* bound;
        double epsilon;
        const char* outcome;
    };
    const std::vector<Case> cases = {
        {"0.0", "1.0", "10.0", 0.0, "real 10"},
        // 9 - 10 is -1, not below -1: the round at the edge is not run.
        {"0.0", "1.0", "10.0", 1.0, "real 9"},
        {"0.0", "1.0", "10.0", 0.5, "real 10"},
        {"0.0", "0.1", "1.0", 0.0, "real 11"},
        {"0.0", "0.1", "1.0", 1e-9, "real 10"},
        {"-5.0", "1.5", "0.0", 0.0, "real 4"},
        // The counter reaches infinity: against an infinite bound the difference is 0.
        {"1e308", "1e308", "inf", 0.0, "real 1"},
        {"1e308", "1e308", "1e308", -0.5, "real 1"},
        {"0.0", "1.0", "-inf", 0.0, "real 0"},
        {"0.0", "nan", "10.0", 0.0, "real 1"},
        {"0.0", "1.0", "nan", 0.0, "real 0"},
        {"-0.0", "0.0", "0.0", 0.0, "real 0"},
    };
    const double epsilon = g_CompareEpsilon;
    for (const Case& c : cases) {
        g_CompareEpsilon = c.epsilon;
        // The test leaves the loop when false, or goes into the body when true (the same rounds).
        for (const char* test : {"bf done\n", "bt body\nb done\nbody: "}) {
            const std::string text = std::string("push.d ") + c.start + "\npop.v.d $a$ local\npush.d 0.0\npop.v.d $s$ local\n" +
                                     "top: push.l.v $a$\npush.d " + c.bound + "\nset.d.v lt\n" + test +
                                     "push.l.v $s$\npush.e 1\nadd.i.v\npop.v.v $s$ local\n" +
                                     "push.l.v $a$\npush.d " + c.step + "\nadd.d.v\npop.v.v $a$ local\nb top\n" +
                                     "done: push.l.v $s$\nret.v\n";
            EXPECT_EQ(Outcome(Code(text)), c.outcome) << text << " epsilon " << c.epsilon;
        }
    }
    g_CompareEpsilon = epsilon;
}

// A loop whose body ends in a chain stored into a local, just before the counter's step and test
// (the prepared loop makes the three one step): as many rounds as the plain instructions run,
// across the points where messages are pumped, with a counter or a chain's local of another kind
// at first, and with the loop entered at its step.
TEST_P(ArithmeticChains, AChainStoredBeforeALoopsStepRunsThePlainRounds)
{
    const auto loop = [](const std::string& start, const std::string& s, const char* bound, bool enterAtStep) {
        return start + "pop.v.v $a$ local\n" + s + "pop.v.v $s$ local\n" + (enterAtStep ? "b step\n" : "") +
               "top: push.l.v $a$\npush.d " + bound + "\nset.d.v lt\nbf done\n" +
               "push.l.v $s$\npush.e 3\nmul.i.v\npush.e 2\nsub.i.v\npop.v.v $s$ local\n" +
               "step: push.l.v $a$\npush.e 1\nadd.i.v\npop.v.v $a$ local\nb top\n" + "done: push.l.v $s$\nret.v\n";
    };
    const std::string real0 = "push.d 0.0\nconv.d.v\n";
    const std::string real1 = "push.d 1.0\nconv.d.v\n";
    struct Case {
        std::string text;
        const char* outcome;
    };
    // s = 3 s - 2 leaves 1 as it is, and takes 0 to -(3^n - 1).
    const Case cases[] = {
        {loop(real0, real1, "10000.0", false), "real 1"},
        {loop(real0, real0, "10.0", false), "real -59048"},
        {loop(real0, real0, "0.0", false), "real 0"},
        // An int64 counter: the first step goes the plain way, and the counter is real after it.
        {loop("push.l 0\nconv.l.v\n", real0, "10.0", false), "real -59048"},
        // One whose bits are no real's 1: read as a real it would run a round more.
        {loop("push.l 1\nconv.l.v\n", real0, "10.0", false), "real -19682"},
        // An int64 s: the chain runs on int64s throughout, the step on reals.
        {loop(real0, "push.l 0\nconv.l.v\n", "10.0", false), "int64 -59048"},
        // Entered at the step: one round fewer.
        {loop(real0, real0, "10.0", true), "real -19682"},
        {loop("push.d -1.0\nconv.d.v\n", real0, "10.0", true), "real -59048"},
    };
    for (const Case& c : cases) EXPECT_EQ(Outcome(Code(c.text)), c.outcome) << c.text;

    // A chain of four locals leaves no room to check the counter with them: an int64 counter
    // still takes the plain step first.
    const std::string four = "push.d 1.0\npop.v.d $b$ local\npush.d 2.0\npop.v.d $c$ local\npush.d 2.0\npop.v.d $d$ local\n"
                             "push.d 0.0\npop.v.d $s$ local\npush.l 1\nconv.l.v\npop.v.v $a$ local\n"
                             "top: push.l.v $a$\npush.d 10.0\nset.d.v lt\nbf done\n"
                             "push.l.v $s$\npush.l.v $b$\nadd.v.v\npush.l.v $c$\nadd.v.v\npush.l.v $d$\nsub.v.v\npop.v.v $s$ local\n"
                             "push.l.v $a$\npush.e 1\nadd.i.v\npop.v.v $a$ local\nb top\ndone: push.l.v $s$\nret.v\n";
    EXPECT_EQ(Outcome(Code(four)), "real 9");
}
