/*
 * Checks a seeded random generator against fixed values and against replays of its own output. The
 * generator is global state, so a test that compares sequences sets a seed, records raw values
 * with Draw, sets the same seed again and expects the calls under test to use up those values in
 * the same order. Capture reads the state words, the index and the seed one by one into a
 * Snapshot.
 */
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <vector>

#include "platform/Random.h"

namespace {

struct Snapshot {
    std::array<uint32_t, 16> words;
    int index;
    int32_t seed;
};

Snapshot Capture()
{
    Snapshot s{};
    for (int i = 0; i < 16; ++i) s.words[size_t(i)] = Random_GetStateWord(i);
    s.index = Random_GetStateIndex();
    s.seed = Random_GetSeed();
    return s;
}

// Taken during static initialisation, before any test draws.
const Snapshot kProcessStart = Capture();

std::vector<uint32_t> Draw(int count)
{
    std::vector<uint32_t> out;
    for (int i = 0; i < count; ++i) out.push_back(Random_Next());
    return out;
}

}  // namespace

TEST(Random, SeedZeroStateAndFirstValues)
{
    EXPECT_EQ(Random_SetSeed(0), 0);
    EXPECT_EQ(Random_GetStateWord(0), 38u);
    EXPECT_EQ(Random_GetStateWord(1), 162u);
    EXPECT_EQ(Random_GetStateWord(2), 567u);
    EXPECT_EQ(Random_GetStateWord(3), 1890u);
    // A freshly seeded word fits in 16 bits, although the words are stored in 32.
    for (int i = 0; i < 16; ++i) EXPECT_LE(Random_GetStateWord(i), 65535u) << i;
    EXPECT_EQ(Random_GetStateIndex(), 0);
    EXPECT_EQ(Draw(3), (std::vector<uint32_t>{0xCF0C5FECu, 0xE6E40FCEu, 0x4D8D590Eu}));
}

TEST(Random, ProcessStartsInTheStateOfSeedZero)
{
    EXPECT_EQ(kProcessStart.seed, 0);
    EXPECT_EQ(kProcessStart.index, 0);
    // Another test may have reseeded the generator by now, so seed 0 is set again before the
    // comparison.
    Random_SetSeed(0);
    const Snapshot seeded = Capture();
    EXPECT_EQ(kProcessStart.words, seeded.words);
}

TEST(Random, SeedOneAndRepeatability)
{
    Random_SetSeed(1);
    EXPECT_EQ(Random_Next(), 0xAE0B7C02u);

    EXPECT_EQ(Random_SetSeed(-12345), -12345);
    EXPECT_EQ(Random_GetSeed(), -12345);
    const std::vector<uint32_t> first = Draw(40);  // wraps the 16-word index more than twice
    Random_SetSeed(-12345);
    EXPECT_EQ(Draw(40), first);
    Random_SetSeed(12345);
    // Seeds that differ only in sign must not give the same sequence.
    EXPECT_NE(Draw(40), first);
}

TEST(Random, BelowTakesTheMagnitudeOfTheBound)
{
    struct Case {
        int32_t n;
        uint32_t modulus;
    };
    // The magnitude of INT32_MIN, 2147483648, does not fit in int32_t, which is why the modulus is
    // unsigned.
    const Case cases[] = {{5, 5u}, {-5, 5u}, {1, 1u}, {-1, 1u}, {INT32_MAX, 2147483647u}, {INT32_MIN, 2147483648u}};
    for (const Case& c : cases) {
        Random_SetSeed(77);
        const std::vector<uint32_t> raw = Draw(50);
        Random_SetSeed(77);
        for (uint32_t value : raw) {
            const uint32_t below = Random_Below(c.n);
            ASSERT_EQ(below, value % c.modulus) << c.n;
            ASSERT_LT(below, c.modulus) << c.n;
        }
    }
}

TEST(Random, BelowZeroAnswersZeroAndStillDraws)
{
    Random_SetSeed(3);
    const std::vector<uint32_t> raw = Draw(2);
    Random_SetSeed(3);
    EXPECT_EQ(Random_Below(0), 0u);
    // Getting raw[1] here shows that the zero bound used up raw[0].
    EXPECT_EQ(Random_Next(), raw[1]);
}

TEST(Random, RealScalesTheNextValue)
{
    Random_SetSeed(9);
    const std::vector<uint32_t> raw = Draw(200);
    Random_SetSeed(9);
    // Each pass makes four Random_Real calls, the last with scale 0, so the raw index advances by
    // four.
    for (size_t i = 0; i < raw.size(); i += 4) {
        const double unit = double(raw[i]) / 4294967296.0;
        // Dividing a 32-bit value by 2^32 is exact in a double, so plain equality holds:
        // 0x80000000 gives 0.5.
        EXPECT_EQ(Random_Real(1.0), unit);
        const double ten = Random_Real(10.0);
        EXPECT_EQ(ten, double(raw[i + 1]) / 4294967296.0 * 10.0);
        EXPECT_GE(ten, 0.0);
        EXPECT_LT(ten, 10.0);
        const double negative = Random_Real(-3.0);
        EXPECT_LE(negative, 0.0);
        EXPECT_GT(negative, -3.0);
        EXPECT_EQ(Random_Real(0.0), 0.0);
    }
}
