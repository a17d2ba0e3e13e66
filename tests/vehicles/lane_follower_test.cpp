// tests/vehicles/lane_follower_test.cpp — the road graph and lane following: lanes keep right,
// junction choices, road area, following a lane and turning at a junction, bends slow a car,
// a car pushed off its path is noticed, rerouting, the steering geometry.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "kits/vehicles/lane_follower.h"
#include "kits/vehicles/road_graph.h"

namespace vehicles::test {
namespace {

// A plus-shaped crossing: centre node 0 and arms of 50 m to the east, north, west and south
// (nodes 1..4), roads 12 m wide.
class CrossingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const int c = graph.AddNode({0, 0, 0});
    const glm::vec3 arms[4] = {{50, 0, 0}, {0, 0, 50}, {-50, 0, 0}, {0, 0, -50}};
    for (const glm::vec3& a : arms) graph.AddRoad(c, graph.AddNode(a), 12);
    graph.Build();
  }
  // The lane along road `r` leaving node `from`.
  int LaneFrom(int road, int from) const {
    return graph.roads()[road].a == from ? 2 * road : 2 * road + 1;
  }

  RoadGraph graph;
  TrafficRandom rng{7};
};

TEST_F(CrossingTest, LanesKeepRightOfTheirWayAndLeaveTheJunctionSquaresFree) {
  ASSERT_EQ(graph.lanes().size(), 8u);
  // Southern arm (road 3), travelling north into the crossing: right of +Z is +X.
  const Lane& north = graph.lanes()[LaneFrom(3, 4)];
  EXPECT_NEAR(north.start.x, 3, 1e-4f);       // a quarter of the width right of the centre line
  EXPECT_NEAR(north.start.z, -50 + 6, 1e-4f); // clear of the end junction's square
  EXPECT_NEAR(north.end.z, -6, 1e-4f);
  EXPECT_NEAR(north.length, 38, 1e-4f);
  const Lane& south = graph.lanes()[LaneFrom(3, 0)];
  EXPECT_NEAR(south.start.x, -3, 1e-4f);
  EXPECT_EQ(south.reverse, LaneFrom(3, 4));
}

TEST_F(CrossingTest, AtAJunctionACarMayTakeEveryOtherRoadButNeverTurnRound) {
  std::vector<int> next;
  graph.NextLanes(LaneFrom(3, 4), next);  // into the crossing from the south
  const std::set<int> got(next.begin(), next.end());
  EXPECT_EQ(got, (std::set<int>{LaneFrom(0, 0), LaneFrom(1, 0), LaneFrom(2, 0)}));
  // At an arm's far end the road stops: the only way is back.
  graph.NextLanes(LaneFrom(0, 0), next);
  EXPECT_EQ(next, std::vector<int>{LaneFrom(0, 1)});
  // Turn angles: east is a right turn from going north, west a left one.
  EXPECT_NEAR(graph.TurnAngle(LaneFrom(3, 4), LaneFrom(0, 0)), 90, 1e-3f);
  EXPECT_NEAR(graph.TurnAngle(LaneFrom(3, 4), LaneFrom(2, 0)), -90, 1e-3f);
  EXPECT_NEAR(graph.TurnAngle(LaneFrom(3, 4), LaneFrom(1, 0)), 0, 1e-3f);
  // A right turn bends round the lanes' corner; going straight on uses no corner.
  const glm::vec3 corner = graph.TurnControl(LaneFrom(3, 4), LaneFrom(0, 0));
  EXPECT_NEAR(corner.x, 3, 1e-3f);
  EXPECT_NEAR(corner.z, -3, 1e-3f);
  const glm::vec3 straight = graph.TurnControl(LaneFrom(3, 4), LaneFrom(1, 0));
  EXPECT_NEAR(straight.z, 0, 1e-3f);
}

TEST_F(CrossingTest, RoadAreaIsTheStripsAndTheJunctionSquares) {
  struct Case {
    glm::vec3 p;
    float inset;
    bool on;
  } cases[] = {
      {{0, 0, 0}, 0, true},        // the crossing's centre
      {{5.9f, 0, 5.9f}, 0, true},  // a corner of its square
      {{7, 0, 7}, 0, false},       // the block beside it
      {{20, 0, 5.9f}, 0, true},    // on the eastern arm, near its kerb
      {{20, 0, 6.1f}, 0, false},   // just over the kerb
      {{20, 0, 5.5f}, 1, false},   // inside the edge, but not by the inset asked
      {{0, 0, 49}, 0, true},
      {{0, 0, 60}, 0, false},      // past the northern end's square
  };
  for (const Case& c : cases) {
    EXPECT_EQ(graph.OnRoad(c.p, c.inset), c.on) << c.p.x << ", " << c.p.z;
    EXPECT_EQ(graph.OnRoad(c.p, c.inset, 0), c.on) << c.p.x << ", " << c.p.z << " (with a hint)";
  }
}

TEST_F(CrossingTest, BadRoadsAreRefused) {
  RoadGraph g;
  const int a = g.AddNode({0, 0, 0}), b = g.AddNode({10, 0, 0}), same = g.AddNode({0, 3, 0});
  EXPECT_EQ(g.AddRoad(a, a, 10), -1);      // one node
  EXPECT_EQ(g.AddRoad(a, 99, 10), -1);     // no such node
  EXPECT_EQ(g.AddRoad(a, b, 0), -1);       // no width
  EXPECT_EQ(g.AddRoad(a, b, NAN), -1);
  EXPECT_EQ(g.AddRoad(a, same, 10), -1);   // no length on the ground
  EXPECT_EQ(g.AddRoad(a, b, 10), 0);
  g.Build();
  EXPECT_EQ(g.lanes().size(), 2u);
  EXPECT_EQ(RoadGraph().NearestLane({0, 0, 0}, {0, 0, 1}), -1);
}

TEST_F(CrossingTest, AFollowerRunsAlongItsLaneThenAcrossTheJunctionIntoTheLaneItChose) {
  LaneFollower f;
  const int in = LaneFrom(3, 4);
  f.Start(graph, in, 10, rng);
  ASSERT_TRUE(f.started());
  EXPECT_EQ(f.lane(), in);
  const int chosen = f.nextLane();
  EXPECT_NE(chosen, -1);
  EXPECT_NE(chosen, graph.lanes()[in].reverse);
  EXPECT_NEAR(f.DistanceToJunction(), 28, 1e-3f);
  // A point ahead on a straight lane is on its centre line.
  const glm::vec3 ahead = f.PointAhead(5);
  EXPECT_NEAR(ahead.x, 3, 1e-4f);
  EXPECT_NEAR(ahead.z, -50 + 6 + 15, 1e-4f);

  // Drive an ideal car along the path: it crosses the junction and ends on the chosen lane.
  glm::vec3 p = graph.LanePoint(in, 10);
  bool crossed = false;
  for (int i = 0; i < 200 && f.lane() != chosen; ++i) {
    ASSERT_TRUE(f.Advance(graph, p, rng));
    crossed = crossed || f.inJunction();
    if (f.inJunction()) { EXPECT_EQ(f.junction(), 0); }
    p = f.PointAhead(0.5f);
  }
  EXPECT_TRUE(crossed);
  EXPECT_EQ(f.lane(), chosen);
  EXPECT_FALSE(f.inJunction());
  EXPECT_LT(std::abs(f.lateralError()), 0.3f);
  EXPECT_TRUE(graph.OnRoad(p, 0));
}

TEST_F(CrossingTest, EveryPointOfEveryTurnLiesOnTheRoad) {
  // Whatever a car chooses, its path keeps well inside the kerbs (a car is 1.9 m wide).
  for (int lane = 0; lane < static_cast<int>(graph.lanes().size()); ++lane) {
    std::vector<int> next;
    graph.NextLanes(lane, next);
    for (int out : next) {
      const Lane& a = graph.lanes()[lane];
      const Lane& b = graph.lanes()[out];
      const glm::vec3 c = graph.TurnControl(lane, out);
      for (int k = 0; k <= 20; ++k) {
        const glm::vec3 p = Bezier(a.end, c, b.start, k / 20.0f);
        EXPECT_TRUE(graph.OnRoad(p, 1.5f)) << "turn " << lane << " -> " << out << " at " << k;
      }
    }
  }
}

TEST_F(CrossingTest, BendsAheadLowerTheSpeedLimitAndTheSharperTheLower) {
  const int in = LaneFrom(3, 4);
  float limits[3];
  const int outs[3] = {LaneFrom(1, 0), LaneFrom(2, 0), LaneFrom(0, 0)};  // straight, left, right
  for (int i = 0; i < 3; ++i) {
    // Seeds until the follower's own draw plans that way.
    LaneFollower f;
    for (uint32_t s = 1; s < 200; ++s) {
      TrafficRandom r(s);
      f.Start(graph, in, 30, r);
      if (f.nextLane() == outs[i]) break;
    }
    ASSERT_EQ(f.nextLane(), outs[i]);
    limits[i] = f.SpeedLimit(12, 3.5f, 4);
  }
  EXPECT_NEAR(limits[0], 12, 1e-3f);  // straight on: the cruise speed
  EXPECT_LT(limits[1], 12);
  EXPECT_LT(limits[2], limits[1]);    // the right turn is the tighter one
  EXPECT_GT(limits[2], 2);
}

TEST_F(CrossingTest, ACarPushedFarFromItsPathIsLost) {
  LaneFollower f;
  f.Start(graph, LaneFrom(3, 4), 10, rng);
  EXPECT_TRUE(f.Advance(graph, {4, 0, -35}, rng));  // a metre off the lane
  EXPECT_NEAR(f.lateralError(), 1, 1e-3f);          // to its right
  EXPECT_FALSE(f.Advance(graph, {20, 0, -35}, rng));
}

TEST_F(CrossingTest, RerouteTakesAnotherWayAcrossTheJunction) {
  LaneFollower f;
  const int in = LaneFrom(3, 4);
  f.Start(graph, in, 30, rng);
  for (int i = 0; i < 10; ++i) {
    const int before = f.nextLane();
    ASSERT_TRUE(f.Reroute(graph, rng));
    EXPECT_NE(f.nextLane(), before);
    EXPECT_EQ(f.lane(), in);
  }
  // A dead end has only the way back: no other way to take.
  LaneFollower end;
  end.Start(graph, LaneFrom(0, 0), 30, rng);
  EXPECT_FALSE(end.Reroute(graph, rng));
}

TEST(PursuitSteer, SteersTowardThePointAndHarderTheCloserItIs) {
  struct Case {
    glm::vec3 target;
    float sign;
  } cases[] = {{{0, 0, 10}, 0}, {{3, 0, 10}, 1}, {{-3, 0, 10}, -1}};
  for (const Case& c : cases) {
    const float a = LaneFollower::PursuitSteer({0, 0, 0}, glm::quat(1, 0, 0, 0), c.target, 2.65f);
    if (c.sign == 0)
      EXPECT_NEAR(a, 0, 1e-4f);
    else
      EXPECT_GT(a * c.sign, 1.0f);
  }
  const float far = LaneFollower::PursuitSteer({0, 0, 0}, glm::quat(1, 0, 0, 0), {2, 0, 20}, 2.65f);
  const float near = LaneFollower::PursuitSteer({0, 0, 0}, glm::quat(1, 0, 0, 0), {2, 0, 5}, 2.65f);
  EXPECT_GT(near, far);
  // Facing east (yaw 90), a point to the south is on the right.
  const glm::quat east = glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 1, 0));
  EXPECT_GT(LaneFollower::PursuitSteer({0, 0, 0}, east, {10, 0, -3}, 2.65f), 1.0f);
}

}  // namespace
}  // namespace vehicles::test
