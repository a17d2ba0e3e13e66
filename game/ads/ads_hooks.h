// game/ads/ads_hooks.h — the advertising hooks: small components on panels (menus, loading
// screens, pop-ups) that ask the advertising framework (kits/adsframework, Vorn_Ads) for a
// banner, a full-screen interstitial or the removal of a banner as their panel becomes visible
// or hidden, and log analytics events. Nothing here is inside the action code.
//
// Each hook owns one banner slot. Every show is asked again each time the panel becomes visible.
// With no framework object in the run, every hook does nothing (the framework is looked up
// among the loaded objects on first use). Main thread only.
#pragma once

#include <string>

#include "engine/core/world.h"
#include "kits/adsframework/vorn_ads.h"

namespace Robot {

// A loading screen's banner: shown while the panel is visible, removed when it is hidden or
// destroyed.
class Vorn_LoadingAd : public iron::Component {
  IRON_COMPONENT(Vorn_LoadingAd)

 public:
  int32_t sceneIndex = 0;  // banner placement while visible

  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;

 private:
  Vorn::BannerSlot slot_;
};

// A pop-up's interstitial and banner: on showing, an interstitial and a banner at PanelAdsIndex;
// on hiding the same slot goes back to the SmartBannerIndex placement (the banner stays).
class Vorn_PanelAds : public iron::Component {
  IRON_COMPONENT(Vorn_PanelAds)

 public:
  int32_t PanelAdsIndex = 0;
  int32_t SmartBannerIndex = 0;

  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;  // the framework forgets the slot (its banner stays)

 private:
  Vorn::BannerSlot slot_;
};

// A configurable hook: banner and/or interstitial at sceneIndex, and an analytics event (plain,
// or followed by the selected level's number) when the panel shows; the banner goes when hidden.
class ShowAds : public iron::Component {
  IRON_COMPONENT(ShowAds)

 public:
  bool banner = false;
  bool interstitial = false;
  bool logLevelEvent = false;
  bool logPlainEvent = false;
  int32_t sceneIndex = 0;
  std::string eventName;

  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;  // the framework forgets the slot

 private:
  Vorn::BannerSlot slot_;
};

}  // namespace Robot
