// kits/creature/creature_input.h — CreatureInput: feeds the Creature on its object from the
// touch-input layer every frame.
//
//   stick "Horizontal" / "Vertical"   the direction to go, relative to the view: up on the stick
//                                     goes away from the camera (`view`, else the main camera)
//   `runButton` / LeftShift           run on the ground (a full push runs too)
//   `ascendButton` / R, `descendButton` / F   climb / dive in flight
//   key T                             take off / land (on screen: a button calling
//                                     Creature.ToggleFlight)
// Depends on engine/input, engine/render (the main camera) and the Creature.
#pragma once

#include <string>

#include <glm/glm.hpp>

#include "engine/core/component.h"
#include "engine/core/ref.h"
#include "engine/core/transform.h"

namespace creature {

class CreatureInput : public iron::Component {
  IRON_COMPONENT(CreatureInput)

 public:
  iron::Ref<iron::Transform> view;  // the camera whose view the stick follows; none: the main one
  std::string horizontalAxis = "Horizontal";
  std::string verticalAxis = "Vertical";
  std::string runButton = "Run";
  std::string ascendButton = "Ascend";
  std::string descendButton = "Descend";

  void OnUpdate() override;
  void OnDisable() override;  // a creature left behind stops

 private:
  glm::vec3 basis_{0, 0, 1};  // the ground direction the stick's up meant last frame
  bool heldLast_ = false;     // the stick was pushed last frame
};

}  // namespace creature
