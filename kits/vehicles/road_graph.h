// kits/vehicles/road_graph.h — RoadGraph, the streets as traffic sees them: junctions (nodes),
// two-way roads between them, and one lane per direction on each road.
//
// The game adds nodes and roads (from its city plan), then calls Build(). Build makes, for every
// road, two lanes that keep to the right of their direction of travel, `laneOffset` of the
// road's width from its centre line, and that stop `junctionSize` short of each end so that a
// junction's square is left to the turns. A turn is the path from the end of one lane to the start
// of a lane that leaves the junction it enters: a quadratic curve whose control point is where the
// two lane lines cross (the lane corner), or a straight line across for going straight on.
//
// Queries are plain functions of the graph (no physics), so they are cheap and testable:
//   OnRoad        is a ground point on some road or junction square;
//   NextLanes     the lanes a car may take at the end of a lane (never straight back, unless the
//                 road ends there);
//   NearestLane   the lane whose centre line is closest to a point, heading-aware.
// Coordinates are world metres on the ground plane (y is kept as given). Limits: up to 65 535
// nodes and roads; a road needs two distinct nodes and a width > 0 (AddRoad returns -1 otherwise).
// Depends on glm only.
#pragma once

#include <cstdint>
#include <vector>

#include <glm/glm.hpp>

namespace vehicles {

struct RoadNode {
  glm::vec3 position{0.0f};  // [m] centre of the junction
  std::vector<int> roads;    // roads that meet here
  float size = 0;            // [m] half the side of the junction square (widest road's half)
};

struct Road {
  int a = -1, b = -1;  // end nodes
  float width = 0;     // [m] kerb to kerb
};

struct Lane {
  int road = -1;
  int from = -1, to = -1;   // nodes: travel goes from `from` to `to`
  glm::vec3 start{0.0f};    // [m] where it leaves the `from` junction
  glm::vec3 end{0.0f};      // [m] where it enters the `to` junction
  glm::vec3 direction{0.0f, 0.0f, 1.0f};  // unit, from start to end
  float length = 0;         // [m] start to end
  int reverse = -1;         // the lane of the same road the other way
};

class RoadGraph {
 public:
  float laneOffset = 0.25f;  // [0..0.5] of a road's width: lane centre from the road's centre

  int AddNode(const glm::vec3& position);
  int AddRoad(int a, int b, float width);  // -1 for a bad road (see limits)
  void Build();                            // makes the lanes; call after the last AddRoad
  void Clear();

  const std::vector<RoadNode>& nodes() const { return nodes_; }
  const std::vector<Road>& roads() const { return roads_; }
  const std::vector<Lane>& lanes() const { return lanes_; }
  bool empty() const { return lanes_.empty(); }

  // Lanes leaving lane `lane`'s end junction that a car may take next. Appends to `out`
  // (cleared first). Empty only for a lane into a junction with no other road and no way back.
  void NextLanes(int lane, std::vector<int>& out) const;
  // The control point of the turn from lane `in` to lane `out` (which must leave `in`'s end node).
  glm::vec3 TurnControl(int in, int out) const;
  // Signed turn angle from lane `in` to lane `out` [deg]: > 0 right, < 0 left, ~0 straight.
  float TurnAngle(int in, int out) const;

  // True when the ground point (x, z) lies on a road strip or a junction square, at least
  // `inset` metres inside its edge.
  bool OnRoad(const glm::vec3& point, float inset = 0) const;
  // The same, trying road `hint` and its two junctions first (the road a car is on): cheap when
  // the answer is yes there.
  bool OnRoad(const glm::vec3& point, float inset, int hint) const;
  // The lane closest to `point` whose direction is within 90 degrees of `heading` (any lane when
  // `heading` is zero); -1 for an empty graph. `along` gets the distance from the lane's start.
  int NearestLane(const glm::vec3& point, const glm::vec3& heading, float* along = nullptr) const;
  // The point `along` metres from lane `lane`'s start, on its centre line (clamped to the lane).
  glm::vec3 LanePoint(int lane, float along) const;

 private:
  std::vector<RoadNode> nodes_;
  std::vector<Road> roads_;
  std::vector<Lane> lanes_;

  bool OnRoadStrip(const Road& road, const glm::vec3& flatPoint, float inset) const;
  bool OnJunction(const RoadNode& node, const glm::vec3& flatPoint, float inset) const;
};

// Point of the quadratic curve p0 -> p2 with control c at t in [0, 1].
glm::vec3 Bezier(const glm::vec3& p0, const glm::vec3& c, const glm::vec3& p2, float t);

}  // namespace vehicles
