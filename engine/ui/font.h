// engine/ui/font.h — DejaVu Sans through stb_truetype: glyphs rasterised on demand at the exact
// pixel size they are shown at, into the UI atlas, and text laid out into glyph quads.
//
// The font file is copied into the build tree (build/fonts/DejaVuSans.ttf) by CMake; the system
// copy of fonts-dejavu-core is the fallback. Without either the UI still runs, with no text.
#pragma once

#include <cstdint>
#include <glm/glm.hpp>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace iron::ui {

struct Glyph {
  int index = 0;        // glyph index in the font (for kerning)
  glm::vec2 offset{0};  // [px] top-left of the bitmap from the pen on the baseline
  glm::vec2 size{0};    // [px] bitmap size (0 for blanks)
  float advance = 0;    // [px] pen movement
  glm::vec2 uv0{0}, uv1{0};
};

// One quad of laid-out text, relative to the top-left of the text's box.
struct GlyphQuad {
  glm::vec2 p0, p1;    // [px]
  glm::vec2 uv0, uv1;  // atlas
};

enum class HAlign { Left, Center, Right };
enum class VAlign { Top, Middle, Bottom };

struct TextLayoutParams {
  int pixelSize = 16;  // [px] em size
  glm::vec2 box{0};    // [px] the box to align in (and wrap at)
  HAlign hAlign = HAlign::Left;
  VAlign vAlign = VAlign::Top;
  bool wrap = false;  // break lines at spaces to fit box.x
};

struct TextLayout {
  std::vector<GlyphQuad> quads;
  glm::vec2 size{0};  // [px] width of the widest line, height of all lines
  int lines = 0;
};

class Font {
 public:
  // The UI's font (DejaVu Sans), loaded on first use.
  static Font& Default();
  // Loads a TrueType file. False (with a log line) when it cannot be read or parsed.
  bool Load(const std::string& path);
  bool loaded() const { return info_ != nullptr; }
  const std::string& path() const { return path_; }

  // The glyph of `codepoint` at `pixelSize` [px], rasterised into the atlas on first use.
  // Unknown codepoints give the font's missing-glyph box.
  const Glyph& GetGlyph(uint32_t codepoint, int pixelSize);
  float Kerning(int leftIndex, int rightIndex, int pixelSize) const;  // [px] between glyph indices
  float Ascent(int pixelSize) const;                                  // [px] above the baseline
  float LineHeight(int pixelSize) const;                              // [px] baseline to baseline

  // Width of the widest line of `text` [px], with no wrapping.
  float MeasureWidth(std::string_view text, int pixelSize);
  // Lays `text` (UTF-8, "\n" breaks lines) out into quads.
  void Layout(std::string_view text, const TextLayoutParams& params, TextLayout& out);

  Font();
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

 private:
  struct Info;  // stb_truetype's font info, kept out of this header
  void LayoutOnce(std::string_view text, const TextLayoutParams& params, TextLayout& out);

  std::string path_;
  std::vector<uint8_t> data_;
  std::unique_ptr<Info> info_;
  std::unordered_map<uint64_t, Glyph> glyphs_;  // (pixel size << 32) | codepoint
  uint32_t atlasGeneration_ = 0;
  std::vector<uint8_t> scratch_;      // rasterising buffer
  std::vector<uint32_t> codepoints_;  // decoding buffer
};

// Decodes UTF-8; malformed bytes become U+FFFD.
void DecodeUtf8(std::string_view text, std::vector<uint32_t>& out);

}  // namespace iron::ui
