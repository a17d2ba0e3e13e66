// game/player/dragon_camera_drag.h — DragonCameraDrag, the dragon camera's drag panel.
//
// Each drag movement sets the dragon camera's turn input to the movement divided by `Speed`
// (x from delta.x, y from delta.y); the end of the drag sets both to 0. Between drag events the
// input stays, so a finger held still in the middle of a drag keeps the view turning at the last
// rate until it lifts. Like the robot's panel it sits beneath its sibling controls.
//
// Goes in: the DragArea's onDrag / onEndDrag (operations "OnDrag", "OnEndDrag"; the movement is
// the current pointer event's delta [px], +y up). Comes out: the orbit camera's x and y.
// A `Speed` of 0 (a scene fault) would turn the view by infinity: such a drag is ignored and
// logged once. Depends on engine/core, engine/ui and kits/creature.
#pragma once

#include "engine/core/world.h"

namespace iron::ui {
struct PointerEventData;
}  // namespace iron::ui

namespace creature {
class OrbitCamera;
}  // namespace creature

namespace Robot {

class DragonCameraDrag : public iron::Component {
  IRON_COMPONENT(DragonCameraDrag)

 public:
  iron::Ref<creature::OrbitCamera> mFreeLookCamera;  // scene: the dragon's orbit camera (required)
  float Speed = 20.0f;                               // scene: [px] of drag per unit of turn input
  // Drags are measured in reference pixels (a swipe across the same share of any screen turns
  // the view as far), times the player's "camera sensitivity" setting, read when enabled.
  float referenceWidth = 1280;  // [px] the screen width drags are measured against
  float sensitivity = 1;        // [x]

  void OnCreate() override;  // puts the panel beneath its sibling controls
  void OnEnable() override;  // reads the player's camera sensitivity and follow settings
  void OnDrag(const iron::ui::PointerEventData& eventData);
  void OnEndDrag(const iron::ui::PointerEventData& eventData);

  // Bound to the panel's listener lists: read the current pointer event.
  void OnDragListener();
  void OnEndDragListener();

 private:
  bool warned_ = false;
};

}  // namespace Robot
