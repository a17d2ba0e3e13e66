// The advertising hooks and the framework stand-in behind them: which calls each hook makes and
// when, the consent screen, the placeholders (only with the preview switch, never over a
// control) and the analytics events in their own table.
#include <gtest/gtest.h>

#include "engine/core/log.h"
#include "engine/store/event_log.h"
#include "engine/store/store.h"
#include "engine/ui/layout.h"
#include "engine/ui/ui_system.h"
#include "game/ads/ads_hooks.h"
#include "game/progress/utils.h"
#include "kits/adsframework/custom_analytics.h"
#include "kits/adsframework/vorn_ads.h"
#include "tests/frontend/frontend_fixture.h"

namespace Robot {
namespace {

// The framework with its placeholders, three hooked panels (hidden), and two controls that can
// be moved to where the banner would go.
std::string Scene(bool framework) {
  // The scene text is put together from pieces. The framework object ends in a comma, so the list
  // stays valid JSON with it or without it.
  std::string s = R"({"objects": [)";
  if (framework)
    s += R"({"name": "Vorn_Ads", "components": [
      {"type": "Vorn_Ads", "consentPanel": "./Consent", "bannerView": "./Banner", "bannerLabel": "./Banner/Body",
       "interstitialView": "./Interstitial"},
      {"type": "Canvas", "sortOrder": 100}, {"type": "RectTransform", "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]}],
     "children": [
      {"name": "Consent", "active": false},
      {"name": "Banner", "active": false, "components": [{"type": "RectTransform", "sizeDelta": [640, 64]}],
       "children": [{"name": "Body", "components": [{"type": "RectTransform"}, {"type": "Text"}]}]},
      {"name": "Interstitial", "active": false}]},)";
  s += R"(
    {"name": "Pause", "active": false, "components": [{"type": "Vorn_PanelAds", "PanelAdsIndex": 3, "SmartBannerIndex": 1}]},
    {"name": "Loading", "active": false, "components": [{"type": "Vorn_LoadingAd", "sceneIndex": 2}]},
    {"name": "Win", "active": false, "components": [{"type": "ShowAds", "banner": true, "interstitial": true,
       "logLevelEvent": true, "logPlainEvent": true, "sceneIndex": 5, "eventName": "level won"}]},
    {"name": "Canvas", "components": [{"type": "Canvas"},
       {"type": "RectTransform", "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]}],
     "children": [
      {"name": "Top", "active": false, "components": [{"type": "RectTransform", "anchorMin": [0.5, 0], "anchorMax": [0.5, 0],
         "pivot": [0.5, 0], "anchoredPosition": [0, 20], "sizeDelta": [200, 60]}, {"type": "Image"}, {"type": "Button"}]},
      {"name": "Bottom", "active": false, "components": [{"type": "RectTransform", "anchorMin": [0.5, 1], "anchorMax": [0.5, 1],
         "pivot": [0.5, 1], "anchoredPosition": [0, -20], "sizeDelta": [200, 60]}, {"type": "Image"}, {"type": "Button"}]}]}]})";
  return s;
}

// Holds what the tests share. The preview switch and the analytics table are static and outlive a
// test, so both are reset on the way in and out; otherwise one test's setting would leak into the
// next.
struct AdsTest : test::FrontendTest {
  void SetUp() override {
    test::FrontendTest::SetUp();
    CustomAnalytics::Open(save);
    Vorn_Ads::previewAds = false;
  }
  void TearDown() override {
    Vorn_Ads::previewAds = false;
    CustomAnalytics::Close();
    test::FrontendTest::TearDown();
  }
  // Dereferences without a check, so it is for scenes loaded with Scene(true); without the
  // framework Instance() is null.
  Vorn_Ads& ads() { return *Vorn_Ads::Instance(); }
  // Switches an object and runs one frame, so that what its hook does during the frame is done
  // before the next expectation.
  void Show(const std::string& path, bool on) {
    At(path)->SetActive(on);
    Frame();
  }
  // Flushes before reading, so that events logged a moment ago are in the list, in the order they
  // were logged.
  std::vector<std::string> Events() {
    CustomAnalytics::Events().Flush();
    return CustomAnalytics::Events().ReadAll();
  }
};

TEST_F(AdsTest, APanelsInterstitialAndBannerAndItsHiddenPanelBanner) {
  Load("s", Scene(true));
  Show("Pause", true);
  EXPECT_EQ(ads().interstitialShows, 1);
  EXPECT_EQ(ads().bannerShows, 1);
  // 3 is the panel's PanelAdsIndex in the scene. Hiding the panel moves the same banner to 1, its
  // SmartBannerIndex, which is why the hide count stays 0.
  EXPECT_EQ(ads().shownPlacement, 3);
  Show("Pause", false);
  EXPECT_EQ(ads().bannerHides, 0) << "hiding the panel does not remove the banner";
  EXPECT_EQ(ads().shownPlacement, 1) << "the same slot goes to the smart-banner placement";
  Show("Pause", true);
  EXPECT_EQ(ads().interstitialShows, 2) << "every showing asks again";
}

TEST_F(AdsTest, ALoadingScreensBannerGoesWhenItIsHiddenOrDestroyed) {
  Load("s", Scene(true));
  Show("Loading", true);
  EXPECT_EQ(ads().shownPlacement, 2);
  Show("Loading", false);
  // -1 stands for no placement shown.
  EXPECT_EQ(ads().shownPlacement, -1);
  Show("Loading", true);
  iron::Destroy(At("Loading"));
  // The frame lets the destruction run its course before the placement is read.
  Frame();
  EXPECT_EQ(ads().shownPlacement, -1);
  // The count runs on through the test: 1 from the first hiding, then 2 and 3 when the visible
  // panel is disabled and destroyed by Destroy.
  EXPECT_EQ(ads().bannerHides, 3) << "hidden, then disabled and destroyed with its object";
}

TEST_F(AdsTest, TheConfigurableHookAsksInOrderAndLogsWithTheLevel) {
  Load("s", Scene(true));
  // The level ends up in the event name: "level won" with level 7 gives "level_won7". The plain
  // event follows without the number, so the expected list checks the order too.
  Utils::selectedlevel = 7;
  Show("Win", true);
  EXPECT_EQ(ads().bannerShows, 1);
  EXPECT_EQ(ads().interstitialShows, 1);
  EXPECT_EQ(ads().shownPlacement, 5);
  EXPECT_EQ(Events(), (std::vector<std::string>{"level_won7", "level_won"}));
  Show("Win", false);
  EXPECT_EQ(ads().shownPlacement, -1);
  // The selected level is static, so it is set to 2 again for the tests that follow. A failed
  // EXPECT does not leave the function, so this line is still reached.
  Utils::selectedlevel = 2;
}

TEST_F(AdsTest, WithoutTheFrameworkEveryHookDoesNothing) {
  Load("s", Scene(false));
  // Each panel is both shown and hidden, so the enabling and the disabling side of every hook run
  // while there is no framework. Win has both log flags set, yet the event list must stay empty.
  for (const char* panel : {"Pause", "Loading", "Win"}) {
    Show(panel, true);
    Show(panel, false);
  }
  EXPECT_EQ(Vorn_Ads::Instance(), nullptr);
  EXPECT_TRUE(Events().empty()) << "not even the analytics event";
}

TEST_F(AdsTest, EventNamesHaveTheirSpacesTurnedIntoUnderscores) {
  // Spaces at the ends are replaced like those in the middle, not trimmed: " edge " becomes
  // "_edge_".
  const std::pair<const char*, const char*> cases[] = {
      {"main menu shown", "main_menu_shown"}, {"no_spaces", "no_spaces"}, {" edge ", "_edge_"}, {"", ""}};
  for (auto [in, out] : cases) EXPECT_EQ(CustomAnalytics::EventName(in), out) << in;
  // Logging applies the same conversion, so callers can pass plain text.
  CustomAnalytics::LogDesignEvent("level start 3");
  EXPECT_EQ(Events(), (std::vector<std::string>{"level_start_3"}));
}

TEST_F(AdsTest, AnAnalyticsFailureIsLoggedAndNeverReachesTheCaller) {
  std::vector<std::string> lines;
  // The sink writes into the local list by reference, so it has to be removed before the test
  // ends.
  const int sink = iron::Log::AddSink([&](iron::LogLevel, std::string_view l) { lines.emplace_back(l); });
  // A folder under the table's own file name makes opening it as a file fail, which forces the
  // error on any platform.
  std::filesystem::create_directories(save / "broken" / CustomAnalytics::kFileName);  // a folder, not a file
  CustomAnalytics::Open(save / "broken");
  CustomAnalytics::LogDesignEvent("level won");
  iron::Log::RemoveSink(sink);
  bool reported = false;
  // Searches all the lines for one that starts with the prefix, since other messages may be logged
  // in between.
  for (const std::string& l : lines)
    reported = reported || l.rfind("Analytics: Error in Analytics: ", 0) == 0;
  EXPECT_TRUE(reported);
}

TEST_F(AdsTest, TheConsentScreenShowsUntilAnsweredAndStoresTheAnswer) {
  Load("s", Scene(true));
  EXPECT_TRUE(Active("Vorn_Ads/Consent"));
  ads().ConsentDecline();
  // The fallback -1 tells "nothing stored" apart from 0, the stored refusal.
  EXPECT_EQ(iron::Store::Default().GetInt(Vorn_Ads::kConsentKey, -1), 0);
  EXPECT_FALSE(Active("Vorn_Ads/Consent"));
  scenes.reset();  // the next run: the scene manager goes before its world
  // A new world holds no objects of the first run, so the second load can know of the answer
  // through the store alone.
  world = std::make_unique<iron::World>();
  scenes = std::make_unique<iron::SceneManager>(*world);
  Load("s", Scene(true));
  EXPECT_FALSE(Active("Vorn_Ads/Consent")) << "answered once: not asked again";
}

TEST_F(AdsTest, PlaceholdersAreDrawnOnlyInPreviewAndNeverOverAControl) {
  iron::ui::UiRuntime ui(*world, {1280, 720});
  Load("s", Scene(true));
  Show("Loading", true);
  EXPECT_FALSE(Active("Vorn_Ads/Banner")) << "the desktop game draws no advertisement";
  Show("Loading", false);

  Vorn_Ads::previewAds = true;
  Show("Loading", true);
  Frame();
  // The pointer is kept through the whole test: the banner is moved by changing its anchors, not
  // made anew.
  auto* banner = Get<iron::ui::RectTransform>("Vorn_Ads/Banner");
  EXPECT_TRUE(Active("Vorn_Ads/Banner/Body"));
  // Vertical anchors count from the top: 0 is the upper edge, 1 the lower.
  EXPECT_FLOAT_EQ(banner->anchorMin.y, 0) << "at the top while it is free";
  // The button covers 20 to 80 below the upper edge, so a banner 64 high at that edge would
  // overlap it from 20 to 64.
  Show("Canvas/Top", true);
  Frame();
  EXPECT_TRUE(Active("Vorn_Ads/Banner/Body"));
  EXPECT_FLOAT_EQ(banner->anchorMin.y, 1) << "a control at the top: the banner moves to the bottom";
  Show("Canvas/Bottom", true);
  Frame();
  EXPECT_FALSE(Active("Vorn_Ads/Banner/Body")) << "both edges taken: nothing is drawn";
  // With the top free again the banner returns there, although it last stood at the bottom: the
  // top is the first choice.
  Show("Canvas/Top", false);
  Frame();
  EXPECT_TRUE(Active("Vorn_Ads/Banner/Body"));
  EXPECT_FLOAT_EQ(banner->anchorMin.y, 0);
  Show("Win", true);
  EXPECT_TRUE(Active("Vorn_Ads/Interstitial"));
  ads().CloseInterstitial();
  EXPECT_FALSE(Active("Vorn_Ads/Interstitial"));
}

TEST_F(AdsTest, OneFrameworkForTheWholeRun) {
  Load("s", Scene(true));
  Vorn_Ads* first = Vorn_Ads::Instance();
  auto load = scenes->LoadScene("s");
  // Gives the load time to finish and the second copy time to remove itself.
  Frames(3);
  EXPECT_EQ(Vorn_Ads::Instance(), first);
  std::vector<Vorn_Ads*> all;
  world->FindObjectsOfType<Vorn_Ads>(all, true);
  // The instance check alone would pass even if the second copy lived on beside the first, so the
  // objects are counted as well.
  EXPECT_EQ(all.size(), 1u) << "the copy the scene brought removed itself";
}

}  // namespace
}  // namespace Robot
