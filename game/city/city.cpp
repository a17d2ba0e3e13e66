#include "game/city/city.h"

#include <algorithm>
#include <cmath>
#include <glm/gtc/matrix_transform.hpp>
#include <map>
#include <tuple>

#include "engine/physics/collider.h"
#include "engine/render/mesh.h"
#include "engine/render/mesh_renderer.h"

namespace Robot {
namespace {

using iron::Color;

// Facades: warm concrete, glass blue, brick, sand, slate, teal.
const Color kPalette[] = {{0.78f, 0.74f, 0.68f, 1}, {0.42f, 0.55f, 0.68f, 1}, {0.66f, 0.40f, 0.32f, 1},
                          {0.85f, 0.78f, 0.58f, 1}, {0.45f, 0.47f, 0.52f, 1}, {0.33f, 0.58f, 0.58f, 1}};
const Color kAsphalt{0.20f, 0.21f, 0.23f, 1};
const Color kSidewalk{0.62f, 0.62f, 0.60f, 1};
const Color kLine{0.92f, 0.88f, 0.62f, 1};
const Color kGrass{0.36f, 0.56f, 0.28f, 1};
const Color kTrunk{0.42f, 0.30f, 0.20f, 1};
const Color kLeaves{0.24f, 0.48f, 0.22f, 1};
const Color kStone{0.72f, 0.70f, 0.66f, 1};
constexpr float kSidewalkHeight = 0.2f;  // [m] a step soldiers walk up
constexpr float kGroundMargin = 100.0f;  // [m] bare ground around the city, each side
constexpr float kRimHeight = 40.0f;      // [m] the unseen walls at the ground's edge
constexpr float kRimThickness = 0.8f;    // [m] under two agent radii: nothing walkable on top
// The roof's edge: a slab a little wider than the building, standing this far over the roof and
// reaching this far down the walls; the floors' windows end under it.
constexpr float kCorniceRise = 0.35f, kCorniceDrop = 0.65f, kCorniceOverhang = 0.3f;
// Facade styles the lit shader knows: flats over shops, offices, glass towers; 7 is plain trim.
enum FacadeStyle { kFlats = 0, kOffices = 1, kTower = 2, kTrim = 7 };

// The still city drawn as a few large meshes: one per area of the map and material, so that the
// renderer culls it area by area and draws each area's buildings (or pavements, lawns...) at once.
// The parts stay objects of their own for physics and navigation.
class Batches {
 public:
  Batches(glm::vec2 origin, float areaSize) : origin_(origin), areaSize_(areaSize) {}

  void Add(const glm::vec3& center, const glm::vec3& size, iron::Primitive shape, const Color& color,
           const char* material) {
    iron::MeshDesc d;
    d.primitive = shape;
    if (shape == iron::Primitive::BevelBox) d.bevel = 0.02f;
    const glm::mat4 m = glm::scale(glm::translate(glm::mat4(1.0f), center), size);
    BuilderAt(center, material).AddPrimitive(d, m, {color.r, color.g, color.b, color.a});
  }

  // A building's box whose faces the facade material paints: each side's UVs become window
  // columns (a whole number of about `column` metres across the side) and metres above the foot;
  // the colour's alpha carries the style and the street floor's height (see the lit shader).
  void AddFacade(const glm::vec3& center, const glm::vec3& size, const Color& color, const char* material,
                 int style, float ground, float column) {
    auto& builder = BuilderAt(center, material);
    const size_t first = builder.vertices.size();
    Add(center, size, iron::Primitive::BevelBox, color, material);
    const glm::vec3 foot = center - size * 0.5f;
    const int extra = std::clamp(static_cast<int>(std::round((ground - 4.0f) * 8.0f)), 0, 31);
    const auto alpha = static_cast<uint8_t>(std::clamp(style, 0, 7) * 32 + extra);
    for (size_t i = first; i < builder.vertices.size(); ++i) {
      iron::Vertex& v = builder.vertices[i];
      const glm::vec3 q = v.position - foot;
      const bool facesX = std::abs(v.normal.x) > std::abs(v.normal.z);
      const float along = facesX ? q.z : q.x, width = facesX ? size.z : size.x;
      const float columns = std::max(1.0f, std::round(width / column));
      v.uv = {along / std::max(width, 0.01f) * columns, q.y};
      v.color.a = alpha;
    }
  }

  // One object with one renderer per area and material, under `parent`.
  void Build(iron::GameObject& parent) {
    for (auto& [key, builder] : builders_) {
      const auto& [ax, az, material] = key;
      const std::string name = "Area " + std::to_string(ax) + "," + std::to_string(az) + " " + material;
      iron::GameObject* o = parent.world().CreateObject(name, &parent.transform());
      auto* r = o->AddComponent<iron::MeshRenderer>();
      r->material = material;
      r->SetMesh(builder.Build(name));
    }
    builders_.clear();
  }

 private:
  iron::MeshBuilder& BuilderAt(const glm::vec3& center, const char* material) {
    const int ax = static_cast<int>(std::floor((center.x - origin_.x) / areaSize_));
    const int az = static_cast<int>(std::floor((center.z - origin_.y) / areaSize_));
    return builders_[{ax, az, material}];
  }

  glm::vec2 origin_;
  float areaSize_;
  std::map<std::tuple<int, int, std::string>, iron::MeshBuilder> builders_;
};

// A part of the city: an object placed and scaled to `size` (a unit shape stretched), with a box
// collider when it blocks; drawn through `batches`, or by a renderer of its own when null.
iron::GameObject* Part(iron::GameObject& parent, const std::string& name, iron::Primitive shape, glm::vec3 center,
                       glm::vec3 size, Color color, const char* material, bool collider,
                       Batches* batches = nullptr) {
  iron::GameObject* o = parent.world().CreateObject(name, &parent.transform());
  o->transform().SetLocalPosition(center);
  o->transform().SetLocalScale(size);
  if (batches) {
    batches->Add(center, size, shape, color, material);
  } else {
    auto* r = o->AddComponent<iron::MeshRenderer>();
    r->primitive = shape;
    r->size = glm::vec3(1);
    r->color = color;
    r->material = material;
    if (shape == iron::Primitive::BevelBox) r->bevel = 0.02f;
  }
  if (collider) o->AddComponent<iron::BoxCollider>()->SetSize(glm::vec3(1));
  return o;
}

}  // namespace

const CityLayout& CityGenerator::layout() {
  if (!planned_) {
    CityParams p;
    p.seed = static_cast<uint32_t>(seed);
    p.blocksX = blocksX;
    p.blocksZ = blocksZ;
    p.blockSize = blockSize;
    p.roadWidth = roadWidth;
    p.sidewalk = sidewalk;
    p.minHeight = minHeight;
    p.maxHeight = maxHeight;
    p.squares = squares;
    layout_ = MakeCityLayout(p);
    planned_ = true;
  }
  return layout_;
}

void CityGenerator::OnCreate() { Build(); }

void CityGenerator::Build() {
  if (built_) return;
  built_ = true;
  const CityLayout& c = layout();
  iron::GameObject& root = gameObject();
  const glm::vec2 size = c.extentMax - c.extentMin;
  const glm::vec2 mid = (c.extentMin + c.extentMax) * 0.5f;
  // The ground reaches well past the city, so nothing falls off the edge of the world.
  const glm::vec2 ground = size + glm::vec2(2 * kGroundMargin);
  Part(root, "Ground", iron::Primitive::Box, {mid.x, -0.5f, mid.y}, {ground.x, 1, ground.y}, kAsphalt, "ground",
       true);
  // Unseen walls on the ground's rim: a car held at full throttle, or the robot running on, stops
  // there instead of dropping off the world. Thinner than an agent, so no walkway is baked on top.
  iron::GameObject* rim = root.world().CreateObject("Rim", &root.transform());
  const float rimY = kRimHeight / 2 - 1;  // from the ground's underside up
  // Standing on the ground's last strip, so the walls widen neither the ground nor what the
  // navigation mesh is baked from.
  const glm::vec3 rimAlongX{ground.x, kRimHeight, kRimThickness};
  const glm::vec3 rimAlongZ{kRimThickness, kRimHeight, ground.y};
  const float rimX = ground.x / 2 - kRimThickness / 2, rimZ = ground.y / 2 - kRimThickness / 2;
  const std::pair<glm::vec3, glm::vec3> walls[] = {{{mid.x, rimY, mid.y - rimZ}, rimAlongX},
                                                   {{mid.x, rimY, mid.y + rimZ}, rimAlongX},
                                                   {{mid.x - rimX, rimY, mid.y}, rimAlongZ},
                                                   {{mid.x + rimX, rimY, mid.y}, rimAlongZ}};
  for (const auto& [center, extent] : walls) {
    iron::GameObject* wall = root.world().CreateObject("Wall", &rim->transform());
    wall->transform().SetLocalPosition(center);
    wall->transform().SetLocalScale(extent);
    wall->AddComponent<iron::BoxCollider>()->SetSize(glm::vec3(1));
  }
  // The centre lines cross the whole city: one mesh for all of them.
  Batches lines(c.extentMin, std::max(size.x, size.y) + 1);
  iron::GameObject* roads = root.world().CreateObject("Roads", &root.transform());
  for (float x : c.roadsX)
    Part(*roads, "Line", iron::Primitive::Box, {x, 0.01f, mid.y}, {0.3f, 0.02f, size.y}, kLine, "paint", false,
         &lines);
  for (float z : c.roadsZ)
    Part(*roads, "Line", iron::Primitive::Box, {mid.x, 0.01f, z}, {size.x, 0.02f, 0.3f}, kLine, "paint", false,
         &lines);
  lines.Build(*roads);

  // Areas of about two blocks a side: a few dozen meshes for the whole city.
  Batches batches(c.extentMin, std::max(1.0f, areaBlocks) * (c.params.blockSize + c.params.roadWidth));
  iron::GameObject* blocks = root.world().CreateObject("Blocks", &root.transform());
  int n = 0;
  for (const Block& b : c.blocks) {
    const glm::vec2 bc = (b.min + b.max) * 0.5f, bs = b.max - b.min;
    iron::GameObject* block = Part(*blocks, "Block " + std::to_string(++n), iron::Primitive::Box,
                                   {bc.x, kSidewalkHeight / 2, bc.y}, {bs.x, kSidewalkHeight, bs.y}, kSidewalk,
                                   "sidewalk", true, &batches);
    (void)block;
    if (!b.square) continue;
    // An open square: lawn, a fountain in the middle, trees at the corners.
    const glm::vec2 in = bs - glm::vec2(2 * c.params.sidewalk);
    Part(*blocks, "Lawn", iron::Primitive::Box, {bc.x, kSidewalkHeight + 0.02f, bc.y}, {in.x, 0.04f, in.y}, kGrass,
         "grass", false, &batches);
    Part(*blocks, "Fountain", iron::Primitive::Cylinder, {bc.x, kSidewalkHeight + 0.4f, bc.y}, {6, 0.8f, 6}, kStone,
         "stone", true, &batches);
    for (int corner = 0; corner < 4; ++corner) {
      const glm::vec2 t = bc + glm::vec2(corner & 1 ? 1 : -1, corner & 2 ? 1 : -1) * (in * 0.35f);
      Part(*blocks, "Trunk", iron::Primitive::Cylinder, {t.x, kSidewalkHeight + 1.5f, t.y}, {0.6f, 3, 0.6f}, kTrunk,
           "wood", true, &batches);
      Part(*blocks, "Crown", iron::Primitive::Sphere, {t.x, kSidewalkHeight + 4.2f, t.y}, {4, 3.6f, 4}, kLeaves,
           "leaves", false, &batches);
    }
  }

  iron::GameObject* buildings = root.world().CreateObject("Buildings", &root.transform());
  n = 0;
  const float downtown = 0.3f * std::min(size.x, size.y);
  for (const Building& b : c.buildings) {
    const glm::vec3 center{b.center.x, kSidewalkHeight + b.size.y / 2, b.center.z};
    // The object keeps the plain box and its collider; the drawn mesh is the facade's.
    iron::GameObject* o = root.world().CreateObject("Building " + std::to_string(++n), &buildings->transform());
    o->transform().SetLocalPosition(center);
    o->transform().SetLocalScale(b.size);
    o->AddComponent<iron::BoxCollider>()->SetSize(glm::vec3(1));
    // Downtown and tall: glass towers; mid-rise or central: offices; the rest flats over shops.
    const bool central = glm::length(glm::vec2(b.center.x, b.center.z) - mid) < downtown;
    const int style = b.size.y > 40.0f ? kTower : (b.size.y > 22.0f || central ? kOffices : kFlats);
    const float storey = style == kFlats ? 3.1f : 3.6f;
    const float wall = b.size.y - kCorniceDrop - 0.3f;
    const float ground = wall < 4.0f ? wall : wall - std::floor((wall - 4.0f) / storey) * storey;
    const Color paint = kPalette[b.palette % 6];
    batches.AddFacade(center, b.size, paint, "building", style, ground, style == kTower ? 2.2f : 3.0f);
    const float top = kSidewalkHeight + b.size.y;
    const float trimHeight = kCorniceRise + kCorniceDrop;
    const Color trim{paint.r * 0.7f, paint.g * 0.7f, paint.b * 0.7f, 1};
    batches.AddFacade({center.x, top + kCorniceRise - trimHeight / 2, center.z},
                      {b.size.x + kCorniceOverhang, trimHeight, b.size.z + kCorniceOverhang}, trim, "building",
                      kTrim, 4.0f, 3.0f);
  }
  iron::GameObject* areas = root.world().CreateObject("Areas", &root.transform());
  batches.Build(*areas);
}

void LevelLayout::OnCreate() {
  if (!city) return;
  const CityLayout& c = city->layout();
  CityRandom rng(static_cast<uint32_t>(seed));
  const iron::TypeInfo* waypointGroup = iron::TypeRegistry::Find("WaypointGroup");
  const int levels = transform().childCount();
  for (int li = 0; li < levels; ++li) {
    iron::Transform* level = transform().GetChild(li);
    iron::Transform* start = level->Find("PlayerPos");
    iron::Transform* spawns = level->Find("Spawns");
    if (!start || !spawns) continue;
    const float t = levels > 1 ? static_cast<float>(li) / (levels - 1) : 0.0f;
    // Start on a crossing near the middle, a different one per level, facing down a street.
    const int ci = static_cast<int>(c.roadsX.size()) / 2 + rng.Range(-2, 3);
    const int cj = static_cast<int>(c.roadsZ.size()) / 2 + rng.Range(-2, 3);
    const glm::vec3 origin = c.Intersection(ci, cj) + glm::vec3(0, 0.1f, 0);
    start->SetPosition(origin);
    start->SetEulerAngles({0, 90.0f * rng.Range(0, 4), 0});

    const int count = minSpawns + static_cast<int>(std::round((maxSpawns - minSpawns) * t));
    const float radius = spawnRadius + t * 140.0f;
    for (int s = 0, tries = 0; s < count && tries < 400; ++tries) {
      int road = 0;
      bool alongX = false;
      glm::vec3 p = c.RoadPoint(rng.Value(), rng.Value(), &road, &alongX);
      const float d = glm::length(glm::vec2(p.x - origin.x, p.z - origin.z));
      if (d < minDistance || d > radius) continue;
      // Off the centre line, toward the kerb, so soldiers do not stand in each other's way.
      const float side = rng.Value() < 0.5f ? -1.0f : 1.0f;
      p += (alongX ? glm::vec3(0, 0, 1) : glm::vec3(1, 0, 0)) * side * (c.params.roadWidth * 0.3f);
      iron::GameObject* point = world().CreateObject("Spawn " + std::to_string(++s), spawns);
      point->transform().SetPosition(p + glm::vec3(0, 0.1f, 0));
      if (patrolEvery <= 0 || s % patrolEvery != 0) continue;
      // A patrol route of 2 to 4 points along the same street.
      iron::GameObject* route = world().CreateObject("Route", &point->transform());
      if (waypointGroup) route->AddComponent(*waypointGroup);
      const int points = rng.Range(2, 5);
      const glm::vec3 dir = alongX ? glm::vec3(1, 0, 0) : glm::vec3(0, 0, 1);
      for (int k = 0; k < points; ++k) {
        iron::GameObject* w = world().CreateObject("Point " + std::to_string(k + 1), &route->transform());
        const float along = (k % 2 ? 1.0f : -1.0f) * (8.0f + 6.0f * k);
        w->transform().SetPosition(p + dir * along + glm::vec3(0, 0.1f, 0));
        if (waypointMarker) iron::Instantiate(*waypointMarker, &w->transform());
      }
    }
  }
}

IRON_REGISTER(CityGenerator) {
  t.Field<&CityGenerator::seed>("seed");
  t.Field<&CityGenerator::blocksX>("blocksX");
  t.Field<&CityGenerator::blocksZ>("blocksZ");
  t.Field<&CityGenerator::blockSize>("blockSize");
  t.Field<&CityGenerator::roadWidth>("roadWidth");
  t.Field<&CityGenerator::sidewalk>("sidewalk");
  t.Field<&CityGenerator::minHeight>("minHeight");
  t.Field<&CityGenerator::maxHeight>("maxHeight");
  t.Field<&CityGenerator::squares>("squares");
  t.Field<&CityGenerator::areaBlocks>("areaBlocks");
}

IRON_REGISTER(LevelLayout) {
  t.Field<&LevelLayout::city>("city");
  t.Field<&LevelLayout::seed>("seed");
  t.Field<&LevelLayout::minSpawns>("minSpawns");
  t.Field<&LevelLayout::maxSpawns>("maxSpawns");
  t.Field<&LevelLayout::patrolEvery>("patrolEvery");
  t.Field<&LevelLayout::spawnRadius>("spawnRadius");
  t.Field<&LevelLayout::minDistance>("minDistance");
  t.Field<&LevelLayout::waypointMarker>("waypointMarker");
}

}  // namespace Robot
