// kits/creature/creature_input.cpp — see creature_input.h.
#include "kits/creature/creature_input.h"

#include <cmath>

#include "engine/core/game_object.h"
#include "engine/input/input.h"
#include "engine/render/camera.h"
#include "kits/creature/creature.h"
#include "kits/creature/orbit_camera.h"

namespace creature {

IRON_REGISTER(CreatureInput) {
  t.Field<&CreatureInput::view>("view");
  t.Field<&CreatureInput::horizontalAxis>("horizontalAxis");
  t.Field<&CreatureInput::verticalAxis>("verticalAxis");
  t.Field<&CreatureInput::runButton>("runButton");
  t.Field<&CreatureInput::ascendButton>("ascendButton");
  t.Field<&CreatureInput::descendButton>("descendButton");
}

void CreatureInput::OnUpdate() {
  Creature* c = gameObject().GetComponent<Creature>();
  if (!c) return;
  using iron::Input;
  const glm::vec2 stick(Input::GetAxis(horizontalAxis), Input::GetAxis(verticalAxis));
  // The view's forward on the ground; straight down (or no view) keeps the creature's own.
  glm::vec3 ahead = c->headingForward();
  const iron::Transform* v = view.get();
  if (!v)
    if (iron::Camera* cam = iron::Camera::main()) v = &cam->transform();
  if (v) {
    const glm::vec3 f = v->forward();
    if (std::abs(f.x) + std::abs(f.z) > 1e-4f) ahead = glm::normalize(glm::vec3(f.x, 0, f.z));
    // While an orbit rig swings itself round behind the creature the stick's directions hold
    // still (a thumb held to one side would otherwise circle for ever); a turn by the player, or
    // a stick let go, takes the view's again.
    const OrbitCamera* rig = v->gameObject().GetComponentInParent<OrbitCamera>();
    const bool held = stick.x != 0 || stick.y != 0;
    if (rig && held && heldLast_ && !rig->turning()) ahead = basis_;
    basis_ = ahead;
    heldLast_ = held;
  }
  const glm::vec3 right(ahead.z, 0, -ahead.x);
  const glm::vec3 dir = right * stick.x + ahead * stick.y;
  c->SetMove({dir.x, dir.z}, Input::GetButton(runButton) || Input::GetKey("LeftShift"));
  const bool up = Input::GetButton(ascendButton) || Input::GetKey("R");
  const bool down = Input::GetButton(descendButton) || Input::GetKey("F");
  c->SetLift((up ? 1.0f : 0.0f) - (down ? 1.0f : 0.0f));
  if (Input::GetKeyDown("T")) c->ToggleFlight();
}

void CreatureInput::OnDisable() {
  if (Creature* c = gameObject().GetComponent<Creature>()) {
    c->SetMove({0, 0}, false);
    c->SetLift(0);
  }
}

}  // namespace creature
