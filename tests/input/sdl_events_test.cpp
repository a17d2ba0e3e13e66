// SDL's events, as a window would deliver them (pushed into SDL's queue with the offscreen video
// driver: no display needed), become pointers, keys and the quit flag.
#include <SDL.h>
#include <gtest/gtest.h>

#include "engine/core/world.h"
#include "engine/input/input.h"

namespace iron {
namespace {

class SdlEventsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    Input::Reset();
    world.AddSystem(&input, InputSystem::kOrder);
  }
  void TearDown() override {
    world.RemoveSystem(&input);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  void Frame() { world.Frame(1.0f / 60.0f); }

  static void Finger(Uint32 type, SDL_FingerID finger, float x, float y) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.touchId = 1;
    e.tfinger.fingerId = finger;
    e.tfinger.x = x;
    e.tfinger.y = y;
    SDL_PushEvent(&e);
  }
  static void Key(Uint32 type, SDL_Scancode code) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.scancode = code;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    SDL_PushEvent(&e);
  }

  World world;
  InputSystem input;
};

TEST_F(SdlEventsTest, TwoFingersAreTwoPointersInWindowPixels) {
  Finger(SDL_FINGERDOWN, 77, 0.25f, 0.5f);
  Finger(SDL_FINGERDOWN, 91, 0.75f, 0.5f);
  Frame();
  ASSERT_EQ(Input::pointers().size(), 2u);
  const glm::vec2 screen(Input::screenSize());
  EXPECT_EQ(Input::pointers()[0].position, glm::vec2(0.25f, 0.5f) * screen);
  EXPECT_NE(Input::pointers()[0].id, Input::pointers()[1].id);
  const int second = Input::pointers()[1].id;
  Finger(SDL_FINGERMOTION, 91, 0.80f, 0.5f);
  Finger(SDL_FINGERUP, 77, 0.25f, 0.5f);
  Frame();
  EXPECT_TRUE(Input::pointers()[0].releasedThisFrame);
  EXPECT_NEAR(Input::pointers()[1].delta.x, 0.05f * screen.x, 1e-3f);
  Frame();
  ASSERT_EQ(Input::pointers().size(), 1u);
  EXPECT_EQ(Input::pointers()[0].id, second);
}

TEST_F(SdlEventsTest, KeysAndTheWindowClosingReachInput) {
  Key(SDL_KEYDOWN, SDL_SCANCODE_W);
  Key(SDL_KEYDOWN, SDL_SCANCODE_SPACE);
  Frame();
  EXPECT_EQ(Input::GetAxis("Vertical"), 1.0f);
  EXPECT_TRUE(Input::GetButtonDown("Jump"));
  Key(SDL_KEYUP, SDL_SCANCODE_W);
  Frame();
  EXPECT_EQ(Input::GetAxis("Vertical"), 0.0f);
  EXPECT_FALSE(Input::quitRequested());
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  Frame();
  EXPECT_TRUE(Input::quitRequested());
}

// The program's first frame does not wait for SDL's gamepad support (its database of pads):
// it starts with the second frame, and a pad plugged in before then is heard from that frame on.
TEST_F(SdlEventsTest, APadPluggedInBeforeTheStartIsHeardFromTheSecondFrame) {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
  SDL_VirtualJoystickDesc pad{};
  pad.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  pad.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  pad.naxes = SDL_CONTROLLER_AXIS_MAX;
  pad.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
  const int index = SDL_JoystickAttachVirtualEx(&pad);
  ASSERT_GE(index, 0) << SDL_GetError();
  SDL_Joystick* stick = SDL_JoystickOpen(index);
  ASSERT_NE(stick, nullptr) << SDL_GetError();

  Frame();
  EXPECT_FALSE(SDL_WasInit(SDL_INIT_GAMECONTROLLER));  // the first frame went ahead without it
  Frame();  // the support starts and announces the pad; the game opens it
  SDL_JoystickSetVirtualButton(stick, SDL_CONTROLLER_BUTTON_A, SDL_PRESSED);
  Frame();
  EXPECT_TRUE(Input::GetButton("Jump"));
  SDL_JoystickSetVirtualButton(stick, SDL_CONTROLLER_BUTTON_A, SDL_RELEASED);
  Frame();
  EXPECT_FALSE(Input::GetButton("Jump"));

  SDL_JoystickClose(stick);
  SDL_JoystickDetachVirtual(index);
  SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

}  // namespace
}  // namespace iron
