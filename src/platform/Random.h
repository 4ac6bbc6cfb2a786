// The game's random generator: WELL512a over 16 words, seeded through a linear congruential
// step, so that a game seeded with the same number repeats the same sequence. The state is
// process-wide and unlocked: only the main thread draws from it.
#pragma once

#include <cstdint>

// Records the seed and refills the state from it; answers the seed.
int32_t Random_SetSeed(int32_t seed);
// The seed last given to Random_SetSeed (0 until then).
int32_t Random_GetSeed();
// The next 32-bit value.
uint32_t Random_Next();
// Random_Next modulo |n|: 0 to |n| - 1. A bound of 0 draws and answers 0.
uint32_t Random_Below(int32_t n);
// A real in [0, x) (in (x, 0] for a negative x).
double Random_Real(double x);

// State word 0 to 15 (0 for any other index) and the current word index; for diagnostics and tests.
uint32_t Random_GetStateWord(int word);
int Random_GetStateIndex();
