// engine/render/render_resources.cpp — the renderer's GL objects: programs, vertex layouts, the
// GPU copies of meshes and textures (made on first use, remade when their version changes, freed
// once their source is gone), and the render targets.
#include <algorithm>
#include <chrono>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <glm/gtc/matrix_transform.hpp>

#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/transform.h"
#include "engine/render/debug_lines.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/mip_chain.h"
#include "engine/render/particles.h"
#include "engine/render/render_internal.h"
#include "engine/render/screenshot.h"
#include "engine/render/shaders.h"
#include "engine/render/window.h"

namespace iron {
namespace gfx {

// A failed compile is logged with at most 2047 characters of the driver's message, and the shader
// name is returned all the same, so the return value does not tell a caller that anything went
// wrong.
GLuint Compile(GLenum type, const char* src, const char* name) {
  GLuint s = glCreateShader(type);
  glShaderSource(s, 1, &src, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[2048];
    glGetShaderInfoLog(s, sizeof log, nullptr, log);
    Log::Error("render: shader ", name, " does not compile: ", log);
  }
  return s;
}

// The define goes in after the first line because GLSL wants #version ahead of everything but
// comments and blanks. If the source had no newline, find gives npos, adding 1 wraps to 0, and the
// define would land at the very front.
std::string PlainLitFragment() {
  const std::string full = shaders::kLitFragment;
  const size_t body = full.find('\n') + 1;
  return full.substr(0, body) + "#define PLAIN_SURFACE 1\n" + full.substr(body);
}

// The facade variant keeps PLAIN_SURFACE defined as well, so it has no material maps either;
// LitFor picks it only for materials that pass PlainSurface.
std::string FacadeLitFragment() {
  const std::string full = shaders::kLitFragment;
  const size_t body = full.find('\n') + 1;
  return full.substr(0, body) + "#define PLAIN_SURFACE 1\n#define FACADE 1\n" + full.substr(body);
}

// Levels 1.. of the bound texture, made here: the driver's own mipmap generation costs a
// program compile per start on a software renderer.
static void UploadMipLevels(const uint8_t* level0, int width, int height) {
  // Runs until both sides are 1, because a mipmapped filter needs the chain complete down to 1x1.
  // The texture must already be bound with level 0 in place; a 1x1 image adds nothing.
  MipLevel level{width, height, {}};
  const uint8_t* src = level0;
  for (GLint i = 1; level.width > 1 || level.height > 1; ++i) {
    // From the second pass on, src points into level.pixels. The new level is fully built before
    // the assignment replaces those pixels, and src must then be pointed at the new ones before
    // the next pass reads it.
    level = HalveMipLevel(src, level.width, level.height);
    glTexImage2D(GL_TEXTURE_2D, i, GL_RGBA8, level.width, level.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 level.pixels.data());
    src = level.pixels.data();
  }
}

// Sampler units are stored per program, so each one must be in use while its own are set, and once
// is enough. The numbers must match the units SetMaterial (0 to 2) and DrawCamera (3 and 4) bind
// to. The plain variants take no material maps, so they get only the shadow units; litFacade may
// be null.
void SetLitTextureUnits(Program& lit, Program& litPlain, Program* litFacade) {
  lit.Use();
  lit.Set("uMainTex", 0);
  lit.Set("uEmissionMap", 1);
  lit.Set("uDetailMap", 2);
  for (Program* p : {&lit, &litPlain, litFacade}) {
    if (!p) continue;
    p->Use();
    p->Set("uShadowMap", 3);
    p->Set("uMovingShadowMap", 4);
  }
}

// Points the bound vertex array at the instances from `first` on, so the mesh's VAO must be bound
// before the call. The start is folded into the byte offset: for first = 10, column 1 of the
// matrix (attribute 5) begins at 10 * sizeof(Instance) + 16. A mat4 fills four attribute slots, 4
// to 7, and has to be the first member of Instance.
void SetInstanceAttributes(GLuint instanceBuffer, uint32_t first) {
  glBindBuffer(GL_ARRAY_BUFFER, instanceBuffer);
  const auto base = static_cast<uintptr_t>(first) * sizeof(Instance);
  for (int i = 0; i < 4; ++i)
    glVertexAttribPointer(GLuint(4 + i), 4, GL_FLOAT, GL_FALSE, sizeof(Instance),
                          reinterpret_cast<const void*>(base + sizeof(glm::vec4) * size_t(i)));
  glVertexAttribPointer(8, 4, GL_FLOAT, GL_FALSE, sizeof(Instance),
                        reinterpret_cast<const void*>(base + offsetof(Instance, color)));
}

// Records the layout in the bound VAO and ties it to the buffer bound to GL_ARRAY_BUFFER at that
// moment, so both must be bound first. Colour bytes are normalised, so 255 reaches the shader as
// 1.0.
void SetMeshAttributes() {
  for (GLuint a = 0; a < 4; ++a) glEnableVertexAttribArray(a);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), (void*)offsetof(Vertex, position));
  glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), (void*)offsetof(Vertex, normal));
  glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), (void*)offsetof(Vertex, uv));
  glVertexAttribPointer(3, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex),
                        (void*)offsetof(Vertex, color));
  // Slots 4 to 8 are the instance matrix and colour, advancing once per instance rather than per
  // vertex. Their pointers are left to SetInstanceAttributes, which must run before each draw.
  for (GLuint a = 4; a <= 8; ++a) {
    glEnableVertexAttribArray(a);
    glVertexAttribDivisor(a, 1);
  }
}

// Makes a square depth texture to be read through a shadow sampler: a lookup compares its
// reference depth with the stored one and gives 1 where it is less or equal. The texture stays
// bound on the active unit.
GLuint ShadowDepthTexture(int size) {
  GLuint t = 0;
  glGenTextures(1, &t);
  glBindTexture(GL_TEXTURE_2D, t);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, size, size, 0, GL_DEPTH_COMPONENT,
               GL_UNSIGNED_INT, nullptr);
  // There is only level 0, and GL's default minifying filter expects mipmaps, so without this line
  // the texture would be incomplete. With comparison on, linear filtering also softens the
  // shadow's edge.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
  return t;
}
}  // namespace gfx

using namespace gfx;

// Needs an open window with its GL context. Programs come first, then the vertex layouts, then the
// built-in textures, since the texture units and the warm-up at the end need the names made before
// them.
void RenderSystem::Impl::Init() {
  lit.Create(shaders::kLitVertex, shaders::kLitFragment, "lit");
  litPlain.Create(shaders::kLitVertex, PlainLitFragment().c_str(), "lit plain");
  litFacade.Create(shaders::kLitVertex, FacadeLitFragment().c_str(), "lit facade");
  shadow.Create(shaders::kShadowVertex, shaders::kShadowFragment, "shadow");
  sky.Create(shaders::kSkyVertex, shaders::kSkyFragment, "sky");
  particle.Create(shaders::kParticleVertex, shaders::kParticleFragment, "particle");
  line.Create(shaders::kLineVertex, shaders::kLineFragment, "line");
  overlay.Create(shaders::kOverlayVertex, shaders::kOverlayFragment, "overlay");
  glGenVertexArrays(1, &emptyVao);
  glGenBuffers(1, &instanceBuffer);

  // Each attribute pointer remembers the buffer bound when it is set, so later draws only have to
  // bind the VAO; refilling the same buffer name does not disturb the layout.
  glGenVertexArrays(1, &particleVao);
  glGenBuffers(1, &particleBuffer);
  glBindVertexArray(particleVao);
  glBindBuffer(GL_ARRAY_BUFFER, particleBuffer);
  glEnableVertexAttribArray(0);
  glEnableVertexAttribArray(1);
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(ParticleVertex),
                        (void*)offsetof(ParticleVertex, position));
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(ParticleVertex),
                        (void*)offsetof(ParticleVertex, uv));
  glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, sizeof(ParticleVertex),
                        (void*)offsetof(ParticleVertex, color));

  glGenVertexArrays(1, &lineVao);
  glGenBuffers(1, &lineBuffer);
  glBindVertexArray(lineVao);
  glBindBuffer(GL_ARRAY_BUFFER, lineBuffer);
  glEnableVertexAttribArray(0);
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(LineVertex),
                        (void*)offsetof(LineVertex, position));
  glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, sizeof(LineVertex),
                        (void*)offsetof(LineVertex, color));

  glGenVertexArrays(1, &overlayVao);
  glGenBuffers(1, &overlayVbo);
  glGenBuffers(1, &overlayIbo);
  glBindVertexArray(overlayVao);
  glBindBuffer(GL_ARRAY_BUFFER, overlayVbo);
  // The index buffer binding belongs to the VAO, so it has to be made while overlayVao is bound.
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, overlayIbo);
  glEnableVertexAttribArray(0);
  glEnableVertexAttribArray(1);
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(OverlayVertex),
                        (void*)offsetof(OverlayVertex, position));
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(OverlayVertex),
                        (void*)offsetof(OverlayVertex, uv));
  glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, sizeof(OverlayVertex),
                        (void*)offsetof(OverlayVertex, color));
  // Unbound so that a later index buffer binding cannot overwrite the one stored in overlayVao.
  glBindVertexArray(0);

  white = MakeSolidTexture({1, 1, 1, 1}, "white");
  grey = MakeSolidTexture({0.5f, 0.5f, 0.5f, 1}, "grey");
  softDot = MakeSoftDotTexture(32);
  particleCube = GetPrimitiveMesh(MeshDesc{Primitive::Box});
  particleMaterial = Materials::Get("particle");

  SetLitTextureUnits(lit, litPlain, &litFacade);
  particle.Use();
  particle.Set("uTexture", 0);
  overlay.Use();
  overlay.Set("uTexture", 0);
  // TextureFor uploads the three built-in textures at this point, so the warm-up receives finished
  // GL names. Shutdown stops it before deleting any of them.
  warmup.Start({lit.id(), litPlain.id(), shadow.id(), sky.id(), particle.id(), overlay.id(),
                TextureFor(white), TextureFor(grey), TextureFor(softDot), litFacade.id()});
}

// Must run while the GL context still exists, which the destructor checks. The warm-up stops first
// because it was handed names that are deleted below.
void RenderSystem::Impl::Shutdown() {
  warmup.Stop();
  for (auto& [id, m] : meshes) {
    glDeleteVertexArrays(1, &m.vao);
    glDeleteBuffers(1, &m.vbo);
    glDeleteBuffers(1, &m.ibo);
  }
  meshes.clear();
  for (auto& [id, t] : textures) glDeleteTextures(1, &t.second.id);
  textures.clear();
  for (auto& [p, t] : overlayTextures) {
    // An overlay texture may outlive the renderer. Clearing its handle and version makes a later
    // renderer upload it afresh rather than take a deleted GL name for a current one.
    if (auto live = t.first.lock()) live->gpuHandle = live->gpuVersion = 0;
    glDeleteTextures(1, &t.second);
  }
  overlayTextures.clear();
  // Targets that were not needed in this run still have the name 0, which GL's delete calls
  // ignore, so no checks are wanted here.
  GLuint depthMaps[] = {movingTexture, stillTexture};
  glDeleteTextures(2, depthMaps);
  GLuint targets[] = {movingFbo, stillFbo, sceneFbo};
  glDeleteFramebuffers(3, targets);
  GLuint renderbuffers[] = {sceneColor, sceneDepth};
  glDeleteRenderbuffers(2, renderbuffers);
  GLuint buffers[] = {instanceBuffer, particleBuffer, lineBuffer, overlayVbo, overlayIbo};
  glDeleteBuffers(5, buffers);
  GLuint vaos[] = {emptyVao, particleVao, lineVao, overlayVao};
  glDeleteVertexArrays(4, vaos);
  for (Program* p : {&lit, &litPlain, &litFacade, &shadow, &sky, &particle, &line, &overlay}) p->Destroy();
}

// Returns the mesh's GPU copy, made or refreshed when needed; mesh must not be null. Gather keeps
// the returned pointers while it uploads further meshes, so the container must not move its
// entries as it grows.
GpuMesh* RenderSystem::Impl::Upload(const std::shared_ptr<const Mesh>& mesh) {
  GpuMesh& g = meshes[mesh->id()];
  if (g.vao && g.version == mesh->version()) return &g;
  if (!g.vao) {
    glGenVertexArrays(1, &g.vao);
    glGenBuffers(1, &g.vbo);
    glGenBuffers(1, &g.ibo);
    glBindVertexArray(g.vao);
    glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo);
    // Done once per VAO: the attributes refer to the buffer's name, and glBufferData below
    // replaces its storage without changing the name.
    SetMeshAttributes();
  } else {
    // Binding the VAO brings its index buffer back with it. The GL_ARRAY_BUFFER binding is not
    // part of the VAO, so the vertex buffer has to be bound by hand.
    glBindVertexArray(g.vao);
    glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
  }
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(mesh->vertices.size() * sizeof(Vertex)),
               mesh->vertices.data(), GL_STATIC_DRAW);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(mesh->indices.size() * sizeof(uint32_t)),
               mesh->indices.data(), GL_STATIC_DRAW);
  glBindVertexArray(0);
  // Held weakly, so the GPU copy does not keep the mesh alive; Sweep frees the entry once this has
  // expired.
  g.source = mesh;
  g.indexCount = GLsizei(mesh->indices.size());
  g.version = mesh->version();
  return &g;
}

// A hit returns the name without binding it, while an upload leaves the texture bound on the
// active unit. Callers therefore select their unit first and bind the result themselves, as
// SetMaterial does.
GLuint RenderSystem::Impl::TextureFor(const TexturePtr& t) {
  auto& [weak, g] = textures[t->id()];
  if (g.id && g.version == t->version()) return g.id;
  if (!g.id) glGenTextures(1, &g.id);
  weak = t;
  glBindTexture(GL_TEXTURE_2D, g.id);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, t->width(), t->height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
               t->pixels().data());
  // A nearest-filtered texture gets no mip levels even if it asks for them. The same flag picks
  // the filter below, as a mipmapped filter without its levels would leave the texture incomplete.
  const bool mips = t->mipmaps && t->linearFilter;
  if (mips) UploadMipLevels(t->pixels().data(), t->width(), t->height());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                  mips ? GL_LINEAR_MIPMAP_NEAREST : (t->linearFilter ? GL_LINEAR : GL_NEAREST));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, t->linearFilter ? GL_LINEAR : GL_NEAREST);
  const GLint wrap = t->repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
  g.version = t->version();
  return g.id;
}

// Entries are keyed by address, not by id, so a hit needs three things to agree: the weak pointer
// is live, the texture's own handle names this GL texture, and the uploaded version is the current
// one.
GLuint RenderSystem::Impl::OverlayTextureFor(const std::shared_ptr<OverlayTexture>& t) {
  auto& [weak, id] = overlayTextures[t.get()];
  // A newly inserted entry also has an expired weak pointer, but its id is 0, so there is nothing
  // to delete.
  if (weak.expired() && id) {  // a new texture at a dead one's address
    glDeleteTextures(1, &id);
    id = 0;
  }
  if (id && t->gpuHandle == id && t->gpuVersion == t->version) return id;
  if (!id) glGenTextures(1, &id);
  weak = t;
  glBindTexture(GL_TEXTURE_2D, id);
  const bool coverage = t->format == OverlayPixels::Coverage8;
  if (coverage) {  // one channel, sampled as white with it as alpha
    // Rows of one-byte pixels are packed without padding, whereas GL by default expects each row
    // to start on a multiple of 4 bytes: a width of 5 would be read in steps of 8. The default is
    // put back afterwards for the other uploads.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, t->width, t->height, 0, GL_RED, GL_UNSIGNED_BYTE,
                 t->pixels.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  } else {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, t->width, t->height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 t->pixels.data());
  }
  const GLenum channels[4] = {GL_TEXTURE_SWIZZLE_R, GL_TEXTURE_SWIZZLE_G, GL_TEXTURE_SWIZZLE_B,
                              GL_TEXTURE_SWIZZLE_A};
  // Colour reads as 1 and alpha as the stored byte, so a coverage of 128 is sampled as (1, 1, 1,
  // 0.5).
  const GLint coverageSwizzle[4] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
  // Set for plain textures too, because the swizzle stays with the GL texture, and a new version
  // under the same name may have changed format from coverage to colour.
  const GLint plainSwizzle[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
  for (int i = 0; i < 4; ++i)
    glTexParameteri(GL_TEXTURE_2D, channels[i], coverage ? coverageSwizzle[i] : plainSwizzle[i]);
  const GLint filter = t->linearFilter ? GL_LINEAR : GL_NEAREST;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // Written back into the source so that the next call can recognise this upload, and so that
  // Shutdown has something to clear.
  t->gpuHandle = id;
  t->gpuVersion = t->version;
  return id;
}

// DrawFrame calls this before Gather. The items of the frame before may still point at meshes
// erased here, so nothing may read them until Gather has filled the list again.
void RenderSystem::Impl::Sweep() {
  for (auto it = meshes.begin(); it != meshes.end();) {
    if (it->second.source.expired()) {
      glDeleteVertexArrays(1, &it->second.vao);
      glDeleteBuffers(1, &it->second.vbo);
      glDeleteBuffers(1, &it->second.ibo);
      // erase returns the iterator after the removed entry, which is why only the other branch
      // steps forward.
      it = meshes.erase(it);
    } else {
      ++it;
    }
  }
  for (auto it = textures.begin(); it != textures.end();) {
    if (it->second.first.expired()) {
      glDeleteTextures(1, &it->second.second.id);
      it = textures.erase(it);
    } else {
      ++it;
    }
  }
  for (auto it = overlayTextures.begin(); it != overlayTextures.end();) {
    if (it->second.first.expired()) {
      glDeleteTextures(1, &it->second.second);
      it = overlayTextures.erase(it);
    } else {
      ++it;
    }
  }
}

// ---- render targets ------------------------------------------------------------------------------

namespace {
// Wraps a depth texture in a framebuffer and leaves it bound, so the caller has to restore its
// own. An incomplete framebuffer is logged and still returned.
GLuint DepthTarget(GLuint texture) {
  GLuint fbo = 0;
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, texture, 0);
  GLenum none = GL_NONE;
  // There is no colour attachment, so drawing and reading colour are both switched off; some GL
  // versions call the framebuffer incomplete otherwise.
  glDrawBuffers(1, &none);
  glReadBuffer(GL_NONE);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
    Log::Error("render: the shadow framebuffer is incomplete");
  return fbo;
}
}  // namespace

// Remakes both shadow maps together when the size changes, so they share one shadowSize. On the
// first call the old names are 0 and the deletes do nothing.
void RenderSystem::Impl::EnsureShadowTargets(int size) {
  if (size == shadowSize) return;
  glDeleteTextures(1, &movingTexture);
  glDeleteTextures(1, &stillTexture);
  glDeleteFramebuffers(1, &movingFbo);
  glDeleteFramebuffers(1, &stillFbo);
  movingTexture = gfx::ShadowDepthTexture(size);
  stillTexture = gfx::ShadowDepthTexture(size);
  movingFbo = DepthTarget(movingTexture);
  stillFbo = DepthTarget(stillTexture);
  // DepthTarget leaves the shadow framebuffer bound, so the frame's own target goes back.
  glBindFramebuffer(GL_FRAMEBUFFER, frameFbo);
  shadowSize = size;
  // The light's orthographic matrix has 1 as its last element and cannot equal all zeros, so
  // ShadowPass sees a difference and fills the new, empty map.
  stillLightVP = glm::mat4(0.0f);  // drawn again at the next pass
}

// Chooses where the 3D view is drawn and records it in frameFbo, which ShadowPass and PresentScene
// rely on: 0 means straight to the window. Going back to full size keeps the scaled buffers, so
// returning to the same scaled size allocates nothing.
void RenderSystem::Impl::BindSceneTarget(glm::ivec2 size, glm::ivec2 window) {
  if (size == window) {
    frameFbo = 0;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return;
  }
  if (size != sceneSize) {
    if (!sceneFbo) {
      glGenFramebuffers(1, &sceneFbo);
      glGenRenderbuffers(1, &sceneColor);
      glGenRenderbuffers(1, &sceneDepth);
    }
    // Giving a renderbuffer new storage keeps its name, so a new scale reuses the same three
    // objects. Colour and depth must have equal sizes.
    glBindRenderbuffer(GL_RENDERBUFFER, sceneColor);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, size.x, size.y);
    glBindRenderbuffer(GL_RENDERBUFFER, sceneDepth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, size.x, size.y);
    glBindFramebuffer(GL_FRAMEBUFFER, sceneFbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, sceneColor);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, sceneDepth);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
      Log::Error("render: the scaled view's framebuffer is incomplete");
    sceneSize = size;
  }
  frameFbo = sceneFbo;
  glBindFramebuffer(GL_FRAMEBUFFER, sceneFbo);
}

// The scaled view stretched over the window, filtered.
void RenderSystem::Impl::PresentScene(glm::ivec2 window) {
  // The view was drawn straight to the window, so there is nothing to copy.
  if (frameFbo == 0) return;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, sceneFbo);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  // Only colour is copied, because GL allows linear filtering in a blit for colour alone. The
  // scissor test also clips a blit, so DrawFrame turns it off first.
  glBlitFramebuffer(0, 0, sceneSize.x, sceneSize.y, 0, 0, window.x, window.y,
                    GL_COLOR_BUFFER_BIT, GL_LINEAR);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  // From here on the frame's target is the window, for the overlay and the screenshot.
  frameFbo = 0;
}

// Returns the fixed scale, or one steered by the measured frame time when automatic. A fixed scale
// is clamped on the way out and leaves the automatic state as it was.
float RenderSystem::Impl::ChooseScale(const RenderSystem::Resolution& r) {
  const float lo = std::clamp(r.minScale, 0.25f, 1.0f);
  if (!r.automatic) return std::clamp(r.scale, lo, 1.0f);
  const double t = std::chrono::duration<double>(
                       std::chrono::steady_clock::now().time_since_epoch()).count();
  // The first automatic frame has no predecessor and gives 0, which the range check below leaves
  // out of the average.
  const double dt = lastFrameStart > 0 ? t - lastFrameStart : 0;
  lastFrameStart = t;
  // A frame far off the others (a load, a pause) says nothing about the drawing.
  if (dt > 0 && dt < 0.25) frameTimeAverage = frameTimeAverage > 0 ? 0.9 * frameTimeAverage + 0.1 * dt : dt;
  // The average keeps 0.9 of its old value per frame, so after 20 frames about 12% of it still
  // dates from before. Waiting between changes lets the new scale show in the measurement before
  // it is judged.
  if (++framesSinceScaleChange < kScaleSettleFrames || frameTimeAverage <= 0) return scale;
  const float next = NextResolutionScale(scale, frameTimeAverage, r);
  if (next != scale) {
    scale = next;
    framesSinceScaleChange = 0;
  }
  return scale;
}

// Computes the next scale from its arguments alone, in steps of 0.05. It can fall several steps at
// once but rises only one at a time.
float NextResolutionScale(float scale, double averageFrameTime, const RenderSystem::Resolution& r) {
  constexpr float kStep = 0.05f;
  // Both the floor and the current scale are rounded to whole steps: a minimum of 0.52 becomes
  // 0.50, and nothing goes below 0.25.
  const float lo = std::clamp(std::round(r.minScale / kStep) * kStep, 0.25f, 1.0f);
  const float s = std::clamp(std::round(scale / kStep) * kStep, lo, 1.0f);
  if (!(averageFrameTime > 0)) return s;  // nothing measured (or not a number)
  // The time a frame may take, with headroom taken off: a target of 16.7 ms and a headroom of 0.9
  // allow 15 ms. The lower bound keeps a zero target from giving a zero limit.
  const double limit =
      std::max(r.targetFrameTime, 1e-4f) * std::clamp(r.headroom, 0.5f, 1.0f);
  // The pixels drawn go with the square of the scale; the rest of the frame does not, so a step
  // down by the pixels alone may fall short and is followed by another after the next measure.
  if (averageFrameTime > limit) {
    // With s = 1, a limit of 15 ms and an average of 20 ms, sqrt(0.75) gives 0.866, floored to
    // 0.85. The 1e-3 stops float error from pushing an exact step down to the one below. A slight
    // overrun, such as 15.1 ms, would also floor to 0.95, and the min guarantees at least one step
    // until lo is reached.
    const float fits = s * float(std::sqrt(limit / averageFrameTime));
    return std::clamp(std::min(std::floor(fits / kStep + 1e-3f) * kStep, s - kStep), lo, s);
  }
  // Reckons as if the whole frame grew with the pixels, and asks for 5% to spare so that the scale
  // does not flip back and forth. From 0.80 to 0.85 the factor is 1.129: with a 15 ms limit, 12 ms
  // becomes 13.5 and steps up, while 13 ms becomes 14.7 and stays.
  const float up = std::min(s + kStep, 1.0f);
  const double grown = averageFrameTime * double(up * up) / double(s * s);
  return grown < limit * 0.95 ? up : s;
}

}  // namespace iron
