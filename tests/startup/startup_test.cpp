// The game's start-up: which scene the program opens, and the --level flag it adds to the
// program's own (parsed by the engine's ParseOptions, as the program does).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/app/app.h"
#include "game/startup/startup.h"

namespace {

TEST(StartScene, SceneFlagFirstThenLevelThenTheFrontDoor) {
  struct Case {
    const char* scene;
    int level;
    const char* expected;
  } cases[] = {
      {"", 0, "startup"},
      {"", 3, "GamePlay"},
      {"sample", 0, "sample"},
      {"main menu", 5, "main menu"},  // --scene wins; the level is still the one played
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.scene) + " / " + std::to_string(c.level));
    EXPECT_EQ(Robot::StartScene(c.scene, c.level), c.expected);
  }
}

// argv as the program gets it.
bool Parse(std::vector<std::string> args, std::string* error) {
  args.insert(args.begin(), "ironshift");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  iron::AppOptions options;
  return iron::ParseOptions(static_cast<int>(argv.size()), argv.data(), &options, error);
}

TEST(LevelFlag, TakesOneToTwentyAndNamesWhatIsWrong) {
  struct Case {
    std::vector<std::string> args;
    const char* error;  // "" when the flags are accepted
  } cases[] = {
      {{"--level", "1"}, ""},
      {{"--level", "20", "--headless"}, ""},
      {{"--level", "0"}, "--level takes a level number 1..20, got '0'"},
      {{"--level", "21"}, "--level takes a level number 1..20, got '21'"},
      {{"--level", "3x"}, "--level takes a level number 1..20, got '3x'"},
      {{"--level", ""}, "--level takes a level number 1..20, got ''"},
      {{"--level"}, "--level needs a value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    std::string error;
    EXPECT_EQ(Parse(c.args, &error), *c.error == '\0');
    EXPECT_EQ(error, c.error);
  }
}

TEST(LevelFlag, IsListedInTheHelp) {
  EXPECT_NE(iron::Usage().find("  --level N             start level N (1..20) directly\n"), std::string::npos);
}

}  // namespace
