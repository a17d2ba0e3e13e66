// game/player/dragon_camera_drag.cpp — see dragon_camera_drag.h.
#include "game/player/dragon_camera_drag.h"

#include <cmath>

#include "engine/core/log.h"
#include "engine/ui/element.h"
#include "engine/ui/event_system.h"
#include "kits/creature/orbit_camera.h"

namespace Robot {

// Feeds pointer drags on a UI panel into an orbit camera's x and y inputs. The two listener
// methods are the registered operations: each fetches the current pointer event and passes it to
// the method that writes the camera. A drag without a current event is dropped, but an end of drag
// still goes through.
void DragonCameraDrag::OnCreate() { transform().SetSiblingIndex(0); }

void DragonCameraDrag::OnDrag(const iron::ui::PointerEventData& eventData) {
  if (!mFreeLookCamera) return;
  // Written as a negated comparison so that NaN is caught along with values near zero.
  if (!(std::abs(Speed) > 1e-6f) || !std::isfinite(Speed)) {
    if (!warned_) iron::Log::Warning("DragonCameraDrag on '", gameObject().Path(), "': Speed must be non-zero; drag ignored");
    warned_ = true;
    return;
  }
  // At a Speed of 20, a 40 px movement gives an input of 2.
  mFreeLookCamera->x = eventData.delta.x / Speed;
  mFreeLookCamera->y = eventData.delta.y / Speed;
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
  // An empty event will do, since OnEndDrag ignores its argument.
  OnEndDrag(ev ? *ev : iron::ui::PointerEventData{});
}

IRON_REGISTER(DragonCameraDrag) {
  t.Field<&DragonCameraDrag::mFreeLookCamera>("mFreeLookCamera");
  t.Field<&DragonCameraDrag::Speed>("Speed");
  t.Op<&DragonCameraDrag::OnDragListener>("OnDrag");
  t.Op<&DragonCameraDrag::OnEndDragListener>("OnEndDrag");
}

}  // namespace Robot
