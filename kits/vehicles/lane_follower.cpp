// kits/vehicles/lane_follower.cpp — see lane_follower.h.
#include "kits/vehicles/lane_follower.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vehicles {
namespace {

// Keeps a rolling path of points along lanes and across junctions, and answers where to steer and
// how fast to go on it. Start or Reroute lays the first points and AppendTurnAndLane extends them
// with randomly chosen turns. Advance must then be called with the car's position, as it moves
// cursor_ and t_, the segment and the distance along it from which the other queries measure.
// Distances to the path are taken on the ground plane, so height does not count as being off it.
glm::vec3 Flat(const glm::vec3& v) { return {v.x, 0.0f, v.z}; }

}  // namespace

// The lane and node describe the segment that starts at this point: a lane index while on a lane,
// or lane -1 with the junction's node while turning.
void LaneFollower::Push(const glm::vec3& p, int lane, int node) {
  if (count_ >= kCapacity) return;  // Compact keeps room; a full path simply stops growing
  points_[count_++] = Point{p, lane, node};
}

// Drops the points well behind the car, keeping the segment it is on.
void LaneFollower::Compact() {
  // Everything before the cursor goes. t_ stays valid because it is measured from the start of the
  // cursor's segment, which becomes segment 0.
  const int drop = cursor_;
  if (drop <= 0) return;
  std::copy(points_.begin() + drop, points_.begin() + count_, points_.begin());
  count_ -= drop;
  cursor_ = 0;
}

void LaneFollower::Start(const RoadGraph& graph, int lane, float along, TrafficRandom& rng) {
  count_ = cursor_ = 0;
  t_ = lateral_ = 0;
  lane_ = tailLane_ = -1;
  // A bad lane index leaves the path empty, and the queries then return their neutral values.
  if (lane < 0 || lane >= static_cast<int>(graph.lanes().size())) return;
  const Lane& l = graph.lanes()[lane];
  // The path begins at the car's own spot on the lane, which is why t_ starts at 0.
  Push(graph.LanePoint(lane, along), lane, -1);
  Push(l.end, lane, -1);
  lane_ = tailLane_ = lane;
  while (AheadLength() < horizon && count_ + kTurnSegments + 2 <= kCapacity) AppendTurnAndLane(graph, rng);
}

// The turn across the tail lane's end junction and the lane after it.
void LaneFollower::AppendTurnAndLane(const RoadGraph& graph, TrafficRandom& rng, int forced) {
  graph.NextLanes(tailLane_, choices_);
  if (choices_.empty()) return;
  const int next = forced >= 0 ? forced : choices_[rng.Index(static_cast<int>(choices_.size()))];
  const Lane& in = graph.lanes()[tailLane_];
  const Lane& out = graph.lanes()[next];
  const glm::vec3 c = graph.TurnControl(tailLane_, next);
  // The tail point (the lane's end) starts the turn.
  points_[count_ - 1].lane = -1;
  // Retagging the lane's old end point makes the segment leaving it the first one of the junction.
  points_[count_ - 1].node = in.to;
  for (int i = 1; i < kTurnSegments; ++i)
    Push(Bezier(in.end, c, out.start, static_cast<float>(i) / kTurnSegments), -1, in.to);
  // The curve loop leaves out both ends: its start is the retagged point, and its end is this one,
  // tagged with the new lane so that the junction stops here.
  Push(out.start, next, -1);
  Push(out.end, next, -1);
  tailLane_ = next;
}

bool LaneFollower::Reroute(const RoadGraph& graph, TrafficRandom& rng) {
  if (count_ < 2 || lane_ < 0) return false;
  const int avoid = nextLane();
  graph.NextLanes(lane_, choices_);
  // With no lane planned yet, avoid is -1 and nothing is removed. If no other exit remains, the
  // call fails and the current path stays as it was.
  std::erase(choices_, avoid);
  if (choices_.empty()) return false;
  const int next = choices_[rng.Index(static_cast<int>(choices_.size()))];
  const Lane& l = graph.lanes()[lane_];
  // From the car's projection on its lane (or the lane's last metre when it is already in the
  // junction): the lane's end, then the new turn.
  const glm::vec3 here = points_[cursor_].p + (points_[cursor_ + 1].p - points_[cursor_].p) *
                                                  (t_ / std::max(SegmentLength(cursor_), 1e-4f));
  // In a junction, lane_ is still the lane the car came from, so its full length is used. The
  // position has to be worked out before the points are reset below.
  const float along = inJunction() ? l.length : glm::dot(Flat(here - l.start), l.direction);
  const int lane = lane_;
  count_ = cursor_ = 0;
  t_ = 0;
  // Stays at least a metre before the lane's end so the first segment has a usable length: at 49.8
  // on a 50 m lane, the path starts at 49.
  Push(graph.LanePoint(lane, std::min(along, l.length - 1.0f)), lane, -1);
  Push(l.end, lane, -1);
  tailLane_ = lane;
  AppendTurnAndLane(graph, rng, next);
  while (AheadLength() < horizon && count_ + kTurnSegments + 2 <= kCapacity) AppendTurnAndLane(graph, rng);
  return true;
}

float LaneFollower::AheadLength() const {
  if (count_ < 2) return 0;
  // Takes off the part of the current segment already covered: segments of 10 and 5 m with t_ at 4
  // leave 11.
  float length = -t_;
  for (int i = cursor_; i + 1 < count_; ++i) length += SegmentLength(i);
  return length;
}

bool LaneFollower::Advance(const RoadGraph& graph, const glm::vec3& position, TrafficRandom& rng) {
  if (count_ < 2) return false;
  const glm::vec3 p = Flat(position);
  float offPath = 0;
  // Move on while the projection lies past the end of the segment.
  for (;;) {
    const glm::vec3 a = Flat(points_[cursor_].p), b = Flat(points_[cursor_ + 1].p);
    const float length = glm::length(b - a);
    const glm::vec3 dir = length > 1e-4f ? (b - a) / length : glm::vec3(0, 0, 1);
    const float along = glm::dot(p - a, dir);
    // The cursor only moves forward, and it stops on the last segment so that cursor_ + 1 stays a
    // valid point.
    if (along > length && cursor_ + 2 < count_) {
      ++cursor_;
      continue;
    }
    t_ = std::clamp(along, 0.0f, length);
    // Signed offset from the path: when heading along +z, positive is toward +x.
    lateral_ = glm::dot(p - (a + dir * t_), glm::vec3(dir.z, 0, -dir.x));
    offPath = glm::length(p - (a + dir * t_));
    break;
  }
  // Turn segments carry -1, so lane_ keeps the incoming lane until the car reaches the next one.
  if (points_[cursor_].lane >= 0) lane_ = points_[cursor_].lane;
  // Done before extending, so the freed slots can take new turns.
  if (cursor_ > kCapacity / 4) Compact();
  while (AheadLength() < horizon && count_ + kTurnSegments + 2 <= kCapacity) AppendTurnAndLane(graph, rng);
  return offPath <= lostDistance;
}

glm::vec3 LaneFollower::PointAhead(float distance) const {
  if (count_ < 2) return glm::vec3(0.0f);
  // Adding t_ measures the distance from the start of the current segment, which is where the walk
  // begins.
  float left = distance + t_;
  for (int i = cursor_; i + 1 < count_; ++i) {
    const float length = SegmentLength(i);
    // The last segment takes whatever is left, and the fraction is capped at 1, so a distance
    // beyond the path gives its end point.
    if (left <= length || i + 2 == count_) {
      const float k = length > 1e-4f ? std::min(left / length, 1.0f) : 0.0f;
      return points_[i].p + (points_[i + 1].p - points_[i].p) * k;
    }
    left -= length;
  }
  return points_[count_ - 1].p;
}

glm::vec3 LaneFollower::Heading() const {
  if (count_ < 2) return {0, 0, 1};
  const glm::vec3 d = Flat(points_[cursor_ + 1].p - points_[cursor_].p);
  return glm::length(d) > 1e-4f ? glm::normalize(d) : glm::vec3(0, 0, 1);
}

bool LaneFollower::inJunction() const { return count_ >= 2 && points_[cursor_].lane < 0; }

float LaneFollower::DistanceToJunction() const {
  if (count_ < 2 || inJunction()) return 0;
  float d = -t_;
  for (int i = cursor_; i + 1 < count_; ++i) {
    // The first turn-tagged point is the junction's edge: on a 20 m lane segment with t_ at 5, the
    // result is 15. If no turn is laid ahead, the result is infinity.
    if (points_[i].lane < 0) return std::max(d, 0.0f);
    d += SegmentLength(i);
  }
  return std::numeric_limits<float>::infinity();
}

float LaneFollower::TurnLength() const {
  float length = 0;
  bool in = false;
  for (int i = cursor_; i + 1 < count_; ++i) {
    if (points_[i].lane < 0) {
      in = true;
      // Counts whole segments from the cursor on. Inside a junction, the segments already passed
      // are left out, but the current one counts in full.
      length += SegmentLength(i);
    } else if (in) {
      break;
    }
  }
  return length;
}

int LaneFollower::junction() const {
  for (int i = cursor_; i + 1 < count_; ++i)
    if (points_[i].lane < 0) return points_[i].node;
  return -1;
}

int LaneFollower::nextLane() const {
  bool crossed = false;
  for (int i = cursor_; i + 1 < count_; ++i) {
    // Inside a junction this holds at once, so the result is the lane being turned into.
    if (points_[i].lane < 0) crossed = true;
    else if (crossed) return points_[i].lane;
  }
  return -1;
}

float LaneFollower::SpeedLimit(float cruise, float lateralAccel, float decel) const {
  float limit = cruise;
  if (count_ < 3) return limit;
  float distance = SegmentLength(cursor_) - t_;  // to the next corner point
  for (int i = cursor_ + 1; i + 1 < count_ && distance < horizon; ++i) {
    const glm::vec3 in = Flat(points_[i].p - points_[i - 1].p), out = Flat(points_[i + 1].p - points_[i].p);
    const float li = glm::length(in), lo = glm::length(out);
    if (li > 1e-3f && lo > 1e-3f) {
      // The clamp keeps rounding from pushing the cosine past 1, where acos would return NaN.
      const float turn = std::acos(std::clamp(glm::dot(in, out) / (li * lo), -1.0f, 1.0f));  // [rad]
      if (turn > 0.02f) {
        // Curvature at the corner: the turn over the mean of the two segments.
        const float radius = 0.5f * (li + lo) / turn;
        const float bend = std::sqrt(lateralAccel * radius);
        // The speed from which braking at decel still reaches the bend speed at the corner. Two 4
        // m segments turning 0.4 rad give a radius of 10 m; with lateralAccel 3.6 the bend speed
        // is 6 m/s, and with decel 2 at 16 m away the limit is sqrt(36 + 64) = 10 m/s. The lowest
        // limit over the corners wins.
        limit = std::min(limit, std::sqrt(bend * bend + 2.0f * decel * distance));
      }
    }
    distance += lo;
  }
  return limit;
}

float LaneFollower::PursuitSteer(const glm::vec3& position, const glm::quat& rotation, const glm::vec3& target,
                                 float wheelbase) {
  glm::vec3 local = glm::inverse(rotation) * (target - position);
  local.y = 0;
  const float reach = glm::length(local);
  if (reach < 1e-3f) return 0;
  const float alpha = std::atan2(local.x, local.z);
  // Pure pursuit: the angle of the arc that passes through the target. With a wheelbase of 2.5 m
  // and a target 10 m ahead and 10 m toward +x, alpha is 45 degrees, reach is 14.14 m and the
  // result is about 14 degrees. It is not limited to what the car can steer.
  return glm::degrees(std::atan2(2.0f * wheelbase * std::sin(alpha), reach));
}

}  // namespace vehicles
