/*
 * Keeps one 16-word state from which all draws come. Seeding refills the words and resets the
 * index; Random_Next changes two words and moves the index, and the bounded and real forms each
 * use one such draw. The order of calls therefore decides each result.
 */
#include "platform/Random.h"

namespace {

struct RandomState {
    uint32_t word[16];
    uint32_t index;
};

// Each word is the previous one put through the step and shifted, so it fits 16 bits; seed 0 gives
// 38, then 162.
constexpr void FillState(RandomState& state, uint32_t x)
{
    for (uint32_t& w : state.word) {
        x = (x * 214013u + 2531011u) >> 16;
        w = x;
    }
    state.index = 0;
}

constexpr RandomState SeededState(uint32_t seed)
{
    RandomState state{};
    FillState(state, seed);
    return state;
}

// At process start the state is that of seed 0, without a seed having been recorded.
RandomState g_state = SeededState(0);
int32_t g_seed = 0;

}  // namespace

int32_t Random_SetSeed(int32_t seed)
{
    g_seed = seed;
    FillState(g_state, static_cast<uint32_t>(seed));
    return seed;
}

int32_t Random_GetSeed() { return g_seed; }

uint32_t Random_Next()
{
    uint32_t* S = g_state.word;
    const uint32_t i = g_state.index;
    uint32_t a = S[i];
    uint32_t c = S[(i + 13) & 15];
    const uint32_t b = a ^ c ^ (a << 16) ^ (c << 15);
    c = S[(i + 9) & 15];
    c ^= c >> 11;
    a = b ^ c;
    S[i] = a;
    const uint32_t d = a ^ ((a << 5) & 0xDA442D24u);
    // The index walks backwards: from 0 to 15, then down.
    const uint32_t next = (i + 15) & 15;
    g_state.index = next;
    a = S[next];
    S[next] = a ^ b ^ d ^ (a << 2) ^ (b << 18) ^ (c << 28);
    return S[next];
}

uint32_t Random_Below(int32_t n)
{
    // Drawn before the bound is tested, so a bound of 0 still advances the sequence.
    const uint32_t value = Random_Next();
    // |n| in unsigned arithmetic, so INT32_MIN gives 2^31 instead of overflowing.
    const uint32_t bound = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
    if (bound == 0) return 0;
    return value % bound;
}

double Random_Real(double x)
{
    const double unit = static_cast<double>(Random_Next()) * (1.0 / 4294967296.0);
    if (x == 1.0) return unit;
    return unit * x;
}

uint32_t Random_GetStateWord(int word)
{
    if (word < 0 || word > 15) return 0;
    return g_state.word[word];
}

int Random_GetStateIndex() { return static_cast<int>(g_state.index); }
