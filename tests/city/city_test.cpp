// The city plan and the level layouts placed on it.
#include <gtest/gtest.h>

#include "engine/physics/collider.h"
#include "engine/render/mesh_renderer.h"
#include "game/city/city.h"

namespace Robot {
namespace {

TEST(CityLayoutTest, BuildingsStandOnBlocksAndNeverOnRoads) {
  const CityLayout c = MakeCityLayout(CityParams{});
  EXPECT_GE(c.buildings.size(), 300u);
  EXPECT_LE(c.buildings.size(), 600u);
  float lowest = 1e9f, highest = 0;
  for (const Building& b : c.buildings) {
    // The offsets of half a size pick the four corners of the footprint: a center at 10 with size
    // 8 tests 6 and 14.
    for (float dx : {-0.5f, 0.5f})
      for (float dz : {-0.5f, 0.5f})
        ASSERT_FALSE(c.OnRoad(b.center.x + dx * b.size.x, b.center.z + dz * b.size.z));
    lowest = std::min(lowest, b.size.y);
    highest = std::max(highest, b.size.y);
  }
  EXPECT_GE(lowest, CityParams{}.minHeight);
  EXPECT_GT(highest - lowest, 20.0f) << "heights vary";
  int squares = 0;
  for (const Block& b : c.blocks) squares += b.square;
  EXPECT_EQ(squares, CityParams{}.squares);
  // The expected 412 is written out for the default parameters, so changing those means changing
  // this line.
  EXPECT_NEAR(c.extentMax.x - c.extentMin.x, 8 * 50 + 12, 1e-3) << "about 400 m across";
}

TEST(CityLayoutTest, TheSameSeedGivesTheSameCity) {
  // The two sets differ in the seed alone, so a difference between x and z can come from nothing
  // else.
  CityParams a, b;
  b.seed = a.seed + 1;
  const CityLayout x = MakeCityLayout(a), y = MakeCityLayout(a), z = MakeCityLayout(b);
  // This has to be an ASSERT, since the loop below indexes both lists by the length of one.
  ASSERT_EQ(x.buildings.size(), y.buildings.size());
  for (size_t i = 0; i < x.buildings.size(); ++i) ASSERT_EQ(x.buildings[i].size, y.buildings[i].size);
  // Different counts already settle the question and skip the loop, which also keeps the index
  // within z.buildings.
  bool differs = x.buildings.size() != z.buildings.size();
  for (size_t i = 0; !differs && i < x.buildings.size(); ++i) differs = x.buildings[i].size != z.buildings[i].size;
  EXPECT_TRUE(differs);
}

TEST(LevelLayoutTest, EveryLevelGetsAStartOnARoadAndMoreSpawnPointsAsItGoesOn) {
  iron::World world;
  iron::GameObject* cityObject = world.CreateObject("City");
  // Everything the layout works from, the level objects and its `city` pointer, is set up before
  // ActivateLoaded; results are read only after it.
  world.BeginLoading();
  auto* city = cityObject->AddComponent<CityGenerator>();
  iron::GameObject* levels = world.CreateObject("Levels");
  for (int l = 1; l <= 20; ++l) {
    iron::GameObject* level = world.CreateObject("Level " + std::to_string(l), &levels->transform());
    world.CreateObject("PlayerPos", &level->transform());
    // Spawns is switched off here, so the layout has to find and fill an inactive object.
    world.CreateObject("Spawns", &level->transform())->SetActive(false);
  }
  auto* layout = levels->AddComponent<LevelLayout>();
  layout->city = city;
  world.ActivateLoaded();

  const CityLayout& c = city->layout();
  EXPECT_EQ(static_cast<int>(cityObject->transform().Find("Buildings")->childCount()),
            static_cast<int>(c.buildings.size()));
  // `previous` carries over from level to level: a level may have as many spawn points as the one
  // before, but not fewer.
  int previous = 0, routes = 0;
  for (int l = 1; l <= 20; ++l) {
    iron::Transform* level = levels->transform().Find("Level " + std::to_string(l));
    const glm::vec3 start = level->Find("PlayerPos")->position();
    EXPECT_TRUE(c.OnRoad(start.x, start.z)) << "level " << l;
    iron::Transform* spawns = level->Find("Spawns");
    EXPECT_GE(spawns->childCount(), previous);
    previous = spawns->childCount();
    for (iron::Transform* s : spawns->children()) {
      const glm::vec3 p = s->position();
      EXPECT_TRUE(c.OnRoad(p.x, p.z)) << "level " << l << " " << s->gameObject().name();
      // The distance is measured on the ground, in x and z only, with a small slack for rounding.
      EXPECT_GE(glm::length(glm::vec2(p.x - start.x, p.z - start.z)), layout->minDistance - 1e-3f);
      // A spawn point may have no route. When it has one, the first child holds the route and that
      // child's children are its 2 to 4 points.
      if (s->childCount() > 0) {
        ++routes;
        const int points = s->GetChild(0)->childCount();
        EXPECT_TRUE(points >= 2 && points <= 4) << points;
      }
    }
  }
  // With counts that never fall, pinning the first level to the minimum and the last to the
  // maximum keeps all those between in range.
  EXPECT_EQ(levels->transform().Find("Level 1/Spawns")->childCount(), layout->minSpawns);
  EXPECT_EQ(levels->transform().Find("Level 20/Spawns")->childCount(), layout->maxSpawns);
  // Over 20 levels this asks for more than one route per level on average.
  EXPECT_GT(routes, 20);
}

// The still city is drawn as a few area meshes, each within its own patch of the map, and every
// building still blocks on its own (a collider per building, no renderer of its own).
TEST(CityBatchingTest, TheCityIsDrawnAsAFewAreaMeshesAndEveryBuildingStillBlocks) {
  iron::World world;
  iron::GameObject* cityObject = world.CreateObject("City");
  world.BeginLoading();
  auto* city = cityObject->AddComponent<CityGenerator>();
  world.ActivateLoaded();
  const CityLayout& c = city->layout();
  std::vector<iron::MeshRenderer*> renderers;
  cityObject->GetComponentsInChildren(renderers);
  EXPECT_LE(renderers.size(), 50u) << "a few meshes per area, not one per part";
  iron::Transform* buildings = cityObject->transform().Find("Buildings");
  // An ASSERT, because the loop below dereferences the pointer.
  ASSERT_NE(buildings, nullptr);
  for (iron::Transform* b : buildings->children()) {
    EXPECT_EQ(b->gameObject().GetComponent<iron::MeshRenderer>(), nullptr);
    EXPECT_NE(b->gameObject().GetComponent<iron::BoxCollider>(), nullptr);
  }
  // Every building's footprint lies in the box of an area mesh of buildings, and areas are small.
  const float area = city->areaBlocks * (c.params.blockSize + c.params.roadWidth);
  std::vector<iron::Bounds> areas;
  for (iron::MeshRenderer* r : renderers)
    if (r->material == "building") {
      areas.push_back(r->worldBounds());
      const glm::vec3 size = areas.back().max - areas.back().min;
      // An area mesh may be as wide as its blocks with their roads, plus one unit of slack.
      EXPECT_LE(size.x, area + 1) << r->gameObject().name();
      EXPECT_LE(size.z, area + 1) << r->gameObject().name();
    }
  // Without any "building" renderer the size checks above would pass unseen; this catches that.
  EXPECT_GE(areas.size(), 4u);
  int triangles = 0;
  for (iron::MeshRenderer* r : renderers)
    if (r->material == "building") triangles += int(r->mesh()->triangleCount());
  // With the same number of triangles per building the total divides evenly: 400 buildings of 12
  // give 4800, while one left out gives 4788, with 388 over.
  EXPECT_EQ(triangles % int(c.buildings.size()), 0) << "every building's shape, once";
  for (const Building& b : c.buildings) {
    // One area containing the building's center is enough; height is ignored.
    bool inside = false;
    for (const iron::Bounds& a : areas)
      inside = inside || (b.center.x >= a.min.x && b.center.x <= a.max.x && b.center.z >= a.min.z &&
                          b.center.z <= a.max.z);
    EXPECT_TRUE(inside);
  }
}

}  // namespace
}  // namespace Robot
