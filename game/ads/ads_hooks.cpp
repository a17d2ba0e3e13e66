/*
 * Turns a panel's enable, disable and destroy callbacks into Vorn_Ads calls; the banner calls
 * carry the hook's own slot_, which ties a later hide or release to the banner that hook asked
 * for. The framework instance is looked up again in every callback, not stored.
 */
#include "game/ads/ads_hooks.h"

#include "game/progress/utils.h"
#include "kits/adsframework/custom_analytics.h"

namespace Robot {

void Vorn_LoadingAd::OnEnable() {
  if (Vorn_Ads* ads = Vorn_Ads::Instance()) ads->ShowSmartBanner(sceneIndex, slot_);
}

void Vorn_LoadingAd::OnDisable() {
  if (Vorn_Ads* ads = Vorn_Ads::Instance()) ads->HideBanner(slot_);
}

void Vorn_LoadingAd::OnDestroy() {
  // The slot dies with the hook: the framework must not keep showing it.
  if (Vorn_Ads* ads = Vorn_Ads::Instance()) ads->HideBanner(slot_);
}

void Vorn_PanelAds::OnEnable() {
  if (Vorn_Ads* ads = Vorn_Ads::Instance()) {
    ads->ShowInterstitial(PanelAdsIndex);
    ads->ShowSmartBanner(PanelAdsIndex, slot_);
  }
}

// With PanelAdsIndex 2 and SmartBannerIndex 0, opening the panel asks for banner 2 and closing it
// asks for banner 0 in the same slot.
void Vorn_PanelAds::OnDisable() {
  if (Vorn_Ads* ads = Vorn_Ads::Instance()) ads->ShowSmartBanner(SmartBannerIndex, slot_);
}

void Vorn_PanelAds::OnDestroy() {
  if (Vorn_Ads* ads = Vorn_Ads::Instance()) ads->ReleaseSlot(slot_);
}

void ShowAds::OnEnable() {
  Vorn_Ads* ads = Vorn_Ads::Instance();
  // This also skips the analytics events below, though they do not go through ads.
  if (!ads) return;
  if (banner) ads->ShowSmartBanner(sceneIndex, slot_);
  if (interstitial) ads->ShowInterstitial(sceneIndex);
  // With eventName "Level_" and selectedlevel 3 this logs "Level_3"; if both flags are set, plain
  // "Level_" follows.
  if (logLevelEvent) CustomAnalytics::LogDesignEvent(eventName + std::to_string(Utils::selectedlevel));
  if (logPlainEvent) CustomAnalytics::LogDesignEvent(eventName);
}

// The banner flag is not consulted, so clearing it while the panel is visible still lets the
// banner be hidden.
void ShowAds::OnDisable() {
  if (Vorn_Ads* ads = Vorn_Ads::Instance()) ads->HideBanner(slot_);
}

void ShowAds::OnDestroy() {
  if (Vorn_Ads* ads = Vorn_Ads::Instance()) ads->ReleaseSlot(slot_);
}

IRON_REGISTER(Vorn_LoadingAd) { t.Field<&Vorn_LoadingAd::sceneIndex>("sceneIndex"); }

IRON_REGISTER(Vorn_PanelAds) {
  t.Field<&Vorn_PanelAds::PanelAdsIndex>("PanelAdsIndex");
  t.Field<&Vorn_PanelAds::SmartBannerIndex>("SmartBannerIndex");
}

IRON_REGISTER(ShowAds) {
  t.Field<&ShowAds::banner>("banner");
  t.Field<&ShowAds::interstitial>("interstitial");
  t.Field<&ShowAds::logLevelEvent>("logLevelEvent");
  t.Field<&ShowAds::logPlainEvent>("logPlainEvent");
  t.Field<&ShowAds::sceneIndex>("sceneIndex");
  t.Field<&ShowAds::eventName>("eventName");
}

}  // namespace Robot
