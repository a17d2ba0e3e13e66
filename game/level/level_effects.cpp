/*
 * Four scene components that work without calling one another. Collection reacts to a trigger
 * contact, Waypoint and PickupLayout do their work once at start, and SlowMotionEffect runs every
 * frame. SlowMotionEffect drives the global time scale, so it measures the climb back in unscaled
 * time. PickupLayout reads Utils::selectedlevel, which must already hold the level being played
 * when it starts.
 */
#include "game/level/level_effects.h"

#include <algorithm>
#include <string>

#include "engine/input/input.h"
#include "engine/physics/rigidbody.h"
#include "engine/render/camera.h"
#include "engine/render/mesh_renderer.h"
#include "game/frontend/audio_manager.h"
#include "game/progress/utils.h"

namespace Robot {

void Collection::OnTriggerEnter(iron::Component& other) {
  if (other.gameObject().tag() != kPlayerTag) return;
  if (AudioManager::instance) AudioManager::instance->OnCollected();
  // Switched off rather than destroyed: the object stays in the scene, and its children vanish
  // with it.
  gameObject().SetActive(false);
}

void SlowMotionEffect::OnStart() {
  if (auto* body = gameObject().GetComponent<iron::Rigidbody>()) body->SetVelocity({0, 0, kLaunchSpeed});
}

void SlowMotionEffect::OnUpdate() {
  if (isslow) {
    // With a length of 2, climbing from 0.1 to 1 takes 0.9 x 2 = 1.8 s of real time; scaled time
    // would stretch that.
    float scale = iron::Time::timeScale();
    // A length of zero or less would divide by zero: normal speed comes back at once instead.
    scale = slowMotionlength > 0 ? scale + iron::Time::unscaledDeltaTime() / slowMotionlength : 1.0f;
    iron::Time::SetTimeScale(std::clamp(scale, 0.0f, 1.0f));
  }
  iron::Camera* cam = iron::Camera::main();
  if (cam) cam->transform().LookAt(transform().position());
  // Comes after LookAt so that the viewpoint's own rotation holds for this frame; from the next
  // one the camera turns to the object again.
  if (iron::Input::GetKeyDown(kKey)) {
    if (cam && campos) cam->transform().SetPositionAndRotation(campos->position(), campos->rotation());
    DoSlowMotion();
  }
}

void SlowMotionEffect::DoSlowMotion() {
  isslow = true;
  const float scale = std::clamp(slowValue, 0.0f, 1.0f);
  iron::Time::SetTimeScale(scale);
  // The step follows the slow rate; a rate of 0 (time stopped) keeps the step it had.
  const float step = scale * kStepPerScale;
  // A rate of 0.1 gives a step of 0.1 x 0.2 = 0.02 s.
  if (step > 0) iron::Time::SetFixedDeltaTime(std::min(step, 1.0f));
}

void Waypoint::OnStart() {
  if (auto* mesh = gameObject().GetComponent<iron::MeshRenderer>()) mesh->SetEnabled(false);
}

void PickupLayout::OnStart() {
  if (!levels || !pickup) return;
  iron::Transform* level = levels->transform().Find("Level " + std::to_string(Utils::selectedlevel));
  iron::Transform* start = level ? level->Find("PlayerPos") : nullptr;
  // If either name is not found, no pickups are placed.
  if (!start) return;
  const glm::vec3 ahead = start->rotation() * glm::vec3(0, 0, 1);
  // A negative perLevel places none, and 20 is cut to 16.
  const int count = std::clamp(perLevel, 0, 16);
  for (int k = 0; k < count; ++k) {
    // With the defaults the pickups lie 10, 17, 24 and 31 m ahead, each 1.2 m above the start.
    const glm::vec3 p = start->position() + ahead * (firstDistance + spacing * k) + glm::vec3(0, height, 0);
    iron::GameObject* copy = iron::Instantiate(*pickup, &transform());
    copy->transform().SetPosition(p);
    copy->SetName("Pickup " + std::to_string(k + 1));
  }
}

IRON_REGISTER(Collection) {}

IRON_REGISTER(SlowMotionEffect) {
  t.Field<&SlowMotionEffect::slowValue>("slowValue");
  t.Field<&SlowMotionEffect::slowMotionlength>("slowMotionlength");
  t.Field<&SlowMotionEffect::campos>("campos");
  t.Field<&SlowMotionEffect::isslow>("isslow");
  t.Op<&SlowMotionEffect::DoSlowMotion>("DoSlowMotion");
}

IRON_REGISTER(Waypoint) {}

IRON_REGISTER(PickupLayout) {
  t.Field<&PickupLayout::levels>("levels");
  t.Field<&PickupLayout::pickup>("pickup");
  t.Field<&PickupLayout::perLevel>("perLevel");
  t.Field<&PickupLayout::firstDistance>("firstDistance");
  t.Field<&PickupLayout::spacing>("spacing");
  t.Field<&PickupLayout::height>("height");
}

}  // namespace Robot
