/*
 * Converts between the raw memory of a reflected field and JSON, in both directions. ValueFromJson
 * and ValueToJson switch on the type's kind, which alone decides how the untyped pointer is cast,
 * so the kind must match what is really stored there. Lists recurse into their element type.
 * References are not resolved here: their path or name goes to the caller's RefSink, which sets
 * the reference. Bad input throws ValueError, whose text names no field but does name the list
 * item.
 */
#include "engine/data/json_values.h"

#include <cfloat>
#include <cmath>
#include <cstdio>

#include "engine/core/game_object.h"
#include "engine/core/transform.h"

namespace iron::data {
namespace {
using nlohmann::json;

// Joins the two phrase tables into one sentence, such as "expected a number, got a string".
[[noreturn]] void Fail(const ValueType& type, const json& j) {
  throw ValueError(std::string("expected ") + KindName(type.kind) + ", got " + JsonTypeName(j));
}

float Number(const ValueType& type, const json& j) {
  if (!j.is_number()) Fail(type, j);
  const double d = j.get<double>();
  // JSON numbers are held as doubles; one beyond FLT_MAX has no float equivalent, and the cast
  // below would be undefined.
  if (!std::isfinite(d) || std::abs(d) > FLT_MAX) throw ValueError("the number is out of range");
  return static_cast<float>(d);
}

template <int N> glm::vec<N, float> Vector(const ValueType& type, const json& j) {
  // The length is checked first, so the loop indexes only elements that exist.
  if (!j.is_array() || j.size() != N) throw ValueError("expected a list of " + std::to_string(N) + " numbers");
  glm::vec<N, float> v;
  for (int i = 0; i < N; ++i) {
    if (!j[i].is_number()) throw ValueError("expected a list of " + std::to_string(N) + " numbers");
    v[i] = Number(type, j[i]);
  }
  return v;
}

Color ParseColor(const ValueType& type, const json& j) {
  if (j.is_string()) {
    Color c;
    if (ParseHexColor(j.get<std::string>(), &c)) return c;
    throw ValueError("bad colour '" + j.get<std::string>() + "' (use #rrggbb or #rrggbbaa)");
  }
  if (j.is_array() && (j.size() == 3 || j.size() == 4)) {
    // Alpha keeps the value 1 when the list has only three channels.
    float ch[4] = {1, 1, 1, 1};
    for (size_t i = 0; i < j.size(); ++i) {
      if (!j[i].is_number()) Fail(type, j);
      ch[i] = Number(type, j[i]);
    }
    return {ch[0], ch[1], ch[2], ch[3]};
  }
  Fail(type, j);
}
}  // namespace

// The phrases must read well after "expected". There is no default case, so a compiler's switch
// warnings can point out a new kind that lacks one.
const char* KindName(FieldKind kind) {
  switch (kind) {
    case FieldKind::Bool: return "true or false";
    case FieldKind::Int: return "an integer";
    case FieldKind::Float: return "a number";
    case FieldKind::String: return "a string";
    case FieldKind::Vec2: return "a list of 2 numbers";
    case FieldKind::Vec3: return "a list of 3 numbers";
    case FieldKind::Vec4: return "a list of 4 numbers";
    case FieldKind::Quat: return "Euler angles [pitch, yaw, roll]";
    case FieldKind::Color: return "a colour";
    case FieldKind::Mask: return "a layer mask";
    case FieldKind::Enum: return "an enum value";
    case FieldKind::ObjectRef: return "an object path";
    case FieldKind::ComponentRef: return "an object path";
    case FieldKind::TemplateRef: return "a template name";
    case FieldKind::List: return "a list";
  }
  return "?";
}

const char* JsonTypeName(const json& j) {
  switch (j.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "true/false";
    // The library stores 5 as unsigned and -5 as signed; both are plain integers to the reader of
    // a message.
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "an integer";
    case json::value_t::number_float: return "a number";
    case json::value_t::string: return "a string";
    case json::value_t::array: return "a list";
    case json::value_t::object: return "an object";
    default: return "something else";
  }
}

namespace {

int32_t ReadInt(const ValueType& type, const json& j) {
  // A float with no fraction counts as an integer, so 3.0 and 1e3 are accepted and 2.5 is refused.
  if (!j.is_number_integer() && !(j.is_number_float() && std::floor(j.get<double>()) == j.get<double>()))
    Fail(type, j);
  // A double holds every 32-bit integer exactly, so the range test can be done in double. It must
  // precede the cast, which is undefined for values that do not fit.
  const double d = j.get<double>();
  if (d < -2147483648.0 || d > 2147483647.0) throw ValueError("the integer does not fit in 32 bits");
  return static_cast<int32_t>(d);
}

// The length picks the form: four numbers are a quaternion [x, y, z, w], anything else must be
// three Euler angles.
glm::quat ReadQuat(const ValueType& type, const json& j) {
  if (j.is_array() && j.size() == 4) {
    const glm::vec4 v = Vector<4>(type, j);
    // A zero vector has no direction to normalize. Other lengths are fine: [0, 0, 0, 2] becomes
    // the identity rotation.
    if (glm::dot(v, v) <= 0) throw ValueError("a rotation [x, y, z, w] must not be all zeros");
    // The glm constructor takes w first, while the list has it last.
    return glm::normalize(glm::quat(v.w, v.x, v.y, v.z));
  }
  return EulerToQuat(Vector<3>(type, j));
}

LayerMask ReadMask(const ValueType& type, const json& j) {
  LayerMask m;
  if (j.is_string()) {
    const std::string s = j.get<std::string>();
    if (s == "everything") m.bits = 0xFFFFFFFFu;
    else if (s == "nothing") m.bits = 0;
    else throw ValueError("a layer mask is a list of layers, a number, \"everything\" or \"nothing\"");
  } else if (j.is_number_integer()) {
    // A number is taken as the bits themselves, not as a layer index: 3 selects layers 0 and 1,
    // and -1 selects all 32.
    m.bits = static_cast<uint32_t>(j.get<int64_t>());
  } else if (j.is_array()) {
    // Starts from no layers, so an empty list means none, whatever a new LayerMask holds.
    m.bits = 0;
    for (const json& e : j) {
      if (!e.is_number_integer() || e.get<int64_t>() < 0 || e.get<int64_t>() > 31)
        throw ValueError("layers in a mask are integers 0..31");
      // [0, 3] gives 1 | 8 = 9, and a repeated layer changes nothing. The unsigned 1u keeps the
      // shift to bit 31 well defined.
      m.bits |= 1u << e.get<int>();
    }
  } else {
    Fail(type, j);
  }
  return m;
}

int32_t ReadEnum(const ValueType& type, const json& j) {
  // Throws on every call, so code after a call to it runs only for known values. It reads
  // enumInfo, which both callers have checked by then.
  auto unknown = [&](const std::string& shown) {
    std::string names;
    for (auto& [n, val] : type.enumInfo->values) names += (names.empty() ? "" : ", ") + n;
    throw ValueError("unknown value " + shown + " (one of: " + names + ")");
  };
  if (j.is_number_integer()) {
    const int32_t v = ReadInt(type, j);
    // A named enum takes only its values: any other number would be a value no code expects.
    if (type.enumInfo && !type.enumInfo->NameOf(v)) unknown(std::to_string(v));
    return v;
  }
  // Without enumInfo there are no names to look up, so only integers are accepted, and any that
  // fit in 32 bits.
  if (!j.is_string() || !type.enumInfo) Fail(type, j);
  int out = 0;
  if (!type.enumInfo->ValueOf(j.get<std::string>(), &out)) unknown("'" + j.get<std::string>() + "'");
  return out;
}

void ReadList(void* value, const ValueType& type, const json& j, const RefSink& refs) {
  if (!j.is_array()) Fail(type, j);
  // Resizing comes first because items are read straight into their slots. If one of them fails,
  // the list keeps its new length and the items read so far.
  type.listResize(value, j.size());
  for (size_t i = 0; i < j.size(); ++i) {
    try {
      ValueFromJson(type.listAt(value, i), *type.element, j[i], refs);
    } catch (const ValueError& e) {
      // Each level adds its own index, so a fault in a nested list reads "item 2: item 0: expected
      // a number, got a string".
      throw ValueError("item " + std::to_string(i) + ": " + e.what());
    }
  }
}

}  // namespace

// The value is converted in full before it is assigned, so a scalar, vector or colour keeps its
// old contents when the input is bad. Lists are filled in place.
void ValueFromJson(void* value, const ValueType& type, const json& j, const RefSink& refs) {
  switch (type.kind) {
    case FieldKind::Bool:
      if (!j.is_boolean()) Fail(type, j);
      *static_cast<bool*>(value) = j.get<bool>();
      return;
    case FieldKind::Int: *static_cast<int32_t*>(value) = ReadInt(type, j); return;
    case FieldKind::Float: *static_cast<float*>(value) = Number(type, j); return;
    case FieldKind::String:
      if (!j.is_string()) Fail(type, j);
      *static_cast<std::string*>(value) = j.get<std::string>();
      return;
    case FieldKind::Vec2: *static_cast<glm::vec2*>(value) = Vector<2>(type, j); return;
    case FieldKind::Vec3: *static_cast<glm::vec3*>(value) = Vector<3>(type, j); return;
    case FieldKind::Vec4: *static_cast<glm::vec4*>(value) = Vector<4>(type, j); return;
    case FieldKind::Quat: *static_cast<glm::quat*>(value) = ReadQuat(type, j); return;
    case FieldKind::Color: *static_cast<Color*>(value) = ParseColor(type, j); return;
    case FieldKind::Mask: *static_cast<LayerMask*>(value) = ReadMask(type, j); return;
    // Enum fields are written as 32-bit integers, so the enum behind one must have that size.
    case FieldKind::Enum: *static_cast<int32_t*>(value) = ReadEnum(type, j); return;
    case FieldKind::ObjectRef:
    case FieldKind::ComponentRef:
    case FieldKind::TemplateRef: {
      auto* ref = static_cast<RefBase*>(value);
      // Null clears the reference directly, without calling the sink.
      if (j.is_null()) {
        ref->Reset();
        return;
      }
      if (!j.is_string()) Fail(type, j);
      refs(ref, type, j.get<std::string>());
      return;
    }
    case FieldKind::List: ReadList(value, type, j, refs); return;
  }
}

// Writes forms that ValueFromJson accepts, so the two switches must change together.
json ValueToJson(const void* value, const ValueType& type) {
  switch (type.kind) {
    case FieldKind::Bool: return *static_cast<const bool*>(value);
    case FieldKind::Int: return *static_cast<const int32_t*>(value);
    // Widens to double, so 0.1f is written as 0.10000000149011612, which converts back to the same
    // float.
    case FieldKind::Float: return *static_cast<const float*>(value);
    case FieldKind::String: return *static_cast<const std::string*>(value);
    case FieldKind::Vec2: {
      auto& v = *static_cast<const glm::vec2*>(value);
      return json::array({v.x, v.y});
    }
    case FieldKind::Vec3: {
      auto& v = *static_cast<const glm::vec3*>(value);
      return json::array({v.x, v.y, v.z});
    }
    case FieldKind::Vec4: {
      auto& v = *static_cast<const glm::vec4*>(value);
      return json::array({v.x, v.y, v.z, v.w});
    }
    case FieldKind::Quat: {
      // Rotations are written as three angles, so reading them back takes the Euler branch of
      // ReadQuat.
      const glm::vec3 e = QuatToEuler(*static_cast<const glm::quat*>(value));
      return json::array({e.x, e.y, e.z});
    }
    case FieldKind::Color: {
      auto& c = *static_cast<const Color*>(value);
      return json::array({c.r, c.g, c.b, c.a});
    }
    // Written as a number, which ReadMask takes back bit for bit.
    case FieldKind::Mask: return static_cast<const LayerMask*>(value)->bits;
    case FieldKind::Enum: {
      const int32_t v = *static_cast<const int32_t*>(value);
      // Prefers the name; a value without one is written as its number.
      if (type.enumInfo)
        if (const char* n = type.enumInfo->NameOf(v)) return n;
      return v;
    }
    case FieldKind::ObjectRef:
    case FieldKind::ComponentRef:
    case FieldKind::TemplateRef: {
      Object* o = static_cast<const RefBase*>(value)->object();
      // An empty reference becomes JSON null, which ValueFromJson reads as a reset.
      if (!o) return nullptr;
      if (auto* go = dynamic_cast<GameObject*>(o)) return go->Path();
      // A component is written as the path of its object. Which component was meant is not in the
      // text; the reader gets that from the field's type.
      if (auto* c = dynamic_cast<Component*>(o)) return c->gameObject().Path();
      return nullptr;
    }
    case FieldKind::List: {
      json out = json::array();
      // The list callbacks take a non-const pointer even for reading; nothing is modified through
      // it here.
      void* v = const_cast<void*>(value);
      for (size_t i = 0, n = type.listSize(v); i < n; ++i) out.push_back(ValueToJson(type.listAt(v, i), *type.element));
      return out;
    }
  }
  return nullptr;
}

}  // namespace iron::data
