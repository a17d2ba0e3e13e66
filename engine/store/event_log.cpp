/*
 * Queues named events in memory and lets one writer thread store them in an SQLite table. Append
 * stamps an event and wakes the writer, which swaps the whole queue out under the mutex and
 * commits it as one transaction with the lock released. Open builds a complete Impl before
 * publishing it in impl_, so a null impl_ means closed and turns the other calls into no-ops.
 * Close stops and joins the writer before the database handles go away. Flush and ReadAll rely on
 * the queue and the busy flag, both guarded by the mutex, to know when the writer is idle.
 */
#include "engine/store/event_log.h"

#include <sqlite3.h>
#include <sys/statvfs.h>

#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "engine/core/log.h"
#include "engine/core/own_files.h"
#include "engine/store/save_file.h"

namespace iron {

namespace {
// Bytes free for this process on the disk holding `dir`; "plenty" when it cannot be asked.
uint64_t FreeBytes(const std::filesystem::path& dir) {
  struct statvfs st {};
  // A failed query yields the largest value, so it passes every reserve check and does not stop
  // logging. An empty folder, from a bare file name, means the current directory.
  if (::statvfs(dir.empty() ? "." : dir.c_str(), &st) != 0) return UINT64_MAX;
  // Widened before multiplying: 2048 blocks of 4096 bytes give 8 MiB, exactly the reserve, which
  // still counts as enough.
  return uint64_t(st.f_bavail) * st.f_frsize;
}
}  // namespace

struct EventLog::Impl {
  std::mutex mutex;
  std::condition_variable wake, settled;
  std::deque<std::pair<double, std::string>> queue;
  bool stop = false;
  // Needed besides the queue: the swap empties the queue before its events are written.
  bool busy = false;  // the writer holds a batch
  uint64_t dropped = 0;
  sqlite3* db = nullptr;
  sqlite3_stmt* insert = nullptr;
  std::string table;
  std::thread writer;
  std::filesystem::path folder;  // where the file is: its disk's free space is watched
  // Stays set until the next Open makes a new Impl, so repeated write failures warn once.
  bool reportedFailure = false;
  bool reportedFull = false;  // the writer's only

  void Run() {
    std::unique_lock lock(mutex);
    for (;;) {
      wake.wait(lock, [&] { return stop || !queue.empty(); });
      // Stop alone does not end the loop: what is still queued gets its turn first.
      if (queue.empty() && stop) return;
      std::deque<std::pair<double, std::string>> batch;
      batch.swap(queue);
      busy = true;
      // Disk work runs unlocked, so Append can fill the emptied queue meanwhile.
      lock.unlock();
      if (RoomLeft()) Commit(batch);
      lock.lock();
      busy = false;
      settled.notify_all();
    }
  }

  // All or nothing: the first failing step ends the loop, and the rollback discards the rows
  // already inserted. The batch is not queued again, nor counted in dropped.
  void Commit(const std::deque<std::pair<double, std::string>>& batch) {
    bool ok = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
    for (auto& [time, name] : batch) {
      if (!ok) break;
      // A statement that has been stepped must be reset before new values can be bound.
      sqlite3_reset(insert);
      sqlite3_bind_double(insert, 1, time);
      sqlite3_bind_text(insert, 2, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
      ok = sqlite3_step(insert) == SQLITE_DONE;
    }
    ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!ok) {
      // Read before the rollback, whose own success would leave "not an error" here.
      const std::string why = sqlite3_errmsg(db);
      sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      if (!reportedFailure) Log::Warning("event log: could not write to table ", table, ": ", why);
      reportedFailure = true;
    }
  }

  // The disk under the log has room for the save besides; else the batch is dropped (said once).
  bool RoomLeft() {
    const uint64_t left = FreeBytes(folder);
    if (left >= kSaveReserveBytes) {
      // Re-arms the warning, so a later shortage is reported again.
      reportedFull = false;
      return true;
    }
    if (!reportedFull)
      Log::Warning("event log: ", left / 1024, " KiB left on the disk of ", folder.native(),
                   "; events are dropped so that the save keeps its room");
    reportedFull = true;
    return false;
  }

  // Also serves a failed Open, where the writer never started and either handle may be null.
  void Shut() {
    {
      std::lock_guard lock(mutex);
      // Set under the mutex, so the writer cannot miss it between testing its condition and going
      // to sleep.
      stop = true;
    }
    wake.notify_all();
    if (writer.joinable()) writer.join();
    // The statement goes first: sqlite3_close refuses a connection that still has one.
    if (insert) sqlite3_finalize(insert);
    if (db) sqlite3_close(db);
    insert = nullptr;
    db = nullptr;
  }
};

namespace {
// The table name is spliced into SQL text, since a parameter cannot stand for a name. "events_2"
// passes; "2events" and "my-events" do not.
bool IsIdentifier(std::string_view s) {
  if (s.empty() || s.size() > 64 || (s[0] >= '0' && s[0] <= '9')) return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}
}  // namespace

EventLog::EventLog() = default;
EventLog::~EventLog() { Close(); }

bool EventLog::isOpen() const { return impl_ != nullptr; }

void EventLog::Close() {
  if (!impl_) return;
  impl_->Shut();
  impl_.reset();
}

bool EventLog::Open(const std::filesystem::path& file, std::string_view table) {
  Close();
  if (!IsIdentifier(table)) {
    Log::Warning("event log: table name '", table, "' is not a plain identifier");
    return false;
  }
  auto impl = std::make_unique<Impl>();
  impl->table = std::string(table);
  impl->folder = file.parent_path();
  std::string why;
  if (!own_files::MakePrivateFolders(impl->folder, &why)) {
    Log::Warning("event log: ", why, "; events are not kept");
    return false;
  }
  // Analytics gives way to the save: on a disk this full its log and index would take the room
  // the save's next commits need.
  if (const uint64_t left = FreeBytes(impl->folder); left < kSaveReserveBytes) {
    Log::Warning("event log: ", left / 1024, " KiB left on the disk of ", impl->folder.native(),
                 "; ", file.native(), " is not opened so that the save keeps its room");
    return false;
  }
  // Opened as the save is: a link there is set aside, never followed out of the data folder. (A
  // folder or a device there is refused below: SQLite cannot open it.)
  std::error_code ec;
  if (std::filesystem::symlink_status(file, ec).type() == std::filesystem::file_type::symlink) {
    // Asked before the move; afterwards nothing is at the path and the answer would be null.
    const char* what = save_file::NotAPlainFile(file);
    const std::filesystem::path moved = save_file::MoveAside(file, "damaged", why);
    if (moved.empty()) {
      Log::Warning("event log: ", file.native(), " is ", what, " and could not be moved aside (", why,
                   "); events are not kept");
      return false;
    }
    Log::Warning("event log: ", file.native(), " is ", what, "; moved it aside to ", moved.native());
  }
  // Creates an absent file with its private mode beforehand; SQLite takes the empty file as a new
  // database.
  save_file::KeepPrivate(file);
  const std::string create = "CREATE TABLE IF NOT EXISTS " + impl->table +
                             " (id INTEGER PRIMARY KEY, time REAL NOT NULL, name TEXT NOT NULL)";
  const std::string insert = "INSERT INTO " + impl->table + " (time, name) VALUES (?1, ?2)";
  // NOMUTEX leaves serialising to this class: the connection passes to the writer once it starts,
  // and ReadAll borrows it while the writer is idle.
  if (sqlite3_open_v2(file.c_str(), &impl->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW,
                      nullptr) != SQLITE_OK ||
      sqlite3_exec(impl->db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr) !=
          SQLITE_OK ||
      sqlite3_exec(impl->db, create.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(impl->db, insert.c_str(), -1, &impl->insert, nullptr) != SQLITE_OK) {
    Log::Warning("event log: cannot use ", file.string(), ": ",
                 impl->db ? sqlite3_errmsg(impl->db) : "out of memory", "; events are not kept");
    // SQLite usually hands back a handle even when opening fails, so it has to be closed here too.
    impl->Shut();
    return false;
  }
  // The raw pointer stays valid when the unique_ptr moves, as the Impl itself stays put on the
  // heap.
  impl->writer = std::thread([p = impl.get()] { p->Run(); });
  impl_ = std::move(impl);
  return true;
}

void EventLog::Append(std::string_view name) {
  if (!impl_) return;
  // Taken when queuing, so the stored time does not depend on when the batch is written.
  const double now =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  {
    std::lock_guard lock(impl_->mutex);
    // A batch already taken by the writer no longer counts towards this limit.
    if (impl_->queue.size() >= kMaxQueued) {
      ++impl_->dropped;
      return;
    }
    impl_->queue.emplace_back(now, std::string(name.substr(0, kMaxNameBytes)));
  }
  impl_->wake.notify_one();
}

void EventLog::Flush() {
  if (!impl_) return;
  std::unique_lock lock(impl_->mutex);
  // Also returns when the last batch was given up for lack of room or a failed write.
  impl_->settled.wait(lock, [&] { return impl_->queue.empty() && !impl_->busy; });
}

uint64_t EventLog::dropped() const {
  if (!impl_) return 0;
  std::lock_guard lock(impl_->mutex);
  return impl_->dropped;
}

std::vector<std::string> EventLog::ReadAll() {
  std::vector<std::string> names;
  if (!impl_) return names;
  Flush();
  std::lock_guard lock(impl_->mutex);  // the writer is idle and stays so while we hold this
  const std::string sql = "SELECT name FROM " + impl_->table + " ORDER BY id";
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(impl_->db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return names;
  while (sqlite3_step(stmt) == SQLITE_ROW)
    names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)),
                       static_cast<size_t>(sqlite3_column_bytes(stmt, 0)));
  sqlite3_finalize(stmt);
  return names;
}

}  // namespace iron
