// Store behaviour on real SQLite files in temp folders: defaults, round trips, parameter binding,
// damaged and foreign files, unusable folders, the default store and the trace seam.
#include "engine/store/store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <thread>

#include "engine/core/log.h"
#include "tests/store/test_support.h"

namespace iron {
namespace {

using test::FilesStartingWith;
using test::RawDb;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;
using namespace std::string_literals;

// Each comparison adds 0 or 1, so entries at other levels don't count. Tests that demand exactly
// one warning still pass when something is also logged at another level.
int Warnings(const LogCapture& log) {
  int n = 0;
  for (const auto& e : log.entries()) n += e.level == LogLevel::Warning;
  return n;
}

TEST(Store, StartsInMemoryAndANewStoreIsEmpty) {
  Store store;
  EXPECT_EQ(store.backing(), Store::Backing::Memory);
  EXPECT_TRUE(store.FilePath().empty());
  EXPECT_FALSE(store.HasKey("Gold"));
  store.SetInt("Gold", 5);
  EXPECT_EQ(store.GetInt("Gold"), 5);
  // Opening in memory starts from nothing even when the store was in memory already, so the Gold
  // set just above must be gone.
  store.OpenInMemory();
  EXPECT_FALSE(store.HasKey("Gold"));
}

TEST(Store, GetterReturnsTheDefaultAndNeverWritesIt) {
  TempDir dir;
  {
    Store store;
    ASSERT_EQ(store.Open(dir.path()), Store::Backing::File);
    EXPECT_EQ(store.GetInt("level", -1), -1);
    EXPECT_EQ(store.GetFloat("music", 1.0f), 1.0f);
    EXPECT_EQ(store.GetString("name", "none"), "none");
    EXPECT_FALSE(store.HasKey("level"));
    EXPECT_FALSE(store.HasKey("music"));
    EXPECT_FALSE(store.HasKey("name"));
  }
  // The store's block has to end before this query. An open save is held exclusively, and a second
  // connection reading it would throw.
  RawDb raw(dir / "save.db");
  EXPECT_EQ(raw.Scalar("SELECT count(*) FROM kv"), "0");
}

TEST(Store, OpenCreatesTheFolderAndTheSave) {
  TempDir dir;
  const auto nested = dir / "a" / "b" / "ironshift";
  {
    Store store;
    ASSERT_EQ(store.Open(nested), Store::Backing::File);
    EXPECT_EQ(store.FilePath(), nested / "save.db");
    EXPECT_TRUE(std::filesystem::exists(nested / "save.db"));
  }
  RawDb raw(nested / "save.db");
  // The id, the version and the WAL journal mode are all kept in the database file itself, so a
  // plain SQLite connection that sets none of them can read them back.
  EXPECT_EQ(raw.Scalar("PRAGMA application_id"), std::to_string(Store::kApplicationId));
  EXPECT_EQ(raw.Scalar("PRAGMA user_version"), std::to_string(Store::kSchemaVersion));
  EXPECT_EQ(raw.Scalar("PRAGMA journal_mode"), "wal");
}

// Keys chosen to break any SQL built by splicing text; values at the edges of each type.
const std::vector<std::string> kOddKeys = {
    "",
    "Gold",
    "a'b",
    "\"",
    "'; DROP TABLE kv; --",
    "robot0\"); DELETE FROM kv; --",
    "?1",
    "%s",
    ":key",
    "ключ",
    "鍵🚗",
    "with\0nul"s,
    "  spaced  ",
    std::string(300, 'k'),
};

// Writes every odd key bare and with a suffix for each value, counts the rows through SQLite, then
// reads everything back through a new store, so that nothing can be answered from the first
// store's memory.
TEST(Store, IntsFloatsAndStringsRoundTripAcrossReopenUnderOddKeys) {
  TempDir dir;
  const std::vector<std::int32_t> ints = {0, 1, -1, std::numeric_limits<std::int32_t>::min(),
                                          std::numeric_limits<std::int32_t>::max()};
  const std::vector<float> floats = {0.0f,
                                     -0.0f,
                                     0.1f,
                                     1.0f / 3.0f,
                                     std::numeric_limits<float>::denorm_min(),
                                     std::numeric_limits<float>::max(),
                                     std::numeric_limits<float>::infinity(),
                                     -std::numeric_limits<float>::infinity()};
  const std::vector<std::string> strings = {"", "'; DROP TABLE kv; --", "ünïcødé ✓", "a\0b"s,
                                            std::string(100000, 'x')};
  // The kind letter keeps equal indexes of different types apart: "Gold" gives "Gold#i0",
  // "Gold#f0" and "Gold#s0", and the empty key gives "#i0".
  auto key = [](const std::string& base, const char* kind, size_t i) {
    return base + "#" + kind + std::to_string(i);
  };
  {
    Store store;
    ASSERT_EQ(store.Open(dir.path()), Store::Backing::File);
    for (const auto& k : kOddKeys) {
      for (size_t i = 0; i < ints.size(); ++i) store.SetInt(key(k, "i", i), ints[i]);
      for (size_t i = 0; i < floats.size(); ++i) store.SetFloat(key(k, "f", i), floats[i]);
      for (size_t i = 0; i < strings.size(); ++i) store.SetString(key(k, "s", i), strings[i]);
      store.SetInt(k, 42);  // the bare odd key itself
    }
    // NaN is stored apart from the list because it compares unequal even to itself. On reading
    // back, only its being a NaN is asked for.
    store.SetFloat("nan", std::numeric_limits<float>::quiet_NaN());
  }
  {
    RawDb raw(dir / "save.db");
    // 14 odd keys, each with 1 bare set, 5 ints, 8 floats and 5 strings, plus the single "nan"
    // row: 14 * 19 + 1 = 267. A key cut at its NUL byte or run as SQL would change the count.
    EXPECT_EQ(
        raw.Scalar("SELECT count(*) FROM kv"),
        std::to_string(kOddKeys.size() * (1 + ints.size() + floats.size() + strings.size()) + 1))
        << "the table survived every key";
  }
  Store store;
  ASSERT_EQ(store.Open(dir.path()), Store::Backing::File);
  for (const auto& k : kOddKeys) {
    SCOPED_TRACE("key: " + k);
    EXPECT_EQ(store.GetInt(k), 42);
    // The default 7 is not among the stored values, so a lost key can't pass as a match. The same
    // holds for 7.0f and "dflt" below.
    for (size_t i = 0; i < ints.size(); ++i) EXPECT_EQ(store.GetInt(key(k, "i", i), 7), ints[i]);
    for (size_t i = 0; i < floats.size(); ++i) {
      const float got = store.GetFloat(key(k, "f", i), 7.0f);
      // Compares bits because 0.0f == -0.0f is true, so a plain comparison would not notice a lost
      // sign.
      EXPECT_EQ(std::bit_cast<std::uint32_t>(got), std::bit_cast<std::uint32_t>(floats[i])) << i;
    }
    for (size_t i = 0; i < strings.size(); ++i)
      EXPECT_EQ(store.GetString(key(k, "s", i), "dflt"), strings[i]) << i;
  }
  EXPECT_TRUE(std::isnan(store.GetFloat("nan", 1.0f)));
}

// A key holds one value of one type. A getter of another type returns its default instead of
// converting, and a set of another type replaces the old value entirely.
TEST(Store, ASetReplacesTheValueAndTheType) {
  Store store;
  store.SetInt("x", 3);
  EXPECT_EQ(store.GetFloat("x", 2.5f), 2.5f) << "an int read as a float falls back";
  EXPECT_EQ(store.GetString("x", "s"), "s");
  store.SetFloat("x", 0.25f);
  EXPECT_EQ(store.GetFloat("x"), 0.25f);
  EXPECT_EQ(store.GetInt("x", -9), -9);
  store.SetString("x", "three");
  EXPECT_EQ(store.GetString("x"), "three");
  store.SetInt("x", 3);
  EXPECT_EQ(store.GetInt("x"), 3);
}

TEST(Store, AFlushedSetSurvivesAProcessThatNeverCloses) {
  TempDir dir;
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    Store store;
    // The child answers through its exit code, because a gtest failure recorded in a forked copy
    // never reaches the parent's results.
    if (store.Open(dir.path()) != Store::Backing::File) _exit(1);
    store.SetInt("Gold", 100);
    store.SetFloat("music", 0.5f);
    store.SetString("name", "ace");
    // Sets are queued for the writer thread. Without this wait, _exit could end the process with
    // some of them still uncommitted.
    store.Flush();
    _exit(0);  // no destructor, no close, no checkpoint
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  Store store;
  ASSERT_EQ(store.Open(dir.path()), Store::Backing::File);
  EXPECT_EQ(store.GetInt("Gold"), 100);
  EXPECT_EQ(store.GetFloat("music"), 0.5f);
  EXPECT_EQ(store.GetString("name"), "ace");
}

// Uses the size of the write-ahead log as a measure of commits: a commit that changes a page
// appends to the log, so an unchanged size after 100 equal sets means nothing was written.
TEST(Store, SettingTheValueAlreadyStoredCommitsNothing) {
  TempDir dir;
  Store store;
  ASSERT_EQ(store.Open(dir.path()), Store::Backing::File);
  store.SetFloat("music", 0.5f);
  // The first set must be in the log before its size is taken, otherwise the writer could append
  // it later and the comparison would blame the repeated sets.
  store.Flush();
  const auto wal = dir / "save.db-wal";
  const auto before = std::filesystem::file_size(wal);
  for (int frame = 0; frame < 100; ++frame) store.SetFloat("music", 0.5f);  // the slider, held
  store.Flush();
  EXPECT_EQ(std::filesystem::file_size(wal), before);
  store.SetFloat("music", 0.25f);
  store.Flush();
  EXPECT_GT(std::filesystem::file_size(wal), before);
  EXPECT_EQ(store.GetFloat("music"), 0.25f);
}

TEST(Store, CheckpointCopiesTheLogIntoTheSaveAndTheLogIsReused) {
  TempDir dir;
  Store store;
  ASSERT_EQ(store.Open(dir.path()), Store::Backing::File);
  for (int i = 0; i < 200; ++i) store.SetInt("counter", i);
  store.Flush();
  const auto wal = dir / "save.db-wal";
  const auto grown = std::filesystem::file_size(wal);
  // A log frame is a page plus a 24-byte header, so 200 commits of at least one 4096-byte page
  // take 824,000 bytes or more, above the 819,200 asked for here. Merging the sets into fewer
  // commits would also make this fail.
  EXPECT_GT(grown, 200u * 4096) << "no automatic checkpoint may have run";
  EXPECT_TRUE(store.Checkpoint());

  // The main file alone now holds the values.
  TempDir copy;
  // Only the main file is copied, without its log, so the query below can see just what the
  // checkpoint moved. The original can't be queried here, since the open store holds it
  // exclusively.
  std::filesystem::copy_file(dir / "save.db", copy / "save.db");
  {
    RawDb raw(copy / "save.db");
    EXPECT_EQ(raw.Scalar("SELECT value FROM kv WHERE key = 'counter'"), "199");
  }
  // Half as many sets as before, so they fit in the space the log already takes. The size stays
  // equal only if writing restarts at the beginning: appending would make the file longer.
  for (int i = 0; i < 100; ++i) store.SetInt("counter", 1000 + i);
  store.Flush();
  EXPECT_EQ(std::filesystem::file_size(wal), grown)
      << "later sets overwrite the log from its start";
  // Lets go of the file, so that the value below (1000 + 99 = 1099) has to come from disk when the
  // same store opens the folder again.
  store.OpenInMemory();
  ASSERT_EQ(store.Open(dir.path()), Store::Backing::File);
  EXPECT_EQ(store.GetInt("counter"), 1099);
}

// The checkpoint a scene load asks for runs on the writer thread, in queue order: the sets before
// it reach the main file, the sets after it go into the reused log, and nothing is lost.
TEST(Store, ARequestedCheckpointRunsInQueueOrderOnTheWriter) {
  TempDir dir;
  Store store;
  ASSERT_EQ(store.Open(dir.path()), Store::Backing::File);
  for (int i = 0; i < 200; ++i) store.SetInt("before", i);
  store.RequestCheckpoint();
  store.SetInt("after", 7);
  // Waits until the writer has passed the requested checkpoint as well as the set behind it.
  // Without this the copy below would race the writer.
  store.Flush();
  TempDir copy;
  std::filesystem::copy_file(dir / "save.db", copy / "save.db");
  {
    RawDb raw(copy / "save.db");
    EXPECT_EQ(raw.Scalar("SELECT value FROM kv WHERE key = 'before'"), "199");
    // The set of "after" is committed by now, but only in the log, which was not copied. A count
    // of 1 would mean that the checkpoint ran later than its place in the queue.
    EXPECT_EQ(raw.Scalar("SELECT count(*) FROM kv WHERE key = 'after'"), "0")
        << "a set after the request stays in the log until the next checkpoint";
  }
  const auto wal = dir / "save.db-wal";
  const auto size = std::filesystem::file_size(wal);
  for (int i = 0; i < 100; ++i) store.SetInt("before", 1000 + i);
  store.RequestCheckpoint();
  store.Flush();
  EXPECT_LE(std::filesystem::file_size(wal), size) << "the log is reused from its start";
  store.Close();
  ASSERT_EQ(store.Open(dir.path()), Store::Backing::File);
  EXPECT_EQ(store.GetInt("before"), 1099);
  EXPECT_EQ(store.GetInt("after"), 7);
  // An in-memory store has nothing to copy.
  Store memory;
  memory.RequestCheckpoint();
  memory.SetInt("x", 1);
  EXPECT_EQ(memory.GetInt("x"), 1);
}

// ---- Damaged and foreign files --------------------------------------------------------------

struct DamageCase {
  // Becomes the last part of the test's name, so it has to be unique and made of characters gtest
  // allows there.
  const char* name;
  // Must leave a file that is not empty at the given path, with no connection still open on it,
  // since the test reads its bytes next and then opens a store on it.
  void (*make)(const std::filesystem::path& file);
};

void MakeRandomBytes(const std::filesystem::path& file) {
  // The fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 rng(1234);
  std::string bytes(8192, '\0');
  for (auto& c : bytes) c = static_cast<char>(rng());
  WriteBytes(file, bytes);
}

void MakeTruncatedSave(const std::filesystem::path& file) {
  {
    Store store;
    store.Open(file.parent_path());
    for (int i = 0; i < 2000; ++i)
      store.SetString("key" + std::to_string(i), std::string(100, 'v'));
    // Moves the rows from the log into the main file. They have to be there before the cut, so
    // that halving the file removes pages that hold data.
    store.Checkpoint();
  }
  std::filesystem::resize_file(file, std::filesystem::file_size(file) / 2);
}

void MakeTruncatedHeader(const std::filesystem::path& file) {
  {
    Store store;
    store.Open(file.parent_path());
    store.SetInt("Gold", 5);
    store.Checkpoint();
  }
  // The SQLite file header is 100 bytes long, so 50 bytes leave its opening signature in place but
  // not the whole header.
  std::filesystem::resize_file(file, 50);
}

void MakeForeignSqlite(const std::filesystem::path& file) {
  RawDb raw(file);
  raw.Exec(
      "CREATE TABLE photos (id INTEGER PRIMARY KEY, data BLOB); INSERT INTO photos VALUES (1, "
      "x'00ff')");
}

void MakeForeignKvTable(const std::filesystem::path& file) {
  // Looks like ours (same table) but was never stamped with our application id.
  RawDb raw(file);
  // The test later expects no "Gold" key, so a store that took over this table because its name
  // fits would be caught by the 99999.
  raw.Exec(
      "CREATE TABLE kv (key TEXT PRIMARY KEY, type TEXT, value); INSERT INTO kv VALUES ('Gold', "
      "'int', 99999)");
}

void MakeStampedWithoutItsTable(const std::filesystem::path& file) {
  RawDb raw(file);
  // Carries the right id and version but no kv table, which shows that a matching stamp alone does
  // not make a file a save. The id is cast because SQLite keeps it as a signed 32-bit number.
  raw.Exec("CREATE TABLE other (x); PRAGMA application_id = " +
           std::to_string(static_cast<std::int32_t>(Store::kApplicationId)) +
           "; PRAGMA user_version = " + std::to_string(Store::kSchemaVersion));
}

void MakeForeignSqliteWithLog(const std::filesystem::path& file) {
  RawDb raw(file);
  raw.Exec(
      "PRAGMA journal_mode = WAL; CREATE TABLE photos (id INTEGER PRIMARY KEY, data BLOB);"
      "INSERT INTO photos VALUES (1, x'00ff')");
  // SQLite normally copies the log into the database and deletes it when the last connection
  // closes. The flag has to be set before raw is destroyed, so that the test finds a log which
  // must travel with the file.
  sqlite3_db_config(raw.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);  // leave the log
}

void MakeNewerSchema(const std::filesystem::path& file) {
  {
    Store store;
    store.Open(file.parent_path());
    store.SetInt("Gold", 7);
  }
  // Opened only after the store's block has closed the save, which is held exclusively until then.
  // The Gold of 7 stays in the file and must not show up in the fresh store.
  RawDb raw(file);
  raw.Exec("PRAGMA user_version = 99");
}

void MakeCorruptPage(const std::filesystem::path& file) {
  {
    Store store;
    store.Open(file.parent_path());
    for (int i = 0; i < 500; ++i) store.SetString("key" + std::to_string(i), std::string(200, 'v'));
    store.Checkpoint();
  }
  std::string bytes = ReadBytes(file);
  // Overwrites bytes 8192 to 8791, the start of the third 4096-byte block. The file header stays
  // intact, so the damage can't be seen from the first page alone. The size check keeps the loop
  // inside a shorter file.
  for (size_t i = 4096 * 2; i < 4096 * 2 + 600 && i < bytes.size(); ++i) bytes[i] = '\x5a';
  WriteBytes(file, bytes);
}

class DamagedSave : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedSave, IsMovedAsideByteIdenticalWithOneWarningAndTheStoreStartsFromDefaults) {
  TempDir dir;
  const auto file = dir / "save.db";
  GetParam().make(file);
  // The bytes are taken before the store opens, as the file will have been renamed and a fresh
  // save made in its place by the time they are compared.
  const std::string before = ReadBytes(file);
  ASSERT_FALSE(before.empty());
  const auto wal = dir / "save.db-wal";
  const bool hadLog = std::filesystem::exists(wal);
  const std::string logBefore = hadLog ? ReadBytes(wal) : "";

  LogCapture log;
  Store store;
  ASSERT_EQ(store.Open(dir.path()), Store::Backing::File);

  auto moved = FilesStartingWith(dir.path(), "save.db.damaged-");
  // A name sorts before longer names that begin with it, so moved[0] is the database itself,
  // followed by its "-shm" and "-wal" companions if they were moved too.
  std::sort(moved.begin(), moved.end());
  ASSERT_GE(moved.size(), 1u);
  EXPECT_EQ(ReadBytes(moved[0]), before) << "the damaged file must be kept as it was";
  const auto movedLog = moved[0].native() + "-wal";
  // A log must be there if one existed before, or if anything besides the database was moved. When
  // moved holds a single file, that file is the database and no log may exist.
  EXPECT_EQ(std::filesystem::exists(movedLog), hadLog || moved.size() > 1);
  // Its log goes along untouched (SQLite may have made an empty one while looking at the file).
  if (std::filesystem::exists(movedLog)) {
    // Without an earlier log, logBefore is the empty string, so a log that SQLite created while
    // probing has to be empty too.
    EXPECT_EQ(ReadBytes(movedLog), logBefore);
  }
  for (const auto& p : moved)
    EXPECT_TRUE(p == moved[0] || p.native() == movedLog || p.native() == moved[0].native() + "-shm")
        << p;
  EXPECT_EQ(Warnings(log), 1);
  EXPECT_EQ(log.Count(moved[0].native()), 1) << "the warning names where the file went";
  for (const auto& e : log.entries()) EXPECT_EQ(e.text.find('\n'), std::string::npos) << e.text;
  // save.db.damaged-YYYYMMDD-HHMMSS
  const std::string stamp =
      moved[0].filename().native().substr(std::string("save.db.damaged-").size());
  // Eight date digits, a dash and six time digits make 15 characters, which puts the dash at index
  // 8.
  ASSERT_EQ(stamp.size(), 15u) << stamp;
  EXPECT_EQ(stamp[8], '-');

  EXPECT_FALSE(store.HasKey("Gold"));
  EXPECT_EQ(store.GetInt("Gold", 0), 0);
  store.SetInt("Gold", 12);
  // Lets go of the fresh save, which commits Gold, so the reopening below proves that the
  // replacement file is usable and raises no second warning.
  store.OpenInMemory();
  LogCapture quiet;
  ASSERT_EQ(store.Open(dir.path()), Store::Backing::File);
  EXPECT_EQ(store.GetInt("Gold"), 12) << "the fresh save works";
  EXPECT_EQ(Warnings(quiet), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, DamagedSave,
    ::testing::Values(DamageCase{"RandomBytes", MakeRandomBytes},
                      DamageCase{"TruncatedSave", MakeTruncatedSave},
                      DamageCase{"TruncatedHeader", MakeTruncatedHeader},
                      DamageCase{"CorruptPage", MakeCorruptPage},
                      DamageCase{"ForeignSqlite", MakeForeignSqlite},
                      DamageCase{"ForeignKvTable", MakeForeignKvTable},
                      DamageCase{"ForeignSqliteWithLog", MakeForeignSqliteWithLog},
                      DamageCase{"StampedWithoutItsTable", MakeStampedWithoutItsTable},
                      DamageCase{"NewerSchema", MakeNewerSchema}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Store, ADamagedSaveTakesItsLogAlongAndNeverOverwritesAnEarlierOne) {
  TempDir dir;
  const auto file = dir / "save.db";
  MakeRandomBytes(file);
  WriteBytes(dir / "save.db-wal", "log bytes");
  Store store;
  ASSERT_EQ(store.Open(dir.path()), Store::Backing::File);
  // Closes the fresh save, so that the next line can overwrite it with random bytes and give the
  // store a second damaged file to move.
  store.OpenInMemory();
  // A second damaged save within the same second gets its own name.
  MakeRandomBytes(file);
  ASSERT_EQ(store.Open(dir.path()), Store::Backing::File);

  auto moved = FilesStartingWith(dir.path(), "save.db.damaged-");
  std::sort(moved.begin(), moved.end());
  std::vector<std::string> mains, wals;
  for (const auto& p : moved) {
    const auto& n = p.native();
    (n.ends_with("-wal") ? wals : mains).push_back(n);
  }
  EXPECT_EQ(mains.size(), 2u);
  // Exactly one log is expected: the one planted at the start. The fresh save must have left none
  // behind when it was closed, or the second move would have brought another.
  ASSERT_EQ(wals.size(), 1u);
  EXPECT_EQ(ReadBytes(wals[0]), "log bytes");
  // Both possible names of the second save, a later stamp or the same stamp with something added,
  // sort after the first, so mains[0] is the save that had the planted log.
  EXPECT_EQ(wals[0], mains[0] + "-wal") << "the log keeps its save's name";
}

TEST(Store, ALogWithoutItsSaveIsSetAsideNotDeleted) {
  TempDir dir;
  WriteBytes(dir / "save.db-wal", "orphaned log");
  LogCapture log;
  Store store;
  ASSERT_EQ(store.Open(dir.path()), Store::Backing::File);
  // A log with no save gets a prefix of its own, "orphan-" instead of "damaged-". Left in place,
  // it would lie beside the new save under the name SQLite uses for that save's log.
  const auto moved = FilesStartingWith(dir.path(), "save.db.orphan-");
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(ReadBytes(moved[0]), "orphaned log");
  EXPECT_EQ(Warnings(log), 1);
}

// ---- Unusable folders -----------------------------------------------------------------------

// Tests run as root, for whom chmod does not make a folder unwritable: use paths that cannot
// exist (below a regular file) or cannot be created (under /proc).
TEST(Store, AnUnwritableFolderKeepsTheStoreInMemoryWithOneWarning) {
  TempDir dir;
  WriteBytes(dir / "somefile", "x");
  for (const auto& bad :
       {dir / "somefile" / "sub", std::filesystem::path("/proc/ironshift-test/data")}) {
    SCOPED_TRACE(bad.native());
    LogCapture log;
    Store store;
    EXPECT_EQ(store.Open(bad), Store::Backing::Memory);
    EXPECT_EQ(Warnings(log), 1);
    EXPECT_TRUE(log.Contains("memory"));
    EXPECT_TRUE(log.Contains(bad.native()));
    store.SetInt("Gold", 3);
    EXPECT_EQ(store.GetInt("Gold"), 3) << "the game goes on in memory";
    EXPECT_EQ(Warnings(log), 1) << "said once, not on every write";
  }
  EXPECT_EQ(ReadBytes(dir / "somefile"), "x");
}

TEST(Store, ASaveLockedByAnotherProcessIsLeftUntouched) {
  TempDir dir;
  {
    Store store;
    store.Open(dir.path());
    store.SetInt("Gold", 77);
  }
  const std::string before = ReadBytes(dir / "save.db");
  {
    RawDb other(dir / "save.db");
    // In WAL mode BEGIN EXCLUSIVE by itself still lets others read. The exclusive locking mode is
    // what keeps the store from reading the file at all.
    other.Exec("PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE");
    LogCapture log;
    Store store;
    EXPECT_EQ(store.Open(dir.path()), Store::Backing::Memory);
    EXPECT_EQ(Warnings(log), 1);
    // A lock is not damage: a save that is merely busy must stay under its own name, so that the
    // other program and the next start still find it.
    EXPECT_TRUE(FilesStartingWith(dir.path(), "save.db.damaged-").empty());
    other.Exec("COMMIT");
  }
  EXPECT_EQ(ReadBytes(dir / "save.db"), before);
  Store store;
  ASSERT_EQ(store.Open(dir.path()), Store::Backing::File);
  EXPECT_EQ(store.GetInt("Gold"), 77);
}

// ---- Saves that may not be written, saves that are not plain files -----------------------------

// What a store opened on `dir` must do when it may not write there; failures as text, "" if none.
std::string ReadOnlySaveFailures(const std::filesystem::path& dir, const std::string& before) {
  // Failures are collected as text and not reported through gtest, because this may run in a child
  // process whose gtest results the parent never sees.
  std::string fails;
  LogCapture log;
  Store store;
  if (store.Open(dir) != Store::Backing::Memory) fails += "not in memory; ";
  // The values still come from the save although the backing is Memory: the file was read once,
  // and only later changes stay out of it.
  if (store.GetInt("Gold") != 77) fails += "Gold " + std::to_string(store.GetInt("Gold")) + ", not 77; ";
  if (store.GetString("name") != "Ada") fails += "name '" + store.GetString("name") + "'; ";
  store.SetInt("Gold", 5);
  if (store.GetInt("Gold") != 5) fails += "a change is not kept in memory; ";
  if (Warnings(log) != 1) fails += std::to_string(Warnings(log)) + " warnings; ";
  if (!log.Contains("cannot be written")) fails += "no warning says why; ";
  store.Close();
  if (ReadBytes(dir / "save.db") != before) fails += "the save changed; ";
  return fails;
}

// Runs ReadOnlySaveFailures where this process may not write `dir` (nor the save, unless
// `saveWritable`). Root writes anything, so as root the check runs in a child that gave root up.
std::string OnAReadOnlyFolder(const TempDir& dir, const std::string& before, bool dirWritable, bool saveWritable) {
  namespace fs = std::filesystem;
  const auto save = dir / "save.db";
  if (geteuid() != 0) {
    // The process owns these files, so the owner bits are what stop it: 0444 blocks writing the
    // save, and 0555 blocks creating a log beside it.
    fs::permissions(save, saveWritable ? fs::perms(0644) : fs::perms(0444));
    fs::permissions(dir.path(), dirWritable ? fs::perms(0755) : fs::perms(0555));
    std::string fails = ReadOnlySaveFailures(dir.path(), before);
    // Write permission has to come back before returning: the caller opens the save for writing
    // next, and the temp folder has to be removable.
    fs::permissions(dir.path(), fs::perms(0755));
    fs::permissions(save, fs::perms(0644));
    return fails;
  }
  // The files belong to root and the child runs as another user, so here the last octal digit
  // decides: 0666 and 0777 let it write, 0644 and 0755 do not.
  fs::permissions(save, saveWritable ? fs::perms(0666) : fs::perms(0644));
  fs::permissions(dir.path(), dirWritable ? fs::perms(0777) : fs::perms(0755));
  return test::InAChild([&]() -> std::string {
    // The group has to go first. Once the user id is given up, the process no longer has the right
    // to change its group.
    if (setgid(65534) != 0 || setuid(65534) != 0) return "cannot give up root; ";
    return ReadOnlySaveFailures(dir.path(), before);
  });
}

TEST(Store, ASaveThatMayNotBeWrittenIsReadAndChangesStayInMemoryWithOneWarning) {
  // Folder and save permissions are tried separately because writing needs both: in WAL mode
  // SQLite creates its log beside the save, so a writable save in a read-only folder still can't
  // be changed.
  struct Case {
    const char* name;
    bool dirWritable, saveWritable;
  } cases[] = {{"read-only folder and save", false, false},
               {"read-only folder, writable save", false, true},
               {"read-only save in a writable folder", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    {
      Store store;
      ASSERT_EQ(store.Open(dir.path()), Store::Backing::File);
      store.SetInt("Gold", 77);
      store.SetString("name", "Ada");
    }
    const std::string before = ReadBytes(dir / "save.db");
    EXPECT_EQ(OnAReadOnlyFolder(dir, before, c.dirWritable, c.saveWritable), "");
    Store again;
    ASSERT_EQ(again.Open(dir.path()), Store::Backing::File);
    EXPECT_EQ(again.GetInt("Gold"), 77) << "the save on disk is as it was";
  }
}

TEST(Store, ASaveThatIsAFolderOrALinkIsSetAsideNeverFollowed) {
  namespace fs = std::filesystem;
  TempDir outside;
  {
    Store store;
    store.Open(outside.path());
    // A valid save with a recognisable value. If a store followed the link, it would find Gold
    // here and the HasKey check below would fail.
    store.SetInt("Gold", 9);
  }
  const std::string outsideBefore = ReadBytes(outside / "save.db");
  // The link to nowhere is a case of its own because a check that follows links reports it as
  // absent, although the name is taken.
  struct Case {
    const char* name;
    const char* warning;
    std::function<void(const fs::path& save)> make;
  } cases[] = {
      {"a folder", "is a folder", [](const fs::path& save) {
         fs::create_directory(save);
         WriteBytes(save / "inside", "kept");
       }},
      {"a link out of the data folder", "symbolic link",
       [&](const fs::path& save) { fs::create_symlink(outside / "save.db", save); }},
      {"a link to nowhere", "symbolic link",
       [](const fs::path& save) { fs::create_symlink("/nonexistent/ironshift/save.db", save); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    c.make(dir / "save.db");
    LogCapture log;
    Store store;
    ASSERT_EQ(store.Open(dir.path()), Store::Backing::File);
    EXPECT_EQ(Warnings(log), 1);
    EXPECT_TRUE(log.Contains(c.warning));
    EXPECT_FALSE(store.HasKey("Gold")) << "starts from defaults, not from what a link points at";
    store.SetInt("Gold", 1);
    store.Close();
    // symlink_status looks at the name itself. The plain status would follow a link left in place
    // and report its target as a regular file.
    EXPECT_EQ(fs::symlink_status(dir / "save.db").type(), fs::file_type::regular);
    const auto moved = FilesStartingWith(dir.path(), "save.db.damaged-");
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_TRUE(log.Contains(moved[0].native()));
    // What was moved must be the link itself, still readable as one, or the folder with its
    // contents, not a copy of what a link points at.
    if (fs::is_symlink(fs::symlink_status(moved[0]))) EXPECT_NE(fs::read_symlink(moved[0]), "");
    else EXPECT_EQ(ReadBytes(moved[0] / "inside"), "kept");
  }
  EXPECT_EQ(ReadBytes(outside / "save.db"), outsideBefore) << "a link's target is never written";
}

// ---- Data folder, default store, trace seam -------------------------------------------------

class EnvGuard {
 public:
  explicit EnvGuard(const char* name) : name_(name) {
    // Copies the text, since the pointer from getenv may stop being valid once the variable is
    // changed. A variable that was not set leaves old_ empty, which differs from one set to "".
    if (const char* v = std::getenv(name)) old_ = v;
  }
  ~EnvGuard() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive the guard. String literals do.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(Store, DataFolderFollowsXdgThenHomeAndAnExplicitFolderWins) {
  // Declared before the first setenv, so both variables are put back when the test ends, even if a
  // check fails.
  EnvGuard xdg("XDG_DATA_HOME"), home("HOME");
  setenv("HOME", "/home/player", 1);
  setenv("XDG_DATA_HOME", "/xdg/data", 1);
  EXPECT_EQ(Store::DefaultDataDir(), "/xdg/data/ironshift");
  // A relative path counts as if the variable were not set, so the folder under HOME is used,
  // exactly as after the unsetenv below.
  setenv("XDG_DATA_HOME", "relative/is/ignored", 1);
  EXPECT_EQ(Store::DefaultDataDir(), "/home/player/.local/share/ironshift");
  unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(Store::DefaultDataDir(), "/home/player/.local/share/ironshift");
  EXPECT_EQ(Store::ResolveDataDir("/tmp/given"), "/tmp/given");
  EXPECT_EQ(Store::ResolveDataDir({}), "/home/player/.local/share/ironshift");
}

TEST(Store, TheDefaultStoreIsInMemoryUntilOpenedAndCanBeOpenedOnATempFolder) {
  Store& store = Store::Default();
  EXPECT_EQ(&store, &Store::Default());
  // Default() hands out one shared object for the whole process, so another test may have left it
  // open. Closing it makes the starting state certain.
  store.Close();
  EXPECT_EQ(store.backing(), Store::Backing::Memory);
  TempDir dir;
  ASSERT_EQ(store.Open(dir.path()), Store::Backing::File);
  store.SetInt("Gold", 9);
  EXPECT_THROW(RawDb(dir / "save.db").Scalar("SELECT 1 FROM kv"), std::runtime_error)
      << "the open save is held exclusively";
  store.Close();
  EXPECT_EQ(store.backing(), Store::Backing::Memory);
  EXPECT_FALSE(store.HasKey("Gold")) << "closing forgets the file's values";
  RawDb raw(dir / "save.db");
  EXPECT_EQ(raw.Scalar("SELECT value FROM kv WHERE key = 'Gold'"), "9");
}

TEST(Store, TheObserverSeesEveryStoredValue) {
  Store store;
  std::vector<std::pair<std::string, Store::Value>> seen;
  // The key arrives as a view. Building the pair copies it into a string of its own, so it can be
  // checked after the call is over.
  store.SetObserver([&](std::string_view k, const Store::Value& v) { seen.emplace_back(k, v); });
  store.SetInt("Gold", 5);
  store.SetFloat("music", 0.5f);
  store.SetString("name", "ace");
  store.GetInt("Gold");
  // Three sets and one read give three entries: reading a value does not call the observer.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].first, "Gold");
  EXPECT_EQ(std::get<std::int32_t>(seen[0].second), 5);
  EXPECT_EQ(std::get<float>(seen[1].second), 0.5f);
  EXPECT_EQ(std::get<std::string>(seen[2].second), "ace");
}


// ---- Write-behind: sets are committed by the store's writer thread ----------------------------

TEST(Store, ASetIsReadAtOnceWhileTheWriterIsStillBehind) {
  TempDir dir;
  Store store;
  ASSERT_EQ(store.Open(dir.path()), Store::Backing::File);
  // A burst far beyond what the writer commits in the time it takes, so most reads below are of
  // values still queued (and the ring fills and wraps).
  for (int i = 0; i < 5000; ++i) {
    // The 300 keys come round again every 300 steps, so from i = 300 on each set replaces an
    // earlier value, which may still be waiting in the queue.
    const std::string key = "k" + std::to_string(i % 300);
    switch (i % 3) {
      case 0:
        store.SetInt(key, i);
        ASSERT_EQ(store.GetInt(key, -1), i);
        ASSERT_EQ(store.GetFloat(key, -1.0f), -1.0f) << "the old type is gone at once";
        break;
      case 1:
        store.SetFloat(key, static_cast<float>(i) + 0.5f);
        ASSERT_EQ(store.GetFloat(key), static_cast<float>(i) + 0.5f);
        ASSERT_EQ(store.GetInt(key, -1), -1);
        break;
      case 2:
        store.SetString(key, std::string(static_cast<size_t>(i % 40), 'v') + std::to_string(i));
        ASSERT_EQ(store.GetString(key), std::string(static_cast<size_t>(i % 40), 'v') + std::to_string(i));
        ASSERT_EQ(store.GetInt(key, -1), -1);
        break;
    }
    ASSERT_TRUE(store.HasKey(key));
  }
  // The same values come back from the file once it is closed and reopened.
  store.Close();
  ASSERT_EQ(store.Open(dir.path()), Store::Backing::File);
  EXPECT_EQ(store.GetInt("k0", -1), 4800);            // 4800 % 300 == 0, 4800 % 3 == 0
  EXPECT_EQ(store.GetFloat("k1", -1.0f), 4801.5f);    // the last set of k1 was i = 4801 (a float)
  // 4802 % 3 is 2, so the last set of k2 was a string: 4802 % 40 = 2 letters and then the number,
  // "vv4802".
  EXPECT_EQ(store.GetString("k2"), std::string(4802 % 40, 'v') + "4802");
}

TEST(Store, ManySetsOfOneKeyEndWithTheNewestCommitted) {
  TempDir dir;
  {
    Store store;
    ASSERT_EQ(store.Open(dir.path()), Store::Backing::File);
    for (int i = 0; i < 20000; ++i) {
      store.SetInt("Gold", i);
      store.SetString("name", std::to_string(i));
    }
    store.SetFloat("Gold", 2.5f);  // the last set changes the type as well
  }
  RawDb raw(dir / "save.db");
  // The type word and the value are read as one text, so a row whose value was replaced but whose
  // type was not would show up here.
  EXPECT_EQ(raw.Scalar("SELECT type || ':' || value FROM kv WHERE key = 'Gold'"), "float:2.5");
  EXPECT_EQ(raw.Scalar("SELECT type || ':' || value FROM kv WHERE key = 'name'"), "string:19999");
  EXPECT_EQ(raw.Scalar("SELECT count(*) FROM kv"), "2");
}

// Every way the game lets go of a save must first commit every set still queued, and leave the
// writer stopped: run in a child that leaves with _exit (no destructors) right after it.
struct LetGoCase {
  const char* name;
  // A plain function pointer, so the lambdas given for it can't capture anything. One case
  // destroys the store, so the caller must not touch it after this call. Only the case that opens
  // another folder uses otherDir.
  void (*letGo)(Store& store, const std::filesystem::path& otherDir);
};

class LettingGo : public ::testing::TestWithParam<LetGoCase> {};

TEST_P(LettingGo, CommitsEveryQueuedSetFirst) {
  TempDir dir, other;
  constexpr int kSets = 3000, kKeys = 50;
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    auto* store = new Store;  // never deleted unless the case itself does it
    if (store->Open(dir.path()) != Store::Backing::File) _exit(1);
    for (int i = 0; i < kSets; ++i) store->SetInt("k" + std::to_string(i % kKeys), i);
    store->SetString("last", "done");
    GetParam().letGo(*store, other.path());
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  // Some ways of letting go never close the save, so committed values may still be in the log the
  // dead child left. SQLite picks that log up when this connection reads.
  RawDb raw(dir / "save.db");
  ASSERT_EQ(raw.Scalar("PRAGMA integrity_check"), "ok");
  EXPECT_EQ(raw.Scalar("SELECT value FROM kv WHERE key = 'last'"), "done");
  EXPECT_EQ(raw.Scalar("SELECT count(*) FROM kv"), std::to_string(kKeys + 1));
  // The last 50 of the 3000 sets decide the values: k0 ends at 2950 and k49 at 2999. One lost set
  // at the end of the queue would leave an older number, 50 lower.
  for (int k = 0; k < kKeys; ++k)
    EXPECT_EQ(raw.Scalar("SELECT value FROM kv WHERE key = 'k" + std::to_string(k) + "'"),
              std::to_string(kSets - kKeys + k))
        << "key k" << k;
}

INSTANTIATE_TEST_SUITE_P(
    Ways, LettingGo,
    ::testing::Values(
        LetGoCase{"Flush", [](Store& s, const std::filesystem::path&) { s.Flush(); }},
        LetGoCase{"Checkpoint",
                  [](Store& s, const std::filesystem::path&) { ASSERT_TRUE(s.Checkpoint()); }},
        LetGoCase{"Close", [](Store& s, const std::filesystem::path&) { s.Close(); }},
        LetGoCase{"OpenInMemory", [](Store& s, const std::filesystem::path&) { s.OpenInMemory(); }},
        LetGoCase{"OpenAnotherFolder",
                  [](Store& s, const std::filesystem::path& other) {
                    // An exit code other than 0 is how the child reports failure. The parent
                    // prints the wait status, which tells the steps apart.
                    if (s.Open(other) != Store::Backing::File) _exit(2);
                    if (s.HasKey("last")) _exit(3);  // the other folder starts empty
                  }},
        LetGoCase{"Destructor", [](Store& s, const std::filesystem::path&) { delete &s; }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Store, TheObserverFiresOnTheCallersThreadAsTheSetIsMade) {
  TempDir dir;
  Store store;
  ASSERT_EQ(store.Open(dir.path()), Store::Backing::File);
  int calls = 0;
  const auto caller = std::this_thread::get_id();
  std::thread::id seenOn;
  store.SetObserver([&](std::string_view, const Store::Value& v) {
    ++calls;
    seenOn = std::this_thread::get_id();
    // Reading from inside the hook requires that the new value is already in place and that the
    // store can be entered again during the call.
    EXPECT_EQ(store.GetInt("Gold", -1), std::get<std::int32_t>(v)) << "readable from the hook";
  });
  for (int i = 0; i < 100; ++i) {
    // An empty id equals no running thread, so each round proves its own call and can't pass on
    // the id left by the round before.
    seenOn = {};
    store.SetInt("Gold", i);
    ASSERT_EQ(seenOn, caller) << "set " << i;
  }
  store.SetInt("Gold", 99);  // unchanged: nothing committed, still observed
  // 100 sets in the loop and the repeated 99 make 101 calls: the observer counts sets, not
  // commits.
  EXPECT_EQ(calls, 101);
}

// A disk so full that not even an empty file can be made (so SQLite cannot make the save's log)
// leaves the save as it was; it is read, so the player keeps the gold and the consent, and the
// changes of the run stay in memory with one warning.
TEST(Store, ASaveOnADiskTooFullToWriteIsStillRead) {
  TempDir dir;
  const std::string fails = test::OnASmallDisk(dir.path(), "size=1m,nr_inodes=16", [&]() -> std::string {
    {
      Store store;
      if (store.Open(dir.path()) != Store::Backing::File) return "the first open failed";
      store.SetInt("Gold", 77);
      store.SetInt("ConsentAd", 1);
    }
    const std::string before = ReadBytes(dir / "save.db");
    // Filled only after the first store has closed and the save's bytes have been read, so what is
    // tested is opening a complete save with no room for a log.
    test::FillDisk(dir.path());
    LogCapture log;
    Store store;
    store.Open(dir.path());
    std::string out;
    if (store.GetInt("Gold") != 77) out += "gold " + std::to_string(store.GetInt("Gold")) + "; ";
    if (store.GetInt("ConsentAd") != 1) out += "no consent; ";
    store.SetInt("Gold", 5);
    // Must return although nothing can be written. A flush that waited for a successful commit
    // would hang the game here.
    store.Flush();
    if (store.GetInt("Gold") != 5) out += "a set is not read back; ";
    if (Warnings(log) != 1) out += std::to_string(Warnings(log)) + " warnings; ";
    store.Close();
    if (ReadBytes(dir / "save.db") != before) out += "the save changed; ";
    return out;
  });
  if (fails == "skip") GTEST_SKIP() << "this process may not mount a small disk";
  EXPECT_EQ(fails, "");
}

// The save is the player's own whatever the umask: the folders made for it 0700, the save and its
// log 0600; a save left at 0644 by an earlier build is made 0600.
TEST(Store, TheSaveAndItsLogAreThePlayersOwn) {
  namespace fs = std::filesystem;
  TempDir dir;
  const fs::path data = dir / "made" / "ironshift";
  // The mask keeps the nine read, write and execute bits and drops the set-id and sticky bits,
  // which a folder may inherit.
  auto mode = [](const fs::path& p) { return fs::status(p).permissions() & fs::perms::all; };
  constexpr fs::perms kFile = fs::perms::owner_read | fs::perms::owner_write;
  // With this umask new files would normally come out as 0644 and folders as 0755, so the modes
  // below can't be owed to a strict umask. It applies to the whole process, which is why the old
  // one is kept and restored.
  const mode_t umask = ::umask(022);
  {
    Store store;
    ASSERT_EQ(store.Open(data), Store::Backing::File);
    store.SetInt("Gold", 1);
    store.Flush();
    EXPECT_EQ(mode(data / "save.db"), kFile);
    // Checked while the store is still open, because SQLite usually deletes the log when the last
    // connection closes.
    EXPECT_EQ(mode(data / "save.db-wal"), kFile);
    EXPECT_EQ(mode(data), fs::perms::owner_all);
    EXPECT_EQ(mode(dir / "made"), fs::perms::owner_all);
  }
  // Widens the finished save by hand, so that the next opening has to tighten a file it did not
  // create and still read its values.
  fs::permissions(data / "save.db", fs::perms(0644));
  {
    Store store;
    ASSERT_EQ(store.Open(data), Store::Backing::File);
    EXPECT_EQ(store.GetInt("Gold"), 1);
    EXPECT_EQ(mode(data / "save.db"), kFile);
  }
  ::umask(umask);
}

}  // namespace
}  // namespace iron
