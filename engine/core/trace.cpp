/*
 * Writes trace events as JSON objects, one per line, to a single file shared by the whole process.
 * The open file doubles as the on switch: without it Emit returns at once, and callers can test
 * enabled() to avoid building fields for nothing. Emit assembles the full line in memory, then
 * writes and flushes it.
 */
#include "engine/core/trace.h"

#include <cstdio>
#include <string>

#include "engine/core/log.h"
#include "engine/core/world.h"

namespace iron {
namespace {
std::FILE* g_file = nullptr;

void AppendEscaped(std::string& out, std::string_view s) {
  out += '"';
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}
}  // namespace

bool Trace::Open(const std::string& path) {
  // The previous trace ends even if the new file cannot be opened, which leaves tracing off.
  Close();
  g_file = std::fopen(path.c_str(), "w");
  if (!g_file) {
    Log::Error("cannot write the trace file '", path, "'");
    return false;
  }
  return true;
}

void Trace::Close() {
  if (g_file) std::fclose(g_file);
  g_file = nullptr;
}

bool Trace::enabled() { return g_file != nullptr; }

void Trace::Emit(std::string_view event, std::initializer_list<Field> fields) {
  if (!g_file) return;
  std::string line = "{\"event\":";
  AppendEscaped(line, event);
  // Events emitted while no world exists simply lack frame and time.
  if (World::HasCurrent()) {
    const Clock& c = World::Current().clock();
    line += ",\"frame\":" + std::to_string(c.frameCount);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.4f", c.time);
    line += ",\"time\":";
    line += buf;
  }
  for (const Field& f : fields) {
    line += ',';
    AppendEscaped(line, f.key);
    line += ':';
    // Text is quoted and escaped; booleans and numbers are written bare.
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, std::string_view>) AppendEscaped(line, v);
          else if constexpr (std::is_same_v<T, bool>) line += v ? "true" : "false";
          else if constexpr (std::is_same_v<T, double>) {
            char buf[32];
            std::snprintf(buf, sizeof buf, "%.6g", v);
            line += buf;
          } else line += std::to_string(v);
        },
        f.value);
  }
  line += "}\n";
  std::fwrite(line.data(), 1, line.size(), g_file);
  // Flushed per event, so lines already emitted survive a later crash of the program.
  std::fflush(g_file);
}

}  // namespace iron
