// The Animator in real Worlds: a small robot-shaped hierarchy, clips and controllers made from
// JSON text, and the AnimSystem running in the World's Animate phase.
#include "engine/anim/animator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/anim/anim_system.h"
#include "engine/core/commands.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/world.h"

namespace iron {

// Receives the root motion of the animator on its object, and counts it.
class RootMotionReceiver final : public Component {
  IRON_COMPONENT(RootMotionReceiver)

 public:
  glm::vec3 total{0.0f};
  int calls = 0;
  // The rotation is dropped and the displacements are summed as they arrive. The root motion test
  // turns the robot and expects the total along world X, so they arrive in world space.
  void OnRootMotion(const glm::vec3& dp, const glm::quat&) override {
    total += dp;
    ++calls;
  }
};
IRON_REGISTER(RootMotionReceiver) {}

// Records the operations animation events call on its object.
class EventRecorder final : public Component {
  IRON_COMPONENT(EventRecorder)

 public:
  std::vector<std::string> calls;
  std::vector<double> times;
  void Smash() { Note("Smash"); }
  void OnComplete(std::string code) { Note("OnComplete " + code); }
  void Step(int foot) { Note("Step " + std::to_string(foot)); }
  // Notes the call before deactivating, so the record shows it. Deactivating here switches the
  // animator's own object off while that animator is still delivering events.
  void Hide() {
    Note("Hide");
    gameObject().SetActive(false);
  }
  // Where the animated part is when late frame steps run (after the Animate phase).
  float armAtLateUpdate = -1;
  void OnLateUpdate() override {
    if (Transform* arm = transform().Find("Hips/Torso/ArmL"))
      armAtLateUpdate = arm->localPosition().x;
  }

 private:
  // The time is the game time of the frame that delivered the event, which can be up to a frame
  // later than the event's time in the clip.
  void Note(std::string s) {
    calls.push_back(std::move(s));
    times.push_back(Time::time());
  }
};
// Clips name these operations in the "call" field of their events, so the strings here and in the
// JSON must stay the same.
IRON_REGISTER(EventRecorder) {
  t.Op<&EventRecorder::Smash>("Smash");
  t.Op<&EventRecorder::OnComplete>("OnComplete");
  t.Op<&EventRecorder::Step>("Step");
  t.Op<&EventRecorder::Hide>("Hide");
}

namespace {

constexpr float kFrame = 1.0f / 60.0f;

// A failed ASSERT returns from this helper only; the calling test is marked failed but carries on.
// The registry is static and outlives the test, so names are shared between tests and the "t_"
// names should stay distinct unless the content is the same.
void Clip(const std::string& name, const std::string& json) {
  std::string error;
  AnimClip::Ptr c = AnimClip::Parse(name, json, name + ".json", &error);
  ASSERT_NE(c, nullptr) << error;
  AnimClip::Register(c);
}

void Controller(const std::string& name, const std::string& json) {
  std::string error;
  AnimController::Ptr c = AnimController::Parse(name, json, name + ".controller.json", &error);
  ASSERT_NE(c, nullptr) << error;
  AnimController::Register(c);
}

// A clip that holds ArmL at x = `x` (an offset from its rest position) for `length` seconds.
std::string HoldArm(float x, float length = 1, bool loop = true) {
  // One key at time 0 gives the same pose at any time of the clip. With x = 2 the arm goes from
  // its rest x of -0.5 to a local x of 1.5, which armX reports as 2.
  return R"({"length": )" + std::to_string(length) + R"(, "loop": )" + (loop ? "true" : "false") +
         R"(, "tracks": {"Hips/Torso/ArmL": {"position": [[0, )" + std::to_string(x) +
         R"(, 0, 0]]}}})";
}

// The members are initialised in the order they are declared, so the world must stay first: the
// system and the robot are made from it. Destruction runs the other way, and the system goes
// before its world.
struct Stage {
  World world;
  AnimSystem anim{world};
  GameObject* robot = world.CreateObject("Robot");
  Transform* arm = nullptr;
  EventRecorder* recorder = robot->AddComponent<EventRecorder>();
  Animator* animator = nullptr;

  // The controller name is set after the animator has been added. Several tests then read
  // parameters or the state before any frame has run, so the animator has to be usable from that
  // moment.
  explicit Stage(const std::string& controller) {
    GameObject* hips = world.CreateObject("Hips", &robot->transform());
    GameObject* torso = world.CreateObject("Torso", &hips->transform());
    GameObject* armL = world.CreateObject("ArmL", &torso->transform());
    armL->transform().SetLocalPosition({-0.5f, 0.4f, 0});  // its rest pose
    // A part outside Hips/Torso, which the layer mask test needs to see left alone.
    world.CreateObject("LegL", &hips->transform());
    arm = &armL->transform();
    animator = robot->AddComponent<Animator>();
    animator->controller = controller;
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) world.Frame(kFrame);
  }
  // Rounding matters: 0.95 s is 57 frames, and plain truncation could lose one to float error. A
  // length that is no whole number of frames goes to the nearest, so 0.98 s runs 59.
  void Seconds(float s) { Frames(int(std::lround(s / kFrame))); }
  // The 0.5 undoes the rest x set in the constructor; change the two together.
  float armX() const { return arm->localPosition().x + 0.5f; }  // offset from rest
};

class AnimatorTest : public ::testing::Test {
 protected:
  // Runs once, before the first test of this suite. The tests below name these clips in their
  // controllers without registering them again.
  static void SetUpTestSuite() {
    Clip("t_zero", HoldArm(0));
    Clip("t_one", HoldArm(1));
    Clip("t_two", HoldArm(2));
    Clip("t_three", HoldArm(3));
    Clip("t_once", HoldArm(1, 1.0f, false));
    Controller("t_params", R"({
      "parameters": {"Speed": "float", "Mode": {"type": "int", "default": 2},
                     "Ready": {"type": "bool", "default": true}, "Go": "trigger"},
      "layers": [{"states": {"Idle": {"clip": "t_zero"}}}]})");
  }
};

TEST_F(AnimatorTest, ParametersHaveTypesDefaultsAndValues) {
  Stage s("t_params");
  Animator& a = *s.animator;
  EXPECT_EQ(a.GetFloat("Speed"), 0.0f);
  EXPECT_EQ(a.GetInteger("Mode"), 2);
  EXPECT_TRUE(a.GetBool("Ready"));
  a.SetFloat("Speed", 1.5f);
  a.SetInteger("Mode", 3);
  a.SetBool("Ready", false);
  a.SetTrigger("Go");
  EXPECT_EQ(a.GetFloat("Speed"), 1.5f);
  EXPECT_EQ(a.GetInteger("Mode"), 3);
  EXPECT_FALSE(a.GetBool("Ready"));
  EXPECT_TRUE(a.HasParameter("Go"));
  EXPECT_FALSE(a.HasParameter("Jump"));

  // Capturing starts after the valid calls, so the counts cover just the three bad ones. The
  // second write to "Jump" adds no message: a missing parameter is reported once, not at each
  // call.
  LogCapture log;
  a.SetFloat("Mode", 1.0f);  // an int
  a.SetBool("Jump", true);   // absent
  a.SetBool("Jump", true);
  EXPECT_EQ(a.GetInteger("Mode"), 3);
  EXPECT_EQ(log.Count("parameter 'Mode' is not a float"), 1);
  EXPECT_EQ(log.Count("parameter 'Jump' does not exist"), 1);

  // Going inactive starts the animator over, parameters included.
  s.robot->SetActive(false);
  s.robot->SetActive(true);
  // No frame has run since the object came back, so the defaults must be in place as soon as it is
  // active again: Mode is 2, not the 3 set above.
  EXPECT_EQ(a.GetInteger("Mode"), 2);
  EXPECT_TRUE(a.GetBool("Ready"));
}

TEST_F(AnimatorTest, DampedSetFloatFollowsACriticallyDampedSpring) {
  Stage s("t_params");
  Animator& a = *s.animator;
  const float damp = 0.1f;
  std::vector<float> values;
  for (int i = 0; i < 12; ++i) {  // 0.2 s in steps of 1/60 s
    // The step length is passed in and no world frame runs, so the value moves by these calls
    // alone. Index 5 is the sixth call, at 0.1 s, and index 11 the twelfth, at 0.2 s.
    a.SetFloat("Speed", 1.0f, damp, kFrame);
    values.push_back(a.GetFloat("Speed"));
  }
  for (size_t i = 1; i < values.size(); ++i) EXPECT_GT(values[i], values[i - 1]);
  // x(t) = 1 - (1 + wt) e^(-wt), w = 2 / dampTime: 0.594 after one damp time, 0.908 after two.
  EXPECT_NEAR(values[5], 1 - 3 * std::exp(-2.0f), 0.03f);
  EXPECT_NEAR(values[11], 1 - 5 * std::exp(-4.0f), 0.03f);
  // Two more seconds bring wt to 44, where the distance left is far below the tolerance.
  for (int i = 0; i < 120; ++i) a.SetFloat("Speed", 1.0f, damp, kFrame);
  EXPECT_NEAR(a.GetFloat("Speed"), 1.0f, 1e-4f);
  EXPECT_LE(a.GetFloat("Speed"), 1.0f);      // never overshoots
  a.SetFloat("Speed", -2.0f, 0.0f, kFrame);  // no damping: at once
  EXPECT_EQ(a.GetFloat("Speed"), -2.0f);
}

TEST_F(AnimatorTest, TransitionsFollowTheirConditions) {
  // With every duration 0 a change of state is complete within one frame, so each step below can
  // check right after it. A list under "when" needs all its conditions. Forward at exactly 0.1
  // meets neither of its two conditions, so the state would stay as it is.
  Controller("t_cond", R"({
    "parameters": {"Forward": "float", "Crouch": "bool", "State": "int", "Attack": "trigger"},
    "layers": [{"default": "Idle", "states": {
        "Idle": {"clip": "t_zero"}, "Walk": {"clip": "t_one"}, "Crouch": {"clip": "t_two"},
        "Attack": {"clip": "t_three"}},
      "transitions": [
        {"from": "any", "to": "Attack", "when": "Attack", "duration": 0},
        {"from": "Idle", "to": "Walk", "when": "Forward > 0.1", "duration": 0},
        {"from": "Walk", "to": "Idle", "when": "Forward < 0.1", "duration": 0},
        {"from": "Idle", "to": "Crouch", "when": ["Crouch", "State == 2"], "duration": 0},
        {"from": "Crouch", "to": "Idle", "when": "!Crouch", "duration": 0},
        {"from": "Attack", "to": "Idle", "when": "State != 3", "duration": 0}]}]})");
  Stage s("t_cond");
  Animator& a = *s.animator;
  s.Frames(1);
  EXPECT_EQ(a.currentStateName(), "Idle");
  a.SetFloat("Forward", 0.5f);
  s.Frames(1);
  EXPECT_TRUE(a.IsInState("Walk"));
  EXPECT_NEAR(s.armX(), 1.0f, 1e-5f);  // its clip's pose, this very frame
  a.SetFloat("Forward", 0.0f);
  s.Frames(1);
  EXPECT_TRUE(a.IsInState("Idle"));
  a.SetBool("Crouch", true);
  s.Frames(2);
  EXPECT_TRUE(a.IsInState("Idle")) << "needs State == 2 as well";
  a.SetInteger("State", 2);
  s.Frames(1);
  EXPECT_TRUE(a.IsInState("Crouch"));
  // State 3 keeps the robot in Attack, whose way out needs State != 3. Crouch is still true, so
  // the way from Crouch to Idle stays closed and the trigger alone decides.
  a.SetInteger("State", 3);
  a.SetTrigger("Attack");
  s.Frames(1);
  EXPECT_TRUE(a.IsInState("Attack"));
  s.Frames(3);
  EXPECT_TRUE(a.IsInState("Attack")) << "the trigger was used once";
  // Back in Idle, Crouch is still true but State is 0, so the paired condition fails and the robot
  // does not go on into Crouch.
  a.SetInteger("State", 0);
  s.Frames(1);
  EXPECT_TRUE(a.IsInState("Idle"));
}

TEST_F(AnimatorTest, ExitTimeTransitionsLeaveAtTheirPointOfTheState) {
  // exitTime is a fraction of the state's length, and since both clips last 1 s it also reads as
  // seconds. Once ends at 1.0 s. The checks fall at 0.95 s, 1.05 s, 1.45 s and 1.6 s, so Loop is
  // seen shortly before and after its own 0.5 point.
  Controller("t_exit", R"({
    "layers": [{"default": "Once", "states": {
        "Once": {"clip": "t_once"}, "Loop": {"clip": "t_one"}, "End": {"clip": "t_zero"}},
      "transitions": [
        {"from": "Once", "to": "Loop", "exitTime": 1, "duration": 0},
        {"from": "Loop", "to": "End", "exitTime": 0.5, "duration": 0}]}]})");
  Stage s("t_exit");
  Animator& a = *s.animator;
  s.Seconds(0.95f);
  EXPECT_TRUE(a.IsInState("Once"));
  EXPECT_NEAR(a.normalizedTime(), 0.95f, 1e-3f);
  s.Seconds(0.1f);
  EXPECT_TRUE(a.IsInState("Loop"));
  s.Seconds(0.4f);
  EXPECT_TRUE(a.IsInState("Loop"));
  s.Seconds(0.15f);
  EXPECT_TRUE(a.IsInState("End"));
}

TEST_F(AnimatorTest, ACrossfadeBlendsThePosesOverItsDuration) {
  Controller("t_fade", R"({
    "parameters": {"Go": "bool"},
    "layers": [{"default": "A", "states": {"A": {"clip": "t_zero"}, "B": {"clip": "t_two"}},
      "transitions": [{"from": "A", "to": "B", "when": "Go", "duration": 0.5}]}]})");
  Stage s("t_fade");
  Animator& a = *s.animator;
  a.SetBool("Go", true);
  s.Frames(1);
  EXPECT_TRUE(a.IsInTransition());
  EXPECT_EQ(a.nextStateName(), "B");
  // The fade lasts 30 frames and this runs 15. One frame of a linear fade moves the arm by 2 / 30
  // = 0.067, more than the tolerance below, so the frame that started the fade must not count
  // towards it.
  s.Seconds(0.25f);
  EXPECT_TRUE(a.IsInState("A")) << "the current state is the one being left until the fade ends";
  EXPECT_NEAR(s.armX(), 1.0f, 0.05f);  // half way from 0 to 2
  s.Seconds(0.3f);
  EXPECT_FALSE(a.IsInTransition());
  EXPECT_TRUE(a.IsInState("B"));
  EXPECT_NEAR(s.armX(), 2.0f, 1e-5f);
}

TEST_F(AnimatorTest, BlendTreesWeighTheirClipsByTheParameters) {
  // Line lists its motion at 1 before the one at 0, so the blend must not rely on the order in the
  // file. At X = 0.25 the weights are 0.75 and 0.25, giving 0.75 * 0 + 0.25 * 2 = 0.5.
  Controller("t_blend", R"({
    "parameters": {"X": "float", "Y": "float"},
    "layers": [{"default": "Line", "states": {
      "Line": {"blend1d": "X", "motions": [{"clip": "t_two", "at": 1}, {"clip": "t_zero", "at": 0}]},
      "Plane": {"blend2d": ["X", "Y"], "motions": [
        {"clip": "t_zero", "at": [0, 0]}, {"clip": "t_one", "at": [1, 0]},
        {"clip": "t_two", "at": [0, 1]}, {"clip": "t_three", "at": [-1, 0]}]}}}]})");
  Stage s("t_blend");
  Animator& a = *s.animator;
  struct Case {
    float x, y, arm;
  };
  // X = 3 and X = -1 lie outside the motions' range and must hold the nearest end, not extrapolate
  // to 6 or -2.
  for (Case c :
       {Case{0, 0, 0}, Case{0.25f, 0, 0.5f}, Case{1, 0, 2}, Case{3, 0, 2}, Case{-1, 0, 0}}) {
    a.SetFloat("X", c.x);
    s.Frames(1);
    EXPECT_NEAR(s.armX(), c.arm, 1e-4f) << "1D at " << c.x;
  }
  // No transition leads to Plane, so Play is the way in. X is still -1 from the last case, and
  // each case below sets both parameters before its frame.
  a.Play("Plane");
  // At each clip's point, that clip alone; half way between two, half of each.
  for (Case c : {Case{0, 0, 0}, Case{1, 0, 1}, Case{0, 1, 2}, Case{-1, 0, 3}, Case{0.5f, 0, 0.5f},
                 Case{0, 0.5f, 1}}) {
    a.SetFloat("X", c.x);
    a.SetFloat("Y", c.y);
    s.Frames(1);
    EXPECT_NEAR(s.armX(), c.arm, 1e-4f) << "2D at " << c.x << ", " << c.y;
  }
}

TEST_F(AnimatorTest, RootMotionGoesToTheComponentThatAsksForItAndNotToTheTransform) {
  // The root track jumps from 1.5 back to 0 where the clip loops. The motion of a frame that
  // crosses this point has to join the end to the start, or each loop would take back the distance
  // walked. The 2.5 s below cross it twice.
  Clip("t_walk", R"({"length": 1, "loop": true,
    "rootMotion": {"position": [[0, 0, 0, 0], [1, 0, 0, 1.5]]}})");
  Controller("t_walker", R"({"layers": [{"states": {"Walk": {"clip": "t_walk"}}}]})");
  Stage s("t_walker");
  s.robot->transform().SetRotation(EulerToQuat({0, 90, 0}));  // facing +X
  auto* receiver = s.robot->AddComponent<RootMotionReceiver>();
  s.Seconds(2.5f);
  // 2.5 s is 150 frames, so the receiver is called once in each, the first included.
  EXPECT_EQ(receiver->calls, 150);
  EXPECT_NEAR(receiver->total.x, 1.5f * 2.5f, 1e-3f);  // 1.5 m/s along its own forward, over loops
  EXPECT_NEAR(receiver->total.z, 0.0f, 1e-3f);
  // deltaPosition covers the last frame only, about 0.025 m, and is set even though a receiver
  // took the motion.
  EXPECT_NEAR(s.animator->deltaPosition().x, 1.5f * kFrame, 1e-4f);
  EXPECT_EQ(s.robot->transform().position(), glm::vec3(0.0f));

  // With nobody asking, the animator moves its object itself.
  s.world.Destroy(receiver);
  s.Frames(1);
  // The start is read a frame after the removal, so the distance does not depend on whether that
  // frame already moved the robot.
  const glm::vec3 start = s.robot->transform().position();
  s.Seconds(1.0f);
  EXPECT_NEAR(s.robot->transform().position().x - start.x, 1.5f, 1e-3f);
  s.animator->applyRootMotion = false;
  // Had root motion stayed on, this half second would have added another 0.75 m.
  s.Seconds(0.5f);
  EXPECT_NEAR(s.robot->transform().position().x - start.x, 1.5f, 1e-3f);
}

TEST_F(AnimatorTest, AnEventFiresOncePerLoopAtItsTimeWithItsArgument) {
  // The event at time 0 is listed last but must come first. It fires in the very first frame and
  // again at each wrap, so 2.5 s give three Smash, three Step 1 and two Step 2.
  Clip("t_steps", R"({"length": 1, "loop": true,
    "events": [{"time": 0.25, "call": "Step", "arg": 1}, {"time": 0.75, "call": "Step", "arg": 2},
               {"time": 0, "call": "Smash"}]})");
  Controller("t_stepper", R"({"layers": [{"states": {"Walk": {"clip": "t_steps"}}}]})");
  Stage s("t_stepper");
  s.Seconds(2.5f);
  const std::vector<std::string> expected = {"Smash",  "Step 1", "Step 2", "Smash",
                                             "Step 1", "Step 2", "Smash",  "Step 1"};
  EXPECT_EQ(s.recorder->calls, expected);
  // An event is delivered in the frame that reaches its time, hence the tolerance of just over one
  // frame. The event at 0 is expected at 1/60, the game time of the first frame.
  const double at[] = {1.0 / 60, 0.25, 0.75, 1.0, 1.25, 1.75, 2.0, 2.25};
  for (size_t i = 0; i < s.recorder->times.size() && i < 8; ++i)
    EXPECT_NEAR(s.recorder->times[i], at[i], 1.01 / 60) << s.recorder->calls[i];
}

TEST_F(AnimatorTest, AnEventArgumentCanComeFromTheAnimatorOfEachObject) {
  // An argument starting with "$" is looked up among the "key=value" entries of the animator's
  // eventArgs, so "$code" becomes "RC". The two events share a time and run in the order listed,
  // so OnComplete is delivered before Hide switches the object off.
  Clip("t_transform", R"({"length": 1, "events": [{"time": 1, "call": "OnComplete", "arg": "$code"},
                                                   {"time": 1, "call": "Hide"}]})");
  Controller("t_transformer", R"({"layers": [{"states": {"Fold": {"clip": "t_transform"}}}]})");
  Stage s("t_transformer");
  s.animator->eventArgs = {"speed=2", "code=RC"};
  // 59 frames end at 0.983 s, just short of the events; the three frames that follow pass 1 s.
  s.Seconds(0.98f);
  EXPECT_TRUE(s.recorder->calls.empty());
  s.Seconds(0.05f);
  EXPECT_EQ(s.recorder->calls, (std::vector<std::string>{"OnComplete RC", "Hide"}));
  EXPECT_FALSE(s.robot->activeSelf());
  // Shown again, it plays again from the start, and reports again at its end.
  s.recorder->calls.clear();
  s.robot->SetActive(true);
  EXPECT_EQ(s.animator->normalizedTime(), 0.0f);
  s.Seconds(1.05f);
  EXPECT_EQ(s.recorder->calls, (std::vector<std::string>{"OnComplete RC", "Hide"}));
}

TEST_F(AnimatorTest, NormalizedTimeCountsLoopsAndFollowsTheSpeed) {
  // The state's speed of 2 takes the 1 s clip through a full loop in 0.5 s. Normalized time then
  // goes on past 1 instead of wrapping.
  Controller("t_single", R"({"layers": [{"states": {"Loop": {"clip": "t_one", "speed": 2}}}]})");
  Stage s("t_single");
  Animator& a = *s.animator;
  EXPECT_EQ(a.currentStateName(), "Loop");
  EXPECT_TRUE(a.IsInState("Loop"));
  EXPECT_FALSE(a.IsInState("Jump"));
  s.Seconds(0.5f);
  EXPECT_NEAR(a.normalizedTime(), 1.0f, 1e-3f);
  // The animator's speed multiplies the state's: 0.5 * 2 = 1, so 1.25 s add 1.25 loops to the 1.0
  // already played.
  a.speed = 0.5f;
  s.Seconds(1.25f);
  EXPECT_NEAR(a.normalizedTime(), 2.25f, 1e-3f);
  s.world.clock().timeScale = 0;  // paused game: the animation holds
  s.Seconds(1.0f);
  EXPECT_NEAR(a.normalizedTime(), 2.25f, 1e-3f);
  // The length is the clip's own in seconds, affected neither by the speeds nor by the stopped
  // clock.
  EXPECT_FLOAT_EQ(a.currentStateLength(), 1.0f);
}

TEST_F(AnimatorTest, TheScenarioCheckReadsTheStateOfALayer) {
  Stage s("t_params");
  const CommandFn* check = Commands::FindCheck("animstate");
  ASSERT_NE(check, nullptr);
  // The arguments are the object's path, the state and, optionally, the layer. No frame has run,
  // so the check must work on a fresh animator.
  CommandContext ctx{s.world, {"Robot", "Idle"}, nullptr, {}, {}, {}};
  EXPECT_EQ((*check)(ctx), CommandResult::Ok);
  ctx.args = {"Robot", "Run", "0"};
  EXPECT_EQ((*check)(ctx), CommandResult::CheckFailed);
  EXPECT_EQ(ctx.actual, "Idle");
  // Hips exists but carries no Animator. That is an error in the script, unlike a wrong state,
  // which is a failed check that reports the actual one.
  ctx.args = {"Robot/Hips", "Idle"};
  EXPECT_EQ((*check)(ctx), CommandResult::ScriptError);
}

TEST_F(AnimatorTest, APoseIsWrittenInTheAnimatePhaseBeforeLateFrameSteps) {
  Controller("t_pose", R"({"layers": [{"states": {"Hold": {"clip": "t_three"}}}]})");
  Stage s("t_pose");
  s.Frames(1);
  // One frame has run, so the late update saw the pose of its own frame: local x 2.5, which is 3
  // from rest.
  EXPECT_NEAR(s.recorder->armAtLateUpdate + 0.5f, 3.0f, 1e-5f);
  EXPECT_EQ(s.arm->localPosition().y, 0.4f) << "an unanimated channel keeps its rest value";
}

TEST_F(AnimatorTest, AnUpperLayerOverridesOnlyThePartsOfItsMask) {
  Clip("t_both", R"({"length": 1, "loop": true, "tracks": {
    "Hips/Torso/ArmL": {"position": [[0, 1, 0, 0]]}, "Hips/LegL": {"position": [[0, 1, 0, 0]]}}})");
  Clip("t_both_up", R"({"length": 1, "loop": true, "tracks": {
    "Hips/Torso/ArmL": {"position": [[0, 3, 0, 0]]}, "Hips/LegL": {"position": [[0, 3, 0, 0]]}}})");
  // The mask names Hips/Torso, and ArmL is covered because it lies below it. The arm gets 1 + 0.5
  // * (3 - 1) = 2. LegL is outside the mask and keeps the base layer's 1, although the upper clip
  // moves it too.
  Controller("t_layers", R"({"layers": [
    {"states": {"Base": {"clip": "t_both"}}},
    {"name": "Arms", "weight": 0.5, "mask": ["Hips/Torso"], "states": {"Up": {"clip": "t_both_up"}}}]})");
  Stage s("t_layers");
  Transform* leg = s.robot->transform().Find("Hips/LegL");
  s.Frames(1);
  EXPECT_NEAR(s.armX(), 2.0f, 1e-5f);  // half way from the base layer's 1 to the arms' 3
  EXPECT_NEAR(leg->localPosition().x, 1.0f, 1e-5f);
  EXPECT_EQ(s.animator->GetLayerIndex("Arms"), 1);
  s.animator->SetLayerWeight(1, 1.0f);
  s.Frames(1);
  EXPECT_NEAR(s.armX(), 3.0f, 1e-5f);
}

TEST_F(AnimatorTest, PartsAreFoundByPathOrByName) {
  // A model whose arm hangs straight under its root: the clip's "Hips/Torso/ArmL" still finds it.
  Controller("t_flat", R"({"layers": [{"states": {"Hold": {"clip": "t_three"}}}]})");
  // Built by hand because Stage always makes the full Hips/Torso path. This arm rests at 0, so its
  // local x equals the clip's offset.
  World world;
  AnimSystem anim(world);
  GameObject* model = world.CreateObject("Flat");
  GameObject* arm = world.CreateObject("ArmL", &model->transform());
  model->AddComponent<Animator>()->controller = "t_flat";
  world.Frame(kFrame);
  EXPECT_NEAR(arm->transform().localPosition().x, 3.0f, 1e-5f);
}

TEST_F(AnimatorTest, SmoothKeysEaseAndLinearKeysDoNot) {
  Clip("t_curve", R"({"length": 1, "interpolation": "smooth", "tracks": {
    "Hips/Torso/ArmL": {"position": [[0, 0, 0, 0], [1, 1, 0, 0]]},
    "Hips/LegL": {"interpolation": "linear", "position": [[0, 0, 0, 0], [1, 1, 0, 0]]}}})");
  AnimClip::Ptr c = AnimClip::Load("t_curve");
  ASSERT_NE(c, nullptr);
  // Picks the tracks by path, so the test does not depend on the order the parser leaves them in.
  const AnimTrack& smooth = c->tracks[0].path == "Hips/LegL" ? c->tracks[1] : c->tracks[0];
  const AnimTrack& linear = c->tracks[0].path == "Hips/LegL" ? c->tracks[0] : c->tracks[1];
  EXPECT_NEAR(c->Position(linear, 0.25f).x, 0.25f, 1e-5f);
  // 3 * 0.0625 - 2 * 0.015625 = 0.15625. A quarter of the way tells the two curves apart; at the
  // middle both give 0.5.
  EXPECT_NEAR(c->Position(smooth, 0.25f).x, 0.15625f, 1e-5f);  // 3u^2 - 2u^3
  EXPECT_NEAR(c->Position(smooth, 0.5f).x, 0.5f, 1e-5f);
  EXPECT_NEAR(c->Position(smooth, 2.0f).x, 1.0f, 1e-5f);  // clamped to the clip
}

}  // namespace
}  // namespace iron

namespace iron {
namespace {

// ---- level of detail and held poses ----------------------------------------------------------

// A camera at the origin looking down +Z, and robots running one looping clip at distances.
struct LodStage {
  World world;
  AnimSystem anim{world};
  GameObject* camera = world.CreateObject("Camera");
  struct Robot {
    Animator* animator;
    Transform* arm;
  };
  std::vector<Robot> robots;

  LodStage() {
    camera->SetTag("MainCamera");
    // The sweep clip is not registered here: a test must do that itself before it makes a
    // LodStage.
    Controller("t_lod", R"({"layers": [{"states": {"Sweep": {"clip": "t_lodsweep"}}}]})");
  }
  // The reference points into the vector and is good only until the next Add, which may move the
  // robots.
  Robot& Add(const glm::vec3& at) {
    GameObject* robot = world.CreateObject("Robot");
    robot->transform().SetPosition(at);
    GameObject* arm = world.CreateObject("ArmL", &robot->transform());
    auto* a = robot->AddComponent<Animator>();
    a->controller = "t_lod";
    robots.push_back({a, &arm->transform()});
    return robots.back();
  }
};

TEST(AnimationLevelOfDetail, FarOrUnseenAnimatorsRunLessOftenAndKeepGameTime) {
  Clip("t_lodsweep", R"({"length": 1, "loop": true,
      "tracks": {"ArmL": {"position": [[0, 0, 0, 0], [1, 1, 0, 0]]}}})");
  struct Case {
    const char* where;
    glm::vec3 at;
    int writesIn8Frames;
  };
  // The counts stand for running every frame, every 2nd, every 4th and every 8th. Each interval
  // divides 8, so any 8 frames in a row hold the same number of runs, whichever frame an animator
  // starts on.
  const Case cases[] = {
      {"near, in view", {0, 0, 10}, 8},
      {"middle distance", {0, 0, 60}, 4},
      {"far", {0, 0, 200}, 2},
      {"behind the camera", {0, 0, -20}, 1},
      {"beside the camera, within the margin", {10, 0, -3}, 8},
      {"off to the side, outside the view", {40, 0, 10}, 1},
      {"off to the side, but close", {12, 0, 2}, 8},
      {"well inside the edge of the view", {20, 0, 20}, 8},
  };
  LodStage s;
  for (const Case& c : cases) s.Add(c.at);
  s.world.Frame(kFrame);  // every animator finds its parts
  std::vector<uint32_t> versions;
  // Taken after the first frame, so its writes are not counted. The sweep moves the arm all the
  // time, so each run changes the version; a still clip would not show its runs this way.
  for (auto& r : s.robots) versions.push_back(r.arm->version());
  std::vector<int> writes(s.robots.size(), 0);
  for (int f = 0; f < 8; ++f) {
    s.world.Frame(kFrame);
    for (size_t i = 0; i < s.robots.size(); ++i) {
      if (s.robots[i].arm->version() != versions[i]) ++writes[i];
      versions[i] = s.robots[i].arm->version();
    }
  }
  for (size_t i = 0; i < s.robots.size(); ++i) {
    SCOPED_TRACE(cases[i].where);
    EXPECT_EQ(writes[i], cases[i].writesIn8Frames);
    // Whenever it runs, it runs to the game time: skipped frames are not lost.
    const float held = s.robots[i].animator->normalizedTime();
    // Nine frames have run in all, so no animator can be past 9 frames. One that runs every 8th
    // frame has run within the last 8, so it has reached at least frame 1.
    EXPECT_LE(held, 9 * kFrame + 1e-4f);
    EXPECT_GT(held, (9 - 8) * kFrame - 1e-4f);
  }
  // Sixteen frames on, every animator that ran has exactly the game time.
  for (int f = 0; f < 16 * 8; ++f) s.world.Frame(kFrame);
  // The near robot runs every frame and serves as the clock for the others, which may trail it by
  // up to 8 frames but never lead.
  const float near = s.robots[0].animator->normalizedTime();
  for (size_t i = 0; i < s.robots.size(); ++i) {
    const float t = s.robots[i].animator->normalizedTime();
    EXPECT_LE(t, near + 1e-4f) << cases[i].where;
    EXPECT_GE(t, near - 8 * kFrame - 1e-4f) << cases[i].where;
  }
}

TEST(AnimationLevelOfDetail, WithoutAMainCameraOrSwitchedOffEveryAnimatorRunsEveryFrame) {
  Clip("t_lodsweep", R"({"length": 1, "loop": true,
      "tracks": {"ArmL": {"position": [[0, 0, 0, 0], [1, 1, 0, 0]]}}})");
  for (bool untagged : {true, false}) {
    LodStage s;
    if (untagged) s.camera->SetTag("Untagged");
    else s.anim.lod.enabled = false;
    // Far behind the camera, this robot would run once in 8 frames with level of detail at work.
    // Checking the version after each of four frames therefore shows that it is off.
    LodStage::Robot& far = s.Add({0, 0, -500});
    s.world.Frame(kFrame);
    for (int f = 0; f < 4; ++f) {
      const uint32_t before = far.arm->version();
      s.world.Frame(kFrame);
      EXPECT_NE(far.arm->version(), before) << (untagged ? "no camera" : "switched off");
    }
  }
}

TEST(AnimatorPose, AHeldPoseIsNotWrittenAgain) {
  Clip("t_still", HoldArm(1));
  Controller("t_still", R"({"layers": [{"states": {"Hold": {"clip": "t_still"}}}]})");
  Stage s("t_still");
  s.Frames(2);
  ASSERT_NEAR(s.armX(), 1.0f, 1e-5f);
  const uint32_t version = s.arm->version();
  s.Frames(10);
  EXPECT_EQ(s.arm->version(), version) << "an unchanged pose marks nothing moved";
  // A pose changed from outside is put back at the next evaluation.
  s.arm->SetLocalPosition({5, 0.4f, 0});
  s.Frames(1);
  EXPECT_NEAR(s.armX(), 1.0f, 1e-5f);
}

}  // namespace
}  // namespace iron
