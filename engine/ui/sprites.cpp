/*
 * Resolves sprite names through one static table, filled with the atlas shapes on first use. Find
 * tries that table, then the names already reported missing, and only then a file; Register writes
 * to the same table, so it can replace a built-in.
 */
#include "engine/ui/sprites.h"

#include <stb/stb_image.h>

#include <map>

#include "engine/core/log.h"
#include "engine/data/scene_loader.h"
#include "engine/ui/atlas.h"

namespace iron::ui {
namespace {

struct Library {
  std::map<std::string, Sprite, std::less<>> sprites;
  std::map<std::string, bool, std::less<>> missing;  // names already reported
  std::string contentDir;  // empty: the game's content folder (ContentDir())
  bool builtIns = false;
};

Library& L() {
  static Library lib;
  if (!lib.builtIns) {
    lib.builtIns = true;
    const UiAtlas& a = UiAtlas::Get();
    auto add = [&](const char* name, const AtlasRegion& r) {
      lib.sprites[name] = Sprite{a.texture(), r.uv0, r.uv1};
    };
    add("circle", a.disc());
    add("ring", a.ring());
    add("star", a.star());
    add("triangle", a.triangle());
  }
  return lib;
}

bool LoadPng(const std::string& path, Sprite* out) {
  int w = 0, h = 0, channels = 0;
  unsigned char* data = stbi_load(path.c_str(), &w, &h, &channels, 4);
  if (!data) return false;
  auto tex = std::make_shared<OverlayTexture>();
  tex->width = w;
  tex->height = h;
  // size_t(w) keeps the byte count from being computed in int, where a large image could overflow.
  tex->pixels.assign(data, data + size_t(w) * h * 4);
  stbi_image_free(data);
  *out = Sprite{std::move(tex), {0, 0}, {1, 1}};
  return true;
}

}  // namespace

// The result points into a std::map node: later insertions leave it valid, and registering the
// same name again changes what it points to.
const Sprite* Sprites::Find(std::string_view name) {
  Library& lib = L();
  if (auto it = lib.sprites.find(name); it != lib.sprites.end()) return &it->second;
  if (name.empty() || lib.missing.count(name)) return nullptr;
  Sprite s;
  const std::string dir = lib.contentDir.empty() ? ContentDir() : lib.contentDir;
  const std::string path = dir + "/sprites/" + std::string(name) + ".png";
  // A name containing ".." is reported as missing without a file being tried.
  if (name.find("..") == std::string_view::npos && LoadPng(path, &s))
    return &lib.sprites.emplace(std::string(name), std::move(s)).first->second;
  Log::Warning("UI: no sprite \"", name, "\" (not built in, not registered, no ", path, ")");
  lib.missing.emplace(std::string(name), true);
  return nullptr;
}

void Sprites::Register(std::string name, Sprite sprite) {
  Library& lib = L();
  lib.missing.erase(name);
  lib.sprites[std::move(name)] = std::move(sprite);
}

// Names already found or reported missing keep their result, so the folder has to be set before
// they are first looked up.
void Sprites::SetContentDir(std::string dir) {
  L().contentDir = std::move(dir);
}

}  // namespace iron::ui
