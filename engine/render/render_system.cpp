#include "engine/render/render_system.h"

#include <GLES3/gl3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <unordered_map>

#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/transform.h"
#include "engine/render/camera.h"
#include "engine/render/debug_lines.h"
#include "engine/render/light.h"
#include "engine/render/material.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/overlay.h"
#include "engine/render/particles.h"
#include "engine/render/screenshot.h"
#include "engine/render/shaders.h"
#include "engine/render/window.h"

namespace iron {
namespace {

// ---- tuning ------------------------------------------------------------------------------------
// [m] casters this far toward the sun still shadow the view
constexpr float kShadowCasterReach = 120.0f;
// GPU copies of dead meshes and textures are freed this often [frames]
constexpr int kSweepEveryFrames = 120;
// after every other system's Render
constexpr int kRenderOrder = 1000;
// things smaller than this on screen are not drawn [px]
constexpr float kSmallFeaturePixels = 1.0f;

RenderSystem* g_active = nullptr;

glm::vec3 Rgb(const Color& c) {
  return {c.r, c.g, c.b};
}
glm::vec4 Rgba(const Color& c) {
  return {c.r, c.g, c.b, c.a};
}

// ---- GL helpers ---------------------------------------------------------------------------------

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

class Program {
 public:
  void Create(const char* vs, const char* fs, const char* name) {
    id_ = glCreateProgram();
    GLuint v = Compile(GL_VERTEX_SHADER, vs, name), f = Compile(GL_FRAGMENT_SHADER, fs, name);
    glAttachShader(id_, v);
    glAttachShader(id_, f);
    glLinkProgram(id_);
    GLint ok = 0;
    glGetProgramiv(id_, GL_LINK_STATUS, &ok);
    if (!ok) {
      char log[2048];
      glGetProgramInfoLog(id_, sizeof log, nullptr, log);
      Log::Error("render: program ", name, " does not link: ", log);
    }
    glDeleteShader(v);
    glDeleteShader(f);
  }
  void Destroy() {
    if (id_) glDeleteProgram(id_);
    id_ = 0;
  }
  void Use() const { glUseProgram(id_); }
  GLint Loc(const char* name) {
    auto it = locs_.find(name);
    if (it != locs_.end()) return it->second;
    const GLint l = glGetUniformLocation(id_, name);
    locs_.emplace(name, l);
    return l;
  }
  void Set(const char* n, float v) { glUniform1f(Loc(n), v); }
  void Set(const char* n, int v) { glUniform1i(Loc(n), v); }
  void Set(const char* n, const glm::vec2& v) { glUniform2fv(Loc(n), 1, glm::value_ptr(v)); }
  void Set(const char* n, const glm::vec3& v) { glUniform3fv(Loc(n), 1, glm::value_ptr(v)); }
  void Set(const char* n, const glm::vec4& v) { glUniform4fv(Loc(n), 1, glm::value_ptr(v)); }
  void Set(const char* n, const glm::mat4& m) {
    glUniformMatrix4fv(Loc(n), 1, GL_FALSE, glm::value_ptr(m));
  }

 private:
  GLuint id_ = 0;
  std::unordered_map<const char*, GLint> locs_;  // keyed by the literal's address
};

struct Instance {
  glm::mat4 model;
  glm::vec4 color;
};
static_assert(sizeof(Instance) == 80);

struct GpuMesh {
  std::weak_ptr<const Mesh> source;
  GLuint vao = 0, vbo = 0, ibo = 0;
  GLsizei indexCount = 0;
  uint32_t version = 0;
};

struct GpuTexture {
  GLuint id = 0;
  uint32_t version = 0;
};

// One thing to draw this frame.
struct Item {
  const Mesh* mesh;
  GpuMesh* gpu;
  Material* material;
  glm::mat4 model;
  glm::vec4 color;
  Bounds bounds;
  uint32_t layerBit;
  bool castShadows;
  bool mirrored;
};

// A run of items drawn by one instanced call.
struct Group {
  GpuMesh* gpu;
  Material* material;
  bool mirrored;
  uint32_t first;  // in the instance buffer
  uint32_t count;
  int64_t triangles;
  uint32_t firstVisible;  // its first item's place in the sorted visible list
  float nearest;          // [m] distance of its nearest member from the eye
};

struct ParticleVertex {
  glm::vec3 position;
  glm::vec2 uv;
  glm::vec4 color;
};

struct LineVertex {
  glm::vec3 position;
  glm::vec4 color;
};

void SetInstanceAttributes(GLuint instanceBuffer, uint32_t first) {
  glBindBuffer(GL_ARRAY_BUFFER, instanceBuffer);
  const auto base = static_cast<uintptr_t>(first) * sizeof(Instance);
  for (int i = 0; i < 4; ++i)
    glVertexAttribPointer(GLuint(4 + i), 4, GL_FLOAT, GL_FALSE, sizeof(Instance),
                          reinterpret_cast<const void*>(base + sizeof(glm::vec4) * size_t(i)));
  glVertexAttribPointer(8, 4, GL_FLOAT, GL_FALSE, sizeof(Instance),
                        reinterpret_cast<const void*>(base + offsetof(Instance, color)));
}

}  // namespace

// ---- the renderer ------------------------------------------------------------------------------

struct RenderSystem::Impl {
  Program lit, shadow, sky, particle, line, overlay;
  GLuint emptyVao = 0;
  GLuint instanceBuffer = 0;
  GLuint particleVao = 0, particleBuffer = 0;
  GLuint lineVao = 0, lineBuffer = 0;
  GLuint overlayVao = 0, overlayVbo = 0, overlayIbo = 0;
  GLuint shadowFbo = 0, shadowTexture = 0;
  int shadowSize = 0;
  std::unordered_map<uint64_t, GpuMesh> meshes;
  std::unordered_map<uint64_t, std::pair<std::weak_ptr<Texture>, GpuTexture>> textures;
  std::unordered_map<const OverlayTexture*, std::pair<std::weak_ptr<OverlayTexture>, GLuint>>
      overlayTextures;
  TexturePtr white, grey, softDot;
  std::shared_ptr<const Mesh> particleCube;
  Material* particleMaterial = nullptr;
  uint64_t frame = 0;
  RenderStats stats;

  // Scratch, kept between frames so that a steady scene allocates nothing.
  std::vector<Item> items;
  std::vector<uint32_t> visible;
  std::vector<float> distances;  // by item index, for the current pass
  std::vector<Group> groups;
  std::vector<Instance> instances;
  std::vector<ParticleVertex> particleVerts;
  std::vector<LineVertex> lineVerts;
  std::vector<Camera*> cameras;

  // Per frame.
  bool shadowsOn = false;
  glm::mat4 shadowMatrix{1.0f};
  float shadowTexelWorld = 0.0f;
  float shadowFadeStart = 0.0f, shadowFadeEnd = 0.0f;

  void Init();
  void Shutdown();
  GpuMesh* Upload(const std::shared_ptr<const Mesh>& mesh);
  GLuint TextureFor(const TexturePtr& t);
  GLuint OverlayTextureFor(const std::shared_ptr<OverlayTexture>& t);
  void Sweep();

  void Gather();
  void ShadowPass(const Light& sun, const Camera& cam, glm::ivec2 screen);
  // `pixelsPerRadian` > 0 culls what would cover under kSmallFeaturePixels (camera passes).
  void BuildGroups(const Frustum& frustum, uint32_t layerMask, bool shadowPass,
                   const glm::vec3& eye, float pixelsPerRadian = 0.0f);
  void DrawCamera(Camera& cam, glm::ivec2 screen, const Light* sun);
  void DrawSky(const glm::mat4& viewProj, const glm::vec3& eye, const Light* sun);
  void SetMaterial(Material& m);
  void DrawGroups(bool transparent);
  void DrawParticles(const glm::mat4& viewProj, const Camera& cam);
  void DrawDebugLines(const glm::mat4& viewProj);
  void DrawOverlay(glm::ivec2 screen);
  void Capture(glm::ivec2 screen, double time);
  bool initialized = false;
  World* attachedTo = nullptr;  // set by AttachRenderer, so the destructor can leave it
};

void RenderSystem::Impl::Init() {
  lit.Create(shaders::kLitVertex, shaders::kLitFragment, "lit");
  shadow.Create(shaders::kShadowVertex, shaders::kShadowFragment, "shadow");
  sky.Create(shaders::kSkyVertex, shaders::kSkyFragment, "sky");
  particle.Create(shaders::kParticleVertex, shaders::kParticleFragment, "particle");
  line.Create(shaders::kLineVertex, shaders::kLineFragment, "line");
  overlay.Create(shaders::kOverlayVertex, shaders::kOverlayFragment, "overlay");
  glGenVertexArrays(1, &emptyVao);
  glGenBuffers(1, &instanceBuffer);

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
  glBindVertexArray(0);

  white = MakeSolidTexture({1, 1, 1, 1}, "white");
  grey = MakeSolidTexture({0.5f, 0.5f, 0.5f, 1}, "grey");
  softDot = MakeSoftDotTexture(32);
  particleCube = GetPrimitiveMesh(MeshDesc{Primitive::Box});
  particleMaterial = Materials::Get("particle");

  lit.Use();
  lit.Set("uMainTex", 0);
  lit.Set("uEmissionMap", 1);
  lit.Set("uDetailMap", 2);
  lit.Set("uShadowMap", 3);
  particle.Use();
  particle.Set("uTexture", 0);
  overlay.Use();
  overlay.Set("uTexture", 0);
}

void RenderSystem::Impl::Shutdown() {
  for (auto& [id, m] : meshes) {
    glDeleteVertexArrays(1, &m.vao);
    glDeleteBuffers(1, &m.vbo);
    glDeleteBuffers(1, &m.ibo);
  }
  meshes.clear();
  for (auto& [id, t] : textures) glDeleteTextures(1, &t.second.id);
  textures.clear();
  for (auto& [p, t] : overlayTextures) {
    if (auto live = t.first.lock()) live->gpuHandle = live->gpuVersion = 0;
    glDeleteTextures(1, &t.second);
  }
  overlayTextures.clear();
  if (shadowTexture) glDeleteTextures(1, &shadowTexture);
  if (shadowFbo) glDeleteFramebuffers(1, &shadowFbo);
  GLuint buffers[] = {instanceBuffer, particleBuffer, lineBuffer, overlayVbo, overlayIbo};
  glDeleteBuffers(5, buffers);
  GLuint vaos[] = {emptyVao, particleVao, lineVao, overlayVao};
  glDeleteVertexArrays(4, vaos);
  for (Program* p : {&lit, &shadow, &sky, &particle, &line, &overlay}) p->Destroy();
}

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
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glEnableVertexAttribArray(2);
    glEnableVertexAttribArray(3);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                          (void*)offsetof(Vertex, position));
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                          (void*)offsetof(Vertex, normal));
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), (void*)offsetof(Vertex, uv));
    glVertexAttribPointer(3, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex),
                          (void*)offsetof(Vertex, color));
    for (GLuint a = 4; a <= 8; ++a) {
      glEnableVertexAttribArray(a);
      glVertexAttribDivisor(a, 1);
    }
  } else {
    glBindVertexArray(g.vao);
    glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
  }
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(mesh->vertices.size() * sizeof(Vertex)),
               mesh->vertices.data(), GL_STATIC_DRAW);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(mesh->indices.size() * sizeof(uint32_t)),
               mesh->indices.data(), GL_STATIC_DRAW);
  glBindVertexArray(0);
  g.source = mesh;
  g.indexCount = GLsizei(mesh->indices.size());
  g.version = mesh->version();
  return &g;
}

GLuint RenderSystem::Impl::TextureFor(const TexturePtr& t) {
  auto& [weak, g] = textures[t->id()];
  if (g.id && g.version == t->version()) return g.id;
  if (!g.id) glGenTextures(1, &g.id);
  weak = t;
  glBindTexture(GL_TEXTURE_2D, g.id);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, t->width(), t->height(), 0, GL_RGBA, GL_UNSIGNED_BYTE,
               t->pixels().data());
  const bool mips = t->mipmaps && t->linearFilter;
  if (mips) glGenerateMipmap(GL_TEXTURE_2D);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                  mips ? GL_LINEAR_MIPMAP_NEAREST : (t->linearFilter ? GL_LINEAR : GL_NEAREST));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, t->linearFilter ? GL_LINEAR : GL_NEAREST);
  const GLint wrap = t->repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
  g.version = t->version();
  return g.id;
}

GLuint RenderSystem::Impl::OverlayTextureFor(const std::shared_ptr<OverlayTexture>& t) {
  auto& [weak, id] = overlayTextures[t.get()];
  if (weak.expired() && id) {  // a new texture at a dead one's address
    glDeleteTextures(1, &id);
    id = 0;
  }
  if (id && t->gpuHandle == id && t->gpuVersion == t->version) return id;
  if (!id) glGenTextures(1, &id);
  weak = t;
  glBindTexture(GL_TEXTURE_2D, id);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, t->width, t->height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
               t->pixels.data());
  const GLint filter = t->linearFilter ? GL_LINEAR : GL_NEAREST;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  t->gpuHandle = id;
  t->gpuVersion = t->version;
  return id;
}

void RenderSystem::Impl::Sweep() {
  for (auto it = meshes.begin(); it != meshes.end();) {
    if (it->second.source.expired()) {
      glDeleteVertexArrays(1, &it->second.vao);
      glDeleteBuffers(1, &it->second.vbo);
      glDeleteBuffers(1, &it->second.ibo);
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

// Stage: gather every live renderer and cube particle with its world matrix and box.
void RenderSystem::Impl::Gather() {
  items.clear();
  for (MeshRenderer* r : MeshRenderer::All()) {
    const std::shared_ptr<const Mesh>& mesh = r->mesh();
    if (!mesh || mesh->indices.empty()) continue;
    const glm::mat4 m = r->drawMatrix();
    const Color& c = r->color;
    items.push_back(Item{mesh.get(),
                         Upload(mesh),
                         r->sharedMaterial(),
                         m,
                         {c.r, c.g, c.b, c.a},
                         mesh->bounds().Transformed(m),
                         1u << (r->gameObject().layer() & 31),
                         r->castShadows,
                         glm::determinant(glm::mat3(m)) < 0.0f});
  }
  GpuMesh* cube = Upload(particleCube);
  for (ParticleSystem* s : ParticleSystem::All()) {
    if (s->renderMode != ParticleRender::Cube || s->particles().empty()) continue;
    const glm::mat4 space = s->worldSpace ? glm::mat4(1.0f) : s->transform().localToWorld();
    const uint32_t layer = 1u << (s->gameObject().layer() & 31);
    for (const Particle& p : s->particles()) {
      const float size = s->SizeOf(p);
      glm::mat4 m = glm::translate(space, p.position);
      m = glm::rotate(m, glm::radians(p.spin), p.axis);
      m = glm::scale(m, glm::vec3(size));
      Bounds b{glm::vec3(m[3]) - glm::vec3(size), glm::vec3(m[3]) + glm::vec3(size)};
      items.push_back(Item{particleCube.get(), cube, particleMaterial, m, s->ColorOf(p), b, layer,
                           false, false});
    }
  }
}

// Stage: cull and group. Camera passes group by (transparent, material, mesh, mirrored); the
// shadow pass by mesh alone. Fills `groups` and the instance buffer.
void RenderSystem::Impl::BuildGroups(const Frustum& frustum, uint32_t layerMask, bool shadowPass,
                                     const glm::vec3& eye, float pixelsPerRadian) {
  visible.clear();
  const float minAngle = pixelsPerRadian > 0.0f ? kSmallFeaturePixels / pixelsPerRadian : 0.0f;
  for (uint32_t i = 0; i < items.size(); ++i) {
    const Item& it = items[i];
    if (!(it.layerBit & layerMask)) continue;
    if (shadowPass && (!it.castShadows || it.material->transparent)) continue;
    bool keep = frustum.Intersects(it.bounds);
    if (keep && minAngle > 0.0f) {
      // Sub-pixel at this distance: a distant robot's finger, a far lamp's bulb.
      const float radius = glm::length(it.bounds.extents());
      const float distance = glm::distance(it.bounds.center(), eye);
      keep = distance <= radius || radius > distance * minAngle;
    }
    if (!keep) {
      if (!shadowPass) ++stats.culled;
      continue;
    }
    visible.push_back(i);
  }
  // Opaque: by (material, mesh, mirrored) for batching, near to far inside a batch, and batches by
  // their nearest member, so that the depth test throws away hidden pixels before shading them
  // (that is most of llvmpipe's frame). Transparent: far to near, so that blending reads right.
  distances.resize(items.size());
  for (uint32_t idx : visible) distances[idx] = glm::distance(items[idx].bounds.center(), eye);
  auto sameBatch = [&](const Item& x, const Item& y) {
    return x.gpu == y.gpu && (shadowPass || (x.material == y.material && x.mirrored == y.mirrored));
  };
  std::sort(visible.begin(), visible.end(), [&](uint32_t a, uint32_t b) {
    const Item &x = items[a], &y = items[b];
    const bool tx = !shadowPass && x.material->transparent,
               ty = !shadowPass && y.material->transparent;
    if (tx != ty) return ty;
    if (tx) return distances[a] > distances[b];
    if (!sameBatch(x, y))
      return std::make_tuple(shadowPass ? nullptr : x.material, x.mesh->id(), x.mirrored) <
             std::make_tuple(shadowPass ? nullptr : y.material, y.mesh->id(), y.mirrored);
    return distances[a] < distances[b];
  });
  groups.clear();
  instances.clear();
  for (uint32_t v = 0; v < visible.size(); ++v) {
    const uint32_t idx = visible[v];
    const Item& it = items[idx];
    if (groups.empty() || !sameBatch(items[visible[groups.back().firstVisible]], it) ||
        (!shadowPass && it.material->transparent))
      groups.push_back(Group{it.gpu, it.material, it.mirrored, uint32_t(instances.size()), 0, 0, v,
                             distances[idx]});
    Group& g = groups.back();
    ++g.count;
    g.triangles += it.gpu->indexCount / 3;
    instances.push_back(Instance{it.model, it.color});
  }
  if (!shadowPass)
    std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) {
      if (a.material->transparent != b.material->transparent) return b.material->transparent;
      return !a.material->transparent && a.nearest < b.nearest;
    });
  glBindBuffer(GL_ARRAY_BUFFER, instanceBuffer);
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(instances.size() * sizeof(Instance)), instances.data(),
               GL_STREAM_DRAW);
}

// Stage: the sun's depth map, fitted around the part of `cam`'s view within shadowDistance.
void RenderSystem::Impl::ShadowPass(const Light& sun, const Camera& cam, glm::ivec2 screen) {
  const int size = std::clamp(int(sun.shadowResolution), 256, 4096);
  if (size != shadowSize) {
    if (!shadowTexture) glGenTextures(1, &shadowTexture);
    if (!shadowFbo) glGenFramebuffers(1, &shadowFbo);
    glBindTexture(GL_TEXTURE_2D, shadowTexture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, size, size, 0, GL_DEPTH_COMPONENT,
                 GL_UNSIGNED_INT, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, shadowTexture, 0);
    GLenum none = GL_NONE;
    glDrawBuffers(1, &none);
    glReadBuffer(GL_NONE);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
      Log::Error("render: the shadow framebuffer is incomplete");
    shadowSize = size;
  }
  // The slice of the view that gets shadows, as a sphere (its size does not change as the
  // camera turns, so the map does not swim).
  const float nearZ = std::max(0.01f, cam.nearClipPlane);
  const float farZ = std::max(nearZ + 1.0f, std::min(cam.farClipPlane, sun.shadowDistance));
  const float aspect = cam.Aspect(screen);
  glm::mat4 sliceProj;
  if (cam.orthographic) {
    const float h = cam.orthographicSize;
    sliceProj = glm::ortho(-h * aspect, h * aspect, -h, h, nearZ, farZ);
  } else {
    sliceProj = glm::perspective(glm::radians(cam.fieldOfView), aspect, nearZ, farZ);
  }
  const glm::mat4 invSlice = glm::inverse(sliceProj * cam.ViewMatrix());
  std::array<glm::vec3, 8> corners;
  glm::vec3 centre(0.0f);
  for (int i = 0; i < 8; ++i) {
    glm::vec4 p = invSlice * glm::vec4((i & 1) ? 1 : -1, (i & 2) ? 1 : -1, (i & 4) ? 1 : -1, 1);
    corners[size_t(i)] = glm::vec3(p) / p.w;
    centre += corners[size_t(i)];
  }
  centre /= 8.0f;
  float radius = 0.0f;
  for (const auto& c : corners) radius = std::max(radius, glm::distance(c, centre));
  radius = std::ceil(radius);
  const glm::vec3 dir = glm::normalize(sun.direction());
  const glm::vec3 up = std::abs(dir.y) > 0.99f ? glm::vec3(0, 0, 1) : glm::vec3(0, 1, 0);
  // Snap the centre to whole shadow texels in the light's frame.
  const glm::mat4 lightRot = glm::lookAt(glm::vec3(0.0f), dir, up);
  const float texel = 2.0f * radius / float(size);
  glm::vec3 ls = glm::vec3(lightRot * glm::vec4(centre, 1.0f));
  ls.x = std::floor(ls.x / texel) * texel;
  ls.y = std::floor(ls.y / texel) * texel;
  centre = glm::vec3(glm::inverse(lightRot) * glm::vec4(ls, 1.0f));
  const float back = radius + kShadowCasterReach;
  const glm::mat4 lightView = glm::lookAt(centre - dir * back, centre, up);
  const glm::mat4 lightProj = glm::ortho(-radius, radius, -radius, radius, 0.1f, back + radius);
  const glm::mat4 lightVP = lightProj * lightView;
  const glm::mat4 bias = glm::translate(glm::mat4(1.0f), glm::vec3(0.5f)) *
                         glm::scale(glm::mat4(1.0f), glm::vec3(0.5f));
  shadowMatrix = bias * lightVP;
  shadowTexelWorld = texel;
  shadowFadeEnd = farZ;
  shadowFadeStart = farZ * 0.8f;

  BuildGroups(Frustum::FromMatrix(lightVP), 0xFFFFFFFFu, true, centre);
  glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo);
  glViewport(0, 0, size, size);
  glDisable(GL_SCISSOR_TEST);
  glDepthMask(GL_TRUE);
  glClear(GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glDisable(GL_CULL_FACE);  // thin and open shapes must shadow from both sides
  glEnable(GL_POLYGON_OFFSET_FILL);
  glPolygonOffset(1.5f, 2.0f);
  shadow.Use();
  shadow.Set("uLightViewProj", lightVP);
  for (const Group& g : groups) {
    glBindVertexArray(g.gpu->vao);
    SetInstanceAttributes(instanceBuffer, g.first);
    glDrawElementsInstanced(GL_TRIANGLES, g.gpu->indexCount, GL_UNSIGNED_INT, nullptr,
                            GLsizei(g.count));
    ++stats.drawCalls;
    ++stats.shadowDrawCalls;
  }
  glDisable(GL_POLYGON_OFFSET_FILL);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  shadowsOn = true;
}

void RenderSystem::Impl::SetMaterial(Material& m) {
  lit.Set("uColor", Rgba(m.color));
  lit.Set("uEmission", Rgb(m.emissionColor));
  lit.Set("uTiling", m.tiling);
  lit.Set("uDetailTiling", m.detailTiling);
  lit.Set("uDetailStrength", m.detailStrength);
  lit.Set("uSmoothness", m.smoothness);
  lit.Set("uUnlit", m.unlit ? 1.0f : 0.0f);
  const TexturePtr main = m.GetTexture(kMainTex), emission = m.GetTexture(kEmissionMap),
                   detail = m.GetTexture(kDetailAlbedoMap);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, TextureFor(main ? main : white));
  glActiveTexture(GL_TEXTURE1);
  glBindTexture(GL_TEXTURE_2D, TextureFor(emission ? emission : white));
  glActiveTexture(GL_TEXTURE2);
  glBindTexture(GL_TEXTURE_2D, TextureFor(detail ? detail : grey));
  if (m.doubleSided)
    glDisable(GL_CULL_FACE);
  else
    glEnable(GL_CULL_FACE);
}

void RenderSystem::Impl::DrawGroups(bool transparent) {
  Material* current = nullptr;
  for (const Group& g : groups) {
    if (g.material->transparent != transparent) continue;
    if (g.material != current) {
      SetMaterial(*g.material);
      current = g.material;
    }
    glFrontFace(g.mirrored ? GL_CCW : GL_CW);
    glBindVertexArray(g.gpu->vao);
    SetInstanceAttributes(instanceBuffer, g.first);
    glDrawElementsInstanced(GL_TRIANGLES, g.gpu->indexCount, GL_UNSIGNED_INT, nullptr,
                            GLsizei(g.count));
    ++stats.drawCalls;
    stats.instances += int(g.count);
    stats.triangles += g.triangles;
  }
  glFrontFace(GL_CW);
}

void RenderSystem::Impl::DrawSky(const glm::mat4& viewProj, const glm::vec3& eye,
                                 const Light* sun) {
  const SkyParams& s = SkySettings::current();
  sky.Use();
  sky.Set("uInvViewProj", glm::inverse(viewProj));
  sky.Set("uCameraPos", eye);
  sky.Set("uTop", Rgb(s.skyTopColor));
  sky.Set("uHorizon", Rgb(s.skyHorizonColor));
  sky.Set("uGround", Rgb(s.groundColor));
  sky.Set("uSunDir", sun ? -glm::normalize(sun->direction()) : glm::vec3(0, 1, 0));
  sky.Set("uSunColor", sun ? Rgb(sun->color) * sun->intensity : glm::vec3(0.0f));
  sky.Set("uSunDisc", s.sunDisc && sun ? 1.0f : 0.0f);
  glDisable(GL_CULL_FACE);
  glDepthMask(GL_FALSE);
  glDepthFunc(GL_LEQUAL);  // only where nothing was drawn
  glBindVertexArray(emptyVao);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  ++stats.drawCalls;
  glDepthFunc(GL_LESS);
  glDepthMask(GL_TRUE);
}

void RenderSystem::Impl::DrawParticles(const glm::mat4& viewProj, const Camera& cam) {
  const glm::vec3 right = cam.transform().right(), up = cam.transform().up();
  for (ParticleBlend blend : {ParticleBlend::Alpha, ParticleBlend::Additive}) {
    particleVerts.clear();
    for (ParticleSystem* s : ParticleSystem::All()) {
      if (s->renderMode != ParticleRender::Billboard || s->blend != blend) continue;
      const glm::mat4 space = s->worldSpace ? glm::mat4(1.0f) : s->transform().localToWorld();
      for (const Particle& p : s->particles()) {
        const glm::vec3 c = glm::vec3(space * glm::vec4(p.position, 1.0f));
        const float h = s->SizeOf(p) * 0.5f;
        const glm::vec4 col = s->ColorOf(p);
        const glm::vec3 r = right * h, u = up * h;
        const ParticleVertex a{c - r - u, {0, 1}, col}, b{c + r - u, {1, 1}, col},
            d{c + r + u, {1, 0}, col}, e{c - r + u, {0, 0}, col};
        for (const ParticleVertex& v : {a, b, d, a, d, e}) particleVerts.push_back(v);
      }
    }
    if (particleVerts.empty()) continue;
    particle.Use();
    particle.Set("uViewProj", viewProj);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, TextureFor(softDot));
    glEnable(GL_BLEND);
    if (blend == ParticleBlend::Additive)
      glBlendFunc(GL_SRC_ALPHA, GL_ONE);
    else
      glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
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

void RenderSystem::Impl::DrawCamera(Camera& cam, glm::ivec2 screen, const Light* sun) {
  const glm::ivec4 vp = cam.PixelRect(screen);
  glViewport(vp.x, vp.y, vp.z, vp.w);
  glScissor(vp.x, vp.y, vp.z, vp.w);
  glEnable(GL_SCISSOR_TEST);
  glDepthMask(GL_TRUE);
  const SkyParams& sky = SkySettings::current();
  switch (cam.clearFlags) {
    case CameraClear::Skybox:
      glClearColor(sky.skyHorizonColor.r, sky.skyHorizonColor.g, sky.skyHorizonColor.b, 1.0f);
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
      break;
    case CameraClear::SolidColor:
      glClearColor(cam.backgroundColor.r, cam.backgroundColor.g, cam.backgroundColor.b, 1.0f);
      glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
      break;
    case CameraClear::DepthOnly:
      glClear(GL_DEPTH_BUFFER_BIT);
      break;
    case CameraClear::Nothing:
      break;
  }
  const glm::mat4 view = cam.ViewMatrix();
  const glm::mat4 viewProj = cam.ProjectionMatrix(cam.Aspect(screen)) * view;
  const glm::vec3 eye = cam.transform().position();
  const float pixelsPerRadian =
      cam.orthographic ? 0.0f
                       : float(vp.w) / glm::radians(std::clamp(cam.fieldOfView, 1.0f, 179.0f));
  BuildGroups(Frustum::FromMatrix(viewProj), cam.cullingMask.bits, false, eye, pixelsPerRadian);

  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glFrontFace(GL_CW);
  glCullFace(GL_BACK);
  lit.Use();
  lit.Set("uViewProj", viewProj);
  lit.Set("uCameraPos", eye);
  lit.Set("uShadowMatrix", shadowMatrix);
  lit.Set("uNormalBias", shadowTexelWorld * 1.5f);
  lit.Set("uShadowTexel", shadowSize ? 1.0f / float(shadowSize) : 0.0f);
  lit.Set("uShadowInfo",
          glm::vec4(sun ? sun->shadowStrength : 0.0f, shadowsOn ? 1.0f : 0.0f, shadowFadeStart,
                    std::max(shadowFadeEnd, shadowFadeStart + 0.01f)));
  lit.Set("uSunDir", sun ? -glm::normalize(sun->direction()) : glm::vec3(0, 1, 0));
  lit.Set("uSunColor", sun ? Rgb(sun->color) * sun->intensity : glm::vec3(0.0f));
  lit.Set("uAmbientSky", Rgb(sky.ambientSkyColor) * sky.ambientIntensity);
  lit.Set("uAmbientGround", Rgb(sky.ambientGroundColor) * sky.ambientIntensity);
  lit.Set("uFogColor", Rgb(sky.skyHorizonColor));
  lit.Set("uFog", glm::vec3(sky.fogStart, sky.fogEnd, sky.fog ? 1.0f : 0.0f));
  glActiveTexture(GL_TEXTURE3);
  glBindTexture(GL_TEXTURE_2D, shadowTexture);
  DrawGroups(false);
  if (cam.clearFlags == CameraClear::Skybox) DrawSky(viewProj, eye, sun);
  DrawDebugLines(viewProj);
  if (std::any_of(groups.begin(), groups.end(),
                  [](const Group& g) { return g.material->transparent; })) {
    lit.Use();
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glDepthMask(GL_FALSE);
    DrawGroups(true);
    glDepthMask(GL_TRUE);
    glDisable(GL_BLEND);
  }
  DrawParticles(viewProj, cam);
  ++stats.cameras;
}

void RenderSystem::Impl::DrawOverlay(glm::ivec2 screen) {
  OverlayDrawList& list = CurrentOverlay();
  if (list.batches.empty() || list.indices.empty()) return;
  glViewport(0, 0, screen.x, screen.y);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);
  glEnable(GL_BLEND);
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  overlay.Use();
  overlay.Set("uScreen", glm::vec2(screen));
  glBindVertexArray(overlayVao);
  glBindBuffer(GL_ARRAY_BUFFER, overlayVbo);
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(list.vertices.size() * sizeof(OverlayVertex)),
               list.vertices.data(), GL_STREAM_DRAW);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, overlayIbo);
  glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(list.indices.size() * sizeof(uint32_t)),
               list.indices.data(), GL_STREAM_DRAW);
  glActiveTexture(GL_TEXTURE0);
  for (const OverlayBatch& b : list.batches) {
    if (b.indexCount == 0) continue;
    glBindTexture(GL_TEXTURE_2D, b.texture ? OverlayTextureFor(b.texture) : TextureFor(white));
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

// ---- RenderSystem ------------------------------------------------------------------------------

RenderSystem::RenderSystem() : impl_(std::make_unique<Impl>()) {
  if (!Window::IsOpen()) {
    Log::Error("render: RenderSystem made with no open window; it will draw nothing");
    return;
  }
  impl_->Init();
  impl_->initialized = true;
  g_active = this;
  SetOverlayDrawn(true);
}

RenderSystem::~RenderSystem() {
  if (impl_->attachedTo) impl_->attachedTo->RemoveSystem(this);
  if (Window::IsOpen() && impl_->initialized) impl_->Shutdown();
  if (g_active == this) {
    g_active = nullptr;
    SetOverlayDrawn(false);
  }
}

RenderSystem* RenderSystem::Active() {
  return g_active;
}
const RenderStats& RenderSystem::stats() const {
  return impl_->stats;
}

void RenderSystem::Finish() {
  if (Window::IsOpen()) glFinish();
}

void RenderSystem::Render() {
  DrawFrame(swapBuffers);
}

void RenderSystem::DrawFrame(bool swap) {
  if (!Window::IsOpen()) return;
  Impl& r = *impl_;
  r.stats = RenderStats{};
  if (++r.frame % kSweepEveryFrames == 0) r.Sweep();
  const glm::ivec2 screen = Window::Size();
  const double now = World::HasCurrent() ? World::Current().clock().time : 0.0;

  r.Gather();
  r.cameras = Camera::allCameras();
  std::stable_sort(r.cameras.begin(), r.cameras.end(),
                   [](Camera* a, Camera* b) { return a->depth < b->depth; });

  // The sun's shadow map follows the main camera (or the first drawn); other cameras reuse it.
  const Light* sun = Light::sun();
  r.shadowsOn = false;
  if (sun && sun->shadows && !r.cameras.empty()) {
    Camera* focus = Camera::main() ? Camera::main() : r.cameras.front();
    r.ShadowPass(*sun, *focus, screen);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  if (r.cameras.empty()) {
    glDisable(GL_SCISSOR_TEST);
    glViewport(0, 0, screen.x, screen.y);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }
  for (Camera* cam : r.cameras) r.DrawCamera(*cam, screen, sun);
  glDisable(GL_SCISSOR_TEST);
  r.DrawOverlay(screen);
  glBindVertexArray(0);
  if (ScreenshotWanted(now)) r.Capture(screen, now);
  DebugLines::Current().DropExpired(now);
  if (swap) Window::SwapBuffers();
}

std::unique_ptr<RenderSystem> AttachRenderer(World& world) {
  if (!Window::IsOpen()) return nullptr;
  auto r = std::make_unique<RenderSystem>();
  world.AddSystem(r.get(), kRenderOrder);
  r->impl_->attachedTo = &world;
  return r;
}

namespace {
std::unique_ptr<RenderSystem>& ProgramRenderer() {
  static std::unique_ptr<RenderSystem> renderer;
  return renderer;
}
}  // namespace

bool StartRenderer(World& world, const RendererStart& start) {
  if (start.headless) {
    if (!start.screenshot.empty()) {
      Log::Error(
          "--screenshot needs a window: leave out --headless (SDL_VIDEODRIVER=offscreen draws with "
          "no display)");
      return false;
    }
    return true;
  }
  if (!Window::Open(start.window)) return false;
  ProgramRenderer() = AttachRenderer(world);
  if (!start.screenshot.empty()) ScheduleScreenshot(start.screenshot, start.screenshotAt);
  return true;
}

bool RendererKeepRunning() {
  return !ScheduledScreenshotDone();
}

void StopRenderer() {
  ProgramRenderer().reset();
  Window::Close();
}

}  // namespace iron
