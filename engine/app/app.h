// engine/app/app.h — the program: flags, the set-up of every engine part, the main loop.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace iron {

class World;
class SceneManager;

struct AppOptions {
  bool headless = false;
  std::string scene;          // start scene ("" = the game's first scene)
  std::string scenario;       // scenario file to play
  std::string trace;          // trace file
  std::string dataDir;        // save store folder ("" = the user's data folder)
  uint64_t seed = 0;
  bool seedGiven = false;
  float frameTime = 1.0f / 60.0f;  // [s] headless frame time
  float seconds = -1;          // [s] game time to run headless without a scenario (< 0: until quit)
  std::string screenshot;      // --screenshot FILE
  float screenshotAt = 0;      // --at SECONDS (game time)
  int level = 0;               // --level N: start that level directly (0: none)
  int width = 1280, height = 720;
  bool fullscreen = false;
};

// Parses argv. False with `error` (a usage message follows) on an unknown or malformed flag.
bool ParseOptions(int argc, char** argv, AppOptions* options, std::string* error);
std::string Usage();

// A part of the engine that the program sets up, by module (physics, renderer, audio...).
// Modules register one at static-initialisation time; the program starts them in `order`.
struct AppModule {
  std::string name;
  int order = 0;
  // Called once the world and scene manager exist, before the first scene loads; may adjust
  // the options (the start scene). May return false to stop start-up.
  std::function<bool(World&, AppOptions&)> start;
  std::function<void()> stop;
  // Windowed runs: true while the window stays open.
  std::function<bool()> keepRunning;
  // At the end of a run: a non-zero exit status when the module's work failed (a picture that
  // could not be written).
  std::function<int()> exitStatus;
};
void RegisterAppModule(AppModule module);

// A module whose start-up is one system made from the world (physics, navigation, animation,
// sound): made at start, destroyed at stop.
template <class S>
bool RegisterSystemModule(std::string name, int order) {
  static std::unique_ptr<S> system;
  RegisterAppModule({std::move(name), order,
                     [](World& world, AppOptions&) {
                       system = std::make_unique<S>(world);
                       return true;
                     },
                     [] { system.reset(); }, nullptr, nullptr});
  return true;
}

// Runs the program; returns the process exit status.
int RunApp(AppOptions options);

}  // namespace iron
