#include "game/frontend/stored_skins.h"

#include "engine/core/log.h"
#include "engine/render/material.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/model.h"
#include "game/progress/utils.h"

namespace Robot {
namespace {

// The slots of a robot material the skin goes into (the same texture in all three).
constexpr std::string_view kSkinSlots[] = {iron::kMainTex, iron::kEmissionMap, iron::kDetailAlbedoMap};

}  // namespace

bool WearRobotSkin(const std::vector<std::string>& skins, int32_t r, std::string_view swat, std::string_view nypd) {
  if (r < 0 || r >= static_cast<int32_t>(skins.size())) return false;
  iron::TexturePtr skin = iron::Textures::Get(skins[r]);
  if (!skin) return false;
  iron::Material* material = iron::Materials::Get(r % 2 == 0 ? swat : nypd);
  for (std::string_view slot : kSkinSlots) material->SetTexture(slot, skin);
  return true;
}

void StoredSkins::OnStart() { Apply(); }

void StoredSkins::Apply() {
  if (!robotTextures.empty()) {
    int32_t robot = Utils::GetSelectedRobot();
    if (robot < 0 || robot >= static_cast<int32_t>(robotTextures.size())) {
      iron::Log::Warning("saved robot ", robot, " has no skin here; using robot 0's");
      robot = 0;
    }
    WearRobotSkin(robotTextures, robot % 2 == 0 ? 1 : 0, Swat, nypd);  // the other model's first skin
    WearRobotSkin(robotTextures, robot, Swat, nypd);
  }

  if (dragonMaterials.empty()) return;
  int32_t dragon = Utils::GetSelectedDragon();
  if (dragon < 0 || dragon >= static_cast<int32_t>(dragonMaterials.size())) {
    iron::Log::Warning("saved dragon ", dragon, " is not among this scene's dragons; using dragon 0");
    dragon = 0;
  }
  const std::string& wear = dragonMaterials[dragon];
  for (const iron::Ref<iron::GameObject>& form : dragonForms) {
    if (!form) continue;
    // Inactive forms and transitions have not built their parts yet; they are built here so
    // that they come up already dressed.
    std::vector<iron::Model*> models;
    form->GetComponentsInChildren<iron::Model>(models, true);
    for (iron::Model* m : models) m->Build();
    std::vector<iron::MeshRenderer*> parts;
    form->GetComponentsInChildren<iron::MeshRenderer>(parts, true);
    // A part still in another hangar dragon's material (the choice changed) is dressed again.
    for (iron::MeshRenderer* part : parts) {
      bool dragonPart = part->material == dragonMaterial;
      for (const std::string& m : dragonMaterials) dragonPart |= part->material == m;
      if (dragonPart && part->material != wear) part->SetMaterial(wear);
    }
  }
}

IRON_REGISTER(StoredSkins) {
  t.Field<&StoredSkins::Swat>("Swat");
  t.Field<&StoredSkins::nypd>("nypd");
  t.Field<&StoredSkins::robotTextures>("robotTextures");
  t.Field<&StoredSkins::dragonForms>("dragonForms");
  t.Field<&StoredSkins::dragonMaterial>("dragonMaterial");
  t.Field<&StoredSkins::dragonMaterials>("dragonMaterials");
  t.Op<&StoredSkins::Apply>("Apply");
}

}  // namespace Robot
