// engine/render/render_internal.h — private to engine/render: the GL side of the renderer (its
// programs, the GPU copies of meshes and textures, render targets) and the renderer's state
// between the stages of a frame. GL appears only in engine/render's .cpp files and here.
//
// Files: render_resources.cpp makes and frees GL objects; render_system.cpp runs the pipeline
// stages of a frame (gather, cull and group, shadow, camera passes); render_passes.cpp draws the
// sky, particles, debug lines and the overlay, and takes screenshots.
#pragma once

#include <GLES3/gl3.h>

#include <cstdint>
#include <glm/glm.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/render/bounds.h"
#include "engine/render/camera.h"
#include "engine/render/light.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/overlay.h"
#include "engine/render/program_warmup.h"
#include "engine/render/render_system.h"
#include "engine/render/texture.h"

namespace iron {
namespace gfx {

// ---- tuning ------------------------------------------------------------------------------------
// [m] casters this far toward the sun still shadow the view
constexpr float kShadowCasterReach = 120.0f;
// GPU copies of dead meshes and textures are freed this often [frames]
constexpr int kSweepEveryFrames = 120;
// after every other system's Render
constexpr int kRenderOrder = 1000;
// things smaller than this on screen are not drawn [px]
constexpr float kSmallFeaturePixels = 1.0f;


// frames a renderer stands still before its shadow moves to the still map
constexpr uint32_t kStillFrames = 30;
// frames between changes of the resolution scale, so that each is measured before the next
constexpr int kScaleSettleFrames = 20;
// the still map's place moves in steps of this part of its radius, not with every camera move
constexpr float kShadowSnapFraction = 0.125f;
// [texels] kept around the moving casters' part of the map: the filter's reach and the slope bias
constexpr int kMovingRectMargin = 3;

// Mixes a value into a running hash (order matters); sums of these are order-free set stamps.
inline uint64_t Mix(uint64_t h, uint64_t v) {
  h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  return h * 0xff51afd7ed558ccdull;
}

// A lit material with no maps (main, emission, detail in use): drawn by the lit program built
// without them, the same picture for fewer fetches per pixel.
bool PlainSurface(const Material& m);

inline glm::vec3 Rgb(const Color& c) {
  return {c.r, c.g, c.b};
}
inline glm::vec4 Rgba(const Color& c) {
  return {c.r, c.g, c.b, c.a};
}

// ---- GL helpers ---------------------------------------------------------------------------------

GLuint Compile(GLenum type, const char* src, const char* name);
// The lit fragment program for PlainSurface materials: the lit one with PLAIN_SURFACE defined.
std::string PlainLitFragment();
// The plain one that also paints building faces (materials marked `facade`).
std::string FacadeLitFragment();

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
  GLuint id() const { return id_; }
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
  bool still;  // its renderer has not moved for a while: its shadow is kept in the still map
  uint64_t stamp;  // who and where (renderer, transform and mesh versions): changes when it moves
};

// Which items a grouping takes: a camera's, or the shadow casters (all, the still ones kept in
// the still map, the moving ones drawn over a copy of it every frame).
enum class PassKind { Camera, Shadow, ShadowStill, ShadowMoving };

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

// The texture units the lit programs sample their maps from (0-2) and the shadow maps (3, 4).
void SetLitTextureUnits(Program& lit, Program& litPlain, Program* litFacade = nullptr);

// Points the per-instance attributes (4..8) at instance `first` of the buffer.
void SetInstanceAttributes(GLuint instanceBuffer, uint32_t first);

// Enables and points the mesh attributes (0..3: position, normal, uv, colour) of the bound vertex
// array at the bound array buffer's `Vertex`es, and makes 4..8 per instance.
void SetMeshAttributes();

// A square shadow map of `size` texels a side: 24-bit depth, linear, clamped, compared on
// sampling (a sampler2DShadow). Left bound to GL_TEXTURE_2D of the active unit.
GLuint ShadowDepthTexture(int size);

}  // namespace gfx

// ---- the renderer ------------------------------------------------------------------------------

struct RenderSystem::Impl {
  using Program = gfx::Program;
  using WarmStep = gfx::WarmStep;
  using GpuMesh = gfx::GpuMesh;
  using GpuTexture = gfx::GpuTexture;
  using Item = gfx::Item;
  using Group = gfx::Group;
  using PassKind = gfx::PassKind;
  using Instance = gfx::Instance;
  using ParticleVertex = gfx::ParticleVertex;
  using LineVertex = gfx::LineVertex;
  // litPlain: PlainSurface materials; litFacade: plain ones marked `facade`, the city's buildings
  Program lit, litPlain, litFacade, shadow, sky, particle, line, overlay;
  gfx::ProgramWarmup warmup;  // their variants compiled beside the first scene load and frame
  GLuint emptyVao = 0;
  GLuint instanceBuffer = 0;
  GLuint particleVao = 0, particleBuffer = 0;
  GLuint lineVao = 0, lineBuffer = 0;
  GLuint overlayVao = 0, overlayVbo = 0, overlayIbo = 0;
  // Two maps with one light view, both read by the camera passes: the casters that stand still,
  // drawn again only when they change or the map's place moves; and the moving ones, drawn every
  // frame into the part of the map they cover (movingRect), cleared there first.
  GLuint stillFbo = 0, stillTexture = 0;
  GLuint movingFbo = 0, movingTexture = 0;
  int shadowSize = 0;
  glm::mat4 stillLightVP{0.0f};  // the light's view of the still map
  uint64_t stillStamp = 0;       // of the still casters it holds
  glm::vec4 movingRect{1, 1, 0, 0};  // [0..1] map corners (min xy, max xy); empty: no moving map
  ShadowReceivers shadowReceivers;   // this frame's: which moving casters are drawn
  float floorY = 0;                  // [m] the lowest point of anything drawn this frame
  // The 3D view at a lower resolution: drawn here, then scaled up to the window.
  GLuint sceneFbo = 0, sceneColor = 0, sceneDepth = 0;
  glm::ivec2 sceneSize{0};
  GLuint frameFbo = 0;  // where the camera passes draw this frame (0: the window)
  bool depthPrepass = false;  // RenderSystem::depthPrepass, this frame
  float scale = 1;      // of the window's size, this frame
  double lastFrameStart = 0;  // [s] steady clock
  double frameTimeAverage = 0;  // [s]
  int framesSinceScaleChange = 0;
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
  float shadowDepthTexel = 0.0f;  // a texel's width in the map's depth units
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
  void BuildGroups(const Frustum& frustum, uint32_t layerMask, PassKind pass,
                   const glm::vec3& eye, float pixelsPerRadian = 0.0f);
  // Depth-only draws of `groups` with `viewProj` (shadow maps, the depth pre-pass).
  void DrawDepth(const glm::mat4& viewProj, bool shadowStats);
  void EnsureShadowTargets(int size);
  // Binds the target the 3D view is drawn into at `size` (the window's framebuffer at full size).
  void BindSceneTarget(glm::ivec2 size, glm::ivec2 window);
  void PresentScene(glm::ivec2 window);
  // The resolution scale of this frame, from the frame times measured so far.
  float ChooseScale(const RenderSystem::Resolution& r);
  void DrawCamera(Camera& cam, glm::ivec2 screen, const Light* sun);
  void DrawSky(const glm::mat4& viewProj, const glm::vec3& eye, const Light* sun);
  // The lit program that draws `m`, and its material uniforms and maps.
  Program& LitFor(const Material& m);
  void SetMaterial(Program& p, Material& m);
  // This frame's camera, sun, shadow and sky uniforms of a lit program.
  void SetLitFrame(Program& p, const glm::mat4& viewProj, const glm::vec3& eye, const Light* sun);
  void DrawGroups(bool transparent);
  void DrawParticles(const glm::mat4& viewProj, const Camera& cam);
  void DrawDebugLines(const glm::mat4& viewProj);
  void DrawOverlay(glm::ivec2 screen);
  void Capture(glm::ivec2 screen, double time);
  bool initialized = false;
  World* attachedTo = nullptr;  // set by AttachRenderer, so the destructor can leave it
};

}  // namespace iron
