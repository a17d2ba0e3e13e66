// The robot on foot in a real Bullet world with the game's own robot controller and clips: a
// flat street (a large box), the robot's dynamic body and capsule, its Animator, and the
// locomotion, control and orbit-camera components. Fixed steps of 0.02 s, one per frame.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/anim/anim_system.h"
#include "engine/anim/animator.h"
#include "engine/audio/audio_source.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/physics/collider.h"
#include "engine/physics/physics.h"
#include "engine/physics/physics_system.h"
#include "engine/physics/rigidbody.h"
#include "engine/render/camera.h"
#include "engine/ui/controls.h"
#include "engine/ui/graphics.h"
#include "game/player/camera_wall_guard.h"
#include "game/player/free_look_cam.h"
#include "game/player/third_person_character.h"
#include "game/player/third_person_user_control.h"
#include "game/progress/utils.h"

namespace robot_testing {

using namespace iron;
using Robot::FreeLookCam;
using Robot::ThirdPersonCharacter;
using Robot::ThirdPersonUserControl;

// Gives the robot one order per fixed step, as the controls would.
class OrderDriver final : public Component {
  IRON_COMPONENT(OrderDriver)
 public:
  glm::vec3 move{0};
  bool crouch = false, jump = false;
  ThirdPersonCharacter* character = nullptr;
  // The move and crouch orders stand until a test changes them. A jump is a single press: it is
  // cleared after each step, so setting it once gives one step with a jump order.
  void OnFixedUpdate() override {
    if (character) character->Move(move, crouch, jump);
    jump = false;
  }
};

// Counts "ApplyDamage" messages and what they carried.
class DamageRecorder final : public Component {
  IRON_COMPONENT(DamageRecorder)
 public:
  // One entry per message received, so the size tells how many times the object was hit and the
  // values tell how hard.
  std::vector<int32_t> hits;
  void ApplyDamage(int32_t amount) { hits.push_back(amount); }
};

IRON_REGISTER(OrderDriver) {}
// The damage arrives as a message with a name, so the method has to be registered under exactly
// "ApplyDamage" to be reached.
IRON_REGISTER(DamageRecorder) { t.Op<&DamageRecorder::ApplyDamage>("ApplyDamage"); }

constexpr float kStep = 0.02f;
constexpr float kPi = 3.14159265f;

class RobotOnFootTest : public ::testing::Test {
 protected:
  RobotOnFootTest() {
    // Input and the time scale are shared by the whole process, so each test starts them from a
    // known state.
    Input::Reset();
    Time::SetTimeScale(1);
    Street();
  }
  void Street() {
    GameObject* street = world.CreateObject("Street");
    // The box is 1 m thick, so a centre at -0.5 puts its top face at height 0. A robot standing on
    // the street therefore has y = 0, which the landing tests compare with.
    street->transform().SetPosition({0, -0.5f, 0});
    street->AddComponent<BoxCollider>()->SetSize({400, 1, 400});
  }
  // Everything goes; a fresh street for the next case of a table.
  void Reset() {
    // After this the fixture's robot, body, animator, character and driver pointers refer to
    // objects of the unloaded scene. Call Robot() again before using them.
    world.UnloadScene();
    Street();
  }
  // A test that pauses the game leaves the time scale at 0, which would stop the fixed steps of
  // whatever test runs next.
  ~RobotOnFootTest() override { Time::SetTimeScale(1); }

  // The robot as the template builds it, standing at `at`, with a driver instead of the controls.
  ThirdPersonCharacter* Robot(glm::vec3 at = {0, 0, 0}, float yaw = 0) {
    robot = world.CreateObject("Robot");
    robot->transform().SetPosition(at);
    robot->transform().SetEulerAngles({0, yaw, 0});
    body = robot->AddComponent<Rigidbody>();
    body->mass = 600;
    auto* capsule = robot->AddComponent<CapsuleCollider>();
    capsule->radius = 0.7f;
    capsule->height = 3.4f;
    // Half of the 3.4 m height, so the capsule's lower end lies at the object's origin and the
    // robot's position is where its feet are.
    capsule->center = {0, 1.7f, 0};
    animator = robot->AddComponent<Animator>();
    animator->controller = "robot";
    character = robot->AddComponent<ThirdPersonCharacter>();
    character->m_GroundCheckDistance = 0.35f;
    driver = robot->AddComponent<OrderDriver>();
    driver->character = character;
    return character;
  }

  // An enemy is a collider without a body, so it stays where it is put. With a radius of 0.4, a
  // height of 0.4 in `at` rests it on the street.
  GameObject* Enemy(const std::string& name, glm::vec3 at, const char* tag = "Enemy") {
    GameObject* o = world.CreateObject(name);
    o->SetTag(tag);
    o->transform().SetPosition(at);
    o->AddComponent<SphereCollider>()->SetRadius(0.4f);
    o->AddComponent<DamageRecorder>();
    return o;
  }

  // The object must carry a DamageRecorder, as those made by Enemy() do, because the result of the
  // lookup is used unchecked.
  static int Hits(GameObject* o) { return int(o->GetComponent<DamageRecorder>()->hits.size()); }
  // In degrees, and possibly a full turn away from the expected value. The tests pass it through
  // std::remainder with 360 before comparing, so that 359 counts as -1.
  float Yaw() const { return robot->transform().eulerAngles().y; }
  void Steps(int n) {
    for (int i = 0; i < n; ++i) world.Frame(kStep);
  }
  // Lets the robot settle on the street.
  void Settle() { Steps(30); }

  // The world is declared before the two systems that hold a reference to it. Members are
  // destroyed in reverse order, so the systems go first and the world is still there when they do.
  World world;
  PhysicsSystem physics{world};
  AnimSystem anim{world};
  GameObject* robot = nullptr;
  Rigidbody* body = nullptr;
  Animator* animator = nullptr;
  ThirdPersonCharacter* character = nullptr;
  OrderDriver* driver = nullptr;
};

// ---- orders -------------------------------------------------------------------------------------

TEST_F(RobotOnFootTest, OrdersBecomeTurnAndForwardAmounts) {
  struct Case {
    const char* what;
    glm::vec3 order;
    float forward, turn;  // after the first step [-1..1], [rad]
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {"a full order ahead", {0, 0, 1}, 1, 0},
      {"an order of length 3 counts as length 1", {0, 0, 3}, 1, 0},
      {"an order of length 0.4 gives a slower gait", {0, 0, 0.4f}, 0.4f, 0},
      {"an order straight behind a standing robot", {0, 0, -1}, -1, kPi},
      {"a quarter to the right", {1, 0, 0}, 0, kPi / 2},
      {"an order with a NaN is no order", {nan, 0, 1}, 0, 0},
      {"an infinite order is no order", {std::numeric_limits<float>::infinity(), 0, 0}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Robot();
    Settle();
    driver->move = c.order;
    // One step only: the amounts are relative to the robot's heading, and once it has turned
    // towards the order they would no longer match the table.
    Steps(1);
    EXPECT_NEAR(character->m_ForwardAmount, c.forward, 1e-3f);
    // Only the size is compared, because an order straight behind may be met by turning either
    // way, as +pi or -pi.
    EXPECT_NEAR(std::fabs(character->m_TurnAmount), c.turn, 1e-3f);
    // A NaN that got through the order would end up in the body's motion and then in the position,
    // so the position is checked as well as the amounts.
    EXPECT_TRUE(std::isfinite(robot->transform().position().x));
    Reset();
  }
}

TEST_F(RobotOnFootTest, AnOrderBehindTurnsAtPiTimes180DegreesPerSecondStanding) {
  Robot();
  Settle();
  driver->move = {0, 0, -1};
  Steps(1);
  // One step: pi (rad) x 180 x 0.02 s, taken as degrees.
  const float expected = kPi * 180 * kStep;
  // The value is about 11.3 degrees. A turn to the left may read as 348.7, which std::remainder
  // maps to -11.3, so both directions pass.
  EXPECT_NEAR(std::fabs(std::remainder(Yaw(), 360.0f)), expected, 0.05f);
  // Keeps turning until it faces the order, and then walks off along it.
  Steps(150);
  // 150 steps are 3 s, enough to finish the half turn and leave time to walk more than a metre
  // along -z.
  EXPECT_NEAR(std::fabs(std::remainder(Yaw(), 360.0f)), 180, 2);
  EXPECT_LT(robot->transform().position().z, -1.0f);
}

TEST_F(RobotOnFootTest, AStepOfNoTimeTurnsNothingAndLeavesNoNaN) {
  Robot();
  Settle();
  const float before = Yaw();
  // The driver holds the same order, so a fixed step that ran by mistake in the zero-length frame
  // would also show as a changed yaw.
  driver->move = {1, 0, 0};
  world.Frame(0);  // no game time: no fixed step; call the step by hand at frame time 0
  character->Move({1, 0, 0}, false, false);
  EXPECT_FLOAT_EQ(Yaw(), before);
  EXPECT_TRUE(std::isfinite(animator->GetFloat("Forward")));
  EXPECT_TRUE(std::isfinite(animator->GetFloat("Turn")));
}

TEST_F(RobotOnFootTest, RootMotionCarriesTheRobotAtTheClipsSpeed) {
  // Walk (Forward 0.5) and run (Forward 1): the body moves as far as the clips' root motion.
  struct Case {
    float order;
    float speed;  // [m/s] the clip's root motion over its length
  };
  // The tolerance is 6 percent of the clip's speed: 0.12 m/s for the walk and 0.3 m/s for the run.
  for (const Case c : {Case{0.5f, 2.0f}, Case{1.0f, 5.0f}}) {
    SCOPED_TRACE(c.order);
    Robot();
    Settle();
    driver->move = {0, 0, c.order};
    Steps(100);  // gait settled
    // Measuring starts only after the first 2 s, so the blend from standing into the gait does not
    // lower the average.
    const float z0 = robot->transform().position().z;
    Steps(100);  // 2 s
    const float speed = (robot->transform().position().z - z0) / 2.0f;
    EXPECT_NEAR(speed, c.speed, c.speed * 0.06f);
    Reset();
  }
}

// ---- ground, jump, air ------------------------------------------------------------------------

TEST_F(RobotOnFootTest, AJumpTakesOffOnlyFromASettledStandingStance) {
  struct Case {
    const char* what;
    bool crouch;
    const char* state;  // layer-0 state forced before the order
    bool takesOff;
  };
  const Case cases[] = {
      {"standing in Grounded", false, "Grounded", true},
      {"with crouch held", true, "Grounded", false},
      {"mid-landing (not in Grounded)", false, "Airborne", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Robot();
    Settle();
    animator->Play(c.state);
    // Evaluating with zero time puts the forced state in force without advancing it, so the next
    // step's jump check already sees it.
    animator->Evaluate(0);
    driver->crouch = c.crouch;
    driver->jump = true;
    Steps(1);
    // After a single step a take-off still has nearly all its upward speed, while a robot that
    // stayed down is near 0, so 10 m/s separates the two clearly.
    EXPECT_EQ(body->velocity().y > 10, c.takesOff) << body->velocity().y;
    Reset();
  }
}

TEST_F(RobotOnFootTest, TheAirborneRayIsShortOnlyWhileRising) {
  Robot({0, 0, 0});
  Settle();
  ASSERT_TRUE(character->m_IsGrounded);
  // Over a ledge: airborne from the first step without ground under the ray.
  robot->transform().SetPosition({0, 20, 0});
  // At 5 m/s upwards the robot is still rising after one step, which is the case for the short
  // ray. With doubled gravity that speed is used up after roughly a quarter of a second, well
  // inside the 30 steps below.
  body->SetVelocity({0, 5, 0});
  Steps(1);
  EXPECT_FALSE(character->m_IsGrounded);
  EXPECT_FLOAT_EQ(character->m_GroundCheckDistance, ThirdPersonCharacter::kRisingRay);
  Steps(30);  // now falling
  EXPECT_LT(body->velocity().y, 0);
  EXPECT_FLOAT_EQ(character->m_GroundCheckDistance, character->m_OrigGroundCheckDistance);
  // Falls with twice gravity: from 20 m it is down within 1.6 s of the top.
  Steps(80);
  EXPECT_TRUE(character->m_IsGrounded);
  EXPECT_NEAR(robot->transform().position().y, 0, 0.05f);
  // Flagged airborne while resting on the street with no vertical speed left (as after being
  // set down there): it still finds the ground.
  body->SetVelocity({0, 0, 0});
  // The flag and the short ray are set by hand to make the state that could stick: the ray is
  // still the one for rising, but the robot no longer rises. The ground must be found again
  // although the vertical speed is zero and not negative.
  character->m_IsGrounded = false;
  character->m_GroundCheckDistance = ThirdPersonCharacter::kRisingRay;
  Steps(5);
  EXPECT_TRUE(character->m_IsGrounded);
}

TEST_F(RobotOnFootTest, AnArmedLandingSmashesOnceWithin20Metres) {
  Robot({0, 0, 0});
  // At 19 m this one is inside the 20 m radius. The next stands at 21 m with a radius of 0.4, so
  // its nearest point is 20.6 m away and still outside.
  GameObject* near = Enemy("Near", {0, 0.4f, 19});
  GameObject* far = Enemy("Far", {21, 0.4f, 0});
  // Only 3 m away, so nothing but its tag keeps it from being hit.
  GameObject* friendly = Enemy("Lamp", {3, 0.4f, 0}, "Untagged");
  GameObject* twoParts = Enemy("TwoParts", {-10, 0.4f, 0});
  auto* second = world.CreateObject("Turret", &twoParts->transform());
  // The turret has the enemy tag but no recorder. If its hit were passed up to the parent, the
  // parent would count 2 instead of 1.
  second->SetTag("Enemy");
  second->AddComponent<SphereCollider>()->SetRadius(0.3f);
  Settle();
  robot->transform().SetPosition({0, 6, 0});
  character->isjumppressed = true;
  // 1.8 s, enough to fall from 6 m and land.
  Steps(90);
  ASSERT_TRUE(character->m_IsGrounded);
  EXPECT_EQ(character->landingSmashes, 1);
  // The landing uses up the press, which is why the second drop below does no damage.
  EXPECT_FALSE(character->isjumppressed);
  EXPECT_EQ(Hits(near), 1);
  EXPECT_EQ(near->GetComponent<DamageRecorder>()->hits.front(), 500);
  EXPECT_EQ(Hits(far), 0);
  EXPECT_EQ(Hits(friendly), 0);
  EXPECT_EQ(Hits(twoParts), 1);  // its own collider; the turret's goes to the turret's object
  // A second landing without a new press does nothing.
  robot->transform().SetPosition({0, 6, 0});
  Steps(90);
  EXPECT_EQ(character->landingSmashes, 1);
  EXPECT_EQ(Hits(near), 1);
}

TEST_F(RobotOnFootTest, FallingOutOfTheWorldPutsTheRobotBackWhereItStarted) {
  // A start away from the origin, so that a rescue to (0, 0, 0) would fail the distance check.
  Robot({5, 0, 7});
  Settle();
  // The street reaches only 200 m from the origin on each side, so at 300 there is nothing below
  // to land on.
  robot->transform().SetPosition({300, -100, 300});
  body->SetVelocity({0, -50, 0});
  Steps(2);
  // Two steps have run, so a count of 1 also shows that the second one did not rescue again.
  EXPECT_EQ(character->rescues, 1);
  EXPECT_NEAR(glm::length(robot->transform().position() - glm::vec3(5, 0, 7)), 0, 0.5f);
  // The fall at 50 m/s must not survive the move, or the robot would hit the street with it.
  EXPECT_GT(body->velocity().y, -5);
}

TEST_F(RobotOnFootTest, AFootstepNeverStartsOverOneThatStillPlays) {
  Robot();
  auto* source = robot->AddComponent<AudioSource>();
  source->playOnAwake = false;
  character->footsteps = source;
  character->footstep = "footstep";
  Settle();
  driver->move = {0, 0, 0.5f};
  Steps(100);  // two seconds of walking: the first footstep is still sounding (nothing mixes here)
  // The count is of one-shots still sounding. As none ends by itself here, a second footstep
  // started over the first would make it 2.
  EXPECT_EQ(source->oneShotCount(), 1);
  source->Stop();  // it has finished
  Steps(1);
  EXPECT_EQ(source->oneShotCount(), 1);  // the next one, once
  // Standing still and facing the order: no footsteps.
  source->Stop();
  driver->move = {0, 0, 0};
  Steps(40);
  EXPECT_EQ(source->oneShotCount(), 0);
}

// ---- crouching --------------------------------------------------------------------------------

TEST_F(RobotOnFootTest, UnderALowCeilingTheRobotStaysCrouchedUntilThereIsRoom) {
  Robot();
  Settle();
  driver->crouch = true;
  Steps(2);
  ASSERT_TRUE(character->m_Crouching);
  auto* capsule = robot->GetComponent<CapsuleCollider>();
  // Crouching halves both height and centre: 3.4 becomes 1.7 and 1.7 becomes 0.85. The lower end
  // of the capsule therefore stays at the feet.
  EXPECT_FLOAT_EQ(capsule->height, 1.7f);
  EXPECT_FLOAT_EQ(capsule->center.y, 0.85f);
  GameObject* ceiling = world.CreateObject("Ceiling");
  // The slab is 0.4 m thick, so its underside is at 2.4 m: above the crouched capsule of 1.7 m but
  // below the standing one of 3.4 m.
  ceiling->transform().SetPosition({0, 2.6f, 0});
  ceiling->AddComponent<BoxCollider>()->SetSize({6, 0.4f, 6});
  // Crouch is still held during this step, so the ceiling is in the physics world before the robot
  // first tries to stand up.
  Steps(1);
  driver->crouch = false;
  Steps(5);
  EXPECT_TRUE(character->m_Crouching);
  EXPECT_FLOAT_EQ(capsule->height, 1.7f);
  EXPECT_TRUE(animator->GetBool("Crouch"));
  world.Destroy(ceiling);
  Steps(3);
  EXPECT_FALSE(character->m_Crouching);
  EXPECT_FLOAT_EQ(capsule->height, 3.4f);
  EXPECT_FLOAT_EQ(capsule->center.y, 1.7f);
}

// ---- the controls --------------------------------------------------------------------------------

class RobotControlsTest : public RobotOnFootTest {
 protected:
  ThirdPersonUserControl* Controls() {
    Robot();
    // Without this the driver would also call Move in each fixed step, and its zero order would
    // compete with the one from the controls.
    robot->GetComponent<OrderDriver>()->character = nullptr;
    controls = robot->AddComponent<ThirdPersonUserControl>();
    GameObject* button = world.CreateObject("Jump");
    jumpButton = button->AddComponent<ui::Button>();
    GameObject* label = world.CreateObject("Countdown", &button->transform());
    counter = label->AddComponent<ui::Text>();
    controls->jump = jumpButton;
    controls->jumpcounter = counter;
    return controls;
  }
  ThirdPersonUserControl* controls = nullptr;
  ui::Button* jumpButton = nullptr;
  ui::Text* counter = nullptr;
};

TEST_F(RobotControlsTest, WithNoMainCameraTheControlsSayWhatIsMissingAndUseWorldAxes) {
  std::vector<std::string> lines;
  // The sink writes to a local vector by reference, so it must be removed before the test ends.
  const int sink = Log::AddSink([&](LogLevel, std::string_view line) { lines.emplace_back(line); });
  Controls();
  Settle();
  Log::RemoveSink(sink);
  int warnings = 0;
  for (const std::string& l : lines)
    warnings += l.find("Warning: no main camera found. Third person character needs a Camera tagged "
                       "\"MainCamera\", for camera-relative controls.") != std::string::npos;
  // The robot settles for 30 steps, so one warning means it is given once and not repeated in each
  // step.
  EXPECT_EQ(warnings, 1);
  EXPECT_FALSE(controls->m_Cam);
}

TEST_F(RobotControlsTest, TheOrderIsCameraRelativeAndScaledByTheStepAndSpeed) {
  Controls();
  GameObject* cam = world.CreateObject("Cam");
  // Looking north-east and 20 degrees down.
  cam->transform().SetEulerAngles({20, 45, 0});
  struct Case {
    const char* what;
    glm::vec2 stick;
    int32_t speed;
    glm::vec3 order;
  };
  // About 0.707, the x and z part of a direction of length 1 that points at 45 degrees.
  const float d = std::sqrt(0.5f);
  const Case cases[] = {
      {"stick up: north-east, level", {0, 1}, 50, {d, 0, d}},
      {"stick right: south-east", {1, 0}, 50, {d, 0, -d}},
      {"speed x step below 1: less than a full order", {0, 1}, 25, {d / 2, 0, d / 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The order's length is speed x step: 50 x 0.02 = 1 is a full order, 25 x 0.02 = 0.5 is half
    // of one.
    controls->speed = c.speed;
    const glm::vec3 o = controls->Order(c.stick.x, c.stick.y, kStep, &cam->transform());
    EXPECT_NEAR(o.x, c.order.x, 1e-4f);
    EXPECT_NEAR(o.y, c.order.y, 1e-4f);
    EXPECT_NEAR(o.z, c.order.z, 1e-4f);
  }
  // No camera: world axes. A camera straight down keeps the last ground direction.
  controls->speed = 50;
  EXPECT_NEAR(controls->Order(0, 1, kStep, nullptr).z, 1, 1e-5f);
  cam->transform().SetEulerAngles({90, 0, 0});
  const glm::vec3 down = controls->Order(0, 1, kStep, &cam->transform());
  EXPECT_TRUE(std::isfinite(down.x) && std::isfinite(down.z));
  // The kept direction is the north-east of the table's 45 degree camera, so this check depends on
  // the calls above having gone through the same controls.
  EXPECT_NEAR(down.x, d, 1e-3f);
}

TEST_F(RobotControlsTest, AJumpInTheAirStartsTheCooldownAndArmsTheLandingSmash) {
  Controls();
  Settle();
  robot->transform().SetPosition({0, 10, 0});
  Steps(5);
  ASSERT_FALSE(character->m_IsGrounded);
  const float vy = body->velocity().y;
  controls->JumpBtnHandler();
  Steps(1);
  EXPECT_LT(body->velocity().y, vy);  // no take-off: still falling
  EXPECT_TRUE(character->isjumppressed);
  EXPECT_FALSE(jumpButton->interactable);
  // The timer starts from 10, but the label shows the whole seconds left below it, so it begins
  // with 9.
  EXPECT_EQ(counter->text, "9");
  // A second press while it counts (Space does not see the button) changes nothing.
  const float timer = controls->jumpTimer;
  controls->JumpBtnHandler();
  EXPECT_FLOAT_EQ(controls->jumpTimer, timer);
  Steps(80);
  EXPECT_EQ(character->landingSmashes, 1);
}

TEST_F(RobotControlsTest, TheCountdownReadsNineToOneThenEmptyAndNeverZero) {
  Controls();
  Settle();
  controls->JumpBtnHandler();
  std::vector<std::string> labels{counter->text};
  // At most 600 frames of 1/60 s, the full 10 s, so a countdown that never ends fails the checks
  // below instead of hanging the test.
  for (int i = 0; i < 600 && !jumpButton->interactable; ++i) {
    world.Frame(1.0f / 60);
    // Only changes are recorded, so a "0" or a label shown twice would appear as an extra entry in
    // the list.
    if (labels.back() != counter->text) labels.push_back(counter->text);
  }
  EXPECT_EQ(labels, (std::vector<std::string>{"9", "8", "7", "6", "5", "4", "3", "2", "1", ""}));
  EXPECT_TRUE(jumpButton->interactable);
  EXPECT_FLOAT_EQ(controls->jumpTimer, 10);
}

TEST_F(RobotControlsTest, DeactivationClearsTheCooldownAndASmashCutShort) {
  Controls();
  Settle();
  controls->JumpBtnHandler();
  controls->ThorGroundHit();
  // 0.2 s, which is before the clip's slam at 0.5 s, so the smash is under way but has not struck
  // yet.
  Steps(10);
  ASSERT_TRUE(controls->IsThorHit);
  // Deactivating stops the running routines, so what they would have reset at their end has to be
  // reset here: label, button, timer and smash flag.
  robot->SetActive(false);
  EXPECT_EQ(counter->text, "");
  EXPECT_TRUE(jumpButton->interactable);
  EXPECT_FLOAT_EQ(controls->jumpTimer, 10);
  EXPECT_FALSE(controls->IsThorHit);
  robot->SetActive(true);
  Steps(3);
  EXPECT_EQ(counter->text, "");  // the stopped routine does not come back
}

TEST_F(RobotControlsTest, SmashSendsFiveHundredToEveryEnemyColliderWithin50) {
  Controls();
  GameObject* a = Enemy("A", {0, 0.4f, 30});
  GameObject* b = Enemy("B", {-49, 0.4f, 0});
  GameObject* c = Enemy("C", {20, 0.4f, -20});
  auto* cSecond = world.CreateObject("CArmour", &c->transform());
  cSecond->transform().SetPosition({20, 1.5f, -20});
  cSecond->AddComponent<SphereCollider>()->SetRadius(0.3f);
  c->SetTag("Enemy");
  cSecond->SetTag("Enemy");
  cSecond->AddComponent<DamageRecorder>();
  // At 51 m with a radius of 0.4, its nearest point is 50.6 m away, just outside. B at 49 m is
  // just inside.
  GameObject* out = Enemy("Out", {0, 0.4f, -51});
  Settle();
  // In the air the button does nothing.
  robot->transform().SetPosition({0, 10, 0});
  Steps(3);
  controls->ThorGroundHit();
  EXPECT_FALSE(controls->IsThorHit);
  robot->transform().SetPosition({0, 0, 0});
  Steps(60);
  ASSERT_TRUE(character->m_IsGrounded);
  controls->ThorGroundHit();
  EXPECT_TRUE(controls->IsThorHit);
  EXPECT_TRUE(animator->GetBool("jumpAttack"));
  // The clip slams at 0.5 s and ends at 1.3 s.
  for (int i = 0; i < 120 && controls->IsThorHit; ++i) world.Frame(1.0f / 60);
  // The loop allows 2 s, more than the clip's 1.3 s, so a flag still set here means the end of the
  // clip was not noticed.
  EXPECT_FALSE(controls->IsThorHit);
  EXPECT_FALSE(animator->GetBool("jumpAttack"));
  // One hit for each of the colliders in range: A, B, C and C's armour, which is an object of its
  // own with its own recorder.
  EXPECT_EQ(Hits(a) + Hits(b) + Hits(c) + Hits(cSecond), 4);
  EXPECT_EQ(Hits(out), 0);
  EXPECT_EQ(a->GetComponent<DamageRecorder>()->hits.front(), 500);
}

TEST_F(RobotControlsTest, ASmashWithNoEnemyNearStillShowsItsEffect) {
  Controls();
  GameObject* fx = world.CreateObject("Burst");
  fx->SetActive(false);
  controls->hitEffect = fx;
  controls->hitEffectPos = &robot->transform();
  GameObject* out = Enemy("Out", {0, 0.4f, 80});
  Settle();
  const size_t before = world.objectCount();
  // Called directly, without the button and the animation, so that only the strike itself is
  // tested.
  controls->Smash();
  // The only enemy is 80 m away, so the one extra object is the copy of the effect.
  EXPECT_EQ(world.objectCount(), before + 1);
  EXPECT_EQ(Hits(out), 0);
}

// ---- the orbit camera ------------------------------------------------------------------------------

class OrbitCameraTest : public RobotOnFootTest {
 protected:
  // A rig with pivot and camera, the robot as Robots[0] and [1], level 1's start at `startYaw`.
  FreeLookCam* Rig(float startYaw, int selectedRobot = 0) {
    // Before "::" the language looks only for namespaces and types, so this names the namespace
    // although the fixture has a method called Robot.
    Robot::Utils::selectedlevel = 1;
    Robot::Utils::SetSelectedRobot(selectedRobot);
    GameObject* levels = world.CreateObject("Levels");
    GameObject* level1 = world.CreateObject("Level 1", &levels->transform());
    GameObject* start = world.CreateObject("PlayerPos", &level1->transform());
    start->transform().SetEulerAngles({0, startYaw, 0});
    Robot({0, 0, 0}, startYaw);
    // A bare object is enough for the second robot, since the tests only need its transform as a
    // target.
    other = world.CreateObject("Robot 1");
    stick = world.CreateObject("Stick")->AddComponent<ui::Joystick>();
    // Loading mode holds back the rig's start-up until ActivateLoaded. Otherwise it would run as
    // soon as the component is added, before the robots, start positions and stick below are
    // assigned.
    world.BeginLoading();
    GameObject* rigObject = world.CreateObject("RobotCam");
    GameObject* pivot = world.CreateObject("Pivot", &rigObject->transform());
    GameObject* cam = world.CreateObject("Camera", &pivot->transform());
    cam->AddComponent<Camera>();
    rig = rigObject->AddComponent<FreeLookCam>();
    rig->Robots = {robot, other};
    rig->playerPosition = &levels->transform();
    rig->fixedJoystick = stick;
    world.ActivateLoaded();
    world.Frame(1.0f / 60);
    return rig;
  }
  FreeLookCam* rig = nullptr;
  GameObject* other = nullptr;
  ui::Joystick* stick = nullptr;
};

TEST_F(OrbitCameraTest, TheViewStartsBehindTheRobotAndTheRobotFacesTheViewAtEveryStartYaw) {
  for (const float startYaw : {0.0f, 90.0f, 180.0f, 270.0f, 35.0f}) {
    SCOPED_TRACE(startYaw);
    Reset();
    Rig(startYaw);
    EXPECT_NEAR(rig->offestRotation, 0, 1e-3f);
    // The first view looks the way the robot stands, so a first drag does not swing it round...
    EXPECT_NEAR(std::remainder(rig->m_LookAngle - startYaw, 360.0f), 0, 0.01f);
    // Large enough to count as a drag but far too small to move the view noticeably, so any
    // visible turn of the robot would come from a wrong offset.
    rig->OnDrag({0.001f, 0});
    EXPECT_NEAR(std::remainder(Yaw() - startYaw, 360.0f), 0, 0.01f);
    // ...and after a real drag it faces where the view looks.
    rig->OnDrag({2000, 0});
    EXPECT_NEAR(std::remainder(Yaw() - rig->m_LookAngle, 360.0f), 0, 0.01f);
  }
}

TEST_F(OrbitCameraTest, DragsTurnTheViewAndTheRobotOnlyWhenTheStickIsIdle) {
  struct Case {
    const char* what;
    glm::vec2 delta;
    glm::vec2 stick;
    float lookChange, tilt;  // [deg]
    bool robotTurns;
  };
  // Sideways, 100 px give 100 x 5 / 500 x 1.5 = 1.5 degrees. A movement is cut to 400 px, so even
  // 1e9 px give only 6 degrees.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {"100 px right with the stick idle", {100, 0}, {0, 0}, 1.5f, 0, true},
      {"100 px right with the stick pushed", {100, 0}, {0, 0.5f}, 1.5f, 0, false},
      {"upward tilts up, at most 45 degrees", {0, 20000}, {0, 0}, 0, -45, true},
      {"downward tilts down, at most 75 degrees", {0, -90000}, {0, 0}, 0, 75, true},
      {"a movement that is not a number is ignored", {nan, 5}, {0, 0}, 0, 0, false},
      {"an absurd movement is clamped", {1e9f, 0}, {0, 0}, 400 * 5 / 500.0f * 1.5f, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reset();
    Rig(0);
    stick->input = c.stick;
    const float look = rig->m_LookAngle;
    // As each movement is clamped, one drag cannot reach the tilt limits. The tilt cases repeat it
    // 40 times and so end at the limit.
    for (int i = 0; i < (c.tilt != 0 ? 40 : 1); ++i) rig->OnDrag(c.delta);
    EXPECT_NEAR(rig->m_LookAngle - look, c.lookChange, 1e-3f);
    // In the NaN case only x is bad, yet the tilt stays 0 as well: the whole movement is dropped,
    // not just the bad part.
    EXPECT_NEAR(rig->m_TiltAngle, c.tilt, 1e-3f);
    const float robotYaw = std::remainder(Yaw(), 360.0f);
    if (c.robotTurns)
      EXPECT_NEAR(robotYaw, std::remainder(rig->m_LookAngle + rig->offestRotation, 360.0f), 1e-2f);
    else
      EXPECT_NEAR(robotYaw, 0, 1e-2f);
  }
}

TEST_F(OrbitCameraTest, APausedGameIgnoresDrags) {
  Rig(0);
  Time::SetTimeScale(0);
  rig->OnDrag({300, 300});
  EXPECT_FLOAT_EQ(rig->m_LookAngle, 0);
  EXPECT_FLOAT_EQ(rig->m_TiltAngle, 0);
  EXPECT_NEAR(std::remainder(Yaw(), 360.0f), 0, 1e-3f);
}

TEST_F(OrbitCameraTest, TheRigFollowsTheRobotOfTheSelectedIndexInItsStep) {
  struct Case {
    int selected;
    Robot::UpdateType step;
    bool moves;
  };
  const Case cases[] = {{3, Robot::UpdateType::LateUpdate, true},
                        {2, Robot::UpdateType::FixedUpdate, true},
                        {0, Robot::UpdateType::ManualUpdate, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selected);
    Reset();
    Rig(0, c.selected);
    // The index is reduced to its parity: 3 follows the second robot, 2 and 0 the first.
    EXPECT_EQ(rig->m_Target.get(), c.selected % 2 ? &other->transform() : &robot->transform());
    rig->m_UpdateType = c.step;
    rig->m_MoveSpeed = 100;  // catches up within a step
    rig->transform().SetPosition({50, 0, 50});
    Steps(2);
    // A rig that does not follow stays about 70 m away, so the 0.1 m limit tells the two outcomes
    // apart.
    EXPECT_EQ(glm::length(rig->transform().position() - rig->m_Target->position()) < 0.1f, c.moves);
  }
}

TEST_F(RobotOnFootTest, TheCameraComesInFrontOfAWallAndGoesBackWhenItIsGone) {
  GameObject* pivot = world.CreateObject("Pivot");
  pivot->transform().SetPosition({0, 3, 0});
  GameObject* cam = world.CreateObject("Camera", &pivot->transform());
  cam->transform().SetLocalPosition({0, 1, -10});
  auto* guard = cam->AddComponent<Robot::CameraWallGuard>();
  Steps(1);
  // The local offset (0, 1, -10) has length sqrt(1 + 100), about 10.05 m, which is the guard's
  // free distance.
  EXPECT_NEAR(guard->distance(), std::sqrt(101.0f), 1e-3f);
  GameObject* wall = world.CreateObject("Wall");
  wall->transform().SetPosition({0, 3, -5});
  wall->AddComponent<BoxCollider>()->SetSize({20, 20, 1});
  Steps(2);
  // In at once, short of the wall's near face (4.5 m back along the line) by the sphere and margin.
  EXPECT_LT(cam->transform().position().z, 0);
  EXPECT_GT(cam->transform().position().z, -4.5f);
  // The ratio of the rest offset, 1 to -10, must be kept: the camera slides along its line to the
  // pivot and does not change its viewing angle.
  EXPECT_NEAR(cam->transform().localPosition().y / cam->transform().localPosition().z, -0.1f, 1e-4f);
  world.Destroy(wall);
  // Coming in was given two steps, but the way back gets 3 s, as the camera may return gradually.
  Steps(150);
  EXPECT_NEAR(cam->transform().localPosition().z, -10, 0.05f);
}

}  // namespace robot_testing
