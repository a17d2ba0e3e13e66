// game/level/gam_hud_controller.cpp — see gam_hud_controller.h. The steps follow the level rules
// in their order; the comments number them.
#include "game/level/gam_hud_controller.h"

#include <algorithm>
#include <string>

#include "engine/audio/audio_source.h"
#include "engine/core/app_focus.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/transform.h"
#include "engine/core/world.h"
#include "engine/data/scene_manager.h"
#include "engine/store/store.h"
#include "engine/ui/graphics.h"
#include "engine/ui/layout.h"
#include "game/enemies/soldier/ai.h"
#include "game/player/controller_switch_manager.h"
#include "game/progress/utils.h"
#include "kits/stars/star_reveal.h"
#include "kits/weapons/hold_fire.h"

namespace Robot {

namespace {

// Enemy type strings, compared exactly and case-sensitively.
constexpr const char* kTypeSoldier = "robot";
constexpr const char* kTypeVehicle = "car";
constexpr const char* kTypeDrone = "drone";
// Between a count and its total on every label: a space, a slash and a space.
constexpr const char* kSeparator = " / ";
// Star rule thresholds. 0.5 is compared in single precision, 0.35 in double precision (so the
// float nearest to 0.35, just below it, rates one star).
constexpr float kThreeStarHealth = 0.5f;
constexpr double kTwoStarHealth = 0.35;
// Scenes left to.
constexpr const char* kMainMenuScene = "main menu";
constexpr const char* kGamePlayScene = "GamePlay";

// Tally(2, 5) gives "2 / 5".
std::string Tally(int32_t kills, int32_t total) {
  return std::to_string(kills) + kSeparator + std::to_string(total);
}

// A label the scene leaves unset is skipped, so callers need no check of their own; SetActive
// below does the same for objects.
void SetLabel(const iron::Ref<iron::ui::Text>& label, const std::string& text) {
  if (label) label->SetText(text);
}

void SetLabels(const std::vector<iron::Ref<iron::ui::Text>>& labels, const std::string& text) {
  for (const auto& label : labels) SetLabel(label, text);
}

void SetActive(const iron::Ref<iron::GameObject>& object, bool active) {
  if (object) object->SetActive(active);
}

// The per-level entry for level `level` (index level - 1), or null when the scene has none.
iron::Transform* PerLevel(const std::vector<iron::Ref<iron::Transform>>& entries, int32_t level) {
  // Levels count from 1 and entries from 0: with 20 entries, level 20 reads index 19, while levels
  // 0 and 21 give null.
  if (level < 1 || level > static_cast<int32_t>(entries.size())) return nullptr;
  return entries[level - 1].get();
}

void LoadScene(const char* name) {
  if (iron::SceneManager::HasCurrent()) iron::SceneManager::Current().LoadSceneAsync(name);
}

}  // namespace

IRON_REGISTER(GamHudController) {
  t.Base<weapons::EnemyDeathListener>();
  t.Field<&GamHudController::pausePanel>("pausePanel").Required();
  t.Field<&GamHudController::gameWinPanel>("gameWinPanel").Required();
  t.Field<&GamHudController::gameLosePanel>("gameLosePanel").Required();
  t.Field<&GamHudController::loadingPanel>("loadingPanel").Required();
  t.Field<&GamHudController::loadingPanel_1>("loadingPanel_1");
  t.Field<&GamHudController::robot>("robot");
  t.Field<&GamHudController::Player>("Player");
  // totallyenemy is static: not a field of the object (reflection holds per-object fields only).
  t.Field<&GamHudController::Totalrobot>("Totalrobot");
  t.Field<&GamHudController::killedRobot>("killedRobot");
  t.Field<&GamHudController::killedCar>("killedCar");
  t.Field<&GamHudController::killedDrone>("killedDrone");
  t.Field<&GamHudController::playerHealth>("playerHealth");
  t.Field<&GamHudController::enemiesPos>("enemiesPos");
  t.Field<&GamHudController::PlayerPos>("PlayerPos");
  t.Field<&GamHudController::enemy_1>("enemy_1");
  t.Field<&GamHudController::win>("win");
  t.Field<&GamHudController::lose>("lose");
  t.Field<&GamHudController::gameEndAudio>("gameEndAudio");
  t.Field<&GamHudController::gameplay>("gameplay");
  t.Field<&GamHudController::totalEnemyKills_text>("totalEnemyKills_text");
  t.Field<&GamHudController::totalCarKills_text>("totalCarKills_text");
  t.Field<&GamHudController::totalDroneKills_text>("totalDroneKills_text");
  t.Field<&GamHudController::enemykills>("enemykills");
  t.Field<&GamHudController::coins>("coins");
  t.Field<&GamHudController::totalCoins>("totalCoins");
  t.Field<&GamHudController::levelFiller>("levelFiller");
  t.Field<&GamHudController::ControllerSwitchManager>("ControllerSwitchManager");
  t.Field<&GamHudController::fxController>("fxController");
  t.Field<&GamHudController::levelCompletionEffect>("levelCompletionEffect");
  t.Field<&GamHudController::CameraContainer>("CameraContainer");
  t.Field<&GamHudController::nextButton>("nextButton");

  t.Op<&GamHudController::OnEnemyDead>("OnEnemyDead");
  t.Op<&GamHudController::OnLevelFailed>("OnLevelFailed");
  t.Op<&GamHudController::PauseBtnHandler>("PauseBtnHandler");
  t.Op<&GamHudController::ResumeBtnHandler>("ResumeBtnHandler");
  t.Op<&GamHudController::HomeBtnHandler>("HomeBtnHandler");
  t.Op<&GamHudController::RestartBtnHandler>("RestartBtnHandler");
  t.Op<&GamHudController::NextBtnHandler>("NextBtnHandler");
  t.Op<&GamHudController::InitLevel>("InitLevel");
  t.Op<&GamHudController::SpwanEnemies>("SpwanEnemies");
  // StartWinSequence and OnLevelComplete schedule this operation and the next one by these exact
  // strings, so a rename here has to be made in those Invoke calls too.
  t.Op<&GamHudController::OnLevelComplete>("OnLevelComplete");
  t.Op<&GamHudController::DelayCallLevelCompleted>("DelayCallLevelCompleted");
  t.Op<&GamHudController::SetCoinText>("SetCoinText");
  t.Op<&GamHudController::SetEnemykillText>("SetEnemykillText");
  t.Op<&GamHudController::SetTotalCoins>("SetTotalCoins");
}

int32_t GamHudController::Level() const {
  return Utils::selectedlevel;
}

// A level outside 1..kLevelCount has a quota of 0 instead of reading past the table; its label
// then starts at "0 / 0" and it adds nothing to the enemies left. DroneQuota works the same way.
int32_t GamHudController::VehicleQuota() const {
  const int32_t l = Level();
  return l >= 1 && l <= Utils::kLevelCount ? Utils::carkillcount[l - 1] : 0;
}

int32_t GamHudController::DroneQuota() const {
  const int32_t l = Level();
  return l >= 1 && l <= Utils::kLevelCount ? Utils::Dronekillcount[l - 1] : 0;
}

// ---- the form manager's events -------------------------------------------------------------

void GamHudController::OnCreate() {
  iron::AppFocus::Lost.Add(this, &GamHudController::App_OnFocusLost);
  AI::LeftAtStart.Add(this, &GamHudController::AI_LeftAtStart);
  listenedTo_ = ControllerSwitchManager;
  if (!listenedTo_) return;
  listenedTo_->HealthChanged.Add(this, &GamHudController::FormManager_HealthChanged);
  listenedTo_->PlayerFailed.Add(this, &GamHudController::OnLevelFailed);
}

void GamHudController::OnDestroy() {
  weapons::HoldFire::Set(false);  // an order for this level only: the menus and the next level start clear
  iron::AppFocus::Lost.Remove(this, &GamHudController::App_OnFocusLost);
  AI::LeftAtStart.Remove(this, &GamHudController::AI_LeftAtStart);
  // A manager destroyed first took its events with it.
  if (!listenedTo_) return;
  listenedTo_->HealthChanged.Remove(this, &GamHudController::FormManager_HealthChanged);
  listenedTo_->PlayerFailed.Remove(this, &GamHudController::OnLevelFailed);
}

// Only stores the value; RankDecider reads it once the level is won. Without any event
// playerHealth keeps its starting value, and the default of 0 then rates as an untouched player.
void GamHudController::FormManager_HealthChanged(float health) { playerHealth = health; }

// ---- level start ---------------------------------------------------------------------------

void GamHudController::OnEnable() {
  if (levelStarted_) return;  // once per load of the level scene, not on every re-activation
  levelStarted_ = true;
  StartLevel();
}

void GamHudController::StartLevel() {
  iron::Time::SetTimeScale(1);                                           // 1.
  weapons::HoldFire::Set(false);  // a new play: the enemies fight again
  if (ControllerSwitchManager && ControllerSwitchManager->activePlayer)  // 2.
    robot = &ControllerSwitchManager->activePlayer->gameObject();
  InitLevel();                                             // 3.
  SpwanEnemies();                                          // 4.
  SetLabel(totalCarKills_text, Tally(0, VehicleQuota()));  // 5.
  SetLabel(totalDroneKills_text, Tally(0, DroneQuota()));
  totallyenemy = Totalrobot + VehicleQuota() + DroneQuota();  // 6. assigned, not added
  LayOutCounters();
  // A layout that gave this level no spawn points, at a level with no vehicle or drone quota:
  // nothing to destroy, so no report would ever come and the level could never be won. It is
  // won at once, by the rule that wins a level whose soldiers all left (nothing left to destroy
  // is a won level), so the player is never stuck on it; the log names the fault.
  if (totallyenemy <= 0) {
    iron::Log::Warning("level ", Level(), ": the layout has no soldier spawn points and the level asks for no "
                       "vehicles or drones; with nothing to destroy it is won at once");
    StartWinSequence();
  }
}

// Without an entry for the level the robot stays where the scene put it. With one, the start
// object is switched on even when there is no robot to place.
void GamHudController::InitLevel() {
  iron::Transform* start = PerLevel(PlayerPos, Level());
  if (!start) return;
  if (robot) {
    robot->transform().SetPosition(start->position());
    robot->transform().SetRotation(start->rotation());
  }
  start->gameObject().SetActive(true);
}

void GamHudController::SpwanEnemies() {
  iron::Transform* container = PerLevel(enemiesPos, Level());
  if (container) {
    container->gameObject().SetActive(true);
    // The copies go to the scene root, so the list of spawn points does not change underneath.
    const std::vector<iron::Transform*> spawnPoints = container->children();
    for (iron::Transform* spawn : spawnPoints) {
      ++Totalrobot;  // 4.1
      if (!enemy_1) continue;
      iron::GameObject* soldier =  // 4.2
          iron::Instantiate(*enemy_1, spawn->position(), glm::quat(1, 0, 0, 0));
      soldiers_.push_back(soldier);
      if (spawn->childCount() == 0) continue;  // 4.3
      AI* ai = soldier->GetComponent<AI>();
      if (!ai) ai = soldier->GetComponentInChildren<AI>(true);
      if (!ai) continue;
      ai->huntPlayer = false;
      ai->walkOnPatrol = true;
      ai->waypointGroup = spawn->GetChild(0)->gameObject().GetComponent<WaypointGroup>();
    }
  }
  SetLabel(totalEnemyKills_text, Tally(0, Totalrobot));
}

// A soldier that leaves by its random draw (its `randomSpawnChance`) never dies, so no report
// would count it off: counted, it would hold the level from ever being won. The count is of the
// soldiers that stay. Should none stay and the level ask for nothing else, there is nothing left
// to destroy and the level is won.
void GamHudController::AI_LeftAtStart(AI* soldier) {
  if (!soldier) return;
  bool ours = false;
  for (const auto& made : soldiers_) ours = ours || made.get() == &soldier->gameObject();
  if (!ours) return;
  --Totalrobot;
  --totallyenemy;
  SetLabel(totalEnemyKills_text, Tally(killedRobot, Totalrobot));
  LayOutCounters();
  if (totallyenemy <= 0 && !winStarted_ && !lost_) StartWinSequence();
}

// ---- kills -----------------------------------------------------------------------------------

void GamHudController::OnEnemyDead(const std::string& typEnemy) {
  if (typEnemy == kTypeVehicle && killedCar != VehicleQuota()) {  // 1.
    --totallyenemy;
    ++killedCar;
    SetLabel(totalCarKills_text, Tally(killedCar, VehicleQuota()));
  } else if (typEnemy == kTypeSoldier) {  // 2.
    --totallyenemy;
    ++killedRobot;
    SetLabel(totalEnemyKills_text, Tally(killedRobot, Totalrobot));
  } else if (typEnemy == kTypeDrone) {  // 3.
    --totallyenemy;
    ++killedDrone;
    SetLabel(totalDroneKills_text, Tally(killedDrone, DroneQuota()));
  }                              // 4. anything else: nothing
  if (totallyenemy > 0) return;  // 5.
  if (winStarted_) return;       // the win sequence runs once per level play
  if (lost_) return;             // a lost level is over: a kill under the lose panel wins nothing
  StartWinSequence();
}

// The counters sit in a row. One for an enemy type the level has none of would only ever read
// "0 / 0": it is hidden, and the others close up on the row's middle with the row's spacing, in
// the row's order.
void GamHudController::LayOutCounters() {
  struct Counter {
    iron::ui::RectTransform* box;
    bool counts;
  };
  const std::pair<iron::ui::Text*, int32_t> counters[] = {
      {totalEnemyKills_text.get(), Totalrobot}, {totalCarKills_text.get(), VehicleQuota()}, {totalDroneKills_text.get(), DroneQuota()}};
  std::vector<iron::Transform*> labels;
  for (const auto& [label, total] : counters)
    if (label) labels.push_back(&label->transform());
  // The row: the nearest object that holds every counter's label. A counter's box is the label's
  // ancestor right under it (the box with its title and count), or the label itself when the
  // labels sit side by side in one parent; with a single label, its parent.
  iron::Transform* rowObject = nullptr;
  if (labels.size() == 1 && labels[0]->parent()) rowObject = labels[0]->parent()->parent();
  if (labels.size() > 1)
    for (iron::Transform* t = labels[0]->parent(); t && !rowObject; t = t->parent())
      if (std::all_of(labels.begin(), labels.end(), [t](iron::Transform* l) { return l->IsChildOf(*t); })) rowObject = t;
  if (!rowObject) return;
  std::vector<Counter> row;
  for (const auto& [label, total] : counters) {
    if (!label) continue;
    iron::Transform* box = &label->transform();
    while (box->parent() && box->parent() != rowObject) box = box->parent();
    if (auto* rect = box->gameObject().GetComponent<iron::ui::RectTransform>()) row.push_back({rect, total > 0});
  }
  if (counterSlots_.empty())
    for (const Counter& c : row) counterSlots_.push_back(c.box->anchoredPosition.x);
  if (row.empty() || counterSlots_.size() != row.size()) return;
  std::vector<size_t> order(row.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return counterSlots_[a] < counterSlots_[b]; });
  const float first = counterSlots_[order.front()], last = counterSlots_[order.back()];
  const float spacing = row.size() > 1 ? (last - first) / static_cast<float>(row.size() - 1) : 0.0f;
  const float middle = (first + last) / 2;
  const auto shown = static_cast<float>(std::count_if(row.begin(), row.end(), [](const Counter& c) { return c.counts; }));
  float place = 0;
  for (size_t i : order) {
    row[i].box->gameObject().SetActive(row[i].counts);
    if (!row[i].counts) continue;
    row[i].box->anchoredPosition.x = middle + (place - (shown - 1) / 2) * spacing;
    ++place;
  }
}

// ---- win -------------------------------------------------------------------------------------

void GamHudController::StartWinSequence() {
  winStarted_ = true;
  weapons::HoldFire::Set(true);  // the level is won: no shot may still cost the player anything
  StoreWin();
  if (gameplay) gameplay->SetMute(true);
  SetActive(levelCompletionEffect, true);
  SetActive(CameraContainer, false);
  Invoke("OnLevelComplete", kLevelCompleteDelay);
  if (gameEndAudio && !win.empty()) gameEndAudio->PlayOneShot(win);
  SetCoinText();
  SetEnemykillText();
  SetTotalCoins();
}

// The whole win is stored at the winning kill, in one transaction of the save: leaving for the
// menu, or the process killed, before the win panel keeps the opened level and its stars with the
// gold, never the gold alone. The panel shows them 4.5 s later. A worse replay of a won level
// keeps its best stars; progress never goes down.
void GamHudController::StoreWin() {
  const int32_t level = Level();
  winStars_ = RankDecider();
  iron::Store::Transaction win(iron::Store::Default());
  Utils::AddGold(kWinGold);
  if (level >= Utils::GetUnlockLevel()) Utils::SetUnlockLevel(level);
  Utils::SetLevelStars(level, std::max(winStars_, Utils::GetLevelStars(level)));
}

void GamHudController::SetCoinText() {
  SetLabels(coins, std::to_string(kWinGold));
}

void GamHudController::SetEnemykillText() {
  // Added up again from the totals, because totallyenemy has been counted down by now and no
  // longer holds the level's size.
  SetLabels(enemykills, std::to_string(Totalrobot + VehicleQuota() + DroneQuota()));
}

void GamHudController::SetTotalCoins() {
  SetLabels(totalCoins, std::to_string(Utils::GetGold()));
}

// Middle step of the win: swaps the completion effect for the loading panel and hides the player
// before the result is worked out.
void GamHudController::OnLevelComplete() {
  SetActive(loadingPanel, true);
  SetActive(Player, false);
  SetActive(levelCompletionEffect, false);
  Invoke("DelayCallLevelCompleted", kDelayCallLevelCompleted);
}

void GamHudController::DelayCallLevelCompleted() {
  // This play's stars, stored at the winning kill (a worse replay stored the best ones).
  if (fxController) fxController->SetStars(winStars_);
  SetActive(nextButton, Level() < kLastLevel);  // the last level's win panel offers no Next
  SetActive(gameWinPanel, true);              // 3.3
}

// Tests run from the best rating down: 0.6 gives 3 stars, 0.4 gives 2, 0.2 gives 1. Not a number
// fails every comparison and so reaches the last return.
int32_t GamHudController::RankDecider() {
  const float h = playerHealth;
  if (h >= kThreeStarHealth) return 3;
  if (h < kThreeStarHealth && static_cast<double>(h) >= kTwoStarHealth) return 2;
  if (static_cast<double>(h) < kTwoStarHealth && h > 0) return 1;
  return 3;  // h <= 0 (no hit taken) or not a number
}

// ---- lose, pause, leaving --------------------------------------------------------------------

// The level is over. The enemies hold their fire, so no hit follows the one that ended it, and the
// scene holds still under the lose panel as under the pause panel: game time stops (Restart and
// the main menu start it again). The hurt wash would tell of hits that no longer come. A level
// already won stays won: its win is stored.
void GamHudController::OnLevelFailed() {
  if (winStarted_) return;
  SetActive(gameLosePanel, true);
  if (lost_) return;
  lost_ = true;
  weapons::HoldFire::Set(true);
  iron::Time::SetTimeScale(0);
  if (ControllerSwitchManager) SetActive(ControllerSwitchManager->hurtAnimation, false);
}

// A scale of 0 also holds back delays that run on game time. ResumeBtnHandler undoes all three
// steps.
void GamHudController::PauseBtnHandler() {
  iron::Time::SetTimeScale(0);
  SetActive(pausePanel, true);
  SetActive(Player, false);
}

// The player looked away (another app, a call): the level pauses as its pause button would, so
// Resume goes on. A level already paused, won, lost or leaving stays as it is.
void GamHudController::App_OnFocusLost() {
  // An unset panel counts as not shown. winStarted_ is tested as well because during the first 3 s
  // after the win none of these panels has been opened yet.
  auto shown = [](const iron::Ref<iron::GameObject>& o) { return o && o->activeInHierarchy(); };
  if (winStarted_ || shown(pausePanel) || shown(gameWinPanel) || shown(gameLosePanel) || shown(loadingPanel) ||
      shown(loadingPanel_1))
    return;
  PauseBtnHandler();
}

void GamHudController::ResumeBtnHandler() {
  SetActive(Player, true);
  iron::Time::SetTimeScale(1);
  SetActive(pausePanel, false);
}

void GamHudController::HomeBtnHandler() {
  LoadScene(kMainMenuScene);
}

void GamHudController::RestartBtnHandler() {
  iron::Time::SetTimeScale(1);
  LoadScene(kGamePlayScene);
}

void GamHudController::NextBtnHandler() {
  if (Level() >= kLastLevel) return;  // no level after the last: its win panel shows no Next
  // Advanced before the load, because the new scene's controller reads selectedlevel when it
  // starts. From 19 this gives 20, the last level.
  Utils::selectedlevel += 1;
  StartRoutine(LoadLevel(kGamePlayScene));
}

// The name is taken by value on purpose: the routine goes on over later frames, when a reference
// to the caller's temporary string would dangle.
iron::Routine GamHudController::LoadLevel(std::string name) {
  SetActive(gameLosePanel, false);
  SetActive(gameWinPanel, false);
  SetActive(loadingPanel_1, true);
  if (!iron::SceneManager::HasCurrent()) co_return;
  // Holding the shared pointer keeps the load record alive across the waits below.
  std::shared_ptr<const iron::SceneLoad> load = iron::SceneManager::Current().LoadSceneAsync(name);
  while (!load->isDone) {
    if (levelFiller) levelFiller->SetFillAmount(load->progress);
    // Hands control back until the next frame; without it the loop would spin and the bar could
    // not be redrawn.
    co_await iron::NextFrame();
  }
}

}  // namespace Robot
