// The creature controller on a real physics world, with the game's dragon controller on its
// animator: standing, walking and running, taking off, flying (hover, climb, glide, dive, bank),
// landing, walls.
#include "kits/creature/creature.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/anim/anim_system.h"
#include "engine/anim/animator.h"
#include "engine/core/game_object.h"
#include "engine/core/transform.h"
#include "engine/core/world.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics_system.h"
#include "engine/physics/rigidbody.h"

namespace creature::testing {
namespace {

class CreatureTest : public ::testing::Test {
 protected:
  static constexpr float kFrame = 1.0f / 60.0f;

  CreatureTest() {
    iron::GameObject* ground = world.CreateObject("Ground");
    ground->transform().SetPosition({0, -0.5f, 0});
    // Not much wider than a city: ray hits on a box kilometres wide come out centimetres off.
    ground->AddComponent<iron::BoxCollider>()->SetSize({400, 1, 400});
  }
  ~CreatureTest() override { world.Frame(kFrame); }

  void Seconds(float s) {
    for (int i = 0, n = static_cast<int>(s / kFrame + 0.5f); i < n; ++i) world.Frame(kFrame);
  }

  // Built as the dragon template builds it: body, box, the animator with the dragon controller.
  Creature* MakeCreature(const glm::vec3& at, float yaw = 0) {
    iron::GameObject* o = world.CreateObject("Dragon");
    o->SetActive(false);
    o->transform().SetPosition(at);
    o->transform().SetEulerAngles({0, yaw, 0});
    auto* body = o->AddComponent<iron::Rigidbody>();
    body->mass = 900;
    auto* box = o->AddComponent<iron::BoxCollider>();
    box->SetSize({2.2f, 3.0f, 4.5f});
    box->SetCenter({0, 1.6f, 0.4f});
    animator = o->AddComponent<iron::Animator>();
    animator->controller = "dragon";
    animator->applyRootMotion = false;
    Creature* c = o->AddComponent<Creature>();
    o->SetActive(true);
    return c;
  }

  float Height(Creature* c) const { return c->transform().position().y; }
  glm::vec2 Ground(Creature* c) const { return {c->transform().position().x, c->transform().position().z}; }

  iron::World world;
  iron::PhysicsSystem physics{world};
  iron::AnimSystem anim{world};
  iron::Animator* animator = nullptr;
};

TEST_F(CreatureTest, StartsStandingOnTheGroundOrHoveringInTheAir) {
  Creature* standing = MakeCreature({0, 0.7f, 0});
  Creature* flying = MakeCreature({50, 72.63604f, 0});
  Seconds(1);
  EXPECT_EQ(standing->mode, CreatureMode::Ground);
  EXPECT_TRUE(standing->grounded);
  EXPECT_NEAR(Height(standing), 0, 0.02f);  // settles onto the ground
  EXPECT_EQ(flying->mode, CreatureMode::Flying);
  EXPECT_NEAR(Height(flying), 72.63604f, 1e-3f);  // hovers where it was formed
  EXPECT_NEAR(Ground(flying).x, 50, 1e-3f);
}

struct Gait {
  const char* what;
  float push;  // stick [0..1]
  bool run;
  float speed;  // [m/s] expected
  const char* state;
};

class CreatureGaits : public CreatureTest, public ::testing::WithParamInterface<Gait> {};

TEST_P(CreatureGaits, GoesAtTheSpeedOfItsGait) {
  const Gait g = GetParam();
  Creature* c = MakeCreature({0, 0, 0});
  c->SetMove({0, g.push}, g.run);
  Seconds(1.5f);
  const glm::vec2 a = Ground(c);
  Seconds(1);
  EXPECT_NEAR(glm::distance(Ground(c), a), g.speed, 0.15f) << g.what;
  EXPECT_EQ(c->mode, CreatureMode::Ground);
  EXPECT_TRUE(animator->IsInState(g.state)) << g.what;
  EXPECT_NEAR(Height(c), 0, 0.05f) << g.what;
}

INSTANTIATE_TEST_SUITE_P(Gaits, CreatureGaits,
                         ::testing::Values(Gait{"stands", 0, false, 0, "Ground"},
                                           Gait{"walks at half a push", 0.425f, false, 2.25f, "Ground"},
                                           Gait{"walks at a push below the run", 0.8f, false, 4.235f, "Ground"},
                                           Gait{"runs at a full push", 1, false, 12, "Ground"},
                                           Gait{"runs when asked", 0.85f, true, 12, "Ground"}));

TEST_F(CreatureTest, TurnsTowardWhereItIsSentBeforeGoing) {
  Creature* c = MakeCreature({0, 0, 0});
  c->SetMove({1, 0}, false);  // east, a quarter turn to its right
  Seconds(0.2f);
  EXPECT_NEAR(c->yaw, 270 * 0.2f, 3);
  Seconds(1.5f);
  EXPECT_NEAR(c->yaw, 90, 1e-3f);
  EXPECT_GT(c->transform().position().x, 3);
  EXPECT_NEAR(c->transform().position().z, 0, 1.5f);
}

TEST_F(CreatureTest, TakesOffFliesAndLandsWithItsAnimations) {
  Creature* c = MakeCreature({0, 0, 0});
  Seconds(0.5f);
  EXPECT_TRUE(animator->IsInState("Ground"));
  c->TakeOff();
  Seconds(0.4f);
  EXPECT_EQ(c->mode, CreatureMode::TakingOff);
  EXPECT_TRUE(animator->IsInState("TakeOff"));
  Seconds(0.8f);
  EXPECT_EQ(c->mode, CreatureMode::Flying);
  // The take-off climb, then the rise while the climb eases off (8 m/s at 24 m/s²).
  EXPECT_NEAR(Height(c), c->takeOffSpeed * c->takeOffTime + 8.0f * 8.0f / (2 * 24.0f), 0.3f);
  Seconds(0.5f);
  EXPECT_TRUE(animator->IsInState("Fly"));
  // Climbs with wing beats, then hovers.
  c->SetLift(1);
  Seconds(2);
  c->SetLift(0);
  Seconds(1);
  const float top = Height(c);
  EXPECT_GT(top, 20);
  Seconds(1);
  EXPECT_NEAR(Height(c), top, 0.05f);
  // Glides level, then dives faster forward.
  c->SetMove({0, 1}, false);
  Seconds(2);
  const float glide = c->velocity.z;
  EXPECT_NEAR(glide, c->flySpeed, 0.5f);
  EXPECT_NEAR(Height(c), top, 0.05f);
  c->SetLift(-1);
  Seconds(0.8f);
  EXPECT_GT(c->velocity.z, glide * 1.2f);
  EXPECT_LT(c->velocity.y, -c->diveSpeed * 0.9f);
  EXPECT_LT(c->transform().forward().y, -0.2f);  // nose down in the dive
  // Reaches the ground and lands.
  c->SetMove({0, 0}, false);
  for (int i = 0; i < 5 * 60 && c->mode == CreatureMode::Flying; ++i) world.Frame(kFrame);
  EXPECT_EQ(c->mode, CreatureMode::Landing);
  Seconds(1);
  EXPECT_EQ(c->mode, CreatureMode::Ground);
  EXPECT_NEAR(Height(c), 0, 0.05f);
  Seconds(0.5f);
  EXPECT_TRUE(animator->IsInState("Ground"));
}

TEST_F(CreatureTest, LandOnRequestComesDownFromAnyHeight) {
  Creature* c = MakeCreature({0, 40, 0});
  Seconds(0.2f);
  ASSERT_EQ(c->mode, CreatureMode::Flying);
  c->ToggleFlight();  // flying: lands
  Seconds(8);
  EXPECT_EQ(c->mode, CreatureMode::Ground);
  EXPECT_NEAR(Height(c), 0, 0.05f);
}

TEST_F(CreatureTest, BanksIntoTurnsAndPitchesWithItsClimb) {
  Creature* c = MakeCreature({0, 40, 0});
  Seconds(0.2f);
  c->SetMove({0, 1}, false);
  Seconds(1);
  c->SetMove({1, 0}, false);  // a turn to the right
  Seconds(0.4f);
  EXPECT_LT(c->transform().right().y, -0.2f);  // the inner (right) wing dips
  c->SetMove({0, 0}, false);
  c->SetLift(1);
  Seconds(1.5f);
  EXPECT_GT(c->transform().forward().y, 0.2f);  // nose up while climbing
}

TEST_F(CreatureTest, ABuildingStopsItInFlight) {
  iron::GameObject* wall = world.CreateObject("Tower");
  wall->transform().SetPosition({0, 30, 30});
  wall->AddComponent<iron::BoxCollider>()->SetSize({60, 60, 2});  // face at z = 29
  Creature* c = MakeCreature({0, 20, 0});
  c->SetMove({0, 1}, false);
  Seconds(5);
  // The box reaches 2.65 m ahead of the feet.
  EXPECT_LT(c->transform().position().z, 29 - 2.65f + 0.3f);
  EXPECT_GT(c->transform().position().z, 24);
}

}  // namespace
}  // namespace creature::testing
