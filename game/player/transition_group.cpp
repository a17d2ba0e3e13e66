/*
 * Builds a grid of transition objects under this one: a row per robot form, and in it a copy of
 * the template per vehicle form, each dressed with both models. Check stops the build when a
 * required field is missing. OnCreate then gathers the vehicle forms once and walks the robots
 * against them, using FormModel to find what each form shows. A form without a model is logged and
 * skipped, while the others are still built.
 */
#include "game/player/transition_group.h"

#include <vector>

#include "engine/anim/animator.h"
#include "engine/core/log.h"
#include "engine/render/model.h"

namespace Robot {
namespace {

// The model a form shows: its own, or the first one under it.
const iron::Model* FormModel(const iron::GameObject& form) {
  return form.GetComponentInChildren<iron::Model>(true);
}

}  // namespace

bool TransitionGroup::Check() const {
  // The chain stops at the first gap, so several missing fields are reported one load at a time.
  const char* missing = !transition ? "transition"
                        : code.empty() ? "code"
                        : animation.empty() ? "animation"
                        : !robots ? "robots"
                        : !vehicles ? "vehicles"
                        : nullptr;
  if (missing) {
    iron::Log::Error("TransitionGroup on '", gameObject().Path(), "': field '", missing,
                     "' is required; no transition objects built");
    return false;
  }
  return true;
}

void TransitionGroup::OnCreate() {
  if (!Check()) return;
  std::vector<const iron::GameObject*> shells;
  // Looks at the object itself, not below it: a plain holder whose children carry the models takes
  // the other branch.
  if (vehicles->GetComponent<iron::Model>()) {
    shells.push_back(vehicles.get());
  } else {
    for (const iron::Transform* t : vehicles->transform().children()) shells.push_back(&t->gameObject());
  }

  const std::vector<iron::Transform*>& robotForms = robots->transform().children();
  // k and j are child positions, so a skipped form leaves a gap instead of shifting later names:
  // if form 1 has no model, the rows are "Row 0" and "Row 2".
  for (size_t k = 0; k < robotForms.size(); ++k) {
    const iron::Model* robotModel = FormModel(robotForms[k]->gameObject());
    if (!robotModel) {
      iron::Log::Error("TransitionGroup on '", gameObject().Path(), "': field 'robots': '",
                       robotForms[k]->gameObject().Path(), "' has no Model");
      continue;
    }
    iron::GameObject* row = world().CreateObject("Row " + std::to_string(k), &transform());
    for (size_t j = 0; j < shells.size(); ++j) {
      const iron::Model* shellModel = FormModel(*shells[j]);
      if (!shellModel) {
        iron::Log::Error("TransitionGroup on '", gameObject().Path(), "': field 'vehicles': '",
                         shells[j]->Path(), "' has no Model");
        continue;
      }
      iron::GameObject* copy = world().Instantiate(*transition, &row->transform());
      // For code "RC", robot 1 and vehicle 2 this gives "RC 1 2" under "Row 1".
      copy->SetName(code + " " + std::to_string(k) + " " + std::to_string(j));
      if (auto* m = copy->GetComponent<iron::Model>()) m->model = robotModel->model;
      if (auto* a = copy->GetComponent<iron::Animator>()) {
        a->controller = animation;
        a->eventArgs = {"code=" + code};
      }
      iron::GameObject* shell = world().CreateObject("Shell", &copy->transform());
      auto* sm = shell->AddComponent<iron::Model>();
      sm->model = shellModel->model;
      sm->paint = shellModel->paint;
    }
  }
}

IRON_REGISTER(TransitionGroup) {
  // The same five fields that Check requires; a new required one belongs in both places.
  t.Field<&TransitionGroup::transition>("transition");
  t.Field<&TransitionGroup::code>("code");
  t.Field<&TransitionGroup::animation>("animation");
  t.Field<&TransitionGroup::robots>("robots");
  t.Field<&TransitionGroup::vehicles>("vehicles");
}

}  // namespace Robot
