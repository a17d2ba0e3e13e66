// Clip and controller files: a malformed one is an error that names the file and the field; the
// ones the game ships load and keep the contracts the game code relies on.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

#include "engine/anim/anim_system.h"
#include "engine/anim/animator.h"
#include "engine/core/game_object.h"
#include "engine/core/world.h"
#include "engine/data/scene_loader.h"

namespace iron {

// Counts the robot's smash events the way ThirdPersonUserControl receives them.
class SmashRecorder final : public Component {
  IRON_COMPONENT(SmashRecorder)

 public:
  // Kept in call order, so a test can compare both which events came and in what sequence.
  std::vector<std::string> calls;
  // A bool parameter keeps its value until someone changes it, unlike a trigger. Clearing
  // jumpAttack here lets the controller leave the smash and stay out of it; left set, it could
  // start again. An object without an Animator just records the call.
  void Smash() {
    calls.push_back("Smash");
    if (auto* a = gameObject().GetComponent<Animator>()) a->SetBool("jumpAttack", false);
  }
  void EndOfThorHit() { calls.push_back("EndOfThorHit"); }
};
// Clip events call operations by name, so these strings must match the "call" names in the clip
// file exactly, or the recorder would receive nothing.
IRON_REGISTER(SmashRecorder) {
  t.Op<&SmashRecorder::Smash>("Smash");
  t.Op<&SmashRecorder::EndOfThorHit>("EndOfThorHit");
}

namespace {

namespace fs = std::filesystem;

// The part names agreed with the renderer's models (docs/anim.md).
const std::set<std::string> kParts = {"Hips",     "Torso", "Head", "ArmL",  "ArmR",  "ForearmL",
                                      "ForearmR", "LegL",  "LegR", "ShinL", "ShinR", "FootL",
                                      "FootR",    "Shell"};
// The dragon's (content/models/dragon.json).
const std::set<std::string> kDragonParts = {"Body",  "Neck",  "Head",  "WingL", "WingR", "Tail1",
                                            "Tail2", "LegFL", "LegFR", "LegBL", "LegBR"};

TEST(AnimFiles, AMalformedClipNamesTheFileAndTheField) {
  struct Case {
    // The message is a fragment to be found anywhere in the error, so the text around it may
    // change without touching the table.
    std::string json, message;
  };
  // The number cases fail at different stages. 1e999 overflows even a double, so the JSON reader
  // refuses it and names the line; 1e300 fits a double but not a float, so the field is named.
  // 99999999999 is above 2147483647, the largest 32-bit integer. Of the nested cases, 100000
  // brackets break the depth limit of 64, while 50 pass it and fail on the type instead, with the
  // quoted value cut after 40 characters.
  const Case cases[] = {
      {R"({"loop": true})", "length: missing"},
      {R"({"length": 1, "lopp": true})", "lopp: unknown field"},
      {R"({"length": 1, "tracks": {"Hips": {"rotation": [[0, 1, 2]]}}})",
       "tracks.Hips.rotation[0]: expected [time, x, y, z], got [0,1,2]"},
      {R"({"length": 1, "tracks": {"Hips": {"position": [[0, 0, 0, 0], [2, 0, 0, 0]]}}})",
       "tracks.Hips.position[1]: time 2 is outside the clip (0..1)"},
      {R"({"length": 1, "tracks": {"Hips": {"position": [[0.5, 0, 0, 0], [0.2, 0, 0, 0]]}}})",
       "tracks.Hips.position[1]: key times must increase"},
      {R"({"length": 1, "tracks": {"Hips/": {"position": [[0, 0, 0, 0]]}}})",
       "tracks.Hips/: a part path"},
      {R"({"length": 1, "tracks": {"Hips": {}}})", "tracks.Hips: a track needs"},
      {R"({"length": 1, "events": [{"time": 0.5}]})", "events[0].call: missing"},
      {R"({"length": 1, "events": [{"time": 3, "call": "Smash"}]})",
       "events[0].time: expected a number in"},
      {R"({"length": 1, "interpolation": "cubic"})",
       "interpolation: expected one of \"linear\", \"smooth\""},
      {R"({"length": 1,)", "line 1: not valid JSON"},
      // Numbers out of range and nesting too deep: refused with the file named, never an abort.
      {R"({"length": 1e999})", "line 1: not valid JSON: number overflow"},
      {"{\n\"length\": 1,\n\"comment\": -1e999}", "line 3: not valid JSON: number overflow"},
      {R"({"length": 1, "tracks": {"Hips": {"position": [[0, 1e300, 0, 0]]}}})",
       "tracks.Hips.position[0]: the number 1e+300 is out of range"},
      {R"({"length": 1, "events": [{"time": 0.5, "call": "Smash", "arg": 1e300}]})",
       "events[0].arg: the number 1e+300 is out of range"},
      {R"({"length": 1, "events": [{"time": 0.5, "call": "Smash", "arg": 99999999999}]})",
       "events[0].arg: the whole number 99999999999 does not fit in 32 bits"},
      {R"({"length": 1, "tracks": )" + std::string(100000, '[') + std::string(100000, ']') + "}",
       "line 1: nested deeper than 64 levels"},
      {R"({"length": 1, "loop": )" + std::string(50, '[') + std::string(50, ']') + "}",
       "loop: expected true or false, got " + std::string(40, '[') + "..."},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(AnimClip::Parse("bad", c.json, "content/anims/bad.json", &error), nullptr) << c.json;
    // Finding the prefix at position 0 means the error starts with the file's path, not merely
    // that it contains it.
    EXPECT_EQ(error.rfind("content/anims/bad.json: ", 0), 0u) << error;
    EXPECT_NE(error.find(c.message), std::string::npos)
        << "got: " << error << "\nwanted: " << c.message;
  }
}

TEST(AnimFiles, AMalformedControllerNamesTheFileAndTheField) {
  // Registers a clip in memory under the name the cases below use. Without it they would stop at
  // "cannot be loaded" before reaching the mistake each of them is about.
  AnimClip::Register(
      AnimClip::Parse("f_still", R"({"length": 1, "loop": true})", "f_still.json", nullptr));
  // One parameter of each type, so that a condition can be wrong for its type: a float compared
  // with ==, or an int with no comparison at all.
  const std::string params =
      R"("parameters": {"Speed": "float", "Grounded": "bool", "Mode": "int", "Hit": "trigger"},)";
  // Wraps a fragment in an otherwise valid controller with states A and B, A being the default.
  // The fragment lands right after the states object, so it has to begin with a comma and must not
  // close the layer itself.
  auto layer = [&](const std::string& rest) {
    return "{" + params + R"("layers": [{"default": "A", "states": {"A": {"clip": "f_still"},
        "B": {"clip": "f_still"}})" +
           rest + "}]}";
  };
  struct Case {
    std::string json, message;
  };
  // Where a case has two mistakes, the expected message shows which is found first: parameters are
  // checked before layers, so an unknown type is reported although the layer list is empty too.
  // The last case puts 1e999 inside a condition string, where the JSON reader sees plain text; the
  // condition's own parser refuses it, so the message names the field and not the line.
  const Case cases[] = {
      {R"({"parameters": {"X": "double"}, "layers": []})", "parameters.X: type must be"},
      {R"({"layers": []})", "layers: needs at least one layer"},
      {R"({"layers": [{"states": {"A": {"clip": "f_missing"}}}]})",
       "layers[0].states.A.clip: clip 'f_missing' cannot be loaded"},
      {R"({"layers": [{"states": {"A": {"clip": "f_still"}, "B": {"clip": "f_still"}}}]})",
       "layers[0].default: missing"},
      {layer(R"(, "transitions": [{"from": "A", "to": "C", "when": "Grounded"}])"),
       "layers[0].transitions[0].to: no state 'C' in this layer"},
      {layer(R"(, "transitions": [{"from": "A", "to": "B", "when": "Grunded"}])"),
       "layers[0].transitions[0].when: 'Grunded' is not a parameter"},
      {layer(R"(, "transitions": [{"from": "A", "to": "B", "when": ["Grounded", "Speed == 1"]}])"),
       "layers[0].transitions[0].when[1]: a float is compared with > or <"},
      {layer(R"(, "transitions": [{"from": "A", "to": "B", "when": "Mode"}])"),
       "layers[0].transitions[0].when: 'Mode' is a int: compare it"},
      {layer(R"(, "transitions": [{"from": "A", "to": "B", "when": "Mode >= 2"}])"),
       "layers[0].transitions[0].when: '>=' is not a comparison"},
      {layer(R"(, "transitions": [{"from": "A", "to": "B"}])"),
       "layers[0].transitions[0]: a transition needs"},
      {"{" + params + R"("layers": [{"states": {"A": {"blend1d": "Grounded", "motions": []}}}]})",
       "layers[0].states.A.blend1d: 'Grounded' is a bool, a blend needs a float"},
      {"{" + params + R"("layers": [{"states": {"A": {"blend1d": "Speed", "motions": [
          {"clip": "f_still", "at": 0}, {"clip": "f_still", "at": 0}]}}}]})",
       "layers[0].states.A.motions[1].at: another motion of this blend is at the same place"},
      {R"({"parameters": {"S": {"type": "float", "default": 1e300}}, "layers": []})",
       "parameters.S.default: the number 1e+300 is out of range"},
      {R"({"parameters": {"S": {"type": "int", "default": 99999999999}}, "layers": []})",
       "parameters.S.default: the whole number does not fit in 32 bits"},
      {R"({"parameters": {"S": {"type": "float", "default": 1e999}}, "layers": []})",
       "line 1: not valid JSON: number overflow"},
      {layer(R"(, "transitions": [{"from": "A", "to": "B", "when": "Speed > 1e999"}])"),
       "layers[0].transitions[0].when: '1e999' is not a number"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(AnimController::Parse("bad", c.json, "content/anims/bad.controller.json", &error),
              nullptr)
        << c.json;
    EXPECT_EQ(error.rfind("content/anims/bad.controller.json: ", 0), 0u) << error;
    EXPECT_NE(error.find(c.message), std::string::npos)
        << "got: " << error << "\nwanted: " << c.message;
  }
}

TEST(AnimFiles, EveryShippedClipAndControllerLoadsAndMovesOnlyAgreedParts) {
  int clips = 0, controllers = 0;
  for (const auto& e : fs::directory_iterator(AnimDir())) {
    const std::string file = e.path().filename().string();
    // Other files may lie in the folder; they are passed over and not counted.
    if (e.path().extension() != ".json") continue;
    SCOPED_TRACE(file);
    if (file.ends_with(".controller.json")) {
      // 16 is the length of ".controller.json": "robot.controller.json" has 21 characters, which
      // leaves the 5 of "robot", the name Load expects.
      EXPECT_NE(AnimController::Load(file.substr(0, file.size() - 16)), nullptr);
      ++controllers;
      continue;
    }
    AnimClip::Ptr c = AnimClip::Load(e.path().stem().string());
    // Stops the test here, because the loop below reads the clip's tracks.
    ASSERT_NE(c, nullptr);
    ++clips;
    for (const AnimTrack& t : c->tracks) {
      // Keeps the last step of the path, so "Hips/Torso" is checked as "Torso". Without a slash
      // rfind gives npos, and npos + 1 wraps to 0, which keeps the whole path.
      const std::string last = t.path.substr(t.path.rfind('/') + 1);
      // The file name decides which set of parts applies, so a new dragon clip has to start with
      // "dragon" to be checked against the dragon's parts.
      const bool dragon = file.starts_with("dragon");
      EXPECT_TRUE((dragon ? kDragonParts : kParts).count(last))
          << "part '" << t.path << "' is not one of the agreed names";
    }
  }
  // Lower bounds, so that an empty or wrong folder cannot pass by having nothing to check, while
  // added files need no change here.
  EXPECT_GE(clips, 14);
  EXPECT_GE(controllers, 4);
}

TEST(AnimFiles, TheRobotControllerKeepsTheLocomotionContract) {
  AnimController::Ptr c = AnimController::Load("robot");
  ASSERT_NE(c, nullptr);
  for (const char* f : {"Forward", "Turn", "Jump", "JumpLeg"}) {
    const int i = c->FindParam(f);
    // An unknown name gives a negative index, so the test must stop before using it on the
    // parameter list.
    ASSERT_GE(i, 0) << f;
    EXPECT_EQ(c->params[i].type, ParamType::Float) << f;
  }
  for (const char* b : {"Crouch", "OnGround", "jumpAttack"}) {
    const int i = c->FindParam(b);
    ASSERT_GE(i, 0) << b;
    EXPECT_EQ(c->params[i].type, ParamType::Bool) << b;
  }
  // The default state is stored as an index into the layer's states; comparing names keeps the
  // test independent of their order.
  EXPECT_EQ(c->layers[0].states[c->layers[0].defaultState].name, "Grounded");

  AnimClip::Ptr smash = AnimClip::Load("robot_smash");
  ASSERT_NE(smash, nullptr);
  // Both events are read by index below, so the count has to be right first.
  ASSERT_EQ(smash->events.size(), 2u);
  EXPECT_EQ(smash->events[0].operation, "Smash");
  EXPECT_EQ(smash->events[1].operation, "EndOfThorHit");
  // The closing event sits exactly at the clip's end, so EndOfThorHit reports a smash that has
  // played through.
  EXPECT_FLOAT_EQ(smash->events[1].time, smash->length);
  // These clips have to carry the robot forward themselves; without root motion an animator with
  // applyRootMotion set would walk on the spot.
  for (const char* name : {"robot_walk", "robot_run", "robot_crouch_walk"})
    EXPECT_TRUE(AnimClip::Load(name)->hasRootMotion()) << name;

  AnimController::Ptr soldier = AnimController::Load("soldier");
  ASSERT_NE(soldier, nullptr);
  EXPECT_EQ(soldier->params[soldier->FindParam("AnimState")].type, ParamType::Int);
  EXPECT_EQ(soldier->params[soldier->FindParam("Attack")].type, ParamType::Trigger);
}

TEST(AnimFiles, TheTransformationClipsLastASecondAndReportTheirCodeAtTheEnd) {
  for (const char* name : {"transform_fold", "transform_unfold"}) {
    SCOPED_TRACE(name);
    AnimClip::Ptr c = AnimClip::Load(name);
    ASSERT_NE(c, nullptr);
    // Accepts lengths from 0.75 to 1.25 seconds.
    EXPECT_NEAR(c->length, 1.0f, 0.25f);
    // A looping clip would come past its end again and again, and report completion each time.
    EXPECT_FALSE(c->loop);
    ASSERT_FALSE(c->events.empty());
    EXPECT_EQ(c->events.back().operation, "OnComplete");
    // The argument is compared as the literal text "$code": the clip file holds this placeholder,
    // not a number.
    EXPECT_EQ(c->events.back().argument, Arg(std::string("$code")));
    EXPECT_FLOAT_EQ(c->events.back().time, c->length);
  }
}

// The robot's controller on a robot-shaped model: it walks, leaves the ground, and smashes.
TEST(AnimFiles, TheRobotWalksJumpsAndSmashes) {
  World world;
  // Made after the world and so destroyed before it, which keeps the reference it was given valid
  // for its whole life.
  AnimSystem anim(world);
  GameObject* robot = world.CreateObject("Robot");
  GameObject* hips = world.CreateObject("Hips", &robot->transform());
  hips->transform().SetLocalPosition({0, 1.35f, 0});
  GameObject* torso = world.CreateObject("Torso", &hips->transform());
  GameObject* shoulder = world.CreateObject("ShoulderL", &torso->transform());  // an extra joint
  GameObject* arm = world.CreateObject("ArmL", &shoulder->transform());
  world.CreateObject("LegL", &hips->transform());
  // Sits on the same object as the animator, where the smash events arrive and where Smash() looks
  // for the Animator.
  auto* recorder = robot->AddComponent<SmashRecorder>();
  auto* a = robot->AddComponent<Animator>();
  a->controller = "robot";
  a->applyRootMotion = true;
  // Runs whole frames of 1/60 s. Adding 0.5 before the cut to int rounds to the nearest count: 1.2
  // s gives 72 frames, even if the float product comes out just below 72.
  auto run = [&](float seconds) {
    for (int i = 0, n = int(seconds * 60 + 0.5f); i < n; ++i) world.Frame(1.0f / 60);
  };
  a->SetFloat("Forward", 0.5f);
  run(1.2f);
  EXPECT_TRUE(a->IsInState("Grounded"));
  // Nothing but the animation moves the robot here: 2.4 along z in 1.2 s is 2 units per second at
  // Forward 0.5.
  EXPECT_NEAR(robot->transform().position().z, 2.4f, 0.1f);            // a walk cycle's root motion
  // The quaternion is written w first, so this is the identity, the rotation the arm would still
  // have if its track had found no object.
  EXPECT_NE(arm->transform().localRotation(), glm::quat(1, 0, 0, 0));  // found below ShoulderL

  a->SetBool("OnGround", false);
  run(0.3f);
  EXPECT_TRUE(a->IsInState("Airborne"));
  a->SetBool("OnGround", true);
  a->SetFloat("Forward", 0.0f);
  run(0.3f);
  EXPECT_TRUE(a->IsInState("Grounded"));

  a->SetBool("jumpAttack", true);
  run(0.3f);
  EXPECT_TRUE(a->IsInState("Smash"));
  run(0.4f);
  // 0.7 s after the attack was asked for, the first event has come and the closing one has not.
  // The exact list also catches an event delivered twice.
  EXPECT_EQ(recorder->calls, std::vector<std::string>{"Smash"});
  run(0.8f);
  // At 1.5 s the clip has reached its end, and EndOfThorHit has been added once.
  EXPECT_EQ(recorder->calls, (std::vector<std::string>{"Smash", "EndOfThorHit"}));
  run(0.3f);
  EXPECT_TRUE(a->IsInState("Grounded"));
  // Two more seconds are longer than the whole attack took, so a second smash would show up as
  // extra calls.
  run(2.0f);
  EXPECT_EQ(recorder->calls.size(), 2u) << "the smash plays once";
}

// The renderer's robot models have the parts the clips move.
TEST(AnimFiles, TheRobotModelsHaveThePartsTheClipsMove) {
  for (const char* model : {"robot", "robot_nypd", "soldier"}) {
    const fs::path file = fs::path(ContentDir()) / "models" / (std::string(model) + ".json");
    // A model that is not in the content folder is skipped, so this test checks the models present
    // and does not demand them.
    if (!fs::exists(file)) continue;
    SCOPED_TRACE(file.string());
    std::set<std::string> names;
    // The last argument turns exceptions off: unreadable or malformed text gives a discarded
    // value, which the object check below turns into a test failure.
    const nlohmann::json j = nlohmann::json::parse(std::ifstream(file), nullptr, false);
    ASSERT_TRUE(j.is_object());
    for (const auto& part : j.value("parts", nlohmann::json::array())) {
      names.insert(part.value("name", ""));
      // A part can name a mirrored twin, so one entry may supply both sides of the body. Counting
      // "name" alone would report the mirrored limbs as missing.
      names.insert(part.value("mirror", ""));
    }
    // Checked in one direction: every agreed part must be in the model, but the model may have
    // more.
    for (const std::string& p : kParts) {
      if (p == "Shell") continue;  // transition objects only
      // Feet are the robots' own (the soldier's clips skip them).
      if ((p == "FootL" || p == "FootR") && std::string(model) == "soldier") continue;
      EXPECT_TRUE(names.count(p)) << "no part " << p;
    }
  }
}

// The dragon model has every part its clips move, and both wings.
TEST(AnimFiles, TheDragonModelHasThePartsItsClipsMove) {
  const fs::path file = fs::path(ContentDir()) / "models" / "dragon.json";
  std::set<std::string> names;
  // There is no check that the file exists: if it is missing, the stream yields nothing, the parse
  // is discarded and the next line fails the test.
  const nlohmann::json j = nlohmann::json::parse(std::ifstream(file), nullptr, false);
  ASSERT_TRUE(j.is_object());
  for (const auto& part : j.value("parts", nlohmann::json::array())) {
    names.insert(part.value("name", ""));
    names.insert(part.value("mirror", ""));
  }
  for (const std::string& p : kDragonParts) EXPECT_TRUE(names.count(p)) << "no part " << p;
}

}  // namespace
}  // namespace iron
