// game/player/hud_feedback.cpp — see hud_feedback.h.
#include "game/player/hud_feedback.h"

#include <algorithm>
#include <cmath>

#include "engine/ui/graphics.h"
#include "game/player/controller_switch_manager.h"
#include "kits/weapons/projectile.h"

namespace Robot {

void HudFeedback::OnEnable() {
  if (subscribed_) return;
  weapons::Projectile::Struck.Add(this, &HudFeedback::OnStruck);
  if (manager) manager->HealthChanged.Add(this, &HudFeedback::ShowArmour);
  subscribed_ = true;
}

void HudFeedback::OnDisable() {
  // The HUD hides with the pause panel; a strike then is not shown, and the markers go.
  if (hitMarker) hitMarker->SetActive(false);
  if (killMarker) killMarker->SetActive(false);
  hitLeft_ = killLeft_ = 0;
}

void HudFeedback::OnDestroy() {
  // Struck is static: a reloaded scene must not reach this HUD through it.
  weapons::Projectile::Struck.Remove(this, &HudFeedback::OnStruck);
  if (manager) manager->HealthChanged.Remove(this, &HudFeedback::ShowArmour);
  subscribed_ = false;
}

void HudFeedback::OnStart() {
  if (manager) ShowArmour(manager->healthValue);
  if (hitMarker) hitMarker->SetActive(false);
  if (killMarker) killMarker->SetActive(false);
}

void HudFeedback::ShowArmour(float health) {
  if (!armourText) return;
  // Whole percent, rounded down, so that the first hit already shows; never 0 while any is left.
  int percent = 0;
  if (std::isfinite(health) && health > 0)
    percent = std::max(1, int(std::floor(std::min(health, 1.0f) * 100 + 1e-3f)));
  armourText->SetText(armourCaption + " " + std::to_string(percent));
}

void HudFeedback::OnStruck(const weapons::Strike& strike) {
  // Only the player's own shots: the owner is (under) the body the player controls.
  if (!manager || !manager->activePlayer || !strike.owner) return;
  if (!strike.owner->transform().IsChildOf(*manager->activePlayer) &&
      !manager->activePlayer->IsChildOf(strike.owner->transform()))
    return;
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
  if (hitMarker && hitMarker->activeSelf() != (hitLeft_ > 0 && killLeft_ <= 0)) hitMarker->SetActive(hitLeft_ > 0 && killLeft_ <= 0);
  if (killMarker && killMarker->activeSelf() != (killLeft_ > 0)) killMarker->SetActive(killLeft_ > 0);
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
}

}  // namespace Robot
