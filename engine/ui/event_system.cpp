/*
 * Keeps one shared record of the selected object, the event being delivered and the pointers held
 * over the UI, built on first use and reached through the static functions.
 */
#include "engine/ui/event_system.h"

#include <algorithm>
#include <vector>

namespace iron::ui {
namespace {

struct State {
  Ref<GameObject> selected;
  const PointerEventData* current = nullptr;
  std::vector<int> overUi;  // pointer ids
};

State& S() {
  static State s;
  return s;
}

}  // namespace

GameObject* EventSystem::currentSelectedGameObject() {
  return S().selected.get();
}
void EventSystem::SetSelectedGameObject(GameObject* object) {
  S().selected = object;
}
const PointerEventData* EventSystem::currentPointerEvent() {
  return S().current;
}
void EventSystem::SetCurrentPointerEvent(const PointerEventData* ev) {
  S().current = ev;
}

bool EventSystem::IsPointerOverUI(int id) {
  const auto& v = S().overUi;
  return std::find(v.begin(), v.end(), id) != v.end();
}

void EventSystem::SetPointerOverUI(int id, bool over) {
  auto& v = S().overUi;
  // Erasing first keeps an id in the list at most once, so repeated `true` calls still need just
  // one `false`.
  std::erase(v, id);
  if (over) v.push_back(id);
}

void EventSystem::Reset() {
  S().selected = nullptr;
  S().current = nullptr;
  S().overUi.clear();
}

}  // namespace iron::ui
