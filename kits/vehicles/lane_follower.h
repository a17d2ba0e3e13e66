// kits/vehicles/lane_follower.h — LaneFollower, one car's way along the road graph: the path a
// little way ahead (its lane, the turn across the next junction, the lane after), where to steer,
// and how fast the bends ahead allow. Pure geometry, no physics: the traffic system feeds it the
// car's position each step and turns its answers into driver inputs.
//
// The path is a polyline kept in a fixed array (no allocation): lane segments along lane centre
// lines, and for each junction a turn of kTurnSegments segments on the quadratic curve of
// RoadGraph::TurnControl. At the end of each lane the next lane is drawn at random from
// RoadGraph::NextLanes; the path is topped up so at least `horizon` metres lie ahead.
//
//   Start(graph, lane, along, rng)   begins on `lane`, `along` metres from its start
//   Advance(graph, position, rng)    moves the cursor to the car's projection; false when the car
//                                    is further than lostDistance from the path (pushed away,
//                                    crashed): the caller restarts it from the nearest lane
//   PointAhead(d)                    the path point d metres past the car's projection
//   SpeedLimit(...)                  the fastest speed that still makes every bend ahead
//   PursuitSteer(...)                the front-wheel angle that reaches a point (pure pursuit)
// Units: metres, seconds, degrees.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/core/random.h"
#include "kits/vehicles/road_graph.h"

namespace vehicles {

// The traffic's own random source (xorshift), so traffic repeats run for run.
struct TrafficRandom : iron::XorShift32 {
  explicit TrafficRandom(uint32_t seed = 0x2545F491u) : XorShift32(seed, 0x2545F491u) {}
};

class LaneFollower {
 public:
  static constexpr int kCapacity = 64;      // path points kept
  static constexpr int kTurnSegments = 6;   // segments per junction turn

  float horizon = 60.0f;       // [m] of path kept ahead of the car
  float lostDistance = 7.0f;   // [m] further from the path than this, the car is lost

  void Start(const RoadGraph& graph, int lane, float along, TrafficRandom& rng);
  bool Advance(const RoadGraph& graph, const glm::vec3& position, TrafficRandom& rng);
  bool started() const { return count_ >= 2; }
  // Takes another way across the next junction (or the one being crossed) than the one planned,
  // from where the car is. False when there is no other way.
  bool Reroute(const RoadGraph& graph, TrafficRandom& rng);

  glm::vec3 PointAhead(float distance) const;
  // Unit direction of the path at the car's projection.
  glm::vec3 Heading() const;
  // [m] from the car's projection to the start of the next junction turn (0 inside a turn).
  float DistanceToJunction() const;
  bool inJunction() const;
  // [m] length of the next junction turn (the one being crossed while in a turn).
  float TurnLength() const;
  // The lane the car is on, or the one it came from while in a junction turn.
  int lane() const { return lane_; }
  // The lane after the next junction (the one the car turns into).
  int nextLane() const;
  // The junction node ahead (the one being crossed while in a turn).
  int junction() const;
  // [m] from the path at the car's projection to the car (signed: > 0 right of the path).
  float lateralError() const { return lateral_; }

  // The fastest speed [m/s] that is no more than `cruise`, keeps the sideways acceleration in
  // every bend within `lateralAccel` [m/s²], and can slow to each bend's speed braking at
  // `decel` [m/s²] [each > 0].
  float SpeedLimit(float cruise, float lateralAccel, float decel) const;

  // Front-wheel angle [deg, > 0 right] that takes a car of `wheelbase` [m] at `position` facing
  // `rotation` through `target` on a circle (pure pursuit).
  static float PursuitSteer(const glm::vec3& position, const glm::quat& rotation, const glm::vec3& target,
                            float wheelbase);

 private:
  struct Point {
    glm::vec3 p{0.0f};
    int lane = -1;  // segment from this point to the next: its lane, or -1 in a junction turn
    int node = -1;  // junction turn: the node crossed
  };
  void Push(const glm::vec3& p, int lane, int node);
  void AppendTurnAndLane(const RoadGraph& graph, TrafficRandom& rng, int forced = -1);
  void Compact();
  float AheadLength() const;
  float SegmentLength(int i) const { return glm::length(points_[i + 1].p - points_[i].p); }

  std::array<Point, kCapacity> points_{};
  std::vector<int> choices_;  // scratch for NextLanes; grows once to the most roads at a node
  int count_ = 0;
  int cursor_ = 0;    // the segment the car is on
  float t_ = 0;       // [m] along that segment
  float lateral_ = 0;
  int lane_ = -1;
  int tailLane_ = -1;  // the last lane appended
};

}  // namespace vehicles
