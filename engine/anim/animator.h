// engine/anim/animator.h — the Animator component: runs a controller (anim_controller.h) on the
// part nodes of the model under its object.
//
// Each frame, in the World's Animate phase (AnimSystem; far or unseen ones every few frames, with
// the skipped time added), every enabled animator:
//   1. moves its layers' states on by the frame's game time x speed, takes transitions whose
//      conditions hold (consuming the triggers they use) and moves crossfades on;
//   2. blends the clips of each layer, the layers over each other, and writes the parts' local
//      poses (every part any clip of the controller moves; a part whose pose is the same as it
//      stands is left alone, so nothing below it is marked moved);
//   3. hands the root motion of layer 0 to the components of its object that override
//      Component::OnRootMotion, or else (applyRootMotion) moves its object by it;
//   4. sends the events its clips passed, as messages to its object (GameObject::SendMessage).
//
// Parts are found by their path below the animator's object ("Hips/Torso/ArmL"); a path that is
// not there falls back to the first descendant with the path's last name ("ArmL"), and a part
// that is found neither way is skipped. Parts are looked up, and their rest pose taken, at the
// first evaluation after the animator becomes active (so a model built after the animator was
// added is found). When the object becomes inactive the animator starts over: every layer back
// in its default state at time 0, every parameter back to its default.
//
// Setting or reading a parameter that the controller does not have logs one warning per name and
// does nothing (reads give 0/false).
#pragma once

#include <cstdint>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "engine/anim/anim_controller.h"
#include "engine/core/component.h"

namespace iron {

class Animator final : public Component {
  IRON_COMPONENT(Animator)

 public:
  // ---- settings (reflected) ----
  std::string controller;  // content/anims/NAME.controller.json
  float speed = 1;         // [>= 0] playback speed of every layer; 0 holds the pose
  bool applyRootMotion =
      true;  // with no receiver of OnRootMotion, move the object by the root motion
  // Values for event arguments "$name", as "name=value" ("code=RC"): one transformation clip
  // serves every transition object, each reporting its own code.
  std::vector<std::string> eventArgs;
  // Starting parameter values over the controller's defaults, "name=value" ("Forward=0.5"):
  // applied whenever the parameters go back to their defaults (creation, re-activation).
  std::vector<std::string> startValues;

  // ---- parameters ----
  void SetFloat(std::string_view name, float value);
  // Moves toward `value` as a critically damped spring that takes about `dampTime` [s] to get
  // most of the way, for a step of `deltaTime` [s]. Call it once per step.
  void SetFloat(std::string_view name, float value, float dampTime, float deltaTime);
  float GetFloat(std::string_view name) const;
  void SetInteger(std::string_view name, int value);
  int GetInteger(std::string_view name) const;
  void SetBool(std::string_view name, bool value);
  bool GetBool(std::string_view name) const;
  // A trigger stays set until a transition that tests it is taken.
  void SetTrigger(std::string_view name);
  void ResetTrigger(std::string_view name);
  bool HasParameter(std::string_view name) const;

  // ---- states ----
  // During a crossfade the current state is still the one being left (nextStateName() is the
  // one coming); the switch happens when the crossfade ends.
  const std::string& currentStateName(int layer = 0) const;  // empty without a controller
  bool IsInState(std::string_view state, int layer = 0) const;
  bool IsInTransition(int layer = 0) const;
  const std::string& nextStateName(int layer = 0) const;  // empty when not crossfading
  // Normalized time of the current state: 0 at its start, 1 at its end; it keeps counting, so
  // 2.25 is a quarter into the third loop (the fraction is the position in the loop).
  float normalizedTime(int layer = 0) const;
  // Length of the current state's motion at speed 1 [s] (a blend: the weighted lengths).
  float currentStateLength(int layer = 0) const;
  // Jumps to `state` at `normalizedTime` at once (no crossfade).
  void Play(std::string_view state, int layer = 0, float normalizedTime = 0);
  // Crossfades to `state` over `duration` [s], starting it at `normalizedTime`.
  void CrossFade(std::string_view state, float duration, int layer = 0, float normalizedTime = 0);
  int layerCount() const;
  int GetLayerIndex(std::string_view name) const;  // -1 when absent
  void SetLayerWeight(int layer, float weight);    // [0..1]; layer 0 stays 1
  float GetLayerWeight(int layer) const;

  // ---- root motion of the last evaluation ----
  const glm::vec3& deltaPosition() const { return deltaPosition_; }  // [m] world space
  const glm::quat& deltaRotation() const { return deltaRotation_; }  // on the object's own axes

  // The controller is loaded and usable.
  bool hasController() const;
  // Looks the parts up again and takes their current local poses as their rest poses.
  void Rebind();
  // Evaluates one step of `deltaTime` [s] of game time (AnimSystem calls it every frame).
  void Evaluate(float deltaTime);

  // Reflected forms of the operations above, for scene bindings and scenarios.
  void SetTriggerByName(const std::string& name) { SetTrigger(name); }
  void ResetTriggerByName(const std::string& name) { ResetTrigger(name); }
  void PlayByName(const std::string& state) { Play(state); }

  void OnEnable() override;
  void OnDisable() override;
  ~Animator() override;
  // Enabled animators of every world, in enabling order.
  static const std::vector<Animator*>& Enabled();

 private:
  friend class AnimSystem;  // its level of detail holds game time in heldTime_
  struct ParamValue {
    float f = 0;
    int i = 0;
    bool b = false;
    float velocity = 0;  // of the damped SetFloat
  };
  // One part node that some clip of the controller moves.
  struct Binding {
    std::string path;
    Ref<Transform> node;
    bool restTaken = false;
    glm::vec3 restPosition{0.0f}, restScale{1.0f};
    glm::quat restRotation{1, 0, 0, 0};
    bool position = false, rotation = false, scale = false;  // channels some clip animates
  };
  struct Playing {
    int layer = 0;
    int state = -1;
    double time = 0, previousTime = 0;  // normalized, unwrapped
    bool entered = true;                // events exactly at the start time still fire
    std::vector<float> weights;         // of the state's children, this frame
  };
  struct LayerRun {
    Playing current, next;
    bool fading = false;
    float fadeElapsed = 0, fadeDuration = 0;  // [s]
    float weight = 1;
    std::vector<uint8_t> inMask;  // per binding
  };
  // The pose of all bindings, as offsets from rest, with how much of each channel is set.
  struct Pose {
    std::vector<glm::vec3> position, scale;
    std::vector<glm::vec4> rotation;
    std::vector<float> wPosition, wRotation, wScale;
    void Reset(size_t n);
  };
  struct PendingEvent {
    const AnimEvent* event;
  };

  // Loads the controller `controller` names, if it changed; every query goes through it.
  bool EnsureController();
  bool Ready(int layer) const;
  void BuildBindings();
  void ResolveParts();
  void ResetStates();
  void ResetParams();
  ParamValue* Param(std::string_view name, ParamType type);
  const ParamValue* Param(std::string_view name, ParamType type) const;
  void Warn(std::string_view name, const char* what) const;
  void StartState(int layer, int state, float duration, float normalizedTime);

  // The stages of Evaluate, per layer.
  void ComputeWeights(Playing& p);
  void Advance(Playing& p, float dt);
  void AccumulateRootMotion(const Playing& p, float weight, glm::vec3& position,
                            glm::vec4& rotation) const;
  void CollectEvents(Playing& p);
  bool TryTransitions(int layer);
  bool ConditionsHold(const AnimTransition& t) const;
  void BlendLayer(int layer);
  void AddState(const Playing& p, float weight);
  void ApplyLayer(int layer);
  // Then, once.
  void WritePose();
  void HandOverRootMotion(const glm::vec3& localPosition, const glm::quat& localRotation);
  void SendEvents();

  const AnimState& StateOf(const Playing& p) const;
  float StateLength(const Playing& p) const;
  int ClipSlot(const AnimClip* clip) const;

  AnimController::Ptr ctrl_;
  std::string loadedName_;
  bool loadFailed_ = false;
  std::vector<ParamValue> params_;
  std::vector<Binding> bindings_;
  std::vector<const AnimClip*> clips_;              // every clip of the controller, once
  std::vector<std::vector<int>> clipTrackBinding_;  // per clip: track -> binding
  std::vector<LayerRun> layers_;
  Pose layerPose_, finalPose_;
  std::vector<PendingEvent> pending_;
  bool partsResolved_ = false;
  float heldTime_ = 0;  // [s] game time skipped by the level of detail, added to the next step
  glm::vec3 deltaPosition_{0.0f};
  glm::quat deltaRotation_{1, 0, 0, 0};
  mutable std::vector<std::string> warned_;
};

}  // namespace iron

// Why parameters reset when the object goes inactive rather than when it comes back: a parent's
// activation step runs before its children's, and may set parameters on an animator below it
// that has not been re-enabled yet; those values must survive.
