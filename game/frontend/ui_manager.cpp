/*
 * Runs the main menu scene from the saved progress: panels, settings, the hangar where robot, car
 * and dragon are chosen or bought, and the level buttons that start the game. OnEnable fills
 * everything from Utils, and button and slider handlers then change the save and redraw what
 * depends on it. In the hangar nextClickCounter names the current step, and with it the list and
 * index that the arrows, the price, the purchase and the back button work on. Moving on with Next
 * stores the choice of the step being left. A level button records the level and starts a routine
 * that loads the game scene behind a progress bar.
 */
#include "game/frontend/ui_manager.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>

#include "engine/core/log.h"
#include "engine/input/device.h"
#include "engine/render/material.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/model.h"
#include "engine/store/store.h"
#include "game/frontend/audio_manager.h"
#include "game/frontend/menu_sprites.h"
#include "game/frontend/stored_skins.h"
#include "game/progress/utils.h"

namespace Robot {
namespace {

// The slots of a robot material the skin goes into (the same texture in all three).
constexpr std::string_view kSkinSlots[] = {iron::kMainTex, iron::kEmissionMap, iron::kDetailAlbedoMap};

// The children of a level button, by position.
constexpr int kButtonBackground = 0, kButtonLockIcon = 2, kButtonStarRow = 3;

// An unset reference is skipped, so a scene may leave panels out and the handlers still run their
// other steps.
void Show(const iron::Ref<iron::GameObject>& o, bool on) {
  if (o) o->SetActive(on);
}

// Switches the whole object that carries the component, so a button disappears together with its
// children instead of just losing its behaviour.
template <class C>
void ShowComponent(const iron::Ref<C>& c, bool on) {
  if (c) c->gameObject().SetActive(on);
}

// True when the index is in range and the entry is set. The range test comes first because
// list[index] is evaluated last and must not be reached with a bad index.
bool Valid(const std::vector<iron::Ref<InventoryItem>>& list, int32_t index) {
  return index >= 0 && index < static_cast<int32_t>(list.size()) && list[index];
}

// Finds a part of a button by its position among the children. The result is null when the button
// has too few children or that child has no Image, so callers test it before use.
iron::ui::Image* ChildImage(iron::Transform& button, int child) {
  if (child >= button.childCount()) return nullptr;
  return button.GetChild(child)->gameObject().GetComponent<iron::ui::Image>();
}

}  // namespace

// ---- Life cycle -----------------------------------------------------------------------------------

void UIManager::OnCreate() { RegisterMenuSprites(); }

// Brings the menu in line with the save each time it is enabled. The lock states are read by
// LoadPlayerData, while the indices are used as they stand: the items shown are those at
// robotIndex, carIndex and dragonIndex, not the selections in the save.
void UIManager::OnEnable() {
  iron::Time::SetTimeScale(1);  // undo a pause or slow motion left by the game scene
  SetCoinsText();
  LoadPlayerData();
  SetLevelsButtons();
  // The sliders are set without notifying their listeners, so that showing a saved value is not
  // taken for a change made by the player.
  if (music) music->SetValueWithoutNotify(Utils::GetMusicVolume());
  if (sound) sound->SetValueWithoutNotify(Utils::GetSoundVolume());
  ShowFeelSettings();
  // A skin the hangar chose in an earlier run is worn again: the materials start from their
  // first skins at every program start.
  ApplyStoredSkins();
  // Every model of a list may be active in the scene as loaded; this leaves one per list. The
  // robot also needs its own preview material, which cars and dragons do not.
  ShowOnly(Robots, robotIndex);
  DressPreview(robotIndex);
  ShowOnly(Cars, carIndex);
  ShowOnly(dragons, dragonIndex);
  ShowStepInfo();
}

// Activates the item at index and deactivates the others. An index outside the list matches no
// entry and hides them all.
void UIManager::ShowOnly(std::vector<iron::Ref<InventoryItem>>& list, int32_t index) {
  for (int32_t i = 0; i < static_cast<int32_t>(list.size()); ++i)
    if (list[i]) Show(list[i]->item, i == index);
}

// Refreshes the step title, the step marks and the item name. It has to run after each change of
// step or index, which is why the move, next and back handlers end with it.
void UIManager::ShowStepInfo() {
  // The counter goes past the dragon step when the levels are shown. Clamping keeps the dragon's
  // title and name in that case and keeps the title lookup from a negative index.
  const int32_t step = std::clamp(nextClickCounter, kRobotStep, kDragonStep);
  if (stepTitle && step < static_cast<int32_t>(stepTitles.size())) stepTitle->SetText(stepTitles[step]);
  // The mark of the current step is solid orange; the others are white at a quarter opacity.
  for (int32_t k = 0; k < static_cast<int32_t>(stepMarks.size()); ++k)
    if (stepMarks[k]) stepMarks[k]->color = k == step ? iron::Color{1.0f, 0.54f, 0.12f, 1} : iron::Color{1, 1, 1, 0.25f};
  if (!itemName) return;
  const std::vector<std::string>& names = step == kRobotStep ? robotNames : step == kCarStep ? carNames : dragonNames;
  const int32_t index = step == kRobotStep ? robotIndex : step == kCarStep ? carIndex : dragonIndex;
  // A name list shorter than its item list gives an empty label instead of a read past its end.
  itemName->SetText(index >= 0 && index < static_cast<int32_t>(names.size()) ? names[index] : "");
}

// While the settings are open the slider values are passed to the audio manager every frame, so a
// volume change is heard during the drag without a listener on the slider.
void UIManager::OnUpdate() {
  if (!settingPanel || !AudioManager::instance) return;
  if (music) AudioManager::instance->OnMusicChange(music->value);
  if (sound) AudioManager::instance->OnSoundChange(sound->value);
}

void UIManager::Click() {
  if (AudioManager::instance) AudioManager::instance->BtnClicked();
}

// ---- Main menu ------------------------------------------------------------------------------------

void UIManager::PlayBtnHandler() {
  Click();
  Show(robotSelectionPanel, true);
  Show(mainnMenu, false);
}

void UIManager::OptionsBtnHandler() {
  // settingPanel is the flag that OnUpdate polls; settingsPanel, one letter longer, is the object
  // shown. The flag starts the polling and CloseBtnSetting ends it.
  settingPanel = true;
  Click();
  Show(settingsPanel, true);
}

void UIManager::CloseBtnSetting() {
  settingPanel = false;
  Click();
}

void UIManager::ExitBtnHandler() {
  Click();
  Show(exitPanel, true);
}

void UIManager::YesExitBtn() {
  Click();
  iron::Device::Quit();
}

void UIManager::MoreGamesLink(std::string link) {
  Click();
  iron::Device::OpenURL(link);  // http(s) only; anything else is refused with a log line
}

// Writes the saved gold to every label in the list. Nothing watches the balance, so code that
// changes gold calls this afterwards, as PurchaseBtnHandler does.
void UIManager::SetCoinsText() {
  const std::string gold = std::to_string(Utils::GetGold());
  for (auto& label : coinsText)
    if (label) label->SetText(gold);
}

// ---- Settings -------------------------------------------------------------------------------------

void UIManager::CameraSensitivityChanged(float value) {
  Utils::SetCameraSensitivity(value);
  ShowFeelSettings();
}

void UIManager::ToggleCameraFollow() {
  Click();
  Utils::SetCameraFollow(!Utils::GetCameraFollow());
  ShowFeelSettings();
}

void UIManager::ToggleAimAssist() {
  Click();
  Utils::SetAimAssist(!Utils::GetAimAssist());
  ShowFeelSettings();
}

// Redraws the camera and aim controls from the stored values, not from what a handler was given,
// so they show what Utils returns. The change handlers store first and then call this.
void UIManager::ShowFeelSettings() {
  const float sensitivity = Utils::GetCameraSensitivity();
  // CameraSensitivityChanged calls this method, so a notifying set could lead back into that
  // handler.
  if (camera) camera->SetValueWithoutNotify(sensitivity);
  if (cameraValue) {
    // Two decimals and an x: 1.5 is shown as "1.50x". Passing the buffer size makes snprintf cut a
    // longer text short instead of overrunning the 16 bytes.
    char shown[16];
    std::snprintf(shown, sizeof shown, "%.2fx", sensitivity);
    cameraValue->SetText(shown);
  }
  // Paints a switch green with "ON" or dark with "OFF". The label must be the first child of the
  // control; a missing image or label is left out without affecting the other.
  auto showSwitch = [](const iron::Ref<iron::GameObject>& control, bool on) {
    if (!control) return;
    if (auto* face = control->GetComponent<iron::ui::Image>())
      face->color = on ? iron::Color{0.18f, 0.72f, 0.40f, 1} : iron::Color{0.18f, 0.23f, 0.31f, 1};
    iron::Transform& t = control->transform();
    if (t.childCount() > 0)
      if (auto* label = t.GetChild(0)->gameObject().GetComponent<iron::ui::Text>()) label->SetText(on ? "ON" : "OFF");
  };
  showSwitch(cameraFollowSwitch, Utils::GetCameraFollow());
  showSwitch(aimAssistSwitch, Utils::GetAimAssist());
}

// ---- Hangar ---------------------------------------------------------------------------------------

void UIManager::LoadPlayerData() {
  // Entry 0 of each list keeps the lock state it was set up with (unlocked: the free item).
  for (int32_t i = 1; i < static_cast<int32_t>(Robots.size()); ++i)
    if (Robots[i]) Robots[i]->islocked = Utils::GetRobotUnlock(i) == 0;
  for (int32_t i = 1; i < static_cast<int32_t>(Cars.size()); ++i)
    if (Cars[i]) Cars[i]->islocked = Utils::GetCarUnlock(i) == 0;
  for (int32_t i = 1; i < static_cast<int32_t>(dragons.size()); ++i)
    if (dragons[i]) dragons[i]->islocked = Utils::GetDragonUnlock(i) == 0;
}

// The current step decides which list moves. On the level step no case matches, so the press gives
// the click and the spark but changes no item.
void UIManager::RightArrow() {
  if (sparkEffect) sparkEffect->Play();
  Click();
  switch (nextClickCounter) {
    case kRobotStep: RobotSelection_Right(); break;
    case kCarStep: CarSelection_Right(); break;
    case kDragonStep: DragonSelection_Right(); break;
    default: break;
  }
}

void UIManager::LeftArrow() {
  if (sparkEffect) sparkEffect->Play();
  Click();
  switch (nextClickCounter) {
    case kRobotStep: RobotSelction_Left(); break;
    case kCarStep: CarSelectin_left(); break;
    case kDragonStep: DragonSelection_Left(); break;
    default: break;
  }
}

// Steps to the next entry and wraps to the first: with 3 items, index 2 goes to 0. An index
// already beyond the end also lands on 0. Hiding the old item comes before the change because the
// index is the sole record of which one is shown.
void UIManager::MoveRight(std::vector<iron::Ref<InventoryItem>>& list, int32_t& index) {
  if (list.empty()) return;
  if (Valid(list, index)) Show(list[index]->item, false);
  index = index + 1 >= static_cast<int32_t>(list.size()) ? 0 : index + 1;
  if (Valid(list, index)) Show(list[index]->item, true);
  SetItemPrice(list, index);
  ShowStepInfo();
}

void UIManager::MoveLeft(std::vector<iron::Ref<InventoryItem>>& list, int32_t& index) {
  if (index <= 0) return;  // no wrap to the last entry
  if (Valid(list, index)) Show(list[index]->item, false);
  // The minimum pulls an index beyond the end back to the last entry: with 3 items, 7 becomes 2,
  // not 6. For an empty list it gives -1, which Valid rejects below.
  index = std::min<int32_t>(index - 1, static_cast<int32_t>(list.size()) - 1);
  if (Valid(list, index)) Show(list[index]->item, true);
  SetItemPrice(list, index);
  ShowStepInfo();
}

// The newly shown robot is dressed after the move, since MoveRight has by then updated robotIndex
// through its reference.
void UIManager::RobotSelection_Right() {
  MoveRight(Robots, robotIndex);
  DressPreview(robotIndex);
}
void UIManager::CarSelection_Right() { MoveRight(Cars, carIndex); }
void UIManager::DragonSelection_Right() { MoveRight(dragons, dragonIndex); }
void UIManager::RobotSelction_Left() {
  MoveLeft(Robots, robotIndex);
  DressPreview(robotIndex);
}
void UIManager::CarSelectin_left() { MoveLeft(Cars, carIndex); }
void UIManager::DragonSelection_Left() { MoveLeft(dragons, dragonIndex); }

// Shows either the lock or the next button, so that a locked item cannot be carried to the next
// step. With no valid entry both stay as they were.
void UIManager::Refresh(std::vector<iron::Ref<InventoryItem>>& list, int32_t index) {
  if (!Valid(list, index)) return;
  const bool locked = list[index]->islocked;
  ShowComponent(lockImage, locked);
  ShowComponent(nextBtn, !locked);
}

void UIManager::SetPriceLabel(std::vector<iron::Ref<InventoryItem>>& list, int32_t index) {
  if (priceItem && Valid(list, index)) priceItem->SetText(std::to_string(list[index]->price));
}

// Lock state and price are drawn together when a different item comes into view, so that the label
// cannot show the price of the item before it.
void UIManager::SetItemPrice(std::vector<iron::Ref<InventoryItem>>& list, int32_t index) {
  Refresh(list, index);
  SetPriceLabel(list, index);
}

// The counter is raised first, so each case names the step being entered, while the value it
// stores belongs to the step just left: entering the car step saves the robot.
void UIManager::NextBtnHandler() {
  Click();
  ++nextClickCounter;
  switch (nextClickCounter) {
    case kCarStep:
      Utils::SetSelectedRobot(robotIndex);
      // Puts the chosen skin on the shared material. The preview wears a material of its own, so
      // without this call the shared one would keep its earlier skin.
      ApplySkin(robotIndex);
      Show(robotContainer, false);
      Show(carContainer, true);
      SetItemPrice(Cars, carIndex);
      break;
    case kDragonStep:
      Utils::SetSelectedCar(carIndex);
      Show(carContainer, false);
      Show(dragonContainer, true);
      SetItemPrice(dragons, dragonIndex);
      break;
    case kLevelStep:
      Utils::SetSelectedDragon(dragonIndex);
      Show(dragonContainer, false);
      Show(robotSelectionPanel, false);
      Show(levelSelectionPanel, true);
      break;
    default:
      break;  // step 4 and on: the count only
  }
  ShowStepInfo();
}

// Goes back one step. Each case redraws lock and price for the list being returned to, and sets
// the counter last; from the robot step it leaves the hangar for the main menu and the counter
// stays.
void UIManager::BackBtnRobotSelction() {
  Click();
  switch (nextClickCounter) {
    case kRobotStep:
      Refresh(Robots, robotIndex);
      Show(mainnMenu, true);
      Show(robotSelectionPanel, false);
      SetPriceLabel(Robots, robotIndex);
      break;
    case kCarStep:
      Refresh(Robots, robotIndex);
      Show(carContainer, false);
      Show(robotContainer, true);
      SetPriceLabel(Robots, robotIndex);
      // The counter is assigned, not decremented, and must change before ShowStepInfo reads it
      // below.
      nextClickCounter = kRobotStep;
      break;
    case kDragonStep:
      Refresh(Cars, carIndex);
      Show(dragonContainer, false);
      Show(carContainer, true);
      SetPriceLabel(Cars, carIndex);
      nextClickCounter = kCarStep;
      break;
    case kLevelStep:
      Refresh(dragons, dragonIndex);
      SetPriceLabel(dragons, dragonIndex);
      break;
    default:
      break;
  }
  ShowStepInfo();
}

// Gives the list of the current step and, through the parameter, the address of its index, so
// callers can treat robots, cars and dragons alike. On other steps it returns null and leaves
// *index untouched; test the list before using the index.
std::vector<iron::Ref<InventoryItem>>* UIManager::CurrentList(int32_t** index) {
  switch (nextClickCounter) {
    case kRobotStep: *index = &robotIndex; return &Robots;
    case kCarStep: *index = &carIndex; return &Cars;
    case kDragonStep: *index = &dragonIndex; return &dragons;
    default: return nullptr;
  }
}

// Copies the shown item's price to currentItemPrice. Without a valid item the earlier price stays.
void UIManager::GetCurrentPrice() {
  int32_t* index = nullptr;
  auto* list = CurrentList(&index);
  if (list && Valid(*list, *index)) currentItemPrice = (*list)[*index]->price;
}

// Marks the shown item as bought in the save. It takes no gold and leaves islocked alone:
// PurchaseBtnHandler does the payment and rereads the flags through LoadPlayerData.
void UIManager::UnlockItem() {
  int32_t* index = nullptr;
  auto* list = CurrentList(&index);
  if (!list || !Valid(*list, *index)) return;
  // The list's address tells the kind of item, since the three lists share one type but have
  // separate flags in the save.
  if (list == &Robots) Utils::SetRobotUnlock(*index, 1);
  if (list == &Cars) Utils::SetCarUnlcok(*index, 1);
  if (list == &dragons) Utils::SetDragonUnlock(*index, 1);
  currentItemPrice = (*list)[*index]->price;
}

// Reads the price, checks the gold, stores the purchase and then redraws. Both early returns come
// before the first write, so a refused purchase leaves the save as it was.
void UIManager::PurchaseBtnHandler() {
  GetCurrentPrice();
  if (currentItemPrice < 0) {
    // Scene files are refused at load with such a price; only a change at run time gets here.
    iron::Log::Error("hangar: price ", currentItemPrice, " is below 0; the item is not sold");
    return;
  }
  const std::int32_t gold = Utils::GetGold();
  // Exact gold is enough: 300 gold buys an item priced 300 and leaves 0.
  if (gold < currentItemPrice) {
    Show(popUp, true);
    // The call is made by name, so this string has to match the operation registered for HidePopUp
    // at the end of the file.
    Invoke("HidePopUp", kPopUpSeconds);
    return;  // nothing stored, nothing shown changes
  }
  {
    // The bought flag and the gold reach the save together or not at all: a kill between two
    // commits would leave the item bought and the gold unspent for good.
    iron::Store::Transaction purchase(iron::Store::Default());
    UnlockItem();
    // With 500 gold and a price of 300 this stores 200. The checks above give 0 <= price <= gold,
    // so the new balance lies between 0 and the old one.
    Utils::SetGold(static_cast<std::int32_t>(
        std::clamp<std::int64_t>(std::int64_t{gold} - currentItemPrice, INT32_MIN, INT32_MAX)));
  }
  ShowComponent(lockImage, false);
  SetCoinsText();
  // Rereads the flag just stored, so that islocked agrees with the save and a later Refresh does
  // not bring the lock back.
  LoadPlayerData();
  ShowComponent(nextBtn, true);
}

void UIManager::HidePopUp() { Show(popUp, false); }

void UIManager::ApplySkin(int32_t r) { WearRobotSkin(RobotTextures, r, Swat, nypd); }

// Gives a robot in the hangar its own material. Robots of one parity share a material, so robots 0
// and 2 would otherwise both show whichever skin was put on Swat last.
void UIManager::DressPreview(int32_t r) {
  if (!Valid(Robots, r) || !Robots[r]->item || r >= static_cast<int32_t>(RobotTextures.size())) return;
  const std::string& shared = r % 2 == 0 ? Swat : nypd;
  const std::string own = "hangar robot " + std::to_string(r);
  // The material is made on the first visit and found by name afterwards; later visits skip the
  // copy, so changes made to the shared material since then do not reach it.
  if (!iron::Materials::Find(own)) {
    iron::TexturePtr skin = iron::Textures::Get(RobotTextures[r]);
    // Leaving before Materials::Get(own) matters: a material registered without its skin would be
    // found on the next visit and taken as finished.
    if (!skin) return;
    // Everything but the skin comes from the shared material, so the preview looks as the robot
    // will in play.
    const iron::Material& from = *iron::Materials::Get(shared);
    iron::Material& m = *iron::Materials::Get(own);
    m.color = from.color;
    m.emissionColor = from.emissionColor;
    m.tiling = from.tiling;
    m.detailTiling = from.detailTiling;
    m.detailStrength = from.detailStrength;
    m.smoothness = from.smoothness;
    m.unlit = from.unlit;
    m.transparent = from.transparent;
    m.doubleSided = from.doubleSided;
    for (std::string_view slot : kSkinSlots) m.SetTexture(slot, skin);
  }
  // At menu set-up the shown model's activation is still pending, so its parts may not be built.
  iron::GameObject& model = *Robots[r]->item;
  // The true argument includes inactive children. Build has to come before the search for
  // renderers, which would otherwise miss parts not made yet.
  std::vector<iron::Model*> models;
  model.GetComponentsInChildren<iron::Model>(models, true);
  for (iron::Model* m : models) m->Build();
  std::vector<iron::MeshRenderer*> parts;
  model.GetComponentsInChildren<iron::MeshRenderer>(parts, true);
  // Just the parts in the shared material are changed; those made of other materials keep their
  // look. On a later visit the parts already wear their own material and nothing matches.
  for (iron::MeshRenderer* part : parts)
    if (part->material == shared) part->SetMaterial(own);
}

// Dresses both shared materials. With robot 4 chosen, robot 1's skin goes on nypd and robot 4's on
// Swat; with robot 3 chosen, robot 0's goes on Swat and robot 3's on nypd.
void UIManager::ApplyStoredSkins() {
  const int32_t chosen = Utils::GetSelectedRobot();
  ApplySkin(chosen % 2 == 0 ? 1 : 0);  // the other model's first skin
  ApplySkin(chosen);
}

// ---- Level selection ------------------------------------------------------------------------------

void UIManager::SetLevelsButtons() {
  if (!levelsContainer) return;
  iron::Transform& holder = levelsContainer->transform();
  for (int i = 0; i < holder.childCount(); ++i) {
    const int32_t L = Utils::GetUnlockLevel();
    iron::Transform& button = *holder.GetChild(i);
    // Buttons count from 0 and levels from 1. With L = 2, buttons 0 and 1 are the won levels 1 and
    // 2 and show stars, button 2 is the newly opened level 3 and gets the highlighted background,
    // and the rest are skipped.
    if (i > L) continue;
    // A won level can be played again, to better its stars, as well as the newly opened one.
    if (auto* lock = ChildImage(button, kButtonLockIcon)) lock->SetSprite(unlockImage);
    if (auto* b = button.gameObject().GetComponent<iron::ui::Button>()) b->SetInteractable(true);
    if (i < L) {
      if (kButtonStarRow < button.childCount()) {
        iron::Transform& row = *button.GetChild(kButtonStarRow);
        row.gameObject().SetActive(true);
        SetStars(row, i + 1);
      }
    } else {
      if (auto* back = ChildImage(button, kButtonBackground)) back->SetSprite(unlockSwitchImage);
    }
  }
}

// Turns on the first s stars, so 2 stars activate children 0 and 1. Stars above the count are not
// turned off and have to start hidden in the scene.
void UIManager::SetStars(iron::Transform& row, int32_t levelnumber) {
  const int32_t s = Utils::GetLevelStars(levelnumber);
  for (int k = 0; k < row.childCount() && k < kStarsPerLevel; ++k)
    if (k < s) row.GetChild(k)->gameObject().SetActive(true);
}

void UIManager::levelBtnHandler(int32_t levelnumber) {
  if (load_) return;  // a second press while the game scene loads changes nothing
  if (levelnumber < 1 || levelnumber > Utils::kLevelCount) {
    iron::Log::Error("main menu: level button with level ", levelnumber, " (the game has 1..",
                     Utils::kLevelCount, ")");
    return;
  }
  // Set before the routine starts, so the level is in place by the time the new scene can run.
  Utils::selectedlevel = levelnumber;
  StartRoutine(LoadGame());
}

// Starts the load and updates the bar once per frame until it is done. load_ also serves as the
// guard in levelBtnHandler.
iron::Routine UIManager::LoadGame() {
  Show(adscript, false);  // its hidden-panel action runs before the load starts
  Show(loading, true);
  load_ = iron::SceneManager::Current().LoadSceneAsync(gameScene);
  while (!load_->isDone) {
    if (AudioManager::instance) AudioManager::instance->GamplaySound();
    if (loadingfiller) loadingfiller->SetFillAmount(load_->progress);
    co_await iron::NextFrame();
  }
  if (load_->failed) {
    // The menu stays; the player can choose again.
    iron::Log::Error("main menu: ", load_->error);
    Show(loading, false);
    // Clearing load_ lets a level button work again. After a successful load it stays set, so
    // further presses are still ignored.
    load_.reset();
  }
}

// Returns to the first hangar step, not to the dragons. The robot container was hidden when that
// step was left and is shown again here; the dragon container was already hidden on entering the
// levels.
void UIManager::BackBtnLevelSelection() {
  Click();
  Show(robotSelectionPanel, true);
  Show(levelSelectionPanel, false);
  Show(robotContainer, true);
  nextClickCounter = kRobotStep;
  ShowStepInfo();
}

// ---- Registration ---------------------------------------------------------------------------------

IRON_REGISTER(InventoryItem) {
  t.Field<&InventoryItem::item>("item");
  // The price is subtracted from the gold, so a negative one would pay the player for buying.
  t.Field<&InventoryItem::price>("price").NonNegative();
  t.Field<&InventoryItem::islocked>("islocked");
}

// The strings are the names by which scene data and controls reach these members. They are
// separate from the C++ identifiers, so renaming a member does not rename its string, and changing
// a string breaks whatever refers to it, unusual spellings included.
IRON_REGISTER(UIManager) {
  t.Field<&UIManager::mainnMenu>("mainnMenu");
  t.Field<&UIManager::settingsPanel>("settingsPanel");
  t.Field<&UIManager::exitPanel>("exitPanel");
  t.Field<&UIManager::levelSelectionPanel>("levelSelectionPanel");
  t.Field<&UIManager::loading>("loading");
  t.Field<&UIManager::robotSelectionPanel>("robotSelectionPanel");
  t.Field<&UIManager::robotContainer>("robotContainer");
  t.Field<&UIManager::carContainer>("carContainer");
  t.Field<&UIManager::dragonContainer>("dragonContainer");
  t.Field<&UIManager::Robots>("Robots");
  t.Field<&UIManager::Cars>("Cars");
  t.Field<&UIManager::dragons>("dragons");
  // The step and the indices are registered fields, so a scene can start them at other values; the
  // clamp in ShowStepInfo and the checks through Valid allow for values that do not fit the lists.
  t.Field<&UIManager::nextClickCounter>("nextClickCounter");
  t.Field<&UIManager::robotIndex>("robotIndex");
  t.Field<&UIManager::carIndex>("carIndex");
  t.Field<&UIManager::dragonIndex>("dragonIndex");
  t.Field<&UIManager::currentItemPrice>("currentItemPrice");
  t.Field<&UIManager::priceItem>("priceItem");
  t.Field<&UIManager::lockImage>("lockImage");
  t.Field<&UIManager::nextBtn>("nextBtn");
  t.Field<&UIManager::coinsText>("coinsText");
  t.Field<&UIManager::popUp>("popUp");
  t.Field<&UIManager::sparkEffect>("sparkEffect");
  t.Field<&UIManager::Swat>("Swat");
  t.Field<&UIManager::nypd>("nypd");
  t.Field<&UIManager::RobotTextures>("RobotTextures");
  t.Field<&UIManager::stepTitle>("stepTitle");
  t.Field<&UIManager::stepTitles>("stepTitles");
  t.Field<&UIManager::stepMarks>("stepMarks");
  t.Field<&UIManager::itemName>("itemName");
  t.Field<&UIManager::robotNames>("robotNames");
  t.Field<&UIManager::carNames>("carNames");
  t.Field<&UIManager::dragonNames>("dragonNames");
  t.Field<&UIManager::levelsContainer>("levelsContainer");
  t.Field<&UIManager::settingPanel>("settingPanel");
  t.Field<&UIManager::unlockImage>("unlockImage");
  t.Field<&UIManager::unlockSwitchImage>("unlockSwitchImage");
  t.Field<&UIManager::loadingfiller>("loadingfiller");
  t.Field<&UIManager::music>("music");
  t.Field<&UIManager::sound>("sound");
  t.Field<&UIManager::camera>("camera");
  t.Field<&UIManager::cameraValue>("cameraValue");
  t.Field<&UIManager::cameraFollowSwitch>("cameraFollowSwitch");
  t.Field<&UIManager::aimAssistSwitch>("aimAssistSwitch");
  t.Field<&UIManager::adscript>("adscript");
  t.Field<&UIManager::gameScene>("gameScene");
  t.Op<&UIManager::PlayBtnHandler>("PlayBtnHandler");
  t.Op<&UIManager::OptionsBtnHandler>("OptionsBtnHandler");
  t.Op<&UIManager::CloseBtnSetting>("CloseBtnSetting");
  t.Op<&UIManager::ExitBtnHandler>("ExitBtnHandler");
  t.Op<&UIManager::YesExitBtn>("YesExitBtn");
  t.Op<&UIManager::MoreGamesLink>("MoreGamesLink");
  t.Op<&UIManager::SetCoinsText>("SetCoinsText");
  t.Op<&UIManager::CameraSensitivityChanged>("CameraSensitivityChanged");
  t.Op<&UIManager::ToggleCameraFollow>("ToggleCameraFollow");
  t.Op<&UIManager::ToggleAimAssist>("ToggleAimAssist");
  t.Op<&UIManager::LoadPlayerData>("LoadPlayerData");
  t.Op<&UIManager::RightArrow>("RightArrow");
  t.Op<&UIManager::LeftArrow>("LeftArrow");
  t.Op<&UIManager::RobotSelection_Right>("RobotSelection_Right");
  t.Op<&UIManager::CarSelection_Right>("CarSelection_Right");
  t.Op<&UIManager::DragonSelection_Right>("DragonSelection_Right");
  t.Op<&UIManager::RobotSelction_Left>("RobotSelction_Left");
  t.Op<&UIManager::CarSelectin_left>("CarSelectin_left");
  t.Op<&UIManager::DragonSelection_Left>("DragonSelection_Left");
  t.Op<&UIManager::NextBtnHandler>("NextBtnHandler");
  t.Op<&UIManager::BackBtnRobotSelction>("BackBtnRobotSelction");
  t.Op<&UIManager::PurchaseBtnHandler>("PurchaseBtnHandler");
  t.Op<&UIManager::GetCurrentPrice>("GetCurrentPrice");
  t.Op<&UIManager::UnlockItem>("UnlockItem");
  t.Op<&UIManager::HidePopUp>("HidePopUp");
  t.Op<&UIManager::SetLevelsButtons>("SetLevelsButtons");
  t.Op<&UIManager::levelBtnHandler>("levelBtnHandler");
  t.Op<&UIManager::BackBtnLevelSelection>("BackBtnLevelSelection");
}

}  // namespace Robot
