#include "engine/store/store.h"

#include <pwd.h>
#include <sqlite3.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <limits>
#include <system_error>
#include <utility>

#include "engine/core/log.h"

namespace iron {
namespace fs = std::filesystem;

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
constexpr const char* kSelectSql = "SELECT type, value FROM kv WHERE key = ?1";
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
};

Outcome FromSqlite(sqlite3* db, int rc, std::string_view doing) {
  const int primary = rc & 0xff;
  std::string why = Log::Join(doing, ": ", db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
  if (primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB) return {Verdict::Damaged, why};
  return {Verdict::Unavailable, why};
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

std::string LocalTimestamp() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
  return buf;
}

fs::path WithSuffix(const fs::path& p, std::string_view suffix) {
  return fs::path(p.native() + std::string(suffix));
}

bool AnyExists(const fs::path& base) {
  std::error_code ec;
  return fs::exists(base, ec) || fs::exists(WithSuffix(base, "-wal"), ec) ||
         fs::exists(WithSuffix(base, "-shm"), ec);
}

// Renames `file` and its -wal/-shm companions (those that exist) to `<file>.<label>-<timestamp>`
// (plus -N when taken). Never overwrites. Returns the new main name, or empty with `error` set.
fs::path MoveAside(const fs::path& file, std::string_view label, std::string& error) {
  const std::string stem = Log::Join(file.native(), ".", label, "-", LocalTimestamp());
  fs::path target = stem;
  for (int n = 1; AnyExists(target); ++n) target = Log::Join(stem, "-", n);

  std::error_code ec;
  if (fs::exists(file, ec)) {
    fs::rename(file, target, ec);
    if (ec) {
      error = ec.message();
      return {};
    }
  }
  for (const char* companion : {"-wal", "-shm"}) {
    const fs::path from = WithSuffix(file, companion);
    if (!fs::exists(from, ec)) continue;
    fs::rename(from, WithSuffix(target, companion), ec);
    if (ec) {
      error = Log::Join(from.native(), ": ", ec.message());
      return {};
    }
  }
  return target;
}

// True when the file's first bytes are SQLite's header string (or the file is empty / absent,
// which SQLite treats as a new database).
bool LooksLikeSqlite(const fs::path& file) {
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  if (ec || size == 0) return true;
  static constexpr char kMagic[16] = "SQLite format 3";  // 15 characters and the NUL
  char head[16] = {};
  std::ifstream in(file, std::ios::binary);
  if (!in.read(head, sizeof head)) return false;
  return size >= 100 && std::memcmp(head, kMagic, sizeof head) == 0;
}

}  // namespace

struct Store::Impl {
  sqlite3* db = nullptr;
  sqlite3_stmt* select = nullptr;
  sqlite3_stmt* upsert = nullptr;
  Backing backing = Backing::Memory;
  fs::path file;
  Observer observer;
  int walPages = 0;              // pages in the write-ahead log after the last commit
  bool failureReported = false;  // one Log::Error per run of failures

  ~Impl() { Disconnect(); }

  void Disconnect() {
    sqlite3_finalize(select);
    sqlite3_finalize(upsert);
    select = upsert = nullptr;
    if (db) sqlite3_close_v2(db);
    db = nullptr;
    backing = Backing::Memory;
    file.clear();
    walPages = 0;
  }

  static int OnWalCommit(void* self, sqlite3*, const char*, int pages) {
    static_cast<Impl*>(self)->walPages = pages;
    return SQLITE_OK;
  }

  void ReportFailure(int rc, std::string_view doing) {
    if (failureReported) return;
    failureReported = true;
    Log::Error("store: ", doing, " failed: ", db ? sqlite3_errmsg(db) : sqlite3_errstr(rc),
               " (further store errors are not logged until it works again)");
  }

  // Checks the file behind `db` without changing a byte of it (a file found damaged is moved aside
  // exactly as it was), then sets up pragmas, schema and the cached statements.
  Outcome Prepare(bool onFile) {
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    // Closing would otherwise fold a foreign file's log into it before it is moved aside.
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    if (onFile) {
      if (sqlite3_db_readonly(db, "main") == 1)
        return {Verdict::Unavailable, "the file is read-only"};
      // The game owns its save while it runs: one lock taken at the first read and kept, no
      // shared-memory index, no per-transaction lock calls (about 10 µs less per set).
      const int rc = sqlite3_exec(db, "PRAGMA locking_mode = EXCLUSIVE", nullptr, nullptr, nullptr);
      if (rc != SQLITE_OK) return FromSqlite(db, rc, "taking the save");
    }

    bool fresh = false;
    if (Outcome check = Inspect(fresh); check.verdict != Verdict::Ok) return check;

    // From here on the file is ours and may be written.
    int rc = SQLITE_OK;
    if (onFile) {
      std::string mode;
      rc = QueryOne(db, "PRAGMA journal_mode = WAL", [&](sqlite3_stmt* s) {
        mode = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
      });
      if (rc != SQLITE_OK) return FromSqlite(db, rc, "switching to WAL");
      if (mode != "wal")
        Log::Info("store: journal mode is ", mode, ", not wal, on ", file.native());
      rc = sqlite3_exec(db, "PRAGMA synchronous = NORMAL; PRAGMA wal_autocheckpoint = 0", nullptr,
                        nullptr, nullptr);
      if (rc != SQLITE_OK) return FromSqlite(db, rc, "setting pragmas");
      // Installed after wal_autocheckpoint = 0, which would otherwise clear it.
      sqlite3_wal_hook(db, &Impl::OnWalCommit, this);
    }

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

    rc = sqlite3_prepare_v3(db, kSelectSql, -1, SQLITE_PREPARE_PERSISTENT, &select, nullptr);
    if (rc == SQLITE_OK)
      rc = sqlite3_prepare_v3(db, kUpsertSql, -1, SQLITE_PREPARE_PERSISTENT, &upsert, nullptr);
    if (rc != SQLITE_OK) return FromSqlite(db, rc, "preparing statements");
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

  void ConnectMemory() {
    Disconnect();
    if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
            SQLITE_OK ||
        Prepare(false).verdict != Verdict::Ok) {
      Log::Error("store: cannot create the in-memory store; values will not be kept");
      Disconnect();
    }
  }

  Outcome ConnectFile(const fs::path& path) {
    Disconnect();
    if (!LooksLikeSqlite(path)) return {Verdict::Damaged, "it is not an SQLite database"};
    file = path;
    int rc =
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    Outcome out = rc == SQLITE_OK ? Prepare(true) : FromSqlite(db, rc, "opening");
    if (out.verdict == Verdict::Ok) {
      backing = Backing::File;
    } else {
      Disconnect();
    }
    return out;
  }

  // Looks the key up with the cached select; `use` sees the row when there is one.
  template <class UseFn>
  void Lookup(std::string_view key, UseFn&& use) {
    if (!select) return;
    sqlite3_bind_text(select, 1, TextPtr(key), static_cast<int>(key.size()), SQLITE_STATIC);
    const int rc = sqlite3_step(select);
    if (rc == SQLITE_ROW) {
      use(reinterpret_cast<const char*>(sqlite3_column_text(select, 0)), select);
    } else if (rc != SQLITE_DONE) {
      ReportFailure(rc, "reading a value");
    }
    sqlite3_reset(select);
    sqlite3_clear_bindings(select);
  }

  // Commits one upsert whose value is bound by `bind(statement, 3)`.
  template <class BindFn>
  void Upsert(std::string_view key, const char* tag, BindFn&& bind) {
    if (!upsert) {
      ReportFailure(SQLITE_MISUSE, "writing a value");
      return;
    }
    sqlite3_bind_text(upsert, 1, TextPtr(key), static_cast<int>(key.size()), SQLITE_STATIC);
    sqlite3_bind_text(upsert, 2, tag, -1, SQLITE_STATIC);
    bind(upsert, 3);
    const int rc = sqlite3_step(upsert);
    sqlite3_reset(upsert);
    sqlite3_clear_bindings(upsert);
    if (rc != SQLITE_DONE) {
      ReportFailure(rc, "writing a value");
      return;
    }
    failureReported = false;
    if (walPages >= kWalSafetyPages) {
      Log::Debug("store: log reached ", walPages, " pages without a checkpoint; checkpointing");
      sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
      walPages = 0;
    }
  }

  void Notify(std::string_view key, Value value) {
    if (observer) observer(key, value);
  }
};

Store::Store() : impl_(std::make_unique<Impl>()) {
  impl_->ConnectMemory();
}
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
  impl_->ConnectMemory();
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
  auto inMemory = [&](std::string_view why) {
    Log::Warning("store: ", why, "; progress is kept in memory only and is lost at exit");
    s.ConnectMemory();
    return s.backing;
  };
  if (dir.empty()) return inMemory("no data folder is known (no --data-dir, no HOME)");

  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec || !fs::is_directory(dir))
    return inMemory(Log::Join("cannot use the data folder ", dir.native(), " (",
                              ec ? ec.message() : "not a folder", ")"));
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
    out = s.ConnectFile(file);
  }
  if (out.verdict != Verdict::Ok)
    return inMemory(Log::Join("cannot use the save ", file.native(), " (", out.reason, ")"));
  return s.backing;
}

std::int32_t Store::GetInt(std::string_view key, std::int32_t fallback) const {
  std::int32_t result = fallback;
  impl_->Lookup(key, [&](const char* tag, sqlite3_stmt* s) {
    if (std::strcmp(tag, kTagInt) != 0 || sqlite3_column_type(s, 1) != SQLITE_INTEGER) return;
    const sqlite3_int64 v = sqlite3_column_int64(s, 1);
    if (v >= std::numeric_limits<std::int32_t>::min() &&
        v <= std::numeric_limits<std::int32_t>::max())
      result = static_cast<std::int32_t>(v);
  });
  return result;
}

namespace {
// SQLite stores a NaN as NULL; a float-tagged NULL reads back as NaN.
bool ReadFloat(const char* tag, sqlite3_stmt* s, float& out) {
  if (std::strcmp(tag, kTagFloat) != 0) return false;
  switch (sqlite3_column_type(s, 1)) {
    case SQLITE_FLOAT:
      out = static_cast<float>(sqlite3_column_double(s, 1));
      return true;
    case SQLITE_NULL:
      out = std::numeric_limits<float>::quiet_NaN();
      return true;
    default:
      return false;
  }
}
}  // namespace

float Store::GetFloat(std::string_view key, float fallback) const {
  float result = fallback;
  impl_->Lookup(key, [&](const char* tag, sqlite3_stmt* s) {
    float v;
    if (ReadFloat(tag, s, v)) result = v;
  });
  return result;
}

std::string Store::GetString(std::string_view key, std::string_view fallback) const {
  std::string result(fallback);
  impl_->Lookup(key, [&](const char* tag, sqlite3_stmt* s) {
    if (std::strcmp(tag, kTagString) != 0 || sqlite3_column_type(s, 1) != SQLITE_TEXT) return;
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
    result.assign(text, static_cast<std::size_t>(sqlite3_column_bytes(s, 1)));
  });
  return result;
}

bool Store::HasKey(std::string_view key) const {
  bool found = false;
  impl_->Lookup(key, [&](const char*, sqlite3_stmt*) { found = true; });
  return found;
}

void Store::SetInt(std::string_view key, std::int32_t value) {
  bool same = false;
  impl_->Lookup(key, [&](const char* tag, sqlite3_stmt* s) {
    same = std::strcmp(tag, kTagInt) == 0 && sqlite3_column_type(s, 1) == SQLITE_INTEGER &&
           sqlite3_column_int64(s, 1) == value;
  });
  if (!same)
    impl_->Upsert(key, kTagInt, [&](sqlite3_stmt* s, int i) { sqlite3_bind_int(s, i, value); });
  impl_->Notify(key, value);
}

void Store::SetFloat(std::string_view key, float value) {
  bool same = false;
  impl_->Lookup(key, [&](const char* tag, sqlite3_stmt* s) {
    float old;
    same = ReadFloat(tag, s, old) &&
           (std::bit_cast<std::uint32_t>(old) == std::bit_cast<std::uint32_t>(value) ||
            (std::isnan(old) && std::isnan(value)));
  });
  if (!same)
    impl_->Upsert(key, kTagFloat, [&](sqlite3_stmt* s, int i) {
      sqlite3_bind_double(s, i, static_cast<double>(value));
    });
  impl_->Notify(key, value);
}

void Store::SetString(std::string_view key, std::string_view value) {
  bool same = false;
  impl_->Lookup(key, [&](const char* tag, sqlite3_stmt* s) {
    same =
        std::strcmp(tag, kTagString) == 0 && sqlite3_column_type(s, 1) == SQLITE_TEXT &&
        static_cast<std::size_t>(sqlite3_column_bytes(s, 1)) == value.size() &&
        (value.empty() || std::memcmp(sqlite3_column_blob(s, 1), value.data(), value.size()) == 0);
  });
  if (!same)
    impl_->Upsert(key, kTagString, [&](sqlite3_stmt* s, int i) {
      sqlite3_bind_text(s, i, TextPtr(value), static_cast<int>(value.size()), SQLITE_STATIC);
    });
  if (impl_->observer) impl_->Notify(key, std::string(value));
}

bool Store::Checkpoint() {
  Impl& s = *impl_;
  if (s.backing != Backing::File) return true;
  std::error_code ec;
  const auto walBytes = fs::file_size(WithSuffix(s.file, "-wal"), ec);
  const int mode =
      !ec && walBytes > kWalKeepBytes ? SQLITE_CHECKPOINT_TRUNCATE : SQLITE_CHECKPOINT_RESTART;
  const int rc = sqlite3_wal_checkpoint_v2(s.db, "main", mode, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    Log::Warning("store: checkpoint of ", s.file.native(),
                 " did not complete: ", sqlite3_errmsg(s.db));
    return false;
  }
  s.walPages = 0;
  return true;
}

}  // namespace iron
