// bench/physics/city_fixture.h — the benchmark city: 400 buildings on a 20 × 20 grid of 20 m
// blocks (400 × 400 m), each a box collider 8–14 m across and 10–60 m tall, on a ground box whose
// top is y = 0. Streets run between them, 6–12 m wide. Same seed, same city, every run.
#pragma once

#include <random>
#include <vector>

#include "engine/core/world.h"
#include "engine/physics/collider.h"

namespace iron::bench {

inline constexpr int kBlocks = 20;                    // per side
inline constexpr float kBlock = 20.0f;                // [m]
inline constexpr float kCitySize = kBlocks * kBlock;  // [m]
inline constexpr unsigned kCitySeed = 20240611;

// Centres of the blocks' buildings, in the order they were made.
inline std::vector<GameObject*> BuildCity(World& world) {
  std::mt19937 rng(kCitySeed);
  std::uniform_real_distribution<float> footprint(8, 14), height(10, 60);
  GameObject* ground = world.CreateObject("ground");
  ground->transform().SetPosition({0, -0.5f, 0});
  ground->AddComponent<BoxCollider>()->SetSize({kCitySize + 20, 1, kCitySize + 20});
  std::vector<GameObject*> buildings;
  for (int z = 0; z < kBlocks; ++z)
    for (int x = 0; x < kBlocks; ++x) {
      const float h = height(rng);
      GameObject* b = world.CreateObject("building");
      b->transform().SetPosition(
          {(x + 0.5f) * kBlock - kCitySize / 2, h / 2, (z + 0.5f) * kBlock - kCitySize / 2});
      b->AddComponent<BoxCollider>()->SetSize({footprint(rng), h, footprint(rng)});
      buildings.push_back(b);
    }
  return buildings;
}

// A point in a street (on a block corner's crossing), `y` above the ground.
inline glm::vec3 StreetPoint(std::mt19937& rng, float y) {
  std::uniform_int_distribution<int> corner(1, kBlocks - 1);
  std::uniform_real_distribution<float> jitter(-2, 2);
  return {corner(rng) * kBlock - kCitySize / 2 + jitter(rng), y,
          corner(rng) * kBlock - kCitySize / 2 + jitter(rng)};
}

}  // namespace iron::bench
