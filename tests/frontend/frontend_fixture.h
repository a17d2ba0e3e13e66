// tests/frontend/frontend_fixture.h — a World with a scene manager, a content folder of scenes
// written by the test, and a real save store in a temporary folder.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "engine/core/world.h"
#include "engine/data/scene_loader.h"
#include "engine/data/scene_manager.h"
#include "engine/store/store.h"

namespace Robot::test {

struct FrontendTest : ::testing::Test {
  std::filesystem::path content, save;
  std::unique_ptr<iron::World> world;
  std::unique_ptr<iron::SceneManager> scenes;

  void SetUp() override {
    char a[] = "/tmp/ironshift-fe-content-XXXXXX";
    char b[] = "/tmp/ironshift-fe-save-XXXXXX";
    content = mkdtemp(a);
    save = mkdtemp(b);
    std::filesystem::create_directories(content / "scenes");
    std::filesystem::create_directories(content / "templates");
    // The game's sounds, so that sources have clips to play.
    std::filesystem::copy(std::filesystem::path(iron::ContentDir()) / "sounds", content / "sounds");
    iron::SetContentDir(content.string());
    ASSERT_EQ(iron::Store::Default().Open(save), iron::Store::Backing::File);
    world = std::make_unique<iron::World>();
    scenes = std::make_unique<iron::SceneManager>(*world);
  }
  void TearDown() override {
    scenes.reset();
    world.reset();
    iron::Store::Default().Close();
    iron::SetContentDir("");
    std::filesystem::remove_all(content);
    std::filesystem::remove_all(save);
  }

  void WriteScene(const std::string& name, const std::string& json) {
    std::ofstream(content / "scenes" / (name + ".json")) << json;
  }
  // Writes and loads a scene, then runs one frame (every start step done).
  void Load(const std::string& name, const std::string& json) {
    WriteScene(name, json);
    std::string error;
    ASSERT_TRUE(scenes->LoadNow(name, &error)) << error;
    Frame();
  }
  void Frame(float dt = 1 / 60.f) { world->Frame(dt); }
  void Frames(int n, float dt = 1 / 60.f) {
    for (int i = 0; i < n; ++i) world->Frame(dt);
  }
  iron::GameObject* At(const std::string& path) {
    iron::GameObject* o = world->FindByPath(path);
    EXPECT_NE(o, nullptr) << path;
    return o;
  }
  template <class T>
  T* Get(const std::string& path) {
    iron::GameObject* o = At(path);
    return o ? o->GetComponent<T>() : nullptr;
  }
  bool Active(const std::string& path) {
    iron::GameObject* o = world->FindByPath(path);
    return o && o->activeInHierarchy();
  }
};

}  // namespace Robot::test
