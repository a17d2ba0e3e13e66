/*
 * Reads and writes the game's saved progress and settings through the one default store. A getter
 * looks up a key and supplies a default when nothing is saved, and a setter writes straight
 * through, so no state is held here. Single values use fixed keys, while stars and unlock flags
 * build theirs from a prefix and a number. Most values pass unchanged; gold additions and camera
 * sensitivity are limited to a range, and the switches are stored as 0 or 1.
 */
#include "game/progress/utils.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include <charconv>
#include <string_view>

#include "engine/store/store.h"

namespace Robot {
namespace {

// Persisted keys and their defaults.
constexpr std::string_view kGoldKey = "Gold";
constexpr std::int32_t kGoldDefault = 0;
constexpr std::string_view kLevelKey = "level";
constexpr std::int32_t kLevelDefault = -1;
constexpr std::string_view kStarsPrefix = "stars";
// An index always adds at least one character, so the selection "robot" and the flag "robot0" are
// separate entries.
constexpr std::string_view kRobotKey = "robot";  // selection; + index = unlock flag
constexpr std::string_view kCarKey = "car";
constexpr std::string_view kDragonKey = "dragon";
// With nothing saved, a flag reads as not bought, a selection as the first item and a level as
// having no stars.
constexpr std::int32_t kFlagOrIndexDefault = 0;
constexpr std::string_view kMusicKey = "music";
constexpr std::string_view kSoundKey = "sound";
constexpr float kVolumeDefault = 1.0f;
constexpr std::string_view kCameraKey = "camera";
constexpr std::string_view kCameraFollowKey = "camerafollow";
constexpr std::string_view kAimAssistKey = "aimassist";
constexpr float kCameraSensitivityDefault = 1.0f;

// "prefix" followed by the index in decimal, no leading zeros or separator ("robot0", "stars12").
// Built on the stack so that per-frame callers never allocate.
class IndexedKey {
 public:
  // The prefix is copied without a length check, so it must leave 11 characters for the number: 21
  // at most. Within that limit to_chars cannot run out of room, which is why ec is not examined.
  // "stars" and 12 give "stars12", size 7, with no terminating zero.
  IndexedKey(std::string_view prefix, std::int32_t index) {
    prefix.copy(buf_, prefix.size());
    auto [end, ec] = std::to_chars(buf_ + prefix.size(), buf_ + sizeof buf_, index);
    size_ = static_cast<std::size_t>(end - buf_);
  }
  // The view points into this object's buffer, so it must not outlive the key. A temporary passed
  // directly to a store call lives until that call returns.
  operator std::string_view() const { return {buf_, size_}; }

 private:
  char buf_[32];  // longest prefix (6) + "-2147483648" (11)
  std::size_t size_ = 0;
};

iron::Store& S() {
  return iron::Store::Default();
}

}  // namespace

std::int32_t Utils::GetGold() {
  return S().GetInt(kGoldKey, kGoldDefault);
}
void Utils::SetGold(std::int32_t value) {
  S().SetInt(kGoldKey, value);
}
void Utils::AddGold(std::int32_t amount) {
  // Adding in 64 bits keeps the true sum for the clamp: 2147483000 + 1000 is 2147484000, which is
  // saved as 2147483647.
  const std::int64_t sum = std::int64_t(GetGold()) + amount;
  SetGold(std::int32_t(std::clamp<std::int64_t>(sum, INT32_MIN, INT32_MAX)));
}

std::int32_t Utils::GetUnlockLevel() {
  return S().GetInt(kLevelKey, kLevelDefault);
}
void Utils::SetUnlockLevel(std::int32_t value) {
  S().SetInt(kLevelKey, value);
}

std::int32_t Utils::GetLevelStars(std::int32_t levelnumber) {
  return S().GetInt(IndexedKey(kStarsPrefix, levelnumber), kFlagOrIndexDefault);
}
// Overwrites without comparing, so a lower rating replaces a higher one unless the caller checks
// first.
void Utils::SetLevelStars(std::int32_t levelnumber, std::int32_t stars) {
  S().SetInt(IndexedKey(kStarsPrefix, levelnumber), stars);
}

std::int32_t Utils::GetRobotUnlock(std::int32_t index) {
  return S().GetInt(IndexedKey(kRobotKey, index), kFlagOrIndexDefault);
}
void Utils::SetRobotUnlock(std::int32_t index, std::int32_t value) {
  S().SetInt(IndexedKey(kRobotKey, index), value);
}
std::int32_t Utils::GetCarUnlock(std::int32_t index) {
  return S().GetInt(IndexedKey(kCarKey, index), kFlagOrIndexDefault);
}
void Utils::SetCarUnlcok(std::int32_t index, std::int32_t value) {
  S().SetInt(IndexedKey(kCarKey, index), value);
}
std::int32_t Utils::GetDragonUnlock(std::int32_t index) {
  return S().GetInt(IndexedKey(kDragonKey, index), kFlagOrIndexDefault);
}
void Utils::SetDragonUnlock(std::int32_t index, std::int32_t value) {
  S().SetInt(IndexedKey(kDragonKey, index), value);
}

std::int32_t Utils::GetSelectedRobot() {
  return S().GetInt(kRobotKey, kFlagOrIndexDefault);
}

// Comparing with 0 keeps the result at 0 or 1 even for a negative index, since -3 % 2 is -1 in
// C++.
std::int32_t Utils::SelectedRobotModel() { return GetSelectedRobot() % 2 != 0 ? 1 : 0; }
void Utils::SetSelectedRobot(std::int32_t value) {
  S().SetInt(kRobotKey, value);
}
std::int32_t Utils::GetSelectedCar() {
  return S().GetInt(kCarKey, kFlagOrIndexDefault);
}
void Utils::SetSelectedCar(std::int32_t value) {
  S().SetInt(kCarKey, value);
}
std::int32_t Utils::GetSelectedDragon() {
  return S().GetInt(kDragonKey, kFlagOrIndexDefault);
}
void Utils::SetSelectedDragon(std::int32_t value) {
  S().SetInt(kDragonKey, value);
}

float Utils::GetMusicVolume() {
  return S().GetFloat(kMusicKey, kVolumeDefault);
}
// Stored as given; unlike the camera sensitivity, a volume is not limited to its range here.
void Utils::SetMusicVolume(float value) {
  S().SetFloat(kMusicKey, value);
}
float Utils::GetSoundVolume() {
  return S().GetFloat(kSoundKey, kVolumeDefault);
}
void Utils::SetSoundVolume(float value) {
  S().SetFloat(kSoundKey, value);
}

float Utils::GetCameraSensitivity() {
  const float v = S().GetFloat(kCameraKey, kCameraSensitivityDefault);
  // Must come before the clamp, which would let a NaN through because its comparisons are all
  // false. Infinity also gives the default, while a finite 5 reads as 3 and 0.1 as 0.25.
  if (!std::isfinite(v)) return kCameraSensitivityDefault;
  return std::clamp(v, kCameraSensitivityMin, kCameraSensitivityMax);
}
void Utils::SetCameraSensitivity(float value) {
  // A value that is not finite is ignored and the saved one stays.
  if (!std::isfinite(value)) return;
  S().SetFloat(kCameraKey, std::clamp(value, kCameraSensitivityMin, kCameraSensitivityMax));
}
bool Utils::GetCameraFollow() {
  // The default of 1 means the option is on until a player turns it off; any non-zero value counts
  // as on.
  return S().GetInt(kCameraFollowKey, 1) != 0;
}
void Utils::SetCameraFollow(bool on) {
  S().SetInt(kCameraFollowKey, on ? 1 : 0);
}
bool Utils::GetAimAssist() {
  return S().GetInt(kAimAssistKey, 1) != 0;
}
void Utils::SetAimAssist(bool on) {
  S().SetInt(kAimAssistKey, on ? 1 : 0);
}

}  // namespace Robot
