/*
 * Builds controllers from JSON text and keeps them in a cache keyed by name. Load answers from the
 * cache, or else reads the file and hands its text to Parse, which fills a new controller in a
 * fixed order: parameters first, then layer by layer the states, the default state and the
 * transitions. The order matters because states and transitions store indices, found by searching
 * what has already been parsed. The parsing helpers report a bad field by throwing FieldError, and
 * Parse turns that into a null result and a message.
 */
#include "engine/anim/anim_controller.h"

#include <cmath>
#include <algorithm>
#include <fstream>
#include <sstream>
#include <unordered_map>

#include "engine/data/json_fields.h"
#include "engine/data/scene_loader.h"
#include "engine/core/log.h"

namespace iron {
namespace {

using data_fields::FieldError;
using data_fields::Fields;
using data_fields::Json;

// Path of an array element for error messages: Item("layers", 2) gives "layers[2]".
std::string Item(const std::string& path, size_t i) {
  return path + "[" + std::to_string(i) + "]";
}

const char* TypeName(ParamType t) {
  switch (t) {
    case ParamType::Float:
      return "float";
    case ParamType::Int:
      return "int";
    case ParamType::Bool:
      return "bool";
    case ParamType::Trigger:
      return "trigger";
  }
  return "?";
}

// Appends the parameters in the order the object is iterated. A parameter's place in that order
// becomes its index in conditions, blends and speedParam, so the list must be complete before
// ParseLayers runs.
void ParseParams(const Fields& top, AnimController& c) {
  const Json* p = top.Find("parameters");
  if (!p) return;
  if (!p->is_object()) top.Fail("parameters", "expected an object { \"Forward\": \"float\", ... }");
  for (auto it = p->begin(); it != p->end(); ++it) {
    const std::string path = top.PathOf("parameters") + "." + it.key();
    AnimParam a;
    a.name = it.key();
    const Json* def = nullptr;
    std::string type;
    // Two spellings are accepted: "Forward": "float", or an object such as { "type": "float",
    // "default": 0.5 }. Only the second can carry a default.
    if (it->is_string()) {
      type = it->get<std::string>();
    } else {
      Fields f(*it, path);
      f.AllowOnly({"type", "default"});
      type = f.String("type", "");
      def = f.Find("default");
    }
    if (type == "float")
      a.type = ParamType::Float;
    else if (type == "int")
      a.type = ParamType::Int;
    else if (type == "bool")
      a.type = ParamType::Bool;
    else if (type == "trigger")
      a.type = ParamType::Trigger;
    else
      throw FieldError{
          path, "type must be \"float\", \"int\", \"bool\" or \"trigger\", got \"" + type + "\""};
    if (def) {
      // A trigger matches none of these cases, so giving it a default is an error. A whole number
      // is accepted for a float.
      const bool ok = (a.type == ParamType::Float && def->is_number()) ||
                      (a.type == ParamType::Int && def->is_number_integer()) ||
                      (a.type == ParamType::Bool && def->is_boolean());
      if (!ok)
        throw FieldError{path + ".default", std::string("not a default for a ") + TypeName(a.type) +
                                                ": " + data_fields::Excerpt(*def)};
      if (a.type == ParamType::Float) a.defaultFloat = data_fields::FloatAt(*def, path + ".default");
      if (a.type == ParamType::Int) {
        // Compared in 64 bits because get<int>() would narrow without complaint: 3000000000 is
        // refused here instead of turning into -1294967296.
        if (def->get<long long>() < INT32_MIN || def->get<long long>() > INT32_MAX)
          throw FieldError{path + ".default", "the whole number does not fit in 32 bits"};
        a.defaultInt = def->get<int>();
      }
      if (a.type == ParamType::Bool) a.defaultBool = def->get<bool>();
    }
    c.params.push_back(std::move(a));
  }
}

// Resolves a parameter name to its index in c.params and insists on a float, so blends and
// speedParam can read the value without checking its type again.
int FloatParam(const AnimController& c, const Json& v, const std::string& path) {
  if (!v.is_string()) throw FieldError{path, "expected the name of a float parameter"};
  const int i = c.FindParam(v.get<std::string>());
  if (i < 0) throw FieldError{path, "'" + v.get<std::string>() + "' is not a parameter"};
  if (c.params[i].type != ParamType::Float)
    throw FieldError{path, "'" + v.get<std::string>() + "' is a " + TypeName(c.params[i].type) +
                               ", a blend needs a float"};
  return i;
}

// One clip that cannot be loaded fails the whole controller, so a parsed state never holds a null
// clip. Going through AnimClip::Load also means a clip registered from code can be named here.
AnimClip::Ptr ClipNamed(const Fields& f) {
  const std::string name = f.String("clip", "");
  if (name.empty()) f.Fail("clip", "missing (the name of a clip in content/anims)");
  AnimClip::Ptr clip = AnimClip::Load(name);
  if (!clip)
    f.Fail("clip", "clip '" + name + "' cannot be loaded (" +
                       (AnimDir() / (name + ".json")).string() + ")");
  return clip;
}

// Reads one state. A plain clip ends up as a single child with its threshold and position left at
// zero; a blend has two or more children, no two at the same place.
AnimState ParseState(const AnimController& c, const std::string& name, const Fields& f) {
  f.AllowOnly({"clip", "blend1d", "blend2d", "motions", "speed", "speedParam", "comment"});
  AnimState s;
  s.name = name;
  // Counting the keys rejects both none and several at once. After this check exactly one is
  // present, so the Find calls for the blend keys below can be dereferenced.
  const int kinds = int(f.Has("clip")) + int(f.Has("blend1d")) + int(f.Has("blend2d"));
  if (kinds != 1) f.FailHere("give exactly one of \"clip\", \"blend1d\" or \"blend2d\"");
  s.speed = float(f.Number("speed", 1, 0, 100));
  if (const Json* sp = f.Find("speedParam"))
    s.speedParam = FloatParam(c, *sp, f.PathOf("speedParam"));
  if (f.Has("clip")) {
    if (f.Has("motions")) f.Fail("motions", "a state with a \"clip\" has no motions");
    s.kind = MotionKind::Clip;
    s.children.push_back({ClipNamed(f)});
    return s;
  }
  s.kind = f.Has("blend1d") ? MotionKind::Blend1D : MotionKind::Blend2D;
  if (s.kind == MotionKind::Blend1D) {
    // paramY stays -1 for a 1D blend; only the 2D form sets both.
    s.paramX = FloatParam(c, *f.Find("blend1d"), f.PathOf("blend1d"));
  } else {
    const Json& p = *f.Find("blend2d");
    if (!p.is_array() || p.size() != 2)
      f.Fail("blend2d", "expected two float parameter names [\"X\", \"Y\"]");
    s.paramX = FloatParam(c, p[0], f.PathOf("blend2d") + "[0]");
    s.paramY = FloatParam(c, p[1], f.PathOf("blend2d") + "[1]");
  }
  const Json& motions = f.Array("motions");
  if (motions.size() < 2) f.Fail("motions", "a blend needs at least two motions");
  for (size_t i = 0; i < motions.size(); ++i) {
    Fields m(motions[i], Item(f.PathOf("motions"), i));
    m.AllowOnly({"clip", "at"});
    BlendChild child{ClipNamed(m)};
    const Json* at = m.Find("at");
    if (s.kind == MotionKind::Blend1D) {
      if (!at || !at->is_number())
        m.Fail("at", "expected the parameter value where this clip plays alone");
      child.threshold = data_fields::FloatAt(*at, m.PathOf("at"));
    } else {
      if (!at || !at->is_array() || at->size() != 2 || !(*at)[0].is_number() ||
          !(*at)[1].is_number())
        m.Fail("at", "expected the point [x, y] where this clip plays alone");
      child.position = {data_fields::FloatAt((*at)[0], m.PathOf("at")),
                        data_fields::FloatAt((*at)[1], m.PathOf("at"))};
    }
    // Compares the stored floats exactly, so two numbers in the text that round to the same float
    // also clash. Two 1D motions at one threshold would leave an interval of zero width between
    // them.
    for (const BlendChild& other : s.children)
      if ((s.kind == MotionKind::Blend1D && other.threshold == child.threshold) ||
          (s.kind == MotionKind::Blend2D && other.position == child.position))
        m.Fail("at", "another motion of this blend is at the same place");
    s.children.push_back(std::move(child));
  }
  // Motions may be listed in any order: thresholds 2, 0, 1 are stored as 0, 1, 2. A 2D blend keeps
  // the order of the file.
  if (s.kind == MotionKind::Blend1D)
    std::stable_sort(
        s.children.begin(), s.children.end(),
        [](const BlendChild& a, const BlendChild& b) { return a.threshold < b.threshold; });
  return s;
}

// Splits the text at white space and decides by the number of words: one is a flag test, three a
// comparison, anything else an error. The spaces are therefore required: "Forward>0.1" is a single
// word and is looked up as a parameter of that name.
AnimCondition ParseCondition(const AnimController& c, const Json& v, const std::string& path) {
  if (!v.is_string())
    throw FieldError{path,
                     "expected a condition like \"Forward > 0.1\", \"OnGround\" or \"!OnGround\""};
  std::istringstream words(v.get<std::string>());
  std::vector<std::string> w;
  for (std::string s; words >> s;) w.push_back(s);
  AnimCondition cond;
  if (w.size() == 1) {
    // Extraction from the stream never yields an empty word, so front() has a character to read.
    const bool negated = w[0].front() == '!';
    const std::string name = negated ? w[0].substr(1) : w[0];
    cond.param = c.FindParam(name);
    if (cond.param < 0) throw FieldError{path, "'" + name + "' is not a parameter"};
    const ParamType t = c.params[cond.param].type;
    if (t != ParamType::Bool && t != ParamType::Trigger)
      throw FieldError{
          path, "'" + name + "' is a " + TypeName(t) + ": compare it, like \"" + name + " > 0\""};
    if (negated && t == ParamType::Trigger) throw FieldError{path, "a trigger cannot be negated"};
    cond.op = negated ? ConditionOp::IsFalse : ConditionOp::IsTrue;
    return cond;
  }
  if (w.size() != 3)
    throw FieldError{path,
                     "expected \"NAME\", \"!NAME\" or \"NAME OP NUMBER\" with OP one of > < == !="};
  cond.param = c.FindParam(w[0]);
  if (cond.param < 0) throw FieldError{path, "'" + w[0] + "' is not a parameter"};
  const ParamType t = c.params[cond.param].type;
  if (w[1] == ">")
    cond.op = ConditionOp::Greater;
  else if (w[1] == "<")
    cond.op = ConditionOp::Less;
  else if (w[1] == "==")
    cond.op = ConditionOp::Equals;
  else if (w[1] == "!=")
    cond.op = ConditionOp::NotEquals;
  else
    throw FieldError{path, "'" + w[1] + "' is not a comparison (> < == !=)"};
  // Bools and triggers have only the one-word form; an int takes all four comparisons.
  if (t != ParamType::Float && t != ParamType::Int)
    throw FieldError{
        path, "'" + w[0] + "' is a " + TypeName(t) + ": use \"" + w[0] + "\" or \"!" + w[0] + "\""};
  // A computed float seldom hits a given number exactly, so == and != are left to ints.
  if (t == ParamType::Float &&
      (cond.op == ConditionOp::Equals || cond.op == ConditionOp::NotEquals))
    throw FieldError{path, "a float is compared with > or <, not " + w[1]};
  try {
    size_t used = 0;
    // stof stops at the first character it cannot use: for "0.5s" it reports 3 of 4 characters,
    // which the length test rejects. It also accepts "inf" and "nan", hence isfinite. The throw
    // joins stof's own exceptions in the handler below, so every bad number gets the same message.
    cond.value = std::stof(w[2], &used);
    if (used != w[2].size() || !std::isfinite(cond.value)) throw std::invalid_argument(w[2]);
  } catch (const std::exception&) {
    throw FieldError{path, "'" + w[2] + "' is not a number"};
  }
  return cond;
}

// Looks the name up in c.layers[layer], so that layer must already be in the controller with all
// its states parsed.
int StateNamed(const AnimController& c, int layer, const Fields& f, const char* key) {
  const std::string name = f.String(key, "");
  if (name.empty()) f.Fail(key, "missing (a state name)");
  const int s = c.FindState(layer, name);
  if (s < 0) f.Fail(key, "no state '" + name + "' in this layer");
  return s;
}

void ParseLayers(const Fields& top, AnimController& c) {
  const Json& layers = top.Array("layers");
  if (layers.empty()) top.Fail("layers", "needs at least one layer");
  for (size_t li = 0; li < layers.size(); ++li) {
    Fields lf(layers[li], Item("layers", li));
    lf.AllowOnly({"name", "weight", "mask", "default", "states", "transitions", "comment"});
    AnimLayer layer;
    layer.name = lf.String("name", li == 0 ? "Base" : "Layer " + std::to_string(li));
    // The first layer has weight 1 whatever its "weight" says; the key is allowed there but not
    // read.
    layer.weight = li == 0 ? 1.0f : float(lf.Number("weight", 1, 0, 1));
    if (lf.Has("mask")) {
      const Json& m = lf.Array("mask");
      for (size_t i = 0; i < m.size(); ++i) {
        if (!m[i].is_string()) throw FieldError{Item(lf.PathOf("mask"), i), "expected a part path"};
        layer.mask.push_back(m[i].get<std::string>());
      }
    }
    const Json* states = lf.Find("states");
    if (!states || !states->is_object() || states->empty())
      lf.Fail("states", "expected an object of states { \"Idle\": { \"clip\": \"idle\" }, ... }");
    // The layer goes into the controller before its states are parsed because StateNamed searches
    // c.layers. From here on use `l`, as `layer` has been moved from; the reference holds until
    // the next layer is pushed.
    c.layers.push_back(std::move(layer));
    AnimLayer& l = c.layers.back();
    for (auto it = states->begin(); it != states->end(); ++it)
      l.states.push_back(
          ParseState(c, it.key(), Fields(*it, lf.PathOf("states") + "." + it.key())));
    // Without "default" the index is 0, which the next check accepts only when the layer has a
    // single state.
    l.defaultState = lf.Has("default") ? StateNamed(c, int(li), lf, "default") : 0;
    if (!lf.Has("default") && l.states.size() > 1)
      lf.Fail("default", "missing (the state the layer starts in)");
    if (lf.Has("transitions")) {
      const Json& ts = lf.Array("transitions");
      for (size_t ti = 0; ti < ts.size(); ++ti) {
        Fields tf(ts[ti], Item(lf.PathOf("transitions"), ti));
        tf.AllowOnly({"from", "to", "when", "exitTime", "duration", "offset", "canTransitionToSelf",
                      "comment"});
        AnimTransition t;
        // "any" is a reserved word here, so a state with that name could be a destination but not
        // a source. A missing "from" reaches StateNamed as an empty name and fails there.
        t.from = tf.String("from", "") == "any" ? -1 : StateNamed(c, int(li), tf, "from");
        t.to = StateNamed(c, int(li), tf, "to");
        if (tf.Has("when")) {
          const Json& w = *tf.Find("when");
          if (w.is_string())
            t.conditions.push_back(ParseCondition(c, w, tf.PathOf("when")));
          else if (w.is_array())
            for (size_t i = 0; i < w.size(); ++i)
              t.conditions.push_back(ParseCondition(c, w[i], Item(tf.PathOf("when"), i)));
          else
            tf.Fail("when", "expected a condition or a list of conditions");
        }
        // Presence is kept apart from the value, since exitTime reads as 1 when the key is absent.
        t.hasExitTime = tf.Has("exitTime");
        t.exitTime = float(tf.Number("exitTime", 1, 0, 1000));
        t.duration = float(tf.Number("duration", t.duration, 0, 60));
        t.offset = float(tf.Number("offset", 0, 0, 1));
        t.canTransitionToSelf = tf.Bool("canTransitionToSelf", false);
        if (t.from >= 0 && t.canTransitionToSelf)
          tf.Fail("canTransitionToSelf", "only for transitions from \"any\"");
        // An empty "when" list leaves no conditions, so it too needs an exit time.
        if (!t.hasExitTime && t.conditions.empty())
          tf.FailHere("a transition needs \"when\" conditions, an \"exitTime\", or both");
        l.transitions.push_back(std::move(t));
      }
      // Moves the any-state transitions to the front, keeping file order within both groups:
      // Idle>Run, any>Hit, Run>Idle, any>Die becomes any>Hit, any>Die, Idle>Run, Run>Idle.
      std::stable_partition(l.transitions.begin(), l.transitions.end(),
                            [](const AnimTransition& t) { return t.from < 0; });
    }
  }
}

// Controllers by name. A null entry records a load that failed.
struct ControllerCache {
  std::unordered_map<std::string, AnimController::Ptr> controllers;
};
// Created on first use, so it is ready even for a Register call made during static initialization.
// The map has no lock: Load, Register and ClearCache must not overlap on different threads.
ControllerCache& Cache() {
  static ControllerCache c;
  return c;
}

}  // namespace

int AnimController::FindParam(std::string_view n) const {
  for (size_t i = 0; i < params.size(); ++i)
    if (params[i].name == n) return int(i);
  return -1;
}

// A layer out of range gives -1, the same answer as an unknown name.
int AnimController::FindState(int layer, std::string_view n) const {
  if (layer < 0 || layer >= int(layers.size())) return -1;
  const auto& states = layers[layer].states;
  for (size_t i = 0; i < states.size(); ++i)
    if (states[i].name == n) return int(i);
  return -1;
}

int AnimController::FindLayer(std::string_view n) const {
  for (size_t i = 0; i < layers.size(); ++i)
    if (layers[i].name == n) return int(i);
  return -1;
}

// Does not touch the controller cache, though the clips it names are loaded on the way. On a
// FieldError the half-built controller is dropped and `error`, which may be null, is written; on
// success `error` is left alone.
AnimController::Ptr AnimController::Parse(std::string name, std::string_view json,
                                          std::string_view fileName, std::string* error) {
  try {
    const Json j = data_fields::ParseText(json);
    auto c = std::make_shared<AnimController>();
    c->name = std::move(name);
    Fields f(j, "");
    f.AllowOnly({"parameters", "layers", "comment"});
    ParseParams(f, *c);
    ParseLayers(f, *c);
    return c;
  } catch (const FieldError& e) {
    if (error) *error = std::string(fileName) + ": " + e.field + ": " + e.message;
  }
  return nullptr;
}

AnimController::Ptr AnimController::Load(std::string_view name) {
  ControllerCache& c = Cache();
  std::string key(name);
  if (auto it = c.controllers.find(key); it != c.controllers.end()) return it->second;
  const std::filesystem::path file = AnimDir() / (key + ".controller.json");
  Ptr ctrl;
  std::string text, why;
  if (!ReadDataFile(file, &text, &why)) {
    Log::Error("animator controller '", key, "': no file ", file.string(), why);
  } else {
    std::string error;
    ctrl = Parse(key, text, file.string(), &error);
    if (!ctrl) Log::Error(error);
  }
  // Failures are stored too, so a missing or malformed controller is logged once and stays null
  // until Register replaces the entry or ClearCache drops it.
  c.controllers.emplace(std::move(key), ctrl);
  return ctrl;
}

// Replaces any entry of the same name, including a failed load; null is ignored. std::move is only
// a cast, so controller->name is still readable as the key before the assignment empties the
// pointer.
void AnimController::Register(Ptr controller) {
  if (controller) Cache().controllers[controller->name] = std::move(controller);
}
// Holders of a Ptr keep their controller alive; later loads read the files again. Registered
// controllers are dropped as well and must be registered anew. The clip cache is separate and has
// its own ClearCache.
void AnimController::ClearCache() {
  Cache().controllers.clear();
}

}  // namespace iron
