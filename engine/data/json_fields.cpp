#include "engine/data/json_fields.h"

#include <cstdio>

namespace iron::data_fields {

std::string FormatNumber(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

Fields::Fields(const Json& j, std::string path) : j_(j), path_(std::move(path)) {
  if (!j_.is_object()) FailHere("expected an object { ... }");
}

std::string Fields::PathOf(std::string_view key) const {
  return path_.empty() ? std::string(key) : path_ + "." + std::string(key);
}

const Json* Fields::Find(const char* key) const {
  auto it = j_.find(key);
  return it == j_.end() ? nullptr : &*it;
}

void Fields::Fail(const char* key, std::string message) const {
  throw FieldError{PathOf(key), std::move(message)};
}

void Fields::FailHere(std::string message) const {
  throw FieldError{path_.empty() ? "(top)" : path_, std::move(message)};
}

double Fields::Number(const char* key, double def, double lo, double hi) const {
  const Json* v = Find(key);
  if (!v) return def;
  if (!v->is_number() || v->get<double>() < lo || v->get<double>() > hi)
    Fail(key, "expected a number in [" + FormatNumber(lo) + ", " + FormatNumber(hi) + "], got " +
                  v->dump());
  return v->get<double>();
}

double Fields::RequiredNumber(const char* key, double lo, double hi) const {
  if (!Find(key))
    Fail(key, "missing (a number in [" + FormatNumber(lo) + ", " + FormatNumber(hi) + "])");
  return Number(key, 0, lo, hi);
}

int Fields::Integer(const char* key, int def, int lo, int hi) const {
  const Json* v = Find(key);
  if (!v) return def;
  if (!v->is_number_integer() || v->get<long long>() < lo || v->get<long long>() > hi)
    Fail(key, "expected a whole number in [" + std::to_string(lo) + ", " + std::to_string(hi) +
                  "], got " + v->dump());
  return v->get<int>();
}

bool Fields::Bool(const char* key, bool def) const {
  const Json* v = Find(key);
  if (!v) return def;
  if (!v->is_boolean()) Fail(key, "expected true or false, got " + v->dump());
  return v->get<bool>();
}

std::string Fields::String(const char* key, std::string def) const {
  const Json* v = Find(key);
  if (!v) return def;
  if (!v->is_string()) Fail(key, "expected a string, got " + v->dump());
  return v->get<std::string>();
}

int Fields::Choice(const char* key, std::initializer_list<const char*> names, int def) const {
  const Json* v = Find(key);
  if (!v) return def;
  std::string list;
  int i = 0;
  for (const char* n : names) {
    if (v->is_string() && v->get<std::string>() == n) return i;
    list += (i ? ", \"" : "\"") + std::string(n) + "\"";
    ++i;
  }
  Fail(key, "expected one of " + list + ", got " + v->dump());
}

Fields Fields::Object(const char* key) const {
  const Json* v = Find(key);
  if (!v) Fail(key, "missing (an object { ... })");
  return Fields(*v, PathOf(key));
}

const Json& Fields::Array(const char* key) const {
  const Json* v = Find(key);
  if (!v || !v->is_array())
    Fail(key, v ? "expected a list [ ... ], got " + v->dump() : "missing (a list [ ... ])");
  return *v;
}

void Fields::AllowOnly(std::initializer_list<const char*> known) const {
  for (auto it = j_.begin(); it != j_.end(); ++it) {
    bool ok = false;
    for (const char* k : known) ok = ok || it.key() == k;
    if (!ok) {
      std::string list;
      for (const char* k : known) list += (list.empty() ? "" : ", ") + std::string(k);
      throw FieldError{PathOf(it.key()), "unknown field (known here: " + list + ")"};
    }
  }
}

}  // namespace iron::data_fields
