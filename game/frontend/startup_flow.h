// game/frontend/startup_flow.h — the small components of the start-up scene, where the program
// starts: the game's identifier, the privacy notice's accept control (which loads "main menu"
// behind a real loading bar), a timed loading bar with nothing behind it, and the rate-this-game
// and more-games buttons that hand over to the advertising framework.
//
// Talks to: the save store ("GameId"), the scene manager, Vorn_Ads (kits/adsframework), which must
// exist in the scene by the buttons' start step. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "engine/core/world.h"
#include "engine/data/scene_manager.h"
#include "engine/ui/controls.h"
#include "engine/ui/graphics.h"

namespace Robot {

// Stores `gameid` under "GameId" as the scene loads, on every launch (the framework's consent and
// privacy screens read it to find their content).
class GameId : public iron::Component {
  IRON_COMPONENT(GameId)

 public:
  static constexpr const char* kKey = "GameId";
  std::string gameid;

  void OnCreate() override;
};

// The privacy notice's accept control: shows `Loading` and loads "main menu", the bar following
// the load. Nothing about the acceptance is stored: the notice shows on every launch.
class PrivacyPolicyHandler : public iron::Component {
  IRON_COMPONENT(PrivacyPolicyHandler)

 public:
  iron::Ref<iron::ui::Image> loadingfiller;  // [0..1]
  iron::Ref<iron::GameObject> Loading;
  std::string menuScene = "main menu";

  void AcceptBtnHandler();
  const iron::SceneLoad* menuLoad() const { return load_.get(); }

 private:
  iron::Routine LoadMenu();
  std::shared_ptr<const iron::SceneLoad> load_;
};

// A bar that fills by 0.3 every 0.5 s of game time from its activation (0.3, 0.6, 0.9) and hides
// its own object on the fourth step, 1.5 s after activation. Starts from empty at every activation.
class LoadingFake : public iron::Component {
  IRON_COMPONENT(LoadingFake)

 public:
  static constexpr float kStep = 0.3f;       // fill added per step
  static constexpr float kInterval = 0.5f;   // [s] game time between steps
  iron::Ref<iron::ui::Image> filler;

  void OnEnable() override;
  void Fillbar();
};

// Binds the button on its own object to the framework's rate-this-game link.
class RateUS : public iron::Component {
  IRON_COMPONENT(RateUS)

 public:
  iron::Ref<iron::ui::Button> RateUSButton;
  void OnStart() override;
  void OnDestroy() override;

 private:
  void Pressed();
};

// Binds the button on its own object to the framework's more-games link.
class MoreGames : public iron::Component {
  IRON_COMPONENT(MoreGames)

 public:
  iron::Ref<iron::ui::Button> MoreAppsButton;
  void OnStart() override;
  void OnDestroy() override;

 private:
  void Pressed();
};

}  // namespace Robot
