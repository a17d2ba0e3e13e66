// Every rule of the component life cycle, recorded call by call.
#include <gtest/gtest.h>

#include "tests/core/recorder.h"

namespace iron::test {
namespace {

// Builds objects with Recorder components, drives a World through frames, activation changes,
// destruction and unloads, and checks which calls arrive and in what order. Each journal entry is
// a label, a dot and the call's name. The label comes from Recorder::NextLabel() at the moment a
// component is made, so it has to be set before AddComponent. The journal is one static list
// shared by the worlds and tests here; tests clear it partway to look at a single phase.
IRON_REGISTER(Recorder) { t.Field<&Recorder::label>("label"); }

using V = std::vector<std::string>;
constexpr float kFrame = 1.0f / 60.0f;

struct LifecycleTest : ::testing::Test {
  void SetUp() override {
    Journal().clear();
    Recorder::NextLabel() = "?";
  }
  // Destroyed after the test body, so its teardown entries still land in the journal and are
  // dropped by the next SetUp.
  World world;
  // The active flag is set before the component is added, because adding to an active object
  // outside a load runs Create and Enable at once. The object owns the returned component.
  Recorder* Make(const std::string& label, Transform* parent = nullptr, bool active = true) {
    GameObject* o = world.CreateObject(label, parent);
    o->SetActive(active);
    Recorder::NextLabel() = label;
    return o->AddComponent<Recorder>();
  }
  // Builds objects the way a scene load does: all in place, then the life cycle starts.
  void Load(const std::function<void()>& build) {
    world.BeginLoading();
    build();
    world.ActivateLoaded();
  }
};

TEST_F(LifecycleTest, LoadedSceneRunsEveryCreateAndEnableBeforeAnyStart) {
  Load([&] {
    Recorder* a = Make("A");
    Make("C", &a->transform());
    Make("B", nullptr, false);
    a->label = "A";
  });
  EXPECT_EQ(Journal(), (V{"A.Create", "A.Enable", "C.Create", "C.Enable"}));
  world.Frame(kFrame);
  EXPECT_EQ(Only("A."), (V{"A.Create", "A.Enable", "A.Start", "A.Update", "A.Late"}));
  EXPECT_TRUE(Only("B.").empty()) << "an inactive object gets no calls";
  const V& j = Journal();
  // Entries 0 to 3 are the creates and enables of A and C, so 4 and 5 are the first two of the
  // frame.
  EXPECT_EQ(j[4], "A.Start");
  EXPECT_EQ(j[5], "C.Start") << "all starts before the first frame step";
}

TEST_F(LifecycleTest, InactiveObjectIsCreatedWhenFirstActivated) {
  Recorder* b = nullptr;
  // The label is stored when the component is made, so a Create that comes only with the later
  // SetActive still reads "B".
  Load([&] { b = Make("B", nullptr, false); });
  world.Frame(kFrame);
  EXPECT_TRUE(Journal().empty());
  b->gameObject().SetActive(true);
  EXPECT_EQ(Journal(), (V{"B.Create", "B.Enable"}));
  world.Frame(kFrame);
  EXPECT_EQ(Only("B."), (V{"B.Create", "B.Enable", "B.Start", "B.Update", "B.Late"}));
}

TEST_F(LifecycleTest, StartRunsOnceAndFrameStepsEveryFrame) {
  Recorder* a = Make("A");
  for (int i = 0; i < 3; ++i) world.Frame(kFrame);
  V updates = Only("A.");
  EXPECT_EQ(std::count(updates.begin(), updates.end(), "A.Start"), 1);
  EXPECT_EQ(std::count(updates.begin(), updates.end(), "A.Update"), 3);
  EXPECT_EQ(std::count(updates.begin(), updates.end(), "A.Late"), 3);
  (void)a;
}

TEST_F(LifecycleTest, LateStepsFollowAllFrameSteps) {
  Make("A");
  Make("B");
  world.Frame(kFrame);
  // The first frame also leaves Create, Enable and Start entries; dropping them lets one plain
  // frame be compared in full.
  Journal().clear();
  world.Frame(kFrame);
  EXPECT_EQ(Journal(), (V{"A.Update", "B.Update", "A.Late", "B.Late"}));
}

TEST_F(LifecycleTest, FixedStepsFollowAccumulatedGameTime) {
  struct Case {
    float timeScale;
    int frames;
    float frameTime;  // [s]
    int expectedFixed;
  };
  // 0.02 s fixed steps; 60 frames of 1/60 s are 1 s of real time. A 2 s hitch (a loading stall,
  // the app coming back from the background) hands the fixed steps only maximumDeltaTime (0.1 s):
  // five steps, not a hundred in one frame that would make the next frame late in turn.
  for (const Case c : {Case{1.0f, 60, kFrame, 50}, Case{0.5f, 60, kFrame, 25}, Case{0.0f, 60, kFrame, 0},
                       Case{1.0f, 1, 2.0f, 5}}) {
    // A fresh world for each case starts the clock and the fixed-step remainder from zero.
    World w;
    Journal().clear();
    GameObject* o = w.CreateObject("F");
    Recorder::NextLabel() = "F";
    // Off by default, since a 1/60 s frame is shorter than a 0.02 s step and some frames would
    // have no Fixed entry.
    o->AddComponent<Recorder>()->recordFixed = true;
    w.clock().timeScale = c.timeScale;
    for (int i = 0; i < c.frames; ++i) w.Frame(c.frameTime);
    V j = Only("F.Fixed");
    // At half speed, 60 frames give 0.5 s of game time, and 0.5 / 0.02 = 25 steps. One step of
    // slack covers float sums that end just beside a step boundary.
    EXPECT_NEAR(static_cast<int>(j.size()), c.expectedFixed, 1) << "time scale " << c.timeScale;
    // The clock takes the whole hitch: the last case expects 2 s here although only 0.1 s reached
    // the fixed steps.
    EXPECT_NEAR(w.clock().time, c.timeScale * c.frames * c.frameTime, 1e-4);
  }
}

TEST_F(LifecycleTest, CopyMadeDuringAFrameIsCreatedAtOnceAndStartsBeforeItsNextFrameStep) {
  Recorder* spawner = Make("S");
  GameObject* tpl = world.CreateTemplateObject("T", false);
  Recorder::NextLabel() = "T";
  tpl->AddComponent<Recorder>();
  bool spawned = false;
  spawner->onUpdate = [&](Recorder&) {
    // The callback runs every frame; without this flag the second frame would make another copy
    // and change the expected list.
    if (spawned) return;
    spawned = true;
    world.Instantiate(*tpl);
    // This marker shows that the copy's Create and Enable ran inside Instantiate, not later in the
    // frame.
    Journal().push_back("after Instantiate");
  };
  world.Frame(kFrame);
  EXPECT_EQ(Journal(), (V{"S.Create", "S.Enable", "S.Start", "S.Update", "T.Create", "T.Enable",
                          "after Instantiate", "S.Late"}))
      << "the copy gets no frame step in the frame it was made, and no late step before it starts";
  Journal().clear();
  world.Frame(kFrame);
  EXPECT_EQ(Journal(), (V{"T.Start", "S.Update", "T.Update", "S.Late", "T.Late"}));
}

TEST_F(LifecycleTest, DeactivationDisablesChildrenAndReactivationDoesNotCreateAgain) {
  Recorder* p = Make("P");
  Make("K", &p->transform());
  world.Frame(kFrame);
  Journal().clear();
  p->gameObject().SetActive(false);
  EXPECT_EQ(Journal(), (V{"P.Disable", "K.Disable"}));
  // K's own flag was never changed; it is inactive only through its parent.
  EXPECT_FALSE(world.FindByPath("P/K")->activeInHierarchy());
  world.Frame(kFrame);
  EXPECT_EQ(Journal().size(), 2u) << "no frame steps while inactive";
  p->gameObject().SetActive(true);
  world.Frame(kFrame);
  // The journal was not cleared in between, so the full list also shows that neither Create nor
  // Start came a second time.
  EXPECT_EQ(Journal(), (V{"P.Disable", "K.Disable", "P.Enable", "K.Enable", "P.Update", "K.Update", "P.Late",
                          "K.Late"}));
}

TEST_F(LifecycleTest, DisabledComponentGetsNoStepsAndStartsWhenEnabled) {
  Recorder* r = Make("D");
  r->SetEnabled(false);
  world.Frame(kFrame);
  // Enable was already written by Make, before the switch-off. Start was still waiting then, and
  // is held back rather than lost.
  EXPECT_EQ(Journal(), (V{"D.Create", "D.Enable", "D.Disable"}));
  Journal().clear();
  r->SetEnabled(true);
  world.Frame(kFrame);
  EXPECT_EQ(Journal(), (V{"D.Enable", "D.Start", "D.Update", "D.Late"}));
}

TEST_F(LifecycleTest, DestructionTakesEffectAtTheEndOfTheFrame) {
  Recorder* a = Make("A");
  Recorder* k = Make("K", &a->transform());
  // The Refs turn null when their targets are destroyed, while the raw pointers a and k must not
  // be used after that frame.
  Ref<GameObject> ref = &a->gameObject();
  Ref<Recorder> childRef = k;
  Recorder* killer = Make("X");
  killer->onUpdate = [&](Recorder&) {
    if (ref) {
      world.Destroy(ref.get());
      // Reading the Ref right after Destroy shows that the call only queues the object.
      Journal().push_back(ref ? "still there" : "gone");
    }
  };
  world.Frame(kFrame);
  EXPECT_EQ(ref, nullptr);
  EXPECT_EQ(childRef, nullptr) << "children go with their parent";
  EXPECT_EQ(world.FindByPath("A"), nullptr);
  V j = Journal();
  // An entry that is not found gives j.size(), past every real index, so a missing left-hand entry
  // fails the comparison.
  auto at = [&](const std::string& s) { return std::find(j.begin(), j.end(), s) - j.begin(); };
  EXPECT_LT(at("still there"), at("A.Late")) << "the object lives until the end of the frame";
  EXPECT_LT(at("A.Disable"), at("A.Destroy"));
  EXPECT_LT(at("K.Destroy"), at("A.Destroy")) << "children are destroyed first";
  EXPECT_LT(at("A.Late"), at("A.Disable"));
}

TEST_F(LifecycleTest, ChangesFromInsideStepsAreSafe) {
  // One component, in a single frame step: destroys a sibling that is later in the frame list,
  // creates an object, deactivates a third, and deactivates itself.
  Recorder* a = Make("A");
  Recorder* b = Make("B");
  Recorder* c = Make("C");
  world.Frame(kFrame);
  Journal().clear();
  a->onUpdate = [&](Recorder& self) {
    world.Destroy(&b->gameObject());
    GameObject* n = world.CreateObject("N");
    Recorder::NextLabel() = "N";
    n->AddComponent<Recorder>();
    c->gameObject().SetActive(false);
    self.gameObject().SetActive(false);
    self.onUpdate = nullptr;
  };
  world.Frame(kFrame);
  // Destroy waits for the end of the frame, so B still gets Update and Late. SetActive(false) acts
  // at once: C, later in the list, gets no Update, and A gets no Late.
  EXPECT_EQ(Journal(), (V{"A.Update", "N.Create", "N.Enable", "C.Disable", "A.Disable", "B.Update", "B.Late",
                          "B.Disable", "B.Destroy"}));
  Journal().clear();
  world.Frame(kFrame);
  EXPECT_EQ(Journal(), (V{"N.Start", "N.Update", "N.Late"}));
}

TEST_F(LifecycleTest, DestroyingDuringDestroyAndDisableDuringEnableAreSafe) {
  Recorder* a = Make("A");
  Recorder* b = Make("B");
  a->onStart = [&](Recorder& self) { self.gameObject().SetActive(false); };
  world.Frame(kFrame);
  EXPECT_FALSE(a->isActiveAndEnabled());
  struct Chain : Component {
    IRON_COMPONENT(Chain)
   public:
    GameObject* other = nullptr;
    void OnDestroy() override {
      // A local class cannot reach the test's world member, so it asks for the current one. The
      // request arrives while C is being destroyed.
      if (other) World::Current().Destroy(other);
    }
  };
  GameObject* c = world.CreateObject("C");
  c->AddComponent<Chain>()->other = &b->gameObject();
  world.Destroy(c);
  world.Destroy(&a->gameObject());
  world.Frame(kFrame);
  // One frame has to carry out the two queued destructions and also B's, which was added while
  // they ran.
  EXPECT_EQ(world.roots().size(), 0u);
  EXPECT_EQ(Only("B.").back(), "B.Destroy");
}

TEST_F(LifecycleTest, SceneUnloadKeepsSurvivorsAndDestroysTheRest) {
  Recorder* keep = Make("Keep");
  Make("Go");
  keep->gameObject().DontDestroyOnLoad();
  world.Frame(kFrame);
  Journal().clear();
  world.UnloadScene();
  // No frame runs after the unload, so the destruction must happen inside the call itself.
  EXPECT_EQ(Journal(), (V{"Go.Disable", "Go.Destroy"}));
  ASSERT_EQ(world.roots().size(), 1u);
  EXPECT_EQ(world.roots()[0]->name(), "Keep");
}

TEST_F(LifecycleTest, PendingDestructionMeetsSceneChangeOrTeardown) {
  // Destruction asked for, then the scene goes (or the world) before the frame ends.
  Recorder* a = Make("A");
  Recorder* k = Make("K", &a->transform());
  world.Frame(kFrame);
  world.Destroy(&a->gameObject());
  // K's component is queued on its own and also goes with its parent, and the unload reaches both
  // again. Each must still get exactly one Destroy.
  world.Destroy(k);
  world.UnloadScene();
  world.Frame(kFrame);
  EXPECT_EQ(Only("A.Destroy").size(), 1u);
  EXPECT_EQ(Only("K.Destroy").size(), 1u);
  {
    World w;
    GameObject* o = w.CreateObject("W");
    Recorder::NextLabel() = "W";
    o->AddComponent<Recorder>();
    // The block ends with the request pending and no frame run, so the world's destructor has to
    // carry it out, once.
    w.Destroy(o);
  }
  EXPECT_EQ(Only("W.Destroy").size(), 1u);
}

TEST_F(LifecycleTest, WorldTeardownDestroysEverything) {
  {
    World w;
    GameObject* o = w.CreateObject("W");
    Recorder::NextLabel() = "W";
    o->AddComponent<Recorder>();
    w.Frame(kFrame);
    // Cleared as the last step of the block, so what the journal holds afterwards comes from the
    // world's destructor alone.
    Journal().clear();
  }
  EXPECT_EQ(Journal(), (V{"W.Disable", "W.Destroy"}));
}

}  // namespace
}  // namespace iron::test
