// The names scene files use: every field a scene sets, in the game's declared order, every
// operation bound to controls, animation events, messages and delayed calls, and PlayerStates.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/reflect.h"
#include "game/player/controller_switch_manager.h"
#include "game/player/weapon_input_controller.h"

namespace {

// An unregistered type fails the expectation here and yields an empty list. The caller's
// comparison then fails too, instead of a null pointer being read.
std::vector<std::string> FieldsOf(const char* type) {
  const iron::TypeInfo* t = iron::TypeRegistry::Find(type);
  EXPECT_NE(t, nullptr) << type;
  std::vector<std::string> names;
  // Names are appended in the order ForEachField visits them and nothing is sorted. A field
  // registered in another place therefore fails the comparison as surely as a missing one.
  if (t) t->ForEachField([&](const iron::FieldInfo& f) { names.push_back(f.name); });
  return names;
}

TEST(PlayerReflection, FieldsAreTheSceneFilesNamesInDeclaredOrder) {
  // every field but the events and the static canfireMissile, which are not data.
  EXPECT_EQ(FieldsOf("ControllerSwitchManager"),
            (std::vector<std::string>{"currPlayrState", "Car", "Robot", "Dragon", "FlyingCar", "CarCam", "RobotCam",
                                      "FlyingCam", "DragonCam", "RobotControls", "CarControls", "FlyingControls",
                                      "DragonControls", "RobotContainer", "Cars", "FlyingCarsContainer",
                                      "RC", "CR", "RF", "RD", "FR", "DR", "activePlayer", "healthBar",
                                      "healthValue", "targeteye", "isswith", "RobotIndex", "missileTimer",
                                      "audioSource", "hurtAnimation", "popup", "popuptext", "missileCountdown",
                                      "missilebtn"}));
  EXPECT_EQ(FieldsOf("TransformationHandler"), (std::vector<std::string>{"player", "transformationHandler"}));
  // every field but the static OnClicked.
  EXPECT_EQ(FieldsOf("WeaponInputController"),
            (std::vector<std::string>{"weapon", "isFire", "missileButon", "ismissletype"}));
}

// Fields are compared as a complete list, but operations are only looked up one by one. An extra
// operation passes; a renamed or dropped one fails.
TEST(PlayerReflection, OperationsThatDataNamesAreRegistered) {
  struct Case {
    const char* type;
    std::vector<const char*> ops;
  } cases[] = {
      {"ControllerSwitchManager",
       {"RobotToCar", "CarToRobot", "RobotToFlyingCar", "FlyingCarToRobot", "RobotToDragon", "DragonToRobot",
        "SetPlayerInit", "TransformationHandler_OnTransformComplete", "OnTransformation", "ResetControls", "Onhit",
        "HideHurtbar", "ShowPopUp", "HidePopup", "HidePopUp", "WeaponInputController_OnClicked",
        "DisableMissileSystem"}},
      {"TransformationHandler", {"OnComplete"}},
      {"WeaponInputController",
       {"OnFirePressed", "OnFireRelse", "OnMissileFire", "ControllerSwitchManager_OnmissileTimercompletion"}},
  };
  for (const Case& c : cases) {
    const iron::TypeInfo* t = iron::TypeRegistry::Find(c.type);
    // A missing type ends the test, since its operations cannot be looked up through null. A
    // missing operation below only records a failure, so one run reports all those missing from
    // the types it reaches.
    ASSERT_NE(t, nullptr) << c.type;
    for (const char* op : c.ops) EXPECT_NE(t->FindOp(op), nullptr) << c.type << "." << op;
  }
  // The argument kind matters as well as the name: the transition clips' end event passes the
  // transition's code, such as "RC", as text.
  EXPECT_EQ(iron::TypeRegistry::Find("TransformationHandler")->FindOp("OnComplete")->arg, iron::ArgKind::String);
}

TEST(PlayerReflection, PlayerStatesIsA32BitEnumWithItsStoredValues) {
  static_assert(sizeof(Robot::PlayerStates) == 4);
  const iron::EnumInfo* e = iron::EnumNames<Robot::PlayerStates>::Get();
  ASSERT_NE(e, nullptr);
  const std::pair<const char*, int> values[] = {{"Robot", 0}, {"Car", 1}, {"Bike", 2}, {"Dragon", 3}, {"FlyingCar", 4}};
  for (auto [name, value] : values) {
    // Starts at -1, which no state uses. With 0, a lookup that wrote nothing would look like a
    // correct answer for Robot.
    int v = -1;
    EXPECT_TRUE(e->ValueOf(name, &v)) << name;
    EXPECT_EQ(v, value) << name;
  }
}

}  // namespace
