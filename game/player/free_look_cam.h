// game/player/free_look_cam.h — FreeLookCam, the robot's orbit camera rig.
//
// The rig object follows the robot; its child pivot tilts; the pivot's child holds the camera.
// A finger dragged over the camera panel (CameraDrag) turns the rig's yaw and the pivot's tilt;
// while the stick is idle the drag also swings the robot round to the new view yaw plus
// `offestRotation`, so the robot faces where the player looks. The rig follows the robot in the
// step `m_UpdateType` names, easing toward it at `m_MoveSpeed`.
//
// Goes in: drag movements (OnDrag, from CameraDrag), the stick, the level's start point and the
// selected robot index. Comes out: the rig's pose, the pivot's tilt, the robot's yaw.
// Depends on engine/core, engine/ui (the joystick, drag events), engine/render (finds its
// camera) and game/progress (selected level and robot).
#pragma once

#include <cstdint>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/core/world.h"

namespace iron::ui {
class Joystick;
}  // namespace iron::ui

namespace Robot {

// When the rig's follow step runs.
enum class UpdateType : int32_t { FixedUpdate = 0, LateUpdate = 1, ManualUpdate = 2 };

class FreeLookCam : public iron::Component {
  IRON_COMPONENT(FreeLookCam)

 public:
  // ---- Fields, in the game's declared order ---------------------------------------------------
  iron::Ref<iron::Transform> m_Target;       // the robot followed; found at start
  bool m_AutoTargetPlayer = true;            // find the target at start
  UpdateType m_UpdateType = UpdateType::LateUpdate;  // scene
  std::vector<iron::Ref<iron::GameObject>> Robots;   // scene: the two robot forms, index 0 and 1
  iron::Ref<iron::Transform> m_Cam;          // the rig's camera, found at creation
  iron::Ref<iron::Transform> m_Pivot;        // its parent: the tilt pivot
  float m_MoveSpeed = 1;                     // [1/s] follow speed factor
  float m_TurnSpeed = 1.5f;                  // [deg per unit of drag input]
  float m_TurnSmoothing = 0;                 // [1/s] 0: immediate
  float m_TiltMax = 75;                      // [deg] largest downward tilt
  float m_TiltMin = 45;                      // [deg] largest upward tilt
  bool m_LockCursor = false;                 // lock and hide a mouse cursor (no effect on touch)
  bool m_VerticalAutoReturn = false;         // tilt follows the input and returns to level
  float m_LookAngle = 0;                     // [deg] yaw of the rig
  float m_TiltAngle = 0;                     // [deg] tilt of the pivot, + down
  glm::vec3 m_PivotEulers{0};                // [deg] the pivot's orientation at creation
  glm::quat m_PivotTargetRot{1, 0, 0, 0};
  glm::quat m_TransformTargetRot{1, 0, 0, 0};
  bool isDragging = false;                   // a drag on the camera panel is in progress
  float x = 0, y = 0;                        // orbit input of this frame
  float orbitXSpeed = 5;                     // scene: drag sensitivity (input = px x speed / 500)
  iron::Ref<iron::ui::Joystick> fixedJoystick;  // scene: the robot's movement stick
  float offestRotation = 180;                // [deg] robot yaw minus view yaw (0 from creation on)
  iron::Ref<iron::Transform> playerPosition; // scene: child n-1 holds level n's start point

  // ---- Safety net (not the game's) --------------------------------------------------------------
  float maxDragDelta = 400;  // [px] a drag movement is clamped to this per event and axis

  // ---- Feel ------------------------------------------------------------------------------------------
  // Drags are measured in reference pixels: a swipe across the same share of any screen turns
  // the view as far (orbitXSpeed 47 with the default turn speed: about 90 degrees for half the
  // screen's width), times the player's "camera sensitivity" setting.
  float referenceWidth = 1280;  // [px] the screen width drags are measured against
  float sensitivity = 1;        // [x] the player's setting, read when the rig is enabled
  // While the body moves and the player leaves the view alone, the view swings back behind it.
  bool autoFollow = true;         // the player's "camera follow" setting, read when enabled
  float followDelay = 1.0f;       // [s] after the last drag before the view starts to swing
  float followRate = 2.0f;        // [1/s] how quickly it closes on the body's heading
  float followMinSpeed = 1.0f;    // [m/s] slower than this the body is standing
  // The yaw the stick's up means: the view's yaw, except while the view swings back behind a
  // body the stick is steering (the stick's directions then hold still, or a thumb held to one
  // side would run the robot round in circles). Read by ThirdPersonUserControl.
  float moveYaw = 0;  // [deg]

  static constexpr float kDragDivisor = 500;

  // ---- Operations -----------------------------------------------------------------------------------
  void OnDrag(glm::vec2 delta);       // [px] movement since the last drag event, +y up
  void HandleRotationMovement();      // applies x, y to yaw and tilt
  void RotatePlayer();                // the target to the view yaw + offestRotation
  void FollowTarget(float deltaTime); // [s] eases the rig toward the target
  void FindAndTargetPlayer();         // Robots[1] for an odd selected robot, else Robots[0]
  // The start point of the current level below `playerPosition` (null when there is none).
  iron::Transform* LevelStartPoint() const;

  void OnCreate() override;
  void OnEnable() override;  // reads the player's camera settings
  void OnStart() override;
  void OnUpdate() override;
  void OnLateUpdate() override;
  void OnFixedUpdate() override;

 private:
  bool StickHeld() const;
  void AutoFollow(float dt);

  bool placed_ = false;          // the rig has been put on its target once
  float sinceDrag_ = 0;          // [s] game time since the last drag event
  bool draggedThisFrame_ = false;
  glm::vec3 lastTargetPosition_{0};
};

}  // namespace Robot

IRON_ENUM(Robot::UpdateType, {"FixedUpdate", 0}, {"LateUpdate", 1}, {"ManualUpdate", 2});

// Level start points: child n-1 of `playerPosition` is level n's; when that child has a child
// named "PlayerPos" (the city's layout puts the pose there), that child is the start point.
//
// Where this departs from the plain rule, on purpose: `offestRotation` is set to 0 at every
// start point and the view starts at the start point's yaw, behind the robot. The plain rule
// (the default 180 minus the start yaw, 0 for a yaw of 0) agrees with the robot only at start
// yaws 0 and 180; at 90 and 270 a drag left the robot a quarter turn off the view. A drag
// movement that is not a number is ignored and one beyond `maxDragDelta` is clamped (a glitching
// touch driver must not spin the view round a hundred times), and the look angle is kept within one turn so
// that a long session never loses precision in it.
