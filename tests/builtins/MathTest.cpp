// The Math group from bytecode: its registration, one table of the arithmetic, trigonometric,
// geometric, aggregate, conversion and type-test cases, the epsilon, and the random numbers.
#include <cmath>
#include <limits>
#include <set>

#include "BuiltinsTestSupport.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Adds nothing to the fixture. RegisterGroups registers Math before Misc and Resource, which is
// why the positions checked in the first test count from 0; registering another group earlier
// would shift them.
class MathTest : public BuiltinsTest {};

TEST_F(MathTest, TheGroupIsRegisteredInItsOrderWithItsCounts)
{
    // The table starts with the Math group: 138 entries, their positions fixed.
    EXPECT_EQ(IndexOf("is_bool"), 0);
    EXPECT_EQ(IndexOf("method"), 14);
    EXPECT_EQ(IndexOf("random"), 44);
    EXPECT_EQ(IndexOf("weak_ref_any_alive"), 137);
    // -1 goes with a built-in that takes a varying number of arguments: array_create is called
    // with one or two. CountOf starts from -99, so a count that was not filled in cannot pass for
    // this -1.
    EXPECT_EQ(CountOf("array_create"), -1);
    EXPECT_EQ(CountOf("angle_difference"), 1);
    EXPECT_EQ(CountOf("array_get_2D"), 2);
    // Names that share a handler.
    BuiltinHandler a = nullptr, b = nullptr;
    Code_Function_GetInfo(IndexOf("randomize"), nullptr, &a, nullptr);
    Code_Function_GetInfo(IndexOf("randomise"), nullptr, &b, nullptr);
    EXPECT_EQ(a, b);
}

// Where several answers seem possible, the rows fix one. median of four values gives the upper of
// the middle two, 3. clamp with its limits reversed applies the upper one last: 1 is raised to 3,
// then cut to 0. lerp does not limit its amount: 10 + (20 - 10) * -1 = 0. angle_difference stays
// from -180 up to but not including 180: 10 - 350 = -340 becomes 20, and 0 against 180 gives -180.
TEST_F(MathTest, NumberBuiltins)
{
    // Input just outside a domain is forgiven within the epsilon: arccos of 1.000005 is taken as 1
    // and gives 0, while 1.1 raises. Out-of-range input does not always raise: ln of 0 gives -inf,
    // round of 1e300 gives 0. The error of min counts arguments from 1, so the undefined second
    // one is argument 2, whereas the array built-ins count from 0.
    RunSteps({
        // rounding: halves to the even neighbour, NaN and infinities give 0
        {"round", {R(2.5)}, "2"},
        {"round", {R(3.5)}, "4"},
        {"round", {R(-2.5)}, "-2"},
        {"round", {R(0.5)}, "0"},
        {"round", {R(-0.5)}, "0"},
        {"round", {R(1.5)}, "2"},
        {"round", {R(kNaN)}, "0"},
        {"round", {R(1e300)}, "0"},
        {"floor", {R(-1.5)}, "-2"},
        {"ceil", {R(1.2)}, "2"},
        {"frac", {R(-1.5)}, "-0.5"},
        {"sign", {R(-3)}, "-1"},
        {"sign", {R(0)}, "0"},
        {"sign", {R(kNaN)}, "-1"},
        {"abs", {R(-2)}, "2"},
        {"sqr", {R(3)}, "9"},
        {"sqrt", {R(16)}, "4"},
        {"sqrt", {R(-1)}, "error: Cannot apply sqrt to negative number."},
        {"power", {R(2), R(10)}, "1024"},
        {"logn", {R(2), R(8)}, "3"},
        {"log2", {R(8)}, "3"},
        {"log10", {R(1000)}, "3"},
        {"ln", {R(0)}, "-inf"},
        // trigonometry snaps results within the epsilon to 0
        {"sin", {R(M_PI)}, "0"},
        {"sin", {R(0.000001)}, "0"},
        {"dcos", {R(90)}, "0"},
        {"dsin", {R(90)}, "1"},
        {"cos", {R(0)}, "1"},
        {"arccos", {R(1.000005)}, "0"},
        {"arccos", {R(1.1)}, "error: Error in function arccos()."},
        {"arcsin", {R(-2)}, "error: Error in function arcsin()."},
        {"darcsin", {R(1)}, "90"},
        {"darccos", {R(2)}, "error: Error in function arccos()."},
        {"darctan2", {R(1), R(1)}, "45"},
        {"radtodeg", {R(M_PI)}, "180"},
        // geometry, y growing downwards
        {"point_direction", {R(0), R(0), R(0), R(10)}, "270"},
        {"point_direction", {R(0), R(0), R(0), R(-10)}, "90"},
        {"point_direction", {R(5), R(5), R(5), R(5)}, "0"},
        {"point_direction", {R(0), R(0), R(-1), R(0)}, "180"},
        {"point_direction", {R(0), R(0), R(1), R(1)}, "315"},
        {"point_distance", {R(0), R(0), R(3), R(4)}, "5"},
        {"point_distance_3d", {R(0), R(0), R(0), R(2), R(3), R(6)}, "7"},
        {"lengthdir_x", {R(10), R(90)}, "0"},
        {"lengthdir_y", {R(10), R(90)}, "-10"},
        {"lengthdir_x", {R(1), R(60)}, "0.49999997019767761"},
        {"dot_product", {R(1), R(2), R(3), R(4)}, "11"},
        {"dot_product_3d", {R(1), R(2), R(3), R(4), R(5), R(6)}, "32"},
        {"dot_product_normalised", {R(2), R(0), R(0), R(5)}, "0"},
        {"dot_product_normalized", {R(3), R(0), R(6), R(0)}, "1"},
        {"angle_difference", {R(10), R(350)}, "20"},
        {"angle_difference", {R(0), R(180)}, "-180"},
        {"angle_difference", {R(350), R(10)}, "-20"},
        // aggregates: the earliest of equal values wins, kind and all
        {"max", {S("3"), R(2)}, "'3'"},
        {"min", {R(2), R(2.0), A::I32(1), R(1)}, "i32 1"},
        {"max", {}, "0"},
        {"max", {R(kNaN), R(5)}, "nan"},
        {"median", {R(1), R(2), R(3), R(4)}, "3"},
        {"median", {R(5), R(1), R(3)}, "3"},
        {"mean", {}, "0"},
        {"mean", {R(1), R(2), R(6)}, "3"},
        {"clamp", {R(5), R(0), R(3)}, "3"},
        {"clamp", {R(-1), R(0), R(3)}, "0"},
        {"clamp", {R(1), R(3), R(0)}, "0"},
        {"lerp", {R(0), R(10), R(0.25)}, "2.5"},
        {"lerp", {R(10), R(20), R(-1)}, "0"},
        {"choose", {}, "0"},
        {"min", {R(1), A::U()}, "error: min argument 2 incorrect type (undefined) expecting a Number (KXGR)"},
        // conversions
        {"real", {S("3.5")}, "3.5"},
        {"real", {R(2)}, "2"},
        {"bool", {R(0.6)}, "true"},
        {"bool", {R(0.4)}, "false"},
        {"int64", {R(3.7)}, "i64 3"},
        {"string", {R(2.5)}, "'2.50'"},
        {"string", {R(7)}, "'7'"},
        {"ptr", {R(0)}, "ptr"},
        // type tests answer reals
        {"is_numeric", {A::B(true)}, "1"},
        {"is_numeric", {S("1")}, "0"},
        {"is_real", {A::I32(1)}, "0"},
        {"is_int32", {A::I32(1)}, "1"},
        {"is_int64", {A::I64(1)}, "1"},
        {"is_bool", {A::B(false)}, "1"},
        {"is_string", {S("")}, "1"},
        {"is_undefined", {A::U()}, "1"},
        {"is_array", {R(1)}, "0"},
        {"is_struct", {R(1)}, "0"},
        {"is_method", {R(1)}, "0"},
        {"is_nan", {S("abc")}, "0"},
        {"is_nan", {R(kNaN)}, "1"},
        {"is_infinity", {R(-kInf)}, "1"},
        {"is_infinity", {R(1e308)}, "0"},
    });
}

TEST_F(MathTest, TypeTestsOfArraysStructsAndMethods)
{
    RValue matrix = ArrayOfReals({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    const int32_t m = Hold(matrix);
    RValue withText = ArrayOfReals({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    // The old value is released before the slot is initialised anew. Element 5 is the second 1 of
    // the diagonal; as the text '1' it makes is_matrix answer 0, so the kind of an element counts,
    // not whether it reads as a number.
    RValue_Release(&withText.pArray->m_Array[5]);
    RValue_InitString(&withText.pArray->m_Array[5], "1");
    const int32_t t = Hold(withText);
    const int32_t shortArray = Hold(ArrayOfReals({1, 2}));
    const int32_t s = Hold(StructValue());
    const int32_t f = Hold(CallValue("method", {A::U(), R(IndexOf("abs"))}));
    RunSteps({
        {"is_matrix", {A::H(m)}, "1"},
        {"is_matrix", {A::H(t)}, "0"},
        {"is_matrix", {A::H(shortArray)}, "0"},
        {"is_array", {A::H(m)}, "1"},
        {"is_struct", {A::H(s)}, "1"},
        {"is_struct", {A::H(f)}, "0"},
        {"is_method", {A::H(f)}, "1"},
        {"is_method", {A::H(s)}, "0"},
    });
}

TEST_F(MathTest, TheEpsilonIsSetOnlyWithinZeroToOne)
{
    EXPECT_EQ(Real("math_get_epsilon"), 0.00001);
    // 1, -0.1 and NaN are refused without an error: the next read still gives the old epsilon, so
    // the upper end of the range is itself excluded.
    RunSteps({
        {"math_set_epsilon", {R(1)}, "undefined"},
        {"math_get_epsilon", {}, "1.0000000000000001e-05"},
        {"math_set_epsilon", {R(-0.1)}, "undefined"},
        {"math_set_epsilon", {R(kNaN)}, "undefined"},
        {"math_get_epsilon", {}, "1.0000000000000001e-05"},
    });
    // 0 is accepted but not kept as 0: the smallest epsilon in force is 1e-11.
    Call("math_set_epsilon", {R(0)});
    EXPECT_EQ(Real("math_get_epsilon"), 1e-11);
    // The snap now keeps small results; the interpreter compares with the same epsilon.
    EXPECT_EQ(Real("sin", {R(0.000001)}), std::sin(0.000001));
    EXPECT_EQ(g_CompareEpsilon, 1e-11);
    Call("math_set_epsilon", {R(0.5)});
    // The sine of 0.4 is about 0.389, below the epsilon of 0.5, so it snaps to 0.
    EXPECT_EQ(Call("sin", {R(0.4)}), "0");
}

// The draws of a script: count calls of the built-in with the arguments, as one array.
std::vector<double> Draws(BuiltinsTest& t, const std::string& function, const std::vector<A>& args, int count)
{
    std::vector<double> draws;
    for (int i = 0; i < count; ++i) draws.push_back(t.Real(function, args));
    return draws;
}

TEST_F(MathTest, ASeededGeneratorRepeatsItsSequence)
{
    EXPECT_EQ(Real("random_get_seed"), 0);
    Call("random_set_seed", {R(42)});
    EXPECT_EQ(Real("random_get_seed"), 42);
    const std::vector<double> first = Draws(*this, "irandom_range", {R(1), R(6)}, 40);
    // Drawn after the 40 integers, so the repeat below must make the same calls in the same order
    // to reach the same generator state.
    const double real = Real("random", {R(10)});
    Call("random_set_seed", {R(42)});
    EXPECT_EQ(Draws(*this, "irandom_range", {R(1), R(6)}, 40), first);
    EXPECT_EQ(Real("random", {R(10)}), real);
    EXPECT_EQ(std::set<double>(first.begin(), first.end()), (std::set<double>{1, 2, 3, 4, 5, 6}));
    // A negative seed is read as its unsigned 32 bits.
    Call("random_set_seed", {R(-1)});
    EXPECT_EQ(Real("random_get_seed"), 4294967295.0);
    // randomize answers the seed it set.
    const double seed = Real("randomize");
    EXPECT_EQ(Real("random_get_seed"), seed);
}

TEST_F(MathTest, IntegerDrawsCoverTheirRangeWithBothEnds)
{
    struct Case {
        const char* function;
        std::vector<A> args;
        std::set<double> values;
    };
    // The set lists the values that must turn up, no more and no fewer. Fractions are cut off, so
    // 3.9 draws 0 to 3; ends in the wrong order are swapped, so 5 and 2 draw 2 to 5; a negative
    // bound draws from it up to 0. The -1 in the choose row stands for the text.
    const Case cases[] = {
        {"irandom", {R(0)}, {0}},
        {"irandom", {R(-3)}, {-3, -2, -1, 0}},
        {"irandom", {R(3.9)}, {0, 1, 2, 3}},
        {"irandom_range", {R(5), R(2)}, {2, 3, 4, 5}},
        {"irandom_range", {R(1.9), R(2.9)}, {1, 2}},
        {"irandom_range", {R(-2), R(-2)}, {-2}},
        {"choose", {R(7), S("x"), R(9)}, {7, 9, -1}},
    };
    for (const Case& c : cases) {
        std::set<double> seen;
        // SetUp seeds the generator with 0, so these draws come out the same on each run.
        for (int i = 0; i < 400; ++i) {
            RValue v = CallValue(c.function, c.args);
            seen.insert(v.Kind() == VALUE_STRING ? -1 : v.val);
            RValue_Release(&v);
        }
        EXPECT_EQ(seen, c.values) << c.function;
    }
    // The two draws of a 64-bit draw, in the generator's order.
    Call("random_set_seed", {R(7)});
    const double drawn = Real("irandom", {R(9)});
    Random_SetSeed(7);
    const uint64_t u1 = Random_Next(), u2 = Random_Next();
    // The first draw gives the low 32 bits and the second, without its top bit, the high 31, so
    // the number is never negative. Modulo 10 rather than 9 keeps the upper end of irandom(9)
    // reachable.
    EXPECT_EQ(drawn, static_cast<double>((((u2 & 0x7FFFFFFFu) << 32) | u1) % 10));
    // The ends of the 64-bit range neither overflow nor leave it.
    EXPECT_GE(Real("irandom", {A::I64(INT64_MAX)}), 0);
    EXPECT_LE(Real("irandom", {A::I64(INT64_MIN)}), 0);
    // The answer is a double, so the check uses bounds a little wider than the 64-bit range, whose
    // ends lie near 9.22e18.
    const double wide = Real("irandom_range", {A::I64(INT64_MIN), A::I64(INT64_MAX)});
    EXPECT_TRUE(wide >= -9.3e18 && wide <= 9.3e18);
    for (int i = 0; i < 100; ++i) {
        // The ends are given in reverse; the lower one can be drawn, the upper one cannot.
        const double r = Real("random_range", {R(5), R(-5)});
        EXPECT_TRUE(r >= -5 && r < 5) << r;
    }
}

}  // namespace
