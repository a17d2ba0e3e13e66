// kits/adsframework/custom_analytics.h — CustomAnalytics, design events for the game's analytics.
// Events stay on the device: they are appended to the table "analytics_events" of analytics.db,
// a file of their own beside the save (engine/store/event_log.h), by a writer thread, so logging
// never holds up a frame. Nothing else leaves the game; no event carries personal data.
//
// An event name has every space turned into an underscore, is written to the debug log and is
// appended to the table. Any failure of the analytics service is caught and written to the debug
// log as "Analytics: Error in Analytics: " and the message; it never reaches the caller.
// Main thread only.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace iron {
class EventLog;
}

class CustomAnalytics {
 public:
  static constexpr const char* kFileName = "analytics.db";
  static constexpr const char* kTable = "analytics_events";

  // Logs one design event (see the top of this file).
  static void LogDesignEvent(std::string_view eventName);
  // The name as it is sent: spaces turned into underscores.
  static std::string EventName(std::string_view eventName);

  // Where the events go: `dir`/analytics.db. Until it is set, the folder of the open save is
  // used on the first event (no file at all while the save is in memory).
  static void Open(const std::filesystem::path& dir);
  static void Close();  // commits what is queued
  static iron::EventLog& Events();
};
