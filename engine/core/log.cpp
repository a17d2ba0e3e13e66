#include "engine/core/log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace iron {
namespace {

struct LogState {
  std::vector<std::pair<int, Log::Sink>> sinks;
  int nextHandle = 1;
  LogLevel console = LogLevel::Info;
  bool consoleRead = false;
};

LogState& State() {
  static LogState state;
  if (!state.consoleRead) {
    state.consoleRead = true;
    if (const char* env = std::getenv("IRONSHIFT_LOG")) {
      if (!std::strcmp(env, "debug")) state.console = LogLevel::Debug;
      else if (!std::strcmp(env, "warning")) state.console = LogLevel::Warning;
      else if (!std::strcmp(env, "error")) state.console = LogLevel::Error;
    }
  }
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
  s.sinks.emplace_back(s.nextHandle, std::move(sink));
  return s.nextHandle++;
}

void Log::RemoveSink(int handle) {
  auto& sinks = State().sinks;
  for (auto it = sinks.begin(); it != sinks.end(); ++it) {
    if (it->first == handle) {
      sinks.erase(it);
      return;
    }
  }
}

void Log::SetConsoleLevel(LogLevel level) { State().console = level; }
LogLevel Log::ConsoleLevel() { return State().console; }

LogCapture::LogCapture() {
  handle_ = Log::AddSink([this](LogLevel level, std::string_view text) {
    entries_.push_back({level, std::string(text)});
  });
}

LogCapture::~LogCapture() { Log::RemoveSink(handle_); }

bool LogCapture::Contains(std::string_view text) const { return Count(text) > 0; }

int LogCapture::Count(std::string_view text) const {
  int n = 0;
  for (const auto& e : entries_)
    if (e.text.find(text) != std::string::npos) ++n;
  return n;
}

}  // namespace iron
