#include "kits/adsframework/custom_analytics.h"

#include <algorithm>
#include <exception>

#include "engine/core/log.h"
#include "engine/store/event_log.h"
#include "engine/store/store.h"

namespace {
bool triedDefault = false;
}  // namespace

iron::EventLog& CustomAnalytics::Events() {
  static iron::EventLog log;
  return log;
}

std::string CustomAnalytics::EventName(std::string_view eventName) {
  std::string name(eventName);
  std::replace(name.begin(), name.end(), ' ', '_');
  return name;
}

void CustomAnalytics::Open(const std::filesystem::path& dir) {
  triedDefault = true;
  Events().Open(dir / kFileName, kTable);
}

void CustomAnalytics::Close() {
  Events().Close();
  triedDefault = false;
}

void CustomAnalytics::LogDesignEvent(std::string_view eventName) {
  const std::string name = EventName(eventName);
  iron::Log::Info("Analytics: design event ", name);
  try {
    if (!triedDefault) {
      triedDefault = true;
      const std::filesystem::path save = iron::Store::Default().FilePath();
      if (!save.empty()) Events().Open(save.parent_path() / kFileName, kTable);
    }
    Events().Append(name);
  } catch (const std::exception& e) {
    iron::Log::Info("Analytics: Error in Analytics: ", e.what());
  }
}
