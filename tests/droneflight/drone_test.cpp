// The drone's flight model on a real physics world: hovering, the direction each input moves it,
// the height band and the ground bounds, walls, tilt.
#include <cmath>

#include "tests/droneflight/flight_fixture.h"

namespace droneflight::testing {
namespace {

TEST_F(FlightTest, HoversInPlaceWithNoInput) {
  Drone* d = MakeDrone("D", {5, 40, -3}, 30);
  Seconds(3);
  const glm::vec3 p = d->transform().position();
  EXPECT_NEAR(p.x, 5, 1e-3);
  EXPECT_NEAR(p.y, 40, 1e-3);
  EXPECT_NEAR(p.z, -3, 1e-3);
  EXPECT_NEAR(d->yaw, 30, 1e-3);
}

struct Move {
  const char* what;
  float forward, strafe, lift;
  float yaw;            // [deg] heading the drone starts with
  glm::vec3 direction;  // expected world direction of travel
  float speed;          // [m/s] expected once settled
};

class DroneMoves : public FlightTest, public ::testing::WithParamInterface<Move> {};

TEST_P(DroneMoves, TravelsAlongItsHeadingAtTheSetSpeed) {
  const Move m = GetParam();
  Drone* d = MakeDrone("D", {0, 50, 0}, m.yaw);
  d->SetInput(m.forward, m.strafe, 0, m.lift);
  Seconds(2.5f);  // up to speed
  const glm::vec3 a = d->transform().position();
  Seconds(1.0f);
  const glm::vec3 b = d->transform().position();
  const glm::vec3 moved = b - a;
  EXPECT_NEAR(glm::length(moved), m.speed, 0.3f) << m.what;
  EXPECT_GT(glm::dot(glm::normalize(moved), m.direction), 0.999f) << m.what;
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, DroneMoves,
    ::testing::Values(Move{"forward", 1, 0, 0, 0, {0, 0, 1}, 24},
                      Move{"forward, heading east", 1, 0, 0, 90, {1, 0, 0}, 24},
                      Move{"back", -1, 0, 0, 0, {0, 0, -1}, 12},
                      Move{"strafe right", 0, 1, 0, 0, {1, 0, 0}, 14},
                      Move{"strafe right, heading east", 0, 1, 0, 90, {0, 0, -1}, 14},
                      Move{"climb", 0, 0, 1, 0, {0, 1, 0}, 10},
                      Move{"descend", 0, 0, -1, 0, {0, -1, 0}, 10}));

TEST_F(FlightTest, HoldsTheHeightItReachedWhenLiftStops) {
  Drone* d = MakeDrone("D", {0, 20, 0});
  d->SetInput(0, 0, 0, 1);
  Seconds(1.5f);
  d->SetInput(0, 0, 0, 0);
  Seconds(0.5f);
  const float held = d->transform().position().y;
  Seconds(3);
  EXPECT_GT(held, 30);
  EXPECT_NEAR(d->transform().position().y, held, 0.5f);
  EXPECT_NEAR(d->holdAltitude, d->transform().position().y, 0.5f);
}

TEST_F(FlightTest, YawTurnsItAtTheSetRate) {
  Drone* d = MakeDrone("D", {0, 20, 0});
  d->SetInput(0, 0, 1, 0);
  Seconds(1);
  d->SetInput(0, 0, 0, 0);
  Seconds(1);
  // 100 deg/s, less what the turn rate takes to build up and die down.
  EXPECT_NEAR(d->yaw, 100, 6);
  EXPECT_GT(glm::dot(d->transform().forward(), d->headingForward()), 0.99f);
}

struct Limit {
  const char* what;
  glm::vec3 start;
  float forward, lift;
  int axis;      // 0 x, 1 y, 2 z
  float bound;   // the drone's origin stays on the inner side of this
  bool above;    // the bound is an upper one
};

class DroneLimits : public FlightTest, public ::testing::WithParamInterface<Limit> {};

TEST_P(DroneLimits, StaysInsideTheHeightBandAndTheBounds) {
  const Limit l = GetParam();
  Drone* d = MakeDrone("D", l.start);
  d->maxAltitude = 60;
  d->minAltitude = 10;
  d->boundsMin = {-50, -50};
  d->boundsMax = {50, 50};
  d->SetInput(l.forward, 0, 0, l.lift);
  for (int i = 0; i < 8 * 60; ++i) {
    world.Frame(kFrame);
    const float v = d->transform().position()[l.axis];
    // A step's worth of overshoot at full speed, no more.
    if (l.above) ASSERT_LE(v, l.bound + 0.6f) << l.what << " at frame " << i;
    else ASSERT_GE(v, l.bound - 0.6f) << l.what << " at frame " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Limits, DroneLimits,
                         ::testing::Values(Limit{"ceiling", {0, 55, 0}, 0, 1, 1, 60, true},
                                           Limit{"floor", {0, 15, 0}, 0, -1, 1, 10, false},
                                           Limit{"north edge", {0, 30, 20}, 1, 0, 2, 50, true}));

TEST_F(FlightTest, PlacedOutsideTheBoundsItComesBack) {
  Drone* d = MakeDrone("D", {80, 30, 0});
  d->boundsMin = {-50, -50};
  d->boundsMax = {50, 50};
  Seconds(4);
  EXPECT_LT(d->transform().position().x, 51);
}

TEST_F(FlightTest, AWallStopsIt) {
  MakeWall({0, 15, 30}, {40, 30, 2});  // face at z = 29
  Drone* d = MakeDrone("D", {0, 10, 0});
  d->SetInput(1, 0, 0, 0);
  Seconds(4);
  const glm::vec3 p = d->transform().position();
  EXPECT_LT(p.z, 29.0f - 2.1f + 0.3f);  // the nose is 2.1 m ahead of the origin
  EXPECT_GT(p.z, 26.0f);
  EXPECT_NEAR(p.y, 10, 0.5f);  // not thrown up or down by the contact
  EXPECT_NEAR(d->yaw, 0, 1e-3);
}

TEST_F(FlightTest, TiltsIntoItsMotion) {
  Drone* d = MakeDrone("D", {0, 40, 0});
  d->SetInput(1, 0, 0, 0);
  Seconds(3);
  EXPECT_NEAR(d->tilt().x, d->maxTilt, 1);  // nose down at full speed
  EXPECT_NEAR(d->tilt().y, 0, 0.5f);
  const glm::vec3 nose = d->transform().forward();
  EXPECT_LT(nose.y, -0.2f);
  d->SetInput(0, 1, 0, 0);
  Seconds(3);
  EXPECT_NEAR(d->tilt().x, 0, 1);
  EXPECT_NEAR(d->tilt().y, -d->maxTilt, 1);  // right side down, moving right
  EXPECT_LT(d->transform().right().y, -0.2f);
}

TEST_F(FlightTest, TakesUpThePoseItIsGivenWhenSwitchedOn) {
  Drone* d = MakeDrone("D", {0, 40, 0}, 0, false);
  d->transform().SetPosition({3, 71.93604f, 4});
  d->transform().SetEulerAngles({0, -90, 0});
  d->gameObject().SetActive(true);
  Seconds(1);
  EXPECT_NEAR(d->yaw, -90, 1e-3);
  EXPECT_NEAR(d->holdAltitude, 71.93604f, 1e-4);
  EXPECT_NEAR(d->transform().position().y, 71.93604f, 1e-3);
}

}  // namespace
}  // namespace droneflight::testing
