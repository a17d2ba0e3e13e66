// kits/creature/orbit_camera.h — OrbitCamera, the camera rig that circles the creature.
//
// The rig object follows the target; its child pivot tilts; the pivot's child holds the camera
// (found at creation: the first Camera below the rig; the pivot is its parent).
// Input contract: each frame, unless the game is paused (time scale 0),
//   look angle += x × m_TurnSpeed                                  [deg]
//   tilt := clamp(tilt − y × m_TurnSpeed, −m_TiltMin, m_TiltMax)  [deg]
// then the rig's yaw and the pivot's tilt ease toward those angles at m_TurnSmoothing (0: at
// once), and the rig moves toward the target at m_MoveSpeed. `x` and `y` are written by whoever
// turns the view (a drag panel) and keep their values until written again, so a held rate keeps
// turning. The camera stays out of walls: a ray from the pivot to the camera pulls it in front of
// what it hits (the target's own colliders aside).
// Follow: while the target moves and nobody has turned the view for `followDelay`, the look
// angle eases round behind the target's heading at `followRate` (`autoFollow` off: never).
// Depends on engine/core, engine/physics and engine/render.
#pragma once

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/core/component.h"
#include "engine/core/ref.h"
#include "engine/core/transform.h"

namespace creature {

class OrbitCamera : public iron::Component {
  IRON_COMPONENT(OrbitCamera)

 public:
  iron::Ref<iron::Transform> m_Target;  // what the rig follows
  float m_MoveSpeed = 5.0f;             // [1/s] follow rate
  float m_TurnSpeed = 5.0f;             // [deg] per unit of x or y, each frame
  float m_TurnSmoothing = 5.0f;         // [1/s] easing of yaw and tilt; 0 = immediate
  float m_TiltMax = 75.0f;              // [deg] largest downward tilt
  float m_TiltMin = 45.0f;              // [deg] largest upward tilt
  float wallMargin = 0.4f;              // [m] kept between the camera and a wall
  float x = 0.0f, y = 0.0f;             // turn input (horizontal, vertical), held between frames
  float m_LookAngle = 0.0f;             // [deg] rig yaw wanted
  float m_TiltAngle = 0.0f;             // [deg] pivot tilt wanted
  bool autoFollow = true;               // swing back behind a moving target when left alone
  float followDelay = 1.0f;             // [s] after the last turn input before it swings
  float followRate = 1.5f;              // [1/s] how quickly it closes on the target's heading
  float followMinSpeed = 1.0f;          // [m/s] slower than this the target stands

  // Someone is turning the view now (x or y held non-zero).
  bool turning() const { return x != 0.0f || y != 0.0f; }

  // Straight to the target and the wanted angles (after a form switch, a teleport).
  void Snap();  // operation "Snap"

  void OnCreate() override;
  void OnEnable() override;
  void OnLateUpdate() override;

 private:
  void Turn();
  void Follow(float dt, bool snap);
  void KeepOutOfWalls();
  void AutoFollow(float dt);
  iron::Transform* pivot_ = nullptr;
  float sinceTurn_ = 0;           // [s] since the last turn input
  glm::vec3 lastTarget_{0.0f};    // [m] the target's position at the last late step
  iron::Transform* camera_ = nullptr;
  glm::vec3 cameraRest_{0.0f};  // [m] the camera's local position as set in the scene
  glm::vec3 pivotEulers_{0.0f};
  bool snap_ = true;
};

}  // namespace creature
