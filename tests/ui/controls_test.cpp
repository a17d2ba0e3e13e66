// Buttons, sliders, drag areas and the joystick driven by injected pointers and keys, in a real
// World, frame by frame.
#include "tests/ui/ui_fixture.h"

namespace iron::ui::testing {
namespace {

using ControlsTest = UiTest;

// One button carries calls with no argument, an integer, a float and a text, plus a bare name, and
// a single tap must run them all in list order.
TEST_F(ControlsTest, AClickCallsTheBoundOperationsByName) {
  GameObject* canvas = MakeCanvas();
  GameObject* hud = world.CreateObject("Hud");
  auto* target = hud->AddComponent<Recorder>();
  Button* b = MakeButton("Pause", canvas, {200, 200});
  auto* own = b->gameObject().AddComponent<Recorder>();
  struct Case {
    // Text after the colon is the argument. "Volume:0.5" comes back as "Volume:0.500000", so it
    // went through a float, while "Say:hello world" keeps its space.
    std::string call;
    bool onHud;
    std::string recorded;
  } cases[] = {
      {"Recorder.Ping", true, "Ping"},
      {"Recorder.Level:3", true, "Level:3"},
      {"Recorder.Volume:0.5", true, "Volume:0.500000"},
      {"Recorder.Say:hello world", true, "Say:hello world"},
      {"Ping", false,
       "Ping"},  // a bare name is a message to the target (here: the button's object)
  };
  // onClick and onClickTargets are matched by index, so every call gets a target entry, even a
  // null one. Leaving out an entry would shift the targets of the calls after it.
  for (const Case& c : cases) {
    b->onClick.push_back(c.call);
    b->onClickTargets.emplace_back(c.onHud ? hud : nullptr);
  }
  // Counts the click itself, not the bound calls: five calls run, but Clicked fires once.
  int clicked = 0;
  b->Clicked.Add([&] { ++clicked; });

  Tap({200, 200});

  // Each Recorder sees only its own calls, so the expected list is split by receiver in table
  // order: four for Hud, one for the button's object.
  std::vector<std::string> onHud, onOwn;
  for (const Case& c : cases) (c.onHud ? onHud : onOwn).push_back(c.recorded);
  EXPECT_EQ(target->calls, onHud);
  EXPECT_EQ(own->calls, onOwn);
  EXPECT_EQ(clicked, 1);
}

TEST_F(ControlsTest, ANonInteractableButtonIgnoresClicksAndPresses) {
  GameObject* canvas = MakeCanvas();
  Button* b = MakeButton("Jump", canvas, {200, 200});
  auto* rec = b->gameObject().AddComponent<Recorder>();
  b->onClick = {"Recorder.Ping"};
  b->onPress = {"Recorder.OnFirePressed"};
  b->interactable = false;
  // The same tap is made twice. The second one, with the button enabled, proves that the empty
  // list came from the flag and not from a missed button or a bad binding. It also fixes the
  // order: press before click.
  Tap({200, 200});
  EXPECT_TRUE(rec->calls.empty());
  b->SetInteractable(true);
  Tap({200, 200});
  EXPECT_EQ(rec->calls, (std::vector<std::string>{"OnFirePressed", "Ping"}));
}

TEST_F(ControlsTest, HoldToFirePressesOnDownAndReleasesOnUp) {
  GameObject* canvas = MakeCanvas();
  Button* fire = MakeButton("Fire", canvas, {200, 200});
  auto* rec = fire->gameObject().AddComponent<Recorder>();
  fire->onPress = {"Recorder.OnFirePressed"};
  fire->onRelease = {"Recorder.OnFireRelse"};
  fire->onClick = {"Recorder.Ping"};

  Input::InjectPointerDown(1, {200, 200});
  // Holding must not repeat the press call: after 30 frames the list still has a single entry, and
  // no click has come yet.
  Frames(30);  // held for half a second
  EXPECT_EQ(rec->calls, std::vector<std::string>{"OnFirePressed"});
  EXPECT_TRUE(fire->isPressed());
  // Released away from the button: the release still comes (the gun stops), the click does not.
  Input::InjectPointerMove(1, {600, 500});
  Input::InjectPointerUp(1, {600, 500});
  Frames();
  EXPECT_EQ(rec->calls, (std::vector<std::string>{"OnFirePressed", "OnFireRelse"}));
  EXPECT_FALSE(fire->isPressed());
}

TEST_F(ControlsTest, HidingAHeldButtonReleasesItWithoutAClick) {
  GameObject* canvas = MakeCanvas();
  Button* fire = MakeButton("Fire", canvas, {200, 200});
  // The Recorder is on its own object, so hiding the button does not deactivate the receiver along
  // with it.
  auto* rec = world.CreateObject("Weapons")->AddComponent<Recorder>();
  fire->onPress = {"Recorder.OnFirePressed"};
  fire->onPressTargets = {Ref<GameObject>(&rec->gameObject())};
  fire->onRelease = {"Recorder.OnFireRelse"};
  fire->onReleaseTargets = {Ref<GameObject>(&rec->gameObject())};
  fire->onClick = {"Recorder.Ping"};
  fire->onClickTargets = {Ref<GameObject>(&rec->gameObject())};
  Input::InjectPointerDown(1, {200, 200});
  Frames();
  // Hidden while pointer 1 is still down. The release must be recorded exactly once, even though
  // the finger also lifts afterwards, and "Ping" must not appear.
  fire->gameObject().SetActive(false);
  Input::InjectPointerUp(1, {200, 200});
  Frames();
  EXPECT_EQ(rec->calls, (std::vector<std::string>{"OnFirePressed", "OnFireRelse"}));
}

TEST_F(ControlsTest, AButtonHoldsItsVirtualButton) {
  GameObject* canvas = MakeCanvas();
  Button* jump = MakeButton("Jump", canvas, {200, 200});
  // Links the button to the input button of that name. Down is true only in the first frame of the
  // hold, the held state in both frames, and Up in the frame of the release.
  jump->virtualButton = "Jump";
  Input::InjectPointerDown(1, {200, 200});
  Frames();
  EXPECT_TRUE(Input::GetButtonDown("Jump"));
  EXPECT_TRUE(Input::GetButton("Jump"));
  Frames();
  EXPECT_FALSE(Input::GetButtonDown("Jump"));
  EXPECT_TRUE(Input::GetButton("Jump"));
  Input::InjectPointerUp(1, {200, 200});
  Frames();
  EXPECT_TRUE(Input::GetButtonUp("Jump"));
  EXPECT_FALSE(Input::GetButton("Jump"));
}

TEST_F(ControlsTest, TheSelectedObjectIsTheButtonPressedLast) {
  GameObject* canvas = MakeCanvas();
  Button* a = MakeButton("MissileA", canvas, {200, 200});
  Button* b = MakeButton("MissileB", canvas, {400, 200});
  GameObject* stick = MakeRect("Stick", canvas, {0, 0}, {200, 500}, {200, 200});
  stick->AddComponent<Joystick>();
  EXPECT_EQ(EventSystem::currentSelectedGameObject(), nullptr);
  // Filled inside the click handler, because a look after Tap could not tell whether the selection
  // was set before or after the click ran.
  GameObject* seen = nullptr;
  b->Clicked.Add([&] { seen = EventSystem::currentSelectedGameObject(); });
  Tap({200, 200});
  EXPECT_EQ(EventSystem::currentSelectedGameObject(), &a->gameObject());
  Tap({400, 200});
  EXPECT_EQ(seen, &b->gameObject());  // already selected while its click runs
  Tap({200, 500}, 2);                 // the stick and empty screen leave the selection alone
  Tap({900, 600}, 3);
  EXPECT_EQ(EventSystem::currentSelectedGameObject(), &b->gameObject());
}

TEST_F(ControlsTest, DraggingASliderChangesAndReportsItsValue) {
  GameObject* canvas = MakeCanvas();
  GameObject* o = MakeRect("Music", canvas, {0, 0}, {600, 300}, {400, 40});  // x 400..800
  auto* slider = o->AddComponent<Slider>();
  auto* rec = o->AddComponent<Recorder>();
  slider->onValueChanged = {"Recorder.Volume"};  // no argument written: the slider's value
  std::vector<float> reported;
  slider->ValueChanged.Add([&](float v) { reported.push_back(v); });

  // The value is the distance from the left edge over the width: (500 - 400) / 400 = 0.25, and 700
  // gives 0.75. At 950 it would be 1.375, so it is clamped to 1.
  Input::InjectPointerDown(1, {500, 300});  // a quarter along
  Frames();
  EXPECT_FLOAT_EQ(slider->value, 0.25f);
  Input::InjectPointerMove(1, {700, 310});
  Frames();
  EXPECT_FLOAT_EQ(slider->value, 0.75f);
  Input::InjectPointerMove(1, {950, 300});  // beyond the end: clamped
  // The last move and the lift share a frame. The final position still counts, and it is reported
  // once, so the list ends with three values.
  Input::InjectPointerUp(1, {950, 300});
  Frames();
  EXPECT_FLOAT_EQ(slider->value, 1.0f);
  EXPECT_EQ(reported, (std::vector<float>{0.25f, 0.75f, 1.0f}));
  EXPECT_EQ(rec->calls.back(), "Volume:1.000000");
  EXPECT_EQ(EventSystem::currentSelectedGameObject(), o);

  // Sets a value without reporting it, then locks the slider. The tap at 700 would otherwise give
  // 0.75; the unchanged count of 3 covers both the silent set and the ignored tap.
  slider->SetValueWithoutNotify(0.1f);
  slider->interactable = false;
  Tap({700, 300});
  EXPECT_FLOAT_EQ(slider->value, 0.1f);
  EXPECT_EQ(reported.size(), 3u);
}

TEST_F(ControlsTest, ADragAreaReportsPixelMovementPerFrameAndTheEndOfTheDrag) {
  GameObject* canvas = MakeCanvas();
  GameObject* panel = world.CreateObject("CameraPanel", &canvas->transform());
  // Stretched over the canvas, so the pointer positions below all land on the panel.
  panel->AddComponent<RectTransform>()->SetStretched();
  auto* drag = panel->AddComponent<DragArea>();
  auto* rec = panel->AddComponent<Recorder>();
  drag->onDrag = {"Recorder.OnDrag"};
  drag->onEndDrag = {"Recorder.OnEndDrag"};
  std::vector<glm::vec2> deltas;
  int began = 0, ended = 0;
  drag->BeganDrag.Add([&](const PointerEventData&) { ++began; });
  drag->Dragged.Add([&](const PointerEventData& ev) { deltas.push_back(ev.delta); });
  drag->EndedDrag.Add([&](const PointerEventData&) { ++ended; });

  // A press alone does not begin a drag; dragging turns true only once the pointer has moved.
  Input::InjectPointerDown(4, {600, 400});
  Frames();
  EXPECT_FALSE(drag->dragging);
  Input::InjectPointerMove(4, {610, 400});  // two moves in one frame: one drag event
  Input::InjectPointerMove(4, {640, 380});
  Frames();
  EXPECT_TRUE(drag->dragging);
  // Measured from the press to the last position of the frame: 640 - 600 = 40 across, and 400 -
  // 380 = 20 with y flipped. The stop at 610 leaves no trace.
  EXPECT_EQ(drag->delta, glm::vec2(40, 20));  // +y up: the finger went up 20 px
  Frames();                                   // the finger rests
  // A resting finger resets delta to zero but sends no Dragged event, which is why deltas holds
  // only two entries at the end.
  EXPECT_EQ(drag->delta, glm::vec2(0, 0));
  Input::InjectPointerMove(4, {540, 430});
  Frames();
  // Lifted where it already was, so the end of the drag adds no further movement event.
  Input::InjectPointerUp(4, {540, 430});
  Frames();
  EXPECT_EQ(deltas, (std::vector<glm::vec2>{{40, 20}, {-100, -50}}));
  EXPECT_EQ(began, 1);
  EXPECT_EQ(ended, 1);
  EXPECT_FALSE(drag->dragging);
  EXPECT_EQ(rec->calls, (std::vector<std::string>{"OnDrag", "OnDrag", "OnEndDrag"}));
}

TEST_F(ControlsTest, OneFingerOnTheJoystickAndAnotherDraggingTheCameraBothWork) {
  GameObject* canvas = MakeCanvas();
  GameObject* panel = world.CreateObject("CameraPanel", &canvas->transform());
  panel->AddComponent<RectTransform>()->SetStretched();
  auto* drag = panel->AddComponent<DragArea>();
  // The stick, drawn after the panel (on top of it), bottom-left: centre (200, 520), radius 100.
  GameObject* stickObj = MakeRect("Stick", canvas, {0, 0}, {200, 520}, {200, 200});
  auto* stick = stickObj->AddComponent<Joystick>();
  glm::vec2 dragged(0);
  drag->Dragged.Add([&](const PointerEventData& ev) { dragged += ev.delta; });

  // Each pointer id stays with the control it went down on, so the two fingers can move in the
  // same frames without mixing.
  Input::InjectPointerDown(1, {200, 520});  // thumb on the stick
  Input::InjectPointerDown(2, {900, 300});  // finger on the camera panel
  Frames();
  // After four steps the thumb is at x = 280, 80 px from the centre, and 80 / 100 gives 0.8. The
  // other finger has moved 4 * 10 = 40 px, and none of the thumb's 80 may leak into dragged.
  for (int i = 1; i <= 4; ++i) {
    Input::InjectPointerMove(1,
                             {200 + 20.0f * i, 520});  // push right, to half the radius... and on
    Input::InjectPointerMove(2, {900 + 10.0f * i, 300});
    Frames();
  }
  EXPECT_NEAR(stick->Horizontal(), 0.8f, 1e-5f);
  EXPECT_NEAR(stick->Vertical(), 0.0f, 1e-5f);
  EXPECT_NEAR(Input::GetAxis("Horizontal"), 0.8f, 1e-5f);
  EXPECT_EQ(dragged, glm::vec2(40, 0));
  EXPECT_TRUE(drag->dragging);
  // Lifting the thumb recentres the stick and clears its axis, but must not end the drag held by
  // pointer 2.
  Input::InjectPointerUp(1, {280, 520});
  Frames();
  EXPECT_EQ(stick->Direction(), glm::vec2(0));
  EXPECT_EQ(Input::GetAxis("Horizontal"), 0.0f);
  EXPECT_TRUE(drag->dragging);  // the camera finger is still down
}

TEST_F(ControlsTest, TheJoystickReadsUpAsPositiveCapsAtOneAndHasADeadZone) {
  GameObject* canvas = MakeCanvas();
  GameObject* o = MakeRect("Stick", canvas, {0, 0}, {200, 520}, {200, 200});
  auto* stick = o->AddComponent<Joystick>();
  // A fraction of the radius, not pixels: the finger at x = 215 is 15 px out, or 0.15, which is
  // under 0.2 and reads as zero.
  stick->deadZone = 0.2f;
  struct Case {
    glm::vec2 finger;
    glm::vec2 value;
  } cases[] = {
      {{200, 420}, {0, 1}},        // up by one radius
      {{200, 220}, {0, 1}},        // far beyond: capped
      {{100, 520}, {-1, 0}},       // left
      {{215, 520}, {0, 0}},        // inside the dead zone
      {{260, 440}, {0.6f, 0.8f}},  // a diagonal
  };
  // Offsets are divided by the radius of 100 and y is flipped: (260, 440) is 60 right and 80 up,
  // giving (0.6, 0.8). At (200, 220) the offset is 3 radii, capped to 1.
  for (const Case& c : cases) {
    // The press must start on the stick, since (200, 220) lies outside its rect, which spans y 420
    // to 620.
    Input::InjectPointerDown(1, {200, 520});  // down on the stick's centre, then the thumb moves
    Input::InjectPointerMove(1, c.finger);
    Frames();
    EXPECT_NEAR(stick->Horizontal(), c.value.x, 1e-5f) << c.finger.x << "," << c.finger.y;
    EXPECT_NEAR(stick->Vertical(), c.value.y, 1e-5f) << c.finger.x << "," << c.finger.y;
    // Lift and run a frame, so that the next row begins with a new press on a centred stick.
    Input::InjectPointerUp(1, c.finger);
    Frames();
  }
}

TEST_F(ControlsTest, KeysFeedTheAxesTheStickAndTheButtons) {
  GameObject* canvas = MakeCanvas();
  auto* stick = MakeRect("Stick", canvas, {0, 0}, {200, 520}, {200, 200})->AddComponent<Joystick>();
  // A letter key and an arrow key together: D drives Horizontal and Up drives Vertical.
  Input::InjectKey("D", true);
  Input::InjectKey("Up", true);
  Input::InjectKey("space", true);
  Frames();
  EXPECT_EQ(Input::GetAxis("Horizontal"), 1.0f);
  EXPECT_EQ(Input::GetAxis("Vertical"), 1.0f);
  // Each axis reads a full 1, but the stick shows the direction capped to length 1, so each part
  // is about 0.707.
  EXPECT_NEAR(stick->Horizontal(), std::sqrt(0.5f), 1e-5f);  // a diagonal of length 1 on the stick
  EXPECT_TRUE(Input::GetButtonDown("Jump"));
  Frames();
  EXPECT_FALSE(Input::GetButtonDown("Jump"));
  EXPECT_TRUE(Input::GetButton("Jump"));
  // D goes up in the same frame as A goes down, and Horizontal must jump from 1 to -1 at once,
  // with no easing between.
  Input::InjectKey("D", false);
  Input::InjectKey("Up", false);
  Input::InjectKey("A", true);
  Input::InjectKey("c", true);
  Frames();
  EXPECT_EQ(Input::GetAxis("Horizontal"), -1.0f);
  EXPECT_EQ(Input::GetAxis("Vertical"), 0.0f);
  EXPECT_EQ(stick->Direction(), glm::vec2(-1, 0));
  // Injected as "c" and read as "C": the case of the letter must not matter.
  EXPECT_TRUE(Input::GetKey("C"));
  EXPECT_TRUE(Input::GetButton("Crouch"));
}

}  // namespace
}  // namespace iron::ui::testing
