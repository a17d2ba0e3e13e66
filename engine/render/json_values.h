// engine/render/json_values.h — reading the value kinds of model and material files (internal to
// engine/render). Each returns false, with `error` saying what was expected, on a wrong value.
#pragma once

#include <glm/glm.hpp>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "engine/core/reflect.h"

namespace iron::render_json {

// "#rrggbb", "#rrggbbaa", [r, g, b] or [r, g, b, a] with channels 0..1.
bool ReadColor(const nlohmann::json& v, Color* out, std::string* error);
// [x, y, z], or one number for all three when `allowScalar`.
bool ReadVec3(const nlohmann::json& v, glm::vec3* out, std::string* error,
              bool allowScalar = false);
bool ReadVec2(const nlohmann::json& v, glm::vec2* out, std::string* error);
bool ReadFloat(const nlohmann::json& v, float* out, std::string* error);
bool ReadBool(const nlohmann::json& v, bool* out, std::string* error);

}  // namespace iron::render_json
