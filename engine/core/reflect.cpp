#include "engine/core/reflect.h"

#include <map>
#include <sstream>

#include "engine/core/component.h"

namespace iron {
namespace {
struct Registry {
  std::vector<TypeInfo*> all;
  std::map<std::string, TypeInfo*, std::less<>> byName;
};
Registry& Reg() {
  static Registry r;
  return r;
}
}  // namespace

void TypeRegistry::Add(TypeInfo* type) {
  Registry& r = Reg();
  if (r.byName.count(type->name)) return;
  if (!type->base && type != &Component::StaticType()) type->base = &Component::StaticType();
  r.byName[type->name] = type;
  r.all.push_back(type);
}

const TypeInfo* TypeRegistry::Find(std::string_view name) {
  Registry& r = Reg();
  auto it = r.byName.find(name);
  return it == r.byName.end() ? nullptr : it->second;
}

const std::vector<TypeInfo*>& TypeRegistry::All() { return Reg().all; }

const FieldInfo* TypeInfo::FindField(std::string_view n) const {
  for (const TypeInfo* t = this; t; t = t->base)
    for (const FieldInfo& f : t->fields)
      if (f.name == n) return &f;
  return nullptr;
}

const OpInfo* TypeInfo::FindOp(std::string_view n) const {
  for (const TypeInfo* t = this; t; t = t->base)
    for (const OpInfo& op : t->ops)
      if (op.name == n) return &op;
  return nullptr;
}

void TypeInfo::ForEachField(const std::function<void(const FieldInfo&)>& fn) const {
  if (base) base->ForEachField(fn);
  for (const FieldInfo& f : fields) fn(f);
}

bool TypeInfo::IsA(const TypeInfo& other) const {
  for (const TypeInfo* t = this; t; t = t->base)
    if (t == &other) return true;
  return &other == &Component::StaticType();
}

const char* EnumInfo::NameOf(int v) const {
  for (auto& [name, value] : values)
    if (value == v) return name.c_str();
  return nullptr;
}

bool EnumInfo::ValueOf(std::string_view name, int* out) const {
  for (auto& [n, value] : values)
    if (n == name) {
      *out = value;
      return true;
    }
  return false;
}

std::string ArgToString(const Arg& a) {
  std::ostringstream out;
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) out << "";
        else if constexpr (std::is_same_v<T, bool>) out << (v ? "true" : "false");
        else out << v;
      },
      a);
  return out.str();
}

namespace detail {
int32_t ArgAsInt(const Arg& a) {
  if (auto* i = std::get_if<int32_t>(&a)) return *i;
  if (auto* f = std::get_if<float>(&a)) return static_cast<int32_t>(*f);
  if (auto* b = std::get_if<bool>(&a)) return *b ? 1 : 0;
  if (auto* s = std::get_if<std::string>(&a)) {
    try {
      return std::stoi(*s);
    } catch (...) {
      return 0;
    }
  }
  return 0;
}
float ArgAsFloat(const Arg& a) {
  if (auto* f = std::get_if<float>(&a)) return *f;
  if (auto* i = std::get_if<int32_t>(&a)) return static_cast<float>(*i);
  if (auto* b = std::get_if<bool>(&a)) return *b ? 1.0f : 0.0f;
  if (auto* s = std::get_if<std::string>(&a)) {
    try {
      return std::stof(*s);
    } catch (...) {
      return 0;
    }
  }
  return 0;
}
bool ArgAsBool(const Arg& a) {
  if (auto* b = std::get_if<bool>(&a)) return *b;
  if (auto* i = std::get_if<int32_t>(&a)) return *i != 0;
  if (auto* f = std::get_if<float>(&a)) return *f != 0;
  if (auto* s = std::get_if<std::string>(&a)) return *s == "true" || *s == "1";
  return false;
}
std::string ArgAsString(const Arg& a) { return ArgToString(a); }
}  // namespace detail

}  // namespace iron
