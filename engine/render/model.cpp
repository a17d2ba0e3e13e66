/*
 * Reads a model's JSON into a flat list of parts, checks it in full, then turns each part into an
 * object. FindDef parses a file and keeps the result, CheckNested follows the models inside it,
 * and Build runs after both have passed, so it reports no errors itself. Parse keeps parents ahead
 * of their children and names unique, which lets Build resolve every parent in one pass. The Model
 * component takes the same path for its own object and then repaints the parts.
 */
#include "engine/render/model.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/transform.h"
#include "engine/core/world.h"
#include "engine/data/json_fields.h"
#include "engine/data/scene_loader.h"
#include "engine/render/material.h"
#include "engine/render/mesh_renderer.h"
#include "engine/render/particles.h"

namespace iron {
namespace {

// The outermost model counts as depth 0, so a chain of nine models passes and a tenth is refused.
constexpr int kMaxNesting = 8;  // a model may contain models, this deep

// One part as the file gives it; the initial values stand for fields left out. hasMesh stays false
// until "primitive" names a shape, so a part with just a pose is a bare pivot for others.
struct PartDef {
  std::string name, parent, mirror, material = "default", model, effect;
  MeshDesc desc;
  bool hasMesh = false;
  Color color{1, 1, 1, 1};
  glm::vec3 position{0.0f}, euler{0.0f}, scale{1.0f};
  bool castShadows = true;
  bool active = true;
};

// Parts in build order: each name occurs once and a parent comes before its children. Parse
// establishes this and Build depends on it.
struct ModelDef {
  std::vector<PartDef> parts;
};

std::string ModelPath(std::string_view name) {
  return ContentDir() + "/models/" + std::string(name) + ".json";
}

// One field of a part; a data_fields::FieldError ("expected ...") when it does not fit.
void ReadPartField(const std::string& key, const nlohmann::json& v, PartDef* p) {
  using namespace data_fields;
  if (key == "parent") p->parent = StringAt(v, key);
  else if (key == "mirror") p->mirror = StringAt(v, key);
  else if (key == "material") p->material = StringAt(v, key);
  else if (key == "model") p->model = StringAt(v, key);
  else if (key == "effect") p->effect = StringAt(v, key);
  else if (key == "primitive") {
    const std::string s = StringAt(v, key);
    if (!ParsePrimitive(s, &p->desc.primitive))
      throw FieldError{key, "expected box, bevelbox, cylinder, cone, sphere, capsule, plane, wedge or none, got \"" +
                                s + "\""};
    p->hasMesh = p->desc.primitive != Primitive::None;
  } else if (key == "size") p->desc.size = Vec3At(v, key, true);
  else if (key == "center") p->desc.center = Vec3At(v, key);
  else if (key == "segments") {
    // The integer test comes first, so 8.0 is refused as well as 8.5. The range is tested as long
    // long, before the narrowing to int could turn a huge number into a small one.
    if (!v.is_number_integer() || v.get<long long>() < 0 || v.get<long long>() > 64)
      throw FieldError{key, "expected a whole number 0..64, got " + Excerpt(v)};
    p->desc.segments = v.get<int>();
  } else if (key == "bevel") p->desc.bevel = FloatAt(v, key);
  else if (key == "taper") p->desc.taper = FloatAt(v, key);
  else if (key == "smooth") p->desc.smooth = BoolAt(v, key);
  else if (key == "color") p->color = ColorAt(v, key);
  else if (key == "position") p->position = Vec3At(v, key);
  else if (key == "rotation") p->euler = Vec3At(v, key);
  else if (key == "scale") p->scale = Vec3At(v, key, true);
  else if (key == "castShadows") p->castShadows = BoolAt(v, key);
  else if (key == "active") p->active = BoolAt(v, key);
  else
    throw FieldError{key,
                     "expected a known part field (parent, mirror, primitive, size, center, segments, bevel, taper, "
                     "smooth, color, material, position, rotation, scale, castShadows, active, model, effect)"};
}

// One part's fields. Returns false with `error` = "part \"X\", field \"f\": expected ...".
bool ReadPart(const nlohmann::json& j, size_t index, PartDef* p, std::string* error) {
  if (!j.is_object()) {
    *error = "part #" + std::to_string(index + 1) + ": expected an object";
    return false;
  }
  if (!j.contains("name") || !j["name"].is_string() || j["name"].get<std::string>().empty()) {
    *error = "part #" + std::to_string(index + 1) + ": needs a \"name\"";
    return false;
  }
  p->name = j["name"].get<std::string>();
  for (const auto& [key, v] : j.items()) {
    // The name was read above; without this skip ReadPartField would refuse it as an unknown
    // field.
    if (key == "name" || key == "$comment") continue;
    try {
      ReadPartField(key, v, p);
    } catch (const data_fields::FieldError& e) {
      *error = "part \"" + p->name + "\", field \"" + key + "\": " + e.message;
      return false;
    }
  }
  return true;
}

// The twin of `p` across the plane x = 0. Such a reflection negates x and the turns about Y and Z
// but keeps the turn about X: position (0.5, 1, 0) with rotation (10, 20, 30) becomes (-0.5, 1, 0)
// with (10, -20, -30). A nested model or effect is carried over by name, with its own contents
// unreflected.
PartDef Mirrored(const PartDef& p, const std::map<std::string, std::string>& mirrorOf) {
  PartDef m = p;
  m.name = p.mirror;
  m.mirror.clear();
  // A twin hangs under its parent's twin if there is one: with ArmL mirrored as ArmR, a HandL
  // under ArmL gives a HandR under ArmR. Under an unmirrored parent both sides share that parent.
  if (auto it = mirrorOf.find(p.parent); it != mirrorOf.end()) m.parent = it->second;
  m.position.x = -m.position.x;
  m.desc.center.x = -m.desc.center.x;
  m.euler.y = -m.euler.y;
  m.euler.z = -m.euler.z;
  return m;
}

// Fills `def` part by part, so after a failure it may hold some of the parts and the callers drop
// it. Materials are defined before the parts are read and stay defined even if a part then fails.
bool Parse(std::string_view name, const std::string& text, ModelDef* def, std::string* error) {
  nlohmann::json doc;
  try {
    doc = data_fields::ParseText(text);
  } catch (const data_fields::FieldError& e) {
    *error = e.field + ": " + e.message;
    return false;
  }
  if (!doc.is_object() || !doc.contains("parts") || !doc["parts"].is_array()) {
    *error = "expected an object with a \"parts\" list";
    return false;
  }
  // Top-level names starting with '$' are let through as annotations. An empty name reads as '\0'
  // here and is refused like any other unknown one.
  for (const auto& [key, v] : doc.items())
    if (key != "parts" && key != "materials" && key[0] != '$') {
      *error = "unknown top-level field \"" + key + "\" (expected parts, materials)";
      return false;
    }
  if (doc.contains("materials")) {
    if (!Materials::Define(doc["materials"].dump(), ModelPath(name))) {
      *error = "bad \"materials\" (see the line above)";
      return false;
    }
  }
  std::set<std::string> names;
  std::map<std::string, std::string> mirrorOf;
  const auto& parts = doc["parts"];
  for (size_t i = 0; i < parts.size(); ++i) {
    PartDef p;
    if (!ReadPart(parts[i], i, &p, error)) return false;
    // Adds one part, written or mirrored, under the same rules. The parent is looked up before the
    // part's own name goes in, so a part cannot be its own parent.
    auto add = [&](const PartDef& q) {
      if (!q.parent.empty() && !names.count(q.parent)) {
        *error = "part \"" + q.name + "\", field \"parent\": no earlier part is named \"" +
                 q.parent + "\"";
        return false;
      }
      if (!names.insert(q.name).second) {
        *error = "part \"" + q.name + "\": the name is used twice";
        return false;
      }
      def->parts.push_back(q);
      return true;
    };
    if (!add(p)) return false;
    if (!p.mirror.empty()) {
      mirrorOf[p.name] = p.mirror;
      if (!add(Mirrored(p, mirrorOf))) return false;
    }
  }
  return true;
}

// Parsed models by name; a file is read once per run.
const ModelDef* FindDef(std::string_view name, std::string* error) {
  // Holds successes only: a file that failed is read again on the next call. Entries are not
  // removed, so a returned pointer stays valid for the rest of the run.
  static std::map<std::string, std::unique_ptr<ModelDef>, std::less<>> cache;
  const std::string path = ModelPath(name);
  if (auto it = cache.find(path); it != cache.end()) return it->second.get();
  std::ifstream in(path);
  if (!in) {
    *error = path + ": cannot be read (no such model \"" + std::string(name) + "\")";
    return nullptr;
  }
  std::stringstream text;
  text << in.rdbuf();
  auto def = std::make_unique<ModelDef>();
  std::string why;
  if (!Parse(name, text.str(), def.get(), &why)) {
    *error = path + ": " + why;
    return nullptr;
  }
  return cache.emplace(path, std::move(def)).first->second.get();
}

// Loads every model reachable from `def` into the cache, so that Build finds them all there. The
// depth limit is also what ends the recursion: a model containing itself gets the same cached
// definition back at each level until depth 9 is refused.
bool CheckNested(const ModelDef& def, int depth, std::string* error) {
  if (depth > kMaxNesting) {
    *error = "models nest deeper than " + std::to_string(kMaxNesting) +
             " (a model that contains itself?)";
    return false;
  }
  for (const PartDef& p : def.parts)
    if (!p.model.empty()) {
      const ModelDef* inner = FindDef(p.model, error);
      if (!inner || !CheckNested(*inner, depth + 1, error)) return false;
    }
  return true;
}

// Creates the parts under `holder` in list order. `nodes` belongs to this call, so a nested model
// may reuse the outer model's part names. `at` finds its entry because Parse accepted earlier
// names only as parents.
void Build(const ModelDef& def, Transform& holder, bool intoChildren) {
  World& world = World::Current();
  std::map<std::string, Transform*, std::less<>> nodes;
  for (const PartDef& p : def.parts) {
    Transform* parent = p.parent.empty() ? &holder : nodes.at(p.parent);
    // A top-level part named like a child the scene already gave the holder is built into that
    // child, so that scene references (a wheel's tyre) can point at a part.
    Transform* existing = intoChildren && p.parent.empty() ? holder.Find(p.name) : nullptr;
    GameObject* o = existing ? &existing->gameObject() : world.CreateObject(p.name, parent);
    Transform& t = o->transform();
    t.SetLocalPosition(p.position);
    t.SetLocalEulerAngles(p.euler);
    t.SetLocalScale(p.scale);
    nodes[p.name] = &t;
    if (p.hasMesh) {
      auto* r = o->AddComponent<MeshRenderer>();
      r->primitive = p.desc.primitive;
      r->size = p.desc.size;
      r->center = p.desc.center;
      r->segments = p.desc.segments;
      r->bevel = p.desc.bevel;
      r->taper = p.desc.taper;
      r->smooth = p.desc.smooth;
      r->color = p.color;
      r->material = p.material;
      r->castShadows = p.castShadows;
    }
    if (!p.model.empty()) {
      // The error has no reader: CheckNested has already loaded this model. Its parts go under
      // this part's object, and as new objects, whatever `intoChildren` says for the outer model.
      std::string ignored;
      if (const ModelDef* inner = FindDef(p.model, &ignored)) Build(*inner, t, false);
    }
    if (!p.effect.empty()) {
      auto* s = o->AddComponent<ParticleSystem>();
      // Adding the component may already have started it with default values; those particles go
      // first, so that Play emits the burst of the preset.
      s->Stop(true);
      ApplyParticlePreset(*s, p.effect);
      s->Play();
    }
    if (!p.active) o->SetActive(false);
  }
}

}  // namespace

IRON_REGISTER(Model) {
  t.Field<&Model::model>("model");
  t.Field<&Model::paint>("paint");
  t.Field<&Model::paintMaterial>("paintMaterial");
  t.Field<&Model::intoChildren>("intoChildren");
}

bool CheckModel(std::string_view name, std::string* error) {
  const ModelDef* def = FindDef(name, error);
  return def && CheckNested(*def, 0, error);
}

bool CheckModelText(std::string_view name, std::string_view text, std::string* error) {
  ModelDef def;
  // Nested models still come from their files, so a text that contains its own `name` is checked
  // against the saved file of that name.
  return Parse(name, std::string(text), &def, error) && CheckNested(def, 0, error);
}

GameObject* LoadModel(std::string_view name, Transform* parent, bool intoChildren) {
  std::string error;
  // The whole tree is checked before the first object is created, which is why a failure leaves
  // nothing behind. The FindDef below then answers from the cache.
  if (!CheckModel(name, &error)) {
    Log::Error("model: ", error);
    return nullptr;
  }
  const ModelDef* def = FindDef(name, &error);
  GameObject* holder =
      parent ? &parent->gameObject() : World::Current().CreateObject(std::string(name));
  Build(*def, holder->transform(), intoChildren && parent);
  return holder;
}

std::vector<std::string> ModelNames() {
  std::vector<std::string> out;
  std::error_code ec;
  // With `ec` given, a missing folder yields an empty list instead of an exception. Subfolders are
  // not entered, and the order is unspecified, hence the sort below.
  for (const auto& e : std::filesystem::directory_iterator(ContentDir() + "/models", ec)) {
    if (e.path().extension() != ".json") continue;
    const std::string stem = e.path().stem().string();
    if (stem != "materials") out.push_back(stem);
  }
  std::sort(out.begin(), out.end());
  return out;
}

bool Model::Build() {
  if (built_) return true;
  if (model.empty()) return false;
  std::string error;
  if (!CheckModel(model, &error)) {
    Log::Error("model: ", gameObject().Path(), ": ", error);
    return false;
  }
  // A copy of a built model already carries its parts.
  const ModelDef* def = FindDef(model, &error);
  // The first part has no parent, since no earlier name exists for it to refer to, so its object
  // is looked for among the direct children. Copied parts keep their colours: this way out skips
  // Repaint.
  if (!def->parts.empty()) {
    for (Transform* c : transform().children())
      if (c->gameObject().name() == def->parts.front().name) {
        built_ = true;
        return true;
      }
  }
  LoadModel(model, &transform(), intoChildren);
  built_ = true;
  Repaint();
  return true;
}

// Covers every matching renderer below the object, those of nested models included. The paint
// replaces the part's colour outright, alpha too, rather than tinting it.
void Model::Repaint() {
  if (paint.a <= 0) return;
  std::vector<MeshRenderer*> parts;
  gameObject().GetComponentsInChildren<MeshRenderer>(parts, true);
  for (MeshRenderer* r : parts)
    if (r->material == paintMaterial) r->color = paint;
}

void Model::OnCreate() {
  if (!model.empty()) Build();
}

// A build that failed in OnCreate is tried once more here and logs its error again.
void Model::OnStart() {
  if (!built_ && !model.empty()) Build();
}

}  // namespace iron
