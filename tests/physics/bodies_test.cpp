// Bodies, triggers and wheels stepping in a real Bullet world.
#include <cmath>
#include <thread>

#include "engine/physics/wheel_collider.h"
#include "tests/physics/physics_fixture.h"

namespace iron::test {
namespace {

using BodiesTest = PhysicsTest;

TEST_F(BodiesTest, TriggerReportsOneEntryPerEntryAndNoneForABodyThatStaysInside) {
  GameObject* zone = Box("zone", {0, 0, 0}, glm::vec3(2));
  auto* zoneCollider = zone->GetComponent<BoxCollider>();
  zoneCollider->SetTrigger(true);
  auto* zoneLog = zone->AddComponent<ContactRecorder>();

  GameObject* visitor = world.CreateObject("visitor");
  visitor->transform().SetPosition({-5, 0, 0});
  auto* visitorCollider = visitor->AddComponent<SphereCollider>();
  visitor->AddComponent<Rigidbody>()->SetKinematic(true);
  auto* visitorLog = visitor->AddComponent<ContactRecorder>();
  Steps(2);
  EXPECT_TRUE(zoneLog->triggers.empty());

  // In: one entry, to both objects, each naming the other's collider.
  visitor->transform().SetPosition({0, 0, 0});
  Steps(1);
  ASSERT_EQ(zoneLog->triggers.size(), 1u);
  ASSERT_EQ(visitorLog->triggers.size(), 1u);
  EXPECT_EQ(zoneLog->triggers[0], visitorCollider);
  EXPECT_EQ(visitorLog->triggers[0], zoneCollider);
  // Staying inside, even moving about: nothing more.
  for (int i = 0; i < 50; ++i) {
    visitor->transform().SetPosition({0.3f * std::sin(i * 0.3f), 0, 0});
    Steps(1);
  }
  EXPECT_EQ(zoneLog->triggers.size(), 1u);
  // Out and in again: a second entry.
  visitor->transform().SetPosition({5, 0, 0});
  Steps(2);
  visitor->transform().SetPosition({0.5f, 0, 0});
  Steps(1);
  EXPECT_EQ(zoneLog->triggers.size(), 2u);
  EXPECT_EQ(visitorLog->triggers.size(), 2u);
  EXPECT_TRUE(zoneLog->collisions.empty());

  // A ball that falls into the zone and comes to rest on the floor inside it: one entry, even
  // after it has gone to sleep there.
  visitor->SetActive(false);
  Box("floor", {0, -1.5f, 0}, {10, 1, 10});
  GameObject* ball = Ball("ball", {0, 3, 0}, 0.3f);
  auto* ballLog = ball->AddComponent<ContactRecorder>();
  Steps(300);
  EXPECT_TRUE(ball->GetComponent<Rigidbody>()->IsSleeping());
  EXPECT_NEAR(ball->transform().position().y, -0.7f, 0.05f);
  EXPECT_EQ(zoneLog->triggers.size(), 3u);
  EXPECT_EQ(ballLog->triggers.size(), 1u);
  EXPECT_EQ(ballLog->collisions.size(), 1u);  // the floor, once
}

TEST_F(BodiesTest, FrozenRotationStaysFrozenUnderTorque) {
  struct Case {
    bool frozen;
    float minAngle, maxAngle;  // [deg] turned after 1 s of torque
  };
  const Case cases[] = {{true, 0.0f, 0.01f}, {false, 10.0f, 1e9f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frozen ? "frozen" : "free");
    GameObject* o =
        Box(c.frozen ? "frozen" : "free", {c.frozen ? 10.0f : -10.0f, 0, 0}, glm::vec3(1));
    auto* rb = o->AddComponent<Rigidbody>();
    rb->SetUseGravity(false);
    rb->SetFreezeRotation(c.frozen, c.frozen, c.frozen);
    const glm::quat start = o->transform().rotation();
    for (int i = 0; i < 50; ++i) {
      rb->AddTorque({5, 20, -3});
      rb->AddForceAtPosition({0, 0, 10}, o->transform().position() + glm::vec3(0.5f, 0.5f, 0));
      Steps(1);
    }
    rb->AddTorque({0, 5, 0}, ForceMode::Impulse);
    Steps(1);
    const float angle = AngleBetween(start, o->transform().rotation());
    EXPECT_GE(angle, c.minAngle);
    EXPECT_LE(angle, c.maxAngle);
    if (c.frozen) {
      EXPECT_LT(glm::length(rb->angularVelocity()), 1e-3f);
    }
    EXPECT_GT(o->transform().position().z, 1.0f);  // the push still moves it
  }
}

// A 1000 kg car on a flat ground, four wheels at the corners of its floor.
class VehicleTest : public PhysicsTest {
 protected:
  void SetUp() override {
    Box("ground", {0, -0.5f, 0}, {200, 1, 200});
    car = world.CreateObject("car");
    car->transform().SetPosition({0, 0.8f, 0});
    auto* body = car->AddComponent<BoxCollider>();
    body->SetSize({1.8f, 0.6f, 4});
    body->SetCenter({0, 0.3f, 0});
    car->AddComponent<Rigidbody>()->SetMass(1000);
    const glm::vec3 corners[4] = {
        {-0.8f, 0.3f, 1.3f}, {0.8f, 0.3f, 1.3f}, {-0.8f, 0.3f, -1.3f}, {0.8f, 0.3f, -1.3f}};
    for (const glm::vec3& c : corners) {
      GameObject* w = world.CreateObject("wheel", &car->transform());
      w->transform().SetLocalPosition(c);
      wheels.push_back(w->AddComponent<WheelCollider>());
    }
  }

  // Spin of a wheel's pose about the car's right axis [rad], in (-pi, pi].
  float Spin(const WheelCollider& w) const {
    glm::vec3 p;
    glm::quat q;
    w.GetWorldPose(p, q);
    const glm::quat rel = glm::inverse(car->transform().rotation()) * q;
    return 2.0f * std::atan2(rel.x, rel.w);
  }

  GameObject* car = nullptr;
  std::vector<WheelCollider*> wheels;
};

TEST_F(VehicleTest, MotorTorqueRollsTheCarForwardAndItsWheelPosesSpin) {
  Steps(50);  // settle on the springs
  ASSERT_TRUE(wheels[0]->isGrounded());
  const glm::vec3 start = car->transform().position();
  EXPECT_NEAR(start.z, 0, 0.05f);
  glm::vec3 p;
  glm::quat q;
  ASSERT_TRUE(wheels[2]->GetWorldPose(p, q));
  EXPECT_NEAR(p.x, -0.8f, 0.02f);
  EXPECT_NEAR(p.y, 0.4f, 0.05f);  // the wheel's centre, a radius above the ground

  float spin = 0, last = Spin(*wheels[2]);
  for (int i = 0; i < 100; ++i) {
    for (WheelCollider* w : wheels) w->motorTorque = 300;
    Steps(1);
    const float now = Spin(*wheels[2]);
    spin += std::remainder(now - last, 2.0f * 3.14159265f);
    last = now;
  }
  const glm::vec3 end = car->transform().position();
  const float travelled = end.z - start.z;
  EXPECT_GT(travelled, 2.0f);
  EXPECT_LT(std::abs(end.x - start.x), 0.2f);
  EXPECT_GT(wheels[2]->rpm(), 0.0f);
  // Rolling without slip: the wheel turns by the distance over its radius, forward (top toward +Z).
  EXPECT_NEAR(spin, travelled / wheels[2]->radius, 0.2f * travelled / wheels[2]->radius);
  // Steering right turns the front wheel's axle (its +X, which spin leaves alone) toward -Z.
  wheels[0]->steerAngle = 20;
  Steps(1);
  wheels[0]->GetWorldPose(p, q);
  EXPECT_NEAR((q * glm::vec3(1, 0, 0)).z, -std::sin(glm::radians(20.0f)), 0.02f);
}


// Poses are worked out once per step and kept: they must still follow a body moved by code and a
// vehicle made anew when its wheel set changes (the wheels' order in it shifts).
// A collider with a proxy of its own (a trigger) on a falling body moves with the body after
// every step, box included: a ray finds it where the body now is. Riders added, switched off or
// destroyed during the fall are followed or let go at once.
TEST_F(BodiesTest, RidersWithProxiesOfTheirOwnKeepUpWithAFallingBody) {
  GameObject* ball = Ball("ball", {0, 50, 0}, 0.5f);
  auto rider = [&](const char* name, glm::vec3 offset) {
    GameObject* o = world.CreateObject(name, &ball->transform());
    o->transform().SetLocalPosition(offset);
    auto* c = o->AddComponent<BoxCollider>();
    c->SetSize(glm::vec3(0.4f));
    c->SetTrigger(true);
    return o;
  };
  // What a ray straight down finds at `offset` from the ball's centre (null: nothing).
  auto hitAt = [&](glm::vec3 offset) -> GameObject* {
    const glm::vec3 p = ball->transform().position() + offset;
    RaycastHit hit;
    if (!Physics::Raycast(p + glm::vec3(0, 5, 0), {0, -1, 0}, &hit, 10, kDefaultRaycastLayers,
                          QueryTriggers::Collide))
      return nullptr;
    return hit.gameObject;
  };
  const glm::vec3 kFirst{2, 0, 0}, kSecond{-2, 0, 0}, kThird{0, 0, 2};
  GameObject* first = rider("first", kFirst);
  GameObject* second = nullptr;
  GameObject* third = nullptr;
  for (int step = 1; step <= 60; ++step) {
    Steps(1);
    SCOPED_TRACE(step);
    if (step == 10) second = rider("second", kSecond);
    if (step == 20) first->GetComponent<BoxCollider>()->SetEnabled(false);
    if (step == 30) third = rider("third", kThird);
    if (step == 40) world.Destroy(second);
    EXPECT_EQ(hitAt(kFirst), step < 20 ? first : nullptr);
    if (step >= 10) { EXPECT_EQ(hitAt(kSecond), step <= 40 ? second : nullptr); }
    if (step >= 30) { EXPECT_EQ(hitAt(kThird), third); }
  }
  EXPECT_LT(ball->transform().position().y, 45.0f);  // it did fall, some 7 m
}

// A kinematic body's velocities come from how far code moved it over the step; one left where
// it was is at rest, with no spin at all.
TEST_F(BodiesTest, AKinematicBodysVelocityIsItsMoveOverTheStepAndZeroWhenLeftAlone) {
  GameObject* lift = world.CreateObject("lift");
  lift->transform().SetPositionAndRotation({1, 2, 3}, glm::angleAxis(0.7f, glm::normalize(glm::vec3(1, 2, 3))));
  lift->AddComponent<BoxCollider>()->SetSize({2, 0.2f, 2});
  auto* rb = lift->AddComponent<Rigidbody>();
  rb->SetKinematic(true);
  Steps(2);
  struct Case {
    const char* what;
    glm::vec3 move;  // [m] over one step
    float turn;      // [deg] about y over one step
  };
  const Case cases[] = {
      {"left alone", {0, 0, 0}, 0},
      {"lifted", {0, 0.1f, 0}, 0},
      {"left alone again", {0, 0, 0}, 0},
      {"turned", {0, 0, 0}, 4},
      {"left alone at last", {0, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const bool still = c.move == glm::vec3(0) && c.turn == 0;
    Transform& t = lift->transform();
    if (!still)
      t.SetPositionAndRotation(t.position() + c.move,
                               glm::angleAxis(glm::radians(c.turn), glm::vec3(0, 1, 0)) * t.rotation());
    Steps(1);
    const glm::vec3 v = rb->velocity(), w = rb->angularVelocity();
    EXPECT_NEAR(v.y, c.move.y / kStep, 1e-3f);
    EXPECT_NEAR(w.y, c.turn / kStep, 0.05f);
    if (still) {
      EXPECT_EQ(v, glm::vec3(0));
      EXPECT_EQ(w, glm::vec3(0));
    }
  }
}

TEST_F(VehicleTest, AWheelsPoseFollowsItsBodyMovedByCodeAndANewWheelSet) {
  Steps(50);
  car->GetComponent<Rigidbody>()->SetKinematic(true);  // moved by code only, wheels ride along
  Steps(1);
  glm::vec3 before[4], p;
  glm::quat q;
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(wheels[i]->GetWorldPose(before[i], q));
  car->transform().SetPosition(car->transform().position() + glm::vec3(5, 0, -2));
  Steps(1);
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(wheels[i]->GetWorldPose(p, q));
    EXPECT_NEAR(glm::length(p - (before[i] + glm::vec3(5, 0, -2))), 0.0f, 1e-4f);
  }
  // Without the front-right wheel the rear ones move up in the vehicle's list.
  wheels[1]->gameObject().SetActive(false);
  for (int i : {0, 2, 3}) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(wheels[i]->GetWorldPose(p, q));
    EXPECT_NEAR(p.x, before[i].x + 5, 1e-4f);
    EXPECT_NEAR(p.z, before[i].z - 2, 1e-4f);
  }
  EXPECT_FALSE(wheels[1]->GetWorldPose(p, q));
}

}  // namespace
// Start-up makes Bullet's collision set-up on a thread of its own while the window opens: the
// world that takes it over stops a falling ball on the ground like one that made its own.
TEST(PhysicsStart, AWorldOnACollisionSetUpMadeOnAnotherThreadStopsABallOnTheGround) {
  for (const bool ahead : {true, false}) {
    SCOPED_TRACE(ahead ? "set up ahead" : "set up by the world");
    if (ahead) std::thread([] { PhysicsSystem::PrepareAhead(); }).join();
    World world;
    PhysicsSystem physics(world);
    GameObject* ground = world.CreateObject("ground");
    ground->AddComponent<BoxCollider>()->SetSize({20, 1, 20});  // top at y = 0.5
    GameObject* ball = world.CreateObject("ball");
    ball->transform().SetPosition({0, 3, 0});
    ball->AddComponent<SphereCollider>()->SetRadius(0.5f);
    ball->AddComponent<Rigidbody>()->SetMass(1);
    for (int i = 0; i < 150; ++i) world.Frame(0.02f);
    EXPECT_NEAR(ball->transform().position().y, 1.0f, 0.05f);
  }
}

}  // namespace iron::test
