// kits/vehicles/road_graph.cpp — see road_graph.h.
#include "kits/vehicles/road_graph.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vehicles {
namespace {

// Nodes and roads are each held to this count on their own; lane indices run to about twice it,
// since each road gets two lanes.
constexpr int kMaxItems = 65535;

glm::vec3 Flat(const glm::vec3& v) { return {v.x, 0.0f, v.z}; }
// Turns a flat direction a quarter turn clockwise seen from above and keeps its length: forward
// (0, 0, 1) gives (1, 0, 0).
glm::vec3 RightOf(const glm::vec3& d) { return {d.z, 0.0f, -d.x}; }  // +Z forward, +X right
float YawOf(const glm::vec3& d) { return glm::degrees(std::atan2(d.x, d.z)); }

}  // namespace

// The weights add up to 1. With the control at the midpoint of p0 and p2 this reduces to p0 + (p2
// - p0) * t, so TurnControl's midpoint fallback yields a straight, evenly spaced crossing.
glm::vec3 Bezier(const glm::vec3& p0, const glm::vec3& c, const glm::vec3& p2, float t) {
  const float u = 1.0f - t;
  return p0 * (u * u) + c * (2.0f * u * t) + p2 * (t * t);
}

int RoadGraph::AddNode(const glm::vec3& position) {
  if (static_cast<int>(nodes_.size()) >= kMaxItems) return -1;
  nodes_.push_back(RoadNode{position, {}, 0});
  return static_cast<int>(nodes_.size()) - 1;
}

int RoadGraph::AddRoad(int a, int b, float width) {
  const int n = static_cast<int>(nodes_.size());
  // Written as !(width > 0) so that a NaN width is refused too.
  if (a < 0 || b < 0 || a >= n || b >= n || a == b || !(width > 0) ||
      static_cast<int>(roads_.size()) >= kMaxItems)
    return -1;
  // Height is ignored here: nodes stacked above each other would leave Build a zero vector to
  // normalize.
  if (glm::length(Flat(nodes_[b].position - nodes_[a].position)) < 1e-3f) return -1;
  roads_.push_back(Road{a, b, width});
  const int r = static_cast<int>(roads_.size()) - 1;
  nodes_[a].roads.push_back(r);
  nodes_[b].roads.push_back(r);
  return r;
}

void RoadGraph::Clear() {
  nodes_.clear();
  roads_.clear();
  lanes_.clear();
}

void RoadGraph::Build() {
  lanes_.clear();
  // Every junction size must be known before the lanes are laid out, because each lane is trimmed
  // by the sizes at both its ends.
  for (RoadNode& node : nodes_) {
    node.size = 0;
    for (int r : node.roads) node.size = std::max(node.size, roads_[r].width * 0.5f);
  }
  const float share = std::clamp(laneOffset, 0.0f, 0.5f);
  for (int r = 0; r < static_cast<int>(roads_.size()); ++r) {
    const Road& road = roads_[r];
    // Road r owns lane 2r (a to b) and lane 2r + 1 (b to a). NextLanes computes indices from this
    // order, so it must not change.
    for (int way = 0; way < 2; ++way) {
      Lane lane;
      lane.road = r;
      lane.from = way == 0 ? road.a : road.b;
      lane.to = way == 0 ? road.b : road.a;
      const glm::vec3 p0 = nodes_[lane.from].position, p1 = nodes_[lane.to].position;
      lane.direction = glm::normalize(Flat(p1 - p0));
      const glm::vec3 side = RightOf(lane.direction) * (road.width * share);
      lane.start = p0 + lane.direction * nodes_[lane.from].size + side;
      lane.end = p1 - lane.direction * nodes_[lane.to].size + side;
      // On a road shorter than its two junction halves the trimmed end falls behind the start; the
      // length then becomes 0 instead of negative.
      lane.length = std::max(glm::dot(lane.end - lane.start, lane.direction), 0.0f);
      lane.reverse = 2 * r + (1 - way);
      lanes_.push_back(lane);
    }
  }
}

void RoadGraph::NextLanes(int lane, std::vector<int>& out) const {
  out.clear();
  if (lane < 0 || lane >= static_cast<int>(lanes_.size())) return;
  const Lane& in = lanes_[lane];
  for (int r : nodes_[in.to].roads) {
    // Picks the lane of road r that starts at this junction: 2r when the junction is the road's a
    // end, otherwise 2r + 1.
    const int leaving = roads_[r].a == in.to ? 2 * r : 2 * r + 1;
    if (leaving != in.reverse) out.push_back(leaving);
  }
  if (out.empty()) out.push_back(in.reverse);  // a dead end: turn round
}

glm::vec3 RoadGraph::TurnControl(int in, int out) const {
  const Lane& a = lanes_[in];
  const Lane& b = lanes_[out];
  // Where a's line forward meets b's line backward: a.end + s·a.dir = b.start − u·b.dir.
  const glm::vec3 d = b.start - a.end;
  // For unit directions this is the sine of the turn angle, so the 0.2 cut-off below means within
  // about 11.5 degrees of straight on or of a full turn-round.
  const float det = a.direction.x * (-b.direction.z) - a.direction.z * (-b.direction.x);
  const glm::vec3 mid = (a.end + b.start) * 0.5f;
  if (std::abs(det) < 0.2f) return mid;  // straight on (or a turn-round): no corner to use
  const float s = (d.x * (-b.direction.z) - d.z * (-b.direction.x)) / det;
  // A crossing behind the lane's end, or further off than twice the gap, would make the curve
  // double back or swing wide. A lane ending at (0, 0, 0) along +Z and one starting at (5, 0, 5)
  // along +X give s = 5 and the corner (0, 0, 5).
  if (s <= 0 || s > glm::length(d) * 2.0f) return mid;
  return a.end + a.direction * s;
}

float RoadGraph::TurnAngle(int in, int out) const {
  // Yaws lie within ±180, so their difference can reach almost ±360 and is folded into (-180,
  // 180]. From yaw 170 to -170 the raw -340 becomes 20, a slight right.
  float d = std::fmod(YawOf(lanes_[out].direction) - YawOf(lanes_[in].direction), 360.0f);
  if (d > 180) d -= 360;
  if (d <= -180) d += 360;
  return d;
}

// Expects p already flattened. The strip runs from node centre to node centre, and the inset
// narrows only its sides.
bool RoadGraph::OnRoadStrip(const Road& road, const glm::vec3& p, float inset) const {
  const glm::vec3 a = Flat(nodes_[road.a].position), b = Flat(nodes_[road.b].position);
  const glm::vec3 d = b - a;
  const float length = glm::length(d);
  const glm::vec3 dir = d / length;
  const float along = glm::dot(p - a, dir);
  if (along < 0 || along > length) return false;
  return std::abs(glm::dot(p - a, RightOf(dir))) <= road.width * 0.5f - inset;
}

bool RoadGraph::OnJunction(const RoadNode& node, const glm::vec3& p, float inset) const {
  if (node.roads.empty()) return false;
  // The junction square lies along its first road.
  const Road& first = roads_[node.roads[0]];
  const glm::vec3 dir = glm::normalize(Flat(nodes_[first.b].position - nodes_[first.a].position));
  const glm::vec3 rel = p - Flat(node.position);
  // Relies on the size set by Build. An inset larger than the size makes the limit negative, so no
  // point passes.
  const float limit = node.size - inset;
  return std::abs(glm::dot(rel, dir)) <= limit && std::abs(glm::dot(rel, RightOf(dir))) <= limit;
}

bool RoadGraph::OnRoad(const glm::vec3& point, float inset) const {
  const glm::vec3 p = Flat(point);
  for (const Road& road : roads_)
    if (OnRoadStrip(road, p, inset)) return true;
  for (const RoadNode& node : nodes_)
    if (OnJunction(node, p, inset)) return true;
  return false;
}

bool RoadGraph::OnRoad(const glm::vec3& point, float inset, int hint) const {
  // The hint affects only the cost: a bad index or a miss falls through to the full search, so the
  // answer is the same.
  if (hint >= 0 && hint < static_cast<int>(roads_.size())) {
    const glm::vec3 p = Flat(point);
    const Road& road = roads_[hint];
    if (OnRoadStrip(road, p, inset) || OnJunction(nodes_[road.a], p, inset) || OnJunction(nodes_[road.b], p, inset))
      return true;
  }
  return OnRoad(point, inset);
}

int RoadGraph::NearestLane(const glm::vec3& point, const glm::vec3& heading, float* along) const {
  const glm::vec3 p = Flat(point);
  const glm::vec3 h = Flat(heading);
  // A purely vertical heading counts as none, since only its ground part is compared.
  const bool anyWay = glm::length(h) < 1e-4f;
  int best = -1;
  float bestDistance = std::numeric_limits<float>::max(), bestAlong = 0;
  for (int i = 0; i < static_cast<int>(lanes_.size()); ++i) {
    const Lane& lane = lanes_[i];
    // Lanes exactly square to the heading are skipped too, so the result can be -1 even in a graph
    // that has lanes.
    if (!anyWay && glm::dot(lane.direction, h) <= 0) continue;
    const glm::vec3 s = Flat(lane.start);
    const float t = std::clamp(glm::dot(p - s, lane.direction), 0.0f, lane.length);
    const float dist = glm::length(p - (s + lane.direction * t));
    // Strictly less, so the lower lane index wins a tie.
    if (dist < bestDistance) {
      bestDistance = dist;
      best = i;
      bestAlong = t;
    }
  }
  if (along) *along = bestAlong;
  return best;
}

// The index is not checked, so pass a valid lane. The direction is flat, so the height stays that
// of the lane's start all along.
glm::vec3 RoadGraph::LanePoint(int lane, float along) const {
  const Lane& l = lanes_[lane];
  return l.start + l.direction * std::clamp(along, 0.0f, l.length);
}

}  // namespace vehicles
