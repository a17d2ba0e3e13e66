// engine/core/log.h — the engine's log: levelled lines to stderr and to any number of sinks.
// Depends on nothing. Tests capture it with LogCapture.
#pragma once

#include <functional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace iron {

enum class LogLevel { Debug = 0, Info = 1, Warning = 2, Error = 3 };

std::string_view LogLevelName(LogLevel level);

class Log {
 public:
  using Sink = std::function<void(LogLevel, std::string_view)>;

  // Writes one line at `level` to stderr (when at or above the console level) and to every sink.
  static void Write(LogLevel level, std::string_view message);

  // Concatenates the arguments with operator<< and writes them as one line.
  template <class... A> static void Debug(const A&... a) { Write(LogLevel::Debug, Join(a...)); }
  template <class... A> static void Info(const A&... a) { Write(LogLevel::Info, Join(a...)); }
  template <class... A> static void Warning(const A&... a) { Write(LogLevel::Warning, Join(a...)); }
  template <class... A> static void Error(const A&... a) { Write(LogLevel::Error, Join(a...)); }

  // Sinks see every line, whatever the console level. Returns a handle for RemoveSink.
  static int AddSink(Sink sink);
  static void RemoveSink(int handle);

  // Lines below this level are not printed to stderr (default Info; IRONSHIFT_LOG=debug|warning|error).
  static void SetConsoleLevel(LogLevel level);
  static LogLevel ConsoleLevel();

  template <class... A> static std::string Join(const A&... a) {
    std::ostringstream out;
    (out << ... << a);
    return out.str();
  }
};

// Collects every log line written while it lives. Used by tests and by the scenario runner.
class LogCapture {
 public:
  struct Entry {
    LogLevel level;
    std::string text;
  };
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  const std::vector<Entry>& entries() const { return entries_; }
  // True when some captured line contains `text`.
  bool Contains(std::string_view text) const;
  // Number of captured lines that contain `text`.
  int Count(std::string_view text) const;
  void Clear() { entries_.clear(); }

 private:
  int handle_;
  std::vector<Entry> entries_;
};

}  // namespace iron
