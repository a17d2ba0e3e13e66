// engine/app/app.h — the program: flags, the set-up of every engine part, the main loop.
//
// The engine's own flags are AppOptions. A module with flags of its own (the game's --level)
// registers them with RegisterAppFlag and keeps their values itself; its start-up step
// (RegisterAppModule) then acts on them, and may pick the start scene.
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
  std::string scene;          // start scene ("" = whatever a module's start-up picks)
  std::string scenario;       // scenario file to play
  std::string trace;          // trace file
  std::string dataDir;        // save store folder ("" = the user's data folder)
  uint64_t seed = 0;
  bool seedGiven = false;
  float frameTime = 1.0f / 60.0f;  // [s] headless frame time
  float seconds = -1;          // [s] game time to run headless without a scenario (< 0: until quit)
  std::string screenshot;      // --screenshot FILE
  float screenshotAt = 0;      // --at SECONDS (game time)
  int width = 1280, height = 720;
  bool fullscreen = false;
};

// Play in a window runs on the wall clock; scripted runs, headless runs and screenshots take
// fixed frames and wait for whatever they load, so they repeat exactly whatever the machine.
inline bool PlaysInRealTime(const AppOptions& o) {
  return !o.headless && o.scenario.empty() && o.screenshot.empty();
}

// A flag that a module adds to the program's own. Registered at static-initialisation time.
struct AppFlag {
  std::string name;       // "--level"
  std::string valueName;  // "N" in the help; empty for a switch, which takes no value
  std::string help;       // one line for --help
  // Takes the flag's value ("" for a switch). False with `error` saying what is wrong with it
  // ("--level takes a level number 1..20, got '0'").
  std::function<bool(const std::string& value, std::string* error)> parse;
};
void RegisterAppFlag(AppFlag flag);

// Parses argv: the engine's flags into `options`, the modules' flags through their parse. False
// with `error` (a usage message follows) on an unknown or malformed flag; an empty `error` means
// --help.
bool ParseOptions(int argc, char** argv, AppOptions* options, std::string* error);
std::string Usage();  // the engine's flags, then the modules'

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
  // After the first frame of each scene is drawn (the burst of loading and first draws is over).
  std::function<void()> sceneShown;
  // Work that needs neither the world nor the window (reading a library, opening a device,
  // drawing pictures in memory): it runs on a thread of its own from the program's first moment,
  // beside the earlier modules' starts (the window opening), and this module's `start` waits
  // for it. It gets a copy of the options as parsed. What it fills must be safe to reach from an
  // earlier start while it runs (locked, or made once by a function-local static): a module whose
  // `prepare` serves others is placed late, with no start of its own.
  std::function<void(const AppOptions&)> prepare;
};
void RegisterAppModule(AppModule module);

// A module whose start-up is one system made from the world (physics, navigation, animation,
// sound): made at start, destroyed at stop; `prepare` as AppModule's.
template <class S>
bool RegisterSystemModule(std::string name, int order,
                          std::function<void(const AppOptions&)> prepare = nullptr) {
  static std::unique_ptr<S> system;
  RegisterAppModule({std::move(name), order,
                     [](World& world, AppOptions&) {
                       system = std::make_unique<S>(world);
                       return true;
                     },
                     [] { system.reset(); }, nullptr, nullptr, nullptr, std::move(prepare)});
  return true;
}

// Runs the program; returns the process exit status.
int RunApp(AppOptions options);

}  // namespace iron
