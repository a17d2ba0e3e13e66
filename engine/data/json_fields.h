// engine/data/json_fields.h — reading the fields of a data file (animation clips and controllers,
// sound recipes, models, materials, particle effects) with messages that name the field. Every failure throws
// FieldError{"layers[0].transitions[2].to", "..."}; the caller adds the file name.
#pragma once

#include <glm/glm.hpp>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "engine/core/reflect.h"

namespace iron::data_fields {

using Json = nlohmann::json;

struct FieldError {
  std::string field;    // dotted path inside the file, "(top)" for the file itself
  std::string message;  // what is wrong, and what is expected
  int line = 0;         // for faults of the text itself (ParseText): its line, 1-based; else 0
};

std::string FormatNumber(double v);  // "0.5", "44100", no trailing zeros

// What every reader of a data file accepts before it looks at a single field: nesting deeper than
// this, or a file larger than this, is refused (deep nesting would exhaust the stack of anything
// that walks the document; no content file comes near either limit).
constexpr int kMaxDepth = 64;
constexpr size_t kMaxFileBytes = size_t(16) << 20;  // [bytes]

// Parses a whole data file. Every failure (a syntax error, a number no double holds, nesting
// deeper than kMaxDepth, a file over kMaxFileBytes) throws FieldError{"line N", what}.
Json ParseText(std::string_view text);

// A short quotation of a value for messages: at most about 40 characters, never the whole of a
// big or deeply nested value.
std::string Excerpt(const Json& v);

// One value of a data file, read where the caller found it; a FieldError at `path` ("expected
// ..., got ...") when it is of the wrong kind or out of range.
float FloatAt(const Json& v, const std::string& path);  // a number a float holds
bool BoolAt(const Json& v, const std::string& path);
std::string StringAt(const Json& v, const std::string& path);
glm::vec2 Vec2At(const Json& v, const std::string& path, bool allowScalar = false);  // [x, y] (or one number)
glm::vec3 Vec3At(const Json& v, const std::string& path, bool allowScalar = false);  // [x, y, z] (or one number)
// "#rrggbb", "#rrggbbaa", [r, g, b] or [r, g, b, a] with channels 0..1.
Color ColorAt(const Json& v, const std::string& path);

// A JSON object being read, with its path for messages.
class Fields {
 public:
  Fields(const Json& j, std::string path);

  const std::string& path() const { return path_; }
  std::string PathOf(std::string_view key) const;
  const Json* Find(const char* key) const;
  bool Has(const char* key) const { return Find(key) != nullptr; }

  // Absent: `def`. Present but not a number in [lo, hi]: FieldError.
  double Number(const char* key, double def, double lo, double hi) const;
  double RequiredNumber(const char* key, double lo, double hi) const;
  int Integer(const char* key, int def, int lo, int hi) const;
  bool Bool(const char* key, bool def) const;
  std::string String(const char* key, std::string def) const;
  // Index of the value among `names`; absent: `def` (may be -1).
  int Choice(const char* key, std::initializer_list<const char*> names, int def) const;
  Fields Object(const char* key) const;      // must be present
  const Json& Array(const char* key) const;  // must be present and an array
  // Any key not in `known` is a FieldError ("unknown field 'frq'"), so a typo never goes unseen.
  void AllowOnly(std::initializer_list<const char*> known) const;

  [[noreturn]] void Fail(const char* key, std::string message) const;
  [[noreturn]] void FailHere(std::string message) const;

 private:
  const Json& j_;
  std::string path_;
};

}  // namespace iron::data_fields
