// engine/core/random.h — the game's one random source, seeded once (--seed) so a run repeats.
#pragma once

#include <cstdint>

namespace iron {

struct Random {
  static void Seed(uint64_t seed);
  static uint64_t seed();
  static float Value();                      // [0, 1]
  static float Range(float min, float max);  // [min, max]
  static int Range(int min, int maxExclusive);  // [min, maxExclusive); min when the range is empty
  static uint64_t Next();                    // raw 64 bits
};

}  // namespace iron
