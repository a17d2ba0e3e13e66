#include "engine/app/app.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>
#include <unistd.h>
#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

#include "engine/app/scenario.h"
#include "engine/core/heap.h"
#include "engine/core/log.h"
#include "engine/core/random.h"
#include "engine/core/trace.h"
#include "engine/core/world.h"
#include "engine/data/scene_manager.h"

namespace iron {
namespace {

std::vector<AppModule>& Modules() {
  // Function-local, so the list is built on first use: registrations run during static
  // initialisation, where the order between source files is not fixed.
  static std::vector<AppModule> m;
  return m;
}

bool ParseFloatArg(const char* s, float* out) {
  char* end = nullptr;
  const float v = std::strtof(s, &end);
  // Refuses an empty string and trailing characters such as "1.5s". "nan" still parses here, so
  // callers do their own range check.
  if (!*s || *end) return false;
  *out = v;
  return true;
}

bool ParseIntArg(const char* s, long long* out) {
  char* end = nullptr;
  const long long v = std::strtoll(s, &end, 10);
  if (!*s || *end) return false;
  *out = v;
  return true;
}

std::vector<AppFlag>& Flags() {
  static std::vector<AppFlag> f;
  return f;
}

const AppFlag* FindFlag(const std::string& name) {
  // The first flag registered under a name wins. The pointer goes into the vector, so a later
  // registration may invalidate it.
  for (const AppFlag& f : Flags())
    if (f.name == name) return &f;
  return nullptr;
}

}  // namespace

void RegisterAppFlag(AppFlag flag) { Flags().push_back(std::move(flag)); }

void RegisterAppModule(AppModule module) {
  Modules().push_back(std::move(module));
  // Sorted after each addition so the list is in start order at all times; the stable sort keeps
  // modules of equal order as they registered.
  std::stable_sort(Modules().begin(), Modules().end(), [](auto& a, auto& b) { return a.order < b.order; });
}

std::string Usage() {
  std::string modules;
  for (const AppFlag& f : Flags()) {
    std::string head = "  " + f.name + (f.valueName.empty() ? "" : " " + f.valueName);
    // Pads to 24 columns but leaves at least one space before the help text: an 11-character head
    // grows to 24, a 30-character one to 31.
    head.resize(std::max<size_t>(head.size() + 1, 24), ' ');
    modules += head + f.help + "\n";
  }
  return "usage: ironshift [options]\n"
         "  --headless            no window and no sound device\n"
         "  --scene NAME          start in scene NAME (content/scenes/NAME.json)\n"
         "  --scenario FILE       play a scripted session and exit with its result\n"
         "  --trace FILE          write one JSON line per notable event\n"
         "  --data-dir DIR        keep the save store in DIR\n"
         "  --seed N              seed of the random source\n"
         "  --frame-time S        headless frame time in seconds (default 1/60)\n"
         "  --seconds S           headless: run S seconds of game time, then exit\n"
         "  --screenshot FILE     save a picture at game time --at SECONDS, then exit\n"
         "  --at SECONDS          when to take --screenshot (default 0)\n"
         "  --size WxH            window size (default 1280x720)\n"
         "  --fullscreen          start in full screen\n" +
         modules + "  --help                this text\n";
}

// Walks argv once, writing straight into the options, so flags before a bad one have already taken
// effect when it returns false. The engine's names are tested first; a module flag with the same
// name would not be reached.
bool ParseOptions(int argc, char** argv, AppOptions* o, std::string* error) {
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    // Takes the next argument as the flag's value and moves i past it, so the loop does not read
    // it as a flag. Whatever follows is taken, even if it begins with dashes.
    auto value = [&](const char** out) {
      if (i + 1 >= argc) {
        *error = flag + " needs a value";
        return false;
      }
      *out = argv[++i];
      return true;
    };
    const char* v = nullptr;
    if (flag == "--headless") {
      o->headless = true;
    } else if (flag == "--fullscreen") {
      o->fullscreen = true;
    } else if (flag == "--help" || flag == "-h") {
      *error = "";
      return false;
    } else if (flag == "--scene" || flag == "--scenario" || flag == "--trace" || flag == "--data-dir" ||
               flag == "--screenshot") {
      if (!value(&v)) return false;
      if (!*v) {
        *error = flag + " needs a non-empty value";
        return false;
      }
      (flag == "--scene" ? o->scene : flag == "--scenario" ? o->scenario : flag == "--trace" ? o->trace
                                     : flag == "--data-dir" ? o->dataDir : o->screenshot) = v;
    } else if (flag == "--seed") {
      long long n = 0;
      if (!value(&v)) return false;
      if (!ParseIntArg(v, &n) || n < 0) {
        *error = "--seed takes a whole number >= 0, got '" + std::string(v) + "'";
        return false;
      }
      o->seed = static_cast<uint64_t>(n);
      // Kept apart from the value so that --seed 0 counts as a chosen seed.
      o->seedGiven = true;
    } else if (flag == "--frame-time" || flag == "--seconds" || flag == "--at") {
      float f = 0;
      if (!value(&v)) return false;
      // Written as !(f >= 0) rather than f < 0 because a NaN fails every comparison and would slip
      // through the latter.
      if (!ParseFloatArg(v, &f) || !(f >= 0) || (flag == "--frame-time" && !(f > 0 && f <= 1))) {
        *error = flag + " takes a number of seconds" + (flag == "--frame-time" ? " in (0, 1]" : " >= 0") +
                 ", got '" + std::string(v) + "'";
        return false;
      }
      (flag == "--frame-time" ? o->frameTime : flag == "--seconds" ? o->seconds : o->screenshotAt) = f;
    } else if (flag == "--size") {
      if (!value(&v)) return false;
      int w = 0, h = 0;
      char x = 0, extra = 0;
      // Exactly three conversions must succeed: "1280x720" gives 3, "1280" gives 1, and
      // "1280x720p" gives 4 because the last %c picks up the extra character.
      if (std::sscanf(v, "%d%c%d%c", &w, &x, &h, &extra) != 3 || x != 'x' || w < 160 || h < 120 || w > 8192 ||
          h > 8192) {
        *error = "--size takes WIDTHxHEIGHT (e.g. 1280x720), got '" + std::string(v) + "'";
        return false;
      }
      o->width = w;
      o->height = h;
    } else if (const AppFlag* f = FindFlag(flag)) {
      if (!f->valueName.empty() && !value(&v)) return false;
      // A switch leaves v null, and a std::string must not be built from null, so it passes an
      // empty string instead.
      if (!f->parse(f->valueName.empty() ? std::string() : std::string(v), error)) return false;
    } else {
      *error = "unknown option '" + flag + "'";
      return false;
    }
  }
  return true;
}

namespace {

int64_t WallMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Resident memory of the process now [KB], 0 where /proc is not there.
int64_t ResidentKb() {
  long pages = 0, resident = 0;
  // The second number in statm is the resident size in pages. With 4096-byte pages, 2500 pages
  // make 2500 * 4 = 10000 KB.
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return int64_t(resident) * (sysconf(_SC_PAGESIZE) / 1024);
}

// One start-up step done (a module's start, the first scene's load), on the wall clock, with
// the resident memory then: bench/startup --steps lists where the time to the first frame goes.
void TraceStep(std::string_view step) {
  if (Trace::enabled())
    Trace::Emit("start-up step", {{"step", step}, {"wall_us", WallMicros()}, {"rss_kb", ResidentKb()}});
}

void StopModules() {
  // Reverse of the start order, so a module stops before the earlier ones it may depend on.
  for (auto it = Modules().rbegin(); it != Modules().rend(); ++it)
    if (it->stop) it->stop();
}

bool ModulesKeepRunning() {
  // One module saying no is enough to end the run; a module without the callback has no say.
  for (auto& m : Modules())
    if (m.keepRunning && !m.keepRunning()) return false;
  return true;
}

// Plays the loaded scene: a scenario, a headless run of --seconds, or windowed play until a
// module ends it. Returns the exit status of the play (the scenario's).
int Play(const AppOptions& options, World& world, SceneManager& scenes) {
  const bool realTime = PlaysInRealTime(options);
  auto lastFrame = std::chrono::steady_clock::now();
  std::string lastScene;
  auto frame = [&] {
    float dt = options.frameTime;
    if (realTime) {
      const auto now = std::chrono::steady_clock::now();
      dt = std::clamp(std::chrono::duration<float>(now - lastFrame).count(), 1e-4f, 0.1f);
      lastFrame = now;
    }
    world.Frame(dt);
#ifdef __EMSCRIPTEN__
    // The browser shows the canvas only while the program is paused: each frame hands it back
    // (Asyncify keeps this loop as it is; see docs/web.md).
    emscripten_sleep(0);
#endif
    if (world.sceneName == lastScene) return;
    lastScene = world.sceneName;
    // The first frame of each scene, on the wall clock (bench/startup times the program by it).
    if (Trace::enabled())
      Trace::Emit("first frame", {{"scene", lastScene}, {"wall_us", WallMicros()}, {"rss_kb", ResidentKb()}});
    for (auto& m : Modules())
      if (m.sceneShown) m.sceneShown();
    ReturnFreedMemory();
  };

  if (!options.scenario.empty()) {
    const ScenarioResult r = RunScenario(options.scenario, world, scenes, options.frameTime, frame);
    std::fprintf(r.exitStatus ? stderr : stdout, "%s\n", r.message.c_str());
    return r.exitStatus;
  }
  if (options.headless) {
    const double until = options.seconds >= 0 ? options.seconds : 1e18;
    while (world.clock().time < until - 1e-6 && ModulesKeepRunning()) frame();
    return 0;
  }
  while (ModulesKeepRunning()) {
    frame();
    if (options.seconds >= 0 && world.clock().time >= options.seconds) break;
  }
  return 0;
}

// The modules' `prepare` steps, each on a thread of its own from construction; Wait(i) joins
// module i's, the destructor every one left (a start-up stopped half way leaves none running).
class Preparations {
 public:
  // The threads read a copy of the options: the modules' starts may change the program's own.
  explicit Preparations(const AppOptions& options) : options_(options), threads_(Modules().size()) {
    for (size_t i = 0; i < threads_.size(); ++i) {
#ifdef __EMSCRIPTEN__
      // The browser build has no threads (a page served with no special headers): each
      // preparation runs here, in module order, before any start waits for it.
      if (const auto& prepare = Modules()[i].prepare) prepare(options_);
#else
      if (const auto& prepare = Modules()[i].prepare) threads_[i] = std::thread(prepare, std::cref(options_));
#endif
    }
  }
  ~Preparations() {
    for (size_t i = 0; i < threads_.size(); ++i) Wait(i);
  }
  Preparations(const Preparations&) = delete;
  Preparations& operator=(const Preparations&) = delete;
  void Wait(size_t i) {
    if (threads_[i].joinable()) threads_[i].join();
  }

 private:
  // Declared before threads_ so that it is built first: the threads hold a reference to it from
  // the moment they start.
  const AppOptions options_;
  std::vector<std::thread> threads_;
};

}  // namespace

int RunApp(AppOptions options) {
  // Set before the preparation threads exist, since changing the environment while other threads
  // read it is not safe. The last argument 0 keeps a value the user has already set.
  if (options.headless) {
    // No sound device and no window: whatever the machine has.
    setenv("ALSOFT_DRIVERS", "null", 0);
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
  }
  Random::Seed(options.seedGiven ? options.seed
                                 : static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  if (!options.trace.empty() && !Trace::Open(options.trace)) return 2;
  TraceStep("trace open");

  // The modules' preparations run beside the starts from here on; each start waits for its own.
  Preparations prepared(options);
  World world;
  SceneManager scenes(world);
  for (size_t i = 0; i < Modules().size(); ++i) {
    AppModule& m = Modules()[i];
    // Joined even if the module has no start, so a later module can rely on its finished
    // preparation.
    prepared.Wait(i);
    if (m.start && !m.start(world, options)) {
      Log::Error("start-up stopped by the ", m.name, " module");
      return 1;
    }
    TraceStep(m.name);
  }

  // Only checked now because a module's start may have filled in the scene.
  if (options.scene.empty()) {
    std::fprintf(stderr, "ironshift: no start scene: give --scene NAME\n");
    StopModules();
    return 2;
  }
  std::string error;
  if (!scenes.LoadNow(options.scene, &error)) {
    std::fprintf(stderr, "ironshift: %s\n", error.c_str());
    StopModules();
    return 2;
  }
  TraceStep("scene " + options.scene);
  ReturnFreedMemory();

  // A failed play keeps its own status. Otherwise the first non-zero answer from a module counts,
  // and the modules after it are not asked.
  int status = Play(options, world, scenes);
  for (auto& m : Modules())
    if (m.exitStatus && status == 0) status = m.exitStatus();
  // The world is still alive here, as the locals go only on return, and the trace is still open
  // for events from the stops.
  StopModules();
  Trace::Close();
  return status;
}

}  // namespace iron
