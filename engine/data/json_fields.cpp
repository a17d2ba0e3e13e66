/*
 * Turns the text of a data file into a JSON document and reads typed, range-checked values out of
 * it. ParseText comes first and refuses oversized or deeply nested text before it builds a
 * document. The free readers then convert one value at a path the caller supplies, while Fields
 * wraps an object and builds the paths of its keys itself. Failures from both are thrown as
 * FieldError, and the messages quote the offending value through Excerpt, which keeps them short
 * however large that value is.
 */
#include "engine/data/json_fields.h"

#include <cfloat>
#include <cmath>
#include <cstdio>

namespace iron::data_fields {

// Six significant digits, so 0.5 and 44100 print as they are, but 1234567 prints as 1.23457e+06.
// Use it for messages, not for storing values.
std::string FormatNumber(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  return buf;
}

namespace {

constexpr size_t kExcerptChars = 40;

int LineOf(std::string_view text, size_t byte) {
  int line = 1;
  for (size_t i = 0; i < byte && i < text.size(); ++i) line += text[i] == '\n';
  return line;
}

// The byte offset of the first bracket that opens a level deeper than kMaxDepth, or npos. Strings
// are skipped, so brackets inside them do not count.
size_t TooDeepAt(std::string_view text) {
  // Depth goes below zero only after an unmatched closing bracket, which the parser rejects
  // afterwards.
  int depth = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      // Skips the escaped character too, so that \" does not end the string.
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
      continue;
    }
    if (c == '"') inString = true;
    else if (c == '[' || c == '{') {
      // With a limit of 64, the 64th nested bracket passes and the 65th is reported.
      if (++depth > kMaxDepth) return i;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return std::string_view::npos;
}

// Appends a quotation of `v` to `out` until `out` holds kExcerptChars; false once it is full.
bool AppendExcerpt(const Json& v, std::string& out) {
  // Each nested level has added at least its bracket before it recurses, so this check also bounds
  // the recursion to about kExcerptChars levels.
  if (out.size() >= kExcerptChars) return false;
  if (!v.is_structured()) {
    std::string s = v.dump();
    // A long string is appended whole and may overshoot the limit; Excerpt cuts it back.
    out += s;
    return out.size() < kExcerptChars;
  }
  const bool object = v.is_object();
  out += object ? '{' : '[';
  bool first = true;
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (!first) out += ',';
    first = false;
    if (object) out += "\"" + it.key() + "\":";
    if (!AppendExcerpt(*it, out)) return false;
  }
  out += object ? '}' : ']';
  return out.size() < kExcerptChars;
}

}  // namespace

Json ParseText(std::string_view text) {
  if (text.size() > kMaxFileBytes)
    throw FieldError{"(top)", "the file is " + std::to_string(text.size()) + " bytes; at most " +
                                  std::to_string(kMaxFileBytes) + " are read"};
  // The scan works on the raw text, so the limit holds before there is any nested document to walk
  // or destroy.
  if (const size_t at = TooDeepAt(text); at != std::string_view::npos)
    throw FieldError{"line " + std::to_string(LineOf(text, at)),
                     "nested deeper than " + std::to_string(kMaxDepth) + " levels", LineOf(text, at)};
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const Json::parse_error& e) {
    // parse_error derives from Json::exception, so its handler must stay first. It carries a byte
    // offset, which the general handler lacks.
    std::string what = e.what();
    // nlohmann's text starts with "[json.exception.parse_error.101] parse error at line 3, ...".
    if (const size_t cut = what.find("] "); cut != std::string::npos) what = what.substr(cut + 2);
    const int line = LineOf(text, e.byte);
    // FieldFromText recognises text that is not JSON by the start of this message, so the wording
    // here and in the handler below must stay in step with its check.
    throw FieldError{"line " + std::to_string(line), "not valid JSON: " + what, line};
  } catch (const Json::exception& e) {
    // A number too large for a double ("number overflow parsing '1e999'"): find it for the line.
    std::string what = e.what();
    if (const size_t cut = what.find("] "); cut != std::string::npos) what = what.substr(cut + 2);
    // The only clue to the position is the number quoted in the message: take '1e999' from between
    // the quotes and search the text for it. If that finds nothing, the line stays 0 and the field
    // is "(top)".
    size_t at = std::string_view::npos;
    if (const size_t q = what.find('\''); q != std::string::npos) {
      const size_t end = what.find('\'', q + 1);
      if (end != std::string::npos) at = text.find(what.substr(q + 1, end - q - 1));
    }
    const int line = at == std::string_view::npos ? 0 : LineOf(text, at);
    throw FieldError{line ? "line " + std::to_string(line) : "(top)", "not valid JSON: " + what, line};
  }
}

std::string Excerpt(const Json& v) {
  std::string out;
  if (!AppendExcerpt(v, out) || out.size() > kExcerptChars) {
    // A string of 100 characters ends up as its first 40, opening quote included, plus the three
    // dots.
    out.resize(std::min(out.size(), kExcerptChars));
    out += "...";
  }
  return out;
}

bool BoolAt(const Json& v, const std::string& path) {
  if (!v.is_boolean()) throw FieldError{path, "expected true or false, got " + Excerpt(v)};
  return v.get<bool>();
}

std::string StringAt(const Json& v, const std::string& path) {
  if (!v.is_string()) throw FieldError{path, "expected a string, got " + Excerpt(v)};
  return v.get<std::string>();
}

namespace {
template <int N>
glm::vec<N, float> VectorAt(const Json& v, const std::string& path, bool allowScalar, const char* shape) {
  // One number fills every component: 2 becomes [2, 2, 2] for N = 3.
  if (allowScalar && v.is_number()) return glm::vec<N, float>(FloatAt(v, path));
  bool ok = v.is_array() && v.size() == N;
  // `ok` is tested before the index, so elements are touched only when `v` is an array of exactly
  // N.
  for (size_t i = 0; ok && i < N; ++i) ok = v[i].is_number();
  if (!ok)
    throw FieldError{path, std::string("expected ") + (allowScalar ? "a number or " : "") + shape + ", got " +
                               Excerpt(v)};
  glm::vec<N, float> out;
  for (int i = 0; i < N; ++i) out[i] = FloatAt(v[size_t(i)], path);
  return out;
}
}  // namespace

glm::vec2 Vec2At(const Json& v, const std::string& path, bool allowScalar) {
  return VectorAt<2>(v, path, allowScalar, "two numbers [x, y]");
}

glm::vec3 Vec3At(const Json& v, const std::string& path, bool allowScalar) {
  return VectorAt<3>(v, path, allowScalar, "three numbers [x, y, z]");
}

Color ColorAt(const Json& v, const std::string& path) {
  Color c;
  // A string that is not a valid hex colour falls through to the error at the end, which lists the
  // accepted forms.
  if (v.is_string() && ParseHexColor(v.get<std::string>(), &c)) return c;
  if (v.is_array() && (v.size() == 3 || v.size() == 4)) {
    // Alpha starts at 1, so a list of three channels gives an opaque colour.
    float ch[4] = {1, 1, 1, 1};
    bool ok = true;
    for (size_t i = 0; ok && i < v.size(); ++i) ok = v[i].is_number();
    if (ok) {
      for (size_t i = 0; i < v.size(); ++i) ch[i] = FloatAt(v[i], path);
      return {ch[0], ch[1], ch[2], ch[3]};
    }
  }
  throw FieldError{path, "expected a colour \"#rrggbb\", \"#rrggbbaa\" or [r, g, b(, a)], got " + Excerpt(v)};
}

float FloatAt(const Json& v, const std::string& path) {
  if (!v.is_number()) throw FieldError{path, "expected a number, got " + Excerpt(v)};
  const double d = v.get<double>();
  // Converting a double beyond float's range is undefined, so 1e39 must be refused before the
  // cast.
  if (!std::isfinite(d) || std::abs(d) > FLT_MAX)
    throw FieldError{path, "the number " + Excerpt(v) + " is out of range"};
  return float(d);
}

// Keeps a reference to `j`, not a copy, so the document must outlive this reader and those that
// Object makes from it.
Fields::Fields(const Json& j, std::string path) : j_(j), path_(std::move(path)) {
  if (!j_.is_object()) FailHere("expected an object { ... }");
}

// The key "to" under "layers[0]" gives "layers[0].to"; at the top level it stays "to".
std::string Fields::PathOf(std::string_view key) const {
  return path_.empty() ? std::string(key) : path_ + "." + std::string(key);
}

// A key whose value is JSON null counts as present, so the typed readers reject it instead of
// using the default.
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

// Both bounds are inclusive. They apply to the value in the file only; `def` is returned
// unchecked.
double Fields::Number(const char* key, double def, double lo, double hi) const {
  const Json* v = Find(key);
  if (!v) return def;
  if (!v->is_number() || v->get<double>() < lo || v->get<double>() > hi)
    Fail(key, "expected a number in [" + FormatNumber(lo) + ", " + FormatNumber(hi) + "], got " +
                  Excerpt(*v));
  return v->get<double>();
}

double Fields::RequiredNumber(const char* key, double lo, double hi) const {
  if (!Find(key))
    Fail(key, "missing (a number in [" + FormatNumber(lo) + ", " + FormatNumber(hi) + "])");
  // The key is known to exist, so the default of 0 is never returned.
  return Number(key, 0, lo, hi);
}

int Fields::Integer(const char* key, int def, int lo, int hi) const {
  const Json* v = Find(key);
  if (!v) return def;
  // The value must be written as an integer: 3.0 parses as a floating-point number and is refused.
  if (!v->is_number_integer() || v->get<long long>() < lo || v->get<long long>() > hi)
    Fail(key, "expected a whole number in [" + std::to_string(lo) + ", " + std::to_string(hi) +
                  "], got " + Excerpt(*v));
  return v->get<int>();
}

bool Fields::Bool(const char* key, bool def) const {
  const Json* v = Find(key);
  if (!v) return def;
  if (!v->is_boolean()) Fail(key, "expected true or false, got " + Excerpt(*v));
  return v->get<bool>();
}

std::string Fields::String(const char* key, std::string def) const {
  const Json* v = Find(key);
  if (!v) return def;
  if (!v->is_string()) Fail(key, "expected a string, got " + Excerpt(*v));
  return v->get<std::string>();
}

int Fields::Choice(const char* key, std::initializer_list<const char*> names, int def) const {
  const Json* v = Find(key);
  if (!v) return def;
  std::string list;
  int i = 0;
  for (const char* n : names) {
    // A value that is not a string matches no name, so the loop runs on, completes the list of
    // names and ends in the same error as an unknown name.
    if (v->is_string() && v->get<std::string>() == n) return i;
    list += (i ? ", \"" : "\"") + std::string(n) + "\"";
    ++i;
  }
  Fail(key, "expected one of " + list + ", got " + Excerpt(*v));
}

Fields Fields::Object(const char* key) const {
  const Json* v = Find(key);
  if (!v) Fail(key, "missing (an object { ... })");
  // The constructor checks that the value is an object, and reports a wrong kind under the child's
  // own path.
  return Fields(*v, PathOf(key));
}

// The result refers into the document and is valid only as long as it is.
const Json& Fields::Array(const char* key) const {
  const Json* v = Find(key);
  if (!v || !v->is_array())
    Fail(key, v ? "expected a list [ ... ], got " + Excerpt(*v) : "missing (a list [ ... ])");
  return *v;
}

// Stops at the first unknown key. An empty `known` accepts only an empty object.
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
