// engine/ui/event_system.h — what the UI knows about the player's pointers right now: the
// selected control (the button or slider pressed last) and the event being delivered.
//
//   missileButon = EventSystem::currentSelectedGameObject()->GetComponent<Button>();
//
// Pressing a button or a slider selects its object; pressing a drag area, the joystick or empty
// screen leaves the selection as it is (so a thumb on the stick never steals it).
#pragma once

#include "engine/core/game_object.h"
#include "engine/ui/element.h"

namespace iron::ui {

class EventSystem {
 public:
  // The selected object; null when none (or it was destroyed).
  static GameObject* currentSelectedGameObject();
  static void SetSelectedGameObject(GameObject* object);
  // The pointer event being handled while a control's listeners run; null otherwise.
  static const PointerEventData* currentPointerEvent();
  // Whether pointer `id` went down over a UI raycast target (and is still down).
  static bool IsPointerOverUI(int pointerId);

  // Used by the UI system and the controls.
  static void SetCurrentPointerEvent(const PointerEventData* ev);
  static void SetPointerOverUI(int pointerId, bool over);
  static void Reset();
};

// Sets the current pointer event for the lifetime of a scope (listener calls).
struct CurrentPointerEventScope {
  explicit CurrentPointerEventScope(const PointerEventData& ev)
      : previous(EventSystem::currentPointerEvent()) {
    EventSystem::SetCurrentPointerEvent(&ev);
  }
  ~CurrentPointerEventScope() { EventSystem::SetCurrentPointerEvent(previous); }
  CurrentPointerEventScope(const CurrentPointerEventScope&) = delete;
  CurrentPointerEventScope& operator=(const CurrentPointerEventScope&) = delete;
  const PointerEventData* previous;
};

}  // namespace iron::ui
