#include "engine/core/log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

namespace iron {
namespace {

// Lines come from any thread (start-up's preparations, the store's writer, sound synthesis):
// one lock keeps the sinks and the console level whole and a line's sinks together. It is
// recursive, so that a sink may log or remove itself.
struct LogState {
  std::recursive_mutex mutex;
  std::vector<std::pair<int, Log::Sink>> sinks;
  int nextHandle = 1;
  LogLevel console = LogLevel::Info;
};

LogState& State() {
  static LogState& state = [] () -> LogState& {
    static LogState s;
    if (const char* env = std::getenv("IRONSHIFT_LOG")) {
      if (!std::strcmp(env, "debug")) s.console = LogLevel::Debug;
      else if (!std::strcmp(env, "warning")) s.console = LogLevel::Warning;
      else if (!std::strcmp(env, "error")) s.console = LogLevel::Error;
    }
    return s;
  }();
  return state;
}

}  // namespace

std::string_view LogLevelName(LogLevel level) {
  switch (level) {
    case LogLevel::Debug: return "debug";
    case LogLevel::Info: return "info";
    case LogLevel::Warning: return "warning";
    case LogLevel::Error: return "error";
  }
  return "?";
}

void Log::Write(LogLevel level, std::string_view message) {
  LogState& s = State();
  std::lock_guard<std::recursive_mutex> lock(s.mutex);
  if (level >= s.console) {
    std::fprintf(stderr, "[%.*s] %.*s\n", static_cast<int>(LogLevelName(level).size()),
                 LogLevelName(level).data(), static_cast<int>(message.size()), message.data());
  }
  // A sink may remove itself while being called: walk a copy of the handles.
  if (s.sinks.empty()) return;
  auto sinks = s.sinks;
  for (auto& [handle, sink] : sinks) sink(level, message);
}

int Log::AddSink(Sink sink) {
  LogState& s = State();
  std::lock_guard<std::recursive_mutex> lock(s.mutex);
  s.sinks.emplace_back(s.nextHandle, std::move(sink));
  return s.nextHandle++;
}

void Log::RemoveSink(int handle) {
  std::lock_guard<std::recursive_mutex> lock(State().mutex);
  auto& sinks = State().sinks;
  for (auto it = sinks.begin(); it != sinks.end(); ++it) {
    if (it->first == handle) {
      sinks.erase(it);
      return;
    }
  }
}

void Log::SetConsoleLevel(LogLevel level) {
  std::lock_guard<std::recursive_mutex> lock(State().mutex);
  State().console = level;
}
LogLevel Log::ConsoleLevel() {
  std::lock_guard<std::recursive_mutex> lock(State().mutex);
  return State().console;
}

LogCapture::LogCapture() {
  handle_ = Log::AddSink([this](LogLevel level, std::string_view text) {
    entries_.push_back({level, std::string(text)});
  });
}

LogCapture::~LogCapture() { Log::RemoveSink(handle_); }

bool LogCapture::Contains(std::string_view text) const { return Count(text) > 0; }

int LogCapture::Count(std::string_view text) const {
  std::lock_guard<std::recursive_mutex> lock(State().mutex);  // lines may still come in
  int n = 0;
  for (const auto& e : entries_)
    if (e.text.find(text) != std::string::npos) ++n;
  return n;
}

}  // namespace iron
