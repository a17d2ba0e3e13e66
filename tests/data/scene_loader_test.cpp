// Scene and template files: what they build, and the message a malformed one gets.
#include <gtest/gtest.h>

#include "engine/core/log.h"
#include "engine/core/world.h"
#include "engine/data/fields.h"
#include "engine/data/scene_loader.h"
#include "tests/data/fixture.h"

namespace iron::test {
namespace {

// Writes JSON scenes and templates into a temporary content folder, loads them, and checks the
// built objects or the text of the error. Gadget carries fields of many kinds, so one component
// exercises number, colour, mask, enum, reference, template and list parsing, while Needy adds
// references that must be set. Loading builds objects, fills fields and resolves paths before the
// creation step runs. A failed load has to name its file and leave the world as it was.
enum class Form { Robot = 0, Car = 1, Dragon = 3 };

// The initial values matter to the tests: a field absent from the file keeps its default, which is
// how an instance without an override still shows 100 hit points.
class Gadget : public Component {
  IRON_COMPONENT(Gadget)
 public:
  int hitPoints = 100;
  float speed = 1;
  bool armed = false;
  std::string enemyType = "car";
  glm::vec3 offset{0};
  Color tint;
  LayerMask mask;
  Form form = Form::Robot;
  Ref<GameObject> target;
  Ref<Transform> muzzle;
  Ref<Gadget> partner;
  Template spawn;
  std::vector<Ref<GameObject>> points;
  std::vector<float> weights;
  // Copy of hitPoints taken at creation. It reads 7 for the player if the file's value was already
  // in place, and 100 if creation ran first.
  int created = 0;
  void OnCreate() override { created = hitPoints; }
};
}  // namespace
}  // namespace iron::test

// The numbers are given explicitly and skip 2, so a value can't be taken from its position in the
// list. The names are what files use, and they are repeated in the message for an unknown value.
IRON_ENUM(iron::test::Form, {"Robot", 0}, {"Car", 1}, {"Dragon", 3});

namespace iron::test {
namespace {
// The strings are the keys a file may use, matched with case: "hitpoints" is refused as unknown.
// The created counter is not registered, so a file cannot set it and its value comes from OnCreate
// alone.
IRON_REGISTER(Gadget) {
  t.Field<&Gadget::hitPoints>("hitPoints");
  t.Field<&Gadget::speed>("speed");
  t.Field<&Gadget::armed>("armed");
  t.Field<&Gadget::enemyType>("enemyType");
  t.Field<&Gadget::offset>("offset");
  t.Field<&Gadget::tint>("tint");
  t.Field<&Gadget::mask>("mask");
  t.Field<&Gadget::form>("form");
  t.Field<&Gadget::target>("target");
  t.Field<&Gadget::muzzle>("muzzle");
  t.Field<&Gadget::partner>("partner");
  t.Field<&Gadget::spawn>("spawn");
  t.Field<&Gadget::points>("points");
  t.Field<&Gadget::weights>("weights");
}

// A component that cannot work without its target and at least one point.
class Needy : public Component {
  IRON_COMPONENT(Needy)
 public:
  Ref<GameObject> target;
  std::vector<Ref<Transform>> points;
  // Registered without Required, so the accepted Needy scene can omit it and still load.
  Ref<GameObject> optional;
};
IRON_REGISTER(Needy) {
  // A required single reference fails when the key is absent or null. For a list, Required also
  // refuses an empty list and a null entry among good ones.
  t.Field<&Needy::target>("target").Required();
  t.Field<&Needy::points>("points").Required();
  t.Field<&Needy::optional>("optional");
}

using SceneLoaderTest = ContentDirFixture;

TEST_F(SceneLoaderTest, BuildsObjectsFieldsReferencesAndTemplateInstances) {
  // The muzzle path starts at the template's own root name and has to follow each copy, even a
  // renamed one. The target path names nothing inside the template, so it has to be looked up in
  // the scene.
  Write("templates/soldier.json", R"({
    "name": "soldier", "tag": "Enemy", "layer": 10,
    "components": [{"type": "Gadget", "enemyType": "robot", "muzzle": "soldier/Gun/Muzzle", "target": "Player"}],
    "children": [{"name": "Gun", "children": [{"name": "Muzzle", "position": [0, 1.5, 0.5]}]}]
  })");
  // Player comes first but refers to Enemies and S1, which are built after it, so paths can be
  // resolved only once the objects exist. The bullet template is local to this scene and has no
  // file.
  Write("scenes/level.json", R"({
    "templates": {"bullet": {"name": "bullet", "components": [{"type": "Gadget", "speed": 40}]}},
    "objects": [
      {"name": "Player", "tag": "Player", "position": [1, 2, 3], "rotation": [0, 90, 0],
       "components": [{"type": "Gadget", "hitPoints": 7, "speed": 2.5, "armed": true, "offset": [1, 2, 3],
                       "tint": "#ff8000", "mask": [0, 10], "form": "Dragon", "spawn": "bullet",
                       "partner": "Enemies/S1", "points": ["./Eye", "Enemies"], "weights": [0.5, 1]}],
       "children": [{"name": "Eye", "active": false}]},
      {"name": "Enemies", "children": [
        {"template": "soldier", "name": "S1", "position": [5, 0, 0], "overrides": {"Gadget.hitPoints": 20}},
        {"template": "soldier", "name": "S2"}]}
    ]})");
  World world;
  LoadError error;
  ASSERT_TRUE(LoadSceneNow(world, "level", &error)) << error.message;
  GameObject* player = world.FindByPath("Player");
  ASSERT_NE(player, nullptr);
  auto* g = player->GetComponent<Gadget>();
  EXPECT_EQ(g->hitPoints, 7);
  EXPECT_EQ(g->created, 7) << "fields are set before the creation step";
  EXPECT_FLOAT_EQ(g->speed, 2.5f);
  EXPECT_TRUE(g->armed);
  EXPECT_EQ(g->offset, glm::vec3(1, 2, 3));
  // The middle byte of #ff8000 is 0x80, or 128, which becomes 128/255, about 0.502.
  EXPECT_NEAR(g->tint.g, 128 / 255.0f, 1e-6);
  // The list holds layer numbers, not a bit value: layers 0 and 10 give 1 + 1024 = 1025.
  EXPECT_EQ(g->mask.bits, (1u << 0) | (1u << 10));
  EXPECT_EQ(g->form, Form::Dragon);
  // A yaw of 90 degrees turns forward from +z to +x, which shows that the file's angles are in
  // degrees.
  EXPECT_NEAR(player->transform().forward().x, 1.0f, 1e-5);
  ASSERT_TRUE(g->spawn);
  EXPECT_EQ(g->spawn->GetComponent<Gadget>()->speed, 40.0f);
  // The template object exists in memory but must not act as part of the running scene.
  EXPECT_FALSE(g->spawn->activeInHierarchy());
  ASSERT_EQ(g->points.size(), 2u);
  // A path starting with "./" is taken from the object that holds the component. Eye is inactive,
  // and must be found all the same.
  EXPECT_EQ(g->points[0].get(), world.FindByPath("Player/Eye"));
  EXPECT_EQ(g->points[1].get(), world.FindByPath("Enemies"));
  EXPECT_EQ(g->weights, (std::vector<float>{0.5f, 1.0f}));

  GameObject* s1 = world.FindByPath("Enemies/S1");
  GameObject* s2 = world.FindByPath("Enemies/S2");
  ASSERT_TRUE(s1 && s2);
  // The path names an object, but the field holds a component, so the loader picks the Gadget on
  // that object.
  EXPECT_EQ(g->partner.get(), s1->GetComponent<Gadget>());
  auto* sg = s1->GetComponent<Gadget>();
  EXPECT_EQ(sg->hitPoints, 20);
  // The override on S1 must not leak into the template or its sibling, so S2 keeps the default of
  // 100.
  EXPECT_EQ(s2->GetComponent<Gadget>()->hitPoints, 100);
  EXPECT_EQ(sg->enemyType, "robot");
  EXPECT_EQ(s1->tag(), "Enemy");
  EXPECT_EQ(s1->layer(), 10);
  EXPECT_EQ(sg->muzzle.get(), &world.FindByPath("Enemies/S1/Gun/Muzzle")->transform())
      << "a path inside a template points into each copy";
  EXPECT_EQ(s2->GetComponent<Gadget>()->muzzle.get(), &world.FindByPath("Enemies/S2/Gun/Muzzle")->transform());
  EXPECT_EQ(sg->target.get(), player) << "a path the template does not hold is found in the scene";

  GameObject* runtime = FindTemplate(world, "soldier");
  ASSERT_NE(runtime, nullptr);
  // A copy made while the game runs must keep the reference that leaves the template, still
  // pointing at the scene's player. The quaternion is given with w first, so this is no rotation.
  GameObject* copy = world.Instantiate(*runtime, glm::vec3(0), glm::quat(1, 0, 0, 0));
  EXPECT_EQ(copy->GetComponent<Gadget>()->target.get(), player);
}

// The dotted name is split into a component and one of its fields; the pair that FindField returns
// is then what the text functions work on. Both lookups and conversions report failure by
// returning false, with the reason in the error string.
TEST_F(SceneLoaderTest, FieldsReadAndWriteAsText) {
  World world;
  GameObject* o = world.CreateObject("O");
  auto* g = o->AddComponent<Gadget>();
  Component* c = nullptr;
  const FieldInfo* f = nullptr;
  std::string error;
  ASSERT_TRUE(FindField(*o, "Gadget.enemyType", &c, &f, &error));
  ASSERT_TRUE(FieldFromText(*c, *f, "drone", &error));  // a bare word is a string
  EXPECT_EQ(g->enemyType, "drone");
  // Text comes out as JSON, so a string or enum name has quotes even when it was set from a bare
  // word.
  EXPECT_EQ(FieldToText(*c, *f), "\"drone\"");
  ASSERT_TRUE(FindField(*o, "Gadget.form", &c, &f, &error));
  ASSERT_TRUE(FieldFromText(*c, *f, "\"Car\"", &error));
  EXPECT_EQ(FieldToText(*c, *f), "\"Car\"");
  ASSERT_TRUE(FindField(*o, "Gadget.hitPoints", &c, &f, &error));
  // Quoted text stays a string and is not converted to a number, so an integer field refuses it.
  EXPECT_FALSE(FieldFromText(*c, *f, "\"many\"", &error));
  EXPECT_EQ(error, "expected an integer, got a string");
  EXPECT_FALSE(FindField(*o, "Gadget.nope", &c, &f, &error));
  EXPECT_FALSE(FindField(*o, "Nothing.hitPoints", &c, &f, &error));
}

// Each row is one scene file and a fragment its error must contain; an empty fragment marks a
// scene that must load. The accepted rows sit beside the failing ones to show that the checks do
// not refuse good input.
TEST_F(SceneLoaderTest, MalformedFilesNameTheFileObjectAndField) {
  struct Case {
    std::string text;
    const char* message;
  };
  const Case cases[] = {
      {R"({"objects": [ {"name": "A",, } ]})", "content/scenes/bad.json:1: bad JSON"},
      {"{\n\"objects\": [\n{\"name\": \"A\"\n]}", "content/scenes/bad.json:4: bad JSON"},
      {R"([1, 2])", "a scene is a JSON object"},
      {R"({"objcts": []})", "unknown key 'objcts'"},
      {R"({"objects": [{"tag": "x"}]})", "object #1: every object needs a \"name\""},
      {R"({"objects": [{"name": "A", "positon": [0,0,0]}]})", "object #1: unknown key 'positon'"},
      {R"({"objects": [{"name": "A", "position": [0, 0]}]})", "object 'A': pose: expected a list of 3 numbers"},
      {R"({"objects": [{"name": "A", "layer": 40}]})", "object 'A': 'layer': expected an integer 0..31"},
      {R"({"objects": [{"name": "A", "components": [{"type": "Nope"}]}]})", "object 'A': unknown component 'Nope'"},
      {R"({"objects": [{"name": "A", "children": [{"name": "B", "components": [{"type": "Gadget", "hitpoints": 1}]}]}]})",
       "object 'A/B': component 'Gadget': unknown field 'hitpoints'"},
      {R"({"objects": [{"name": "A", "components": [{"type": "Gadget", "hitPoints": "lots"}]}]})",
       "object 'A': component 'Gadget': field 'hitPoints': expected an integer, got a string"},
      {R"({"objects": [{"name": "A", "components": [{"type": "Gadget", "hitPoints": 1.5}]}]})",
       "field 'hitPoints': expected an integer"},
      {R"({"objects": [{"name": "A", "components": [{"type": "Gadget", "form": "Plane"}]}]})",
       "field 'form': unknown value 'Plane' (one of: Robot, Car, Dragon)"},
      {R"({"objects": [{"name": "A", "components": [{"type": "Gadget", "tint": "#12"}]}]})",
       "field 'tint': bad colour '#12'"},
      {R"({"objects": [{"name": "A", "components": [{"type": "Gadget", "weights": [1, "x"]}]}]})",
       "field 'weights': item 1: expected a number"},
      {R"({"objects": [{"name": "A", "components": [{"type": "Gadget", "target": "Nowhere/Thing"}]}]})",
       "object 'A': component 'Gadget': field 'target': 'Nowhere/Thing' names no object"},
      {R"({"objects": [{"name": "A", "components": [{"type": "Gadget", "partner": "A"}]}, {"name": "B"}]})", ""},
      {R"({"objects": [{"name": "A", "components": [{"type": "Gadget", "partner": "B"}]}, {"name": "B"}]})",
       "'B' has no Gadget component"},
      {R"({"objects": [{"template": "missing"}]})", "no template 'missing' (looked for content/templates/missing.json)"},
      {R"({"objects": [{"template": "../../etc/passwd"}]})", "bad template name"},
      {R"({"objects": [{"template": "loop"}]})", "template 'loop' contains itself"},
      {R"({"objects": [{"template": "broken"}]})", "content/templates/broken.json:1: bad JSON"},
      {R"({"objects": [{"name": "A", "components": [{"type": "Gadget", "spawn": "nope"}]}]})", "no template 'nope'"},
      {R"({"templates": {"t": {"name": "t"}}, "objects": [{"template": "t", "overrides": {"Gadget.hitPoints": 1}}]})",
       "override 'Gadget.hitPoints': no component 'Gadget'"},
      // Numbers no double or float holds, and nesting deep enough to exhaust a recursive reader.
      {R"({"objects": [{"name": "A", "components": [{"type": "Gadget", "speed": 1e999}]}]})",
       "content/scenes/bad.json:1: bad JSON: number overflow"},
      {R"({"objects": [{"name": "A", "components": [{"type": "Gadget", "speed": 1e300}]}]})",
       "field 'speed': the number is out of range"},
      {R"({"objects": [{"name": "A", "components": [{"type": "Gadget", "offset": [0, -1e300, 0]}]}]})",
       "field 'offset': the number is out of range"},
      {R"({"objects": [{"name": "A", "components": [{"type": "Gadget", "form": 99999999999}]}]})",
       "field 'form': the integer does not fit in 32 bits"},
      {R"({"objects": [{"name": "A", "rotation": [0, 0, 0, 0]}]})", "must not be all zeros"},
      {"{\"objects\": [{\"name\": \"A\", \"components\": [{\"type\": \"Gadget\", \"weights\": " +
           std::string(100000, '[') + std::string(100000, ']') + "}]}]}",
       "content/scenes/bad.json:1: bad JSON: nested deeper than 64 levels"},
      // Required references left unset (absent, null; a list empty or with a null entry).
      {R"({"objects": [{"name": "A", "components": [{"type": "Needy", "target": "B", "points": ["B"]}]}, {"name": "B"}]})", ""},
      {R"({"objects": [{"name": "A", "children": [{"name": "C", "components": [{"type": "Needy", "points": ["B"]}]}]},
          {"name": "B"}]})",
       "content/scenes/bad.json: object 'A/C': component 'Needy': field 'target': required, but not set"},
      {R"({"objects": [{"name": "A", "components": [{"type": "Needy", "target": null, "points": ["B"]}]}, {"name": "B"}]})",
       "object 'A': component 'Needy': field 'target': required, but not set"},
      {R"({"objects": [{"name": "A", "components": [{"type": "Needy", "target": "B", "points": []}]}, {"name": "B"}]})",
       "field 'points': required, but not set (needs at least one entry, none empty)"},
      {R"({"objects": [{"name": "A", "components": [{"type": "Needy", "target": "B", "points": ["B", null]}]},
          {"name": "B"}]})",
       "field 'points': required, but not set"},
      // In a template file the message names that file.
      {R"({"objects": [{"template": "needy"}]})",
       "content/templates/needy.json: object 'needy': component 'Needy': field 'points': required, but not set"},
      // A scene-local template that is never used is checked as well: it would fail when copied.
      {R"({"templates": {"t": {"name": "t", "components": [{"type": "Needy"}]}},
          "objects": [{"name": "A", "components": [{"type": "Gadget", "spawn": "t"}]}]})",
       "object '<scene templates>/t': component 'Needy': field 'target': required, but not set"},
  };
  // The loop template holds a child made from itself, so without a check on nesting its expansion
  // would never end.
  Write("templates/loop.json", R"({"name": "loop", "children": [{"template": "loop"}]})");
  // The target path names the template's own root and so resolves, which leaves points as the one
  // unset requirement and makes the expected message certain.
  Write("templates/needy.json", R"({"name": "needy", "components": [{"type": "Needy", "target": "needy"}]})");
  Write("templates/broken.json", R"({"name": )");
  for (const Case& c : cases) {
    // A new world for each row keeps one failure from affecting the next; the object created here
    // stands for a scene already running.
    World world;
    GameObject* keep = world.CreateObject("Existing");
    Write("scenes/bad.json", c.text);
    LoadError error;
    const bool ok = LoadSceneNow(world, "bad", &error);
    if (!*c.message) {
      EXPECT_TRUE(ok) << c.text << "\n" << error.message;
      // The remaining checks are about failure, so a row that loads is finished here.
      continue;
    }
    EXPECT_FALSE(ok) << c.text;
    // A fragment is enough, so rows can leave out the file and object prefix where it is not the
    // point.
    EXPECT_NE(error.message.find(c.message), std::string::npos) << "got: " << error.message;
    // Position 0 is required: the message has to begin with the file at fault, which is the
    // template's file when the mistake lies there.
    EXPECT_EQ(error.message.find("content/scenes/bad.json") == 0 || error.message.find("content/templates/") == 0,
              true)
        << error.message;
    // One root is the object made before the load; a second would be a half-built leftover from
    // the failed scene.
    EXPECT_EQ(world.roots().size(), 1u) << "nothing of a failed scene is kept: " << c.text;
    EXPECT_EQ(world.roots()[0], keep) << "the current scene stays";
  }
}

TEST_F(SceneLoaderTest, ATemplateNamedByAReferenceMayItselfNameTemplates) {
  // t1 comes in through a template reference while references are being resolved; its children
  // name t2 the same way, so their references join the list being walked.
  Write("templates/t1.json", R"({"name": "t1", "children": [
      {"name": "C1", "components": [{"type": "Gadget", "spawn": "t2"}]},
      {"name": "C2", "components": [{"type": "Gadget", "spawn": "t2"}]},
      {"name": "C3", "components": [{"type": "Gadget", "spawn": "t2", "target": "t1/C1"}]}]})");
  // The value 7 differs from the default of 100, so finding it later proves that the contents of
  // t2 were read and not just an empty object made.
  Write("templates/t2.json", R"({"name": "t2", "components": [{"type": "Gadget", "hitPoints": 7}]})");
  Write("scenes/s.json", R"({"objects": [{"name": "A", "components": [{"type": "Gadget", "spawn": "t1"}]}]})");
  World world;
  LoadError error;
  ASSERT_TRUE(LoadSceneNow(world, "s", &error)) << error.message;
  GameObject* t1 = world.FindByPath("A")->GetComponent<Gadget>()->spawn.get();
  ASSERT_NE(t1, nullptr);
  ASSERT_EQ(t1->transform().childCount(), 3);
  // Every child is checked, since a list that grows while it is walked could lose or skip an entry
  // and leave some children unset while others work.
  for (int i = 0; i < 3; ++i) {
    Gadget* g = t1->transform().GetChild(i)->gameObject().GetComponent<Gadget>();
    ASSERT_NE(g->spawn.get(), nullptr) << "child " << i;
    EXPECT_EQ(g->spawn->name(), "t2");
    EXPECT_EQ(g->spawn->GetComponent<Gadget>()->hitPoints, 7);
  }
  // The path "t1/C1" begins at the template's root, so C3 must point at its sibling within the
  // template.
  EXPECT_EQ(t1->transform().GetChild(2)->gameObject().GetComponent<Gadget>()->target.get(),
            &t1->transform().GetChild(0)->gameObject());
}

TEST_F(SceneLoaderTest, ATemplateLoadedByNameLaterIsRefusedWhenARequiredReferenceIsUnset) {
  Write("templates/needy.json", R"({"name": "needy", "components": [{"type": "Needy", "target": "needy"}]})");
  World world;
  // FindTemplate has no error argument; it returns null and puts the reason in the log, so the
  // capture has to exist before the call.
  LogCapture log;
  EXPECT_EQ(FindTemplate(world, "needy"), nullptr);
  EXPECT_TRUE(log.Contains("content/templates/needy.json: object"));
  EXPECT_TRUE(log.Contains("field 'points': required, but not set"));
}

TEST_F(SceneLoaderTest, SceneNamesCannotLeaveTheScenesFolder) {
  World world;
  LoadError error;
  // On Linux a backslash is an ordinary character in a file name, so this file really exists and
  // the refusal must come from the name check, not from a failed open.
  Write("scenes/a\\b.json", R"({"objects": []})");
  // The last name needs its explicit length; without it the view would end at the null character
  // and test a plain "s".
  for (std::string_view name : {std::string_view("../templates/x"), std::string_view("a/b"), std::string_view(".."),
                                std::string_view(""), std::string_view("a\\b"), std::string_view("s\0x", 3)}) {
    EXPECT_FALSE(LoadSceneNow(world, name, &error)) << name;
    EXPECT_NE(error.message.find("bad scene name"), std::string::npos) << error.message;
  }
  // A well-formed name with no file gets a different message, so the two causes can be told apart.
  EXPECT_FALSE(LoadSceneNow(world, "absent", &error));
  EXPECT_NE(error.message.find("no scene 'absent'"), std::string::npos);
}

}  // namespace
}  // namespace iron::test
