/*
 * Fills a world with a street grid, buildings and models, then adds the light, sky and camera to
 * see them by. Every position and choice is worked out from the loop index, with no random
 * numbers, so equal arguments give the same layout. The camera helper also serves scenes that
 * place their own objects.
 */
#include "bench/render/scenes.h"

#include <cmath>

#include "engine/render/camera.h"
#include "engine/render/light.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/model.h"

namespace iron::bench {
namespace {
constexpr float kBlock = 22.0f;  // [m] building grid step (street included)
const char* const kBuildings[] = {"building_apartment", "building_office", "building_shop",
                                  "building_tower"};
// The soldier is listed twice, so 50 models taken in turn include 12 soldiers.
const char* const kModels[] = {"robot",      "car",        "soldier", "drone",
                               "robot_nypd", "flying_car", "soldier", "dragon"};
}  // namespace

Camera* AddSunSkyAndCamera(World& world, const glm::vec3& eye, const glm::vec3& target) {
  GameObject* sun = world.CreateObject("Sun");
  sun->transform().SetEulerAngles({50, 35, 0});
  sun->AddComponent<Light>();
  world.CreateObject("Sky")->AddComponent<SkySettings>();
  GameObject* cam = world.CreateObject("Main Camera");
  cam->SetTag("MainCamera");
  cam->transform().SetPosition(eye);
  // LookAt turns the camera from where it stands, so the position must be set first.
  cam->transform().LookAt(target);
  return cam->AddComponent<Camera>();
}

void BuildCity(World& world, int buildings, int models) {
  // Rounding up makes room for counts that are not squares: 400 gives a side of 20, 401 gives 21
  // with the last rows unfilled.
  const int side = int(std::ceil(std::sqrt(float(buildings))));
  const float half = float(side) * kBlock * 0.5f;
  auto* ground = world.CreateObject("Streets")->AddComponent<MeshRenderer>();
  ground->primitive = Primitive::Plane;
  ground->size = {half * 2 + 40, 0, half * 2 + 40};
  ground->material = "asphalt";
  ground->castShadows = false;
  for (int i = 0; i < buildings; ++i) {
    const int gx = i % side, gz = i / side;
    GameObject* b = world.CreateObject("Building");
    b->transform().SetPosition({float(gx) * kBlock - half, 0, float(gz) * kBlock - half});
    b->transform().SetEulerAngles({0, float((gx * 7 + gz * 3) % 4) * 90.0f, 0});
    // Modulo 4 this equals gx - gz, so direct neighbours always differ in model, while diagonal
    // ones with equal gx - gz share it.
    b->AddComponent<Model>()->model = kBuildings[(gx * 5 + gz * 3) % 4];
  }
  for (int i = 0; i < models; ++i) {
    // Along the streets near the camera's corner, so that most are in view.
    const float along = float(i % 10) * 9.0f - half + 12.0f,
                street = float(i / 10) * kBlock - half + kBlock * 0.5f + 2.0f;
    GameObject* m = world.CreateObject("Model");
    // Each ten models form a line, and lines alternate between running along x and along z. With
    // half = 220, model 13 has along = -181 and street = -185, and stands at (-185, 0, -181).
    const bool alongX = (i / 10) % 2 == 0;
    m->transform().SetPosition(alongX ? glm::vec3(along, 0, street) : glm::vec3(street, 0, along));
    m->transform().SetEulerAngles({0, float(i * 37 % 360), 0});
    const char* name = kModels[i % 8];
    if (std::string_view(name) == "drone") m->transform().Translate({0, 3, 0});
    m->AddComponent<Model>()->model = name;
  }
  AddSunSkyAndCamera(world, {-half + 5, 28, -half - 10}, {-half + 60, 0, -half + 60});
}

}  // namespace iron::bench
