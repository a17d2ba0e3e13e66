/*
 * Fills RGBA8 pixel buffers from colour and hash arithmetic and keeps the finished textures in one
 * process-wide map. Textures::Get looks a name up in the map, then tries the fixed names in
 * MakeBuiltin, then parses the name as a recipe; both of these end in the same generators, which
 * write through SetPixel. The irregular patterns come from Hash, a pure function, so equal
 * arguments give equal pixels. One mutex guards the map and is not held while pixels are being
 * made.
 */
#include "engine/render/texture.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <map>
#include <mutex>
#include <sstream>
#include <vector>

#include "engine/core/log.h"

namespace iron {
namespace {

// Atomic because textures can be built on several threads at once: Get runs the generators outside
// the registry lock.
std::atomic<uint64_t> g_nextTextureId{1};

glm::vec4 V(const Color& c) {
  return {c.r, c.g, c.b, c.a};
}

// Unsigned arithmetic wraps by definition, so overflow here is well defined and a given cell and
// seed hash alike on every platform.
uint32_t Hash(uint32_t x, uint32_t y, uint32_t seed) {
  uint32_t h = x * 374761393u + y * 668265263u + seed * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return h ^ (h >> 16);
}
// Keeps 24 bits because a float holds integers of that size exactly. Both ends are reachable:
// 0xFFFFFF gives exactly 1.
float Hash01(uint32_t x, uint32_t y, uint32_t seed) {
  return float(Hash(x, y, seed) & 0xFFFFFF) / float(0xFFFFFF);
}

// Fractal value noise that tiles: four octaves of value noise on wrapping lattices of 4, 8, 16
// and 32 cells. The lattice values are worked out once per field (1,360 of them) rather than six
// times per octave for every pixel: a texture is made from the same field many thousand times.
class FbmField {
 public:
  explicit FbmField(uint32_t seed) {
    int period = kFirstPeriod;
    for (int o = 0; o < kOctaves; ++o) {
      std::vector<float>& l = lattice_[size_t(o)];
      l.resize(size_t(period) * size_t(period));
      // Each octave gets a seed of its own, so the finer lattices do not repeat the values of the
      // coarse one.
      const uint32_t octaveSeed = seed + uint32_t(o) * 101u;
      for (int j = 0; j < period; ++j)
        for (int i = 0; i < period; ++i)
          l[size_t(j) * size_t(period) + size_t(i)] = Hash01(uint32_t(i), uint32_t(j), octaveSeed);
      period *= 2;
    }
  }

  // u, v in [0, 1) across the texture.
  float At(float u, float v) const {
    // The weights run 0.55, 0.275, 0.1375, 0.06875 and add up to 1.03125; dividing by that sum
    // keeps the result within 0 to 1.
    float sum = 0, amp = 0.55f, norm = 0;
    int period = kFirstPeriod;
    for (int o = 0; o < kOctaves; ++o) {
      sum += amp * Octave(lattice_[size_t(o)], u * float(period), v * float(period), period);
      norm += amp;
      amp *= 0.5f;
      period *= 2;
    }
    return sum / norm;
  }

 private:
  static constexpr int kFirstPeriod = 4, kOctaves = 4;  // periods are powers of two

  static float Octave(const std::vector<float>& l, float x, float y, int period) {
    const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    const float fx = x - float(x0), fy = y - float(y0);
    const int m = period - 1;  // wraps negative cells too: period is a power of two
    // The mask is what makes the noise tile. With period 4 and x = 3.5 the neighbours are columns
    // 3 and 4 & 3 = 0, so the right edge blends into the left one.
    const size_t i0 = size_t(x0 & m), i1 = size_t((x0 + 1) & m);
    const size_t r0 = size_t(y0 & m) * size_t(period), r1 = size_t((y0 + 1) & m) * size_t(period);
    // Smoothstep weights have zero slope at the lattice points, so no creases show along the cell
    // borders.
    const float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    const float a = l[r0 + i0] + (l[r0 + i1] - l[r0 + i0]) * sx;
    const float b = l[r1 + i0] + (l[r1 + i1] - l[r1 + i0]) * sx;
    return a + (b - a) * sy;
  }

  std::array<std::vector<float>, kOctaves> lattice_;
};

// std::less<> lets find and count take a string_view directly, without building a std::string for
// each lookup.
struct Registry {
  std::mutex mutex;
  std::map<std::string, TexturePtr, std::less<>> byName;
};
// A local static is built on first use, under the language's own locking, so textures can be
// requested even while other globals are being initialised.
Registry& Reg() {
  static Registry r;
  return r;
}

// Meant for the literals in MakeBuiltin: the parse result is dropped. Text from callers goes
// through ParseHexColor in MakeFromRecipe, where a failure ends the recipe.
Color Hex(const char* s) {
  Color c;
  ParseHexColor(s, &c);
  return c;
}

TexturePtr MakeBuiltin(std::string_view n) {
  const std::string name(n);
  if (n == "white") return MakeSolidTexture({1, 1, 1, 1}, name);
  if (n == "black") return MakeSolidTexture({0, 0, 0, 1}, name);
  if (n == "grey") return MakeSolidTexture({0.5f, 0.5f, 0.5f, 1}, name);
  if (n == "checker") return MakeCheckerTexture(Hex("#e8e8e8"), Hex("#9a9a9a"), 8, 64, name);
  if (n == "stripes") return MakeStripesTexture(Hex("#f2f2f2"), Hex("#c83c32"), 4, 0, 64, name);
  if (n == "hazard") return MakeStripesTexture(Hex("#f5c518"), Hex("#222222"), 4, 45, 64, name);
  if (n == "camo_green")
    return MakeCamoTexture({Hex("#4b5a2a"), Hex("#6b7a3a"), Hex("#2f3a20"), Hex("#8a8450")}, 7, 128,
                           name);
  if (n == "camo_desert")
    return MakeCamoTexture({Hex("#c2a46e"), Hex("#a5824c"), Hex("#e0c89a"), Hex("#7a5e3a")}, 11,
                           128, name);
  if (n == "camo_urban")
    return MakeCamoTexture({Hex("#8c9096"), Hex("#5c6066"), Hex("#c4c8cc"), Hex("#34383c")}, 5, 128,
                           name);
  if (n == "panels") return MakePanelTexture(Hex("#d8dce0"), Hex("#6a7078"), 2, 128, name);
  if (n == "panels_dark") return MakePanelTexture(Hex("#4a5058"), Hex("#23272c"), 2, 128, name);
  if (n == "windows")
    return MakeWindowsTexture(Hex("#d9d2c3"), Hex("#3d5a73"), 2, 2, 0.15f, 3, 128, name);
  if (n == "windows_glass")
    return MakeWindowsTexture(Hex("#5d7f99"), Hex("#2a4459"), 3, 4, 0.1f, 9, 128, name);
  if (n == "asphalt") return MakeNoiseTexture(Hex("#3a3d42"), Hex("#4a4d52"), 23, 0.25f, 128, name);
  if (n == "grass") return MakeNoiseTexture(Hex("#5a8a32"), Hex("#78a848"), 31, 0.2f, 128, name);
  if (n == "concrete")
    return MakeNoiseTexture(Hex("#b6b3ab"), Hex("#c6c3bb"), 41, 0.08f, 128, name);
  return nullptr;
}

// "kind #a #b 4 45" → a texture, or null.
TexturePtr MakeFromRecipe(std::string_view recipe) {
  std::istringstream in{std::string(recipe)};
  std::string kind;
  in >> kind;
  std::vector<Color> colors;
  std::vector<float> numbers;
  std::string word;
  // Words are sorted by their first character into colours and numbers, so only the order within
  // each group counts. Extraction never yields an empty word, so word[0] exists.
  while (in >> word) {
    Color c;
    if (word[0] == '#') {
      if (!ParseHexColor(word, &c)) return nullptr;
      colors.push_back(c);
    } else {
      try {
        // stof throws on text that is no number and on values out of range; either way the whole
        // recipe is refused.
        numbers.push_back(std::stof(word));
      } catch (...) {
        return nullptr;
      }
    }
  }
  // Numbers left out at the end take defaults: "stripes #a #b 6" gives count 6 and angle 0.
  auto num = [&](size_t i, float def) { return i < numbers.size() ? numbers[i] : def; };
  // The texture carries the full recipe text, which is also its key in Get, so the same recipe
  // with different spacing is made and kept separately.
  const std::string name(recipe);
  if (kind == "solid" && colors.size() == 1) return MakeSolidTexture(colors[0], name);
  if (kind == "stripes" && colors.size() == 2)
    return MakeStripesTexture(colors[0], colors[1], int(num(0, 4)), num(1, 0), 64, name);
  if (kind == "camo" && colors.size() >= 2 && colors.size() <= 4)
    return MakeCamoTexture(colors, uint32_t(num(0, 1)), 128, name);
  if (kind == "panels" && colors.size() == 2)
    return MakePanelTexture(colors[0], colors[1], int(num(0, 2)), 128, name);
  if (kind == "noise" && colors.size() == 2)
    return MakeNoiseTexture(colors[0], colors[1], uint32_t(num(0, 1)), 0.15f, 128, name);
  if (kind == "checker" && colors.size() == 2)
    return MakeCheckerTexture(colors[0], colors[1], int(num(0, 8)), 64, name);
  if (kind == "windows" && colors.size() == 2)
    return MakeWindowsTexture(colors[0], colors[1], int(num(0, 2)), int(num(1, 2)), num(2, 0.2f), 1,
                              128, name);
  return nullptr;
}

}  // namespace

// Sides are at least 1, so the buffer is never empty and the modulo in GetPixel never divides by
// zero. Bytes start at 255, opaque white. pixels_ reads width_ and height_, which must stay
// declared before it.
Texture::Texture(int width, int height, std::string name)
    : name_(std::move(name)),
      width_(std::max(1, width)),
      height_(std::max(1, height)),
      pixels_(size_t(width_) * size_t(height_) * 4, 255),
      id_(g_nextTextureId++) {}

// Leaves the version alone: after editing a texture the renderer has already uploaded, call
// MarkChanged once the pixels are written.
void Texture::SetPixel(int x, int y, const glm::vec4& rgba) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  // Adding 0.5 makes the cast round to nearest: 0.5 becomes 127.5, then 128, while 1.0 becomes
  // 255.5 and is cut to 255.
  const glm::vec4 c = glm::clamp(rgba, 0.0f, 1.0f) * 255.0f + 0.5f;
  uint8_t* p = &pixels_[(size_t(y) * size_t(width_) + size_t(x)) * 4];
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(c[i]);
}

glm::vec4 Texture::GetPixel(int x, int y) const {
  // The remainder of a negative number is negative in C++, hence the added width: at width 64, x =
  // -1 gives -1, then 63.
  x = ((x % width_) + width_) % width_;
  y = ((y % height_) + height_) % height_;
  const uint8_t* p = &pixels_[(size_t(y) * size_t(width_) + size_t(x)) * 4];
  return glm::vec4(p[0], p[1], p[2], p[3]) / 255.0f;
}

void Texture::Fill(const glm::vec4& rgba) {
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x) SetPixel(x, y, rgba);
}

TexturePtr MakeSolidTexture(const Color& c, std::string name) {
  auto t = std::make_shared<Texture>(4, 4, std::move(name));
  t->Fill(V(c));
  // With levels like every other texture: one sampler setting for all textures in a material
  // keeps a software driver from compiling another variant of the lit program for solid ones.
  return t;
}

TexturePtr MakeStripesTexture(const Color& a, const Color& b, int count, float angleDegrees,
                              int size, std::string name) {
  // With a size below 1 the loops do not run, and the result is the single white pixel the
  // constructor made.
  auto t = std::make_shared<Texture>(size, size, std::move(name));
  count = std::max(1, count);
  // Tilted stripes only tile at 45-degree steps; other angles are rounded to the nearest.
  const int steps = int(std::lround(angleDegrees / 45.0f)) & 3;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      int along = x;
      if (steps == 1) along = x + y;
      if (steps == 2) along = y;
      // Adding size keeps the value positive, since division truncating toward zero would make the
      // band around 0 too wide. It moves the pattern by 2 * count bands, an even number, so the
      // colours stay put.
      if (steps == 3) along = x - y + size;
      // Multiplied before dividing to keep the fraction. With count 4 and size 64 a band is 8
      // pixels wide: 7 * 8 / 64 = 0 is colour a, 8 * 8 / 64 = 1 is colour b.
      const int band = (along * count * 2 / size) & 1;
      t->SetPixel(x, y, band ? V(b) : V(a));
    }
  return t;
}

TexturePtr MakeCamoTexture(const std::vector<Color>& colors, uint32_t seed, int size,
                           std::string name) {
  auto t = std::make_shared<Texture>(size, size, std::move(name));
  const size_t n = std::max<size_t>(1, colors.size());
  std::vector<FbmField> fields;
  // fields[k - 1] belongs to colors[k]; the first colour is the ground and needs none. The fields
  // are built once here, as their lattices are costly compared with reading them per pixel.
  for (size_t k = 1; k < n; ++k) fields.emplace_back(seed * 7919u + uint32_t(k) * 613u);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const float u = float(x) / float(size), v = float(y) / float(size);
      // Each extra colour is laid over the previous where its own noise field is high.
      glm::vec4 c = colors.empty() ? glm::vec4(1) : V(colors[0]);
      // The last field above the threshold wins, so later colours cover earlier ones.
      for (size_t k = 1; k < n; ++k)
        if (fields[k - 1].At(u, v) > 0.56f) c = V(colors[k]);
      t->SetPixel(x, y, c);
    }
  return t;
}

TexturePtr MakePanelTexture(const Color& base, const Color& line, int panels, int size,
                            std::string name) {
  auto t = std::make_shared<Texture>(size, size, std::move(name));
  panels = std::max(1, panels);
  // The minimum keeps the modulo below from dividing by zero when there are more panels than
  // pixels.
  const int cell = std::max(4, size / panels);
  const glm::vec4 b = V(base), l = V(line);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const int cx = x % cell, cy = y % cell;
      // Brick-offset horizontal seams every other row of panels, for a less gridded look.
      const int row = y / cell;
      // With cell 64, the vertical seam sits at x = 0 in even rows and at x = 32 in odd ones.
      const int sx = (x + (row & 1) * cell / 2) % cell;
      // Wear dims blocks of 3 x 3 pixels to between 0.94 and 1 of the base. The factor scales
      // alpha too, so the next line restores it.
      glm::vec4 c = b * (0.94f + 0.06f * Hash01(uint32_t(x / 3), uint32_t(y / 3), 77u));
      c.a = b.a;
      if (cy == 0 || sx == 0)
        c = l;
      else if (cy == 1 || sx == 1)
        c = glm::mix(b, glm::vec4(1.0f), 0.25f);  // a lit lip below each seam
      // Tested last, so a rivet replaces whatever was chosen above. It uses cx, not sx, and so
      // keeps the same columns in every row.
      const bool rivet = (cx == 3 || cx == cell - 4) && (cy == 3 || cy == cell - 4);
      if (rivet) c = glm::mix(l, b, 0.4f);
      t->SetPixel(x, y, c);
    }
  return t;
}

TexturePtr MakeWindowsTexture(const Color& wall, const Color& glass, int columns, int rows,
                              float litShare, uint32_t seed, int size, std::string name) {
  auto t = std::make_shared<Texture>(size, size, std::move(name));
  columns = std::max(1, columns);
  rows = std::max(1, rows);
  const int cw = size / columns, ch = size / rows;
  const glm::vec4 w = V(wall), g = V(glass), lit(1.0f, 0.88f, 0.55f, 1.0f);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const int i = x / cw, j = y / ch, lx = x % cw, ly = y % ch;
      // With 128 pixels and 2 x 2 windows a cell is 64 wide and high: the glass covers lx 11 to 53
      // and ly 17 to 55, and the sill takes rows 56 and 57 across the full cell.
      const bool inWindow = lx > cw / 6 && lx < cw - cw / 6 && ly > ch / 4 && ly < ch - ch / 8;
      glm::vec4 c = w;
      if (inWindow) {
        // Hashes the window's indices, not the pixel's, so all pixels of one window agree on
        // whether it is lit.
        const bool on = Hash01(uint32_t(i), uint32_t(j), seed) < litShare;
        // Glass darkens toward the bottom: a cheap sky reflection.
        const float shade = 1.15f - 0.35f * float(ly) / float(ch);
        c = on ? lit : glm::vec4(glm::vec3(g) * shade, 1.0f);
      } else if (ly == ch - ch / 8 || ly == ch - ch / 8 + 1) {
        c = glm::vec4(glm::vec3(w) * 0.8f, 1.0f);  // sill
      }
      t->SetPixel(x, y, c);
    }
  return t;
}

TexturePtr MakeNoiseTexture(const Color& a, const Color& b, uint32_t seed, float grain, int size,
                            std::string name) {
  auto t = std::make_shared<Texture>(size, size, std::move(name));
  const FbmField field(seed);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      const float u = float(x) / float(size), v = float(y) / float(size);
      // Stretches the contrast about the middle, as averaged octaves tend to gather there: field
      // values below about 0.27 give pure a, above about 0.73 pure b.
      const float k = std::clamp((field.At(u, v) - 0.5f) * 2.2f + 0.5f, 0.0f, 1.0f);
      // Brightness varies by half the grain each way: 0.25 gives factors from 0.875 to 1.125. The
      // changed seed keeps the speckle independent of the field's lattices.
      const float speckle = (Hash01(uint32_t(x), uint32_t(y), seed ^ 0x5bd1e995u) - 0.5f) * grain;
      glm::vec4 c = glm::mix(V(a), V(b), k);
      c = glm::vec4(glm::vec3(c) * (1.0f + speckle), c.a);
      t->SetPixel(x, y, c);
    }
  return t;
}

TexturePtr MakeCheckerTexture(const Color& a, const Color& b, int cells, int size,
                              std::string name) {
  auto t = std::make_shared<Texture>(size, size, std::move(name));
  // An even number of cells tiles; with an odd one, squares of the same colour meet at the
  // texture's edges.
  cells = std::max(1, cells);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x)
      t->SetPixel(x, y, ((x * cells / size + y * cells / size) & 1) ? V(b) : V(a));
  return t;
}

TexturePtr MakeSoftDotTexture(int size) {
  auto t = std::make_shared<Texture>(size, size, "softdot");
  // Clamped so that filtering at one edge does not pick up pixels from the opposite one.
  t->repeat = false;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      // Measures from pixel centres, which keeps the dot symmetric: at size 32 the outer columns
      // lie at -0.96875 and +0.96875.
      const float dx = (float(x) + 0.5f) / float(size) * 2 - 1,
                  dy = (float(y) + 0.5f) / float(size) * 2 - 1;
      const float r = std::sqrt(dx * dx + dy * dy);
      const float a = std::clamp(1.0f - r, 0.0f, 1.0f);
      // Colour stays white even where alpha is 0, so filtering does not darken the rim.
      t->SetPixel(x, y, {1, 1, 1, a * a * (3 - 2 * a)});
    }
  return t;
}

TexturePtr Textures::Get(std::string_view name) {
  Registry& r = Reg();
  {
    // Held for the lookup alone, so a slow generator does not block other threads. A registered
    // name is found here first and so overrides a built-in.
    std::lock_guard<std::mutex> lock(r.mutex);
    if (auto it = r.byName.find(name); it != r.byName.end()) return it->second;
  }
  TexturePtr t = MakeBuiltin(name);
  if (!t) t = MakeFromRecipe(name);
  if (!t) {
    Log::Warning("render: no texture named \"", name,
                 "\" (not registered, not built in, not a recipe)");
    // Failures are not stored, so each further request for the name tries again and logs again.
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(r.mutex);
  // If another thread stored the name meanwhile, emplace keeps that entry and this copy is
  // dropped, so both callers share one texture.
  return r.byName.emplace(std::string(name), t).first->second;
}

// Replaces an existing entry. Holders of the old pointer keep the old texture; only later calls to
// Get see the new one.
void Textures::Register(std::string name, TexturePtr texture) {
  std::lock_guard<std::mutex> lock(Reg().mutex);
  Reg().byName[std::move(name)] = std::move(texture);
}

// Reports only what is in the map: "white" is absent until Get has made it or someone registers
// it.
bool Textures::Has(std::string_view name) {
  std::lock_guard<std::mutex> lock(Reg().mutex);
  return Reg().byName.count(name) > 0;
}

}  // namespace iron
