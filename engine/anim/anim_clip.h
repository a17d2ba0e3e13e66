// engine/anim/anim_clip.h — an animation clip: keyframes for the part nodes of a model, an
// optional root motion, and events that call an operation by name at given times.
//
// Clips live in content/anims/NAME.json (format in docs/anim.md) and are loaded by name, once,
// then shared. Every track is relative to the part's rest pose (its local pose when the animator
// first bound it): positions are offsets added to the rest position [m], rotations are applied
// after the rest rotation, scales multiply the rest scale. So one clip fits every model with the
// same part names, whatever their proportions or how their parts were placed.
// Depends on engine/core (reflect.h for Arg, transform.h for the Euler convention).
#pragma once

#include <filesystem>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/reflect.h"

namespace iron {

enum class Interpolation {
  Linear,
  Smooth
};  // Smooth: a cubic through the keys, easing at the ends

struct Vec3Key {
  float time;  // [s]
  glm::vec3 value;
};
struct QuatKey {
  float time;  // [s]
  glm::quat value;
};

// One part node's keys. Any of the three lists may be empty (that channel is not animated).
struct AnimTrack {
  std::string path;  // relative to the animator's object: "Hips/Torso/ArmL"
  Interpolation interpolation = Interpolation::Linear;
  std::vector<Vec3Key> position;  // offsets from the rest position [m]
  std::vector<QuatKey> rotation;  // after the rest rotation
  std::vector<Vec3Key> scale;     // factors of the rest scale
};

// At `time` the animator sends `operation` (with `argument`) to its object, as GameObject::
// SendMessage does. A string argument "$name" takes the value given by the animator's eventArgs.
struct AnimEvent {
  float time;  // [s] 0..length
  std::string operation;
  Arg argument;
};

struct AnimClip {
  using Ptr = std::shared_ptr<const AnimClip>;

  std::string name;
  float length = 1;  // [s] > 0
  bool loop = false;
  std::vector<AnimTrack> tracks;
  AnimTrack root;                 // the model's own motion: position [m] and rotation keys
  std::vector<AnimEvent> events;  // by time

  bool hasRootMotion() const { return !root.position.empty() || !root.rotation.empty(); }
  // Samples at `t` [s], clamped to 0..length. Empty lists give the neutral value.
  glm::vec3 Position(const AnimTrack& track, float t) const;
  glm::quat Rotation(const AnimTrack& track, float t) const;
  glm::vec3 Scale(const AnimTrack& track, float t) const;
  // How the root moves between clip times `from` and `to` [s], `from` <= `to`, both unwrapped:
  // a looping clip at 2.5 s is half a second into its third cycle, and the root motion of whole
  // cycles adds up. `position` is expressed in the root's frame at `from`.
  void RootMotion(double from, double to, glm::vec3& position, glm::quat& rotation) const;

  // ---- files ----
  // The clip content/anims/NAME.json, read once. Null (and one Log::Error naming the file and
  // the field) when it is missing or malformed.
  static Ptr Load(std::string_view name);
  // Reads clip text; null and `error` = "FILE: FIELD: what" when it is malformed.
  static Ptr Parse(std::string name, std::string_view json, std::string_view fileName,
                   std::string* error);
  // Makes `clip` loadable by its name (tests, clips made in code).
  static void Register(Ptr clip);
  static void ClearCache();
};

// Where clips and controllers are read from: the folder given here, else anims/ of the content
// folder (engine/data's ContentDir()).
void SetAnimDir(std::filesystem::path dir);
std::filesystem::path AnimDir();

}  // namespace iron
