/*
 * Holds the table of component types and answers lookups by name, and converts the loosely typed
 * values that reach fields and operations. Registrars add each TypeInfo after filling it; field
 * and operation lookups then climb the base pointers that Add completes. The table stores
 * pointers, not copies, so a TypeInfo must outlive it.
 */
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
  // Built on first use, since registrars in other source files may run before this file's own
  // statics are set up.
  static Registry r;
  return r;
}
}  // namespace

void TypeRegistry::Add(TypeInfo* type) {
  Registry& r = Reg();
  // The first type registered under a name stays; a later one is ignored and gets no default base.
  if (r.byName.count(type->name)) return;
  // Component itself is left without a base; pointing at itself would make the base walks endless.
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
  // Nearest type first, so a derived field hides a base field of the same name.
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
  // Holds for Component even when this type was never registered and so has no base.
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
        // An empty argument becomes an empty string; monostate has no stream operator.
        if constexpr (std::is_same_v<T, std::monostate>) out << "";
        else if constexpr (std::is_same_v<T, bool>) out << (v ? "true" : "false");
        else out << v;
      },
      a);
  return out.str();
}

bool ParseHexColor(std::string_view s, Color* out) {
  if (s.empty() || s[0] != '#' || (s.size() != 7 && s.size() != 9)) return false;
  auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  float ch[4] = {1, 1, 1, 1};
  // Each pair fills channel i / 2: "#ff8000" gives 1, 128/255 and 0 at i = 1, 3, 5, and alpha
  // keeps its 1.
  for (size_t i = 1; i + 1 < s.size(); i += 2) {
    const int hi = digit(s[i]), lo = digit(s[i + 1]);
    if (hi < 0 || lo < 0) return false;
    ch[i / 2] = float(hi * 16 + lo) / 255.0f;
  }
  *out = Color{ch[0], ch[1], ch[2], ch[3]};
  return true;
}

namespace detail {
int32_t ArgAsInt(const Arg& a) {
  if (auto* i = std::get_if<int32_t>(&a)) return *i;
  // Truncates toward zero: 2.7 gives 2, -2.7 gives -2.
  if (auto* f = std::get_if<float>(&a)) return static_cast<int32_t>(*f);
  if (auto* b = std::get_if<bool>(&a)) return *b ? 1 : 0;
  if (auto* s = std::get_if<std::string>(&a)) {
    try {
      // Reads a leading number, so "12abc" gives 12; text without one, or out of range, throws and
      // ends as 0.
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
  // Exact match only: "True" and "2" are false, though the int 2 is true.
  if (auto* s = std::get_if<std::string>(&a)) return *s == "true" || *s == "1";
  return false;
}
std::string ArgAsString(const Arg& a) { return ArgToString(a); }
}  // namespace detail

}  // namespace iron
