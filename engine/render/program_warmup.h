// engine/render/program_warmup.h — private to engine/render: the renderer's programs drawn once,
// at start-up, on threads of their own, so that a software driver compiles their variants there.
//
// A software GL driver (Mesa's llvmpipe) compiles each program again for every combination of
// render state it is drawn with (blend, depth writes, target and texture formats), at the first
// draw with it, on the drawing thread: 30-110 ms each, one after another, on a cold start's first
// frame. Each warm-up thread has a GL context of its own in the window's share group, with a
// small surface of the window's configuration, and draws each program with the states the
// renderer draws it with; the driver keeps what it compiled (in memory and in its disk cache), and
// the renderer's own first draw with that state finds it there.
//
// Each step is one program. The renderer claims a step before its first use of the program: a
// step not started yet is the renderer's own (nobody warms it any more), one in progress is waited
// for, so that a program is never drawn by the renderer and a warm-up thread at once. Without
// EGL (GLX on X11) or with `threads` 0 nothing is warmed and every claim returns at once.
#pragma once

#include <GLES3/gl3.h>

#include <array>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace iron {
namespace gfx {

// The programs a warm-up draws, and the renderer's textures its lit draws sample; all of them
// made and uploaded by the renderer's context before Start.
struct WarmupPrograms {
  GLuint lit = 0, litPlain = 0, shadow = 0, sky = 0, particle = 0, overlay = 0;
  GLuint white = 0, grey = 0, softDot = 0;  // textures: materials' solid ones, particles' dot
  GLuint litFacade = 0;                     // the city's building faces (0: none to warm)
};

// In the order the warm-up takes them (the renderer's longest compiles first).
// The Blended steps are the lit programs' see-through draws, made with copies of the programs of
// their own (the driver finds a copy's variants by the program's text), so that the renderer can
// draw with the originals meanwhile; the renderer claims them before its see-through draws.
enum class WarmStep : uint8_t {
  Lit, LitPlain, LitFacade, Shadow, LitBlended, LitPlainBlended, Sky, Particles, Overlay
};
inline constexpr size_t kWarmSteps = 9;

class ProgramWarmup {
 public:
  // Threads that warm programs (each a GL context and a 16x16 surface, a few hundred KB). The
  // start is beside the renderer's scene load and first frame; more threads than steps idle.
  int threads = 4;

  ProgramWarmup() = default;
  ProgramWarmup(const ProgramWarmup&) = delete;
  ProgramWarmup& operator=(const ProgramWarmup&) = delete;
  ~ProgramWarmup() { Stop(); }

  // On the renderer's thread, with its context current. Returns whether any thread started.
  bool Start(const WarmupPrograms& programs);
  // On the renderer's thread, before its first use of the step's program (cheap afterwards).
  void Claim(WarmStep step);
  // Steps not started are left to the renderer; waits for those in progress. Before the
  // renderer's context or any of the programs and textures go.
  void Stop();

  // Steps drawn by a warm-up thread so far (for tests and the trace).
  int StepsWarmed() const;

 private:
  enum class State : uint8_t { Pending, Running, Warmed, Renderer };
  void Run(void* display, void* config, void* share);
  bool NextStep(WarmStep& step);
  void Finish(WarmStep step);

  WarmupPrograms programs_;
  mutable std::mutex mutex_;
  std::condition_variable done_;
  std::array<State, kWarmSteps> state_{};
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace gfx
}  // namespace iron
