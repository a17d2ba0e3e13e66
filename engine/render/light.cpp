/*
 * Tracks enabled Light and SkySettings components and puts the first of each in force. OnEnable
 * appends a component to the list of its type, and OnDisable and the destructor remove it. sun()
 * and current() read the front of their list, so when that component leaves, the next in order
 * takes over.
 */
#include "engine/render/light.h"

#include <algorithm>

#include "engine/core/game_object.h"
#include "engine/core/transform.h"

namespace iron {
namespace {
// Each type T gets its own static list, so lights and skies never mix.
template <class T>
std::vector<T*>& Live() {
  static std::vector<T*> live;
  return live;
}
template <class T>
void Add(T* c) {
  auto& v = Live<T>();
  if (std::find(v.begin(), v.end(), c) == v.end()) v.push_back(c);
}
template <class T>
void Remove(T* c) {
  auto& v = Live<T>();
  // Keeps the order of the others, which decides who comes next. An absent pointer is no error.
  v.erase(std::remove(v.begin(), v.end(), c), v.end());
}
}  // namespace

IRON_REGISTER(Light) {
  t.Field<&Light::color>("color");
  t.Field<&Light::intensity>("intensity");
  t.Field<&Light::shadows>("shadows");
  t.Field<&Light::shadowStrength>("shadowStrength");
  t.Field<&Light::shadowDistance>("shadowDistance");
  t.Field<&Light::shadowResolution>("shadowResolution");
}

IRON_REGISTER(SkySettings) {
  t.Field<&SkySettings::skyTopColor>("skyTopColor");
  t.Field<&SkySettings::skyHorizonColor>("skyHorizonColor");
  t.Field<&SkySettings::groundColor>("groundColor");
  t.Field<&SkySettings::ambientSkyColor>("ambientSkyColor");
  t.Field<&SkySettings::ambientGroundColor>("ambientGroundColor");
  t.Field<&SkySettings::ambientIntensity>("ambientIntensity");
  t.Field<&SkySettings::fog>("fog");
  t.Field<&SkySettings::fogStart>("fogStart");
  t.Field<&SkySettings::fogEnd>("fogEnd");
  t.Field<&SkySettings::sunDisc>("sunDisc");
}

// Keeps sun() and All() from returning a pointer to a destroyed light.
Light::~Light() {
  Remove(this);
}
glm::vec3 Light::direction() const {
  return transform().forward();
}
Light* Light::sun() {
  return Live<Light>().empty() ? nullptr : Live<Light>().front();
}
const std::vector<Light*>& Light::All() {
  return Live<Light>();
}
void Light::OnEnable() {
  Add(this);
}
void Light::OnDisable() {
  Remove(this);
}

SkySettings::~SkySettings() {
  Remove(this);
}
// The reference may point into a live component, so it must not be kept beyond that component's
// life. Only the defaults last for the whole program.
const SkyParams& SkySettings::current() {
  static const SkyParams defaults;
  return Live<SkySettings>().empty() ? defaults : *Live<SkySettings>().front();
}
void SkySettings::OnEnable() {
  Add(this);
}
void SkySettings::OnDisable() {
  Remove(this);
}

}  // namespace iron
