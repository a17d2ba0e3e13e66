/*
 * Keeps one process-wide generator that Seed fills and the draws advance through Next. Value and
 * both Ranges build on Next, so an added or dropped draw shifts the numbers that follow.
 */
#include "engine/core/random.h"

namespace iron {
namespace {
// xoshiro256** seeded through splitmix64: fast, and the same sequence on every platform.
struct State {
  uint64_t s[4];
  uint64_t seed = 0;
};
State& St() {
  static State st = [] {
    State s{};
    return s;
  }();
  return st;
}
uint64_t SplitMix(uint64_t& x) {
  uint64_t z = (x += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}
uint64_t Rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
bool g_seeded = false;
}  // namespace

void Random::Seed(uint64_t seed) {
  State& st = St();
  st.seed = seed;
  uint64_t x = seed;
  for (auto& v : st.s) v = SplitMix(x);
  g_seeded = true;
}

uint64_t Random::seed() { return St().seed; }

uint64_t Random::Next() {
  // Drawing before any Seed gives the sequence of seed 0.
  if (!g_seeded) Seed(0);
  auto& s = St().s;
  const uint64_t result = Rotl(s[1] * 5, 7) * 9;
  const uint64_t t = s[1] << 17;
  s[2] ^= s[0];
  s[3] ^= s[1];
  s[1] ^= s[2];
  s[0] ^= s[3];
  s[2] ^= t;
  s[3] = Rotl(s[3], 45);
  return result;
}

// Keeps the top 24 bits and divides by 16777215, so exactly 1 can come out.
float Random::Value() { return static_cast<float>((Next() >> 40) / double((1u << 24) - 1)); }

float Random::Range(float min, float max) { return min + (max - min) * Value(); }

int Random::Range(int min, int maxExclusive) {
  // Returns without drawing, so the sequence stays where it was.
  if (maxExclusive <= min) return min;
  // Widened first: max minus min can overflow an int.
  const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(maxExclusive) - min);
  return static_cast<int>(min + static_cast<int64_t>(Next() % span));
}

}  // namespace iron
