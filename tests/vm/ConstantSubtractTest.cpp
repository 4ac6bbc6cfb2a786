// A constant subtracted from a real (a local or an argument read, a value on the stack, inside a
// combination, a loop's counter stepped down), which preparation turns into the addition of the
// negated constant for the prepared loop: the result must be the plain subtraction's bit for bit,
// signed zeros and the NaNs of infinities included, a NaN constant must keep its own sign, and
// values of other kinds take the plain path, under both loops.
#include "VMTestSupport.h"

namespace {

class ConstantSubtract : public VMTest {
protected:
    void SetUp() override
    {
        VMTest::SetUp();
        const char* const locals[] = {"a", "b", "i", "s", "l"};
        for (int32_t k = 0; k < 5; ++k) names.Local(locals[k], 100000 + k);
    }
};

}  // namespace

INSTANTIATE_TEST_SUITE_P(BothLoops, ConstantSubtract, ::testing::Values(Loop::Prepared, Loop::Debug), LoopName);

TEST_P(ConstantSubtract, GivesWhatThePlainSubtractionGives)
{
    struct Case {
        const char* value;     // the real a holds, as push.d takes it
        const char* constant;  // the instruction pushing the constant, and the subtraction's type
        const char* outcome;
    };
    const std::vector<Case> cases = {
        {"5.5", "push.e 1\nsub.i", "real 4.5"},
        {"0.1", "push.d 0.3\nsub.d", "real -0.19999999999999998"},
        {"-0.0", "push.e 0\nsub.i", "real -0"},
        {"0.0", "push.e 0\nsub.i", "real 0"},
        {"0.0", "push.d -0.0\nsub.d", "real 0"},
        {"-0.0", "push.d -0.0\nsub.d", "real 0"},
        {"inf", "push.d inf\nsub.d", "real -nan"},
        {"-inf", "push.d -inf\nsub.d", "real -nan"},
        {"1e308", "push.d -1e308\nsub.d", "real inf"},
        {"nan", "push.e 3\nsub.i", "real nan"},
        {"-nan", "push.e 3\nsub.i", "real -nan"},
        // The constant's NaN comes through with its own sign.
        {"2", "push.d nan\nsub.d", "real nan"},
        {"2", "push.d -nan\nsub.d", "real -nan"},
    };
    for (const Case& c : cases) {
        const std::string head = std::string("push.d ") + c.value + "\npop.v.d $a$ local\n";
        const std::string op = std::string(c.constant) + ".v\n";
        // Read and subtracted; stored (into a local unset or holding a real) and read back; on the
        // stack after a product; inside a combination with a second local; an argument read.
        EXPECT_EQ(Outcome(Code(head + "push.l.v $a$\n" + op + "ret.v\n")), c.outcome) << c.value << " " << c.constant;
        for (const char* before : {"", "push.d 9.0\npop.v.d $b$ local\n"})
            EXPECT_EQ(Outcome(Code(head + before + "push.l.v $a$\n" + op + "pop.v.v $b$ local\npush.l.v $b$\nret.v\n")), c.outcome)
                << c.value << " " << c.constant << " " << before;
        EXPECT_EQ(Outcome(Code(head + "push.d 1.0\npop.v.d $b$ local\npush.l.v $a$\npush.l.v $b$\nmul.v.v\n" + op + "ret.v\n")),
                  c.outcome)
            << c.value << " " << c.constant;
        EXPECT_EQ(Outcome(Code(head + "push.d 1.0\npop.v.d $b$ local\npush.l.v $a$\npush.l.v $b$\nmul.v.v\n" + op +
                               "pop.v.v $s$ local\npush.l.v $s$\nret.v\n")),
                  c.outcome)
            << c.value << " " << c.constant;
        EXPECT_EQ(Outcome(Code(head + "push.d -0.0\npop.v.d $b$ local\npush.l.v $b$\npush.l.v $a$\n" + op + "add.v.v\nret.v\n")),
                  c.outcome)
            << c.value << " " << c.constant;
        EXPECT_EQ(Outcome(Code(std::string("push.v $arg$ id=0 outerarg\n") + op + "ret.v\n"), {Real(std::stod(c.value))}),
                  c.outcome)
            << c.value << " " << c.constant;
    }
}

TEST_P(ConstantSubtract, CountersSteppedDownAndOtherKinds)
{
    // i = 10; s = 0; while (i > 0) { s = s + i; i = i - 1.5 } return s (i - 1.5 stored, then tested).
    EXPECT_EQ(Outcome(Code("push.d 10.0\npop.v.d $i$ local\npush.d 0.0\npop.v.d $s$ local\n"
                           "top: push.l.v $i$\npush.e 0\nset.i.v gt\nbf done\n"
                           "push.l.v $s$\npush.l.v $i$\nadd.v.v\npop.v.v $s$ local\n"
                           "push.l.v $i$\npush.d 1.5\nsub.d.v\npop.v.v $i$ local\nb top\n"
                           "done: push.l.v $s$\nret.v\n")),
              "real 38.5");
    struct Case {
        const char* setup;
        const char* outcome;
    };
    const std::vector<Case> cases = {
        {"push.l 7\npop.v.l $l$ local\n", "int64 6"},
        {"push.i 7\npop.v.i $l$ local\n", "real 6"},
        {"push.s \"t\"\npop.v.s $l$ local\n", "error: unable to convert string \"t\" to float"},
        {"", "error: local variable <unknown variable>(-1610512732, -2147483648) not set before reading it."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Outcome(Code(std::string(c.setup) + "push.l.v $l$\npush.e 1\nsub.i.v\nret.v\n")), c.outcome) << c.setup;
        // Into a local that holds a real already.
        EXPECT_EQ(Outcome(Code(std::string("push.d 9.0\npop.v.d $b$ local\n") + c.setup +
                               "push.l.v $l$\npush.e 1\nsub.i.v\npop.v.v $b$ local\npush.l.v $b$\nret.v\n")),
                  c.outcome)
            << c.setup;
    }
}
