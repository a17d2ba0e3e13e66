// tests/vehicles/car_driver_test.cpp — the car driver on a real Bullet world: pace, brakes and
// reverse, steering, stability in hard turns, walls, righting, wheel models, bad set-ups.
#include <cmath>

#include "engine/core/log.h"
#include "tests/vehicles/vehicles_fixture.h"

namespace vehicles::test {
namespace {

float Speed(const CarDriver* car) { return glm::length(car->body()->velocity()); }

TEST_F(VehiclesTest, FullThrottleReachesStreetSpeedAndNeverPassesTopSpeed) {
  Ground();
  CarDriver* car = Car("car", {0, 0.3f, -250});
  Seconds(1);  // settle on the springs
  ASSERT_TRUE(car->ready());
  EXPECT_TRUE(car->grounded);
  Drive(car, 0, 1, 0, 4);
  EXPECT_GE(car->speed, 15.0f);
  Drive(car, 0, 1, 0, 10);
  EXPECT_LE(car->speed, car->topSpeed + 0.5f);
  EXPECT_GT(car->speed, car->topSpeed * 0.8f);
  const glm::vec3 p = car->transform().position();
  EXPECT_NEAR(p.x, 0, 0.5f);  // straight ahead on straight wheels
}

TEST_F(VehiclesTest, BrakeStopsAMovingCarThenReversesFromAStandstill) {
  Ground();
  CarDriver* car = Car("car", {0, 0.3f, -200});
  Seconds(1);
  Drive(car, 0, 1, 0, 3);
  const float fast = car->speed;
  ASSERT_GT(fast, 10.0f);
  // Braking: slows hard, without reversing while still rolling forward.
  Drive(car, 0, 0, 1, 0.5f);
  EXPECT_LT(car->speed, fast - 3.0f);
  EXPECT_FALSE(car->reversing);
  float z = 0;
  for (int i = 0; i < 200 && car->speed > car->standstillSpeed; ++i) Drive(car, 0, 0, 1, kStep);
  EXPECT_LE(car->speed, car->standstillSpeed);
  z = car->transform().position().z;
  // Still holding the brake at a standstill: it backs up, no faster than reverseTopSpeed.
  Drive(car, 0, 0, 1, 4);
  EXPECT_TRUE(car->reversing);
  EXPECT_LT(car->speed, -2.0f);
  EXPECT_GE(car->speed, -car->reverseTopSpeed - 0.5f);
  EXPECT_LT(car->transform().position().z, z - 3.0f);
  // Throttle while rolling backward brakes first, then drives forward again.
  Drive(car, 0, 1, 0, 0.3f);
  EXPECT_FALSE(car->reversing);
  Drive(car, 0, 1, 0, 3);
  EXPECT_GT(car->speed, 3.0f);
  // Let go: it coasts to a stop.
  Drive(car, 0, 0, 0, 12);
  EXPECT_LT(Speed(car), 0.3f);
}

TEST_F(VehiclesTest, SteeringNarrowsWithSpeed) {
  Ground();
  CarDriver* car = Car("car", {0, 0.3f, 0});
  struct Case {
    float speed, limit;
  } cases[] = {{0, 34}, {-5, 34 - 25 * 5 / 28.0f}, {14, 21.5f}, {28, 9}, {60, 9}};
  for (const Case& c : cases) EXPECT_NEAR(car->SteerLimit(c.speed), c.limit, 0.01f) << "at " << c.speed << " m/s";
  // The wheels swing there at steerRate, not at once.
  Seconds(0.5f);
  car->Move(1, 0, 0, 0);
  Steps(1);
  EXPECT_NEAR(car->wheel(0)->steerAngle, car->steerRate * kStep, 0.01f);
  EXPECT_EQ(car->wheel(2)->steerAngle, 0.0f);
  Seconds(1);
  EXPECT_NEAR(car->wheel(1)->steerAngle, car->SteerLimit(car->speed), 0.5f);
}

TEST_F(VehiclesTest, RightTurnAtSpeedTurnsRightAndStaysOnItsWheels) {
  Ground();
  CarDriver* car = Car("car", {0, 0.3f, -150});
  Seconds(1);
  Drive(car, 0, 1, 0, 3.5f);
  ASSERT_GT(car->speed, 14.0f);
  float lowestUp = 1;
  for (int i = 0; i < 200; ++i) {
    Drive(car, 1, 1, 0, kStep);
    lowestUp = std::min(lowestUp, car->transform().up().y);
  }
  EXPECT_GT(lowestUp, 0.85f);  // leans a little, never tips
  EXPECT_GT(car->transform().position().x, 5.0f);  // went right (+X from +Z)
  EXPECT_EQ(car->rightings, 0);
}

TEST_F(VehiclesTest, AWallStopsTheCarAndItBouncesBack) {
  Ground();
  Box("wall", {0, 5, 0}, {40, 10, 1});  // face at z -0.5
  CarDriver* car = Car("car", {0, 0.3f, -40});
  Seconds(1);
  float closest = -100;
  bool backward = false;
  for (int i = 0; i < 250; ++i) {
    car->Move(0, car->bounces == 0 ? 1.0f : 0.0f, 0, 0);  // foot off after the hit
    Steps(1);
    closest = std::max(closest, car->transform().position().z);
    backward = backward || car->speed < -0.5f;
  }
  // The nose may dig in by about one step's travel at the hit, never further.
  EXPECT_LT(closest, -0.5f - 2.1f + 0.45f);
  EXPECT_LT(car->transform().position().z, -0.5f - 2.1f);  // and it ends outside
  EXPECT_EQ(car->bounces, 1);
  EXPECT_TRUE(backward);  // it came off the wall
}

TEST_F(VehiclesTest, ACarOnItsRoofRightsItselfAfterTwoSecondsNotBefore) {
  Ground();
  CarDriver* car = Car("car", {0, 1.0f, 0}, 30);
  car->transform().SetRotation(iron::EulerToQuat({0, 30, 180}));
  Seconds(1);  // lands on its roof
  ASSERT_LT(car->transform().up().y, -0.5f);
  ASSERT_EQ(car->rightings, 0);
  // It has been tipped since the start; righting comes once tippedTime reaches 2 s.
  while (car->tippedTime < car->rightingDelay - 0.1f) Steps(1);
  EXPECT_EQ(car->rightings, 0);
  Seconds(0.3f);
  EXPECT_EQ(car->rightings, 1);
  Seconds(1.5f);
  EXPECT_GT(car->transform().up().y, 0.95f);
  EXPECT_TRUE(car->grounded);
  const glm::vec3 f = car->transform().forward();
  EXPECT_NEAR(glm::degrees(std::atan2(f.x, f.z)), 30, 3);  // still facing where it faced
}

TEST_F(VehiclesTest, WheelModelsFollowTheirPhysicsWheelsAndGroundContactSurvivesTheRead) {
  Ground();
  CarDriver* car = Car("car", {0, 0.3f, 0});
  Seconds(1);
  Drive(car, -1, 0.6f, 0, 1);
  for (int i = 0; i < CarDriver::kWheelCount; ++i) {
    glm::vec3 p;
    glm::quat q;
    ASSERT_TRUE(car->wheel(i)->GetWorldPose(p, q));
    iron::Transform* model = car->transform().Find(car->wheelModelNames[i]);
    ASSERT_NE(model, nullptr);
    EXPECT_LT(glm::distance(model->position(), p), 1e-3f) << "wheel " << i;
    EXPECT_GT(std::abs(glm::dot(model->rotation(), q)), 0.9999f) << "wheel " << i;
    EXPECT_TRUE(car->wheel(i)->isGrounded()) << "wheel " << i;  // reading a pose keeps contact
  }
  // Steered left: the front axles swing round, whatever the wheels' spin.
  iron::Transform* fl = car->transform().Find("WheelFL");
  EXPECT_GT(glm::dot(fl->right(), car->transform().forward()), 0.1f);
  EXPECT_NEAR(glm::dot(car->transform().Find("WheelRL")->right(), car->transform().forward()), 0, 0.02f);
}

TEST_F(VehiclesTest, WithoutFourWheelsTheDriverSaysSoAndTheCarJustStands) {
  Ground();
  iron::LogCapture log;
  CarDriver* car = Car("three-wheeler", {0, 0.3f, 0}, 0, 3);
  car->Move(0, 1, 0, 0);
  Seconds(1);
  EXPECT_FALSE(car->ready());
  EXPECT_TRUE(log.Contains("CarDriver on 'three-wheeler'"));
  EXPECT_EQ(car->wheel(0), nullptr);
}

TEST_F(VehiclesTest, InputsAreClampedAndNaNCountsAsNothing) {
  Ground();
  CarDriver* car = Car("car", {0, 0.3f, 0});
  struct Case {
    float steer, accel, brake, hand;
    float wantSteer, wantThrottle, wantBrake;
  } cases[] = {
      {2, 3, -4, 2, 1, 1, 1},          // beyond the ends
      {-1, -1, 1, 0, -1, 0, 0},        // negative accel and positive footbrake count for nothing
      {NAN, NAN, NAN, NAN, 0, 0, 0},   // not a number
      {0.5f, 0.25f, -0.5f, 0, 0.5f, 0.25f, 0.5f},
  };
  for (const Case& c : cases) {
    car->Move(c.steer, c.accel, c.brake, c.hand);
    EXPECT_EQ(car->steeringInput(), c.wantSteer);
    EXPECT_EQ(car->throttleInput(), c.wantThrottle);
    EXPECT_EQ(car->brakeInput(), c.wantBrake);
  }
}

}  // namespace
}  // namespace vehicles::test
