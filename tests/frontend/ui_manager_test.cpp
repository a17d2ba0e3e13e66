// The main-menu controller on a small menu scene: the hangar's carousels, buying with gold, the
// robot skin on the shared materials, the level display, the settings and the game-scene load.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <random>
#include <thread>

#include "engine/core/log.h"
#include "engine/data/scene_loader.h"
#include "engine/render/material.h"
#include "engine/render/mesh_renderer.h"
#include "engine/ui/controls.h"
#include "engine/ui/graphics.h"
#include "game/frontend/audio_manager.h"
#include "game/frontend/ui_manager.h"
#include "game/progress/utils.h"
#include "tests/frontend/frontend_fixture.h"

namespace Robot {
namespace {

// Three robots, two cars, two dragons; every entry set up unlocked, so the test sees the store
// decide. Five level buttons laid out as the level display expects them.
std::string MenuScene(int robot1Price = 800) {
  // The level buttons are built first and spliced into the scene text near the end. Only level 1
  // starts interactable, and each starts with the "lock" and "level_plate" pictures and hidden
  // stars, so a test can tell what the menu changed from what the scene set.
  std::string levels;
  for (int n = 1; n <= 5; ++n) {
    levels += std::string(n > 1 ? "," : "") + R"({"name": "Level )" + std::to_string(n) +
              R"(", "components": [{"type": "Button", "interactable": )" + (n == 1 ? "true" : "false") +
              R"(}], "children": [
        {"name": "Background", "components": [{"type": "Image", "sprite": "level_plate"}]},
        {"name": "Number", "components": [{"type": "Text", "text": ")" + std::to_string(n) + R"("}]},
        {"name": "Lock", "components": [{"type": "Image", "sprite": "lock"}]},
        {"name": "Stars", "active": false, "children": [
          {"name": "Star 1", "active": false, "components": [{"type": "Image"}]},
          {"name": "Star 2", "active": false, "components": [{"type": "Image"}]},
          {"name": "Star 3", "active": false, "components": [{"type": "Image"}]}]}]})";
  }
  // A robot's model is one part in the shared material of its parity.
  auto entries = [](const char* kind, int count, const int* prices) {
    // Builds the list of one carousel, entries numbered from 0. The prices array must hold at
    // least count values, as it arrives as a bare pointer.
    std::string s;
    for (int i = 0; i < count; ++i) {
      // Only robots get an Armour part. Even robots use "Swat" and odd ones "nypd", so robots 0
      // and 2 share one material and 1 and 3 the other; the skin tests depend on this pairing.
      const std::string part = std::string(kind) != "Robot" ? "" :
          std::string(R"(, "children": [{"name": "Armour", "components": [{"type": "MeshRenderer", "material": ")") +
              (i % 2 == 0 ? "Swat" : "nypd") + R"("}]}])";
      s += std::string(i ? "," : "") + R"({"name": ")" + kind + " " + std::to_string(i) +
           R"(", "components": [{"type": "InventoryItem", "item": "./Model", "price": )" +
           std::to_string(prices[i]) + R"(, "islocked": false}], "children": [{"name": "Model")" + part + "}]}";
    }
    return s;
  };
  // Four robots, with robot 1's price left to the caller so that a test can put a bad value into
  // an otherwise valid scene. The kill test keeps its own copy of these prices, which must change
  // along with them.
  const int robotPrices[] = {0, robot1Price, 1600, 2400};
  const int carPrices[] = {0, 800};
  const int dragonPrices[] = {0, 1200};
  // UIManager finds its objects by the path strings in its fields, so renaming or moving an object
  // here means changing the matching field too. The panels a player has to open start inactive,
  // which lets a test see the menu show them.
  return R"({"objects": [
    {"name": "Audio", "components": [{"type": "AudioManager", "btnClick": "Audio/Click", "musicbg": "Audio/Music"}],
     "children": [{"name": "Click", "components": [{"type": "AudioSource", "clip": "ui_click", "playOnAwake": false}]},
                  {"name": "Music", "components": [{"type": "AudioSource", "playOnAwake": false}]}]},
    {"name": "Stage", "children": [
      {"name": "Robots", "children": [)" + entries("Robot", 4, robotPrices) + R"(]},
      {"name": "Cars", "active": false, "children": [)" + entries("Car", 2, carPrices) + R"(]},
      {"name": "Dragons", "active": false, "children": [)" + entries("Dragon", 2, dragonPrices) + R"(]}]},
    {"name": "Spark", "components": [{"type": "ParticleSystem", "playOnAwake": false}]},
    {"name": "Main"}, {"name": "Hangar", "active": false}, {"name": "LevelSelection", "active": false},
    {"name": "Settings", "active": false}, {"name": "Exit", "active": false}, {"name": "Loading", "active": false},
    {"name": "Ads"}, {"name": "PopUp", "active": false},
    {"name": "Price", "components": [{"type": "Text", "text": "0"}]},
    {"name": "Gold", "components": [{"type": "Text"}]},
    {"name": "Gold 2", "components": [{"type": "Text"}]},
    {"name": "Lock", "active": false, "components": [{"type": "Image"}]},
    {"name": "Next", "components": [{"type": "Button"}]},
    {"name": "Bar", "components": [{"type": "Image", "fillMethod": "Horizontal", "fillAmount": 0}]},
    {"name": "MusicSlider", "components": [{"type": "Slider"}]},
    {"name": "SoundSlider", "components": [{"type": "Slider"}]},
    {"name": "Levels", "children": [)" + levels + R"(]},
    {"name": "Menu", "components": [{"type": "UIManager",
      "mainnMenu": "Main", "settingsPanel": "Settings", "exitPanel": "Exit", "levelSelectionPanel": "LevelSelection",
      "loading": "Loading", "robotSelectionPanel": "Hangar", "robotContainer": "Stage/Robots",
      "carContainer": "Stage/Cars", "dragonContainer": "Stage/Dragons",
      "Robots": ["Stage/Robots/Robot 0", "Stage/Robots/Robot 1", "Stage/Robots/Robot 2", "Stage/Robots/Robot 3"],
      "Cars": ["Stage/Cars/Car 0", "Stage/Cars/Car 1"],
      "dragons": ["Stage/Dragons/Dragon 0", "Stage/Dragons/Dragon 1"],
      "priceItem": "Price", "lockImage": "Lock", "nextBtn": "Next", "coinsText": ["Gold", "Gold 2"],
      "popUp": "PopUp", "sparkEffect": "Spark",
      "RobotTextures": ["solid #101010", "solid #202020", "solid #303030", "solid #404040"],
      "levelsContainer": "Levels", "loadingfiller": "Bar", "music": "MusicSlider", "sound": "SoundSlider",
      "adscript": "Ads", "gameScene": "game"}]}]})";
}

// One object is enough: the tests only ask whether the active scene has become "game".
constexpr const char* kGameScene = R"({"objects": [{"name": "Game"}]})";

// The ui pointer belongs to the loaded scene, not to the fixture. It is looked up again at each
// LoadMenu and is null until the first.
struct UIManagerTest : test::FrontendTest {
  UIManager* ui = nullptr;
  // Stored values that the menu should start from must be set before this call, since Load also
  // runs the first frame. A failed ASSERT in here returns from this helper only; the calling test
  // goes on.
  void LoadMenu() {
    Load("menu", MenuScene());
    ui = Get<UIManager>("Menu");
    ASSERT_NE(ui, nullptr);
  }
  // Needs a loaded menu, because the AudioManager instance is dereferenced without a check.
  iron::AudioSource& click() { return *AudioManager::instance->btnClick; }
  // Looks at the whole chain of parents: a model in a hidden container counts as not shown, and so
  // does a path that doesn't exist.
  bool ModelShown(const std::string& entry) { return Active("Stage/" + entry + "/Model"); }
  std::string Text(const std::string& path) { return Get<iron::ui::Text>(path)->text; }
};

// ---- Carousels --------------------------------------------------------------------------------

TEST_F(UIManagerTest, RightArrowWrapsAndLeftArrowStopsAtTheFirstEntry) {
  // No gold and no purchases are stored, so robot 0 is the only one open throughout. The steps
  // press left at index 0 twice, once on arrival and once after wrapping from 3, and finish with a
  // left press that does move, from 1 to 0.
  LoadMenu();
  ui->PlayBtnHandler();
  struct Step {
    bool right;
    int index;  // robot index after the press
    const char* price;
  } steps[] = {{false, 0, "0"}, {true, 1, "800"}, {true, 2, "1600"}, {true, 3, "2400"}, {true, 0, "0"},
               {false, 0, "0"}, {true, 1, "800"}, {false, 0, "0"}};
  for (const Step& s : steps) {
    SCOPED_TRACE(std::string(s.right ? "right to " : "left to ") + std::to_string(s.index));
    // Silences the click of the previous press, so that a playing source can only come from the
    // press below.
    click().Stop();
    s.right ? ui->RightArrow() : ui->LeftArrow();
    EXPECT_TRUE(click().isPlaying()) << "every arrow press clicks, even one that moves nothing";
    EXPECT_EQ(ui->robotIndex, s.index);
    EXPECT_EQ(Text("Price"), s.price);
    // All four models are checked, not just the new one, so a model left showing from the previous
    // step fails too.
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(ModelShown("Robots/Robot " + std::to_string(i)), i == s.index) << "exactly one model shows";
    // Locked robots offer the buy control, never Next.
    const bool locked = s.index != 0;
    EXPECT_EQ(Active("Lock"), locked);
    EXPECT_EQ(Active("Next"), !locked);
  }
}

TEST_F(UIManagerTest, AFreshInstallOpensOnlyTheFirstEntryOfEachList) {
  // The scene marks each entry as unlocked, so a lock found on entries 1 and up must have been set
  // from the store while the menu loaded.
  LoadMenu();
  for (auto* list : {&ui->Robots, &ui->Cars, &ui->dragons})
    for (size_t i = 0; i < list->size(); ++i) EXPECT_EQ((*list)[i]->islocked, i != 0) << i;
  // The key is the kind followed by the index in its list. Writing it doesn't touch the loaded
  // entry; LoadPlayerData has to read the store again before the lock opens.
  iron::Store::Default().SetInt("car1", 1);
  ui->LoadPlayerData();
  EXPECT_FALSE(ui->Cars[1]->islocked) << "a bought flag opens the entry";
}

// ---- Buying ---------------------------------------------------------------------------------

TEST_F(UIManagerTest, BuyingWithExactlyThePriceLeavesNoGoldAndOpensTheEntry) {
  // Equal to the price of robot 1, the edge of what is affordable: 800 - 800 leaves 0, and a check
  // that asked for more gold than the price would refuse it.
  Utils::SetGold(800);
  LoadMenu();
  EXPECT_EQ(Text("Gold"), "800");
  ui->PlayBtnHandler();
  ui->RightArrow();  // robot 1, 800
  // RightArrow has just clicked, so the source is stopped first; otherwise the silence of the
  // purchase couldn't be seen.
  click().Stop();
  ui->PurchaseBtnHandler();
  EXPECT_FALSE(click().isPlaying()) << "the buy control has no click";
  EXPECT_EQ(Utils::GetGold(), 0);
  EXPECT_EQ(Utils::GetRobotUnlock(1), 1);
  EXPECT_FALSE(ui->Robots[1]->islocked);
  EXPECT_EQ(Text("Gold"), "0");
  EXPECT_EQ(Text("Gold 2"), "0") << "every gold label shows the new balance";
  EXPECT_FALSE(Active("Lock"));
  EXPECT_TRUE(Active("Next"));
}

TEST_F(UIManagerTest, ARefusedBuyChangesNothingAndTheMessageGoesAtTheFirstScheduledHide) {
  // 300 short of robot 1's price of 800.
  Utils::SetGold(500);
  LoadMenu();
  ui->PlayBtnHandler();
  ui->RightArrow();
  ui->PurchaseBtnHandler();
  EXPECT_TRUE(Active("PopUp"));
  EXPECT_EQ(Utils::GetGold(), 500);
  EXPECT_FALSE(iron::Store::Default().HasKey("robot1"));
  EXPECT_TRUE(Active("Lock"));
  EXPECT_FALSE(Active("Next"));
  // Each refusal schedules its own hide 2 s later. The second comes at 1 s and would hide the
  // message at 3 s, but 60 + 65 frames end at about 2.08 s, when only the first hide is due. The
  // message is gone by then, so a new refusal does not put off the earlier hide.
  Frames(60);  // 1 s later, a second refusal shows it again
  ui->PurchaseBtnHandler();
  Frames(65);  // past the first hide (2 s after the first refusal)
  EXPECT_FALSE(Active("PopUp"));
}

TEST_F(UIManagerTest, APriceBelowZeroIsRefusedAtLoadNamingItsPlace) {
  // -1 is the nearest value below the limit and INT32_MIN the farthest, so both ends of the
  // refused range are tried.
  for (int price : {-1, INT32_MIN}) {
    SCOPED_TRACE(price);
    WriteScene("menu", MenuScene(price));
    std::string error;
    // Calls LoadNow directly, because the fixture's Load asserts success.
    EXPECT_FALSE(scenes->LoadNow("menu", &error));
    const std::string number = std::to_string(price);  // outlives the list below
    // The message must lead an author to the value: scene, object, component, field, the rule and
    // the number found.
    for (const char* part : {"menu", "Robot 1", "InventoryItem", "'price'", "0 or more", number.c_str()})
      EXPECT_NE(error.find(part), std::string::npos) << part << " in: " << error;
  }
}

TEST_F(UIManagerTest, APriceMadeNegativeInPlaySellsNothingAndNeverWrapsTheGold) {
  Utils::SetGold(5000);
  LoadMenu();
  ui->PlayBtnHandler();
  ui->RightArrow();
  // Set after loading, so the loader's check can't catch it and the purchase has to. As a plain
  // comparison, 5000 gold covers this price; the subtraction would give 2147488648, above the
  // 32-bit limit of 2147483647, and wrap to -2147478648.
  ui->Robots[1]->price = INT32_MIN;  // 5000 - INT32_MIN would wrap round to a debt
  ui->PurchaseBtnHandler();
  EXPECT_EQ(Utils::GetGold(), 5000);
  EXPECT_FALSE(iron::Store::Default().HasKey("robot1"));
}

// A child process that buys robots 1..3 over and over, handing the gold back in one transaction
// after each round, is killed at random moments: whatever the save holds after a kill, the gold
// spent is exactly the price of the robots it holds as bought.
TEST_F(UIManagerTest, AKillDuringAPurchaseNeverKeepsTheItemWithoutItsGold) {
  // More than the 4800 that robots 1 to 3 cost together, so each round can buy all three and end
  // with 5200 gold.
  constexpr std::int32_t kStart = 10000;
  const std::int32_t prices[] = {0, 800, 1600, 2400};
  WriteScene("menu", MenuScene());
  // fork copies only the calling thread, so a store opened here would reach the child without the
  // thread that writes for it.
  iron::Store::Default().Close();  // the child opens the save itself; its writer thread is its own
  // The seed goes into the failure trace. It repeats the chosen waits, though not the exact moment
  // at which a kill lands.
  const unsigned seed = static_cast<unsigned>(std::random_device{}());
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  int rounds = 0;
  // The save is carried over from one kill to the next, so each child after the first opens what a
  // killed one left behind.
  for (int kill_ = 0; kill_ < 40; ++kill_) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Child side. It leaves through _exit on failure, which skips the exit handlers and the
      // buffered output inherited from the test process.
      close(fds[0]);
      if (iron::Store::Default().Open(save) != iron::Store::Backing::File) _exit(3);
      iron::World w;
      iron::SceneManager sm(w);
      if (!sm.LoadNow("menu", nullptr)) _exit(5);
      // One frame, as in the fixture's Load, so that the menu's start steps are done before it is
      // used.
      w.Frame(1 / 60.f);
      auto* menu = w.FindByPath("Menu")->GetComponent<UIManager>();
      // Has no end of its own: the child runs until it is killed or a write to the pipe fails.
      for (std::int32_t round = 1;; ++round) {
        {
          // The refund must be one unit as well. If the gold could reach the disk before the flags
          // were cleared, a kill between them would leave 10000 gold plus 4800 of robots, and the
          // sum would fail through no fault of the purchase. The braces end the transaction before
          // the buying starts.
          iron::Store::Transaction refund(iron::Store::Default());
          Utils::SetGold(kStart);
          for (int r = 1; r < 4; ++r) Utils::SetRobotUnlock(r, 0);
        }
        for (int r = 1; r < 4; ++r) {
          menu->robotIndex = r;
          menu->PurchaseBtnHandler();
        }
        // Flushing before the report means that the parent hears of a round only after its writes
        // were pushed out, so the kill follows real work on the save. The numbers sent are running
        // totals: 4, 8, 12 and so on.
        if (round % 4 == 0) {
          iron::Store::Default().Flush();
          if (write(fds[1], &round, sizeof round) != sizeof round) _exit(4);
        }
      }
    }
    // With the parent's copy of the write end closed, a child that dies early ends the pipe, and
    // the read below comes up short instead of waiting.
    close(fds[1]);
    std::int32_t reported = 0;
    int got = 0;
    // Waits for 1 to 6 reports, so the child has done between 4 and 24 rounds, and often a little
    // more, when it is killed.
    const int wanted = 1 + static_cast<int>(rng() % 6);
    while (got < wanted) {
      pollfd p{fds[0], POLLIN, 0};
      // The 5 s limit keeps a stuck child from hanging the test; the count check after the loop
      // then reports it.
      if (poll(&p, 1, 5000) <= 0 || read(fds[0], &reported, sizeof reported) != sizeof reported) break;
      ++got;
    }
    ASSERT_EQ(got, wanted) << "the buyer stopped reporting";
    // Up to 299 microseconds more, so that kills land at different points of a refund, a purchase
    // or a write.
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 300));
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    int status = 0;
    // The child must be gone before the save is opened here, so that two processes never hold it
    // at once.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    close(fds[0]);
    // The last report is the child's running total, so adding it once counts all its reported
    // rounds.
    rounds += reported;

    SCOPED_TRACE("kill " + std::to_string(kill_));
    ASSERT_EQ(iron::Store::Default().Open(save), iron::Store::Backing::File);
    // The sum must hold wherever the kill fell. With robots 1 and 2 bought, 2400 is spent and 7600
    // gold must remain. Robot 1 kept without payment would give 10800; gold taken without the
    // robot would give 9200.
    std::int32_t spent = 0;
    for (int r = 1; r < 4; ++r)
      if (Utils::GetRobotUnlock(r) != 0) spent += prices[r];
    const std::int32_t gold = Utils::GetGold();
    // Closed again before the next fork, for the same reason as before the loop.
    iron::Store::Default().Close();
    ASSERT_EQ(gold + spent, kStart) << "gold " << gold << " with " << spent << " gold of robots bought";
  }
  EXPECT_GT(rounds, 40) << "the buyer hardly bought anything";
  ASSERT_EQ(iron::Store::Default().Open(save), iron::Store::Backing::File);  // for the fixture
}

// ---- Steps and the skin ---------------------------------------------------------------------

TEST_F(UIManagerTest, OnlyNextStoresTheRobotTheCarAndTheDragon) {
  Utils::SetGold(5000);
  LoadMenu();
  ui->PlayBtnHandler();
  ui->RightArrow();
  ui->PurchaseBtnHandler();
  // At the robot step Back leaves the hangar for the main menu. The purchase stays and so does the
  // carousel's place: the Next below stores robot 1 without another arrow press.
  ui->BackBtnRobotSelction();
  EXPECT_FALSE(iron::Store::Default().HasKey("robot")) << "leaving with Back stores nothing";
  EXPECT_TRUE(Active("Main"));
  EXPECT_FALSE(Active("Hangar"));
  ui->PlayBtnHandler();
  ui->NextBtnHandler();
  EXPECT_EQ(Utils::GetSelectedRobot(), 1);
  EXPECT_TRUE(Active("Stage/Cars"));
  EXPECT_FALSE(Active("Stage/Robots"));
  // Each Next stores the choice of the step being left and then shows the following container:
  // robots, cars, dragons, then the level selection.
  ui->NextBtnHandler();
  EXPECT_EQ(Utils::GetSelectedCar(), 0);
  EXPECT_TRUE(Active("Stage/Dragons"));
  ui->RightArrow();
  EXPECT_FALSE(iron::Store::Default().HasKey("dragon")) << "looking at a dragon stores nothing";
  ui->NextBtnHandler();
  EXPECT_TRUE(Active("LevelSelection"));
  EXPECT_FALSE(Active("Hangar"));
  EXPECT_EQ(ui->nextClickCounter, UIManager::kLevelStep);
  EXPECT_EQ(Utils::GetSelectedDragon(), 1);
  // Back from the levels returns to the robot step, not to the dragons that came just before.
  ui->BackBtnLevelSelection();
  EXPECT_EQ(ui->nextClickCounter, UIManager::kRobotStep);
  EXPECT_TRUE(Active("Hangar"));
  EXPECT_TRUE(Active("Stage/Robots"));
}

TEST_F(UIManagerTest, TheChosenSkinGoesOnTheMaterialOfItsModel) {
  // Enough for both robots bought below, 2400 and 1600.
  Utils::SetGold(10000);
  LoadMenu();
  struct Case {
    int robot;
    const char* material;
    const char* other;
  } cases[] = {{3, "nypd", "Swat"}, {2, "Swat", "nypd"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.robot);
    ui->PlayBtnHandler();
    while (ui->robotIndex != c.robot) ui->RightArrow();
    ui->PurchaseBtnHandler();
    // Taken before Next, so the comparison afterwards covers exactly what Next did. In the second
    // case it is robot 3's skin on "nypd", which choosing robot 2 must leave alone.
    const iron::TexturePtr other = iron::Materials::Get(c.other)->GetTexture(iron::kMainTex);
    ui->NextBtnHandler();
    const std::string skin = ui->RobotTextures[c.robot];
    for (std::string_view slot : {iron::kMainTex, iron::kEmissionMap, iron::kDetailAlbedoMap})
      EXPECT_EQ(iron::Materials::Get(c.material)->GetTexture(slot)->name(), skin) << slot;
    EXPECT_EQ(iron::Materials::Get(c.other)->GetTexture(iron::kMainTex), other) << "the other model keeps its skin";
    // Next had moved on to the cars, so it takes two steps back to reach the main menu.
    ui->BackBtnRobotSelction();  // to the robot step
    ui->BackBtnRobotSelction();  // to the main menu
  }
  // Robots only looked at leave the shared materials as chosen; so does the menu coming up again.
  ui->PlayBtnHandler();
  // Robot 3 shares "nypd" and robot 0 shares "Swat" with the robot chosen last, so a preview that
  // wrote to the shared materials would show up in the checks below.
  ui->RightArrow();
  ui->RightArrow();  // robot 2 -> 3 -> 0
  EXPECT_EQ(iron::Materials::Get("Swat")->GetTexture(iron::kMainTex)->name(), ui->RobotTextures[2]);
  EXPECT_EQ(iron::Materials::Get("nypd")->GetTexture(iron::kMainTex)->name(), ui->RobotTextures[3]);
  LoadMenu();
  EXPECT_EQ(iron::Materials::Get("Swat")->GetTexture(iron::kMainTex)->name(), ui->RobotTextures[2]);
}

TEST_F(UIManagerTest, EachRobotShownWearsItsOwnSkinAndTheSharedMaterialsKeepTheChosenOne) {
  Utils::SetSelectedRobot(2);  // chosen in an earlier run; robot 0 shares its model
  LoadMenu();
  ui->PlayBtnHandler();
  // The hangar opens at robot 0 even though robot 2 is the stored choice. Each pass checks before
  // pressing right, and the last one sees robot 0 again after the wrap.
  for (int shown : {0, 1, 2, 3, 0}) {
    SCOPED_TRACE(shown);
    ASSERT_EQ(ui->robotIndex, shown);
    // The renderer's material name must differ from the shared one: the robot on show wears a
    // material apart from it, which can carry its skin without changing what others use.
    const std::string material = Get<iron::MeshRenderer>("Stage/Robots/Robot " + std::to_string(shown) + "/Model/Armour")->material;
    EXPECT_NE(material, shown % 2 == 0 ? "Swat" : "nypd");
    for (std::string_view slot : {iron::kMainTex, iron::kEmissionMap, iron::kDetailAlbedoMap})
      EXPECT_EQ(iron::Materials::Get(material)->GetTexture(slot)->name(), ui->RobotTextures[shown]) << slot;
    // "Swat" holds the skin of the chosen robot 2. No odd robot was chosen, so "nypd" holds that
    // of robot 1, the first of its pair, even while robot 3 is on show.
    EXPECT_EQ(iron::Materials::Get("Swat")->GetTexture(iron::kMainTex)->name(), ui->RobotTextures[2]);
    EXPECT_EQ(iron::Materials::Get("nypd")->GetTexture(iron::kMainTex)->name(), ui->RobotTextures[1]);
    ui->RightArrow();
  }
}

// ---- Level display --------------------------------------------------------------------------

TEST_F(UIManagerTest, AFreshInstallTouchesNoLevelButton) {
  // With no won level stored, the buttons must keep what the scene gave them. Level 1 is playable
  // because MenuScene made it so, and it still shows the closed lock.
  LoadMenu();
  for (int n = 1; n <= 5; ++n) {
    const std::string b = "Levels/Level " + std::to_string(n);
    EXPECT_EQ(Get<iron::ui::Image>(b + "/Lock")->sprite, "lock");
    EXPECT_EQ(Get<iron::ui::Image>(b + "/Background")->sprite, "level_plate");
    EXPECT_EQ(Get<iron::ui::Button>(b)->interactable, n == 1);
    EXPECT_FALSE(Active(b + "/Stars"));
  }
}

TEST_F(UIManagerTest, WonLevelsShowTheirStarsAndTheNextOneOpens) {
  // The stored number is the highest level won: 1 to 3 show as won, 4 opens as the next one and 5
  // stays locked.
  Utils::SetUnlockLevel(3);
  Utils::SetLevelStars(1, 3);
  Utils::SetLevelStars(2, 2);
  LoadMenu();
  const int stars[] = {3, 2, 0};  // level 3 was won without a rating stored
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    const std::string b = "Levels/Level " + std::to_string(n);
    EXPECT_TRUE(Active(b + "/Stars"));
    // A won level shows its Stars group even with no rating, so level 3 has the group active and
    // all three stars hidden.
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(Active(b + "/Stars/Star " + std::to_string(k)), k <= stars[n - 1]);
    EXPECT_EQ(Get<iron::ui::Image>(b + "/Lock")->sprite, "unlock");
  }
  for (int n = 1; n <= 4; ++n) EXPECT_TRUE(Get<iron::ui::Button>("Levels/Level " + std::to_string(n))->interactable) << n;
  EXPECT_EQ(Get<iron::ui::Image>("Levels/Level 4/Background")->sprite, "level_next");
  EXPECT_EQ(Get<iron::ui::Image>("Levels/Level 4/Lock")->sprite, "unlock");
  EXPECT_FALSE(Active("Levels/Level 4/Stars"));
  EXPECT_FALSE(Get<iron::ui::Button>("Levels/Level 5")->interactable);
  EXPECT_EQ(Get<iron::ui::Image>("Levels/Level 5/Lock")->sprite, "lock");
}

TEST_F(UIManagerTest, ALevelButtonHidesTheAdHookThenLoadsTheGameScene) {
  // Written before the button is pressed, since the load looks for the scene by the name in
  // UIManager's gameScene field.
  WriteScene("game", kGameScene);
  LoadMenu();
  ui->levelBtnHandler(4);
  EXPECT_EQ(Utils::selectedlevel, 4);
  EXPECT_FALSE(Active("Ads")) << "the hook's hidden-panel action runs before the load";
  EXPECT_TRUE(Active("Loading"));
  ASSERT_NE(ui->gameLoad(), nullptr);
  // The fixture's scene manager is left in its deterministic mode, so one frame is enough to
  // finish the load.
  Frame();
  EXPECT_EQ(scenes->activeScene(), "game");
}

TEST_F(UIManagerTest, AGameSceneThatFailsToLoadLeavesTheMenuUsable) {
  LoadMenu();  // no "game" scene written
  ui->levelBtnHandler(1);
  // The failure is taken up in later frames, which hide the loading panel and drop the load.
  Frames(3);
  EXPECT_EQ(scenes->activeScene(), "menu");
  EXPECT_FALSE(Active("Loading"));
  EXPECT_EQ(ui->gameLoad(), nullptr) << "the player can choose again";
  ui->levelBtnHandler(99);  // no such level: refused with a log line, nothing loads
  EXPECT_EQ(ui->gameLoad(), nullptr);
}

// ---- Settings and the clock -----------------------------------------------------------------

TEST_F(UIManagerTest, SlidersStoreTheVolumesOnlyWhileTheSettingsAreOpen) {
  // Only the music volume is stored; the sound slider shows the 1.0 used when nothing is.
  Utils::SetMusicVolume(0.5f);
  LoadMenu();
  auto* music = Get<iron::ui::Slider>("MusicSlider");
  auto* sound = Get<iron::ui::Slider>("SoundSlider");
  EXPECT_FLOAT_EQ(music->value, 0.5f) << "the sliders start at the stored volumes";
  EXPECT_FLOAT_EQ(sound->value, 1.0f);
  ui->OptionsBtnHandler();
  EXPECT_TRUE(Active("Settings"));
  music->SetValue(0.2f);
  sound->SetValue(0.7f);
  // Moving a slider isn't enough by itself: the open settings panel passes the values on during
  // the frame.
  Frame();
  EXPECT_FLOAT_EQ(Utils::GetMusicVolume(), 0.2f);
  EXPECT_FLOAT_EQ(Utils::GetSoundVolume(), 0.7f);
  EXPECT_FLOAT_EQ(AudioManager::instance->musicbg->volume, 0.2f);
  ui->CloseBtnSetting();
  music->SetValue(0.9f);
  Frame();
  EXPECT_FLOAT_EQ(Utils::GetMusicVolume(), 0.2f) << "closed: the slider no longer reaches the store";
}

TEST_F(UIManagerTest, TheMenuRunsAtNormalSpeedWhateverTheGameSceneLeft) {
  // Stopped before the menu loads, so game time stands still in its first frame. The menu has to
  // restore the speed without waiting on that clock.
  world->clock().timeScale = 0;
  LoadMenu();
  EXPECT_FLOAT_EQ(iron::Time::timeScale(), 1.0f);
}

}  // namespace
}  // namespace Robot
