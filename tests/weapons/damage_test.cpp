// The death report contract: hit points, the type string, the listener
// found at creation, one report, death effect, deactivation and destruction; pooled enemies go
// back to their pool and report nothing.
#include "kits/weapons/damage.h"

#include "engine/data/scene_loader.h"

#include "kits/weapons/object_pool.h"
#include "tests/weapons/weapons_fixture.h"

namespace weapons::testing {

// Tests of how an enemy takes damage and dies, run against a real world in which damage travels as
// the named message "ApplyDamage". A DeathLog is placed first and each Damage added afterwards
// looks for its listener at creation, so the order of creation decides whether a death is
// reported. The tests then send hits and read back hit points, reports, the spawned effect and the
// state of the object. Later tests cover return to a pool, damage climbing from a child to its
// parent, and how scene files set the enemy type.
IRON_REGISTER(DeathLog) {}
// The op name is what SendMessage looks up, so without this registration a HitLog target would
// record nothing. DeathLog needs no op because it is called through its virtual OnEnemyDead.
IRON_REGISTER(HitLog) {
  t.Op<&HitLog::ApplyDamage>("ApplyDamage");
}

namespace {

// The log is created in the constructor, ahead of any enemy a test adds; an enemy made earlier
// would have no listener.
class DamageTest : public WeaponsTest {
 protected:
  DamageTest() { log = world.CreateObject("Level")->AddComponent<DeathLog>(); }
  DeathLog* log;
};

TEST_F(DamageTest, DefaultsAreOneHundredHitPointsAndTypeCar) {
  Damage d;
  EXPECT_EQ(d.hitPoints, 100);
  EXPECT_EQ(d.enemyType, EnemyType::car);
}

TEST_F(DamageTest, FindsTheListenerWhenCreated) {
  auto* enemy = world.CreateObject("Enemy")->AddComponent<Damage>();
  EXPECT_EQ(enemy->gameHudController.get(), log);
}

// An inactive listener is not found, and activating it afterwards does not help. The hit of 500
// exceeds the default 100 hit points, so the empty list is not due to the enemy surviving.
TEST_F(DamageTest, AnEnemyCreatedBeforeTheListenerNeverReports) {
  log->gameObject().SetActive(false);
  auto* enemy = world.CreateObject("Enemy")->AddComponent<Damage>();
  log->gameObject().SetActive(true);
  enemy->gameObject().SendMessage("ApplyDamage", 500);
  EXPECT_TRUE(log->reports.empty()) << "the listener is looked for once, at creation";
}

TEST_F(DamageTest, HitsSubtractAndTheDeathReportsOnceThenDestroys) {
  iron::GameObject* effect = MakeTemplate("boom");
  iron::GameObject* o = world.CreateObject("Drone");
  o->transform().SetPosition({3, 4, 5});
  o->transform().SetEulerAngles({0, 90, 0});
  auto* d = o->AddComponent<Damage>();
  d->enemyType = EnemyType::drone;
  d->deathEffect = effect;
  // The Ref becomes null once the object is destroyed, so it can still be tested after the frame
  // ends, when the raw pointer o no longer may be used.
  iron::Ref<iron::GameObject> ref = o;

  // 100 - 60 leaves 40, which is above zero, so nothing is reported yet.
  o->SendMessage("ApplyDamage", 60);
  EXPECT_EQ(d->hitPoints, 40);
  EXPECT_TRUE(log->reports.empty());
  o->SendMessage("ApplyDamage", 60);  // 40 -> -20: dies
  o->SendMessage("ApplyDamage", 60);  // same frame, before the removal: nothing more
  EXPECT_EQ(log->reports, std::vector<std::string>{"drone"});
  EXPECT_FALSE(o->activeSelf());
  // The spawned copy keeps the template's name, so it is found as "boom". The position and
  // rotation checks below show that it was placed where the drone died.
  iron::GameObject* spawned = world.Find("boom");
  ASSERT_NE(spawned, nullptr) << "the death effect is spawned";
  EXPECT_NEAR(glm::distance(spawned->transform().position(), glm::vec3(3, 4, 5)), 0, 1e-5);
  EXPECT_LT(iron::AngleBetween(spawned->transform().rotation(), o->transform().rotation()), 0.01f);
  // Destruction is only requested at death and carried out when the frame ends, which is why o
  // could still be read above.
  Frames();
  EXPECT_EQ(ref, nullptr) << "destroyed at the end of the frame";
}

// The subtraction and the death check are separate steps. At -5 the subtraction is skipped, so the
// value does not become -15, but the check for zero or less still runs and the enemy reports its
// death.
TEST_F(DamageTest, AHitOnHitPointsAlreadyBelowZeroSubtractsNothing) {
  auto* d = world.CreateObject("Odd")->AddComponent<Damage>();
  d->hitPoints = -5;  // a scene value: already below zero
  d->gameObject().SendMessage("ApplyDamage", 10);
  EXPECT_EQ(d->hitPoints, -5);
  EXPECT_EQ(log->reports.size(), 1u) << "still at zero or less: it dies";
}

// The boundary case: 100 - 100 is exactly 0, and death needs zero or less, not a negative value.
TEST_F(DamageTest, ExactlyZeroHitPointsIsDeath) {
  auto* d = world.CreateObject("Soldier")->AddComponent<Damage>();
  d->enemyType = EnemyType::robot;
  d->gameObject().SendMessage("ApplyDamage", 100);
  EXPECT_EQ(log->reports, std::vector<std::string>{"robot"});
}

// The same death path with a different ending: a copy that came from a pool is deactivated and
// handed back, with no report and no destruction.
TEST_F(DamageTest, APooledEnemyGoesBackToItsPoolSilently) {
  iron::GameObject* prefab = MakeTemplate("tank");
  prefab->AddComponent<Damage>()->hitPoints = 50;
  ObjectPool* pool = MakePool(prefab, 2);
  ASSERT_EQ(pool->available(), 2);

  iron::GameObject* tank = pool->Get({1, 0, 0}, glm::quat(1, 0, 0, 0));
  ASSERT_NE(tank, nullptr);
  EXPECT_TRUE(tank->activeInHierarchy());
  EXPECT_EQ(pool->available(), 1);
  // 50 - 80 is -30, so this one hit kills the tank; the pool count goes from 1 back to 2 within
  // the call, without waiting for a frame.
  tank->SendMessage("ApplyDamage", 80);
  EXPECT_TRUE(log->reports.empty()) << "a pooled enemy reports nothing";
  EXPECT_FALSE(tank->activeInHierarchy());
  EXPECT_EQ(pool->available(), 2);
  // A destruction requested by the death would be carried out here, so the frame has to run before
  // the check means anything.
  Frames();
  EXPECT_FALSE(tank->destroyRequested()) << "returned, not destroyed";

  // Both copies are idle now, and the one returned last is handed out first. Its hit points are
  // the prefab's 50 again, not the -30 it died with, so a reused enemy does not start out dead.
  iron::GameObject* again = pool->Get({2, 0, 0}, glm::quat(1, 0, 0, 0));
  EXPECT_EQ(again, tank) << "the same copy comes out again";
  EXPECT_EQ(again->GetComponent<Damage>()->hitPoints, 50) << "with its hit points back";
  EXPECT_NEAR(again->transform().position().x, 2, 1e-6);
}

// The single copy goes to the first Get, and the second gets null because growth is off. Once
// growth is allowed, a new copy is made on demand. The total of 2 shows that the refused Get
// created nothing.
TEST_F(DamageTest, APoolGrowsOnlyWhenAllowed) {
  iron::GameObject* prefab = MakeTemplate("shell");
  ObjectPool* pool = MakePool(prefab, 1, /*allowGrowth=*/false);
  EXPECT_NE(pool->Get({}, glm::quat(1, 0, 0, 0)), nullptr);
  EXPECT_EQ(pool->Get({}, glm::quat(1, 0, 0, 0)), nullptr);
  pool->allowGrowth = true;
  EXPECT_NE(pool->Get({}, glm::quat(1, 0, 0, 0)), nullptr);
  EXPECT_EQ(pool->created(), 2);
}

// The wheel has no Damage of its own, so SendDamage walks up to the parent and returns the object
// that took the hit: 100 - 30 leaves 70. The rock has no receiver on itself or above, which gives
// null.
TEST_F(DamageTest, DamageSentToAColliderChildReachesTheEnemyAbove) {
  auto* enemy = world.CreateObject("Car")->AddComponent<Damage>();
  iron::GameObject* wheel = world.CreateObject("Wheel", &enemy->transform());
  EXPECT_EQ(SendDamage(*wheel, 30), &enemy->gameObject());
  EXPECT_EQ(enemy->hitPoints, 70);
  iron::GameObject* rock = world.CreateObject("Rock");
  EXPECT_EQ(SendDamage(*rock, 30), nullptr) << "no receiver is not an error";
}

// ---- the enemy type in data files ---------------------------------------------------------------

// Each of the three names loads and is the name the death report carries.
TEST_F(DamageTest, TheThreeTypeNamesLoadAndAreReportedAsWritten) {
  iron::LoadError error;
  ASSERT_TRUE(iron::BuildScene(world, "types.json", R"({"objects": [
      {"name": "Level", "components": [{"type": "DeathLog"}]},
      {"name": "A", "components": [{"type": "Damage", "enemyType": "robot", "hitPoints": 1}]},
      {"name": "B", "components": [{"type": "Damage", "enemyType": "car", "hitPoints": 1}]},
      {"name": "C", "components": [{"type": "Damage", "enemyType": "drone", "hitPoints": 1}]},
      {"name": "D", "components": [{"type": "Damage", "hitPoints": 1}]}]})", &error))
      << error.message;
  // Each enemy has 1 hit point, so a hit of 5 kills it, and the reports follow the order of this
  // loop. D names no type and reports the default, "car".
  for (const char* name : {"A", "B", "C", "D"}) world.Find(name)->SendMessage("ApplyDamage", 5);
  // The log is looked up again because the loaded file brings its own Level; the fixture's log
  // pointer belongs to the scene before the load.
  auto* sceneLog = world.Find("Level")->GetComponent<DeathLog>();
  EXPECT_EQ(sceneLog->reports, (std::vector<std::string>{"robot", "car", "drone", "car"}));
}

// Any other type would be an enemy that never counts: the file is refused, naming the file, the
// object, the component and the field, and the scene that was there stays.
TEST_F(DamageTest, AnUnknownTypeRefusesTheFileAndSaysWhere) {
  // The message is matched as a part of the full error text, so a case may leave out the file name
  // or the list of allowed values. A bad value in a template is reported under the template's
  // object name, one in an override under the name of the placed object.
  struct Case {
    const char* what;
    const char* scene;
    const char* message;
  } cases[] = {
      {"scene object", R"({"objects": [{"name": "Tank", "components": [{"type": "Damage", "enemyType": "tank"}]}]})",
       "bad.json: object 'Tank': component 'Damage': field 'enemyType': unknown value 'tank' (one of: robot, car, drone)"},
      {"case matters", R"({"objects": [{"name": "D", "components": [{"type": "Damage", "enemyType": "Drone"}]}]})",
       "bad.json: object 'D': component 'Damage': field 'enemyType': unknown value 'Drone'"},
      {"a number", R"({"objects": [{"name": "N", "components": [{"type": "Damage", "enemyType": 7}]}]})",
       "bad.json: object 'N': component 'Damage': field 'enemyType': unknown value 7"},
      {"template", R"({"templates": {"tank": {"name": "Tank", "components": [{"type": "Damage", "enemyType": "tank"}]}},
                       "objects": [{"template": "tank", "name": "Tank 1"}]})",
       "bad.json: object 'Tank': component 'Damage': field 'enemyType': unknown value 'tank'"},  // the template's own
      {"override", R"({"templates": {"tank": {"name": "Tank", "components": [{"type": "Damage", "enemyType": "car"}]}},
                       "objects": [{"template": "tank", "name": "Tank 2", "overrides": {"Damage.enemyType": ""}}]})",
       "object 'Tank 2': component 'Damage': field 'enemyType': unknown value ''"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    iron::LoadError error;
    EXPECT_FALSE(iron::BuildScene(world, "bad.json", c.scene, &error));
    EXPECT_NE(error.message.find(c.message), std::string::npos) << error.message;
    // Comparing addresses catches a Level that was removed and rebuilt, which a lookup by name
    // alone would miss. It also ensures the next case starts from the same scene.
    EXPECT_EQ(world.Find("Level"), &log->gameObject()) << "the scene that was there stays";
  }
}

}  // namespace
}  // namespace weapons::testing
