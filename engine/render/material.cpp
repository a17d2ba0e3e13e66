/*
 * Keeps one process-wide registry of materials by name and fills it from JSON. Each lookup goes
 * through the registry's lock and first makes sure the shared library file has been read, so
 * callers need no set-up order. That first read feeds the file's text back through the public
 * definition call, which takes the same lock again and applies fields one by one to the registered
 * objects. Redefining a name changes the existing object, so pointers handed out earlier see the
 * new values.
 */
#include "engine/render/material.h"

#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>

#include "engine/core/log.h"
#include "engine/data/json_fields.h"
#include "engine/data/scene_loader.h"

namespace iron {
namespace {

// The mutex is recursive because the first lookup holds it while ReadLibraryOnce calls Define,
// which locks it again. Each Material sits behind a unique_ptr and no entry is erased here, so raw
// pointers stay valid as the map grows.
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
  // Set before the read, not after: Define calls back into this function, and would recurse
  // without end if the flag were still false. It also means a missing file is not looked for
  // again.
  lib.fileRead = true;
  // Made before the file is opened, so "default" exists even without one; an entry of that name in
  // the file then updates this object.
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

// The caller must hold lib.mutex. With `create` false an unknown name gives null and leaves the
// map unchanged.
Material* GetLocked(Library& lib, std::string_view name, bool create) {
  ReadLibraryOnce(lib);
  if (auto it = lib.byName.find(name); it != lib.byName.end()) return it->second.get();
  if (!create) return nullptr;
  auto m = std::make_unique<Material>(std::string(name));
  Material* raw = m.get();
  lib.byName.emplace(std::string(name), std::move(m));
  return raw;
}

// One field of a material; a data_fields::FieldError ("expected ...") when it does not fit.
void ApplyField(Material& m, const std::string& key, const nlohmann::json& v) {
  using namespace data_fields;
  if (key == "color") m.color = ColorAt(v, key);
  else if (key == "emissionColor") m.emissionColor = ColorAt(v, key);
  else if (key == "tiling") m.tiling = Vec2At(v, key, true);
  else if (key == "detailTiling") m.detailTiling = FloatAt(v, key);
  else if (key == "detailStrength") m.detailStrength = FloatAt(v, key);
  else if (key == "smoothness") m.smoothness = FloatAt(v, key);
  else if (key == "unlit") m.unlit = BoolAt(v, key);
  else if (key == "transparent") m.transparent = BoolAt(v, key);
  else if (key == "doubleSided") m.doubleSided = BoolAt(v, key);
  else if (key == "facade") m.facade = BoolAt(v, key);
  else if (!key.empty() && key[0] == '_') {  // a texture slot: "_MainTex": "panels"
    // A JSON null empties the slot, so a later definition can remove a texture an earlier one set.
    if (v.is_null()) return m.SetTexture(key, nullptr);
    if (!v.is_string()) throw FieldError{key, "expected a texture name or recipe, got " + Excerpt(v)};
    TexturePtr t = Textures::Get(v.get<std::string>());
    if (!t) throw FieldError{key, "expected a texture name or recipe, got \"" + v.get<std::string>() + "\""};
    m.SetTexture(key, std::move(t));
  } else {
    throw FieldError{key,
                     "expected a known material field (color, emissionColor, tiling, detailTiling, detailStrength, "
                     "smoothness, unlit, transparent, doubleSided, facade, or a texture slot like _MainTex)"};
  }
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

// Text that fails to parse or is not an object changes nothing. Past that point errors are per
// field: {"crate": {"shine": 1, "unlit": true}} logs "shine", still sets unlit and returns false.
bool Materials::Define(std::string_view text, std::string_view source) {
  nlohmann::json doc;
  try {
    doc = data_fields::ParseText(text);
  } catch (const data_fields::FieldError& e) {
    Log::Error(source, ": ", e.field, ": ", e.message);
    return false;
  }
  if (!doc.is_object()) {
    Log::Error(source, ": not a JSON object of materials");
    return false;
  }
  Library& lib = Lib();
  std::lock_guard<std::recursive_mutex> lock(lib.mutex);
  // Reads the file first, so definitions made by code land on top of the file's values whatever
  // the call order. In the nested call from the read itself this returns at once.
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
      try {
        ApplyField(*m, key, value);
      } catch (const data_fields::FieldError& e) {
        Log::Error(source, ": material \"", name, "\", field \"", key, "\": ", e.message);
        ok = false;
      }
    }
  }
  return ok;
}

}  // namespace iron
