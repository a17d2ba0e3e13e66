// game/player/camera_drag.h — CameraDrag, the robot camera's drag panel.
//
// Sits on the panel's DragArea, which covers the part of the screen that holds no control (a
// finger that goes down on a button or the stick belongs to that control and never reaches
// the panel). Each drag movement marks the orbit camera as dragging and hands it the movement;
// the end of the drag clears the mark. The mouse drags the same way on a desktop.
//
// Goes in: the DragArea's onDrag / onEndDrag (operations "OnDrag", "OnEndDrag"; the movement is
// the current pointer event's delta). Comes out: FreeLookCam::isDragging and FreeLookCam::OnDrag.
// Depends on engine/core, engine/ui.
#pragma once

#include "engine/core/world.h"

namespace iron::ui {
struct PointerEventData;
}  // namespace iron::ui

namespace Robot {

class FreeLookCam;

class CameraDrag : public iron::Component {
  IRON_COMPONENT(CameraDrag)

 public:
  iron::Ref<FreeLookCam> thirdPerson;  // scene: the robot's orbit camera (required)

  void OnCreate() override;  // puts the panel beneath its sibling controls
  void OnDrag(const iron::ui::PointerEventData& eventData);
  void OnEndDrag(const iron::ui::PointerEventData& eventData);

  // Bound to the panel's listener lists: read the current pointer event.
  void OnDragListener();
  void OnEndDragListener();
};

}  // namespace Robot
