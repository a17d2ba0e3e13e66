/*
 * Keeps one framework object for the run and turns ad calls into counters, log lines and, with
 * previewAds on, placeholder views. The consent buttons end in SetConsent, whose stored key
 * decides at the next start whether the panel appears. Banner calls pass a slot owned by the
 * caller; the framework holds a pointer to the latest one, and that pointer decides whose hide
 * request takes effect. While the banner view is active, each late update picks its edge again, so
 * it reacts to controls and texts that come and go.
 */
#include "kits/adsframework/vorn_ads.h"

#include <vector>

#include "engine/core/log.h"
#include "engine/input/device.h"
#include "engine/store/store.h"
#include "engine/ui/controls.h"
#include "engine/input/input.h"
#include "engine/ui/graphics.h"
#include "engine/ui/layout.h"
#include "engine/ui/layout_check.h"

Vorn_Ads* Vorn_Ads::instance_ = nullptr;

namespace {

// Strict comparisons: rectangles that only share an edge do not overlap. With x 0, width 10
// against x 10, the test 10 < 10 fails.
bool Overlaps(const iron::ui::Rect& a, const iron::ui::Rect& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// Walks up the parents starting at the object itself, so the root counts as under itself.
bool Under(const iron::GameObject& o, const iron::GameObject& root) {
  for (const iron::Transform* t = &o.transform(); t; t = t->parent())
    if (&t->gameObject() == &root) return true;
  return false;
}

}  // namespace

Vorn_Ads* Vorn_Ads::Instance() {
  // A failed lookup is not remembered: while the pointer is null, each call searches the current
  // world again.
  if (!instance_ && iron::World::HasCurrent())
    instance_ = iron::World::Current().FindObjectOfType<Vorn_Ads>();
  return instance_;
}

void Vorn_Ads::OnStart() {
  // Hooks of this scene may have looked the framework up already (their panels show before any
  // start step); either way the first framework of the run is the one that stays.
  if (instance_ && instance_ != this) {
    gameObject().SetActive(false);  // not drawn for the frame it has left
    iron::Destroy(&gameObject());
    return;
  }
  instance_ = this;
  gameObject().DontDestroyOnLoad();
  // Only the key's presence counts, so a stored 0 (declined) keeps the panel away just as 1 does.
  if (consentPanel) consentPanel->SetActive(!iron::Store::Default().HasKey(kConsentKey));
}

void Vorn_Ads::OnDestroy() {
  // A duplicate removed in OnStart also ends up here and must not clear the pointer to the
  // instance that stays.
  if (instance_ == this) instance_ = nullptr;
}

void Vorn_Ads::SetConsent(int32_t value) {
  iron::Store::Default().SetInt(kConsentKey, value);
  if (consentPanel) consentPanel->SetActive(false);
}

void Vorn_Ads::ConsentAccept() { SetConsent(1); }
void Vorn_Ads::ConsentDecline() { SetConsent(0); }

void Vorn_Ads::ShowSmartBanner(int32_t placement, Vorn::BannerSlot& slot) {
  ++bannerShows;
  slot.placement = placement;
  // The address is kept after the call, so an owner whose slot goes away must call ReleaseSlot
  // first, or the pointer dangles.
  shownSlot_ = &slot;
  shownPlacement = placement;
  iron::Log::Info("Ads: banner, placement ", placement);
  // Counters, slot and log are already updated here, so calls are recorded even when nothing is
  // drawn.
  if (!previewAds || !bannerView) return;
  if (bannerLabel) bannerLabel->SetText("AD PREVIEW  -  banner, placement " + std::to_string(placement));
  bannerView->SetActive(true);
}

void Vorn_Ads::HideBanner(Vorn::BannerSlot& slot) {
  ++bannerHides;
  slot.placement = -1;
  // If slot A shows placement 1, then B shows 2, a hide from A resets A and counts, but B's banner
  // and shownPlacement 2 remain.
  if (shownSlot_ != &slot) return;  // another hook's banner shows: leave it
  shownSlot_ = nullptr;
  shownPlacement = -1;
  if (bannerView) bannerView->SetActive(false);
}

void Vorn_Ads::ReleaseSlot(Vorn::BannerSlot& slot) {
  // Only the pointer is dropped. The view and shownPlacement stay until another slot shows a
  // banner and hides it.
  if (shownSlot_ == &slot) shownSlot_ = nullptr;
}

void Vorn_Ads::ShowInterstitial(int32_t placement) {
  ++interstitialShows;
  iron::Log::Info("Ads: interstitial, placement ", placement);
  if (!previewAds || !interstitialView) return;
  if (interstitialLabel)
    interstitialLabel->SetText("AD PREVIEW\nfull-screen advertisement, placement " + std::to_string(placement));
  interstitialView->SetActive(true);
}

void Vorn_Ads::CloseInterstitial() {
  if (interstitialView) interstitialView->SetActive(false);
}

void Vorn_Ads::RateUs() { iron::Device::OpenURL(rateUsUrl); }
void Vorn_Ads::MoreApps() { iron::Device::OpenURL(moreAppsUrl); }

void Vorn_Ads::OnLateUpdate() {
  // Placed in the late update so that changes made by this frame's ordinary updates are already in
  // the rectangles.
  if (bannerView && bannerView->activeInHierarchy()) PlaceBanner();
}

// Tries the top edge, then the bottom edge, of the screen's safe area; draws nothing (the view's
// children hidden) while both would cover a control of the game or any text on screen (a title,
// a price): a real banner would hide what the player has to read as surely as what they touch.
void Vorn_Ads::PlaceBanner() {
  auto* rt = bannerView->GetComponent<iron::ui::RectTransform>();
  if (!rt) return;
  std::vector<iron::ui::Rect> taken;
  std::vector<iron::ui::Control*> controls;
  world().FindObjectsOfType<iron::ui::Control>(controls);
  // The framework's own controls and texts are skipped; otherwise the banner's caption would block
  // the very spot it sits in.
  for (iron::ui::Control* c : controls)
    if (c->isActiveAndEnabled() && !Under(c->gameObject(), gameObject())) taken.push_back(c->rect());
  std::vector<iron::ui::Text*> texts;
  world().FindObjectsOfType<iron::ui::Text>(texts);
  iron::ui::Rect ink;
  for (iron::ui::Text* t : texts)
    if (t->isActiveAndEnabled() && !Under(t->gameObject(), gameObject()) && iron::ui::TextInk(*t, &ink))
      taken.push_back(ink);
  const float scale = rt->canvasScale();
  const glm::ivec2 screen = iron::Input::screenSize();
  const iron::ui::Rect safe = rt->safeArea ? iron::ui::SafeRect(screen) : iron::ui::Rect{0, 0, float(screen.x), float(screen.y)};
  // Size and margin are in reference units, while the collected rectangles are in screen units,
  // hence the scale.
  const float w = rt->sizeDelta.x * scale, h = rt->sizeDelta.y * scale, m = bannerMargin * scale;
  const float x = safe.x + (safe.width - w) / 2;
  // y grows downward. For a safe area 1080 high starting at 0, h 100 and m 8, the top spot is at 8
  // and the bottom one at 1080 - 100 - 8 = 972.
  const iron::ui::Rect spots[] = {{x, safe.y + m, w, h}, {x, safe.y + safe.height - h - m, w, h}};
  int spot = -1;
  for (int i = 0; i < 2 && spot < 0; ++i) {
    bool free = true;
    for (const iron::ui::Rect& r : taken)
      if (Overlaps(spots[i], r)) free = false;
    if (free) spot = i;
  }
  if (spot >= 0) {
    // Anchor and pivot share the chosen edge, so the offset is just the margin, pointing inward.
    // It stays unscaled because anchoredPosition is in reference units.
    rt->anchorMin = rt->anchorMax = rt->pivot = {0.5f, spot == 0 ? 0.0f : 1.0f};
    rt->anchoredPosition = {0, spot == 0 ? bannerMargin : -bannerMargin};
  }
  // The children are hidden rather than the view itself: OnLateUpdate skips an inactive view, so a
  // hidden one would never be placed again.
  for (int k = 0; k < bannerView->transform().childCount(); ++k)
    bannerView->transform().GetChild(k)->gameObject().SetActive(spot >= 0);
}

IRON_REGISTER(Vorn_Ads) {
  t.Field<&Vorn_Ads::rateUsUrl>("rateUsUrl");
  t.Field<&Vorn_Ads::moreAppsUrl>("moreAppsUrl");
  t.Field<&Vorn_Ads::consentPanel>("consentPanel");
  t.Field<&Vorn_Ads::bannerView>("bannerView");
  t.Field<&Vorn_Ads::bannerLabel>("bannerLabel");
  t.Field<&Vorn_Ads::interstitialView>("interstitialView");
  t.Field<&Vorn_Ads::interstitialLabel>("interstitialLabel");
  t.Field<&Vorn_Ads::bannerMargin>("bannerMargin");
  t.Field<&Vorn_Ads::bannerShows>("bannerShows");
  t.Field<&Vorn_Ads::bannerHides>("bannerHides");
  t.Field<&Vorn_Ads::interstitialShows>("interstitialShows");
  t.Field<&Vorn_Ads::shownPlacement>("shownPlacement");
  t.Op<&Vorn_Ads::RateUs>("RateUs");
  t.Op<&Vorn_Ads::MoreApps>("MoreApps");
  t.Op<&Vorn_Ads::ConsentAccept>("ConsentAccept");
  t.Op<&Vorn_Ads::ConsentDecline>("ConsentDecline");
  t.Op<&Vorn_Ads::CloseInterstitial>("CloseInterstitial");
}
