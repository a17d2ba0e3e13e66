// tests/nav/nav_fixture.h — a World with a NavSystem whose cache lives in a fresh temp folder,
// and a walled yard to walk in.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "engine/core/world.h"
#include "engine/nav/nav_mesh.h"
#include "engine/nav/nav_mesh_agent.h"
#include "engine/nav/nav_system.h"
#include "engine/physics/collider.h"

namespace iron::test {

namespace fs = std::filesystem;

class NavTest : public ::testing::Test {
 protected:
  static constexpr float kFrame = 1.0f / 60.0f;

  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "ironshift-nav-XXXXXX").native();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    cacheDir = pattern;
    savedCacheDir = NavMesh::cacheDirectory();
    NavMesh::SetCacheDirectory(cacheDir);
  }
  void TearDown() override {
    NavMesh::SetCacheDirectory(savedCacheDir);
    std::error_code ec;
    fs::remove_all(cacheDir, ec);
  }

  GameObject* Box(const std::string& name, const glm::vec3& position, const glm::vec3& size) {
    GameObject* o = world.CreateObject(name);
    o->transform().SetPosition(position);
    o->AddComponent<BoxCollider>()->SetSize(size);
    return o;
  }

  // A 40 × 40 m yard (top at y = 0) with a 20 m wall across its middle along X.
  void BuildYard() {
    Box("ground", {0, -0.5f, 0}, {40, 1, 40});
    wall = Box("wall", {0, 1.5f, 0}, {20, 3, 1});
  }

  NavMeshAgent* Agent(const std::string& name, const glm::vec3& position) {
    GameObject* o = world.CreateObject(name);
    o->transform().SetPosition(position);
    o->AddComponent<CapsuleCollider>()->SetCenter({0, 1, 0});  // left out of the bake
    return o->AddComponent<NavMeshAgent>();
  }

  int CacheFiles() const {
    int n = 0;
    for (const auto& e : fs::directory_iterator(cacheDir)) n += e.path().extension() == ".navmesh";
    return n;
  }

  fs::path cacheDir, savedCacheDir;
  World world;
  NavSystem nav{world};
  GameObject* wall = nullptr;
};

}  // namespace iron::test
