// engine/nav/nav_mesh_agent.h — an object that walks over the navigation mesh (DetourCrowd).
//
// When it becomes active and enabled the agent attaches to the mesh at its object's current
// position: to the mesh point nearest it within kAttachReach across and kAttachHeight up or down
// (the object is put on that point). With none, isOnNavMesh() is false and the agent stays put
// until it is enabled again (the soldiers' spawn step disables and enables it for exactly this).
// A new bake re-attaches every agent. Each frame (NavSystem::Animate) it moves its object along
// its path and turns it toward its travel direction at angularSpeed; moving the object by code
// re-attaches it where it was put.
//
// Tuning fields come from scene files; setting them at run time takes effect the next frame.
#pragma once

#include <glm/glm.hpp>

#include "engine/core/component.h"

namespace iron {

namespace detail {
struct AgentSlot;
class NavWorld;
}  // namespace detail

class NavMeshAgent final : public Component {
  IRON_COMPONENT(NavMeshAgent)

 public:
  static constexpr float kAttachReach = 1.0f;   // [m] across, when attaching
  static constexpr float kAttachHeight = 2.0f;  // [m] up or down, when attaching

  ~NavMeshAgent() override;

  float speed = 3.5f;             // [m/s] top speed
  float angularSpeed = 120.0f;    // [deg/s] turn rate toward the travel direction
  float acceleration = 8.0f;      // [m/s²]
  float stoppingDistance = 0;     // [m] the path ends this far from the destination
  float radius = 0.5f;            // [m] for avoiding other agents
  float height = 2.0f;            // [m]
  float baseOffset = 0;           // [m] the object's origin above the mesh surface
  bool obstacleAvoidance = true;  // steer around other agents
  bool updatePosition = true;     // move the object
  bool updateRotation = true;     // turn the object
  glm::vec3 destination{0.0f};    // [m] the last destination asked for
  bool moveOnStart = false;       // a scene may send the agent to `destination` when it starts

  // Asks for a path to `target` (on the mesh point nearest it). False when the agent is not on
  // the mesh or nothing of the mesh lies near `target`. The path comes a frame later: until then
  // pathPending() is true and hasPath() false — unless the agent had a path already: it goes on
  // along that one, and hasPath() stays true, until the new one comes. The same destination
  // again (within 5 cm) keeps the path as it is.
  bool SetDestination(const glm::vec3& target);
  // Stops the agent where it is (it brakes at `acceleration`); the path stays set.
  void SetStopped(bool stopped);
  bool isStopped() const { return stopped_; }
  void Stop() { SetStopped(true); }
  void Resume() { SetStopped(false); }
  // Drops the path; the agent brakes to a halt.
  void ResetPath();
  // Puts the agent at `position` (attaching anew). False when no mesh lies near it.
  bool Warp(const glm::vec3& position);

  bool isOnNavMesh() const;
  bool hasPath() const;      // a path is set and the agent has not arrived
  bool pathPending() const;  // a destination is waiting for its path
  // [m] along the path to its end; 0 without a path; infinity when the end is not known yet.
  float remainingDistance() const;
  glm::vec3 velocity() const;  // [m/s]

  void OnStart() override;
  void OnEnable() override;
  void OnDisable() override;

 private:
  friend class detail::NavWorld;
  detail::AgentSlot* slot_ = nullptr;
  bool stopped_ = false;
};

}  // namespace iron
