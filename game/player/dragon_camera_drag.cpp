// game/player/dragon_camera_drag.cpp — see dragon_camera_drag.h.
#include "game/player/dragon_camera_drag.h"

#include <cmath>

#include "engine/core/log.h"
#include "engine/input/input.h"
#include "engine/ui/element.h"
#include "engine/ui/event_system.h"
#include "game/progress/utils.h"
#include "kits/creature/orbit_camera.h"

namespace Robot {

void DragonCameraDrag::OnCreate() { transform().SetSiblingIndex(0); }

void DragonCameraDrag::OnEnable() {
  // Both settings are read only here, so a change made while the panel is enabled waits for the
  // next enable; a sensitivity loaded from the scene is overwritten.
  sensitivity = Utils::GetCameraSensitivity();
  if (mFreeLookCamera) mFreeLookCamera->autoFollow = Utils::GetCameraFollow();
}

void DragonCameraDrag::OnDrag(const iron::ui::PointerEventData& eventData) {
  if (!mFreeLookCamera) return;
  // The negated comparison also catches NaN, which fails every ordering test; infinity passes it
  // and needs the second check.
  if (!(std::abs(Speed) > 1e-6f) || !std::isfinite(Speed)) {
    if (!warned_) iron::Log::Warning("DragonCameraDrag on '", gameObject().Path(), "': Speed must be non-zero; drag ignored");
    warned_ = true;
    return;
  }
  glm::vec2 delta = eventData.delta * sensitivity;
  const int width = iron::Input::screenSize().x;
  // Both axes scale by width, keeping the drag's direction: 30 px on a 1920-wide screen becomes
  // 20, one unit of turn at Speed 20 and sensitivity 1.
  if (width > 0 && referenceWidth > 0) delta *= referenceWidth / float(width);
  mFreeLookCamera->x = delta.x / Speed;
  mFreeLookCamera->y = delta.y / Speed;
}

void DragonCameraDrag::OnEndDrag(const iron::ui::PointerEventData&) {
  if (!mFreeLookCamera) return;
  mFreeLookCamera->x = 0;
  mFreeLookCamera->y = 0;
}

void DragonCameraDrag::OnDragListener() {
  if (const iron::ui::PointerEventData* ev = iron::ui::EventSystem::currentPointerEvent()) OnDrag(*ev);
}

void DragonCameraDrag::OnEndDragListener() {
  const iron::ui::PointerEventData* ev = iron::ui::EventSystem::currentPointerEvent();
  // The reset must run even without a current event, or the view would keep turning; OnEndDrag
  // ignores its argument, so an empty one will do.
  OnEndDrag(ev ? *ev : iron::ui::PointerEventData{});
}

IRON_REGISTER(DragonCameraDrag) {
  t.Field<&DragonCameraDrag::mFreeLookCamera>("mFreeLookCamera");
  t.Field<&DragonCameraDrag::Speed>("Speed");
  t.Field<&DragonCameraDrag::referenceWidth>("referenceWidth");
  t.Field<&DragonCameraDrag::sensitivity>("sensitivity");
  // Scene bindings to "OnDrag" reach the parameterless listener, not the method of that name.
  t.Op<&DragonCameraDrag::OnDragListener>("OnDrag");
  t.Op<&DragonCameraDrag::OnEndDragListener>("OnEndDrag");
}

}  // namespace Robot
