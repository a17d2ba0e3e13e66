// engine/render/texture.h — RGBA8 textures kept on the CPU (the renderer uploads them when their
// version changes), textures generated in code (stripes, camouflage, panel lines, windows,
// checker), and a registry by name so that scene data can name a texture.
// Depends on glm and core's Color.
#pragma once

#include <cstdint>
#include <glm/glm.hpp>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/reflect.h"

namespace iron {

class Texture {
 public:
  Texture(int width, int height, std::string name = {});

  const std::string& name() const { return name_; }
  int width() const { return width_; }
  int height() const { return height_; }
  std::vector<uint8_t>& pixels() { return pixels_; }  // width * height * 4, row 0 at the top
  const std::vector<uint8_t>& pixels() const { return pixels_; }
  void SetPixel(int x, int y, const glm::vec4& rgba);  // [0..1]; ignored outside
  glm::vec4 GetPixel(int x, int y) const;              // wraps around
  void Fill(const glm::vec4& rgba);
  // Call after changing pixels; the renderer re-uploads.
  void MarkChanged() { ++version_; }

  uint64_t id() const { return id_; }  // unique for the process
  uint32_t version() const { return version_; }
  bool linearFilter = true;  // false: nearest (crisp pixel art)
  bool repeat = true;        // false: clamp to edge
  bool mipmaps = true;

 private:
  std::string name_;
  int width_, height_;
  std::vector<uint8_t> pixels_;
  uint64_t id_;
  uint32_t version_ = 1;
};

using TexturePtr = std::shared_ptr<Texture>;

// Generators. Sizes are in pixels; a texture covers one metre of surface at material tiling 1.
TexturePtr MakeSolidTexture(const Color& c, std::string name = {});
// `count` stripes of colour a then b across the width, tilted by `angle` degrees.
TexturePtr MakeStripesTexture(const Color& a, const Color& b, int count = 4, float angleDegrees = 0,
                              int size = 64, std::string name = {});
// Blotches of up to four colours from smooth value noise; `seed` picks the pattern.
TexturePtr MakeCamoTexture(const std::vector<Color>& colors, uint32_t seed = 1, int size = 128,
                           std::string name = {});
// Panel lines: a base colour with darker seams every `panels` cells, a few rivets, slight wear.
TexturePtr MakePanelTexture(const Color& base, const Color& line, int panels = 2, int size = 128,
                            std::string name = {});
// Building facade: window grid (`columns` x `rows` per tile), lit windows by `litShare` [0..1].
TexturePtr MakeWindowsTexture(const Color& wall, const Color& glass, int columns = 2, int rows = 2,
                              float litShare = 0.2f, uint32_t seed = 1, int size = 128,
                              std::string name = {});
// Smooth value noise blending colour a into b (concrete, asphalt, grass); `grain` adds fine
// speckle.
TexturePtr MakeNoiseTexture(const Color& a, const Color& b, uint32_t seed = 1, float grain = 0.15f,
                            int size = 128, std::string name = {});
TexturePtr MakeCheckerTexture(const Color& a, const Color& b, int cells = 8, int size = 64,
                              std::string name = {});
// A soft round spot, white with alpha falling to 0 at the rim (particles).
TexturePtr MakeSoftDotTexture(int size = 32);

// Textures by name. The built-ins ("white", "black", "grey", "checker", "stripes", "hazard",
// "camo_green", "camo_desert", "camo_urban", "panels", "panels_dark", "windows", "windows_glass",
// "asphalt", "grass", "concrete") are made on first use. A name may also be a recipe, made once
// and kept under that name:
//   "solid #rrggbb", "stripes #a #b [count [angle]]", "camo #a #b [#c [#d]] [seed]", "noise #a #b
//   [seed]", "panels #base #line [panels]", "checker #a #b [cells]", "windows #wall #glass [cols
//   rows lit]".
class Textures {
 public:
  // Null (with one log line) when the name is neither registered, built in nor a valid recipe.
  static TexturePtr Get(std::string_view name);
  static void Register(std::string name, TexturePtr texture);
  static bool Has(std::string_view name);
};

}  // namespace iron
