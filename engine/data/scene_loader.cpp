/*
 * Turns scene and template JSON into live objects in two passes. A Builder first creates the
 * object trees and fills plain fields while noting every reference, then resolves the references
 * once their targets exist and checks the required ones. Faults travel as exceptions up to
 * BuildScene and FindTemplate, which take away what was half built and report failure through
 * their return value. A scene goes through a fixed order: suspend life-cycle calls, build,
 * resolve, check, then commit and activate, or abort. The remaining functions locate the content
 * folder and read size-limited files from it by name.
 */
#include "engine/data/scene_loader.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <unistd.h>

#include "engine/core/log.h"
#include "engine/core/trace.h"
#include "engine/core/world.h"
#include "engine/data/json_fields.h"
#include "engine/data/json_values.h"

namespace iron {
namespace {
using nlohmann::json;
namespace fs = std::filesystem;

// While this is unset, ContentDir works the folder out again on every call.
std::string g_contentDir;

// A load that stops at the first fault, with where it happened.
struct BuildError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

json Parse(std::string_view fileName, std::string_view text) {
  try {
    return data_fields::ParseText(text);
  } catch (const data_fields::FieldError& e) {
    const std::string at = e.line ? ":" + std::to_string(e.line) : "";
    std::string what = e.message;
    // The prefix is 16 characters long; cutting it avoids "bad JSON: not valid JSON: ...".
    if (what.rfind("not valid JSON: ", 0) == 0) what = what.substr(16);
    throw BuildError(std::string(fileName) + at + ": bad JSON: " + what);
  }
}

// Names are joined into a file path, so one that is empty or holds a slash, a backslash, a NUL or
// ".." is refused. The ".." test looks anywhere in the name, so "a..b" is refused as well.
bool SafeName(std::string_view name) {
  return !name.empty() && name.find('/') == std::string_view::npos && name.find("..") == std::string_view::npos &&
         name.find('\\') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// Builds object trees from JSON; references are resolved once everything of the load exists.
class Builder {
 public:
  Builder(World& world, Transform* templateHolder) : world_(world), holder_(templateHolder) {}

  // Tells which file a piece of JSON came from and where plain paths in it start. Scene objects
  // have neither a template root nor a root name; a template starts with the name alone, and Build
  // fills in the root.
  struct Source {
    std::string file;
    // Where plain paths start: the template's root (matched by its file name) or the scene roots.
    GameObject* templateRoot = nullptr;
    std::string templateRootName;
  };

  // Builds one object (or template instance) from `j` under `parent`.
  GameObject* Build(const json& j, Transform* parent, const Source& src, bool asTemplate, const std::string& where) {
    if (!j.is_object()) throw BuildError(src.file + ": " + where + ": an object must be a JSON object");
    // Instances accept other keys than plain objects ("overrides" but no "components"), so they
    // branch off before the key check.
    if (j.contains("template")) return BuildInstance(j, parent, src, asTemplate, where);
    static const char* kKeys[] = {"name", "tag", "layer", "active", "position", "rotation", "scale",
                                  "surviveSceneChange", "components", "children"};
    CheckKeys(j, kKeys, std::size(kKeys), src, where);
    auto name = j.find("name");
    if (name == j.end() || !name->is_string() || name->get<std::string>().empty())
      throw BuildError(src.file + ": " + where + ": every object needs a \"name\" string");
    // A template object needs a parent, either the holder or an object below it; a scene root
    // comes with none.
    GameObject* o = asTemplate ? world_.CreateTemplateObject(name->get<std::string>(), *parent)
                               : world_.CreateObject(name->get<std::string>(), parent);
    if (!parent && !asTemplate) newRoots_.push_back(o);  // at once, so a failed load can take it away
    Source mine = src;
    // A template's Source arrives with a name and no root, so the object just made becomes the
    // root. Its components and children get this copy, in which the root is already set, so the
    // test fails for them and they share the same root.
    if (!src.templateRoot && !src.templateRootName.empty()) mine.templateRoot = o;
    ApplyObjectKeys(*o, j, mine);
    // Components may refer to children that are not built yet, because references are only
    // recorded here and looked up later.
    if (auto comps = j.find("components"); comps != j.end()) {
      if (!comps->is_array()) throw BuildError(Where(mine, *o) + ": \"components\" must be a list");
      for (const json& c : *comps) AddComponent(*o, c, mine);
    }
    if (auto kids = j.find("children"); kids != j.end()) {
      if (!kids->is_array()) throw BuildError(Where(mine, *o) + ": \"children\" must be a list");
      for (const json& k : *kids) Build(k, &o->transform(), mine, asTemplate, o->Path());
    }
    // A template object that has a parent ignores this key; scene objects obey it at any depth.
    if (!parent || !asTemplate) {
      if (j.value("surviveSceneChange", false)) o->DontDestroyOnLoad();
    }
    return o;
  }

  // The JSON of template `name`: scene-local first, then content/templates/NAME.json.
  const json& TemplateJson(const std::string& name, const std::string& from, std::string* file) {
    // A scene's own template hides a file of the same name. No file is opened for it, so the name
    // check below does not apply.
    if (auto it = localTemplates_.find(name); it != localTemplates_.end()) {
      *file = sceneFile_;
      return *it->second;
    }
    if (!SafeName(name)) throw BuildError(from + ": bad template name '" + name + "'");
    *file = "content/templates/" + name + ".json";
    // Each template file is read and parsed at most once per Builder, however many instances use
    // it.
    if (auto it = fileTemplates_.find(name); it != fileTemplates_.end()) return *it->second;
    std::string text, why;
    // `why` is placed directly behind the path, which is why ReadDataFile starts its reasons with
    // ": " and leaves them empty when there is nothing to add.
    if (!ReadDataFile(fs::path(ContentDir()) / "templates" / (name + ".json"), &text, &why))
      throw BuildError(from + ": no template '" + name + "' (looked for " + *file + why + ")");
    // Each document sits in its own allocation. Callers further up the stack still hold references
    // to earlier documents while nested templates load, and growing a plain vector of json would
    // move those.
    fileJson_.push_back(std::make_unique<json>(Parse(*file, text)));
    return *(fileTemplates_[name] = fileJson_.back().get());
  }

  // The template `name` as an object kept out of play, built in the holder on first use.
  GameObject* Template(const std::string& name, const std::string& from) {
    if (auto it = built_.find(name); it != built_.end()) return it->second;
    // The holder may already have this template from an earlier Builder, since FindTemplate makes
    // a new Builder for each build.
    for (Transform* t : holder_->children())
      if (t->gameObject().name() == name) return built_[name] = &t->gameObject();
    std::string file;
    const json& tj = TemplateJson(name, from, &file);
    GameObject* root = BuildTemplateTree(tj, name, file, holder_, true, from);
    // The JSON may name its root differently, but the search through the holder above goes by
    // template name. The root of crate.json named "Box" must therefore be found as "crate".
    root->SetName(name);
    return built_[name] = root;
  }

  // Only pointers into `section` are kept, so the parsed document must stay alive until the last
  // template has been built from it.
  void SetSceneTemplates(const json* section, std::string file) {
    sceneFile_ = std::move(file);
    if (!section) return;
    if (!section->is_object()) throw BuildError(sceneFile_ + ": \"templates\" must be an object of name: object");
    for (auto it = section->begin(); it != section->end(); ++it) localTemplates_[it.key()] = &it.value();
  }

  // Resolves every reference recorded so far, and those of templates built on the way (a
  // template field builds its template here, which records the template's own references).
  void ResolveReferences() {
    // The size is read again each round, so references added by a template built in this loop are
    // resolved in the same run. Iterators would not survive that growth. A template that refers to
    // itself ends the chain, because Template finds it in built_ the second time.
    for (size_t i = 0; i < refs_.size(); ++i) {
      const PendingRef p = refs_[i];  // a copy: building a template appends to refs_
      GameObject* holderObject = p.holder.get();
      // `ref` points into a component of the holder, so once the holder is gone it must not be
      // touched.
      if (!holderObject) continue;
      if (p.type->kind == FieldKind::TemplateRef) {
        p.ref->Reset(Template(p.path, p.where));
        continue;
      }
      GameObject* target = ResolvePath(p.path, *holderObject, p.templateRoot.get(), p.templateRootName);
      if (!target) throw BuildError(p.where + ": '" + p.path + "' names no object");
      if (p.type->kind == FieldKind::ObjectRef) {
        p.ref->Reset(target);
      } else {
        // The path names an object only; which of its components is meant follows from the type of
        // the field.
        Component* c = target->GetComponent(*p.type->component);
        if (!c)
          throw BuildError(p.where + ": '" + p.path + "' has no " + p.type->component->name + " component");
        p.ref->Reset(c);
      }
    }
    refs_.clear();
  }

  // Refuses the load when a component built by it leaves a required reference unset.
  void CheckRequired() {
    // Must run after ResolveReferences, because until then every reference recorded from the JSON
    // is still unset. Templates built during resolving have added their components to this list
    // too.
    for (const BuiltComponent& b : components_) {
      GameObject* o = b.object.get();
      if (!o) continue;
      b.component->Type().ForEachField([&](const FieldInfo& f) {
        if (!f.required || IsSet(*b.component, f)) return;
        throw BuildError(b.file + ": object '" + o->Path() + "': component '" + b.component->Type().name +
                         "': field '" + f.name + "': required, but not set" +
                         (f.type->kind == FieldKind::List ? " (needs at least one entry, none empty)" : ""));
      });
    }
    components_.clear();
  }

  const std::vector<GameObject*>& newRoots() const { return newRoots_; }

 private:
  struct BuiltComponent {
    Ref<GameObject> object;
    Component* component;  // on `object`, alive while it is
    std::string file;
  };

  // A required field must be a reference or a list of references, since its memory is read as
  // RefBase. A list counts as set only when it has entries and none is empty: two entries with one
  // unset fail, and so does an empty list.
  static bool IsSet(Component& c, const FieldInfo& f) {
    void* v = f.address(&c);
    if (f.type->kind != FieldKind::List) return static_cast<RefBase*>(v)->object() != nullptr;
    const size_t n = f.type->listSize(v);
    for (size_t i = 0; i < n; ++i)
      if (!static_cast<RefBase*>(f.type->listAt(v, i))->object()) return false;
    return n > 0;
  }

  // A reference waiting for its target. `ref` is the address of the field itself, so that storage
  // must stay in place until ResolveReferences has run.
  struct PendingRef {
    RefBase* ref;
    const ValueType* type;
    std::string path;
    Ref<GameObject> holder;
    Ref<GameObject> templateRoot;
    std::string templateRootName;
    std::string where;
  };

  static std::string Where(const Source& src, GameObject& o) { return src.file + ": object '" + o.Path() + "'"; }

  // A misspelt key such as "postion" stops the load instead of being silently ignored.
  void CheckKeys(const json& j, const char* const* keys, size_t n, const Source& src, const std::string& where) {
    for (auto it = j.begin(); it != j.end(); ++it) {
      bool known = false;
      for (size_t i = 0; i < n; ++i) known |= it.key() == keys[i];
      if (!known) throw BuildError(src.file + ": " + where + ": unknown key '" + it.key() + "'");
    }
  }

  // Touches only what the JSON mentions. For an instance this runs on top of the template's own
  // values: if the template sets scale 2 and the instance gives just a position, the scale stays
  // 2.
  void ApplyObjectKeys(GameObject& o, const json& j, const Source& src) {
    auto bad = [&](const char* key, const std::string& what) {
      throw BuildError(Where(src, o) + ": '" + key + "': " + what);
    };
    if (auto v = j.find("tag"); v != j.end()) {
      if (!v->is_string()) bad("tag", "expected a string");
      o.SetTag(v->get<std::string>());
    }
    if (auto v = j.find("layer"); v != j.end()) {
      // The type test comes first because get<int> throws on a value that is not a number. A
      // number written as 3.0 is not an integer here and is refused.
      if (!v->is_number_integer() || v->get<int>() < 0 || v->get<int>() > 31) bad("layer", "expected an integer 0..31");
      o.SetLayer(v->get<int>());
    }
    if (auto v = j.find("active"); v != j.end()) {
      if (!v->is_boolean()) bad("active", "expected true or false");
      o.SetActive(v->get<bool>());
    }
    try {
      if (auto v = j.find("position"); v != j.end()) {
        glm::vec3 p;
        // A pose holds no references, so the sink is left empty.
        data::ValueFromJson(&p, *ValueTypeOf<glm::vec3>(), *v, {});
        o.transform().SetLocalPosition(p);
      }
      if (auto v = j.find("rotation"); v != j.end()) {
        glm::quat q;
        data::ValueFromJson(&q, *ValueTypeOf<glm::quat>(), *v, {});
        o.transform().SetLocalRotation(q);
      }
      if (auto v = j.find("scale"); v != j.end()) {
        // One number scales all three axes alike: 2 becomes (2, 2, 2).
        if (v->is_number()) {
          o.transform().SetLocalScale(glm::vec3(v->get<float>()));
        } else {
          glm::vec3 s;
          data::ValueFromJson(&s, *ValueTypeOf<glm::vec3>(), *v, {});
          o.transform().SetLocalScale(s);
        }
      }
    } catch (const data::ValueError& e) {
      throw BuildError(Where(src, o) + ": pose: " + e.what());
    }
  }

  // Writes straight into the component's memory through the field's address. AddComponent and
  // Override share it, so both get the same checks and messages.
  void SetField(GameObject& o, Component& c, const FieldInfo& f, const json& value, const Source& src) {
    // The message prefix is built only when needed: most fields are plain values that just fit.
    auto where = [&] { return Where(src, o) + ": component '" + c.Type().name + "': field '" + f.name + "'"; };
    try {
      data::ValueFromJson(f.address(&c), *f.type, value, [&](RefBase* ref, const ValueType& type, std::string path) {
        // Records follow build order. When an override sets a single reference the template also
        // sets, the override's record comes later, is resolved later and wins.
        refs_.push_back({ref, &type, std::move(path), Ref<GameObject>(&o), Ref<GameObject>(src.templateRoot),
                         src.templateRootName, where()});
      });
    } catch (const data::ValueError& e) {
      throw BuildError(where() + ": " + e.what());
    }
    // Kinds other than Int are read as float, so the flag is meant for 32-bit integer and float
    // fields. The value is already stored at this point; the exception then ends the whole load.
    if (f.nonNegative) {
      const void* at = f.address(&c);
      const bool ok = f.type->kind == FieldKind::Int ? *static_cast<const int32_t*>(at) >= 0
                                                     : *static_cast<const float*>(at) >= 0;  // NaN fails
      if (!ok) throw BuildError(where() + ": must be 0 or more, got " + value.dump());
    }
  }

  void AddComponent(GameObject& o, const json& c, const Source& src) {
    if (!c.is_object()) throw BuildError(Where(src, o) + ": a component must be a JSON object");
    auto typeName = c.find("type");
    if (typeName == c.end() || !typeName->is_string())
      throw BuildError(Where(src, o) + ": a component needs a \"type\" string");
    const std::string tn = typeName->get<std::string>();
    const TypeInfo* type = TypeRegistry::Find(tn);
    if (!type || !type->create) throw BuildError(Where(src, o) + ": unknown component '" + tn + "'");
    // Every object has a Transform from the start, so an entry of that type sets fields on the
    // existing one instead of adding a second.
    Component* comp = tn == "Transform" ? &o.transform() : o.AddComponent(*type);
    // Recorded before any field is read, so CheckRequired also notices required fields that the
    // JSON never mentions.
    components_.push_back({Ref<GameObject>(&o), comp, src.file});
    // nlohmann::json keeps its keys sorted, so fields are set in alphabetical order and not in the
    // order of the file.
    for (auto it = c.begin(); it != c.end(); ++it) {
      if (it.key() == "type") continue;
      if (it.key() == "enabled") {
        if (!it->is_boolean())
          throw BuildError(Where(src, o) + ": component '" + tn + "': 'enabled': expected true or false");
        comp->SetEnabled(it->get<bool>());
        continue;
      }
      const FieldInfo* f = type->FindField(it.key());
      if (!f) throw BuildError(Where(src, o) + ": component '" + tn + "': unknown field '" + it.key() + "'");
      SetField(o, *comp, *f, it.value(), src);
    }
  }

  // Applies the instance's settings in layers: the template's tree, then the name and object keys,
  // then extra children, and overrides last. An override path can therefore also reach a child
  // added by the instance.
  GameObject* BuildInstance(const json& j, Transform* parent, const Source& src, bool asTemplate,
                            const std::string& where) {
    static const char* kKeys[] = {"template", "name", "tag", "layer", "active", "position", "rotation", "scale",
                                  "surviveSceneChange", "children", "overrides"};
    CheckKeys(j, kKeys, std::size(kKeys), src, where);
    const json& tn = j["template"];
    if (!tn.is_string()) throw BuildError(src.file + ": " + where + ": \"template\" must be a template name");
    const std::string name = tn.get<std::string>();
    // Build the template's own JSON in place: its references then resolve inside this copy.
    std::string file;
    const json& tj = TemplateJson(name, src.file + ": " + where, &file);
    GameObject* o = BuildTemplateTree(tj, name, file, parent, asTemplate, src.file + ": " + where);
    if (auto v = j.find("name"); v != j.end()) {
      if (!v->is_string()) throw BuildError(src.file + ": " + where + ": \"name\" must be a string");
      // Renaming does not break paths inside the copy, which match the template's file name. For
      // template "crate" with an instance named "Crate7", its own fields still use "crate/Lid"
      // while the scene says "Crate7/Lid".
      o->SetName(v->get<std::string>());
    }
    ApplyObjectKeys(*o, j, src);
    if (auto kids = j.find("children"); kids != j.end()) {
      if (!kids->is_array()) throw BuildError(Where(src, *o) + ": \"children\" must be a list");
      // These children belong to the file that holds the instance, so they keep its Source and not
      // the template's.
      for (const json& k : *kids) Build(k, &o->transform(), src, asTemplate, o->Path());
    }
    if (auto ov = j.find("overrides"); ov != j.end()) {
      if (!ov->is_object()) throw BuildError(Where(src, *o) + ": \"overrides\" must be an object");
      for (auto it = ov->begin(); it != ov->end(); ++it) Override(*o, it.key(), it.value(), src);
    }
    if (!parent && !asTemplate && j.value("surviveSceneChange", false)) o->DontDestroyOnLoad();
    return o;
  }

  // inProgress_ holds the templates whose trees are being built right now. If a contains b and b
  // contains a, the second a is reported instead of recursing without end. The name is removed
  // afterwards, so two instances side by side are fine.
  GameObject* BuildTemplateTree(const json& tj, const std::string& name, const std::string& file, Transform* parent,
                                bool asTemplate, const std::string& from) {
    if (inProgress_.count(name)) throw BuildError(from + ": template '" + name + "' contains itself");
    inProgress_.insert({name, true});
    Source inner{file, nullptr, name};
    GameObject* o = Build(tj, parent, inner, asTemplate, "template '" + name + "'");
    inProgress_.erase(name);
    return o;
  }

  // Splits a key such as "Body/Arm:Motor.speed" into the child path "Body/Arm", the component
  // "Motor" and the field "speed". Without a colon the target is the instance's root.
  void Override(GameObject& root, const std::string& key, const json& value, const Source& src) {
    std::string path, rest = key;
    if (const size_t colon = key.find(':'); colon != std::string::npos) {
      path = key.substr(0, colon);
      rest = key.substr(colon + 1);
    }
    const size_t dot = rest.find('.');
    if (dot == std::string::npos)
      throw BuildError(Where(src, root) + ": override '" + key + "': use [CHILD/PATH:]Component.field");
    GameObject* target = &root;
    if (!path.empty()) {
      Transform* t = root.transform().Find(path);
      if (!t) throw BuildError(Where(src, root) + ": override '" + key + "': no child '" + path + "'");
      target = &t->gameObject();
    }
    const TypeInfo* type = TypeRegistry::Find(rest.substr(0, dot));
    Component* comp = type ? target->GetComponent(*type) : nullptr;
    if (!comp)
      throw BuildError(Where(src, *target) + ": override '" + key + "': no component '" + rest.substr(0, dot) + "'");
    const FieldInfo* f = type->FindField(rest.substr(dot + 1));
    if (!f) throw BuildError(Where(src, *target) + ": override '" + key + "': unknown field");
    // `src` is the file that holds the instance, so a plain path in the value starts from there,
    // whereas "./" starts at the target object.
    SetField(*target, *comp, *f, value, src);
  }

  // Tries three kinds of path in turn: relative to the holder, starting at the template's root,
  // and starting at a scene root. It returns null when nothing matches, which the caller reports.
  GameObject* ResolvePath(const std::string& path, GameObject& holder, GameObject* templateRoot,
                          const std::string& templateRootName) {
    if (path.rfind("./", 0) == 0 || path.rfind("../", 0) == 0) {
      Transform* t = &holder.transform();
      std::string_view rest = path;
      // Takes one part per round: "../Lamp/Bulb" goes to the parent, then to its child Lamp, then
      // to Bulb. Climbing above a root gives null, and "./" alone is the holder itself.
      while (!rest.empty()) {
        const size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
        if (part == ".") continue;
        if (part == "..") {
          t = t->parent();
          if (!t) return nullptr;
          continue;
        }
        t = t->Find(part);
        if (!t) return nullptr;
      }
      return &t->gameObject();
    }
    const size_t slash = path.find('/');
    const std::string first = path.substr(0, slash);
    // Once the first part matches the template's name the search stays inside that copy; a missing
    // child gives null and is not looked for in the scene.
    if (templateRoot && first == templateRootName) {
      if (slash == std::string::npos) return templateRoot;
      Transform* t = templateRoot->transform().Find(path.substr(slash + 1));
      return t ? &t->gameObject() : nullptr;
    }
    // The roots of the scene being built come before those of the scene it replaces.
    for (GameObject* r : newRoots_) {
      if (r->name() != first) continue;
      if (slash == std::string::npos) return r;
      // Roots may share a name, so a miss goes on to the next one. With two roots "Wall", the path
      // "Wall/Door" finds the one that has a Door, while plain "Wall" takes the first.
      if (Transform* t = r->transform().Find(path.substr(slash + 1))) return &t->gameObject();
    }
    // For a template built through FindTemplate this is the only scene search, because newRoots_
    // is empty then.
    return world_.FindByPath(path);
  }

  World& world_;
  Transform* holder_;
  std::string sceneFile_;
  // Points into the scene document, which BuildScene owns.
  std::map<std::string, const json*> localTemplates_;
  // Owns the parsed template files that fileTemplates_ points into.
  std::vector<std::unique_ptr<json>> fileJson_;
  std::map<std::string, const json*> fileTemplates_;
  std::map<std::string, GameObject*> built_;
  std::map<std::string, bool> inProgress_;
  std::vector<PendingRef> refs_;
  std::vector<BuiltComponent> components_;
  // Parentless scene objects in build order, handed to CommitScene on success or AbortScene on
  // failure.
  std::vector<GameObject*> newRoots_;
};

}  // namespace

// The first match wins: the folder given to SetContentDir, a non-empty environment variable, a
// search upward from the executable, and finally the folder fixed at build time.
std::string ContentDir() {
  if (!g_contentDir.empty()) return g_contentDir;
  if (const char* env = std::getenv("IRONSHIFT_CONTENT"); env && *env) return env;
  std::error_code ec;
  // On Linux this link names the running program. Where it cannot be read, the search is skipped
  // and the built-in folder is used.
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    // For a program in /opt/game/bin this tries /opt/game/bin, /opt/game and /opt, and stops
    // before "/". Asking for content/scenes avoids settling on an unrelated folder called
    // "content".
    for (fs::path dir = exe.parent_path(); !dir.empty() && dir != dir.root_path(); dir = dir.parent_path())
      if (fs::is_directory(dir / "content" / "scenes", ec)) return (dir / "content").string();
  }
  return IRON_SOURCE_CONTENT_DIR;
}

void SetContentDir(std::string dir) { g_contentDir = std::move(dir); }

// Fills `text` only on success. On failure `why` is either empty, when the size cannot be read
// (such as for a missing file), or a reason starting with ": " to append to a path.
bool ReadDataFile(const std::filesystem::path& path, std::string* text, std::string* why) {
  std::string ignored;
  if (!why) why = &ignored;
  std::error_code ec;
  const auto size = fs::file_size(path, ec);  // fails for folders too
  if (ec) {
    why->clear();
    return false;
  }
  // Tested before reading, so an oversized file is never pulled into memory.
  if (size > data_fields::kMaxFileBytes) {
    *why = ": " + std::to_string(size) + " bytes, more than the " + std::to_string(data_fields::kMaxFileBytes) +
           " a content file may have";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *why = ": cannot be read";
    return false;
  }
  std::ostringstream s;
  s << in.rdbuf();
  *text = s.str();
  return true;
}


// Builds the new scene beside the current one, which is replaced only after everything has
// resolved and passed its checks.
bool BuildScene(World& world, std::string_view fileName, std::string_view text, LoadError* error) {
  GameObject* holder = world.NewSceneTemplateHolder();
  Builder b(world, &holder->transform());
  // From here on new objects get no life-cycle calls, so no component code runs on a half-built
  // scene.
  world.BeginLoading();
  try {
    // The Builder keeps pointers into this document, and resolving may still build scene templates
    // from it. Both must therefore happen inside this block.
    const json doc = Parse(fileName, text);
    if (!doc.is_object()) throw BuildError(std::string(fileName) + ": a scene is a JSON object with \"objects\"");
    for (auto it = doc.begin(); it != doc.end(); ++it)
      if (it.key() != "objects" && it.key() != "templates")
        throw BuildError(std::string(fileName) + ": unknown key '" + it.key() + "'");
    auto tpl = doc.find("templates");
    b.SetSceneTemplates(tpl == doc.end() ? nullptr : &*tpl, std::string(fileName));
    auto objects = doc.find("objects");
    if (objects == doc.end() || !objects->is_array())
      throw BuildError(std::string(fileName) + ": a scene needs an \"objects\" list");
    Builder::Source src{std::string(fileName), nullptr, ""};
    for (size_t i = 0; i < objects->size(); ++i)
      b.Build((*objects)[i], nullptr, src, false, "object #" + std::to_string(i + 1));
    // Waits until all objects exist, so an object may refer to one listed after it.
    b.ResolveReferences();
    b.CheckRequired();
  } catch (const std::exception& e) {
    // Build records each root as soon as it is created, so even the one that failed halfway is in
    // this list.
    world.AbortScene(b.newRoots(), holder);
    if (error) error->message = e.what();
    return false;
  }
  // The commit comes first, so the old scene's objects are gone before OnCreate runs on the new
  // ones.
  world.CommitScene(b.newRoots(), holder);
  world.ActivateLoaded();
  return true;
}

bool ReadSceneFile(std::string_view name, SceneText* out, LoadError* error) {
  if (!SafeName(name)) {
    if (error) error->message = "bad scene name '" + std::string(name) + "'";
    return false;
  }
  out->name = std::string(name);
  // This is the name shown in messages; the file actually opened lies under ContentDir().
  out->file = "content/scenes/" + out->name + ".json";
  std::string why;
  if (!ReadDataFile(fs::path(ContentDir()) / "scenes" / (out->name + ".json"), &out->text, &why)) {
    if (error) error->message = "no scene '" + out->name + "' (looked for " + out->file + why + ")";
    return false;
  }
  return true;
}

bool BuildNamedScene(World& world, const SceneText& scene, LoadError* error) {
  if (!BuildScene(world, scene.file, scene.text, error)) return false;
  // Set only after BuildScene has returned, so OnCreate and OnEnable of the new objects run before
  // this assignment.
  world.sceneName = scene.name;
  if (Trace::enabled()) Trace::Emit("scene loaded", {{"scene", scene.name}});
  return true;
}

bool LoadSceneNow(World& world, std::string_view name, LoadError* error) {
  SceneText scene;
  return ReadSceneFile(name, &scene, error) && BuildNamedScene(world, scene, error);
}

// Returns a template that is already loaded, or builds it now. On failure it logs the error and
// returns null, so callers must check the result.
GameObject* FindTemplate(World& world, std::string_view name) {
  if (GameObject* t = world.FindTemplate(name, true)) return t;
  // Not loaded by the scene: build it from its file, into the scene's templates.
  Transform& holder = world.sceneTemplates();
  const size_t before = holder.children().size();
  // This Builder has no scene section, so templates nested as instances are read from files.
  Builder b(world, &holder);
  try {
    GameObject* t = b.Template(std::string(name), "template '" + std::string(name) + "'");
    b.ResolveReferences();
    b.CheckRequired();
    return t;
  } catch (const std::exception& e) {
    Log::Error(e.what());
    // Whatever was half built must not be found under the template's name later.
    while (holder.children().size() > before) {
      GameObject& broken = holder.children().back()->gameObject();
      broken.SetName("<broken template>");
      // Detaching shortens the holder's child list, which is what lets the loop end; Destroy alone
      // only takes effect at the end of the frame.
      broken.transform().SetParent(nullptr, false);
      broken.SetActive(false);
      world.Destroy(&broken);
    }
    return nullptr;
  }
}

}  // namespace iron
