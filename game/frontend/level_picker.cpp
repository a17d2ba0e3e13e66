/*
 * Fills the menu's gold and star labels from the stored progress when it starts, then turns a
 * level button's press into a stored level number and a scene load.
 */
#include "game/frontend/level_picker.h"

#include "engine/data/scene_manager.h"
#include "engine/input/device.h"
#include "game/frontend/audio_manager.h"
#include "game/progress/utils.h"

namespace Robot {
namespace {
constexpr int kLevels = 20;
constexpr int kMaxStars = 3;
}  // namespace

void LevelPicker::OnStart() {
  iron::Time::SetTimeScale(1);
  if (goldLabel) goldLabel->SetText(std::to_string(Utils::GetGold()));
  if (!levelButtons) return;
  // Stops at the shorter of the two, the buttons present or kLevels; a button without a Stars text
  // is passed over.
  for (int i = 0; i < levelButtons->transform().childCount() && i < kLevels; ++i) {
    iron::Transform* stars = levelButtons->transform().GetChild(i)->Find("Stars");
    auto* label = stars ? stars->gameObject().GetComponent<iron::ui::Text>() : nullptr;
    if (!label) continue;
    const int n = Utils::GetLevelStars(i + 1);
    std::string s;
    // Two stars earned give two filled stars and one outline.
    for (int k = 0; k < kMaxStars; ++k) s += k < n ? "\u2605" : "\u2606";
    label->SetText(s);
  }
}

void LevelPicker::PickLevel(int level) {
  if (level < 1 || level > kLevels) return;
  if (AudioManager::instance) AudioManager::instance->BtnClicked();
  // Set before the load begins, so the choice is already in place when the game scene starts.
  Utils::selectedlevel = level;
  iron::SceneManager::Current().LoadSceneAsync(gameScene);
}

void LevelPicker::QuitBtnHandler() { iron::Device::Quit(); }

IRON_REGISTER(LevelPicker) {
  t.Field<&LevelPicker::levelButtons>("levelButtons");
  t.Field<&LevelPicker::goldLabel>("goldLabel");
  t.Field<&LevelPicker::gameScene>("gameScene");
  t.Op<&LevelPicker::PickLevel>("PickLevel");
  t.Op<&LevelPicker::QuitBtnHandler>("QuitBtnHandler");
}

}  // namespace Robot
