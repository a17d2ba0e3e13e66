/*
 * Turns UTF-8 text into positioned, textured quads: bytes become codepoints, codepoints become
 * lines, and glyphs missing from the cache are rasterised by stb_truetype into the shared UI
 * atlas. The cache follows the atlas's generation number, so it is emptied when the atlas has been
 * cleared. Until a font loads, layouts come out empty and the metric functions return plain
 * fallbacks.
 */
#include "engine/ui/font.h"

#include <stb/stb_truetype.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

#include "engine/core/log.h"
#include "engine/ui/atlas.h"

#ifndef IRON_FONT_DIR
#define IRON_FONT_DIR ""
#endif

namespace iron::ui {
namespace {

constexpr const char* kFontFile = "DejaVuSans.ttf";
constexpr const char* kSystemFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int kMaxPixelSize = 256;  // [px] larger text is drawn at this size (keeps the atlas sane)

// Size in the high half, codepoint in the low: 'A' (0x41) at 16 px gives 0x1000000041.
uint64_t GlyphKey(uint32_t codepoint, int px) {
  return (uint64_t(px) << 32) | codepoint;
}

}  // namespace

struct Font::Info {
  stbtt_fontinfo font;
  int ascent = 0, descent = 0, lineGap = 0;  // font units
};

void DecodeUtf8(std::string_view s, std::vector<uint32_t>& out) {
  out.clear();
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    int extra = c < 0x80           ? 0
                : (c >> 5) == 0x6  ? 1
                : (c >> 4) == 0xE  ? 2
                : (c >> 3) == 0x1E ? 3
                                   : -1;
    // Rejects a byte that cannot start a sequence, or a sequence cut off by the end of the text. A
    // lone C3 needs one more byte: 0 + 1 >= 1, so it becomes U+FFFD.
    if (extra < 0 || i + size_t(extra) >= s.size() + (extra == 0 ? 1 : 0)) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    uint32_t cp = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
    bool ok = true;
    for (int k = 1; k <= extra; ++k) {
      const auto n = static_cast<unsigned char>(s[i + k]);
      if ((n & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (n & 0x3F);
    }
    out.push_back(ok ? cp : 0xFFFD);
    // After a bad continuation byte only the lead is skipped, so the offending byte is read again
    // as a possible start: C3 41 gives U+FFFD, then 'A'.
    i += ok ? extra + 1 : 1;
  }
}

Font::Font() = default;
Font::~Font() = default;

Font& Font::Default() {
  // Loaded once, whichever thread asks first (start-up loads it ahead, beside the window).
  static Font& font = [] () -> Font& {
    static Font f;
    const std::string built = std::string(IRON_FONT_DIR) + "/" + kFontFile;
    // The error is logged only when both places fail; the empty font is still returned and usable.
    if (!(IRON_FONT_DIR[0] && f.Load(built)) && !f.Load(kSystemFont))
      Log::Error("UI: no font (looked for ", built, " and ", kSystemFont, "); text will not show");
    return f;
  }();
  return font;
}

// Members change only after the new file has parsed, so a failed load leaves an earlier font
// working.
bool Font::Load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  auto info = std::make_unique<Info>();
  if (bytes.empty() ||
      !stbtt_InitFont(&info->font, bytes.data(), stbtt_GetFontOffsetForIndex(bytes.data(), 0))) {
    Log::Error("UI: ", path, " is not a TrueType font");
    return false;
  }
  data_ = std::move(bytes);  // moving keeps the buffer stb_truetype points into
  stbtt_GetFontVMetrics(&info->font, &info->ascent, &info->descent, &info->lineGap);
  info_ = std::move(info);
  path_ = path;
  // Cache keys hold no font identity, so glyphs of the previous file must go.
  glyphs_.clear();
  return true;
}

const Glyph& Font::GetGlyph(uint32_t codepoint, int px) {
  static const Glyph kNone;
  if (!info_) return kNone;
  px = std::clamp(px, 1, kMaxPixelSize);
  UiAtlas& atlas = UiAtlas::Get();
  if (atlasGeneration_ != atlas.generation()) {  // the atlas was cleared: every glyph is stale
    glyphs_.clear();
    atlasGeneration_ = atlas.generation();
  }
  const uint64_t key = GlyphKey(codepoint, px);
  if (auto it = glyphs_.find(key); it != glyphs_.end()) return it->second;

  stbtt_fontinfo& f = info_->font;
  const float scale = stbtt_ScaleForMappingEmToPixels(&f, float(px));
  Glyph g;
  g.index = stbtt_FindGlyphIndex(&f, int(codepoint));
  int advance = 0, bearing = 0;
  stbtt_GetGlyphHMetrics(&f, g.index, &advance, &bearing);
  g.advance = advance * scale;
  int x0, y0, x1, y1;
  stbtt_GetGlyphBitmapBox(&f, g.index, scale, scale, &x0, &y0, &x1, &y1);
  const int w = x1 - x0, h = y1 - y0;
  // Glyphs without ink, such as a space, take no atlas room but are still cached for their
  // advance.
  if (w > 0 && h > 0) {
    glm::ivec2 at;
    if (!atlas.Allocate(w, h, &at)) {
      atlas.ResetGlyphs();  // full: start over; the caller's layout notices the new generation
      glyphs_.clear();
      // Taking over the new generation here keeps the next call from discarding the glyph about to
      // be cached.
      atlasGeneration_ = atlas.generation();
      // A glyph that does not fit even the cleared atlas is cached with its advance alone, so it
      // is not tried again until the cache is next emptied.
      if (!atlas.Allocate(w, h, &at)) return glyphs_.emplace(key, g).first->second;
    }
    scratch_.assign(size_t(w) * h, 0);
    stbtt_MakeGlyphBitmap(&f, scratch_.data(), w, h, w, scale, scale, g.index);
    atlas.Blit(at, w, h, scratch_.data(), w);
    g.offset = {float(x0), float(y0)};
    g.size = {float(w), float(h)};
    g.uv0 = glm::vec2(at) / float(UiAtlas::kSize);
    g.uv1 = glm::vec2(at + glm::ivec2(w, h)) / float(UiAtlas::kSize);
  }
  return glyphs_.emplace(key, g).first->second;
}

float Font::Kerning(int left, int right, int px) const {
  if (!info_) return 0;
  const float scale =
      stbtt_ScaleForMappingEmToPixels(&info_->font, float(std::clamp(px, 1, kMaxPixelSize)));
  return stbtt_GetGlyphKernAdvance(&info_->font, left, right) * scale;
}

float Font::Ascent(int px) const {
  if (!info_) return 0;
  return info_->ascent *
         stbtt_ScaleForMappingEmToPixels(&info_->font, float(std::clamp(px, 1, kMaxPixelSize)));
}

float Font::LineHeight(int px) const {
  if (!info_) return float(px);
  const float scale =
      stbtt_ScaleForMappingEmToPixels(&info_->font, float(std::clamp(px, 1, kMaxPixelSize)));
  // stb_truetype gives descent as negative below the baseline, so subtracting it adds height: 900
  // - (-200) + 0 = 1100 font units.
  return (info_->ascent - info_->descent + info_->lineGap) * scale;
}

// Runs a full layout, so it may rasterise glyphs; with several lines the result is the widest.
float Font::MeasureWidth(std::string_view text, int px) {
  TextLayoutParams p;
  p.pixelSize = px;
  TextLayout layout;
  Layout(text, p, layout);
  return layout.size.x;
}

void Font::Layout(std::string_view text, const TextLayoutParams& params, TextLayout& out) {
  const uint32_t generation = UiAtlas::Get().generation();
  LayoutOnce(text, params, out);
  // A glyph that did not fit cleared the atlas mid-way: the earlier quads point at lost glyphs.
  if (generation != UiAtlas::Get().generation()) LayoutOnce(text, params, out);
}

// Lines first (breaking at "\n", and at spaces when wrapping), then quads placed by alignment.
void Font::LayoutOnce(std::string_view text, const TextLayoutParams& params, TextLayout& out) {
  out.quads.clear();
  out.size = glm::vec2(0);
  out.lines = 0;
  if (!info_ || text.empty()) return;
  const int px = std::clamp(params.pixelSize, 1, kMaxPixelSize);
  // Text asked for above the largest raster size is scaled up from it.
  const float upscale =
      params.pixelSize > kMaxPixelSize ? float(params.pixelSize) / kMaxPixelSize : 1.0f;
  DecodeUtf8(text, codepoints_);

  struct Line {
    size_t begin, end;  // codepoint range, end exclusive (the break character excluded)
    float width;
  };
  static thread_local std::vector<Line> lines;
  lines.clear();
  // Lines are measured at raster size, so the box shrinks to match: 512 px text has upscale 2, and
  // a 300 px box wraps at 150. Infinity means the overflow test below never fires.
  const float maxWidth = params.wrap && params.box.x > 0 ? params.box.x / upscale : INFINITY;

  size_t begin = 0, lastSpace = SIZE_MAX;
  float pen = 0, widthAtSpace = 0;
  int prev = -1;  // glyph index of the previous glyph on the line (for kerning)
  for (size_t i = 0; i < codepoints_.size(); ++i) {
    const uint32_t cp = codepoints_[i];
    if (cp == '\n') {
      lines.push_back({begin, i, pen});
      begin = i + 1;
      pen = 0;
      prev = -1;
      lastSpace = SIZE_MAX;
      continue;
    }
    const Glyph& g = GetGlyph(cp, px);
    const float kern = prev >= 0 ? Kerning(prev, g.index, px) : 0;
    if (cp == ' ') {
      lastSpace = i;
      // Taken before the space is added, so a wrapped line's width leaves out the space it broke
      // at.
      widthAtSpace = pen;
    }
    // Breaks at the latest space and measures the carried-over word again. With advances of 10, no
    // kerning and maxWidth 45, "ab cde" overflows at 'd' (40 + 10), giving a line "ab" of width 20
    // and restarting at 'c'. A word with no space before it on its line overflows instead of being
    // split, and a leading space never yields an empty line.
    if (pen + kern + g.advance > maxWidth && lastSpace != SIZE_MAX && lastSpace > begin) {
      lines.push_back({begin, lastSpace, widthAtSpace});
      begin = lastSpace + 1;
      i = lastSpace;  // the loop's ++i continues after the space
      pen = 0;
      prev = -1;
      lastSpace = SIZE_MAX;
      continue;
    }
    pen += kern + g.advance;
    prev = g.index;
  }
  // Text ending in "\n" therefore gets an empty last line, which counts towards the height.
  lines.push_back({begin, codepoints_.size(), pen});

  const float lineHeight = LineHeight(px);
  const float ascent = Ascent(px);
  float widest = 0;
  for (const Line& l : lines) widest = std::max(widest, l.width);
  out.size = glm::vec2(widest, lineHeight * lines.size()) * upscale;
  out.lines = int(lines.size());

  const float boxH = params.box.y / upscale, boxW = params.box.x / upscale;
  const float blockH = lineHeight * lines.size();
  // A block of 40 in a box of 100 starts at 30 for Middle; a block taller than the box gives a
  // negative start and overflows both edges equally.
  float y = params.vAlign == VAlign::Top      ? 0
            : params.vAlign == VAlign::Middle ? (boxH - blockH) / 2
                                              : boxH - blockH;
  for (const Line& l : lines) {
    const float baseline = std::round(y + ascent);
    float x = params.hAlign == HAlign::Left     ? 0
              : params.hAlign == HAlign::Center ? (boxW - l.width) / 2
                                                : boxW - l.width;
    prev = -1;
    // Must advance exactly as the measuring loop did, kerning included, or the line widths used
    // for alignment would be off.
    for (size_t i = l.begin; i < l.end; ++i) {
      const Glyph& g = GetGlyph(codepoints_[i], px);
      if (prev >= 0) x += Kerning(prev, g.index, px);
      if (g.size.x > 0) {
        // Only the quad's position is rounded; `x` keeps its fraction, so rounding errors do not
        // add up along the line.
        const glm::vec2 p0 = glm::vec2(std::round(x + g.offset.x), baseline + g.offset.y);
        out.quads.push_back({p0 * upscale, (p0 + g.size) * upscale, g.uv0, g.uv1});
      }
      x += g.advance;
      prev = g.index;
    }
    y += lineHeight;
  }
}

}  // namespace iron::ui
