// The start-up scene's components: the stored game identifier, the timed loading bar, the
// privacy notice's accept control and the rate / more-games buttons.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine/input/device.h"
#include "engine/store/store.h"
#include "engine/ui/controls.h"
#include "engine/ui/graphics.h"
#include "game/frontend/startup_flow.h"
#include "kits/adsframework/vorn_ads.h"
#include "tests/frontend/frontend_fixture.h"

namespace Robot {
namespace {

constexpr const char* kStartup = R"({"objects": [
  {"name": "Vorn_Ads", "components": [{"type": "Vorn_Ads", "rateUsUrl": "https://example.org/rate",
                                       "moreAppsUrl": "https://example.org/games"}]},
  {"name": "Startup", "components": [{"type": "GameId", "gameid": "com.example.game"},
    {"type": "PrivacyPolicyHandler", "loadingfiller": "Loading/Fill", "Loading": "Loading", "menuScene": "menu"}]},
  {"name": "Loading", "active": false, "children": [
    {"name": "Fill", "components": [{"type": "Image", "fillMethod": "Horizontal", "fillAmount": 0}]}]},
  {"name": "Bar", "components": [{"type": "Image", "fillMethod": "Horizontal"}, {"type": "LoadingFake", "filler": "Bar"}]},
  {"name": "Rate", "components": [{"type": "Button"}, {"type": "RateUS"}]},
  {"name": "More", "components": [{"type": "Button"}, {"type": "MoreGames"}]}]})";

constexpr const char* kMenu = R"({"objects": [{"name": "Menu"}]})";

struct StartupFlowTest : test::FrontendTest {
  void SetUp() override {
    test::FrontendTest::SetUp();
    opened.clear();
    iron::Device::SetUrlOpener([this](const std::string& url) {
      opened.push_back(url);
      return true;
    });
  }
  void TearDown() override {
    iron::Device::SetUrlOpener({});
    test::FrontendTest::TearDown();
  }
  std::vector<std::string> opened;
};

TEST_F(StartupFlowTest, TheGameIdIsStoredAtEveryLaunch) {
  iron::Store::Default().SetString("GameId", "an older id");
  Load("startup", kStartup);
  EXPECT_EQ(iron::Store::Default().GetString("GameId"), "com.example.game");
}

TEST_F(StartupFlowTest, TheTimedBarShowsThreeFillsAndHidesOnTheFourthStep) {
  Load("startup", kStartup);  // one frame: the first step ran at activation
  auto* fill = Get<iron::ui::Image>("Bar");
  // Frames run, then the fill and whether the bar shows; the steps fall at 0, 0.5, 1 and 1.5 s.
  struct Moment {
    int frames;
    float fill;
    bool shown;
  } moments[] = {{0, 0.3f, true}, {30, 0.6f, true}, {30, 0.9f, true}, {28, 0.9f, true}, {1, 1.0f, false}};
  for (const Moment& m : moments) {
    Frames(m.frames);
    EXPECT_NEAR(fill->fillAmount, m.fill, 1e-4) << "after " << m.frames;
    EXPECT_EQ(Active("Bar"), m.shown);
  }
  // Shown again, it starts from an empty bar.
  At("Bar")->SetActive(true);
  Frame();
  EXPECT_NEAR(fill->fillAmount, 0.3f, 1e-4);
}

TEST_F(StartupFlowTest, TheTimedBarRunsOnTheGameClock) {
  Load("startup", kStartup);
  iron::Time::SetTimeScale(0.5f);  // slow motion: the steps come later in real time
  Frames(30);                      // 0.5 s real = 0.25 s game
  EXPECT_NEAR(Get<iron::ui::Image>("Bar")->fillAmount, 0.3f, 1e-4);
  Frames(31);
  EXPECT_NEAR(Get<iron::ui::Image>("Bar")->fillAmount, 0.6f, 1e-4);
}

TEST_F(StartupFlowTest, AcceptingTheNoticeLoadsTheMenuBehindTheBar) {
  WriteScene("menu", kMenu);
  Load("startup", kStartup);
  scenes->deterministic = false;  // a real background load, polled once per frame
  Get<PrivacyPolicyHandler>("Startup")->AcceptBtnHandler();
  EXPECT_TRUE(Active("Loading"));
  const iron::SceneLoad* load = Get<PrivacyPolicyHandler>("Startup")->menuLoad();
  ASSERT_NE(load, nullptr);
  float last = 0;
  for (int i = 0; i < 600 && scenes->activeScene() != "menu"; ++i) {
    Frame();
    if (scenes->activeScene() == "menu") break;
    // The bar follows the load, a frame behind at most: it never runs ahead or backwards.
    const float fill = Get<iron::ui::Image>("Loading/Fill")->fillAmount;
    EXPECT_LE(fill, load->progress + 1e-6f);
    EXPECT_GE(fill, last);
    last = fill;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(scenes->activeScene(), "menu");
  EXPECT_FALSE(iron::Store::Default().HasKey("PrivacyAccepted")) << "nothing about the acceptance is stored";
}

TEST_F(StartupFlowTest, AMenuThatFailsToLoadLeavesTheNoticeUsable) {
  Load("startup", kStartup);  // no menu scene written
  auto* accept = Get<PrivacyPolicyHandler>("Startup");
  accept->AcceptBtnHandler();
  Frames(3);
  EXPECT_EQ(scenes->activeScene(), "startup");
  EXPECT_FALSE(Active("Loading"));
  EXPECT_EQ(accept->menuLoad(), nullptr);
}

TEST_F(StartupFlowTest, RateAndMoreGamesOpenTheFrameworksLinks) {
  Load("startup", kStartup);
  Get<iron::ui::Button>("Rate")->Click();
  Get<iron::ui::Button>("More")->Click();
  EXPECT_EQ(opened, (std::vector<std::string>{"https://example.org/rate", "https://example.org/games"}));
}

TEST_F(StartupFlowTest, ALinkThatIsNotHttpIsNeverOpened) {
  std::string scene = kStartup;
  scene.replace(scene.find("https://example.org/rate"), 24, "file:///etc/passwd");
  Load("startup", scene);
  Get<iron::ui::Button>("Rate")->Click();
  EXPECT_TRUE(opened.empty());
}

}  // namespace
}  // namespace Robot
