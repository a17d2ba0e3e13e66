// game/player/transition_group.h — builds one group of transition objects when the scene loads.
//
// A transformation shows a transition object where the old form stood (see
// controller_switch_manager.h). Each group (RC, CR, RF, FR, RD, DR) holds one row per robot form
// and, in each row, one object per vehicle form: "Row <k>/<code> <k> <j>". Every object is a copy
// of the `transition` template dressed with robot k's model, a "Shell" child showing vehicle j's
// model and paint, the group's animation and the event argument "code=<code>".
//
// The rows and columns follow the forms themselves (`robots`' children; `vehicles`' children, or
// `vehicles` alone when it carries a model, as the dragon does), so a new robot or car colour in
// the scene brings its transitions with it.
//
// Goes in: its fields, set by the scene. Comes out: the group's children, built in OnCreate.
// A missing field or a form without a model is one log line naming the group and the field;
// the group is then left empty (requests for it find no transition object and change nothing).
#pragma once

#include <string>

#include "engine/core/world.h"

namespace Robot {

class TransitionGroup : public iron::Component {
  IRON_COMPONENT(TransitionGroup)

 public:
  iron::Template transition;       // required: the transition object to copy
  std::string code;                // required: "RC", "CR", ...: reported by the animation's end
  std::string animation;           // required: the animator controller, "transform_fold" / "_unfold"
  iron::Ref<iron::GameObject> robots;    // required: one row per child (a robot form)
  iron::Ref<iron::GameObject> vehicles;  // required: one column per child, or itself when it has a model

  void OnCreate() override;

 private:
  bool Check() const;
};

}  // namespace Robot
