/*
 * Gives menu objects their small behaviours, each component working on its own object. ClickSound
 * and Panel act only when a control calls them, MaterialSkin works once at start, and Turntable
 * and MenuCamera move their object a little each frame. MenuCamera uses Target both to jump to a
 * view at start and to glide towards it afterwards.
 */
#include "game/frontend/menu_widgets.h"

#include <algorithm>
#include <cmath>
#include <glm/gtc/quaternion.hpp>

#include "engine/render/material.h"
#include "engine/render/mesh_renderer.h"
#include "game/frontend/audio_manager.h"

namespace Robot {

void ClickSound::BtnClicked() {
  if (AudioManager::instance) AudioManager::instance->BtnClicked();
}

void Panel::Show() { gameObject().SetActive(true); }
void Panel::Hide() { gameObject().SetActive(false); }

void Turntable::OnUpdate() {
  const float turn = glm::radians(degreesPerSecond * iron::Time::deltaTime());
  // Multiplying the turn in from the left makes it about the world's up axis, even when the object
  // is tilted.
  transform().SetRotation(glm::angleAxis(turn, glm::vec3(0, 1, 0)) * transform().rotation());
}

void MenuCamera::Target(glm::vec3* position, glm::quat* rotation) const {
  // A missing menuPanel counts as hidden and gives the hangar view.
  const bool menu = menuPanel && menuPanel->activeInHierarchy();
  *position = menu ? menuPosition : hangarPosition;
  *rotation = iron::EulerToQuat(menu ? menuRotation : hangarRotation);
}

void MenuCamera::OnStart() {
  glm::vec3 p;
  glm::quat q;
  Target(&p, &q);
  transform().SetPositionAndRotation(p, q);
}

void MenuCamera::OnUpdate() {
  glm::vec3 p;
  glm::quat q;
  Target(&p, &q);
  // The share covered depends on elapsed time, not on the frame count: at sharpness 6, one frame
  // of 0.1 s covers about 45% of the way, and so do two of 0.05 s. The floor of 0.01 keeps a zero
  // or negative sharpness from stopping or reversing the glide.
  const float k = 1 - std::exp(-std::max(sharpness, 0.01f) * iron::Time::unscaledDeltaTime());
  transform().SetPositionAndRotation(glm::mix(transform().position(), p, k),
                                     glm::slerp(transform().rotation(), q, k));
}

void MaterialSkin::OnStart() {
  if (material.empty() || replace.empty()) return;
  // Only the first skin to name a material sets it up; later ones share it, and their own texture,
  // tiling and smoothness have no effect.
  if (!iron::Materials::Find(material)) {
    iron::Material* m = iron::Materials::Get(material);
    if (iron::TexturePtr t = iron::Textures::Get(texture)) m->SetTexture(iron::kMainTex, t);
    m->tiling = tiling;
    m->smoothness = smoothness;
  }
  std::vector<iron::MeshRenderer*> parts;
  gameObject().GetComponentsInChildren<iron::MeshRenderer>(parts, true);
  for (iron::MeshRenderer* r : parts)
    if (r->material == replace) r->material = material;
}

IRON_REGISTER(MenuCamera) {
  t.Field<&MenuCamera::menuPanel>("menuPanel");
  t.Field<&MenuCamera::menuPosition>("menuPosition");
  t.Field<&MenuCamera::menuRotation>("menuRotation");
  t.Field<&MenuCamera::hangarPosition>("hangarPosition");
  t.Field<&MenuCamera::hangarRotation>("hangarRotation");
  t.Field<&MenuCamera::sharpness>("sharpness");
}

IRON_REGISTER(MaterialSkin) {
  t.Field<&MaterialSkin::replace>("replace");
  t.Field<&MaterialSkin::material>("material");
  t.Field<&MaterialSkin::texture>("texture");
  t.Field<&MaterialSkin::tiling>("tiling");
  t.Field<&MaterialSkin::smoothness>("smoothness");
}

IRON_REGISTER(ClickSound) { t.Op<&ClickSound::BtnClicked>("BtnClicked"); }

IRON_REGISTER(Panel) {
  t.Op<&Panel::Show>("Show");
  t.Op<&Panel::Hide>("Hide");
}

IRON_REGISTER(Turntable) { t.Field<&Turntable::degreesPerSecond>("degreesPerSecond"); }

}  // namespace Robot
