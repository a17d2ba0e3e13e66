// engine/core/reflect.h — the one registry of component types: their fields and their operations
// by name. Scene loading, copying, delayed calls, messages, UI bindings, animation events and the
// scenario runner all go through it.
//
// A component declares itself with IRON_COMPONENT(Class) inside the class and registers its
// fields and operations once, in its .cpp:
//
//   IRON_REGISTER(Damage) {
//     t.Field<&Damage::hitPoints>("hitPoints");
//     t.Field<&Damage::listener>("listener").Required();  // a file without it is refused
//     t.Op<&Damage::ApplyDamage>("ApplyDamage");
//   }
//
// Depends on nothing of ours but ref.h; glm for the vector kinds.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/core/ref.h"

namespace iron {

class Component;
class GameObject;
class Transform;
struct TypeInfo;

// An RGBA colour, each channel 0..1.
struct Color {
  float r = 1, g = 1, b = 1, a = 1;
  friend bool operator==(const Color&, const Color&) = default;
};
// "#rrggbb" or "#rrggbbaa" (hex digits of either case) to a colour; alpha 1 when absent. False,
// with `out` untouched, when malformed. The one reader of written colours.
bool ParseHexColor(std::string_view text, Color* out);

// A set of collision layers 0..31.
struct LayerMask {
  uint32_t bits = 0xFFFFFFFFu;
  bool Contains(int layer) const { return layer >= 0 && layer < 32 && (bits >> layer) & 1u; }
  friend bool operator==(const LayerMask&, const LayerMask&) = default;
};

// A template: an object tree kept out of play, copied with Instantiate. Names a template file of
// content/templates/ or an object of the scene.
struct Template : Ref<GameObject> {
  using Ref<GameObject>::Ref;
  using Ref<GameObject>::operator=;
};

// The argument of an operation called by name. Int and float convert into each other.
using Arg = std::variant<std::monostate, int32_t, float, bool, std::string>;
enum class ArgKind { None, Int, Float, Bool, String };
std::string ArgToString(const Arg& a);

enum class FieldKind {
  Bool, Int, Float, String, Vec2, Vec3, Vec4, Quat, Color, Mask, Enum,
  ObjectRef,     // Ref<GameObject>
  ComponentRef,  // Ref<T> for a component type T (Transform included: a pose)
  TemplateRef,   // Template
  List,          // std::vector of any of the above but List
};

struct EnumInfo {
  std::vector<std::pair<std::string, int>> values;
  const char* NameOf(int v) const;
  bool ValueOf(std::string_view name, int* out) const;
};

// What reflection knows of one C++ type that a field may hold.
struct ValueType {
  FieldKind kind;
  const TypeInfo* component = nullptr;  // ComponentRef: the referenced component type
  const EnumInfo* enumInfo = nullptr;   // Enum: value names (may be null: numbers only)
  const ValueType* element = nullptr;   // List: the element type
  size_t size = 0;
  // Copies a value of this type (dst and src point at the C++ object).
  void (*copy)(void* dst, const void* src) = nullptr;
  // List only: element count, resize, address of element i.
  size_t (*listSize)(const void*) = nullptr;
  void (*listResize)(void*, size_t) = nullptr;
  void* (*listAt)(void*, size_t) = nullptr;
};

struct FieldInfo {
  std::string name;
  const ValueType* type;
  void* (*address)(Component*);  // where the field lives in a component
  // A reference the component cannot work without: a scene or template file that leaves it unset
  // (or, for a list of references, empty or with an unset entry) is refused at load.
  bool required = false;
  // A number the component cannot take below 0 (a price, a count): a scene or template file that
  // sets it below 0 (or to a value that is not a number) is refused at load.
  bool nonNegative = false;
};

struct OpInfo {
  std::string name;
  ArgKind arg;
  void (*invoke)(Component*, const Arg&);
};

// Hooks a component type overrides; the frame loop keeps lists only of those that do.
enum HookBits : uint32_t {
  kHookUpdate = 1u << 0,
  kHookLateUpdate = 1u << 1,
  kHookFixedUpdate = 1u << 2,
  kHookRootMotion = 1u << 3,
};

struct TypeInfo {
  std::string name;
  const TypeInfo* base = nullptr;            // registered base type, for inherited fields and ops
  Component* (*create)() = nullptr;          // null for abstract types
  uint32_t hooks = 0;
  std::vector<FieldInfo> fields;
  std::vector<OpInfo> ops;

  static TypeInfo Named(const char* n) {
    TypeInfo t;
    t.name = n;
    return t;
  }
  const FieldInfo* FindField(std::string_view n) const;  // searches base types too
  const OpInfo* FindOp(std::string_view n) const;        // searches base types too
  // Every field, base types first.
  void ForEachField(const std::function<void(const FieldInfo&)>& fn) const;
  bool IsA(const TypeInfo& other) const;
};

class TypeRegistry {
 public:
  static void Add(TypeInfo* type);
  static const TypeInfo* Find(std::string_view name);
  static const std::vector<TypeInfo*>& All();
};

// ---- value types -------------------------------------------------------------------------

template <class T> struct EnumNames {
  static const EnumInfo* Get() { return nullptr; }
};

// IRON_ENUM(PlayerStates, {"Robot", 0}, {"Car", 1}) gives an enum its names for data files.
#define IRON_ENUM(E, ...)                                             \
  template <> struct iron::EnumNames<E> {                             \
    static const iron::EnumInfo* Get() {                              \
      static const iron::EnumInfo info{{__VA_ARGS__}};                \
      return &info;                                                   \
    }                                                                 \
  }

template <class T> struct IsRef : std::false_type {};
template <class T> struct IsRef<Ref<T>> : std::true_type { using Target = T; };
template <class T> struct IsVector : std::false_type {};
template <class T> struct IsVector<std::vector<T>> : std::true_type { using Element = T; };

template <class T> const ValueType* ValueTypeOf();

namespace detail {
template <class T> void CopyValue(void* d, const void* s) { *static_cast<T*>(d) = *static_cast<const T*>(s); }
template <class T> ValueType MakeValueType() {
  ValueType v{};
  v.size = sizeof(T);
  v.copy = &CopyValue<T>;
  if constexpr (std::is_same_v<T, bool>) v.kind = FieldKind::Bool;
  else if constexpr (std::is_enum_v<T>) {
    static_assert(sizeof(T) == sizeof(int32_t), "reflected enums are 32-bit");
    v.kind = FieldKind::Enum;
    v.enumInfo = EnumNames<T>::Get();
  } else if constexpr (std::is_same_v<T, int32_t>) v.kind = FieldKind::Int;
  else if constexpr (std::is_same_v<T, float>) v.kind = FieldKind::Float;
  else if constexpr (std::is_same_v<T, std::string>) v.kind = FieldKind::String;
  else if constexpr (std::is_same_v<T, glm::vec2>) v.kind = FieldKind::Vec2;
  else if constexpr (std::is_same_v<T, glm::vec3>) v.kind = FieldKind::Vec3;
  else if constexpr (std::is_same_v<T, glm::vec4>) v.kind = FieldKind::Vec4;
  else if constexpr (std::is_same_v<T, glm::quat>) v.kind = FieldKind::Quat;
  else if constexpr (std::is_same_v<T, Color>) v.kind = FieldKind::Color;
  else if constexpr (std::is_same_v<T, LayerMask>) v.kind = FieldKind::Mask;
  else if constexpr (std::is_same_v<T, Template>) v.kind = FieldKind::TemplateRef;
  else if constexpr (std::is_same_v<T, Ref<GameObject>>) v.kind = FieldKind::ObjectRef;
  else if constexpr (IsRef<T>::value) {
    v.kind = FieldKind::ComponentRef;
    v.component = &IsRef<T>::Target::StaticType();
  } else if constexpr (IsVector<T>::value) {
    using E = typename IsVector<T>::Element;
    static_assert(!IsVector<E>::value, "lists of lists are not reflected");
    v.kind = FieldKind::List;
    v.element = ValueTypeOf<E>();
    v.listSize = [](const void* p) { return static_cast<const T*>(p)->size(); };
    v.listResize = [](void* p, size_t n) { static_cast<T*>(p)->resize(n); };
    v.listAt = [](void* p, size_t i) -> void* { return &(*static_cast<T*>(p))[i]; };
  } else {
    static_assert(sizeof(T) == 0, "this field type cannot be reflected");
  }
  return v;
}
template <class M> struct MemberTraits;
template <class C, class V> struct MemberTraits<V C::*> {
  using Class = C;
  using Value = V;
};
template <class F> struct OpTraits;
template <class C> struct OpTraits<void (C::*)()> {
  using Class = C;
  using Arg = void;
};
template <class C, class A> struct OpTraits<void (C::*)(A)> {
  using Class = C;
  using Arg = std::remove_cvref_t<A>;
};
int32_t ArgAsInt(const Arg& a);
float ArgAsFloat(const Arg& a);
bool ArgAsBool(const Arg& a);
std::string ArgAsString(const Arg& a);
}  // namespace detail

template <class T> const ValueType* ValueTypeOf() {
  static const ValueType type = detail::MakeValueType<T>();
  return &type;
}

template <class T> constexpr uint32_t HookMaskOf();

// Filled in by IRON_REGISTER blocks.
template <class C>
class TypeBuilder {
 public:
  explicit TypeBuilder(TypeInfo& t) : type_(t) {}

  // Reflects a data member: TypeBuilder<C>::Field<&C::member>("name").
  template <auto M> TypeBuilder& Field(std::string name) {
    using V = typename detail::MemberTraits<decltype(M)>::Value;
    type_.fields.push_back(FieldInfo{std::move(name), ValueTypeOf<V>(), [](Component* c) -> void* {
                                       return &(static_cast<C*>(c)->*M);
                                     }});
    return *this;
  }

  // Marks the field just reflected as required: t.Field<&C::target>("target").Required(). Only
  // references (and lists of them) can be required.
  TypeBuilder& Required() {
    FieldInfo& f = type_.fields.back();
    const FieldKind k = f.type->kind == FieldKind::List ? f.type->element->kind : f.type->kind;
    if (k != FieldKind::ObjectRef && k != FieldKind::ComponentRef && k != FieldKind::TemplateRef)
      throw std::logic_error(type_.name + "." + f.name + ": only a reference can be required");
    f.required = true;
    return *this;
  }

  // Marks the number field just reflected as 0 or more: t.Field<&C::price>("price").NonNegative().
  TypeBuilder& NonNegative() {
    FieldInfo& f = type_.fields.back();
    if (f.type->kind != FieldKind::Int && f.type->kind != FieldKind::Float)
      throw std::logic_error(type_.name + "." + f.name + ": only a number can be non-negative");
    f.nonNegative = true;
    return *this;
  }

  // Reflects an operation with no argument or one int, float, bool or string argument.
  template <auto F> TypeBuilder& Op(std::string name) {
    using A = typename detail::OpTraits<decltype(F)>::Arg;
    OpInfo op{std::move(name), ArgKind::None, nullptr};
    if constexpr (std::is_void_v<A>) {
      op.invoke = [](Component* c, const Arg&) { (static_cast<C*>(c)->*F)(); };
    } else if constexpr (std::is_same_v<A, bool>) {
      op.arg = ArgKind::Bool;
      op.invoke = [](Component* c, const Arg& a) { (static_cast<C*>(c)->*F)(detail::ArgAsBool(a)); };
    } else if constexpr (std::is_integral_v<A>) {
      op.arg = ArgKind::Int;
      op.invoke = [](Component* c, const Arg& a) { (static_cast<C*>(c)->*F)(detail::ArgAsInt(a)); };
    } else if constexpr (std::is_floating_point_v<A>) {
      op.arg = ArgKind::Float;
      op.invoke = [](Component* c, const Arg& a) { (static_cast<C*>(c)->*F)(detail::ArgAsFloat(a)); };
    } else {
      static_assert(std::is_same_v<A, std::string>, "operation argument must be int, float, bool or string");
      op.arg = ArgKind::String;
      op.invoke = [](Component* c, const Arg& a) { (static_cast<C*>(c)->*F)(detail::ArgAsString(a)); };
    }
    type_.ops.push_back(std::move(op));
    return *this;
  }

  // Marks the type as derived from a registered component type (inherits its fields and ops).
  template <class B> TypeBuilder& Base() {
    type_.base = &B::StaticType();
    return *this;
  }

 private:
  TypeInfo& type_;
};

namespace detail {
template <class C> struct Registrar {
  explicit Registrar(void (*fill)(TypeBuilder<C>&)) {
    TypeInfo& t = C::StaticType();
    if constexpr (!std::is_abstract_v<C>) t.create = []() -> Component* { return new C(); };
    t.hooks = HookMaskOf<C>();
    TypeBuilder<C> b(t);
    fill(b);
    TypeRegistry::Add(&t);
  }
};
}  // namespace detail

}  // namespace iron

// Inside a component class: gives it its TypeInfo. The name is the one data files use.
#define IRON_COMPONENT(Class)                                        \
 public:                                                             \
  static ::iron::TypeInfo& StaticType() {                            \
    static ::iron::TypeInfo type = ::iron::TypeInfo::Named(#Class);  \
    return type;                                                     \
  }                                                                  \
  const ::iron::TypeInfo& Type() const override { return StaticType(); } \
                                                                     \
 private:

// In the component's .cpp: registers the type, its fields and its operations (builder `t`).
#define IRON_REGISTER(Class)                                                        \
  static void IronFill_##Class(::iron::TypeBuilder<Class>& t);                      \
  static ::iron::detail::Registrar<Class> iron_registrar_##Class(&IronFill_##Class); \
  static void IronFill_##Class([[maybe_unused]] ::iron::TypeBuilder<Class>& t)
