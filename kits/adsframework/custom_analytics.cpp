/*
 * Turns event names into their underscore form, writes them to the debug log and appends them to
 * one event log shared by the whole process. Where that log lies is settled by a call to Open or,
 * failing that, by the first event. Two flags remember that the place was settled and whether
 * opening failed; Close resets both, so the next event settles it again.
 */
#include "kits/adsframework/custom_analytics.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "engine/core/log.h"
#include "engine/store/event_log.h"
#include "engine/store/store.h"

namespace {
bool triedDefault = false;
bool openFailed = false;  // the table could not be opened: every event reports it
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
  // Set even when opening fails, so that a later event does not fall back to the save's folder.
  triedDefault = true;
  openFailed = !Events().Open(dir / kFileName, kTable);
}

void CustomAnalytics::Close() {
  Events().Close();
  triedDefault = false;
  openFailed = false;
}

void CustomAnalytics::LogDesignEvent(std::string_view eventName) {
  const std::string name = EventName(eventName);
  iron::Log::Info("Analytics: design event ", name);
  try {
    if (!triedDefault) {
      // Set before the attempt, so the store is asked for its path once and not at every event.
      triedDefault = true;
      // The save's folder; while the save is in memory nothing is kept, which is no failure.
      const std::filesystem::path save = iron::Store::Default().FilePath();
      if (!save.empty()) openFailed = !Events().Open(save.parent_path() / kFileName, kTable);
    }
    // Throwing sends a failed open through the same handler as an exception from Append.
    if (openFailed) throw std::runtime_error("the event table " + std::string(kTable) + " could not be opened");
    Events().Append(name);
  } catch (const std::exception& e) {
    iron::Log::Info("Analytics: Error in Analytics: ", e.what());
  }
}
