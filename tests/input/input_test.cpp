// The input module without a window: keys, virtual buttons and axes, pointers, the quit flag and
// the URL opener's rules.
#include "engine/input/input.h"

#include <gtest/gtest.h>

#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/input/device.h"

namespace iron {
namespace {

// Runs the input module inside a bare world: tests inject events, run a frame, then read the
// static Input queries.
class InputTest : public ::testing::Test {
 protected:
  // Input keeps its state in statics, so without the reset keys and pointers from an earlier test
  // would still be held.
  InputTest() {
    Input::Reset();
    world.AddSystem(&input, InputSystem::kOrder);
  }
  // Members are destroyed in reverse order, `input` before `world`, so the system has to be taken
  // out of the world while both still exist.
  ~InputTest() override { world.RemoveSystem(&input); }
  void Frame() { world.Frame(1.0f / 60.0f); }
  World world;
  InputSystem input;
};

TEST_F(InputTest, KeyNamesAreCaseInsensitiveAndUnknownOnesAreRefused) {
  for (const char* name :
       {"a", "A", "space", "Space", "LeftShift", "leftshift", "F12", "9", "Escape"})
    EXPECT_TRUE(Input::IsKeyName(name)) << name;
  // Near misses: nothing at all, a doubled letter, a longer word that begins with a valid name,
  // one past F12, and a character outside ASCII.
  for (const char* name : {"", "AA", "spacebar", "F13", "ß"})
    EXPECT_FALSE(Input::IsKeyName(name)) << name;
  EXPECT_FALSE(Input::InjectKey("nope", true));
}

TEST_F(InputTest, AKeyTapInOneFrameGoesDownAndUpInThatFrame) {
  // Both events wait for the same frame. The press and the release are each reported, while the
  // held state, read after both, is false.
  Input::InjectKey("Space", true);
  Input::InjectKey("Space", false);
  Frame();
  EXPECT_TRUE(Input::GetKeyDown("space"));
  EXPECT_TRUE(Input::GetKeyUp("space"));
  EXPECT_FALSE(Input::GetKey("space"));
  EXPECT_TRUE(Input::GetButtonDown("Jump"));
  EXPECT_TRUE(Input::GetButtonUp("Jump"));
  // Down and up are edges that last one frame, so the next frame clears them.
  Frame();
  EXPECT_FALSE(Input::GetButtonDown("Jump"));
}

TEST_F(InputTest, AButtonIsHeldWhileAnyOfItsSourcesHoldsIt) {
  Input::InjectKey("space", true);
  Frame();
  // The second source joins before the key is let go, so the button is never free in between and
  // neither edge may fire.
  Input::SetVirtualButton("Jump", true);  // an on-screen jump button joins in
  Input::InjectKey("space", false);
  Frame();
  EXPECT_TRUE(Input::GetButton("Jump"));
  EXPECT_FALSE(Input::GetButtonUp("Jump"));
  EXPECT_FALSE(Input::GetButtonDown("Jump"));
  Input::SetVirtualButton("Jump", false);
  // No frame runs between the release and this check: a virtual button takes effect at once.
  EXPECT_TRUE(Input::GetButtonUp("Jump"));
  EXPECT_FALSE(Input::GetButton("Jump"));
}

TEST_F(InputTest, AxesTakeTheStrongestSource) {
  // Keys count as 1 or -1, and each axis picks the largest magnitude separately. With "w" and
  // virtual axes (0.3, -0.5) the key wins the vertical axis with 1, while 0.3 stands on the
  // horizontal one.
  struct Case {
    std::vector<const char*> keys;
    glm::vec2 virtualAxes;
    glm::vec2 stick;
    glm::vec2 axes;
  } cases[] = {
      {{}, {0, 0}, {0, 0}, {0, 0}},
      {{"d"}, {0, 0}, {0, 0}, {1, 0}},
      {{"left", "s"}, {0, 0}, {0, 0}, {-1, -1}},
      {{"a", "d"}, {0, 0}, {0, 0}, {0, 0}},  // both ways: rest
      {{"w"}, {0.3f, -0.5f}, {0, 0}, {0.3f, 1}},
      {{}, {0.3f, 0.2f}, {-0.6f, 0}, {-0.6f, 0.2f}},
  };
  for (const Case& c : cases) {
    for (const char* k : c.keys) Input::InjectKey(k, true);
    Input::SetVirtualAxis("Horizontal", c.virtualAxes.x);
    Input::SetVirtualAxis("Vertical", c.virtualAxes.y);
    Input::SetStick(c.stick);
    Frame();
    EXPECT_FLOAT_EQ(Input::GetAxis("Horizontal"), c.axes.x);
    EXPECT_FLOAT_EQ(Input::GetAxis("Vertical"), c.axes.y);
    // Keys stay down until released, so each case lets go of its own and runs a frame. The virtual
    // axes and the stick are simply overwritten by the next case.
    for (const char* k : c.keys) Input::InjectKey(k, false);
    Frame();
  }
  EXPECT_EQ(Input::GetAxis("NoSuchAxis"), 0.0f);
}

TEST_F(InputTest, InjectedPointersKeepTheirIdsPositionsAndFrameMovement) {
  Input::InjectPointerDown(1, {100, 100});
  Input::InjectPointerDown(2, {500, 300});
  Frame();
  ASSERT_EQ(Input::pointers().size(), 2u);
  EXPECT_TRUE(Input::pointers()[0].pressedThisFrame);
  Input::InjectPointerMove(2, {510, 290});
  Input::InjectPointerMove(2, {530, 280});
  Frame();
  // Both moves remain separate events, but the pointer's delta is their sum over the frame: from
  // (500, 300) to (530, 280) is (30, -20).
  EXPECT_EQ(Input::pointerEvents().size(), 2u);
  EXPECT_EQ(Input::pointers()[1].delta, glm::vec2(30, -20));
  EXPECT_EQ(Input::pointers()[0].delta, glm::vec2(0, 0));
  Input::InjectPointerUp(1, {100, 100});
  Frame();
  // A lifted pointer stays in the list for the frame that reports its release and is dropped in
  // the next. Pointer 2 then moves from index 1 to 0, so code must follow ids, not positions.
  EXPECT_TRUE(Input::pointers()[0].releasedThisFrame);
  Frame();
  ASSERT_EQ(Input::pointers().size(), 1u);
  EXPECT_EQ(Input::pointers()[0].id, 2);
  Input::InjectPointerMove(7, {1, 1});  // a pointer that is not down: nothing
  Frame();
  EXPECT_TRUE(Input::pointerEvents().empty());
}

TEST_F(InputTest, QuitIsAFlagTheAppReads) {
  EXPECT_FALSE(Input::quitRequested());
  Device::Quit();
  EXPECT_TRUE(Input::quitRequested());
}

TEST(Device, OnlyHttpAndHttpsLinksOpen) {
  std::vector<std::string> opened;
  // Takes the place of starting a browser. The lambda holds a reference to the local `opened`, so
  // the opener has to be cleared before this test returns.
  Device::SetUrlOpener([&](const std::string& url) {
    opened.push_back(url);
    return true;
  });
  struct Case {
    const char* url;
    bool opens;
  } cases[] = {
      {"https://play.google.com/store/apps/details?id=com.vorn.ironshift", true},
      {"http://example.com", true},
      {"HTTPS://Example.com:8080/games#top", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"mailto:someone@example.com", false},
      {"ftp://example.com", false},
      {"https://", false},
      {"https:///path", false},
      {"https://user@evil.com", false},
      {"https://example.com/a b", false},
      {"https://example.com/\"; rm -rf ~", false},
      {"https://example.com/`id`", false},
      {"https://example.com/$(id)|x", false},
      {"  https://example.com", false},
      {"", false},
  };
  LogCapture log;
  for (const Case& c : cases) {
    opened.clear();
    EXPECT_EQ(Device::OpenURL(c.url), c.opens) << c.url;
    EXPECT_EQ(opened.size(), c.opens ? 1u : 0u) << c.url;
  }
  // Three of the sixteen cases open, and each of the other 13 logs its refusal.
  EXPECT_EQ(log.Count("refused to open"), 13);
  // A refused link does not replace the last opened one, so the third case is still remembered
  // after all the refusals.
  EXPECT_EQ(Device::lastOpenedUrl(), "HTTPS://Example.com:8080/games#top");
  Device::SetUrlOpener(nullptr);
}

TEST(Device, WithNoWindowALinkIsLoggedNotOpened) {
  LogCapture log;
  // Relies on no opener being set. The call still succeeds and records the link, so callers behave
  // as they would with a browser.
  EXPECT_TRUE(Device::OpenURL("https://example.com/more-games"));
  EXPECT_TRUE(log.Contains("not starting a browser"));
  EXPECT_EQ(Device::lastOpenedUrl(), "https://example.com/more-games");
}

}  // namespace
}  // namespace iron
