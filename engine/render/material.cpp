#include "engine/render/material.h"

#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>

#include "engine/core/log.h"
#include "engine/data/scene_loader.h"
#include "engine/render/json_values.h"

namespace iron {
namespace {

struct Library {
  std::recursive_mutex mutex;
  std::map<std::string, std::unique_ptr<Material>, std::less<>> byName;
  bool fileRead = false;
};
Library& Lib() {
  static Library lib;
  return lib;
}

// The shared library is read the first time anyone asks for a material, so that scene and model
// loading see it without an explicit start-up call.
void ReadLibraryOnce(Library& lib) {
  if (lib.fileRead) return;
  lib.fileRead = true;
  lib.byName.emplace("default", std::make_unique<Material>("default"));
  const std::string path = ContentDir() + "/models/materials.json";
  std::ifstream in(path);
  if (!in) {
    Log::Debug("render: no material library at ", path);
    return;
  }
  std::stringstream text;
  text << in.rdbuf();
  Materials::Define(text.str(), path);
}

Material* GetLocked(Library& lib, std::string_view name, bool create) {
  ReadLibraryOnce(lib);
  if (auto it = lib.byName.find(name); it != lib.byName.end()) return it->second.get();
  if (!create) return nullptr;
  auto m = std::make_unique<Material>(std::string(name));
  Material* raw = m.get();
  lib.byName.emplace(std::string(name), std::move(m));
  return raw;
}

bool ApplyField(Material& m, const std::string& key, const nlohmann::json& v, std::string* error) {
  using namespace render_json;
  if (key == "color") return ReadColor(v, &m.color, error);
  if (key == "emissionColor") return ReadColor(v, &m.emissionColor, error);
  if (key == "tiling") {
    if (v.is_number()) {
      m.tiling = glm::vec2(v.get<float>());
      return true;
    }
    return ReadVec2(v, &m.tiling, error);
  }
  if (key == "detailTiling") return ReadFloat(v, &m.detailTiling, error);
  if (key == "detailStrength") return ReadFloat(v, &m.detailStrength, error);
  if (key == "smoothness") return ReadFloat(v, &m.smoothness, error);
  if (key == "unlit") return ReadBool(v, &m.unlit, error);
  if (key == "transparent") return ReadBool(v, &m.transparent, error);
  if (key == "doubleSided") return ReadBool(v, &m.doubleSided, error);
  if (!key.empty() && key[0] == '_') {  // a texture slot: "_MainTex": "panels"
    if (v.is_null()) {
      m.SetTexture(key, nullptr);
      return true;
    }
    if (!v.is_string()) {
      *error = "a texture name or recipe, got " + v.dump();
      return false;
    }
    TexturePtr t = Textures::Get(v.get<std::string>());
    if (!t) {
      *error = "a texture name or recipe, got \"" + v.get<std::string>() + "\"";
      return false;
    }
    m.SetTexture(key, std::move(t));
    return true;
  }
  *error =
      "a known material field (color, emissionColor, tiling, detailTiling, detailStrength, "
      "smoothness, "
      "unlit, transparent, doubleSided, or a texture slot like _MainTex)";
  return false;
}

}  // namespace

void Material::SetTexture(std::string_view slot, TexturePtr texture) {
  if (!texture) {
    if (auto it = textures_.find(slot); it != textures_.end()) textures_.erase(it);
    return;
  }
  textures_[std::string(slot)] = std::move(texture);
}

TexturePtr Material::GetTexture(std::string_view slot) const {
  auto it = textures_.find(slot);
  return it == textures_.end() ? nullptr : it->second;
}

bool Material::SetColor(std::string_view property, const Color& c) {
  if (property == "_Color")
    color = c;
  else if (property == "_EmissionColor")
    emissionColor = c;
  else
    return false;
  return true;
}

Material* Materials::Get(std::string_view name) {
  Library& lib = Lib();
  std::lock_guard<std::recursive_mutex> lock(lib.mutex);
  return GetLocked(lib, name.empty() ? std::string_view("default") : name, true);
}

Material* Materials::Find(std::string_view name) {
  Library& lib = Lib();
  std::lock_guard<std::recursive_mutex> lock(lib.mutex);
  return GetLocked(lib, name, false);
}

std::vector<std::string> Materials::Names() {
  Library& lib = Lib();
  std::lock_guard<std::recursive_mutex> lock(lib.mutex);
  ReadLibraryOnce(lib);
  std::vector<std::string> out;
  for (const auto& [n, m] : lib.byName) out.push_back(n);
  return out;
}

bool Materials::Define(std::string_view text, std::string_view source) {
  nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    Log::Error(source, ": not a JSON object of materials");
    return false;
  }
  Library& lib = Lib();
  std::lock_guard<std::recursive_mutex> lock(lib.mutex);
  ReadLibraryOnce(lib);
  bool ok = true;
  for (const auto& [name, fields] : doc.items()) {
    if (!name.empty() && name[0] == '$') continue;  // "$comment" and friends
    if (!fields.is_object()) {
      Log::Error(source, ": material \"", name, "\": expected an object of fields");
      ok = false;
      continue;
    }
    Material* m = GetLocked(lib, name, true);
    for (const auto& [key, value] : fields.items()) {
      std::string error;
      if (!ApplyField(*m, key, value, &error)) {
        Log::Error(source, ": material \"", name, "\", field \"", key, "\": expected ", error);
        ok = false;
      }
    }
  }
  return ok;
}

}  // namespace iron
