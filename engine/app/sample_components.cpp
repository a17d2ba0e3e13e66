// Two small components for the engine's sample scene and its scenario: a lamp that blinks on a
// repeating call, and a mover that travels until told to stop.
#include "engine/core/world.h"

namespace iron {
namespace {

class Blinker : public Component {
  IRON_COMPONENT(Blinker)
 public:
  float interval = 0.5f;  // [s] between toggles
  int toggles = 0;
  void OnStart() override { InvokeRepeating("Toggle", interval, interval); }
  void Toggle() {
    if (Transform* lamp = transform().Find("Lamp")) lamp->gameObject().SetActive(!lamp->gameObject().activeSelf());
    ++toggles;
  }
};
IRON_REGISTER(Blinker) {
  t.Field<&Blinker::interval>("interval");
  t.Field<&Blinker::toggles>("toggles");
  t.Op<&Blinker::Toggle>("Toggle");
}

class Mover : public Component {
  IRON_COMPONENT(Mover)
 public:
  glm::vec3 velocity{0};  // [m/s]
  void OnUpdate() override { transform().Translate(velocity * Time::deltaTime(), true); }
  void Stop() { velocity = glm::vec3(0); }
  void Speed(float metresPerSecond) { velocity = glm::normalize(velocity + glm::vec3(1e-6f, 0, 0)) * metresPerSecond; }
};
IRON_REGISTER(Mover) {
  t.Field<&Mover::velocity>("velocity");
  t.Op<&Mover::Stop>("Stop");
  t.Op<&Mover::Speed>("Speed");
}

}  // namespace
}  // namespace iron
