// The analytics event log: events reach their own table in a real SQLite file, in order; a flood
// is bounded; a file that cannot be used keeps nothing and says so once.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/log.h"
#include "engine/store/event_log.h"
#include "tests/store/test_support.h"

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

// analytics.db as a link is opened as the save would be: the link is moved aside, nothing is
// made at its target outside the data folder, and the events go to a plain file of their own.
TEST_F(EventLogTest, ALinkInTheFilesPlaceIsMovedAsideNeverFollowed) {
  const fs::path outside = dir / "outside";
  fs::create_directories(outside);
  fs::create_directories(dir / "data");
  const fs::path file = dir / "data" / "analytics.db";
  fs::create_symlink(outside / "planted.db", file);
  LogCapture capture;
  EventLog log;
  ASSERT_TRUE(log.Open(file, "events"));
  log.Append("level_start");
  log.Flush();
  log.Close();
  EXPECT_FALSE(fs::exists(fs::symlink_status(outside / "planted.db"))) << "nothing made outside";
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
  EXPECT_EQ(Rows(file, "events"), std::vector<std::string>{"level_start"});
  EXPECT_EQ(test::FilesStartingWith(dir / "data", "analytics.db.damaged-").size(), 1u);
  EXPECT_EQ(capture.Count("symbolic link"), 1);
}

// A batch refused because another program holds the file says why, not "not an error".
TEST_F(EventLogTest, AWriteRefusedMidRunSaysWhy) {
  const fs::path file = dir / "analytics.db";
  EventLog log;
  ASSERT_TRUE(log.Open(file, "events"));
  log.Append("first");
  log.Flush();
  LogCapture capture;
  {
    test::RawDb other(file);
    other.Exec("BEGIN EXCLUSIVE");
    log.Append("second");
    log.Flush();
    other.Exec("ROLLBACK");
  }
  ASSERT_EQ(capture.Count("event log: could not write"), 1);
  EXPECT_TRUE(capture.Contains("database is locked"));
  EXPECT_FALSE(capture.Contains("not an error"));
}

// The events are the player's own: 0600 files in folders made 0700, whatever the umask.
TEST_F(EventLogTest, TheFileIsThePlayersOwn) {
  const fs::path file = dir / "made" / "analytics.db";
  const mode_t umask = ::umask(022);
  EventLog log;
  ASSERT_TRUE(log.Open(file, "events"));
  log.Append("x");
  log.Flush();
  ::umask(umask);
  auto mode = [](const fs::path& p) { return fs::status(p).permissions() & fs::perms::all; };
  EXPECT_EQ(mode(file), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(mode(file.native() + "-wal"), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(mode(dir / "made"), fs::perms::owner_all);
}

// On a disk with less room than the save needs, analytics is not opened: no file, no log and no
// index take what the save's next commits need.
TEST_F(EventLogTest, OnANearlyFullDiskTheLogGivesWayToTheSave) {
  const fs::path data = dir / "data";
  fs::create_directories(data);
  const std::string fails = test::OnASmallDisk(data, "size=4m", [&]() -> std::string {
    LogCapture capture;
    EventLog log;
    std::string out;
    if (log.Open(data / "analytics.db", "events")) out += "opened; ";
    log.Append("x");
    log.Flush();
    log.Close();
    for (const char* name : {"analytics.db", "analytics.db-wal", "analytics.db-shm"})
      if (fs::exists(data / name)) out += std::string(name) + " made; ";
    if (capture.Count("save keeps its room") != 1) out += "not said once; ";
    return out;
  });
  if (fails == "skip") GTEST_SKIP() << "this process may not mount a small disk";
  EXPECT_EQ(fails, "");
}

}  // namespace
}  // namespace iron
