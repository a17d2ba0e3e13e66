// Particle presets: the ready-made looks of content/particles/NAME.json ("hit", "explosion",
// "smoke", "dust", "win", "muzzle"; the format in docs/render.md). Each file is read and checked
// once, on first use; a malformed one is one log line naming the file and the field, and no look.
#include <map>
#include <memory>

#include "engine/core/log.h"
#include "engine/data/json_fields.h"
#include "engine/data/scene_loader.h"
#include "engine/render/particles.h"

namespace iron {
namespace {

using data_fields::FieldError;
using data_fields::Fields;
using data_fields::Json;

// A [min, max] pair of a preset, each in [lo, hi], min <= max.
glm::vec2 Range(const Fields& f, const char* key, glm::vec2 def, double lo, double hi) {
  const Json* v = f.Find(key);
  if (!v) return def;
  const glm::vec2 r = data_fields::Vec2At(*v, f.PathOf(key));
  if (r.x < lo || r.y > hi || r.x > r.y)
    f.Fail(key, "expected [min, max] with " + data_fields::FormatNumber(lo) + " <= min <= max <= " +
                    data_fields::FormatNumber(hi));
  return r;
}

Color ColorField(const Fields& f, const char* key, Color def) {
  const Json* v = f.Find(key);
  return v ? data_fields::ColorAt(*v, f.PathOf(key)) : def;
}

// Every preset starts from a one-shot burst in world space without drag; its file sets the rest,
// and what it leaves out keeps the system's own value.
void ApplyFields(ParticleSystem& s, const Fields& f) {
  f.AllowOnly({"comment", "duration", "looping", "emissionRate", "burstCount", "lifetime", "speed", "startSize",
               "endSize", "startColor", "endColor", "gravity", "drag", "shape", "radius", "coneAngle",
               "renderMode", "blend", "worldSpace", "maxParticles"});
  s.looping = f.Bool("looping", false);
  s.emissionRate = float(f.Number("emissionRate", 0, 0, 10000));
  s.worldSpace = f.Bool("worldSpace", true);
  s.drag = float(f.Number("drag", 0, 0, 100));
  s.duration = float(f.Number("duration", s.duration, 0.001, 600));
  s.burstCount = f.Integer("burstCount", s.burstCount, 0, 10000);
  s.maxParticles = f.Integer("maxParticles", s.maxParticles, 1, 10000);
  s.lifetime = Range(f, "lifetime", s.lifetime, 0.001, 600);
  s.speed = Range(f, "speed", s.speed, 0, 1000);
  s.startSize = Range(f, "startSize", s.startSize, 0, 1000);
  s.endSize = float(f.Number("endSize", s.endSize, 0, 1000));
  s.startColor = ColorField(f, "startColor", s.startColor);
  s.endColor = ColorField(f, "endColor", s.endColor);
  s.gravity = float(f.Number("gravity", s.gravity, -1000, 1000));
  s.shape = ParticleShape(f.Choice("shape", {"Point", "Sphere", "Hemisphere", "Cone", "Box"}, int(s.shape)));
  s.radius = float(f.Number("radius", s.radius, 0, 1000));
  s.coneAngle = float(f.Number("coneAngle", s.coneAngle, 0, 180));
  s.renderMode = ParticleRender(f.Choice("renderMode", {"Billboard", "Cube"}, int(s.renderMode)));
  s.blend = ParticleBlend(f.Choice("blend", {"Alpha", "Additive"}, int(s.blend)));
}

bool SafePresetName(std::string_view n) {
  return !n.empty() && n.find('/') == std::string_view::npos && n.find('\\') == std::string_view::npos &&
         n.find("..") == std::string_view::npos && n.find('\0') == std::string_view::npos;
}

// The checked document of preset `name`, or null (a missing or malformed file; logged once).
const Json* PresetJson(std::string_view name) {
  static std::map<std::string, std::unique_ptr<Json>, std::less<>> cache;  // null: failed once
  if (auto it = cache.find(name); it != cache.end()) return it->second.get();
  std::unique_ptr<Json> doc;
  const std::string file = ContentDir() + "/particles/" + std::string(name) + ".json";
  std::string text;
  if (!SafePresetName(name)) {
    Log::Error("particles: bad effect name '", name, "'");
  } else if (!ReadDataFile(file, &text)) {
    Log::Error("particles: no effect '", name, "' (looked for ", file, ")");
  } else {
    try {
      doc = std::make_unique<Json>(data_fields::ParseText(text));
      ParticleSystem scratch;  // checked once, so that applying it later cannot fail half way
      ApplyFields(scratch, Fields(*doc, ""));
    } catch (const FieldError& e) {
      Log::Error(file, ": ", e.field, ": ", e.message);
      doc.reset();
    }
  }
  return cache.emplace(std::string(name), std::move(doc)).first->second.get();
}

}  // namespace

bool HasParticlePreset(std::string_view preset) {
  return PresetJson(preset) != nullptr;
}

bool ApplyParticlePreset(ParticleSystem& system, std::string_view preset) {
  const Json* doc = PresetJson(preset);
  if (!doc) return false;
  ApplyFields(system, Fields(*doc, ""));
  return true;
}

}  // namespace iron
