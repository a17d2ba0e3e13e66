/*
 * Simulates particle effects on the CPU and spawns them as objects. Play seeds the random state
 * and emits the burst, Simulate emits over time and moves what is alive, and ColorOf and SizeOf
 * derive the look from a particle's age. Enabled systems are listed in one shared registry, which
 * All exposes. The SpawnEffect functions create an effect's object and arrange for its removal
 * when it ends.
 */
#include "engine/render/particles.h"

#include <algorithm>
#include <cmath>
#include <glm/gtc/constants.hpp>

#include "engine/core/game_object.h"
#include "engine/core/transform.h"
#include "engine/core/world.h"

namespace iron {
namespace {

// Upper bound on one system's particles, whatever its maxParticles asks for.
constexpr int kParticleHardLimit = 10000;
constexpr float kMaxSimulateStep = 0.25f;  // [s]

// The list does not own its systems; each one takes itself out when disabled or destroyed.
std::vector<ParticleSystem*>& Live() {
  static std::vector<ParticleSystem*> live;
  return live;
}

// Destroys a spawned effect's object once none of its systems has anything left to show.
class EffectLifetime : public Component {
  IRON_COMPONENT(EffectLifetime)

 public:
  void OnUpdate() override {
    std::vector<ParticleSystem*> systems;
    gameObject().GetComponentsInChildren(systems);
    // One living system keeps the whole object, so a short flash does not cut off slower smoke
    // beside it.
    for (ParticleSystem* s : systems)
      if (s->isAlive()) return;
    world().Destroy(&gameObject());
  }
};

}  // namespace

IRON_REGISTER(EffectLifetime) {}

IRON_REGISTER(ParticleSystem) {
  t.Field<&ParticleSystem::playOnAwake>("playOnAwake");
  t.Field<&ParticleSystem::looping>("looping");
  t.Field<&ParticleSystem::duration>("duration");
  t.Field<&ParticleSystem::emissionRate>("emissionRate");
  t.Field<&ParticleSystem::burstCount>("burstCount");
  t.Field<&ParticleSystem::lifetime>("lifetime");
  t.Field<&ParticleSystem::speed>("speed");
  t.Field<&ParticleSystem::startSize>("startSize");
  t.Field<&ParticleSystem::endSize>("endSize");
  t.Field<&ParticleSystem::startColor>("startColor");
  t.Field<&ParticleSystem::endColor>("endColor");
  t.Field<&ParticleSystem::gravity>("gravity");
  t.Field<&ParticleSystem::drag>("drag");
  t.Field<&ParticleSystem::shape>("shape");
  t.Field<&ParticleSystem::radius>("radius");
  t.Field<&ParticleSystem::coneAngle>("coneAngle");
  t.Field<&ParticleSystem::renderMode>("renderMode");
  t.Field<&ParticleSystem::blend>("blend");
  t.Field<&ParticleSystem::worldSpace>("worldSpace");
  t.Field<&ParticleSystem::maxParticles>("maxParticles");
  t.Field<&ParticleSystem::seed>("seed");
  t.Field<&ParticleSystem::destroyWhenDone>("destroyWhenDone");
  t.Op<&ParticleSystem::Play>("Play");
  t.Op<&ParticleSystem::Stop>("Stop");
  t.Op<&ParticleSystem::Clear>("Clear");
  t.Op<&ParticleSystem::Emit>("Emit");
}

ParticleSystem::~ParticleSystem() {
  Unregister();
}

const std::vector<ParticleSystem*>& ParticleSystem::All() {
  return Live();
}

void ParticleSystem::OnEnable() {
  auto& live = Live();
  // The search keeps a system from being listed twice. One that was disabled while playing resumes
  // where it was, without a second burst.
  if (std::find(live.begin(), live.end(), this) == live.end()) live.push_back(this);
  if (playOnAwake && !playing_) Play();
}

void ParticleSystem::OnDisable() {
  Unregister();
}

void ParticleSystem::Unregister() {
  auto& live = Live();
  live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

void ParticleSystem::OnUpdate() {
  Simulate(Time::deltaTime());
  if (destroyWhenDone && !isAlive()) world().Destroy(&gameObject());
}

// The top 24 bits' worth of range fits a float exactly, so the largest result is 0xFFFFFF /
// 0x1000000, just below 1, and 1 itself is not returned.
float ParticleSystem::Rand01() {
  // PCG-style 64-bit LCG with an xorshift output: fast, and the same on every machine.
  rng_ = rng_ * 6364136223846793005ull + 1442695040888963407ull;
  const uint32_t x = uint32_t((rng_ >> 18) ^ rng_) >> 5 ^ uint32_t(rng_ >> 59);
  return float(x & 0xFFFFFF) / float(0x1000000);
}

// Uniform over the sphere: equal slices of height have equal area, so the height is drawn evenly
// and then an angle around it. The max guards the root against rounding below zero.
glm::vec3 ParticleSystem::RandUnit() {
  const float z = Rand01() * 2.0f - 1.0f;
  const float a = Rand01() * glm::two_pi<float>();
  const float r = std::sqrt(std::max(0.0f, 1.0f - z * z));
  return {r * std::cos(a), z, r * std::sin(a)};
}

// Restarts the cycle but leaves living particles alone. The play count goes into the seed, so
// repeated plays differ from one another while the same seed and count give the same sequence.
void ParticleSystem::Play() {
  rng_ =
      uint64_t(uint32_t(seed)) * 0x9E3779B97F4A7C15ull + uint64_t(++plays_) * 0xD1B54A32D192ED03ull;
  playing_ = true;
  cycleTime_ = 0.0f;
  emitDebt_ = 0.0f;
  Emit(burstCount);
}

void ParticleSystem::Stop(bool clear) {
  playing_ = false;
  if (clear) Clear();
}

void ParticleSystem::Clear() {
  particles_.clear();
}

// Adds up to `count` particles and drops what exceeds the cap: with a cap of 100 and 90 alive,
// Emit(30) adds 10.
void ParticleSystem::Emit(int count) {
  if (count <= 0) return;
  // A zero state is taken as not seeded yet, as when Emit comes before Play. The + 1 keeps the
  // state from staying zero when the seed is 0.
  if (rng_ == 0) rng_ = uint64_t(uint32_t(seed)) * 0x9E3779B97F4A7C15ull + 1;
  const int cap = std::clamp(int(maxParticles), 1, kParticleHardLimit);
  const Transform& t = transform();
  // In world space the object's pose is baked in at birth, so particles stay behind when it moves.
  // Otherwise they are kept in the object's own frame.
  const glm::quat rot = worldSpace ? t.rotation() : glm::quat(1, 0, 0, 0);
  const glm::vec3 origin = worldSpace ? t.position() : glm::vec3(0.0f);
  for (int i = 0; i < count && int(particles_.size()) < cap; ++i) {
    glm::vec3 dir(0, 1, 0), offset(0.0f);
    switch (shape) {
      case ParticleShape::Point:
        break;
      case ParticleShape::Sphere:
        dir = RandUnit();
        offset = dir * radius * Rand01();
        break;
      case ParticleShape::Hemisphere:
        dir = RandUnit();
        dir.y = std::abs(dir.y);
        offset = dir * radius * Rand01();
        break;
      case ParticleShape::Cone: {
        // Uniform over the cap of the cone around +Y.
        const float cosMax = std::cos(glm::radians(std::clamp(coneAngle, 0.0f, 180.0f)));
        // coneAngle is measured from the axis to the side. At 60 degrees cosMax is 0.5, so a draw
        // of 0.5 gives c = 0.75, about 41 degrees off the axis.
        const float c = 1.0f - Rand01() * (1.0f - cosMax);
        const float s = std::sqrt(std::max(0.0f, 1.0f - c * c));
        const float a = Rand01() * glm::two_pi<float>();
        dir = {s * std::cos(a), c, s * std::sin(a)};
        // Reuses the angle of the direction, so particles start on a disc and fly outward from its
        // centre.
        offset = glm::vec3(std::cos(a), 0, std::sin(a)) * radius * Rand01();
        break;
      }
      case ParticleShape::Box:
        offset = (glm::vec3(Rand01(), Rand01(), Rand01()) * 2.0f - 1.0f) * radius;
        dir = RandUnit();
        break;
    }
    Particle p;
    p.position = origin + rot * offset;
    p.velocity = rot * dir * RandRange(speed);
    p.age = 0.0f;
    // The floor keeps the divisions by lifetime in ColorOf and SizeOf away from zero.
    p.lifetime = std::max(1e-3f, RandRange(lifetime));
    p.size = std::max(0.0f, RandRange(startSize));
    p.spin = Rand01() * 360.0f;
    p.axis = RandUnit();
    particles_.push_back(p);
  }
}

void ParticleSystem::Simulate(float dt) {
  // Written as a negation so that NaN is turned away along with zero and negative steps.
  if (!(dt > 0.0f)) return;
  // A frame longer than this (a hitch, a huge time scale) advances the effect by this much only:
  // emission walks the frame cycle by cycle, and an unbounded step would walk without end.
  dt = std::min(dt, kMaxSimulateStep);
  // Stage 1: emission for this slice of the cycle.
  if (playing_) {
    // The floor ensures each pass makes progress even with duration 0; a 0.25 s step then covers
    // about 250 cycles.
    const float cycle = std::max(1e-3f, duration);
    float remaining = dt;
    while (playing_ && remaining > 0.0f) {
      // Stops at the cycle's end so that a looping burst falls in between: with duration 1,
      // cycleTime_ 0.9 and dt 0.25 the steps are 0.1 and 0.15.
      const float step = std::min(remaining, cycle - cycleTime_);
      emitDebt_ += emissionRate * step;
      // Whole particles are emitted and the fraction is carried over: at rate 10 a step of 0.25
      // owes 2.5, so 2 appear now and 3 after the next such step.
      const int n = int(emitDebt_);
      emitDebt_ -= float(n);
      Emit(n);
      cycleTime_ += step;
      remaining -= step;
      if (cycleTime_ >= cycle - 1e-6f) {
        if (looping) {
          cycleTime_ = 0.0f;
          Emit(burstCount);
        } else {
          playing_ = false;
        }
      }
    }
  }
  // Stage 2: age, forces, motion; the dead leave (order kept, so drawing is stable).
  const float damping = 1.0f / (1.0f + std::max(0.0f, drag) * dt);
  // `live` is the write position and cannot pass `i`, so survivors move down without overwriting a
  // particle still to be read.
  size_t live = 0;
  for (size_t i = 0; i < particles_.size(); ++i) {
    Particle p = particles_[i];
    // Particles emitted in stage 1 age by the full step too, so one whose lifetime is no longer
    // than dt is gone before it is seen.
    p.age += dt;
    if (p.age >= p.lifetime) continue;
    p.velocity.y -= gravity * dt;
    // Dividing by 1 + drag * dt slows a particle without ever reversing it: drag 4 over 0.25 s
    // halves the velocity.
    p.velocity *= damping;
    p.position += p.velocity * dt;
    p.spin += 180.0f * dt;
    particles_[live++] = p;
  }
  particles_.resize(live);
}

glm::vec4 ParticleSystem::ColorOf(const Particle& p) const {
  const float k = std::clamp(p.age / p.lifetime, 0.0f, 1.0f);
  const glm::vec4 a{startColor.r, startColor.g, startColor.b, startColor.a};
  const glm::vec4 b{endColor.r, endColor.g, endColor.b, endColor.a};
  return glm::mix(a, b, k);
}

// endSize is a factor on the starting size, not a size: with size 2 and endSize 0.5, a particle
// halfway through its life measures 1.5.
float ParticleSystem::SizeOf(const Particle& p) const {
  const float k = std::clamp(p.age / p.lifetime, 0.0f, 1.0f);
  return p.size * (1.0f + (endSize - 1.0f) * k);
}

ParticleSystem* SpawnEffect(std::string_view preset, const glm::vec3& position,
                            const glm::quat& rotation, Transform* parent) {
  if (!HasParticlePreset(preset)) return nullptr;
  World& w = World::Current();
  GameObject* o = w.CreateObject(std::string("Effect ") + std::string(preset), parent);
  o->transform().SetPositionAndRotation(position, rotation);
  auto* s = o->AddComponent<ParticleSystem>();
  s->Stop(true);  // it played its defaults on activation
  // Keeps a finished effect from starting over when its object is enabled again.
  s->playOnAwake = false;
  ApplyParticlePreset(*s, preset);
  // A looping effect is not removed automatically; whoever spawned it has to destroy it.
  s->destroyWhenDone = !s->looping;
  s->Play();
  return s;
}

ParticleSystem* SpawnEffect(const GameObject& effectTemplate, const glm::vec3& position,
                            const glm::quat& rotation, Transform* parent) {
  World& w = World::Current();
  GameObject* o = w.Instantiate(effectTemplate, position, rotation, parent);
  if (!o) return nullptr;
  std::vector<ParticleSystem*> systems;
  o->GetComponentsInChildren(systems);
  // A template without a particle system would leave an object that shows nothing, so the new
  // instance is destroyed again.
  if (systems.empty()) {
    w.Destroy(o);
    return nullptr;
  }
  // Systems that began on activation are left running; a second Play would emit their burst twice.
  for (ParticleSystem* s : systems)
    if (!s->isPlaying()) s->Play();
  o->AddComponent<EffectLifetime>();
  return systems.front();
}

}  // namespace iron
