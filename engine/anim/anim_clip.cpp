/*
 * Turns JSON keyframe clips into checked AnimClip objects and samples them at a given time. Load
 * looks a name up in a process-wide cache, and on a miss reads the file and hands its text to
 * Parse. The parsing helpers throw FieldError at the first fault; Parse catches it and returns
 * null with a message. Position, Scale, Rotation and RootMotion all sample through SampleCurve,
 * which relies on the strictly increasing key times that parsing enforces. The cache is shared
 * without a lock and is keyed by name alone, so set the directory before the first Load.
 */
#include "engine/anim/anim_clip.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <unordered_map>

#include "engine/data/json_fields.h"
#include "engine/core/log.h"
#include "engine/core/transform.h"
#include "engine/data/scene_loader.h"

namespace iron {
namespace {

using data_fields::FieldError;
using data_fields::Fields;
using data_fields::Json;

// ---- sampling ------------------------------------------------------------------------------

glm::vec4 AsVec4(const glm::quat& q) {
  // w goes first to match the argument order of glm's quaternion constructor in AsQuat; the two
  // must change together.
  return {q.w, q.x, q.y, q.z};
}
glm::quat AsQuat(const glm::vec4& v) {
  // Blending unit 4-vectors gives a shorter one, so the length is restored here. Halfway between
  // two perpendicular ones it is about 0.71.
  return glm::normalize(glm::quat(v.x, v.y, v.z, v.w));
}

// Cubic through p0 and p1 with slopes v0 and v1. Slopes are per second while u runs from 0 to 1,
// so h, the segment's seconds, scales them. At u = 0.5 the result is half of each point plus h *
// (v0 - v1) / 8.
template <class V>
V Hermite(const V& p0, const V& p1, const V& v0, const V& v1, float h, float u) {
  const float u2 = u * u, u3 = u2 * u;
  return (2 * u3 - 3 * u2 + 1) * p0 + (u3 - 2 * u2 + u) * h * v0 + (-2 * u3 + 3 * u2) * p1 +
         (u3 - u2) * h * v1;
}

// Keys as points on a curve of `V` (vec3, or vec4 for rotations), with the neighbours a looping
// clip wraps round to: when its keys start at 0 and end at its length, the key before the first
// is the one before the last, one length earlier.
template <class K, class V, class ToV>
V SampleCurve(const std::vector<K>& keys, float t, Interpolation interp, bool loop, float length,
              ToV toV) {
  const int n = int(keys.size());
  // keys must not be empty; the callers test that first. Outside the keyed range the nearest end
  // value is held, also in a looping clip whose keys stop short of its length.
  if (n == 1 || t <= keys.front().time) return toV(keys.front().value, nullptr);
  if (t >= keys.back().time) return toV(keys.back().value, nullptr);
  // Finds the first key later than t. The two returns above leave t strictly inside the range, so
  // keys i and i + 1 both exist. With keys at 0, 0.5 and 1, t = 0.5 gives i = 1 and u = 0.
  const auto it =
      std::upper_bound(keys.begin(), keys.end(), t, [](float x, const K& k) { return x < k.time; });
  const int i = int(it - keys.begin()) - 1;
  const float t0 = keys[i].time, t1 = keys[i + 1].time, h = t1 - t0;
  const float u = h > 0 ? (t - t0) / h : 0.0f;
  const V p0 = toV(keys[i].value, nullptr);
  // The second point is chosen relative to the first. Without that, two nearly equal rotations
  // stored with opposite signs would blend through zero.
  const V p1 = toV(keys[i + 1].value, &p0);
  if (interp == Interpolation::Linear) return p0 + (p1 - p0) * u;

  // At least three keys are needed: with two, key n - 2 is the first key itself and gives no
  // neighbour across the seam.
  const bool periodic =
      loop && n >= 3 && keys.front().time <= 1e-5f && keys.back().time >= length - 1e-5f;
  // Tangent [value per second] at key k; zero at the ends of an open curve, so motion eases.
  auto tangent = [&](int k, const V& pk) -> V {
    // With length 1 and keys at 0, 0.25, 0.75 and 1, the first key's neighbours are at -0.25 and
    // 0.25, the last key's at 0.75 and 1.25. Both slopes are (key 1 - key 2) / 0.5, so speed does
    // not jump where the loop wraps.
    int prev = k - 1, next = k + 1;
    float tp = prev >= 0 ? keys[prev].time : 0.0f, tn = next < n ? keys[next].time : 0.0f;
    if (prev < 0 && periodic) prev = n - 2, tp = keys[n - 2].time - length;
    if (next >= n && periodic) next = 1, tn = keys[1].time + length;
    if (prev < 0 || next >= n || tn <= tp) return V(0.0f);
    // Both neighbours are brought to the side of pk before subtracting, since a sign flip between
    // them would give a huge false slope.
    return (toV(keys[next].value, &pk) - toV(keys[prev].value, &pk)) / (tn - tp);
  };
  return Hermite(p0, p1, tangent(i, p0), tangent(i + 1, p1), h, u);
}

// Key values as points of the curve (function objects, so that sampling inlines them).
struct Vec3Of {
  glm::vec3 operator()(const glm::vec3& v, const glm::vec3*) const { return v; }
};
// A rotation as a 4-vector on the same side of the sphere as `near`, so curves take the short way.
struct Vec4Of {
  glm::vec4 operator()(const glm::quat& q, const glm::vec4* near) const {
    const glm::vec4 v = AsVec4(q);
    return near && glm::dot(v, *near) < 0 ? -v : v;
  }
};

// ---- parsing -------------------------------------------------------------------------------

std::string ItemPath(const Fields& f, const char* key, size_t i) {
  return f.PathOf(key) + "[" + std::to_string(i) + "]";
}

// Keys [time, a, b, c] (or [time, s] when `uniformAllowed`), times increasing within the clip.
std::vector<Vec3Key> ReadKeys(const Fields& f, const char* key, float length, bool uniformAllowed) {
  std::vector<Vec3Key> out;
  // An absent field gives an empty list, while a present but empty array is an error, so callers
  // can read an empty result as "not animated".
  if (!f.Has(key)) return out;
  const Json& a = f.Array(key);
  if (a.empty()) f.Fail(key, "needs at least one key");
  for (size_t i = 0; i < a.size(); ++i) {
    const Json& k = a[i];
    const bool ok = k.is_array() && (k.size() == 4 || (uniformAllowed && k.size() == 2)) &&
                    std::all_of(k.begin(), k.end(), [](const Json& v) { return v.is_number(); });
    // The shape is checked before any element is indexed or converted below.
    if (!ok)
      throw FieldError{ItemPath(f, key, i), std::string("expected [time, x, y, z]") +
                                                (uniformAllowed ? " or [time, s]" : "") + ", got " +
                                                data_fields::Excerpt(k)};
    const std::string at = ItemPath(f, key, i);
    Vec3Key kf{data_fields::FloatAt(k[0], at), {}};
    // A two-element key spreads its number over the three axes: [0.5, 2] means (2, 2, 2) at 0.5 s.
    kf.value = k.size() == 2 ? glm::vec3(data_fields::FloatAt(k[1], at))
                             : glm::vec3(data_fields::FloatAt(k[1], at), data_fields::FloatAt(k[2], at),
                                         data_fields::FloatAt(k[3], at));
    // The small tolerance accepts a last key that rounding puts just past the length.
    if (kf.time < 0 || kf.time > length + 1e-4f)
      throw FieldError{ItemPath(f, key, i), "time " + data_fields::FormatNumber(kf.time) +
                                                " is outside the clip (0.." +
                                                data_fields::FormatNumber(length) + ")"};
    // Equal times are refused too, so every segment SampleCurve divides by has a positive
    // duration.
    if (!out.empty() && kf.time <= out.back().time)
      throw FieldError{ItemPath(f, key, i), "key times must increase"};
    out.push_back(kf);
  }
  return out;
}

// Angles become quaternions before any blending, so whole turns are lost: keys of 0 and 360
// degrees on one axis are the same orientation, and the part stands still between them. A spin
// needs keys in between.
std::vector<QuatKey> ReadRotationKeys(const Fields& f, const char* key, float length) {
  std::vector<QuatKey> out;
  for (const Vec3Key& k : ReadKeys(f, key, length, false))
    out.push_back({k.time, EulerToQuat(k.value)});
  return out;
}

Interpolation ReadInterpolation(const Fields& f, Interpolation def) {
  // The chosen position in the list is cast to the enum, so the names must stay in the order of
  // Interpolation's values.
  return Interpolation(f.Choice("interpolation", {"linear", "smooth"}, int(def)));
}

Arg ReadArg(const Json& v, const std::string& path) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_boolean()) return v.get<bool>();
  // Integers are tested before numbers in general, because is_number() is true for them as well.
  // So 3 becomes an int32_t and 3.0 a float.
  if (v.is_number_integer()) {
    if (v.get<long long>() < INT32_MIN || v.get<long long>() > INT32_MAX)
      throw FieldError{path, "the whole number " + data_fields::Excerpt(v) + " does not fit in 32 bits"};
    return int32_t(v.get<long long>());
  }
  if (v.is_number()) return data_fields::FloatAt(v, path);
  throw FieldError{path, "expected a string, number or true/false, got " + data_fields::Excerpt(v)};
}

// Length is read first because the times of keys and events are checked against it. Any fault
// leaves by exception, so a half-read clip is not returned.
AnimClip ParseClip(const Json& j) {
  Fields f(j, "");
  f.AllowOnly({"length", "loop", "interpolation", "tracks", "rootMotion", "events", "comment"});
  AnimClip c;
  c.length = float(f.RequiredNumber("length", 0.001, 600));
  c.loop = f.Bool("loop", false);
  const Interpolation interp = ReadInterpolation(f, Interpolation::Linear);
  if (const Json* tracks = f.Find("tracks")) {
    if (!tracks->is_object())
      f.Fail("tracks", "expected an object of part paths { \"Hips/Torso\": { ... } }");
    for (auto it = tracks->begin(); it != tracks->end(); ++it) {
      Fields t(*it, f.PathOf("tracks") + "." + it.key());
      t.AllowOnly({"position", "rotation", "scale", "interpolation"});
      if (it.key().empty() || it.key().front() == '/' || it.key().back() == '/')
        t.FailHere("a part path is names joined by '/', like \"Hips/Torso\"");
      AnimTrack track;
      track.path = it.key();
      // A track without its own setting takes the clip's.
      track.interpolation = ReadInterpolation(t, interp);
      track.position = ReadKeys(t, "position", c.length, false);
      track.rotation = ReadRotationKeys(t, "rotation", c.length);
      track.scale = ReadKeys(t, "scale", c.length, true);
      if (track.position.empty() && track.rotation.empty() && track.scale.empty())
        t.FailHere("a track needs \"position\", \"rotation\" or \"scale\" keys");
      c.tracks.push_back(std::move(track));
    }
  }
  if (f.Has("rootMotion")) {
    Fields r = f.Object("rootMotion");
    r.AllowOnly({"position", "rotation", "interpolation"});
    // The fallback here is Linear and not the clip's setting: in a "smooth" clip, root motion
    // stays linear unless it asks for smooth itself.
    c.root.interpolation = ReadInterpolation(r, Interpolation::Linear);
    c.root.position = ReadKeys(r, "position", c.length, false);
    c.root.rotation = ReadRotationKeys(r, "rotation", c.length);
  }
  if (f.Has("events")) {
    const Json& events = f.Array("events");
    for (size_t i = 0; i < events.size(); ++i) {
      Fields e(events[i], ItemPath(f, "events", i));
      e.AllowOnly({"time", "call", "arg"});
      AnimEvent ev;
      ev.time = float(e.RequiredNumber("time", 0, c.length + 1e-4));
      ev.operation = e.String("call", "");
      if (ev.operation.empty()) e.Fail("call", "missing (the operation to call, like \"Smash\")");
      if (const Json* a = e.Find("arg")) ev.argument = ReadArg(*a, e.PathOf("arg"));
      c.events.push_back(std::move(ev));
    }
    // Events may be written in any order in the file; those with equal times keep their file
    // order.
    std::stable_sort(c.events.begin(), c.events.end(),
                     [](const AnimEvent& a, const AnimEvent& b) { return a.time < b.time; });
  }
  return c;
}

struct ClipCache {
  std::unordered_map<std::string, AnimClip::Ptr> clips;  // null: failed once, not retried
  std::filesystem::path dir;
};
// Built on first use, so it can be called from other static initialisers.
ClipCache& Cache() {
  static ClipCache c;
  return c;
}

}  // namespace

glm::vec3 AnimClip::Position(const AnimTrack& track, float t) const {
  if (track.position.empty()) return glm::vec3(0.0f);
  return SampleCurve<Vec3Key, glm::vec3>(track.position, t, track.interpolation, loop, length,
                                         Vec3Of{});
}

glm::vec3 AnimClip::Scale(const AnimTrack& track, float t) const {
  if (track.scale.empty()) return glm::vec3(1.0f);
  return SampleCurve<Vec3Key, glm::vec3>(track.scale, t, track.interpolation, loop, length,
                                         Vec3Of{});
}

// A track without rotation keys gives the identity, as missing positions give zero and missing
// scales one.
glm::quat AnimClip::Rotation(const AnimTrack& track, float t) const {
  if (track.rotation.empty()) return glm::quat(1, 0, 0, 0);
  return AsQuat(SampleCurve<QuatKey, glm::vec4>(track.rotation, t, track.interpolation, loop,
                                                length, Vec4Of{}));
}

void AnimClip::RootMotion(double from, double to, glm::vec3& position, glm::quat& rotation) const {
  position = glm::vec3(0.0f);
  rotation = glm::quat(1, 0, 0, 0);
  // Written as !(to > from) so that a NaN time also yields no motion, as equal or reversed times
  // do.
  if (!hasRootMotion() || !(to > from)) return;
  // The move from clip time a to b, in the root's frame at a; then appended to the total.
  auto append = [&](float a, float b) {
    const glm::quat ra = Rotation(root, a), inv = glm::conjugate(ra);
    const glm::vec3 dp = inv * (Position(root, b) - Position(root, a));
    const glm::quat dr = inv * Rotation(root, b);
    // The position must be added before the rotation changes, because dp is in the frame where
    // this piece starts. For a clip that steps forward and turns 90 degrees, the second loop's
    // step then goes sideways.
    position += rotation * dp;
    rotation = glm::normalize(rotation * dr);
  };
  if (!loop) {
    // Times past the end clamp to the length, so a finished clip adds no more motion.
    append(float(std::clamp(from, 0.0, double(length))),
           float(std::clamp(to, 0.0, double(length))));
    return;
  }
  // Splits the span at loop boundaries. With length 2, going from 1.5 to 4.5 gives ka = 0, kb = 2,
  // ta = 1.5 and tb = 0.5: the tail 1.5 to 2, one full loop, then 0 to 0.5. The length must be
  // above zero.
  const double ka = std::floor(from / length), kb = std::floor(to / length);
  const float ta = float(from - ka * length), tb = float(to - kb * length);
  if (ka == kb) return append(ta, tb);
  append(ta, length);
  for (double k = ka + 1; k < kb; ++k) append(0.0f, length);
  append(0.0f, tb);
}

// Only FieldError is turned into a null result. error may be null, and it is left untouched on
// success.
AnimClip::Ptr AnimClip::Parse(std::string name, std::string_view json, std::string_view fileName,
                              std::string* error) {
  try {
    const Json j = data_fields::ParseText(json);
    auto clip = std::make_shared<AnimClip>(ParseClip(j));
    clip->name = std::move(name);
    return clip;
  } catch (const FieldError& e) {
    if (error) *error = std::string(fileName) + ": " + e.field + ": " + e.message;
  }
  return nullptr;
}

AnimClip::Ptr AnimClip::Load(std::string_view name) {
  ClipCache& c = Cache();
  std::string key(name);
  // Registered clips are found here too, so they take precedence over a file of the same name. A
  // stored null returns at once, without reading or logging again.
  if (auto it = c.clips.find(key); it != c.clips.end()) return it->second;
  const std::filesystem::path file = AnimDir() / (key + ".json");
  Ptr clip;
  std::string text, why;
  if (!ReadDataFile(file, &text, &why)) {
    Log::Error("animation clip '", key, "': no file ", file.string(), why);
  } else {
    std::string error;
    clip = Parse(key, text, file.string(), &error);
    if (!clip) Log::Error(error);
  }
  // Failures are stored as well, which is what limits the log to one error per name until
  // ClearCache() or Register() changes the entry.
  c.clips.emplace(std::move(key), clip);
  return clip;
}

void AnimClip::Register(Ptr clip) {
  // Replaces any earlier entry, including a remembered failure. std::move is only a cast, so
  // clip->name is still readable when the key is looked up.
  if (clip) Cache().clips[clip->name] = std::move(clip);
}
// Also forgets failures, so missing files are tried again. The directory set by SetAnimDir is
// kept.
void AnimClip::ClearCache() {
  Cache().clips.clear();
}

// Clips already cached from the former directory keep being returned until ClearCache(). An empty
// path goes back to the default folder.
void SetAnimDir(std::filesystem::path dir) {
  Cache().dir = std::move(dir);
}
std::filesystem::path AnimDir() {
  const ClipCache& c = Cache();
  return c.dir.empty() ? std::filesystem::path(ContentDir()) / "anims" : c.dir;
}

}  // namespace iron
