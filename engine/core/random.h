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

// A small deterministic generator of its own (xorshift), for what must come out the same whatever
// the game's seed and whatever else draws numbers: the city plan, the traffic.
struct XorShift32 {
  uint32_t state;
  // `ifZero`: the state a seed of 0 (which xorshift cannot leave) starts from instead.
  XorShift32(uint32_t seed, uint32_t ifZero) : state(seed ? seed : ifZero) {}
  uint32_t Next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
  float Value() { return static_cast<float>(Next() >> 8) / static_cast<float>(1u << 24); }  // [0,1)
  float Range(float a, float b) { return a + (b - a) * Value(); }
  // [a, bExclusive); a when the range is empty.
  int Range(int a, int bExclusive) {
    return bExclusive <= a ? a : a + static_cast<int>(Next() % uint32_t(bExclusive - a));
  }
  // [0, count); 0 when count <= 0.
  int Index(int count) { return count <= 0 ? 0 : static_cast<int>(Next() % static_cast<uint32_t>(count)); }
};

}  // namespace iron
