// A HUD built from a scene file through the real loader: fields, enums, listener lists with
// object paths, and a template copy whose listener targets follow the copy.
#include "engine/core/log.h"
#include "engine/data/scene_loader.h"
#include "tests/ui/ui_fixture.h"

namespace iron::ui::testing {
namespace {

// Loads this HUD through BuildScene, runs frames so that it is laid out and its listeners are
// checked, then taps buttons and compares the calls kept by each Recorder. Listener entries pair
// by position with onClickTargets, and the text after a colon is the argument. The popup's target
// is the template's root name, "Popup", though its instance is called "Popup 1", so the link must
// follow the object and not its final name. The last test builds its button in code to give it
// broken entries.
constexpr const char* kHud = R"({
  "objects": [
    { "name": "GameHud", "components": [ { "type": "Recorder" } ] },
    { "name": "Canvas",
      "components": [ { "type": "Canvas", "referenceResolution": [1280, 720], "matchWidthOrHeight": 1 } ],
      "children": [
        { "name": "Pause",
          "components": [
            { "type": "RectTransform", "anchorMin": [1, 0], "anchorMax": [1, 0], "pivot": [1, 0],
              "anchoredPosition": [-20, 20], "sizeDelta": [80, 80] },
            { "type": "Image", "color": "#203040", "cornerRadius": 16 },
            { "type": "Button", "onClick": ["Recorder.Ping", "Recorder.Level:2"],
              "onClickTargets": ["GameHud", "GameHud"] } ] },
        { "name": "Health",
          "components": [
            { "type": "RectTransform", "anchorMin": [0, 0], "anchorMax": [0, 0], "pivot": [0, 0],
              "anchoredPosition": [20, 20], "sizeDelta": [300, 24] },
            { "type": "Image", "fillMethod": "Horizontal", "fillAmount": 0.75, "color": [0.2, 0.9, 0.3] } ] },
        { "name": "Kills",
          "components": [
            { "type": "RectTransform", "anchorMin": [0.5, 0], "anchorMax": [0.5, 0], "sizeDelta": [300, 50],
              "anchoredPosition": [0, 40] },
            { "type": "Text", "text": "0 / 3", "fontSize": 28, "alignment": "MiddleCenter", "color": "#ffffff" } ] },
        { "name": "Stick",
          "components": [
            { "type": "RectTransform", "anchorMin": [0, 1], "anchorMax": [0, 1], "anchoredPosition": [160, -160],
              "sizeDelta": [200, 200] },
            { "type": "Joystick", "deadZone": 0.05, "axisOptions": "Both" } ] },
        { "template": "Popup", "name": "Popup 1" }
      ] }
  ],
  "templates": {
    "Popup": { "name": "Popup",
      "components": [ { "type": "Recorder" } ],
      "children": [
        { "name": "Ok",
          "components": [
            { "type": "RectTransform", "sizeDelta": [120, 60] },
            { "type": "Image" },
            { "type": "Button", "onClick": ["Recorder.Say:ok"], "onClickTargets": ["Popup"] } ] } ] }
  }
})";

using SceneTest = UiTest;

TEST_F(SceneTest, AHudFromAFileLaysOutAndCallsItsListeners) {
  LoadError err;
  ASSERT_TRUE(BuildScene(world, "hud.json", kHud, &err)) << err.message;
  Frames();
  GameObject* pause = world.FindByPath("Canvas/Pause");
  ASSERT_NE(pause, nullptr);
  const Rect r = RectOf(pause);
  // Anchor and pivot are both at the top right, so the right edge is at 1280 - 20 and the left
  // edge 80 further in, at 1180. The canvas matches height, 720 / 720, so the scale is 1.
  EXPECT_NEAR(r.x, 1280 - 20 - 80, 1e-3f);
  EXPECT_NEAR(r.y, 20, 1e-3f);
  EXPECT_EQ(world.FindByPath("Canvas/Health")->GetComponent<Image>()->fillMethod,
            FillMethod::Horizontal);
  EXPECT_EQ(world.FindByPath("Canvas/Kills")->GetComponent<Text>()->text, "0 / 3");
  EXPECT_NEAR(world.FindByPath("Canvas/Stick")->GetComponent<Joystick>()->deadZone, 0.05f, 1e-6f);

  Tap(r.center());
  auto* hud = world.FindByPath("GameHud")->GetComponent<Recorder>();
  // Comparing the whole list checks the order of the calls and that one tap fires each listener
  // once. The 2 arrives as an int parsed from the entry's text.
  EXPECT_EQ(hud->calls, (std::vector<std::string>{"Ping", "Level:2"}));
}

TEST_F(SceneTest, ACopiedPopupCallsItsOwnCopy) {
  LoadError err;
  ASSERT_TRUE(BuildScene(world, "hud.json", kHud, &err)) << err.message;
  GameObject* popup = world.FindByPath("Canvas/Popup 1");  // an instance of the scene's template
  ASSERT_NE(popup, nullptr);
  // The copy goes under the same parent as the original, so both are laid out by the same canvas.
  GameObject* copy = Instantiate(*popup, &popup->transform().parent()->gameObject().transform());
  // A name of its own lets FindByPath tell the copy from the original.
  copy->SetName("Popup 2");
  // With both active, the two Ok buttons would overlap and only the top one could take the tap.
  popup->SetActive(false);  // the copy sits at the same place
  Frames();
  Tap(RectOf(world.FindByPath("Canvas/Popup 2/Ok")).center());
  EXPECT_EQ(copy->GetComponent<Recorder>()->calls, std::vector<std::string>{"Say:ok"});
  // A listener still bound to the original would have recorded its call here, even though that
  // popup is inactive.
  EXPECT_TRUE(popup->GetComponent<Recorder>()->calls.empty());
  // The roles are swapped to show that copying left the original's own link intact.
  popup->SetActive(true);
  copy->SetActive(false);
  Frames();
  Tap(RectOf(world.FindByPath("Canvas/Popup 1/Ok")).center());
  // A single entry also shows that the earlier tap on the copy added nothing here.
  EXPECT_EQ(popup->GetComponent<Recorder>()->calls, std::vector<std::string>{"Say:ok"});
}

TEST_F(SceneTest, AListenerThatNamesNothingIsReportedAndSkipped) {
  GameObject* canvas = MakeCanvas();
  Button* b = MakeButton("Broken", canvas, {200, 200});
  auto* rec = b->gameObject().AddComponent<Recorder>();
  // Three entries fail in different ways: an unknown type, an unknown operation and an argument
  // that is not a number. The good one comes last, so it runs only if the others are skipped
  // without ending the list. No targets are given, and the call lands on the Recorder of the
  // button's own object.
  b->onClick = {"NoSuchType.Ping", "Recorder.NoSuchOp", "Recorder.Level:abc", "Recorder.Ping"};
  // Must exist before the first frame, since that is when the reports are logged.
  LogCapture log;
  Frames();  // the start step checks the lists
  // Counts log entries by the button's name, so each report has to say which object holds the bad
  // listener.
  EXPECT_EQ(log.Count("Broken"), 3);
  Tap({200, 200});
  EXPECT_EQ(rec->calls, std::vector<std::string>{"Ping"});
  EXPECT_EQ(log.Count("Broken"), 3);  // reported once
}

}  // namespace
}  // namespace iron::ui::testing
