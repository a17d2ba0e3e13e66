// The scenario commands of the UI and input modules, run as the scenario runner runs them.
#include "engine/core/commands.h"

#include <functional>
#include <tuple>

#include "tests/ui/ui_fixture.h"

namespace iron::ui::testing {
namespace {

// These tests build a small UI tree in a real World, run scenario commands by name and check three
// things: the returned CommandResult, the text left in the command's context, and the effect on
// controls and input axes. Run is the path every command takes here: it looks the name up, builds
// a fresh context and calls the function. The context stays in ctx_ so that a test can read
// expected, actual or message afterwards, but the next Run replaces it, so read it first. Frames
// pass when a test calls Frames or when a command uses the callback in its context.
class CommandsTest : public UiTest {
 protected:
  // Runs `name args...` (or `expect name args...` when `check`) like the runner does.
  CommandResult Run(const std::string& name, std::vector<std::string> args, bool check = false) {
    // Actions and checks are looked up separately, so the same name without `check` may not be
    // found.
    const CommandFn* fn = check ? Commands::FindCheck(name) : Commands::Find(name);
    EXPECT_NE(fn, nullptr) << name;
    // An unknown name has already failed the test above, even where ScriptError is the expected
    // result. Returning here leaves ctx_ holding the context of the earlier call.
    if (!fn) return CommandResult::ScriptError;
    ctx_ = std::make_unique<CommandContext>(
        CommandContext{world, std::move(args), [this](int n) { Frames(n); }, {}, {}, {}});
    return (*fn)(*ctx_);
  }
  std::unique_ptr<CommandContext> ctx_;
};

TEST_F(CommandsTest, ClickPressReleaseAndDragWorkOnObjectsNamedByPath) {
  GameObject* canvas = MakeCanvas("Canvas");
  Button* pause = MakeButton("Pause", canvas, {1200, 60});
  auto* rec = world.CreateObject("Hud")->AddComponent<Recorder>();
  // The string is the component's name and an operation name. It must match the spelling
  // registered for Recorder in layout_test.cpp, as must "OnFireRelse" below.
  pause->AddClickListener(&rec->gameObject(), "Recorder.Ping");
  Button* fire = MakeButton("Fire", canvas, {1100, 600});
  fire->onPress = {"Recorder.OnFirePressed"};
  fire->onPressTargets = {Ref<GameObject>(&rec->gameObject())};
  fire->onRelease = {"Recorder.OnFireRelse"};
  fire->onReleaseTargets = {Ref<GameObject>(&rec->gameObject())};
  GameObject* panel = world.CreateObject("CameraPanel", &canvas->transform());
  panel->AddComponent<RectTransform>()->SetAnchored({0.5f, 0.5f}, {0, 0}, {400, 400});
  auto* drag = panel->AddComponent<DragArea>();
  // Summing the deltas makes the result independent of how many events the movement is split into,
  // and the counter shows that the drag ends exactly once.
  glm::vec2 total(0);
  int ends = 0;
  drag->Dragged.Add([&](const PointerEventData& ev) { total += ev.delta; });
  drag->EndedDrag.Add([&](const PointerEventData&) { ++ends; });

  EXPECT_EQ(Run("click", {"Canvas/Pause"}), CommandResult::Ok);
  EXPECT_EQ(rec->calls, std::vector<std::string>{"Ping"});

  // Press and release are separate commands with separate contexts, so the held state has to
  // survive between them outside the context.
  EXPECT_EQ(Run("press", {"Canvas/Fire"}), CommandResult::Ok);
  EXPECT_TRUE(fire->isPressed());
  EXPECT_EQ(Run("release", {"Canvas/Fire"}), CommandResult::Ok);
  // The recorder is never cleared, so the earlier Ping stays first and the list also proves the
  // order of press and release.
  EXPECT_EQ(rec->calls, (std::vector<std::string>{"Ping", "OnFirePressed", "OnFireRelse"}));

  EXPECT_EQ(Run("drag", {"Canvas/CameraPanel", "100", "50", "4"}), CommandResult::Ok);
  EXPECT_EQ(total, glm::vec2(100, 50));  // DY up is positive, as the drag events report it
  EXPECT_EQ(ends, 1);
}

TEST_F(CommandsTest, ChecksOfInteractableAndFill) {
  GameObject* canvas = MakeCanvas("Canvas");
  Button* jump = MakeButton("Jump", canvas, {100, 100});
  auto* bar = MakeRect("Health", canvas, {0, 0}, {300, 30}, {200, 20})->AddComponent<Image>();
  bar->fillMethod = FillMethod::Horizontal;
  // This is 0.005 short of full: too far for the check's default tolerance, but within the 0.01
  // passed as the third argument in the last check.
  bar->fillAmount = 0.995f;
  jump->interactable = false;

  EXPECT_EQ(Run("interactable", {"Canvas/Jump", "false"}, true), CommandResult::Ok);
  EXPECT_EQ(Run("interactable", {"Canvas/Jump", "true"}, true), CommandResult::CheckFailed);
  EXPECT_EQ(ctx_->expected, "true");
  EXPECT_EQ(ctx_->actual, "false");
  EXPECT_EQ(Run("fill", {"Canvas/Health", "0.995"}, true), CommandResult::Ok);
  EXPECT_EQ(Run("fill", {"Canvas/Health", "1"}, true), CommandResult::CheckFailed);
  EXPECT_EQ(Run("fill", {"Canvas/Health", "1", "0.01"}, true), CommandResult::Ok);
}

// ScriptError means that the command could not be carried out as written, unlike CheckFailed,
// where a valid check found another value. Each row must also leave a message.
TEST_F(CommandsTest, BadArgumentsAndPathsAreScriptErrors) {
  GameObject* canvas = MakeCanvas("Canvas");
  MakeButton("Shown", canvas, {100, 100});
  // This object exists at its path but is inactive, which sets its row apart from the one with an
  // unknown path.
  MakeButton("Off", canvas, {300, 100})->gameObject().SetActive(false);
  struct Case {
    std::string name;
    std::vector<std::string> args;
    bool check;
  } cases[] = {
      {"click", {"Canvas/Nothing"}, false},
      {"click", {"Canvas/Off"}, false},  // not shown: a player could not touch it
      {"click", {}, false},
      {"release", {"Canvas/Shown"}, false},  // never pressed
      {"drag", {"Canvas/Shown", "ten", "0"}, false},
      {"drag", {"Canvas/Shown", "10", "0", "0"}, false},
      {"stick", {"2", "0"}, false},
      {"stick", {"0.5"}, false},
      {"key", {"NoSuchKey", "down"}, false},
      {"key", {"A", "sideways"}, false},
      {"interactable", {"Canvas", "true"}, true},  // no button there
      {"fill", {"Canvas/Shown", "x"}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Run(c.name, c.args, c.check), CommandResult::ScriptError) << c.name;
    EXPECT_FALSE(ctx_->message.empty()) << c.name;
  }
}

// `expect layout` on a small screen: a backdrop, a camera panel under everything, a bar with its
// caption and two labelled buttons; each case spoils one thing (or none).
TEST_F(CommandsTest, LayoutCheckFindsWhatLeavesTheScreenOverlapsOrCrampsItsText) {
  struct Case {
    const char* what;
    // Changes one thing in the finished tree. For example, Fire is 100 wide, so centred at x 1240
    // it reaches 1290 on a 1280 screen; the bar starts at x 50, so a left inset of 60 cuts into
    // it.
    std::function<void(GameObject* canvas)> spoil;
    bool holds;
    const char* names;  // in the fault
  } cases[] = {
      {"as laid out", [](GameObject*) {}, true, ""},
      {"a button half off the right edge",
       [](GameObject* c) { c->transform().Find("Panel/Fire")->gameObject().GetComponent<RectTransform>()->anchoredPosition = {1240, 600}; },
       false, "Panel/Fire"},
      {"a button over the bar",
       [](GameObject* c) { c->transform().Find("Panel/Pause")->gameObject().GetComponent<RectTransform>()->anchoredPosition = {300, 60}; },
       false, "overlaps"},
      {"a caption wider than its bar",
       [](GameObject* c) { c->transform().Find("Panel/Bar/Caption")->gameObject().GetComponent<Text>()->text = "ARMOUR ARMOUR ARMOUR ARMOUR ARMOUR"; },
       false, "Panel/Bar/Caption"},
      {"a caption that touches the edge of its button",
       [](GameObject* c) { c->transform().Find("Panel/Fire")->gameObject().GetComponent<RectTransform>()->sizeDelta = {56, 60}; },
       false, "too near the edge"},
      {"a notch over the bar", [](GameObject*) { SetSafeAreaInsets({60, 0, 0, 0}); }, false, "safe area"},
  };
  GameObject* last = nullptr;
  int n = 0;
  std::string name;
  for (const Case& c : cases) {
    // Earlier canvases stay in the world, so the previous one is switched off to keep it out of
    // this case's layout.
    if (last) last->SetActive(false);
    SetSafeAreaInsets({});
    // A new name for each case keeps the path from matching an earlier canvas. It is declared
    // outside the loop because the last check reuses it.
    name = "Canvas" + std::to_string(n++);
    GameObject* canvas = last = MakeCanvas(name.c_str());
    GameObject* panel = world.CreateObject("Panel", &canvas->transform());
    panel->AddComponent<RectTransform>()->SetStretched();
    panel->AddComponent<Image>();  // a backdrop over the whole screen
    // Created before the bar and buttons so that it lies beneath them. It covers the whole panel,
    // and the unspoilt case requires that this does not count as an overlap.
    GameObject* camera = world.CreateObject("Camera", &panel->transform());
    camera->AddComponent<RectTransform>()->SetStretched();
    camera->AddComponent<DragArea>();
    GameObject* bar = MakeRect("Bar", panel, {0, 0}, {200, 60}, {300, 30});
    bar->AddComponent<Image>();
    GameObject* caption = world.CreateObject("Caption", &bar->transform());
    caption->AddComponent<RectTransform>()->SetStretched();
    auto* t = caption->AddComponent<Text>();
    t->text = "ARMOUR";
    t->fontSize = 15;
    // Only the first element names std::tuple; the list takes its type from it and the second
    // braces convert to it.
    for (auto [button, at, text] : {std::tuple{"Fire", glm::vec2(1100, 600), "FIRE"}, {"Pause", glm::vec2(1200, 60), "II"}}) {
      Button* b = MakeButton(button, panel, at, {100, 60});
      GameObject* label = world.CreateObject("Label", &b->transform());
      label->AddComponent<RectTransform>()->SetStretched();
      label->AddComponent<Text>()->text = text;
    }
    // The change comes before the frame, so a layout has run with it in place when the check
    // starts.
    c.spoil(canvas);
    Frames();
    const CommandResult r = Run("layout", {name + "/Panel"}, true);
    // The comparison below only tells Ok from not Ok, so a ScriptError would look like an expected
    // fault there.
    if (r != CommandResult::Ok && r != CommandResult::CheckFailed) {
      ADD_FAILURE() << c.what << ": " << ctx_->message;
    }
    EXPECT_EQ(r == CommandResult::Ok, c.holds) << c.what << ": " << ctx_->actual;
    if (!c.holds) {
      EXPECT_NE(ctx_->actual.find(c.names), std::string::npos) << c.what << ": " << ctx_->actual;
    }
  }
  // The last case leaves an inset set outside the fixture's World, so it is cleared here.
  SetSafeAreaInsets({});
  EXPECT_EQ(Run("layout", {name + "/Nothing"}, true), CommandResult::ScriptError);
}

TEST_F(CommandsTest, CentredCheckComparesTheCentresOfTwoRects) {
  GameObject* canvas = MakeCanvas("Canvas");
  MakeRect("Slot", canvas, {0, 0}, {100, 100}, {30, 30});
  // The centre is 8 below the slot's and the size differs by 2. A tolerance of exactly 8 passes,
  // so the limit is inclusive and size plays no part.
  MakeRect("Star", canvas, {0, 0}, {100, 108}, {32, 32});
  EXPECT_EQ(Run("centred", {"Canvas/Star", "Canvas/Slot"}, true), CommandResult::CheckFailed);
  EXPECT_EQ(ctx_->actual, "100,108");
  EXPECT_EQ(Run("centred", {"Canvas/Star", "Canvas/Slot", "8"}, true), CommandResult::Ok);
  EXPECT_EQ(Run("centred", {"Canvas/Star"}, true), CommandResult::ScriptError);
}

TEST_F(CommandsTest, StickAndKeyDriveTheAxesFromTheNextFrame) {
  GameObject* canvas = MakeCanvas("Canvas");
  auto* stick = MakeRect("Stick", canvas, {0, 0}, {200, 520}, {200, 200})->AddComponent<Joystick>();
  EXPECT_EQ(Run("stick", {"0.5", "-1"}), CommandResult::Ok);
  Frames();
  EXPECT_EQ(Input::GetAxis("Horizontal"), 0.5f);
  EXPECT_EQ(Input::GetAxis("Vertical"), -1.0f);
  // The input (0.5, -1) is about 1.118 long. The axes report it unchanged, while the stick's
  // direction is limited to length 1.
  EXPECT_NEAR(glm::length(stick->Direction()), 1.0f, 1e-5f);  // the on-screen stick shows it
  // Centring the stick and pressing the key both happen before one frame, which must apply both.
  EXPECT_EQ(Run("stick", {"0", "0"}), CommandResult::Ok);
  EXPECT_EQ(Run("key", {"space", "down"}), CommandResult::Ok);
  Frames();
  EXPECT_EQ(Input::GetAxis("Vertical"), 0.0f);
  EXPECT_TRUE(Input::GetButtonDown("Jump"));
  // The down and up edges are each read right after the frame that follows their command.
  EXPECT_EQ(Run("key", {"space", "up"}), CommandResult::Ok);
  Frames();
  EXPECT_TRUE(Input::GetButtonUp("Jump"));
}

}  // namespace
}  // namespace iron::ui::testing
