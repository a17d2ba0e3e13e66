#include "engine/store/store.h"

#include <pwd.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <ctime>
#include <fstream>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "engine/core/log.h"
#include "engine/core/own_files.h"
#include "engine/store/save_file.h"

namespace iron {
namespace fs = std::filesystem;
using namespace save_file;

namespace {

// Type tags kept beside each value (column `type`).
constexpr const char* kTagInt = "int";
constexpr const char* kTagFloat = "float";
constexpr const char* kTagString = "string";

constexpr const char* kCreateSchema =
    "CREATE TABLE kv ("
    "  key TEXT PRIMARY KEY NOT NULL,"
    "  type TEXT NOT NULL CHECK (type = 'int' OR type = 'float' OR type = 'string'),"
    "  value"
    ") WITHOUT ROWID";
constexpr const char* kUpsertSql =
    "INSERT INTO kv (key, type, value) VALUES (?1, ?2, ?3) "
    "ON CONFLICT (key) DO UPDATE SET type = excluded.type, value = excluded.value";

// How long opening waits for a save another process is busy with before giving up on it.
constexpr int kBusyTimeoutMs = 20;
// After a checkpoint the write-ahead log is reused from its start, so sets overwrite allocated
// blocks instead of growing the file. A log bigger than this is instead truncated by Checkpoint()
// itself: left to SQLite (journal_size_limit), the cut would land in the next set (~10 ms).
constexpr std::uintmax_t kWalKeepBytes = 4 << 20;

// What a first look at a save file found.
enum class Verdict {
  Ok,
  Damaged,      // not ours or broken: move it aside and start fresh
  Unavailable,  // cannot be written or is locked: leave it alone, run in memory
};

struct Outcome {
  Verdict verdict = Verdict::Ok;
  std::string reason;
  bool held = false;  // another process holds the file: not even read, it may be mid-write
};

Outcome FromSqlite(sqlite3* db, int rc, std::string_view doing) {
  const int primary = rc & 0xff;
  std::string why = Log::Join(doing, ": ", db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
  if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) return {Verdict::Damaged, why};
  return {Verdict::Unavailable, why, primary == SQLITE_BUSY || primary == SQLITE_LOCKED};
}

// Runs a statement that yields at most one row and hands that row to `row`.
template <class RowFn>
int QueryOne(sqlite3* db, const char* sql, RowFn&& row) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
  if (rc != SQLITE_OK) return rc;
  rc = sqlite3_step(stmt);
  if (rc == SQLITE_ROW) {
    row(stmt);
    rc = SQLITE_OK;
  } else if (rc == SQLITE_DONE) {
    rc = SQLITE_OK;
  }
  sqlite3_finalize(stmt);
  return rc;
}

// SQLite's integrity report spans lines ("*** in database main ***\nPage 3: ..."); a log line may
// not.
std::string OneLine(std::string text) {
  constexpr std::string_view kBanner = "*** in database main ***";
  if (text.rfind(kBanner, 0) == 0) text.erase(0, kBanner.size());
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  const auto first = text.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : text.substr(first);
}

// SQLite binds a null pointer as SQL NULL, so an empty view must still point at something.
const char* TextPtr(std::string_view s) {
  return s.data() ? s.data() : "";
}

}  // namespace

namespace {

// What the game reads: every row of the save, kept in memory so a get never waits on the file and
// sees a set at once, even before the writer thread has committed it. The save is small (a few
// hundred keys), so holding all of it costs little. `std::monostate` marks a row that exists but
// holds nothing readable (a type tag that does not match its value): HasKey is true, getters fall
// back.
using Cell = std::variant<std::monostate, std::int32_t, float, std::string>;

struct KeyHash {
  using is_transparent = void;  // look keys up by string_view without building a string
  std::size_t operator()(std::string_view key) const noexcept {
    return std::hash<std::string_view>{}(key);
  }
};
using Cache = std::unordered_map<std::string, Cell, KeyHash, std::equal_to<>>;

// Checkpoint is not a set: the writer copies the log into the save when it reaches it. Begin and
// End mark the ends of a transaction's group of sets.
enum class Kind : std::uint8_t { Int, Float, String, Checkpoint, Begin, End };

// One set waiting for the writer thread. The slots of the ring are reused, so their strings keep
// their capacity and a steady stream of sets allocates nothing.
struct Pending {
  std::string key;
  Kind kind = Kind::Int;
  std::int32_t i = 0;
  float f = 0.0f;
  std::string text;
};

// Sets queued beyond this wait for the writer (only a burst of over a thousand sets in one go gets
// here; one set per frame never does).
constexpr std::size_t kRingSlots = 1024;

}  // namespace

struct Store::Impl {
  // ---- The caller's thread only ----
  Backing backing = Backing::Memory;
  fs::path file;
  Observer observer;
  Cache cache;
  int groupDepth = 0;        // Transaction scopes alive
  bool groupQueued = false;  // their Begin is in the ring and their End is not yet

  // ---- The connection: the writer thread's while it runs; the caller's once Flush() has returned
  // (Checkpoint) or the writer has been joined (opening, closing). ----
  sqlite3* db = nullptr;
  sqlite3_stmt* upsert = nullptr;
  int walPages = 0;              // pages in the write-ahead log after the last commit
  bool failureReported = false;  // one Log::Error per run of failures
  bool inGroup = false;          // between a Begin and its End
  bool groupFailed = false;      // a step of the group failed: it is rolled back at its End
  bool checkpointAfterGroup = false;  // asked for inside the group: done after its commit

  // ---- Shared: a ring of one producer (the caller) and one consumer (the writer). The hand-off
  // is two counters; no lock is shared, so a set never waits behind a commit or a checkpoint,
  // nor behind a writer that was descheduled at the wrong moment. ----
  std::vector<Pending> ring;
  std::atomic<std::uint64_t> queued{0};  // sets handed to the writer so far (the caller's)
  std::atomic<std::uint64_t> done{0};  // of those, the ones finished (committed, or failed, logged)
  std::atomic<bool> writerIdle{false};  // the writer sleeps on `wakeups`
  std::atomic<std::uint32_t> wakeups{0};
  std::atomic<bool> stop{false};
  // The log is not thread-safe: the writer leaves its lines here and the caller writes them.
  std::mutex notesMutex;
  std::vector<std::pair<LogLevel, std::string>> notes;
  std::atomic<bool> hasNotes{false};
  std::thread writer;

  ~Impl() { Disconnect(); }

  void WakeWriter() {
    wakeups.fetch_add(1);
    wakeups.notify_one();
  }

  // Caller: waits until the writer has finished at least `count` of the queued sets.
  void WaitDone(std::uint64_t count) {
    for (std::uint64_t d = done.load(); d < count; d = done.load()) done.wait(d);
  }

  // Waits until every queued set is finished, then writes the writer's notes to the log.
  void Flush() {
    WaitDone(queued.load());
    WriteNotes();
  }

  // Writes (and clears) the writer's pending log lines.
  void WriteNotes() {
    if (!hasNotes.load(std::memory_order_acquire)) return;
    std::vector<std::pair<LogLevel, std::string>> lines;
    {
      std::lock_guard lock(notesMutex);
      lines.swap(notes);
      hasNotes.store(false, std::memory_order_relaxed);
    }
    for (const auto& [level, text] : lines) Log::Write(level, text);
  }

  void StopWriter() {
    if (!writer.joinable()) return;
    stop.store(true);
    WakeWriter();
    writer.join();  // the writer finishes every queued set before it stops
    stop.store(false);
    queued.store(0);
    done.store(0);
    WriteNotes();
  }

  void Disconnect() {
    // A transaction still open keeps the sets made so far: they are committed with the store.
    if (groupQueued) Enqueue({}, Kind::End, 0, 0.0f, {});
    groupQueued = false;
    StopWriter();
    inGroup = groupFailed = checkpointAfterGroup = false;  // the writer has ended every group
    sqlite3_finalize(upsert);
    upsert = nullptr;
    if (db) sqlite3_close_v2(db);
    db = nullptr;
    backing = Backing::Memory;
    file.clear();
    cache.clear();
    walPages = 0;
  }

  static int OnWalCommit(void* self, sqlite3*, const char*, int pages) {
    static_cast<Impl*>(self)->walPages = pages;
    return SQLITE_OK;
  }

  // Writer thread: leaves a line for the caller's thread to log.
  void Note(LogLevel level, std::string text) {
    std::lock_guard lock(notesMutex);
    notes.emplace_back(level, std::move(text));
    hasNotes.store(true, std::memory_order_release);
  }

  // Checks the file behind `db` without changing a byte of it (a file found damaged is moved aside
  // exactly as it was), then sets up pragmas, schema and the cached statement.
  Outcome Prepare() {
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    // Closing would otherwise fold a foreign file's log into it before it is moved aside.
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    if (sqlite3_db_readonly(db, "main") == 1) return {Verdict::Unavailable, "the file is read-only"};
    // The game owns its save while it runs: one lock taken at the first read and kept, no
    // shared-memory index, no per-transaction lock calls (about 10 µs less per set).
    int rc = sqlite3_exec(db, "PRAGMA locking_mode = EXCLUSIVE", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return FromSqlite(db, rc, "taking the save");

    bool fresh = false;
    if (Outcome check = Inspect(fresh); check.verdict != Verdict::Ok) return check;

    // From here on the file is ours and may be written.
    std::string mode;
    rc = QueryOne(db, "PRAGMA journal_mode = WAL", [&](sqlite3_stmt* s) {
      mode = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    });
    if (rc != SQLITE_OK) return FromSqlite(db, rc, "switching to WAL");
    if (mode != "wal") Log::Info("store: journal mode is ", mode, ", not wal, on ", file.native());
    rc = sqlite3_exec(db, "PRAGMA synchronous = NORMAL; PRAGMA wal_autocheckpoint = 0", nullptr,
                      nullptr, nullptr);
    if (rc != SQLITE_OK) return FromSqlite(db, rc, "setting pragmas");
    // Installed after wal_autocheckpoint = 0, which would otherwise clear it.
    sqlite3_wal_hook(db, &Impl::OnWalCommit, this);

    if (fresh) {
      const std::string create =
          Log::Join("BEGIN IMMEDIATE; ", kCreateSchema,
                    "; PRAGMA application_id = ", static_cast<std::int32_t>(kApplicationId),
                    "; PRAGMA user_version = ", kSchemaVersion, "; COMMIT");
      rc = sqlite3_exec(db, create.c_str(), nullptr, nullptr, nullptr);
      if (rc != SQLITE_OK) {
        Outcome out = FromSqlite(db, rc, "creating the schema");
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        return out;
      }
    }

    rc = sqlite3_prepare_v3(db, kUpsertSql, -1, SQLITE_PREPARE_PERSISTENT, &upsert, nullptr);
    if (rc != SQLITE_OK) return FromSqlite(db, rc, "preparing statements");
    if (Outcome loaded = Load(); loaded.verdict != Verdict::Ok) return loaded;
    // A clean close folds the log into the save and removes it.
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
    return {};
  }

  // Read-only look at the file: is it empty (fresh), ours and intact?
  Outcome Inspect(bool& fresh) {
    std::uint32_t appId = 0;
    int userVersion = 0;
    int objects = 0;
    int rc = QueryOne(db, "PRAGMA application_id", [&](sqlite3_stmt* s) {
      appId = static_cast<std::uint32_t>(sqlite3_column_int64(s, 0));
    });
    if (rc == SQLITE_OK)
      rc = QueryOne(db, "PRAGMA user_version",
                    [&](sqlite3_stmt* s) { userVersion = sqlite3_column_int(s, 0); });
    if (rc == SQLITE_OK)
      rc = QueryOne(db, "SELECT count(*) FROM sqlite_schema",
                    [&](sqlite3_stmt* s) { objects = sqlite3_column_int(s, 0); });
    if (rc != SQLITE_OK) return FromSqlite(db, rc, "reading the header");

    fresh = appId == 0 && userVersion == 0 && objects == 0;
    if (fresh) return {};
    if (appId != kApplicationId)
      return {Verdict::Damaged,
              Log::Join("it belongs to another program (application id ", appId, ")")};
    if (userVersion != kSchemaVersion)
      return {Verdict::Damaged, Log::Join("unknown schema version ", userVersion,
                                          " (this build knows ", kSchemaVersion, ")")};
    std::string verdict;
    rc = QueryOne(db, "PRAGMA integrity_check(1)", [&](sqlite3_stmt* s) {
      verdict = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    });
    if (rc != SQLITE_OK) return FromSqlite(db, rc, "integrity check");
    if (verdict != "ok") return {Verdict::Damaged, "integrity check failed: " + OneLine(verdict)};
    rc = QueryOne(db, "SELECT key, type, value FROM kv LIMIT 0", [](sqlite3_stmt*) {});
    if ((rc & 0xff) == SQLITE_ERROR) return {Verdict::Damaged, "its table kv is missing"};
    if (rc != SQLITE_OK) return FromSqlite(db, rc, "reading the table");
    return {};
  }

  // Reads every row into the cache, keeping only what a getter of the row's own type would accept.
  Outcome Load() {
    cache.clear();
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, "SELECT key, type, value FROM kv", -1, &stmt, nullptr);
    if (rc != SQLITE_OK) return FromSqlite(db, rc, "reading the values");
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      const auto* keyText = static_cast<const char*>(sqlite3_column_blob(stmt, 0));
      std::string key(keyText ? keyText : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt, 0)));
      const auto* tagText = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1));
      const std::string_view tag = tagText ? tagText : "";
      const int type = sqlite3_column_type(stmt, 2);
      Cell cell;
      if (tag == kTagInt && type == SQLITE_INTEGER) {
        const sqlite3_int64 v = sqlite3_column_int64(stmt, 2);
        if (v >= std::numeric_limits<std::int32_t>::min() &&
            v <= std::numeric_limits<std::int32_t>::max())
          cell = static_cast<std::int32_t>(v);
      } else if (tag == kTagFloat && type == SQLITE_FLOAT) {
        cell = static_cast<float>(sqlite3_column_double(stmt, 2));
      } else if (tag == kTagFloat && type == SQLITE_NULL) {
        cell = std::numeric_limits<float>::quiet_NaN();  // SQLite stores a NaN as NULL
      } else if (tag == kTagString && type == SQLITE_TEXT) {
        const auto* text = static_cast<const char*>(sqlite3_column_blob(stmt, 2));
        cell = std::string(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt, 2)));
      }
      cache.insert_or_assign(std::move(key), std::move(cell));
    }
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE) {
      cache.clear();
      return FromSqlite(db, rc, "reading the values");
    }
    return {};
  }

  Outcome ConnectFile(const fs::path& path) {
    Disconnect();
    if (!LooksLikeSqlite(path)) return {Verdict::Damaged, "it is not an SQLite database"};
    file = path;
    int rc = sqlite3_open_v2(path.c_str(), &db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW, nullptr);
    Outcome out = rc == SQLITE_OK ? Prepare() : FromSqlite(db, rc, "opening");
    if (out.verdict == Verdict::Ok) {
      backing = Backing::File;
      if (ring.size() != kRingSlots) ring.resize(kRingSlots);
      writer = std::thread([this] { RunWriter(); });
    } else {
      Disconnect();
    }
    return out;
  }

  // Reads the values of a save this process may not write, then lets the file go: the store goes
  // on in memory from them. Nothing on disk changes. A save left in write-ahead mode is first read
  // as it is, and where that needs a file the folder cannot take, as an immutable file.
  Outcome ReadValues(const fs::path& path) {
    Outcome out;
    for (const char* query : {"mode=ro", "mode=ro&immutable=1"}) {
      Disconnect();
      const std::string uri = FileUri(path, query);
      int rc = sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOFOLLOW,
                               nullptr);
      if (rc != SQLITE_OK) {
        out = FromSqlite(db, rc, "opening to read");
        continue;
      }
      sqlite3_extended_result_codes(db, 1);
      bool fresh = false;
      out = Inspect(fresh);
      if (out.verdict == Verdict::Ok && !fresh) out = Load();
      if (out.verdict == Verdict::Ok) break;
    }
    Cache values = std::move(cache);
    Disconnect();
    if (out.verdict == Verdict::Ok) cache = std::move(values);
    return out;
  }

  // ---- Writing ----

  // Caller's thread: hands one set to the writer, in order. Waits only when the ring is full.
  void Enqueue(std::string_view key, Kind kind, std::int32_t i, float f, std::string_view text) {
    const std::uint64_t n = queued.load(std::memory_order_relaxed);  // only this thread writes it
    if (n - done.load(std::memory_order_acquire) >= ring.size()) WaitDone(n - ring.size() + 1);
    Pending& p = ring[n % ring.size()];
    p.key.assign(key.data() ? key.data() : "", key.size());
    p.kind = kind;
    p.i = i;
    p.f = f;
    p.text.assign(text.data() ? text.data() : "", text.size());
    queued.store(n + 1);  // publishes the slot (sequentially consistent, against writerIdle)
    if (writerIdle.load()) WakeWriter();
    WriteNotes();
  }

  // Writer thread: commits the queued sets one transaction each, oldest first, until stopped with
  // nothing left; a slot is given back only once committed.
  void RunWriter() {
    std::uint64_t next = done.load();
    for (;;) {
      if (next == queued.load()) {
        if (stop.load()) return;
        // Going to sleep: a set published after the look below sees writerIdle and wakes us.
        const std::uint32_t seen = wakeups.load();
        writerIdle.store(true);
        if (next == queued.load() && !stop.load()) wakeups.wait(seen);
        writerIdle.store(false);
        continue;
      }
      Commit(ring[next % ring.size()]);
      done.store(++next);
      done.notify_all();
    }
  }

  // Writer thread: copies the log into the save, so it is reused from its start (truncated when
  // it grew past kWalKeepBytes).
  bool CheckpointNow() {
    std::error_code ec;
    const auto walBytes = fs::file_size(WithSuffix(file, "-wal"), ec);
    const int mode =
        !ec && walBytes > kWalKeepBytes ? SQLITE_CHECKPOINT_TRUNCATE : SQLITE_CHECKPOINT_RESTART;
    const int rc = sqlite3_wal_checkpoint_v2(db, "main", mode, nullptr, nullptr);
    if (rc != SQLITE_OK) {
      Note(LogLevel::Warning, Log::Join("store: checkpoint of ", file.native(),
                                        " did not complete: ", sqlite3_errmsg(db)));
      return false;
    }
    walPages = 0;
    return true;
  }

  // Writer thread: one Log::Error for a run of failures, as for a single set.
  void ReportFailure(std::string_view doing) {
    if (!failureReported)
      Note(LogLevel::Error, Log::Join("store: ", doing, " failed: ", sqlite3_errmsg(db),
                                      " (further store errors are not logged until it works "
                                      "again)"));
    failureReported = true;
  }

  void BeginGroup() {
    inGroup = true;
    groupFailed = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK;
    if (groupFailed) ReportFailure("starting a transaction");
  }

  // All of the group or none: a group with a failed step is rolled back (SQLite may have done so
  // already, on a full disk), the others committed.
  void EndGroup() {
    if (!inGroup) return;
    inGroup = false;
    if (!groupFailed && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
      ReportFailure("committing a transaction");
      groupFailed = true;
    }
    if (groupFailed && !sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    if (!groupFailed) failureReported = false;
    groupFailed = false;
    if (checkpointAfterGroup) {
      checkpointAfterGroup = false;
      CheckpointNow();
    }
  }

  void Commit(const Pending& p) {
    switch (p.kind) {
      case Kind::Checkpoint:
        // Not possible inside an open transaction: it waits for the group's end.
        if (inGroup)
          checkpointAfterGroup = true;
        else
          CheckpointNow();
        return;
      case Kind::Begin:
        BeginGroup();
        return;
      case Kind::End:
        EndGroup();
        return;
      default:
        break;
    }
    if (inGroup && groupFailed) return;  // rolled back at the end anyway
    sqlite3_bind_text(upsert, 1, TextPtr(p.key), static_cast<int>(p.key.size()), SQLITE_STATIC);
    switch (p.kind) {
      case Kind::Int:
        sqlite3_bind_text(upsert, 2, kTagInt, -1, SQLITE_STATIC);
        sqlite3_bind_int(upsert, 3, p.i);
        break;
      case Kind::Float:
        sqlite3_bind_text(upsert, 2, kTagFloat, -1, SQLITE_STATIC);
        sqlite3_bind_double(upsert, 3, static_cast<double>(p.f));
        break;
      case Kind::String:
        sqlite3_bind_text(upsert, 2, kTagString, -1, SQLITE_STATIC);
        sqlite3_bind_text(upsert, 3, TextPtr(p.text), static_cast<int>(p.text.size()),
                          SQLITE_STATIC);
        break;
      default:
        break;
    }
    const int rc = sqlite3_step(upsert);
    sqlite3_reset(upsert);
    sqlite3_clear_bindings(upsert);
    if (rc != SQLITE_DONE) {
      ReportFailure("writing a value");
      groupFailed = inGroup;
      return;
    }
    if (inGroup) return;  // judged, and the log measured, at the group's end
    failureReported = false;
    if (walPages >= kWalSafetyPages) {
      Note(LogLevel::Debug,
           Log::Join("store: log reached ", walPages, " pages without a checkpoint; checkpointing"));
      sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
      walPages = 0;
    }
  }

  void Notify(std::string_view key, const Value& value) {
    if (observer) observer(key, value);
  }
};

Store::Store() : impl_(std::make_unique<Impl>()) {}
Store::~Store() = default;

Store& Store::Default() {
  static Store store;
  return store;
}

Store::Backing Store::backing() const {
  return impl_->backing;
}
const fs::path& Store::FilePath() const {
  return impl_->file;
}
void Store::SetObserver(Observer observer) {
  impl_->observer = std::move(observer);
}
void Store::OpenInMemory() {
  impl_->Disconnect();
}
void Store::Flush() {
  impl_->Flush();
}

fs::path Store::DefaultDataDir() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && fs::path(xdg).is_absolute())
    return fs::path(xdg) / "ironshift";
  const char* home = std::getenv("HOME");
  if (!home || !*home) {
    if (const passwd* pw = getpwuid(getuid())) home = pw->pw_dir;
  }
  if (!home || !*home) return {};
  return fs::path(home) / ".local" / "share" / "ironshift";
}

fs::path Store::ResolveDataDir(const fs::path& explicitDir) {
  return explicitDir.empty() ? DefaultDataDir() : explicitDir;
}

Store::Backing Store::Open(const fs::path& dir) {
  Impl& s = *impl_;
  // Whatever was open before is finished first: every set queued for it is committed to it.
  s.Disconnect();
  auto inMemory = [&](std::string_view why) {
    Log::Warning("store: ", why, "; progress is kept in memory only and is lost at exit");
    s.Disconnect();
    return s.backing;
  };
  if (dir.empty()) return inMemory("no data folder is known (no --data-dir, no HOME)");

  std::error_code ec;
  std::string why;
  if (!own_files::MakePrivateFolders(dir, &why))
    return inMemory(Log::Join("cannot use the data folder ", dir.native(), " (", why, ")"));
  const fs::path file = dir / kFileName;

  // SQLite deletes a log whose database file is missing; a save is never deleted, so set it aside.
  if (!fs::exists(file, ec) && fs::exists(WithSuffix(file, "-wal"), ec)) {
    std::string error;
    const fs::path moved = MoveAside(file, "orphan", error);
    if (moved.empty())
      return inMemory(
          Log::Join("cannot move aside the orphaned log ", file.native(), "-wal (", error, ")"));
    Log::Warning("store: found ", file.native(), "-wal without its save; moved it to ",
                 moved.native(), "-wal and starting from defaults");
  }

  // Only a plain file is a save. A folder of that name would keep every run in memory; a link may
  // point outside the data folder or nowhere. Either is set aside like a damaged save.
  if (const char* what = NotAPlainFile(file)) {
    std::string error;
    const fs::path moved = MoveAside(file, "damaged", error);
    if (moved.empty())
      return inMemory(Log::Join("the save ", file.native(), " is ", what, " and could not be moved aside (", error,
                                ")"));
    Log::Warning("store: the save ", file.native(), " is ", what, "; moved it aside to ", moved.native(),
                 " and starting from defaults");
  }

  // The player's own whatever the umask (a link is left for the check above to set aside).
  KeepPrivate(file);
  Outcome out = s.ConnectFile(file);
  if (out.verdict == Verdict::Damaged) {
    std::string error;
    const fs::path moved = MoveAside(file, "damaged", error);
    if (moved.empty())
      return inMemory(Log::Join("the save ", file.native(), " is damaged (", out.reason,
                                ") and could not be moved aside (", error,
                                "), so it is left as is"));
    Log::Warning("store: the save ", file.native(), " is damaged or not ours (", out.reason,
                 "); moved it aside to ", moved.native(), " and starting from defaults");
    KeepPrivate(file);
    out = s.ConnectFile(file);
  }
  if (out.verdict != Verdict::Ok && (Unwritable(dir, file) || !out.held) && Present(file)) {
    // A read-only folder or file system, or a disk too full to make the save's log: the player's
    // progress is still shown. A save another process holds is left alone: it may be mid-write.
    if (s.ReadValues(file).verdict == Verdict::Ok) {
      Log::Warning("store: the save ", file.native(), " cannot be written (", out.reason,
                   "); its values are read, and changes are kept in memory only and lost at exit");
      return s.backing;
    }
  }
  if (out.verdict != Verdict::Ok)
    return inMemory(Log::Join("cannot use the save ", file.native(), " (", out.reason, ")"));
  return s.backing;
}

namespace {
template <class T>
const T* Find(const Cache& cache, std::string_view key) {
  const auto it = cache.find(key);
  return it == cache.end() ? nullptr : std::get_if<T>(&it->second);
}

bool SameFloat(float a, float b) {
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b) ||
         (std::isnan(a) && std::isnan(b));
}
}  // namespace

std::int32_t Store::GetInt(std::string_view key, std::int32_t fallback) const {
  const auto* v = Find<std::int32_t>(impl_->cache, key);
  return v ? *v : fallback;
}

float Store::GetFloat(std::string_view key, float fallback) const {
  const auto* v = Find<float>(impl_->cache, key);
  return v ? *v : fallback;
}

std::string Store::GetString(std::string_view key, std::string_view fallback) const {
  const auto* v = Find<std::string>(impl_->cache, key);
  return v ? *v : std::string(fallback);
}

bool Store::HasKey(std::string_view key) const {
  return impl_->cache.find(key) != impl_->cache.end();
}

void Store::SetInt(std::string_view key, std::int32_t value) {
  Impl& s = *impl_;
  auto it = s.cache.find(key);
  const auto* old = it == s.cache.end() ? nullptr : std::get_if<std::int32_t>(&it->second);
  if (!old || *old != value) {
    if (it == s.cache.end())
      s.cache.emplace(std::string(key), value);
    else
      it->second = value;
    if (s.backing == Backing::File) s.Enqueue(key, Kind::Int, value, 0.0f, {});
  }
  s.Notify(key, value);
}

void Store::SetFloat(std::string_view key, float value) {
  Impl& s = *impl_;
  auto it = s.cache.find(key);
  const auto* old = it == s.cache.end() ? nullptr : std::get_if<float>(&it->second);
  if (!old || !SameFloat(*old, value)) {
    if (it == s.cache.end())
      s.cache.emplace(std::string(key), value);
    else
      it->second = value;
    if (s.backing == Backing::File) s.Enqueue(key, Kind::Float, 0, value, {});
  }
  s.Notify(key, value);
}

void Store::SetString(std::string_view key, std::string_view value) {
  Impl& s = *impl_;
  auto it = s.cache.find(key);
  auto* old = it == s.cache.end() ? nullptr : std::get_if<std::string>(&it->second);
  if (!old || *old != value) {
    if (old)
      old->assign(value.data() ? value.data() : "", value.size());  // keeps its capacity
    else if (it == s.cache.end())
      s.cache.emplace(std::string(key), std::string(value));
    else
      it->second.emplace<std::string>(value);
    if (s.backing == Backing::File) s.Enqueue(key, Kind::String, 0, 0.0f, value);
  }
  if (s.observer) s.Notify(key, std::string(value));
}

bool Store::Checkpoint() {
  Impl& s = *impl_;
  if (s.backing != Backing::File) return true;
  if (s.groupQueued) {  // inside a transaction: done by the writer once the group is committed
    s.Enqueue({}, Kind::Checkpoint, 0, 0.0f, {});
    return true;
  }
  // The log must hold every set made so far; the writer is then idle and the connection ours.
  s.Flush();
  const bool ok = s.CheckpointNow();
  s.WriteNotes();
  return ok;
}

Store::Transaction::Transaction(Store& store) : store_(store) {
  Impl& s = *store_.impl_;
  if (s.groupDepth++ > 0 || s.backing != Backing::File) return;
  s.Enqueue({}, Kind::Begin, 0, 0.0f, {});
  s.groupQueued = true;
}

Store::Transaction::~Transaction() {
  Impl& s = *store_.impl_;
  if (s.groupDepth > 0) --s.groupDepth;
  if (s.groupDepth > 0 || !s.groupQueued) return;
  s.groupQueued = false;
  if (s.backing == Backing::File) s.Enqueue({}, Kind::End, 0, 0.0f, {});
}

void Store::RequestCheckpoint() {
  Impl& s = *impl_;
  if (s.backing != Backing::File) return;
  s.Enqueue({}, Kind::Checkpoint, 0, 0.0f, {});
}

}  // namespace iron
