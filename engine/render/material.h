// engine/render/material.h — surface looks shared by name between renderers. A material is an
// asset, not a component: it outlives scenes, so a skin set on "Swat" in the hangar is what the
// game scene's robot wears. Setting a texture on a material changes every object that uses it.
//
// Texture slots by name: "_MainTex" (albedo, multiplied with the colours), "_EmissionMap"
// (times emissionColor, added after lighting), "_DetailAlbedoMap" (a second albedo at
// detailTiling times the density, applied as 2 x detail at detailStrength). Other slot names are
// kept (and returned) but not drawn. Depends on core's Color and texture.h.
#pragma once

#include <glm/glm.hpp>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/reflect.h"
#include "engine/render/texture.h"

namespace iron {

inline constexpr std::string_view kMainTex = "_MainTex";
inline constexpr std::string_view kEmissionMap = "_EmissionMap";
inline constexpr std::string_view kDetailAlbedoMap = "_DetailAlbedoMap";

class Material {
 public:
  explicit Material(std::string name) : name_(std::move(name)) {}
  Material(const Material&) = delete;
  Material& operator=(const Material&) = delete;

  const std::string& name() const { return name_; }

  Color color{1, 1, 1, 1};          // albedo tint; alpha used when transparent
  Color emissionColor{0, 0, 0, 1};  // multiplies _EmissionMap (black: no glow)
  glm::vec2 tiling{1, 1};           // texture repeats per metre of surface
  float detailTiling = 4;           // _DetailAlbedoMap repeats per _MainTex repeat
  float detailStrength = 0;         // [0..1] 0 leaves the detail map unused
  float smoothness = 0.15f;         // [0..1] sun highlight
  bool unlit = false;               // colour and texture only (sky props, glowing signs)
  bool transparent = false;         // alpha blended, drawn after opaque, casts no shadow
  bool doubleSided = false;         // no back-face culling (leaves, flags, planes seen from below)
  // Building faces drawn by code: windows, floors, doors and roofs from the mesh's UVs and vertex
  // alpha (the city generator writes them; docs/render.md). Only for a material without maps.
  bool facade = false;

  // Sets (or clears, with null) the texture of slot `name`.
  void SetTexture(std::string_view slot, TexturePtr texture);
  // The texture of slot `name`; null when none is set.
  TexturePtr GetTexture(std::string_view slot) const;
  bool HasTexture(std::string_view slot) const { return GetTexture(slot) != nullptr; }
  const std::map<std::string, TexturePtr, std::less<>>& textures() const { return textures_; }
  // "_Color" and "_EmissionColor" by name, like the texture slots. False for other names.
  bool SetColor(std::string_view property, const Color& c);

 private:
  std::string name_;
  std::map<std::string, TexturePtr, std::less<>> textures_;
};

// The registry. "default" always exists. The shared library content/models/materials.json is read
// on first use (see docs/render.md); code may add more.
class Materials {
 public:
  // The material of that name, created with default values when absent. Never null; the pointer
  // stays valid for the rest of the run.
  static Material* Get(std::string_view name);
  // Null when no material has that name.
  static Material* Find(std::string_view name);
  static std::vector<std::string> Names();
  // Reads material definitions from a JSON object {"name": {...}, ...} (the format of
  // materials.json); existing materials are updated in place. False, with a log line naming
  // `source` and the material, on malformed input.
  static bool Define(std::string_view json, std::string_view source = "materials");
};

}  // namespace iron
