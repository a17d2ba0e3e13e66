// game/player/camera_drag.cpp — see camera_drag.h.
#include "game/player/camera_drag.h"

#include "engine/ui/element.h"
#include "engine/ui/event_system.h"
#include "game/player/free_look_cam.h"

namespace Robot {

void CameraDrag::OnCreate() {
  // Beneath every other control of its panel: a finger that lands on a button or the stick
  // belongs to that control, whatever order the panel's children were listed in.
  transform().SetSiblingIndex(0);
}

void CameraDrag::OnDrag(const iron::ui::PointerEventData& eventData) {
  if (!thirdPerson) return;
  thirdPerson->isDragging = true;
  thirdPerson->OnDrag(eventData.delta);
}

void CameraDrag::OnEndDrag(const iron::ui::PointerEventData&) {
  if (thirdPerson) thirdPerson->isDragging = false;
}

void CameraDrag::OnDragListener() {
  if (const iron::ui::PointerEventData* ev = iron::ui::EventSystem::currentPointerEvent()) OnDrag(*ev);
}

void CameraDrag::OnEndDragListener() {
  const iron::ui::PointerEventData* ev = iron::ui::EventSystem::currentPointerEvent();
  OnEndDrag(ev ? *ev : iron::ui::PointerEventData{});
}

IRON_REGISTER(CameraDrag) {
  t.Field<&CameraDrag::thirdPerson>("thirdPerson").Required();
  t.Op<&CameraDrag::OnDragListener>("OnDrag");
  t.Op<&CameraDrag::OnEndDragListener>("OnEndDrag");
}

}  // namespace Robot
