// Feeds arbitrary bytes to the scenario runner as a script, on an empty world with the engine's
// own commands: a bad script is a script error with its line, never a crash or an endless run.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/app/scenario.h"
#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/data/scene_loader.h"
#include "engine/data/scene_manager.h"

namespace {
std::string g_script;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  iron::Log::SetConsoleLevel(iron::LogLevel::Error);
  char dir[] = "/tmp/ironshift-fuzz-scenario-XXXXXX";
  if (!mkdtemp(dir)) return 1;
  g_script = std::string(dir) + "/fuzz.scn";
  iron::SetContentDir(dir);  // no scenes: a `load` fails at once
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (FILE* f = std::fopen(g_script.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  iron::World world;
  iron::SceneManager scenes(world);
  iron::RunScenario(g_script, world, scenes, 1.0f / 60, [&] { world.Frame(1.0f / 60); });
  return 0;
}
