// Robot::Utils: every key, default and quota, on the default store opened on a real file
// in a temp folder (never the player's save).
#include "game/progress/utils.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/store/store.h"
#include "tests/store/test_support.h"

namespace Robot {
namespace {

using iron::Store;

// Opens the process-wide store on a fresh temp save for one test; back to memory afterwards.
class ProgressTest : public ::testing::Test {
 protected:
  // A fatal failure here ends the test before its body, so no test goes on to write gold or
  // unlocks to a store that fell back to another backing.
  void SetUp() override { ASSERT_EQ(Store::Default().Open(dir_.path()), Store::Backing::File); }
  // The store is one object for the whole process, so a save left open here would carry its keys
  // into the next test.
  void TearDown() override { Store::Default().Close(); }
  Store& store() { return Store::Default(); }
  // googletest builds a new fixture for each test, so each gets its own folder. The member is
  // destroyed after TearDown, when the save in it is already closed.
  iron::test::TempDir dir_;
};

// Uses no fixture because selectedlevel is a plain static, not a stored key. It holds only while
// no test run earlier in the same process assigns it.
TEST(ProgressStatics, SelectedLevelIsTwoBeforeAnythingSetsIt) {
  EXPECT_EQ(Utils::selectedlevel, 2);
}

TEST(ProgressStatics, QuotaTablesGiveEveryLevelItsVehiclesAndDrones) {
  struct Row {
    int level, cars, drones;
  };
  const Row rows[] = {{1, 0, 0},  {2, 1, 2},  {3, 2, 3},  {4, 2, 3},  {5, 3, 3},
                      {6, 3, 3},  {7, 3, 3},  {8, 4, 3},  {9, 4, 4},  {10, 4, 4},
                      {11, 5, 4}, {12, 5, 4}, {13, 5, 4}, {14, 5, 4}, {15, 6, 4},
                      {16, 6, 4}, {17, 6, 5}, {18, 6, 5}, {19, 6, 5}, {20, 6, 5}};
  // Checked at compile time, so the lookups below with level - 1 stay within indices 0 to 19.
  static_assert(Utils::carkillcount.size() == 20 && Utils::Dronekillcount.size() == 20);
  for (const Row& r : rows) {
    // Levels count from 1 and the tables from 0: level 8 reads index 7 and expects 4 cars.
    EXPECT_EQ(Utils::carkillcount[r.level - 1], r.cars) << "level " << r.level;
    EXPECT_EQ(Utils::Dronekillcount[r.level - 1], r.drones) << "level " << r.level;
  }
}

TEST_F(ProgressTest, AFreshInstallReadsTheDefaultsAndWritesNothing) {
  EXPECT_EQ(Utils::GetGold(), 0);
  // With nothing stored this is -1 rather than 0, so a caller must not use it as an index
  // unchecked.
  EXPECT_EQ(Utils::GetUnlockLevel(), -1);
  for (int n = 1; n <= Utils::kLevelCount; ++n) EXPECT_EQ(Utils::GetLevelStars(n), 0) << n;
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(Utils::GetRobotUnlock(i), 0);
    EXPECT_EQ(Utils::GetCarUnlock(i), 0);
    EXPECT_EQ(Utils::GetDragonUnlock(i), 0);
  }
  // Item 0 is the selected one by default even though its unlock flag reads 0 above.
  EXPECT_EQ(Utils::GetSelectedRobot(), 0);
  EXPECT_EQ(Utils::GetSelectedCar(), 0);
  EXPECT_EQ(Utils::GetSelectedDragon(), 0);
  EXPECT_EQ(Utils::GetMusicVolume(), 1.0f);
  EXPECT_EQ(Utils::GetSoundVolume(), 1.0f);
  store().Close();  // the game holds its save exclusively while it is open
  // Reads the table past the Store, since a getter's result alone can't tell a stored default from
  // a missing key. Scalar gives text, hence the "0" in quotes.
  iron::test::RawDb raw(dir_ / "save.db");
  EXPECT_EQ(raw.Scalar("SELECT count(*) FROM kv"), "0") << "a getter never writes its default";
}

// One row per kind of hangar item: the unlock flag is prefix+index, the selection is the prefix.
struct Kind {
  const char* prefix;
  // Static member functions convert to plain function pointers, so one test body can run over all
  // three kinds.
  void (*setUnlock)(std::int32_t, std::int32_t);
  std::int32_t (*getUnlock)(std::int32_t);
  void (*setSelected)(std::int32_t);
  std::int32_t (*getSelected)();
};
const Kind kKinds[] = {
    {"robot", Utils::SetRobotUnlock, Utils::GetRobotUnlock, Utils::SetSelectedRobot,
     Utils::GetSelectedRobot},
    {"car", Utils::SetCarUnlcok, Utils::GetCarUnlock, Utils::SetSelectedCar, Utils::GetSelectedCar},
    {"dragon", Utils::SetDragonUnlock, Utils::GetDragonUnlock, Utils::SetSelectedDragon,
     Utils::GetSelectedDragon},
};

TEST_F(ProgressTest, AnUnlockFlagAndTheSelectionOfTheSameKindNeverCollide) {
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.prefix);
    const std::string prefix = k.prefix;
    k.setUnlock(0, 1);
    // The fallback -5 is a value no test stores, so a missing key can't pass for a real 0 or 1.
    EXPECT_EQ(store().GetInt(prefix + "0", -5), 1);
    EXPECT_FALSE(store().HasKey(prefix)) << "the selection is untouched";
    EXPECT_EQ(k.getSelected(), 0);

    k.setSelected(3);
    EXPECT_EQ(store().GetInt(prefix, -5), 3);
    // The selection was just written under the bare prefix; the flag at prefix + "0" must still
    // hold its 1.
    EXPECT_EQ(k.getUnlock(0), 1);
    EXPECT_EQ(k.getUnlock(3), 0) << "selecting item 3 does not buy it";

    // Index 12 has two digits on purpose: its key starts with the same characters as that of item
    // 1.
    k.setUnlock(12, 1);
    EXPECT_EQ(store().GetInt(prefix + "12", -5), 1);
    EXPECT_FALSE(store().HasKey(prefix + "1")) << "no separator, no leading zeros, no prefix match";
  }
}

TEST_F(ProgressTest, LevelStarsUseTheLevelNumberAsItIs) {
  Utils::SetLevelStars(12, 3);
  EXPECT_EQ(store().GetInt("stars12", -5), 3);
  // Level numbers go into the key unshifted, unlike the quota tables, where level 12 is index 11.
  EXPECT_FALSE(store().HasKey("stars11"));
  store().SetInt("stars12", 2);
  EXPECT_EQ(Utils::GetLevelStars(12), 2);
  EXPECT_EQ(Utils::GetLevelStars(1), 0);
}

// Every persisted operation reads and writes its key in the store itself: nothing is cached.
TEST_F(ProgressTest, ValuesGoStraightToTheStoreBothWays) {
  Utils::SetGold(250);
  Utils::SetUnlockLevel(4);
  // 0.25, 0.5 and 0.75 are exact in binary, so the floats can be compared with EXPECT_EQ.
  Utils::SetMusicVolume(0.25f);
  Utils::SetSoundVolume(0.75f);
  EXPECT_EQ(store().GetInt("Gold", -5), 250);
  EXPECT_EQ(store().GetInt("level", -5), 4);
  EXPECT_EQ(store().GetFloat("music", -5.0f), 0.25f);
  EXPECT_EQ(store().GetFloat("sound", -5.0f), 0.75f);

  // Now the other way: values changed behind the back of Utils must show in its getters at once.
  store().SetInt("Gold", 90);
  store().SetInt("level", 7);
  store().SetFloat("music", 0.5f);
  // A stored zero volume must come back as 0 and not be taken for a missing key, which would read
  // as 1.
  store().SetFloat("sound", 0.0f);
  store().SetInt("car3", 1);
  EXPECT_EQ(Utils::GetGold(), 90);
  EXPECT_EQ(Utils::GetUnlockLevel(), 7);
  EXPECT_EQ(Utils::GetMusicVolume(), 0.5f);
  EXPECT_EQ(Utils::GetSoundVolume(), 0.0f);
  EXPECT_EQ(Utils::GetCarUnlock(3), 1);
}

TEST_F(ProgressTest, ProgressSurvivesAProgramRestart) {
  Utils::SetGold(1234);
  Utils::SetLevelStars(3, 2);
  Utils::SetCarUnlcok(2, 1);
  Utils::SetSelectedCar(2);
  store().Close();
  // Proves that the values read after reopening come from the file and not from memory.
  EXPECT_EQ(Utils::GetGold(), 0) << "closed: back to an empty in-memory store";
  ASSERT_EQ(store().Open(dir_.path()), Store::Backing::File);
  EXPECT_EQ(Utils::GetGold(), 1234);
  EXPECT_EQ(Utils::GetLevelStars(3), 2);
  EXPECT_EQ(Utils::GetCarUnlock(2), 1);
  EXPECT_EQ(Utils::GetSelectedCar(), 2);
}

}  // namespace
}  // namespace Robot
