// game/startup/startup.h — the game's own start-up: its flags and the scene the program opens.
//
// The engine's program (engine/app) knows no scene names and no levels. This module registers
// `--level N` and a start-up step that, once the save store is open, picks the start scene:
//   --scene NAME given     that scene (with --level, the level it plays is N);
//   --level N alone        kLevelScene, level N;
//   neither                kFirstScene.
// To change where the game opens, change StartScene below: it is the one place that decides.
#pragma once

#include <string>

namespace Robot {

inline constexpr const char* kFirstScene = "startup";    // the game's front door: the privacy notice
inline constexpr const char* kLevelScene = "GamePlay";   // the scene that plays a level

// Parses the value of --level: a level number 1..Utils::kLevelCount. False with `error` naming
// the flag and the value when it is not one.
bool ParseLevelFlag(const std::string& value, int* level, std::string* error);

// The scene to open for the --scene value (empty when not given) and the --level value (0 when
// not given).
std::string StartScene(const std::string& sceneFlag, int level);

}  // namespace Robot
