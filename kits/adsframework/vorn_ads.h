// kits/adsframework/vorn_ads.h — Vorn_Ads, the game's own stand-in for an advertising framework:
// the advertising-consent screen, banner and full-screen (interstitial) placements, the
// rate-this-game and more-games links, and design events for analytics (custom_analytics.h).
//
// The desktop game shows no advertisement. Only with `previewAds` on (the program's ads-preview
// flag) are banners and interstitials drawn, as clearly labelled placeholders, so that designers
// can see where they would sit; a banner is never drawn over a control of the game (it moves to
// the other edge, or stays hidden while both are taken). Every call is recorded either way
// (bannerShows, interstitialShows, ...) for tests and the debug log.
//
// One instance lives for the whole run, like the audio manager: the first to start keeps its
// object across scene changes, a later copy removes itself. Callers reach it through Instance(),
// which looks it up among the loaded objects on first use and is null while none exists.
//
// The consent screen writes the stored integer "ConsentAd" (1 allowed, 0 declined) and is shown
// at start while that key holds no value. Links open through the device service, http(s) only.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/world.h"
#include "engine/ui/graphics.h"

namespace Vorn {

// One per hook: the framework remembers which placement the slot shows.
struct BannerSlot {
  int32_t placement = -1;  // -1: nothing shown in this slot
};

}  // namespace Vorn

class Vorn_Ads : public iron::Component {
  IRON_COMPONENT(Vorn_Ads)

 public:
  static constexpr const char* kConsentKey = "ConsentAd";

  // Draw placeholders (off by default: the desktop game shows no advertisement).
  static inline bool previewAds = false;

  std::string rateUsUrl = "https://ironshift.game/rate";
  std::string moreAppsUrl = "https://ironshift.game/games";
  iron::Ref<iron::GameObject> consentPanel;       // shown while "ConsentAd" holds no value
  iron::Ref<iron::GameObject> bannerView;         // the banner placeholder (preview only)
  iron::Ref<iron::ui::Text> bannerLabel;          // its caption
  iron::Ref<iron::GameObject> interstitialView;   // the full-screen placeholder (preview only)
  iron::Ref<iron::ui::Text> interstitialLabel;
  float bannerMargin = 8;  // [reference units] from the screen edge

  // Calls seen this run (tests, the debug log).
  int32_t bannerShows = 0, bannerHides = 0, interstitialShows = 0;
  int32_t shownPlacement = -1;  // placement of the banner showing now; -1 none

  // The instance of the run; null while no framework object exists.
  static Vorn_Ads* Instance();

  void ShowSmartBanner(int32_t placement, Vorn::BannerSlot& slot);
  void HideBanner(Vorn::BannerSlot& slot);
  // A slot whose hook goes away: the framework stops referring to it (what shows stays).
  void ReleaseSlot(Vorn::BannerSlot& slot);
  void ShowInterstitial(int32_t placement);
  void RateUs();
  void MoreApps();
  void ConsentAccept();   // "ConsentAd" := 1
  void ConsentDecline();  // "ConsentAd" := 0
  void CloseInterstitial();

  void OnStart() override;
  void OnLateUpdate() override;
  void OnDestroy() override;

 private:
  void SetConsent(int32_t value);
  void PlaceBanner();
  static Vorn_Ads* instance_;
  Vorn::BannerSlot* shownSlot_ = nullptr;
};
