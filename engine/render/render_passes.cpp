// engine/render/render_passes.cpp — the passes of a camera that are not meshes (sky, billboard
// particles, debug lines), the UI overlay on top of the frame, and screenshots.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <glm/gtc/matrix_transform.hpp>

#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/transform.h"
#include "engine/render/debug_lines.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/particles.h"
#include "engine/render/render_internal.h"
#include "engine/render/screenshot.h"
#include "engine/render/shaders.h"
#include "engine/render/window.h"

namespace iron {

using namespace gfx;

// Draws three vertices with emptyVao bound, an array with no attributes enabled, so the vertex
// shader must make the positions itself. DrawCamera calls this after the opaque groups, so only
// pixels they left open get shaded.
void RenderSystem::Impl::DrawSky(const glm::mat4& viewProj, const glm::vec3& eye,
                                 const Light* sun) {
  const SkyParams& s = SkySettings::current();
  warmup.Claim(WarmStep::Sky);
  sky.Use();
  sky.Set("uInvViewProj", glm::inverse(viewProj));
  sky.Set("uCameraPos", eye);
  sky.Set("uTop", Rgb(s.skyTopColor));
  sky.Set("uHorizon", Rgb(s.skyHorizonColor));
  sky.Set("uGround", Rgb(s.groundColor));
  // The light's direction points away from the sun and the shader gets the way towards it. With no
  // sun it gets straight up, and the zero colour and zero disc below keep that direction from
  // lighting anything.
  sky.Set("uSunDir", sun ? -glm::normalize(sun->direction()) : glm::vec3(0, 1, 0));
  sky.Set("uSunColor", sun ? Rgb(sun->color) * sun->intensity : glm::vec3(0.0f));
  sky.Set("uSunDisc", s.sunDisc && sun ? 1.0f : 0.0f);
  glDisable(GL_CULL_FACE);
  glDepthMask(GL_FALSE);
  glDepthFunc(GL_LEQUAL);  // only where nothing was drawn
  glBindVertexArray(emptyVao);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  ++stats.drawCalls;
  // Debug lines, blended groups and the next camera's depth clear rely on these two. Culling may
  // stay off, because SetMaterial sets it again for each material.
  glDepthFunc(GL_LESS);
  glDepthMask(GL_TRUE);
}

// Each blend mode becomes one draw over the quads of all its systems, alpha first and additive on
// top. The quads are built on the CPU along the camera's right and up axes, so they must be
// rebuilt for each camera.
void RenderSystem::Impl::DrawParticles(const glm::mat4& viewProj, const Camera& cam) {
  const glm::vec3 right = cam.transform().right(), up = cam.transform().up();
  for (ParticleBlend blend : {ParticleBlend::Alpha, ParticleBlend::Additive}) {
    particleVerts.clear();
    for (ParticleSystem* s : ParticleSystem::All()) {
      if (s->renderMode != ParticleRender::Billboard || s->blend != blend) continue;
      const glm::mat4 space = s->worldSpace ? glm::mat4(1.0f) : s->transform().localToWorld();
      for (const Particle& p : s->particles()) {
        const glm::vec3 c = glm::vec3(space * glm::vec4(p.position, 1.0f));
        // SizeOf gives the full edge: size 2 makes h 1 and a quad 2 units wide. The system's
        // transform moves the centre but does not scale the quad.
        const float h = s->SizeOf(p) * 0.5f;
        const glm::vec4 col = s->ColorOf(p);
        const glm::vec3 r = right * h, u = up * h;
        const ParticleVertex a{c - r - u, {0, 1}, col}, b{c + r - u, {1, 1}, col},
            d{c + r + u, {1, 0}, col}, e{c - r + u, {0, 0}, col};
        // Two triangles sharing the a-d diagonal, six vertices a particle, as there is no index
        // buffer.
        for (const ParticleVertex& v : {a, b, d, a, d, e}) particleVerts.push_back(v);
      }
    }
    if (particleVerts.empty()) continue;
    warmup.Claim(WarmStep::Particles);
    particle.Use();
    particle.Set("uViewProj", viewProj);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, TextureFor(softDot));
    glEnable(GL_BLEND);
    if (blend == ParticleBlend::Additive)
      glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    else
      glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Quads are still tested against the scene's depth but do not write it, otherwise a near
    // quad's clear corners would cut holes in those drawn later.
    glDepthMask(GL_FALSE);
    glDisable(GL_CULL_FACE);
    glBindVertexArray(particleVao);
    glBindBuffer(GL_ARRAY_BUFFER, particleBuffer);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(particleVerts.size() * sizeof(ParticleVertex)),
                 particleVerts.data(), GL_STREAM_DRAW);
    glDrawArrays(GL_TRIANGLES, 0, GLsizei(particleVerts.size()));
    ++stats.drawCalls;
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
  }
}

// Line ends are in world space. Nothing is removed here: DrawFrame drops expired lines after the
// last camera, so each camera shows the same set.
void RenderSystem::Impl::DrawDebugLines(const glm::mat4& viewProj) {
  const DebugLines& dl = DebugLines::Current();
  if (!dl.enabled() || dl.lines().empty()) return;
  lineVerts.clear();
  for (const DebugLine& l : dl.lines()) {
    lineVerts.push_back({l.from, l.color});
    lineVerts.push_back({l.to, l.color});
  }
  line.Use();
  line.Set("uViewProj", viewProj);
  glBindVertexArray(lineVao);
  glBindBuffer(GL_ARRAY_BUFFER, lineBuffer);
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(lineVerts.size() * sizeof(LineVertex)), lineVerts.data(),
               GL_STREAM_DRAW);
  glDrawArrays(GL_LINES, 0, GLsizei(lineVerts.size()));
  ++stats.drawCalls;
}

// Runs after PresentScene, on the window's own framebuffer and in window pixels, so the UI stays
// sharp when the 3D view is scaled down.
void RenderSystem::Impl::DrawOverlay(glm::ivec2 screen) {
  OverlayDrawList& list = CurrentOverlay();
  if (list.batches.empty() || list.indices.empty()) return;
  glViewport(0, 0, screen.x, screen.y);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  // Alpha adds up as coverage: 0.5 over 0.5 gives 0.5 + 0.5 * 0.5 = 0.75, where the colour factors
  // would give 0.5.
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  warmup.Claim(WarmStep::Overlay);
  overlay.Use();
  overlay.Set("uScreen", glm::vec2(screen));
  glBindVertexArray(overlayVao);
  glBindBuffer(GL_ARRAY_BUFFER, overlayVbo);
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(list.vertices.size() * sizeof(OverlayVertex)),
               list.vertices.data(), GL_STREAM_DRAW);
  // The index buffer binding belongs to the bound vertex array, so overlayVao must be bound before
  // this.
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, overlayIbo);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(list.indices.size() * sizeof(uint32_t)),
               list.indices.data(), GL_STREAM_DRAW);
  glActiveTexture(GL_TEXTURE0);
  for (const OverlayBatch& b : list.batches) {
    if (b.indexCount == 0) continue;
    glBindTexture(GL_TEXTURE_2D, b.texture ? OverlayTextureFor(b.texture) : TextureFor(white));
    // A width of zero means no clipping. For the flip below, a rectangle at y 10 with height 100
    // on a 720 high screen starts at 720 - 10 - 100 = 610.
    if (b.scissor.z > 0.0f) {
      glEnable(GL_SCISSOR_TEST);
      // Overlay rectangles are top-left based; GL's scissor is bottom-left.
      glScissor(GLint(b.scissor.x), GLint(float(screen.y) - b.scissor.y - b.scissor.w),
                GLsizei(b.scissor.z), GLsizei(b.scissor.w));
    } else {
      glDisable(GL_SCISSOR_TEST);
    }
    glDrawElements(GL_TRIANGLES, GLsizei(b.indexCount), GL_UNSIGNED_INT,
                   reinterpret_cast<const void*>(uintptr_t(b.firstIndex) * sizeof(uint32_t)));
    ++stats.drawCalls;
    ++stats.overlayDrawCalls;
  }
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_BLEND);
  glEnable(GL_DEPTH_TEST);
}

// Reads the framebuffer bound at the time, which must be the finished window image: after the
// overlay and before the swap.
void RenderSystem::Impl::Capture(glm::ivec2 screen, double time) {
  Image img;
  img.width = screen.x;
  img.height = screen.y;
  img.rgba.resize(size_t(screen.x) * size_t(screen.y) * 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, screen.x, screen.y, GL_RGBA, GL_UNSIGNED_BYTE, img.rgba.data());
  // GL rows start at the bottom; pictures start at the top. The alpha of the back buffer is not
  // what the player sees: make it opaque.
  const size_t row = size_t(screen.x) * 4;
  std::vector<uint8_t> tmp(row);
  // Swaps rows from both ends inwards. With 5 rows, 0 and 4 then 1 and 3 change places, and row 2
  // stays.
  for (int y = 0; y < screen.y / 2; ++y) {
    uint8_t* a = &img.rgba[size_t(y) * row];
    uint8_t* b = &img.rgba[size_t(screen.y - 1 - y) * row];
    std::memcpy(tmp.data(), a, row);
    std::memcpy(a, b, row);
    std::memcpy(b, tmp.data(), row);
  }
  for (size_t i = 3; i < img.rgba.size(); i += 4) img.rgba[i] = 255;
  DeliverScreenshot(img, time);
}

}  // namespace iron
