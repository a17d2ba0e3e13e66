// game/player/hud_feedback.cpp — see hud_feedback.h.
#include "game/player/hud_feedback.h"

#include <algorithm>
#include <cmath>

#include "engine/render/camera.h"
#include "engine/ui/graphics.h"
#include "game/player/controller_switch_manager.h"
#include "kits/weapons/incoming_fire.h"
#include "kits/weapons/projectile.h"

namespace Robot {

// Subscribes once per lifetime: OnDisable leaves the handlers in place and only OnDestroy clears
// `subscribed_`, so a HUD hidden and shown again returns early instead of adding each handler
// twice.
void HudFeedback::OnEnable() {
  if (subscribed_) return;
  weapons::Projectile::Struck.Add(this, &HudFeedback::OnStruck);
  weapons::IncomingFire.Add(this, &HudFeedback::OnIncomingFire);
  if (manager) manager->HealthChanged.Add(this, &HudFeedback::ShowArmour);
  subscribed_ = true;
}

void HudFeedback::OnDisable() {
  // The HUD hides with the pause panel; a strike then is not shown, and the markers go.
  if (hitMarker) hitMarker->SetActive(false);
  if (killMarker) killMarker->SetActive(false);
  // Zeroed together with the flags, or OnUpdate would switch a half-spent marker back on once the
  // HUD returns.
  hitLeft_ = killLeft_ = 0;
  for (int s = 0; s < 4; ++s) {
    arcLeft_[s] = 0;
    if (iron::GameObject* a = Arc(s)) a->SetActive(false);
  }
}

void HudFeedback::OnDestroy() {
  // Struck is static: a reloaded scene must not reach this HUD through it.
  weapons::Projectile::Struck.Remove(this, &HudFeedback::OnStruck);
  weapons::IncomingFire.Remove(this, &HudFeedback::OnIncomingFire);
  if (manager) manager->HealthChanged.Remove(this, &HudFeedback::ShowArmour);
  subscribed_ = false;
}

// Fills in the label from the current health, so it has a number before the first HealthChanged
// arrives.
void HudFeedback::OnStart() {
  if (manager) ShowArmour(manager->healthValue);
  if (hitMarker) hitMarker->SetActive(false);
  if (killMarker) killMarker->SetActive(false);
  for (int s = 0; s < 4; ++s)
    if (iron::GameObject* a = Arc(s)) a->SetActive(false);
}

// The array order is the side numbering OnIncomingFire computes: 0 top, 1 right, 2 bottom, 3 left.
// Callers must check for null.
iron::GameObject* HudFeedback::Arc(int side) const {
  const iron::Ref<iron::GameObject>* arcs[] = {&arcTop, &arcRight, &arcBottom, &arcLeft};
  return side >= 0 && side < 4 ? arcs[side]->get() : nullptr;
}

// Only starts the arc's countdown; OnUpdate does the showing and hiding.
void HudFeedback::OnIncomingFire(const glm::vec3& from) {
  iron::Camera* cam = iron::Camera::main();
  if (!manager || !manager->activePlayer || !cam) return;
  glm::vec3 to = from - manager->activePlayer->position();
  glm::vec3 ahead = cam->transform().forward();
  // Height is dropped from both vectors, so neither a shooter on a roof nor a tilted view shifts
  // the bearing.
  to.y = ahead.y = 0;
  // A shot from straight above or below has no side, and a near-zero `ahead` could not be
  // normalized.
  if (glm::length(to) < 1e-3f || glm::length(ahead) < 1e-3f) return;
  ahead = glm::normalize(ahead);
  const glm::vec3 right(ahead.z, 0, -ahead.x);  // a quarter turn clockwise seen from above
  // 0 ahead, +90 to the right, +-180 behind, -90 to the left, as the view sees it.
  const float bearing = glm::degrees(std::atan2(glm::dot(to, right), glm::dot(to, ahead)));
  // Looking along +z with the shooter at +x, `right` is (1, 0, 0) and the bearing is 90, so side
  // 1. Exactly 45 counts as top, exactly 135 as right.
  const int side = std::abs(bearing) <= 45 ? 0 : std::abs(bearing) > 135 ? 2 : bearing > 0 ? 1 : 3;
  lastArcSide = side;
  arcLeft_[side] = arcSeconds;
}

void HudFeedback::ShowArmour(float health) {
  if (!armourText) return;
  // Whole percent, rounded down, so that the first hit already shows; never 0 while any is left.
  int percent = 0;
  // 0.999 shows 99, 0.004 shows 1, and 1.2 is capped at 100; zero, negative or non-finite health
  // shows 0. The 1e-3 keeps float error from dropping a whole percent by one.
  if (std::isfinite(health) && health > 0)
    percent = std::max(1, int(std::floor(std::min(health, 1.0f) * 100 + 1e-3f)));
  armourText->SetText(armourCaption + " " + std::to_string(percent));
}

void HudFeedback::OnStruck(const weapons::Strike& strike) {
  // Only the player's own shots: the owner is (under) the body the player controls.
  if (!manager || !manager->activePlayer || !strike.owner) return;
  // Tested in both directions, so an owner above the body in the hierarchy matches as well as one
  // below it.
  if (!strike.owner->transform().IsChildOf(*manager->activePlayer) &&
      !manager->activePlayer->IsChildOf(strike.owner->transform()))
    return;
  // A killing strike counts here too, so `hits` includes `kills`.
  ++hits;
  hitLeft_ = hitSeconds;
  if (strike.killed) {
    ++kills;
    killLeft_ = killSeconds;
  }
}

void HudFeedback::OnUpdate() {
  const float dt = iron::Time::deltaTime();
  hitLeft_ = std::max(0.0f, hitLeft_ - dt);
  killLeft_ = std::max(0.0f, killLeft_ - dt);
  // The kill mark suppresses the hit mark while both countdowns run. SetActive is called only when
  // the state has to change.
  if (hitMarker && hitMarker->activeSelf() != (hitLeft_ > 0 && killLeft_ <= 0)) hitMarker->SetActive(hitLeft_ > 0 && killLeft_ <= 0);
  if (killMarker && killMarker->activeSelf() != (killLeft_ > 0)) killMarker->SetActive(killLeft_ > 0);
  // Each side counts down by itself, so several arcs can show at once.
  for (int s = 0; s < 4; ++s) {
    arcLeft_[s] = std::max(0.0f, arcLeft_[s] - dt);
    iron::GameObject* a = Arc(s);
    if (a && a->activeSelf() != (arcLeft_[s] > 0)) a->SetActive(arcLeft_[s] > 0);
  }
}

IRON_REGISTER(HudFeedback) {
  t.Field<&HudFeedback::manager>("manager").Required();
  t.Field<&HudFeedback::armourText>("armourText");
  t.Field<&HudFeedback::armourCaption>("armourCaption");
  t.Field<&HudFeedback::hitMarker>("hitMarker");
  t.Field<&HudFeedback::killMarker>("killMarker");
  t.Field<&HudFeedback::hitSeconds>("hitSeconds");
  t.Field<&HudFeedback::killSeconds>("killSeconds");
  t.Field<&HudFeedback::hits>("hits");
  t.Field<&HudFeedback::kills>("kills");
  t.Field<&HudFeedback::arcTop>("arcTop");
  t.Field<&HudFeedback::arcRight>("arcRight");
  t.Field<&HudFeedback::arcBottom>("arcBottom");
  t.Field<&HudFeedback::arcLeft>("arcLeft");
  t.Field<&HudFeedback::arcSeconds>("arcSeconds");
  t.Field<&HudFeedback::lastArcSide>("lastArcSide");
}

}  // namespace Robot
