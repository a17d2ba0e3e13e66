// Copies of object trees: every component, every reflected field, references remapped.
#include <gtest/gtest.h>

#include "engine/core/world.h"

namespace iron::test {
namespace {

// Builds object trees, copies them with World::Instantiate and compares the copy's components with
// the source. Weapon holds the field kinds that copy differently: plain values, strings, lists,
// and references pointing inside or outside the copied tree. Its registration names those fields,
// and Derived registers Weapon as its base so inherited fields take part too. Each test owns its
// World, so no object carries over from one test to the next.
class Weapon : public Component {
  IRON_COMPONENT(Weapon)
 public:
  int ammo = 10;
  float interval = 0.2f;
  std::string shotName = "bang";
  Ref<GameObject> muzzle;        // inside the tree: follows the copy
  Ref<GameObject> target;        // outside the tree: kept
  Ref<Transform> pose;           // a transform inside the tree
  std::vector<Ref<GameObject>> parts;
  std::vector<int> pattern;
  Color tint{1, 0, 0, 1};
};
IRON_REGISTER(Weapon) {
  t.Field<&Weapon::ammo>("ammo");
  t.Field<&Weapon::interval>("interval");
  t.Field<&Weapon::shotName>("shotName");
  t.Field<&Weapon::muzzle>("muzzle");
  t.Field<&Weapon::target>("target");
  t.Field<&Weapon::pose>("pose");
  t.Field<&Weapon::parts>("parts");
  t.Field<&Weapon::pattern>("pattern");
  t.Field<&Weapon::tint>("tint");
}

class Derived : public Weapon {
  IRON_COMPONENT(Derived)
 public:
  bool heavy = false;
};
IRON_REGISTER(Derived) {
  // Derived registers only "heavy" itself; the lookup of "ammo" through Derived's type and the IsA
  // check below both depend on this link to the base.
  t.Base<Weapon>();
  t.Field<&Derived::heavy>("heavy");
}

TEST(CopyTest, CopiesEveryFieldAndRemapsReferencesInsideTheTree) {
  World w;
  GameObject* player = w.CreateObject("Player");
  GameObject* tpl = w.CreateTemplateObject("Gun", false);
  GameObject* muzzle = w.CreateObject("Muzzle", &tpl->transform());
  muzzle->transform().SetLocalPosition({0, 0, 1.5f});
  muzzle->SetTag("Muzzle");
  muzzle->SetLayer(10);
  auto* weapon = tpl->AddComponent<Weapon>();
  weapon->ammo = 3;
  weapon->shotName = "pew";
  weapon->muzzle = muzzle;
  weapon->target = player;
  weapon->pose = &muzzle->transform();
  // One inside and one outside reference share a list, so remapping must be decided element by
  // element: parts[0] has to become the copied muzzle while parts[1] stays player.
  weapon->parts = {Ref<GameObject>(muzzle), Ref<GameObject>(player)};
  weapon->pattern = {1, 2, 3};
  EXPECT_FALSE(tpl->activeInHierarchy()) << "templates are out of play";
  EXPECT_EQ(w.FindObjectOfType<Weapon>(true), nullptr) << "templates are not in the scene";

  // glm::quat takes w first, so (1, 0, 0, 0) is no rotation. The muzzle's local (0, 0, 1.5) is
  // therefore only shifted by (5, 0, 0) and must end at x = 5, z = 1.5.
  GameObject* copy = w.Instantiate(*tpl, glm::vec3(5, 0, 0), glm::quat(1, 0, 0, 0));
  auto* c = copy->GetComponent<Weapon>();
  ASSERT_NE(c, nullptr);
  // Find may give null, and the conditional carries that null to the assertion below, which ends
  // the test before anything dereferences it.
  GameObject* copiedMuzzle = copy->transform().Find("Muzzle") ? &copy->transform().Find("Muzzle")->gameObject() : nullptr;
  ASSERT_NE(copiedMuzzle, nullptr);
  EXPECT_TRUE(copy->activeInHierarchy());
  EXPECT_EQ(c->ammo, 3);
  EXPECT_EQ(c->shotName, "pew");
  EXPECT_EQ(c->pattern, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(c->muzzle.get(), copiedMuzzle);
  EXPECT_EQ(c->pose.get(), &copiedMuzzle->transform());
  EXPECT_EQ(c->target.get(), player);
  ASSERT_EQ(c->parts.size(), 2u);
  EXPECT_EQ(c->parts[0].get(), copiedMuzzle);
  EXPECT_EQ(c->parts[1].get(), player);
  EXPECT_EQ(copiedMuzzle->tag(), "Muzzle");
  EXPECT_EQ(copiedMuzzle->layer(), 10);
  EXPECT_NEAR(copiedMuzzle->transform().position().x, 5.0f, 1e-5f);
  EXPECT_NEAR(copiedMuzzle->transform().position().z, 1.5f, 1e-5f);
  EXPECT_EQ(weapon->muzzle.get(), muzzle) << "the original is untouched";
}

TEST(CopyTest, DerivedTypesCopyTheirBaseFieldsAndCanBeFoundAsTheBase) {
  World w;
  GameObject* o = w.CreateObject("O");
  auto* d = o->AddComponent<Derived>();
  d->ammo = 77;
  d->heavy = true;
  GameObject* copy = w.Instantiate(*o);
  auto* c = copy->GetComponent<Weapon>();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->ammo, 77);
  // The cast is unchecked: it is valid only because the copy is made with the original's concrete
  // type, although it was looked up as a Weapon.
  EXPECT_TRUE(static_cast<Derived*>(c)->heavy);
  EXPECT_EQ(Derived::StaticType().FindField("ammo")->name, "ammo");
  EXPECT_TRUE(Derived::StaticType().IsA(Weapon::StaticType()));
  EXPECT_EQ(TypeRegistry::Find("Derived"), &Derived::StaticType());
}

TEST(CopyTest, InactiveOriginalGivesAnInactiveCopy) {
  World w;
  GameObject* o = w.CreateObject("O");
  o->AddComponent<Weapon>();
  o->SetActive(false);
  GameObject* copy = w.Instantiate(*o);
  EXPECT_FALSE(copy->activeSelf());
  EXPECT_EQ(w.FindObjectOfType<Weapon>(), nullptr);
  // The original stays inactive, so once the copy is switched on it is the only Weapon the search
  // can return.
  copy->SetActive(true);
  EXPECT_EQ(w.FindObjectOfType<Weapon>(), copy->GetComponent<Weapon>());
}

}  // namespace
}  // namespace iron::test
