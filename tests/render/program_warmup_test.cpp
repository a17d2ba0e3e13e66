// The renderer's programs warmed on threads of their own: every step is drawn once by exactly one
// side, a claim never returns while a thread still draws that program, and stopping never hangs.
#include "engine/render/program_warmup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/render/render_internal.h"
#include "engine/render/shaders.h"
#include "engine/render/window.h"

namespace iron::test {
namespace {

using gfx::ProgramWarmup;
using gfx::WarmStep;

constexpr WarmStep kAllSteps[] = {WarmStep::Lit,       WarmStep::LitPlain, WarmStep::LitFacade,
                                  WarmStep::Shadow,    WarmStep::LitBlended,
                                  WarmStep::LitPlainBlended, WarmStep::Sky,
                                  WarmStep::Particles, WarmStep::Overlay};

bool OpenWindow() {
  WindowSettings ws;
  ws.width = 64;
  ws.height = 64;
  ws.hidden = true;
  ws.vsync = false;
  return Window::Open(ws);
}

// The renderer's own programs, and solid textures like its materials'.
struct Programs {
  gfx::Program lit, litPlain, litFacade, shadow, sky, particle, overlay;
  GLuint textures[3] = {};
  Programs() {
    lit.Create(shaders::kLitVertex, shaders::kLitFragment, "lit");
    litPlain.Create(shaders::kLitVertex, gfx::PlainLitFragment().c_str(), "lit plain");
    litFacade.Create(shaders::kLitVertex, gfx::FacadeLitFragment().c_str(), "lit facade");
    shadow.Create(shaders::kShadowVertex, shaders::kShadowFragment, "shadow");
    sky.Create(shaders::kSkyVertex, shaders::kSkyFragment, "sky");
    particle.Create(shaders::kParticleVertex, shaders::kParticleFragment, "particle");
    overlay.Create(shaders::kOverlayVertex, shaders::kOverlayFragment, "overlay");
    gfx::SetLitTextureUnits(lit, litPlain, &litFacade);
    glGenTextures(3, textures);
    const uint8_t white[4] = {255, 255, 255, 255};
    for (GLuint t : textures) {
      glBindTexture(GL_TEXTURE_2D, t);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
    }
  }
  ~Programs() {
    for (gfx::Program* p : {&lit, &litPlain, &litFacade, &shadow, &sky, &particle, &overlay}) p->Destroy();
    glDeleteTextures(3, textures);
  }
  gfx::WarmupPrograms Ids() const {
    return {lit.id(),      litPlain.id(),   shadow.id(),  sky.id(),   particle.id(),
            overlay.id(),  textures[0],     textures[1],  textures[2], litFacade.id()};
  }
};

TEST(ProgramWarmupTest, WithoutThreadsOrAContextNothingStartsAndEveryClaimReturns) {
  struct Case {
    const char* what;
    bool window;
    int threads;
  };
  const Case cases[] = {{"no window, so no context", false, 3}, {"no threads asked", true, 0}};
  for (const Case& c : cases) {
    ASSERT_EQ(!c.window || OpenWindow(), true) << c.what;
    {
      ProgramWarmup warmup;
      warmup.threads = c.threads;
      EXPECT_FALSE(warmup.Start({})) << c.what;
      for (WarmStep s : kAllSteps) warmup.Claim(s);
      EXPECT_EQ(warmup.StepsWarmed(), 0) << c.what;
    }
    if (c.window) Window::Close();
  }
}

class ProgramWarmupGlTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() { ASSERT_TRUE(OpenWindow()); }
  static void TearDownTestSuite() { Window::Close(); }
};

TEST_F(ProgramWarmupGlTest, UnclaimedStepsAreAllWarmedAndTheRenderersContextIsUntouched) {
  Programs programs;
  glUseProgram(0);
  ProgramWarmup warmup;
  ASSERT_TRUE(warmup.Start(programs.Ids()));
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (warmup.StepsWarmed() < int(std::size(kAllSteps)) && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(warmup.StepsWarmed(), int(std::size(kAllSteps)));
  warmup.Stop();
  // The warm-up's framebuffers, arrays and bindings were its own context's.
  GLint program = -1, framebuffer = -1;
  glGetIntegerv(GL_CURRENT_PROGRAM, &program);
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
  EXPECT_EQ(program, 0);
  EXPECT_EQ(framebuffer, 0);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(ProgramWarmupGlTest, ClaimedStepsAreTheRenderersAndAStopInTheMiddleNeitherHangsNorLeaks) {
  Programs programs;
  ProgramWarmup warmup;
  for (int round = 0; round < 2; ++round) {  // a second start after a stop starts afresh
    ASSERT_TRUE(warmup.Start(programs.Ids())) << round;
    // The renderer takes the first frame's steps at once: those nobody started are its own, the
    // others are waited for; drawing with them here must then be safe (no thread uses them).
    for (WarmStep s : {WarmStep::Shadow, WarmStep::Sky, WarmStep::Overlay}) {
      warmup.Claim(s);
      GLuint id = s == WarmStep::Shadow ? programs.shadow.id()
                  : s == WarmStep::Sky  ? programs.sky.id()
                                        : programs.overlay.id();
      glUseProgram(id);
      glDrawArrays(GL_TRIANGLES, 0, 3);
    }
    glUseProgram(0);
    glFinish();
    warmup.Stop();
    const int warmed = warmup.StepsWarmed();
    EXPECT_LE(warmed, int(std::size(kAllSteps))) << round;
    // After a stop nothing runs: every claim returns at once, nothing more gets warmed.
    for (WarmStep s : kAllSteps) warmup.Claim(s);
    EXPECT_EQ(warmup.StepsWarmed(), warmed) << round;
  }
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

}  // namespace
}  // namespace iron::test
