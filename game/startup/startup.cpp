/*
 * Registers the --level flag and a start-up module during static initialisation. The flag's parser
 * leaves a checked number in g_level, and the module later copies it to Utils::selectedlevel and
 * lets StartScene settle the scene. Flags therefore have to be parsed before the module runs.
 */
#include "game/startup/startup.h"

#include <cstdlib>

#include "engine/app/app.h"
#include "game/frontend/menu_sprites.h"
#include "game/progress/utils.h"

namespace Robot {

bool ParseLevelFlag(const std::string& value, int* level, std::string* error) {
  char* end = nullptr;
  const long long n = value.empty() ? 0 : std::strtoll(value.c_str(), &end, 10);
  // The empty test comes first because end is still null in that case. A non-zero *end means text
  // after the number, so "5x" is refused, and a number too big for strtoll saturates and then
  // fails the range test.
  if (value.empty() || *end || n < 1 || n > Utils::kLevelCount) {
    *error = "--level takes a level number 1.." + std::to_string(Utils::kLevelCount) + ", got '" + value + "'";
    return false;
  }
  *level = static_cast<int>(n);
  return true;
}

std::string StartScene(const std::string& sceneFlag, int level) {
  if (!sceneFlag.empty()) return sceneFlag;
  return level > 0 ? kLevelScene : kFirstScene;
}

namespace {

int g_level = 0;  // --level N; 0 when not given

const bool registered = [] {
  iron::RegisterAppFlag({"--level", "N", "start level N (1.." + std::to_string(Utils::kLevelCount) + ") directly",
                         [](const std::string& value, std::string* error) {
                           return ParseLevelFlag(value, &g_level, error);
                         }});
  // After the save store (10): the level written here is the one the level start reads.
  iron::RegisterAppModule({"game", 30,
                           [](iron::World&, iron::AppOptions& options) {
                             // Without the flag g_level is 0 and the level number keeps its own
                             // starting value.
                             if (g_level > 0) Utils::selectedlevel = g_level;
                             options.scene = StartScene(options.scene, g_level);
                             return true;
                           },
                           nullptr, nullptr, nullptr, nullptr,
                           // The menus' pictures are painted beside the window.
                           [](const iron::AppOptions&) { PaintMenuSprites(); }});
  return true;
}();

}  // namespace
}  // namespace Robot
