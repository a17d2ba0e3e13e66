/*
 * Carries the player from the privacy screen to the menu and wires the small start-up buttons.
 * Accepting starts a routine that loads the menu scene and shows its progress, while LoadingFake
 * fills a bar by timer with no real load behind it. RateUS and MoreGames subscribe to the button
 * on their own object and pass presses to the ads component, if there is one.
 */
#include "game/frontend/startup_flow.h"

#include "engine/core/log.h"
#include "engine/store/store.h"
#include "kits/adsframework/vorn_ads.h"

namespace Robot {

void GameId::OnCreate() { iron::Store::Default().SetString(kKey, gameid); }

void PrivacyPolicyHandler::AcceptBtnHandler() {
  // load_ doubles as the busy flag; LoadMenu resets it only after a failure, so that Accept works
  // again.
  if (load_) return;  // a second press while the menu loads changes nothing
  StartRoutine(LoadMenu());
}

iron::Routine PrivacyPolicyHandler::LoadMenu() {
  if (Loading) Loading->SetActive(true);
  load_ = iron::SceneManager::Current().LoadSceneAsync(menuScene);
  while (!load_->isDone) {
    if (loadingfiller) loadingfiller->SetFillAmount(load_->progress);
    co_await iron::NextFrame();
  }
  if (load_->failed) {
    iron::Log::Error("start-up: ", load_->error);
    if (Loading) Loading->SetActive(false);
    load_.reset();
  }
}

void LoadingFake::OnEnable() {
  if (filler) filler->SetFillAmount(0);
  // Cancelled first so that enabling the object again does not leave two timers filling one bar.
  CancelInvoke("Fillbar");
  InvokeRepeating("Fillbar", 0, kInterval);
}

void LoadingFake::Fillbar() {
  if (!filler) return;
  filler->SetFillAmount(filler->fillAmount + kStep);  // clamped to 1
  // Three steps show 0.3, 0.6 and 0.9; the fourth fills the bar (0.9 + 0.3 is past 1).
  if (filler->fillAmount >= 1) {
    // The timer is stopped before the object hides itself; OnEnable starts both afresh from an
    // empty bar.
    CancelInvoke("Fillbar");
    gameObject().SetActive(false);
  }
}

void RateUS::OnStart() {
  // The lookup replaces any button assigned through the registered field.
  RateUSButton = gameObject().GetComponent<iron::ui::Button>();
  if (RateUSButton) RateUSButton->Clicked.Add(this, &RateUS::Pressed);
}
void RateUS::OnDestroy() {
  // Mirrors OnStart, so the button does not keep a handler on a destroyed component.
  if (RateUSButton) RateUSButton->Clicked.Remove(this, &RateUS::Pressed);
}
void RateUS::Pressed() {
  if (Vorn_Ads* ads = Vorn_Ads::Instance()) ads->RateUs();
}

void MoreGames::OnStart() {
  MoreAppsButton = gameObject().GetComponent<iron::ui::Button>();
  if (MoreAppsButton) MoreAppsButton->Clicked.Add(this, &MoreGames::Pressed);
}
void MoreGames::OnDestroy() {
  if (MoreAppsButton) MoreAppsButton->Clicked.Remove(this, &MoreGames::Pressed);
}
void MoreGames::Pressed() {
  if (Vorn_Ads* ads = Vorn_Ads::Instance()) ads->MoreApps();
}

IRON_REGISTER(GameId) { t.Field<&GameId::gameid>("gameid"); }

IRON_REGISTER(PrivacyPolicyHandler) {
  t.Field<&PrivacyPolicyHandler::loadingfiller>("loadingfiller");
  t.Field<&PrivacyPolicyHandler::Loading>("Loading");
  t.Field<&PrivacyPolicyHandler::menuScene>("menuScene");
  t.Op<&PrivacyPolicyHandler::AcceptBtnHandler>("AcceptBtnHandler");
}

IRON_REGISTER(LoadingFake) {
  t.Field<&LoadingFake::filler>("filler");
  t.Op<&LoadingFake::Fillbar>("Fillbar");
}

IRON_REGISTER(RateUS) { t.Field<&RateUS::RateUSButton>("RateUSButton"); }
IRON_REGISTER(MoreGames) { t.Field<&MoreGames::MoreAppsButton>("MoreAppsButton"); }

}  // namespace Robot
