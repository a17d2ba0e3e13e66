// game/player/aim_assist.cpp — see aim_assist.h.
#include "game/player/aim_assist.h"

#include <algorithm>
#include <cmath>

#include "engine/physics/collider.h"
#include "engine/physics/physics.h"
#include "engine/render/camera.h"
#include "engine/ui/graphics.h"
#include "engine/ui/layout.h"
#include "engine/ui/ui_system.h"
#include "game/player/controller_switch_manager.h"
#include "game/progress/utils.h"
#include "kits/weapons/launcher.h"

namespace Robot {
namespace {

constexpr const char* kEnemyTag = "Enemy";
// The overlap sphere is centred on the body but `range` is measured from a muzzle, so the sphere
// is widened by this much. With range 70 it searches 75 m, which keeps an enemy 70 m from a muzzle
// 5 m ahead of the body.
constexpr float kGunReachFromBody = 5.0f;  // [m] a muzzle lies at most this far from its body's origin

float AngleBetween(const glm::vec3& a, const glm::vec3& b) {  // [deg], both unit
  // Rounding can push the dot product of two unit vectors just past 1, where acos gives NaN, hence
  // the clamp.
  return glm::degrees(std::acos(std::clamp(glm::dot(a, b), -1.0f, 1.0f)));
}

glm::vec3 Flat(glm::vec3 v) {
  v.y = 0;
  const float l = glm::length(v);
  // A nearly vertical vector has no heading and gives exactly zero, which FindTarget tests for.
  return l > 1e-4f ? v / l : glm::vec3(0);
}

}  // namespace

void AimAssist::OnCreate() {
  if (!manager) manager = gameObject().GetComponent<ControllerSwitchManager>();
}

// Overwrites whatever value the scene gave `assist`.
void AimAssist::OnEnable() { assist = Utils::GetAimAssist(); }

void AimAssist::CollectGuns(iron::GameObject& body) {
  // Back to the form's own line before they are left: a form taken up again starts unaimed.
  for (Gun& g : guns_)
    if (g.muzzle) g.muzzle->SetLocalRotation(g.rest);
  guns_.clear();
  body_ = &body;
  std::vector<weapons::Launcher*> launchers;
  body.GetComponentsInChildren<weapons::Launcher>(launchers);
  for (weapons::Launcher* l : launchers) {
    // A launcher without a muzzle of its own is aimed by turning its own transform.
    iron::Transform* muzzle = l->muzzle ? l->muzzle.get() : &l->transform();
    // Each muzzle's rest orientation is learnt once, the first time its form is taken up.
    auto known = std::find_if(rests_.begin(), rests_.end(), [&](const auto& r) { return r.first == muzzle; });
    if (known == rests_.end()) known = rests_.insert(rests_.end(), {muzzle, muzzle->localRotation()});
    guns_.push_back({l, muzzle, known->second});
  }
}

// Gives each enemy in `enemies_` a score and keeps the lowest that is in clear sight. `line` must
// be of unit length; `aimAt` and `found` are written only when the result is true.
bool AimAssist::FindTarget(const glm::vec3& from, const glm::vec3& line, bool flying, glm::vec3* aimAt,
                           iron::GameObject** found) {
  const glm::vec3 heading = Flat(line);
  float best = 1e9f;
  for (iron::Collider* c : enemies_) {
    if (!c) continue;
    iron::GameObject& enemy = c->gameObject();
    glm::vec3 lo, hi;
    if (!c->GetWorldBounds(lo, hi)) continue;
    const glm::vec3 p = (lo + hi) * 0.5f;
    const glm::vec3 to = p - from;
    const float distance = glm::length(to);
    // The lower bound also keeps the division below away from a zero length.
    if (distance < 0.5f || distance > range) continue;
    const glm::vec3 dir = to / distance;
    float off = AngleBetween(dir, line);
    if (flying && off > coneDegrees && heading != glm::vec3(0)) {
      // Below a flyer on its heading: as good as on its line, down to downDegrees.
      const float below = glm::degrees(std::asin(std::clamp(-dir.y, -1.0f, 1.0f)));
      const glm::vec3 flat = Flat(dir);
      const float bearing = flat == glm::vec3(0) ? 0.0f : AngleBetween(flat, heading);
      // Halving the bearing fits the doubled limit to the cone test below: with a 6 degree cone,
      // an enemy 40 degrees down and 12 degrees to the side gets off = 6 and still passes, however
      // steep it is.
      if (below > 0 && below <= downDegrees && bearing <= coneDegrees * 2) off = bearing * 0.5f;
    }
    if (off > coneDegrees) continue;
    // Nearer the line first; of two on it, the nearer one.
    const float score = off + distance * 0.02f;
    // Fifty metres weigh as much as one degree: 1 degree off at 60 m scores 2.2 and beats 3
    // degrees off at 10 m, which scores 3.2. Testing this before the raycast spares a ray for
    // enemies that could not win.
    if (score >= best) continue;
    // Never through a building: the first thing the ray meets must be this enemy.
    iron::RaycastHit hit;
    // Roots are compared so that a hit on another collider of the same enemy counts as seeing it.
    // A ray that meets nothing also counts as clear.
    if (iron::Physics::Raycast(from, dir, &hit, distance + 0.5f, iron::kDefaultRaycastLayers,
                               iron::QueryTriggers::Ignore) &&
        hit.collider->gameObject().transform().root() != enemy.transform().root())
      continue;
    best = score;
    *aimAt = p;
    *found = &enemy;
  }
  return best < 1e9f;
}

void AimAssist::PlaceCrosshair(const glm::vec3& world) {
  if (!crosshair) return;
  iron::Camera* cam = iron::Camera::main();
  iron::ui::UiSystem* ui = iron::ui::UiSystem::current();
  iron::Transform* parent = crosshair->transform().parent();
  iron::ui::Rect area;
  if (!cam || !ui || !parent || !ui->RectOf(parent->gameObject(), &area)) return;
  const glm::vec3 s = cam->WorldToScreenPoint(world);
  // A point behind or almost at the camera has no usable screen position, so the crosshair is
  // hidden.
  const bool shown = s.z > 0.1f;
  crosshair->gameObject().SetActive(shown);
  if (!shown) return;
  const float scale = crosshair->canvasScale() > 0 ? crosshair->canvasScale() : 1.0f;
  crosshair->anchorMin = crosshair->anchorMax = {0, 0};
  // With both anchors at the parent's origin, this is the offset from there in canvas units:
  // screen x 900, parent x 100 and scale 2 give 400.
  crosshair->anchoredPosition = (glm::vec2(s.x, s.y) - glm::vec2(area.x, area.y)) / scale;
  if (crosshairImage) crosshairImage->color = locked ? lockColor : freeColor;
}

void AimAssist::OnLateUpdate() {
  iron::Transform* active = manager ? manager->activePlayer.get() : nullptr;
  const bool switching = manager && manager->isswith;
  if (!active || switching || !active->gameObject().activeInHierarchy()) {
    locked = false;
    target = nullptr;
    if (crosshair) crosshair->gameObject().SetActive(false);
    return;
  }
  // Guns are gathered again only when the body changes, and never during a switch, which returns
  // above.
  if (&active->gameObject() != body_) CollectGuns(active->gameObject());
  const PlayerStates form = manager->currPlayrState;
  const bool flying = form == PlayerStates::FlyingCar || form == PlayerStates::Dragon;

  locked = false;
  target = nullptr;
  // One look round the body for enemies serves every gun of it this frame.
  enemies_.clear();
  if (assist && strength > 0 && !guns_.empty()) {
    const float reach = range + kGunReachFromBody;
    const int n = iron::Physics::OverlapSphere(active->position(), reach, overlap_, iron::kDefaultRaycastLayers,
                                               iron::QueryTriggers::Ignore);
    for (int i = 0; i < n; ++i)
      if (overlap_[i] && overlap_[i]->gameObject().CompareTag(kEnemyTag)) enemies_.push_back(overlap_[i]);
  }
  glm::vec3 mark(0);
  bool marked = false;
  for (Gun& g : guns_) {
    if (!g.muzzle) continue;
    // The rest orientation must be back before `line` is read; otherwise last frame's turn would
    // become the new line and the cone would follow the enemy.
    g.muzzle->SetLocalRotation(g.rest);
    const glm::vec3 from = g.muzzle->position();
    const glm::vec3 line = glm::normalize(g.muzzle->forward());
    glm::vec3 at;
    iron::GameObject* enemy = nullptr;
    if (assist && strength > 0 && FindTarget(from, line, flying, &at, &enemy)) {
      const glm::vec3 want = glm::normalize(at - from);
      const glm::vec3 dir = glm::normalize(glm::mix(line, want, std::clamp(strength, 0.0f, 1.0f)));
      g.muzzle->SetRotation(iron::LookRotation(dir));
      locked = true;
      target = enemy;
      // A locked gun replaces any earlier mark, so with several locks the last gun decides both
      // `mark` and `target`. A free gun marks only if nothing has yet, and missile racks without a
      // lock never do.
      mark = at;
      marked = true;
    } else if (!marked && !g.launcher->isMissile) {
      // Where the gun's own line meets the street, a wall or a body, else its reach.
      iron::RaycastHit hit;
      const bool met = iron::Physics::Raycast(from, line, &hit, range, iron::kDefaultRaycastLayers,
                                              iron::QueryTriggers::Ignore);
      mark = met ? hit.point : from + line * range;
      marked = true;
    }
  }
  if (marked) PlaceCrosshair(mark);
  else if (crosshair) crosshair->gameObject().SetActive(false);
}

// `locked` and `target` are registered too, but each late update rewrites them, so a value set
// from outside does not last.
IRON_REGISTER(AimAssist) {
  t.Field<&AimAssist::assist>("assist");
  t.Field<&AimAssist::strength>("strength");
  t.Field<&AimAssist::coneDegrees>("coneDegrees");
  t.Field<&AimAssist::downDegrees>("downDegrees");
  t.Field<&AimAssist::range>("range");
  t.Field<&AimAssist::manager>("manager");
  t.Field<&AimAssist::crosshair>("crosshair");
  t.Field<&AimAssist::crosshairImage>("crosshairImage");
  t.Field<&AimAssist::freeColor>("freeColor");
  t.Field<&AimAssist::lockColor>("lockColor");
  t.Field<&AimAssist::locked>("locked");
  t.Field<&AimAssist::target>("target");
}

}  // namespace Robot
