// engine/core/trace.h — the trace file: one JSON object per line for notable events (scene
// loaded, message sent, delayed call run, object created or destroyed, label changed, value
// stored, level won or lost). Off unless a file is opened (--trace FILE).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace iron {

class Trace {
 public:
  using Value = std::variant<std::string_view, int64_t, double, bool>;
  struct Field {
    std::string_view key;
    Value value;
    Field(std::string_view k, std::string_view v) : key(k), value(v) {}
    Field(std::string_view k, const char* v) : key(k), value(std::string_view(v)) {}
    Field(std::string_view k, const std::string& v) : key(k), value(std::string_view(v)) {}
    Field(std::string_view k, int v) : key(k), value(int64_t(v)) {}
    Field(std::string_view k, int64_t v) : key(k), value(v) {}
    Field(std::string_view k, uint64_t v) : key(k), value(int64_t(v)) {}
    Field(std::string_view k, double v) : key(k), value(v) {}
    Field(std::string_view k, float v) : key(k), value(double(v)) {}
    Field(std::string_view k, bool v) : key(k), value(v) {}
  };

  // Opens (truncates) the trace file. False, with a log line, when it cannot be written.
  static bool Open(const std::string& path);
  static void Close();
  static bool enabled();
  // Writes {"event": event, "frame": n, "time": t, ...fields} as one line.
  static void Emit(std::string_view event, std::initializer_list<Field> fields = {});
};

}  // namespace iron
