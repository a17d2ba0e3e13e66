// The star display reveals the given number of marks one after another on game time, when it
// becomes active (or at once when it already is), the same way every run.
#include "kits/stars/star_reveal.h"

#include <gtest/gtest.h>

#include "engine/core/game_object.h"
#include "engine/core/transform.h"
#include "engine/core/world.h"

namespace stars {
namespace {

constexpr float kFrame = 1.0f / 60.0f;

class StarRevealTest : public ::testing::Test {
 protected:
  StarRevealTest() {
    panel = world.CreateObject("WinPanel");
    panel->SetActive(false);
    iron::GameObject* fx = world.CreateObject("Stars", &panel->transform());
    for (int i = 0; i < 3; ++i)
      marks.push_back(world.CreateObject("Star" + std::to_string(i), &fx->transform()));
    display = fx->AddComponent<StarReveal>();
    display->firstDelay = 0.5f;
    display->interval = 0.25f;
    display->StarShown.Add([this](int i) { shown.push_back(i); });
  }
  // Which marks are shown, as a string of 0/1.
  std::string Shown() const {
    std::string s;
    for (auto* m : marks) s += m->activeSelf() ? '1' : '0';
    return s;
  }
  // Runs frames up to `t` seconds of game time since the test began.
  void Until(double t) {
    while (world.clock().time + kFrame / 2 < t) world.Frame(kFrame);
  }

  iron::World world;
  iron::GameObject* panel;
  std::vector<iron::GameObject*> marks;
  StarReveal* display;
  std::vector<int> shown;
};

TEST_F(StarRevealTest, RevealsTheGivenNumberOneAfterAnotherWhenThePanelIsShown) {
  display->SetStars(2);  // the panel is still hidden: nothing happens yet
  panel->SetActive(true);
  ASSERT_EQ(display->stars.size(), 3u) << "the marks are its children, in order";
  EXPECT_EQ(Shown(), "000");
  Until(0.45);
  EXPECT_EQ(Shown(), "000");
  Until(0.55);
  EXPECT_EQ(Shown(), "100");
  Until(0.70);
  EXPECT_EQ(Shown(), "100");
  Until(0.80);
  EXPECT_EQ(Shown(), "110");
  Until(3.0);
  EXPECT_EQ(Shown(), "110");
  EXPECT_EQ(display->revealed(), 2);
  EXPECT_FALSE(display->playing());
  EXPECT_EQ(shown, (std::vector<int>{0, 1}));
}

TEST_F(StarRevealTest, EachMarkPopsBackToItsOwnSize) {
  marks[0]->transform().SetLocalScale(glm::vec3(2));
  panel->SetActive(true);
  display->SetStars(1);
  Until(0.52);
  EXPECT_GT(marks[0]->transform().localScale().x, 2.5f);
  Until(1.0);
  EXPECT_NEAR(marks[0]->transform().localScale().x, 2.0f, 1e-5);
}

TEST_F(StarRevealTest, SetStarsOnAShownDisplayStartsAgainFromNone) {
  panel->SetActive(true);
  display->SetStars(3);
  Until(2.0);
  EXPECT_EQ(Shown(), "111");
  display->SetStars(1);
  EXPECT_EQ(Shown(), "000");
  Until(2.6);
  EXPECT_EQ(Shown(), "100");
}

TEST_F(StarRevealTest, MoreStarsThanMarksShowsEveryMarkAndZeroShowsNone) {
  display->SetStars(7);
  panel->SetActive(true);
  Until(3.0);
  EXPECT_EQ(Shown(), "111");
  display->SetStars(0);
  Until(5.0);
  EXPECT_EQ(Shown(), "000");
}

TEST_F(StarRevealTest, PausedGameTimeHoldsTheReveal) {
  display->SetStars(3);
  panel->SetActive(true);
  iron::Time::SetTimeScale(0);
  for (int i = 0; i < 120; ++i) world.Frame(kFrame);
  EXPECT_EQ(Shown(), "000");
  iron::Time::SetTimeScale(1);
  Until(0.55);
  EXPECT_EQ(Shown(), "100");
}

}  // namespace
}  // namespace stars
