/*
 * Converts single JSON values to colours, vectors, numbers and booleans, checking the type before
 * reading so that a wrong kind yields false and not an exception. On failure `error` receives what
 * was expected and what came instead; on success it is left alone. Both `out` and `error` are
 * written without a null check, so callers must pass valid pointers.
 */
#include "engine/render/json_values.h"

#include <nlohmann/json.hpp>

#include "engine/render/texture.h"

namespace iron::render_json {

bool ReadColor(const nlohmann::json& v, Color* out, std::string* error) {
  if (v.is_string()) {
    if (ParseHexColor(v.get<std::string>(), out)) return true;
    *error = "a colour \"#rrggbb\" or \"#rrggbbaa\", got \"" + v.get<std::string>() + "\"";
    return false;
  }
  if (v.is_array() && (v.size() == 3 || v.size() == 4)) {
    // Alpha stays 1 when only three channels are given.
    float c[4] = {1, 1, 1, 1};
    for (size_t i = 0; i < v.size(); ++i) {
      if (!v[i].is_number()) break;
      c[i] = v[i].get<float>();
      // The colour is written only after the last channel has passed, so a bad array leaves `out`
      // unchanged.
      if (i + 1 == v.size()) {
        *out = Color{c[0], c[1], c[2], c[3]};
        return true;
      }
    }
  }
  *error = "a colour \"#rrggbb\" or [r, g, b(, a)], got " + v.dump();
  return false;
}

bool ReadVec3(const nlohmann::json& v, glm::vec3* out, std::string* error, bool allowScalar) {
  // A scalar fills all three components: 2 becomes (2, 2, 2).
  if (allowScalar && v.is_number()) {
    *out = glm::vec3(v.get<float>());
    return true;
  }
  if (v.is_array() && v.size() == 3 && v[0].is_number() && v[1].is_number() && v[2].is_number()) {
    *out = {v[0].get<float>(), v[1].get<float>(), v[2].get<float>()};
    return true;
  }
  *error =
      std::string(allowScalar ? "a number or " : "") + "three numbers [x, y, z], got " + v.dump();
  return false;
}

bool ReadVec2(const nlohmann::json& v, glm::vec2* out, std::string* error) {
  if (v.is_array() && v.size() == 2 && v[0].is_number() && v[1].is_number()) {
    *out = {v[0].get<float>(), v[1].get<float>()};
    return true;
  }
  *error = "two numbers [x, y], got " + v.dump();
  return false;
}

bool ReadFloat(const nlohmann::json& v, float* out, std::string* error) {
  if (v.is_number()) {
    *out = v.get<float>();
    return true;
  }
  *error = "a number, got " + v.dump();
  return false;
}

// Strict: the numbers 0 and 1 are refused.
bool ReadBool(const nlohmann::json& v, bool* out, std::string* error) {
  if (v.is_boolean()) {
    *out = v.get<bool>();
    return true;
  }
  *error = "true or false, got " + v.dump();
  return false;
}

}  // namespace iron::render_json
