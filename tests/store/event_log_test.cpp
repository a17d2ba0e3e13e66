// The analytics event log: events reach their own table in a real SQLite file, in order; a flood
// is bounded; a file that cannot be used keeps nothing and says so once.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/store/event_log.h"

namespace iron {
namespace {

namespace fs = std::filesystem;

struct EventLogTest : ::testing::Test {
  fs::path dir;
  void SetUp() override {
    char t[] = "/tmp/ironshift-events-XXXXXX";
    dir = mkdtemp(t);
  }
  void TearDown() override { fs::remove_all(dir); }

  // Reads the table straight from the file, past the log.
  std::vector<std::string> Rows(const fs::path& file, const std::string& table) {
    std::vector<std::string> out;
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    const std::string sql = "SELECT name, time FROM " + table + " ORDER BY id";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK)
      while (sqlite3_step(st) == SQLITE_ROW) {
        EXPECT_GT(sqlite3_column_double(st, 1), 1.6e9) << "a time in seconds since the epoch";
        out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
      }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
  }
};

TEST_F(EventLogTest, EventsAreCommittedInOrderAndSurviveReopening) {
  const fs::path file = dir / "sub" / "analytics.db";
  {
    EventLog log;
    ASSERT_TRUE(log.Open(file, "analytics_events"));
    log.Append("main_menu");
    log.Append("level_start3");
    log.Append("it's \"quoted\"; DROP TABLE analytics_events");
  }  // closing commits what is queued
  EventLog again;
  ASSERT_TRUE(again.Open(file, "analytics_events"));
  again.Append("after_restart");
  again.Flush();
  EXPECT_EQ(Rows(file, "analytics_events"),
            (std::vector<std::string>{"main_menu", "level_start3", "it's \"quoted\"; DROP TABLE analytics_events",
                                      "after_restart"}));
}

TEST_F(EventLogTest, AFloodIsBoundedAndLongNamesAreCut) {
  EventLog log;
  ASSERT_TRUE(log.Open(dir / "a.db", "events"));
  log.Append(std::string(10000, 'x'));
  log.Flush();
  EXPECT_EQ(log.ReadAll().at(0).size(), EventLog::kMaxNameBytes);
  // However fast events come, the queue never holds more than its bound.
  for (size_t i = 0; i < EventLog::kMaxQueued * 8; ++i) log.Append("e");
  log.Flush();
  EXPECT_EQ(log.ReadAll().size() + log.dropped(), 1 + EventLog::kMaxQueued * 8);
}

TEST_F(EventLogTest, AnUnusableFileOrTableKeepsNothingAndSaysWhy) {
  std::vector<std::string> warnings;
  const int sink = Log::AddSink([&](LogLevel level, std::string_view line) {
    if (level == LogLevel::Warning) warnings.emplace_back(line);
  });
  fs::create_directories(dir / "a folder");
  struct Case {
    fs::path file;
    const char* table;
    const char* says;
  } cases[] = {{dir / "a folder", "events", "cannot use"},
               {dir / "ok.db", "events; DROP TABLE x", "not a plain identifier"},
               {dir / "ok.db", "", "not a plain identifier"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    warnings.clear();
    EventLog log;
    EXPECT_FALSE(log.Open(c.file, c.table));
    EXPECT_FALSE(log.isOpen());
    log.Append("lost");  // harmless
    log.Flush();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find(c.says), std::string::npos) << warnings[0];
  }
  Log::RemoveSink(sink);
}

}  // namespace
}  // namespace iron
