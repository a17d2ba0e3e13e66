// engine/data/json_values.h — one reflected value to and from JSON. Internal to engine/data.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/core/reflect.h"

namespace iron::data {

// Thrown with the part of the message that concerns the value ("expected a number, got string").
struct ValueError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A reference to be resolved once every object of the file exists.
using RefSink = std::function<void(RefBase* ref, const ValueType& type, std::string path)>;

void ValueFromJson(void* value, const ValueType& type, const nlohmann::json& j, const RefSink& refs);
nlohmann::json ValueToJson(const void* value, const ValueType& type);
const char* KindName(FieldKind kind);
const char* JsonTypeName(const nlohmann::json& j);

}  // namespace iron::data
