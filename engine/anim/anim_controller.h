// engine/anim/anim_controller.h — an animator controller: the named parameters and the layered
// state machine an Animator runs. Plain data, read from content/anims/NAME.controller.json
// (format in docs/anim.md) and shared by every animator that names it.
//
// A state plays one clip, or a 1D or 2D blend tree of clips weighted by float parameters. A
// transition leaves its state (or any state) when all its conditions hold and, if it has an exit
// time, when the state's normalized time passes it; it crossfades over `duration` seconds.
#pragma once

#include <glm/glm.hpp>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/anim/anim_clip.h"

namespace iron {

enum class ParamType { Float, Int, Bool, Trigger };

struct AnimParam {
  std::string name;
  ParamType type = ParamType::Float;
  float defaultFloat = 0;
  int defaultInt = 0;
  bool defaultBool = false;
};

enum class ConditionOp { Greater, Less, Equals, NotEquals, IsTrue, IsFalse };

// "Forward > 0.1", "AnimState == 2", "OnGround", "!OnGround", "Attack" (a trigger).
struct AnimCondition {
  int param = -1;  // index in AnimController::params
  ConditionOp op = ConditionOp::IsTrue;
  float value = 0;
};

struct AnimTransition {
  int from = -1;  // state index; -1: from any state
  int to = 0;
  std::vector<AnimCondition> conditions;  // all must hold
  bool hasExitTime = false;
  float exitTime = 1;     // normalized; below 1 on a looping state: at that point of every loop
  float duration = 0.1f;  // [s] of crossfade
  float offset = 0;       // normalized time the destination starts at
  bool canTransitionToSelf = false;  // any-state transitions only
};

enum class MotionKind { Clip, Blend1D, Blend2D };

struct BlendChild {
  AnimClip::Ptr clip;
  float threshold = 0;       // Blend1D
  glm::vec2 position{0.0f};  // Blend2D
};

struct AnimState {
  std::string name;
  MotionKind kind = MotionKind::Clip;
  std::vector<BlendChild> children;  // one for a plain clip; Blend1D sorted by threshold
  int paramX = -1, paramY = -1;      // blend parameters (float)
  float speed = 1;                   // [>= 0] playback speed of this state
  int speedParam = -1;               // a float parameter multiplying `speed`, -1 none
};

struct AnimLayer {
  std::string name;
  float weight = 1;               // [0..1] over the layers below; layer 0 is always 1
  std::vector<std::string> mask;  // part paths (and their children) it may move; empty: all
  int defaultState = 0;
  std::vector<AnimState> states;
  std::vector<AnimTransition> transitions;  // in the order they are tried; any-state ones first
};

struct AnimController {
  using Ptr = std::shared_ptr<const AnimController>;

  std::string name;
  std::vector<AnimParam> params;
  std::vector<AnimLayer> layers;  // at least one

  int FindParam(std::string_view name) const;             // -1 when absent
  int FindState(int layer, std::string_view name) const;  // -1 when absent
  int FindLayer(std::string_view name) const;             // -1 when absent

  // content/anims/NAME.controller.json, read once with every clip it names. Null (and one
  // Log::Error naming the file and the field) when missing or malformed, or a clip is.
  static Ptr Load(std::string_view name);
  static Ptr Parse(std::string name, std::string_view json, std::string_view fileName,
                   std::string* error);
  static void Register(Ptr controller);
  static void ClearCache();
};

}  // namespace iron
