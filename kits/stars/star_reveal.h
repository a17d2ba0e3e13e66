// kits/stars/star_reveal.h — StarReveal, the star display of a win panel: shows a given number of
// star marks one after another, on game time.
//
// The marks are child objects (`stars`, in order; unset: this object's own children in child
// order). SetStars(n) says how many to reveal; the reveal plays whenever the display becomes
// active, and at once when it already is. A reveal hides every mark, waits `firstDelay`, then
// shows mark 0, 1, … n-1, `interval` apart; each mark pops from `popScale` times its size back
// to its own size over `popTime`. Time is the game clock, so a headless run with a fixed frame
// time gives the same reveal every time.
//
// Goes in: SetStars (the level controller). Comes out: the marks' active flags and scales, and
// the StarShown event (a sound hook). Depends on engine/core.
#pragma once

#include <cstdint>
#include <glm/glm.hpp>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/event.h"

namespace stars {

class StarReveal : public iron::Component {
  IRON_COMPONENT(StarReveal)

 public:
  static constexpr int32_t kMaxStars = 3;

  std::vector<iron::Ref<iron::GameObject>> stars;  // the marks, in reveal order
  float firstDelay = 0.3f;  // [s game, >= 0] from the start of a reveal to the first mark
  float interval = 0.4f;    // [s game, >= 0] between two marks
  float popScale = 1.6f;    // [>= 0] a mark's size when it appears, relative to its own
  float popTime = 0.2f;     // [s game, >= 0] back to its own size
  int32_t starCount = 0;    // [0..number of marks] marks the next reveal shows

  // Raised as mark `index` appears (0-based).
  iron::Event<int> StarShown;

  // Operation "SetStars": the number to reveal; plays now when the display is active.
  void SetStars(int32_t count);
  // Operation "Play": reveals `starCount` marks again from the start (only while active).
  void Play();
  // Marks shown so far by the current reveal.
  int32_t revealed() const { return revealed_; }
  bool playing() const { return playing_; }

  void OnCreate() override;
  void OnEnable() override;
  void OnUpdate() override;

 private:
  iron::Routine Reveal(int32_t count);
  void HideAll();
  int32_t MarkCount() const { return static_cast<int32_t>(stars.size()); }

  struct Pop {
    iron::Ref<iron::Transform> mark;
    glm::vec3 restScale{1.0f};
    float elapsed = 0;  // [s game]
  };
  std::vector<Pop> pops_;
  std::vector<glm::vec3> restScales_;  // each mark's own size, read at creation
  iron::RoutineHandle reveal_;
  int32_t revealed_ = 0;
  bool playing_ = false;
};

}  // namespace stars
