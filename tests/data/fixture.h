// A content folder in a temporary directory, with scene and template files written by the test.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "engine/data/scene_loader.h"

namespace iron::test {

struct ContentDirFixture : ::testing::Test {
  std::filesystem::path dir;
  void SetUp() override {
    char tmpl[] = "/tmp/ironshift-content-XXXXXX";
    dir = mkdtemp(tmpl);
    std::filesystem::create_directories(dir / "scenes");
    std::filesystem::create_directories(dir / "templates");
    SetContentDir(dir.string());
  }
  void TearDown() override {
    SetContentDir("");
    std::filesystem::remove_all(dir);
  }
  void Write(const std::string& relative, const std::string& text) {
    std::ofstream(dir / relative) << text;
  }
};

}  // namespace iron::test
