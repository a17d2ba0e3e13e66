// game/progress/utils.h — Robot::Utils, the progress store: the one
// place through which the game keeps gold, level progress, star ratings, hangar purchases and
// choices, and the two volumes; plus the run-time level number and per-level enemy quotas.
// Depends on engine/store. Every persisted operation goes straight to iron::Store::Default(): no
// cache, no copy, a getter never writes its default back. Main game thread only.
#pragma once

#include <array>
#include <cstdint>

namespace Robot {

class Utils {
 public:
  Utils() = delete;  // a static class: no instances

  static constexpr int kLevelCount = 20;  // levels of the game, the length of the quota tables

  // ---- Run-time values (not persisted; reset at every program start) --------------------------

  // Number of the level being played, counted from 1. Starts at 2 (not 1); the level selection
  // overwrites it before loading the game scene, the level controller adds 1 on "next level".
  static inline std::int32_t selectedlevel = 2;

  // Armed enemy vehicles whose destruction counts towards winning; index = level number - 1
  // [0..kLevelCount-1]; callers must not index past it. Constant tables.
  static constexpr std::array<std::int32_t, kLevelCount> carkillcount = {
      0, 1, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 5, 6, 6, 6, 6, 6, 6};
  // Enemy drones whose destruction counts towards winning; index = level number - 1.
  static constexpr std::array<std::int32_t, kLevelCount> Dronekillcount = {
      0, 2, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5};

  // ---- Persisted values -----------------------------------------------------------------------
  // No value is validated: the store trusts its callers.

  // "Gold", default 0: the gold balance.
  static std::int32_t GetGold();
  static void SetGold(std::int32_t value);
  // Adds `amount` (may be negative) to the balance, saturating at the ends of 32 bits: a saved
  // balance near the top never wraps round to a debt.
  static void AddGold(std::int32_t amount);

  // "level", default -1: number of the highest level won (levels from 1); -1 = none won yet.
  static std::int32_t GetUnlockLevel();
  static void SetUnlockLevel(std::int32_t value);

  // "stars" + levelnumber (one-based, used as is), default 0: stars 1..3 last earned; 0 = none.
  static std::int32_t GetLevelStars(std::int32_t levelnumber);
  static void SetLevelStars(std::int32_t levelnumber, std::int32_t stars);

  // "robot"/"car"/"dragon" + index (zero-based hangar position), default 0: 1 = bought, 0 = not.
  // Readers treat any non-zero value as bought. Distinct from the selection keys below.
  static std::int32_t GetRobotUnlock(std::int32_t index);
  static void SetRobotUnlock(std::int32_t index, std::int32_t value);
  static std::int32_t GetCarUnlock(std::int32_t index);
  static void SetCarUnlcok(std::int32_t index, std::int32_t value);  // spelled as the scenes call it
  static std::int32_t GetDragonUnlock(std::int32_t index);
  static void SetDragonUnlock(std::int32_t index, std::int32_t value);

  // "robot" / "car" / "dragon", default 0: index of the chosen item in its hangar list (the car
  // index also selects the matching flying car).
  static std::int32_t GetSelectedRobot();
  static void SetSelectedRobot(std::int32_t value);
  // 0 or 1: the robot model of the chosen robot. Robot models alternate in the hangar list (each
  // model in its skins), so the parity of the chosen index picks the model, and with it the row
  // of every transition group and the robot the cameras and the minimap start on.
  static std::int32_t SelectedRobotModel();
  static std::int32_t GetSelectedCar();
  static void SetSelectedCar(std::int32_t value);
  static std::int32_t GetSelectedDragon();
  static void SetSelectedDragon(std::int32_t value);

  // "music" / "sound", default 1.0: volumes [0..1]. Cheap enough to set every frame (the settings
  // sliders do): a set of an unchanged value commits nothing.
  static float GetMusicVolume();
  static void SetMusicVolume(float value);
  static float GetSoundVolume();
  static void SetSoundVolume(float value);

  // "camera", default 1.0: the view's drag sensitivity as a factor of the scenes' own
  // [kCameraSensitivityMin..kCameraSensitivityMax]; a value outside, or not a number, reads as the
  // nearest limit or the default. "camerafollow", default 1: the view swings back behind a moving
  // body when the player leaves it alone (0 turns that off). "aimassist", default 1: shots are
  // pulled onto an enemy near the crosshair (0 off).
  static constexpr float kCameraSensitivityMin = 0.25f;
  static constexpr float kCameraSensitivityMax = 3.0f;
  static float GetCameraSensitivity();
  static void SetCameraSensitivity(float value);
  static bool GetCameraFollow();
  static void SetCameraFollow(bool on);
  static bool GetAimAssist();
  static void SetAimAssist(bool on);
};

}  // namespace Robot
