// engine/render/program_warmup.cpp — the renderer's programs drawn once on threads of their own at
// start-up, with the renderer's states, into a small surface nobody sees.
#include "engine/render/program_warmup.h"

#include <EGL/egl.h>

#include <cstddef>

#include "engine/core/heap.h"
#include "engine/core/log.h"
#include "engine/render/mesh.h"
#include "engine/render/overlay.h"
#include "engine/render/render_internal.h"
#include "engine/render/shaders.h"

namespace iron {
namespace gfx {
namespace {

// [px] the side of the warm-up's surfaces and maps: only their formats matter to the driver
constexpr int kWarmTargetSize = 16;

// A texture of the renderer's own formats and sampler settings, with 4x4 blank texels.
GLuint BlankTexture(GLenum internal, GLenum format, bool coverage) {
  GLuint t = 0;
  glGenTextures(1, &t);
  glBindTexture(GL_TEXTURE_2D, t);
  // Sixty-four bytes hold the larger of the two layouts, 4x4 RGBA; with GL_RED the upload reads
  // just the first 16.
  const uint8_t texels[4 * 4 * 4] = {};
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GLint(internal), 4, 4, 0, format, GL_UNSIGNED_BYTE, texels);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  const GLenum channels[4] = {GL_TEXTURE_SWIZZLE_R, GL_TEXTURE_SWIZZLE_G, GL_TEXTURE_SWIZZLE_B,
                              GL_TEXTURE_SWIZZLE_A};
  // Sampling a coverage mask yields (1, 1, 1, red), so one stored channel acts as the alpha of a
  // white texel.
  const GLint coverageSwizzle[4] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
  if (coverage)
    for (int i = 0; i < 4; ++i) glTexParameteri(GL_TEXTURE_2D, channels[i], coverageSwizzle[i]);
  // The default minifying filter needs mipmaps; with level 0 alone the texture would be incomplete
  // and sample as black.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  return t;
}

// Vertex arrays of the renderer's layouts over zeroed buffers: every draw is one degenerate
// triangle, which covers no pixel but makes the driver build the draw's program variant.
struct Scratch {
  GLuint zeros = 0, indices = 0;
  GLuint meshVao = 0, particleVao = 0, overlayVao = 0, emptyVao = 0;
  GLuint shadowMaps[2] = {}, depthTarget = 0, depthFbo = 0;
  GLuint coverage = 0, rgba = 0;

  // Needs the thread's own context current, because vertex arrays and framebuffers are not shared
  // between contexts.
  void Make() {
    // One block of zeros feeds the vertices, the instance and the three indices, so all three
    // corners fetch vertex 0 and the triangle has no area.
    const std::vector<uint8_t> bytes(4096, 0);
    glGenBuffers(1, &zeros);
    glBindBuffer(GL_ARRAY_BUFFER, zeros);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(bytes.size()), bytes.data(), GL_STATIC_DRAW);
    glGenVertexArrays(1, &meshVao);
    glBindVertexArray(meshVao);
    glGenBuffers(1, &indices);
    // The element buffer binding is stored in the bound vertex array, so it has to follow the
    // binding of meshVao.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, 3 * sizeof(uint32_t), bytes.data(), GL_STATIC_DRAW);
    // Reads the array buffer bound at this moment, which is still `zeros`: binding a vertex array
    // does not change GL_ARRAY_BUFFER.
    SetMeshAttributes();
    SetInstanceAttributes(zeros, 0);
    particleVao = FloatLayout({{3, offsetof(ParticleVertex, position)},
                               {2, offsetof(ParticleVertex, uv)},
                               {4, offsetof(ParticleVertex, color)}},
                              sizeof(ParticleVertex));
    overlayVao = FloatLayout({{2, offsetof(OverlayVertex, position)},
                              {2, offsetof(OverlayVertex, uv)},
                              {4, offsetof(OverlayVertex, color)}},
                             sizeof(OverlayVertex));
    glGenVertexArrays(1, &emptyVao);
    glBindVertexArray(0);
    shadowMaps[0] = gfx::ShadowDepthTexture(kWarmTargetSize);
    shadowMaps[1] = gfx::ShadowDepthTexture(kWarmTargetSize);
    // The shadow step draws into this third map, so it never writes to the two that the lit draws
    // sample.
    depthTarget = gfx::ShadowDepthTexture(kWarmTargetSize);
    glGenFramebuffers(1, &depthFbo);
    glBindFramebuffer(GL_FRAMEBUFFER, depthFbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, depthTarget, 0);
    const GLenum none = GL_NONE;
    glDrawBuffers(1, &none);
    glReadBuffer(GL_NONE);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    coverage = BlankTexture(GL_R8, GL_RED, true);
    rgba = BlankTexture(GL_RGBA8, GL_RGBA, false);
  }

  struct Attribute {
    GLint size;
    size_t offset;
  };
  // Attribute indices follow the order of the list, from 0. For ParticleVertex with tightly packed
  // vectors: position is 0 at byte 0, uv is 1 at 12, colour is 2 at 20, and the stride is 36.
  GLuint FloatLayout(std::initializer_list<Attribute> attributes, size_t stride) {
    GLuint vao = 0;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, zeros);
    GLuint index = 0;
    for (const Attribute& a : attributes) {
      glEnableVertexAttribArray(index);
      glVertexAttribPointer(index++, a.size, GL_FLOAT, GL_FALSE, GLsizei(stride),
                            reinterpret_cast<const void*>(a.offset));
    }
    return vao;
  }

  // Scratch has no destructor, so this must be called while the context is current. Buffers and
  // textures belong to the share group and would otherwise outlive this context.
  void Free() {
    const GLuint vaos[] = {meshVao, particleVao, overlayVao, emptyVao};
    glDeleteVertexArrays(4, vaos);
    const GLuint buffers[] = {zeros, indices};
    glDeleteBuffers(2, buffers);
    const GLuint textures[] = {shadowMaps[0], shadowMaps[1], depthTarget, coverage, rgba};
    glDeleteTextures(5, textures);
    glDeleteFramebuffers(1, &depthFbo);
  }
};

void DrawMesh(const Scratch& s) {
  glBindVertexArray(s.meshVao);
  glDrawElementsInstanced(GL_TRIANGLES, 3, GL_UNSIGNED_INT, nullptr, 1);
}

void BindTexture(int unit, GLuint texture) {
  glActiveTexture(GLenum(GL_TEXTURE0 + unit));
  glBindTexture(GL_TEXTURE_2D, texture);
}

// A lit program as the camera pass draws it: opaque, or see-through (blended, no depth writes).
void WarmLit(GLuint program, bool blended, const WarmupPrograms& p, const Scratch& s) {
  // Framebuffer 0 here is the thread's own pbuffer, which has the window's configuration, not the
  // window itself.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glEnable(GL_SCISSOR_TEST);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glEnable(GL_CULL_FACE);
  BindTexture(0, p.white);
  BindTexture(1, p.white);
  BindTexture(2, p.grey);
  BindTexture(3, s.shadowMaps[0]);
  BindTexture(4, s.shadowMaps[1]);
  glUseProgram(program);
  if (blended) {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_FALSE);
  }
  DrawMesh(s);
  // Steps follow one another in the same context, so every warm function leaves depth writes on
  // and blending and scissoring off; an opaque lit draw sets neither the depth mask nor blending
  // itself and relies on this.
  glDepthMask(GL_TRUE);
  glDisable(GL_BLEND);
  glDisable(GL_SCISSOR_TEST);
}

// The shadow maps' pass: depth only, both faces, sloped offset; the moving map's part scissored.
void WarmShadow(const WarmupPrograms& p, const Scratch& s) {
  glBindFramebuffer(GL_FRAMEBUFFER, s.depthFbo);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glDisable(GL_CULL_FACE);
  glEnable(GL_POLYGON_OFFSET_FILL);
  glPolygonOffset(1.5f, 2.0f);
  glUseProgram(p.shadow);
  DrawMesh(s);
  glEnable(GL_SCISSOR_TEST);
  DrawMesh(s);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_POLYGON_OFFSET_FILL);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

void WarmSky(const WarmupPrograms& p, const Scratch& s) {
  glEnable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glDepthMask(GL_FALSE);
  glDepthFunc(GL_LEQUAL);
  glUseProgram(p.sky);
  glBindVertexArray(s.emptyVao);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  glDepthFunc(GL_LESS);
  glDepthMask(GL_TRUE);
}

void WarmParticles(const WarmupPrograms& p, const Scratch& s) {
  glEnable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glDepthMask(GL_FALSE);
  glEnable(GL_BLEND);
  glUseProgram(p.particle);
  BindTexture(0, p.softDot);
  glBindVertexArray(s.particleVao);
  // The two destination factors are those of alpha and additive blending; one draw with each
  // covers both kinds of particles.
  for (GLenum destination : {GLenum(GL_ONE_MINUS_SRC_ALPHA), GLenum(GL_ONE)}) {
    glBlendFunc(GL_SRC_ALPHA, destination);
    glDrawArrays(GL_TRIANGLES, 0, 3);
  }
  glDisable(GL_BLEND);
  glDepthMask(GL_TRUE);
}

// The overlay: coverage masks (the UI atlas), colour images and untextured batches.
void WarmOverlay(const WarmupPrograms& p, const Scratch& s) {
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  // Alpha has a source factor of one, so drawing over an opaque target keeps it opaque: alpha 0.5
  // over 1 gives 0.5 + 1 * 0.5 = 1, where GL_SRC_ALPHA would give 0.25 + 0.5 = 0.75.
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glUseProgram(p.overlay);
  glBindVertexArray(s.overlayVao);
  for (GLuint texture : {s.coverage, s.rgba, p.white}) {
    BindTexture(0, texture);
    glDrawArrays(GL_TRIANGLES, 0, 3);
  }
  glDisable(GL_BLEND);
  glEnable(GL_DEPTH_TEST);
}

void Warm(WarmStep step, const WarmupPrograms& p, const Scratch& s) {
  switch (step) {
    case WarmStep::Lit: WarmLit(p.lit, false, p, s); break;
    case WarmStep::LitPlain: WarmLit(p.litPlain, false, p, s); break;
    case WarmStep::LitFacade:
      // With no facade program the step draws nothing, yet Run still marks it Warmed, so a claim
      // on it does not hang.
      if (p.litFacade) WarmLit(p.litFacade, false, p, s);
      break;
    case WarmStep::LitBlended:
    case WarmStep::LitPlainBlended: {
      // Both copies are built for either step because SetLitTextureUnits takes the pair; only one
      // is drawn. Program does not delete its GL object by itself, hence the Destroy calls below.
      Program lit, litPlain;
      lit.Create(shaders::kLitVertex, shaders::kLitFragment, "lit (warm-up)");
      litPlain.Create(shaders::kLitVertex, PlainLitFragment().c_str(), "lit plain (warm-up)");
      SetLitTextureUnits(lit, litPlain);
      WarmLit(step == WarmStep::LitBlended ? lit.id() : litPlain.id(), true, p, s);
      lit.Destroy();
      litPlain.Destroy();
      break;
    }
    case WarmStep::Shadow: WarmShadow(p, s); break;
    case WarmStep::Sky: WarmSky(p, s); break;
    case WarmStep::Particles: WarmParticles(p, s); break;
    case WarmStep::Overlay: WarmOverlay(p, s); break;
  }
  // The driver compiles at the draw's validation, or at latest when it runs: here.
  glFinish();
}

}  // namespace

bool ProgramWarmup::Start(const WarmupPrograms& programs) {
  // Joins the workers of an earlier start before their state is reset. It must come before the
  // lock: Stop takes the same mutex, and workers need it to finish their step.
  Stop();
  std::lock_guard lock(mutex_);
  state_.fill(State::Pending);
  stopping_ = false;
  programs_ = programs;
  EGLDisplay display = eglGetCurrentDisplay();
  EGLContext share = eglGetCurrentContext();
  EGLint configId = 0;
  EGLConfig config = nullptr;
  EGLint found = 0;
  // Any failed condition leaves `found` at 0, which takes the path without workers below.
  if (threads > 0 && display != EGL_NO_DISPLAY && share != EGL_NO_CONTEXT &&
      eglQueryContext(display, share, EGL_CONFIG_ID, &configId)) {
    const EGLint wanted[] = {EGL_CONFIG_ID, configId, EGL_NONE};
    if (!eglChooseConfig(display, wanted, &config, 1, &found)) found = 0;
  }
  if (found != 1) {
    // With no step left Pending or Running, Claim has nothing to wait for.
    state_.fill(State::Renderer);
    return false;
  }
  // What the renderer made must be complete before another context reads it.
  glFinish();
  // The new threads may start at once, but their first NextStep blocks until this function
  // releases the mutex. They hold `this`, so the object must not go before Stop has joined them.
  for (int i = 0; i < threads; ++i)
    workers_.emplace_back([this, display, config, share] { Run(display, config, share); });
  return true;
}

// Body of one worker: it makes its surface and context, then takes steps until none is pending or
// Stop is called. If the context cannot be made it takes no step, and whatever stays Pending falls
// to the renderer when claimed.
void ProgramWarmup::Run(void* display, void* config, void* share) {
  EGLDisplay dpy = display;
  eglBindAPI(EGL_OPENGL_ES_API);
  const EGLint surfaceAttributes[] = {EGL_WIDTH, kWarmTargetSize, EGL_HEIGHT, kWarmTargetSize,
                                      EGL_NONE};
  const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0,
                                      EGL_NONE};
  EGLSurface surface = eglCreatePbufferSurface(dpy, EGLConfig(config), surfaceAttributes);
  EGLContext context = surface == EGL_NO_SURFACE
                           ? EGL_NO_CONTEXT
                           : eglCreateContext(dpy, EGLConfig(config), EGLContext(share),
                                              contextAttributes);
  if (context != EGL_NO_CONTEXT && eglMakeCurrent(dpy, surface, surface, context)) {
    Scratch scratch;
    scratch.Make();
    glViewport(0, 0, kWarmTargetSize, kWarmTargetSize);
    // The box is set once, 8x8 pixels in a corner of the 16x16 surface; the steps only switch the
    // scissor test on and off.
    glScissor(0, 0, kWarmTargetSize / 2, kWarmTargetSize / 2);
    WarmStep step{};
    while (NextStep(step)) {
      Warm(step, programs_, scratch);
      // Warm has already waited in glFinish, so the program is no longer in use here when the
      // renderer is let through.
      Finish(step);
    }
    scratch.Free();
    // A context that is still current is not really destroyed until it is released, so it is
    // unbound first.
    eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  } else {
    Log::Debug("render: no context for warming programs (EGL error ", eglGetError(), ")");
  }
  // Also reached after a partial failure, so the surface and the context are checked separately.
  if (context != EGL_NO_CONTEXT) eglDestroyContext(dpy, context);
  if (surface != EGL_NO_SURFACE) eglDestroySurface(dpy, surface);
  eglReleaseThread();
  // The context's memory came from this thread's own heap, which nothing else reuses: handed
  // back now, not after the first frame, it never adds to the program's resident peak.
  ReturnFreedMemory();
}

// Hands out the first Pending step in enum order. Choosing and marking happen under one lock, so
// two workers cannot get the same step: if Lit is Running and the renderer has claimed LitPlain,
// the next caller gets LitFacade.
bool ProgramWarmup::NextStep(WarmStep& step) {
  std::lock_guard lock(mutex_);
  if (stopping_) return false;
  for (size_t i = 0; i < kWarmSteps; ++i)
    if (state_[i] == State::Pending) {
      state_[i] = State::Running;
      step = WarmStep(i);
      return true;
    }
  return false;
}

void ProgramWarmup::Finish(WarmStep step) {
  {
    std::lock_guard lock(mutex_);
    state_[size_t(step)] = State::Warmed;
  }
  // The one condition variable serves all steps, so waiters are woken whichever step finished and
  // check their own.
  done_.notify_all();
}

// Pending becomes Renderer, so no worker can take the step later; Running waits for Finish; Warmed
// and Renderer return at once, which makes repeated claims cheap.
void ProgramWarmup::Claim(WarmStep step) {
  std::unique_lock lock(mutex_);
  State& s = state_[size_t(step)];
  if (s == State::Pending) s = State::Renderer;
  done_.wait(lock, [&] { return s != State::Running; });
}

// Workers see the flag only between steps, so the join lasts as long as the steps in progress.
// Untaken steps stay Pending until claimed, and a second call finds no workers and does nothing
// more.
void ProgramWarmup::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  for (std::thread& t : workers_)
    if (t.joinable()) t.join();
  workers_.clear();
}

int ProgramWarmup::StepsWarmed() const {
  std::lock_guard lock(mutex_);
  int n = 0;
  for (State s : state_) n += s == State::Warmed;
  return n;
}

}  // namespace gfx
}  // namespace iron
