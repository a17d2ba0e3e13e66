// engine/render/particles.h — particle effects: bursts and continuous emitters, played and
// stopped, simulated on the CPU in the component's frame step (so headless runs keep the same
// state as windowed ones, and a given seed always gives the same particles), drawn by the
// renderer as camera-facing soft quads or as small lit cubes.
//
// Emission directions are in the object's frame: Sphere all round, Hemisphere and Cone around
// local +Y (up), Point along local +Y with no spread, Box in a box of `radius` half size.
#pragma once

#include <cstdint>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <string_view>
#include <vector>

#include "engine/core/component.h"

namespace iron {

enum class ParticleShape : int32_t { Point = 0, Sphere = 1, Hemisphere = 2, Cone = 3, Box = 4 };
enum class ParticleRender : int32_t { Billboard = 0, Cube = 1 };
enum class ParticleBlend : int32_t { Alpha = 0, Additive = 1 };

struct Particle {
  glm::vec3 position;  // [m] world (or local when the system is not in world space)
  glm::vec3 velocity;  // [m/s]
  float age;           // [s]
  float lifetime;      // [s]
  float size;          // [m] at birth
  float spin;          // [deg] cube particles: rotation about their tumble axis
  glm::vec3 axis;      // tumble axis (unit)
};

class ParticleSystem : public Component {
  IRON_COMPONENT(ParticleSystem)

 public:
  ~ParticleSystem() override;

  // ---- reflected fields ----
  bool playOnAwake = true;  // Play() when the object becomes active
  bool looping = false;
  float duration = 1.0f;             // [s] one emission cycle [Limit: > 0]
  float emissionRate = 0.0f;         // [1/s] continuous emission during a cycle
  int32_t burstCount = 20;           // emitted at the start of each cycle
  glm::vec2 lifetime{0.5f, 1.0f};    // [s] min, max
  glm::vec2 speed{2.0f, 5.0f};       // [m/s] min, max
  glm::vec2 startSize{0.15f, 0.3f};  // [m] min, max
  float endSize = 0.3f;              // size at end of life, as a share of the start size
  Color startColor{1.0f, 0.85f, 0.4f, 1.0f};
  Color endColor{1.0f, 0.3f, 0.1f, 0.0f};
  float gravity = 0.0f;  // [m/s2] pull down (9.81 for debris; negative rises like smoke)
  float drag = 0.0f;     // [1/s] velocity lost per second
  ParticleShape shape = ParticleShape::Sphere;
  float radius = 0.1f;      // [m] size of the emitting volume
  float coneAngle = 25.0f;  // [deg] cone half angle
  ParticleRender renderMode = ParticleRender::Billboard;
  ParticleBlend blend = ParticleBlend::Additive;
  bool worldSpace = true;      // particles stay where they were born when the object moves
  int32_t maxParticles = 256;  // [Limit: 1..10000]
  int32_t seed = 1;
  bool destroyWhenDone = false;  // destroy the object once stopped with no particles left

  void Play();                    // restarts the cycle (burst now), reseeded
  void Stop(bool clear = false);  // stops emitting; live particles finish unless `clear`
  void Clear();                   // removes every live particle
  void Emit(int count);           // emits now, playing or not
  bool isPlaying() const { return playing_; }
  bool isAlive() const { return playing_ || !particles_.empty(); }
  int particleCount() const { return int(particles_.size()); }
  const std::vector<Particle>& particles() const { return particles_; }
  float time() const { return cycleTime_; }  // [s] into the current cycle
  // Advances by `dt` seconds (the frame step calls it with the frame's game time) [Limit: a step
  // longer than 0.25 s counts as 0.25 s].
  void Simulate(float dt);
  // Colour and size of a particle now (for drawing).
  glm::vec4 ColorOf(const Particle& p) const;
  float SizeOf(const Particle& p) const;

  static const std::vector<ParticleSystem*>& All();

  void OnEnable() override;
  void OnDisable() override;
  void OnUpdate() override;

 private:
  float Rand01();
  float RandRange(glm::vec2 range) { return range.x + (range.y - range.x) * Rand01(); }
  glm::vec3 RandUnit();
  void Unregister();
  std::vector<Particle> particles_;
  bool playing_ = false;
  float cycleTime_ = 0.0f;
  float emitDebt_ = 0.0f;
  uint64_t rng_ = 0;
  uint32_t plays_ = 0;
};

// Sets a system's fields to a ready-made look, content/particles/NAME.json: "hit" (sparks),
// "explosion", "smoke", "dust", "win" (confetti cubes), "muzzle" (a short flash). False (and one
// log line, the first time) for a name with no file or a malformed one. See particle_presets.cpp.
bool ApplyParticlePreset(ParticleSystem& system, std::string_view preset);
bool HasParticlePreset(std::string_view preset);
// A new object with a preset effect at that pose (under `parent`, or at the root), playing, that
// destroys itself when done. Null for an unknown preset.
ParticleSystem* SpawnEffect(std::string_view preset, const glm::vec3& position,
                            const glm::quat& rotation = glm::quat(1, 0, 0, 0),
                            Transform* parent = nullptr);
// A copy of a template object (with a ParticleSystem on it or its children) at that pose; every
// system in it plays and the copy destroys itself when all are done. Null without a system.
ParticleSystem* SpawnEffect(const GameObject& effectTemplate, const glm::vec3& position,
                            const glm::quat& rotation = glm::quat(1, 0, 0, 0),
                            Transform* parent = nullptr);

}  // namespace iron

IRON_ENUM(iron::ParticleShape, {"Point", 0}, {"Sphere", 1}, {"Hemisphere", 2}, {"Cone", 3},
          {"Box", 4});
IRON_ENUM(iron::ParticleRender, {"Billboard", 0}, {"Cube", 1});
IRON_ENUM(iron::ParticleBlend, {"Alpha", 0}, {"Additive", 1});
