// engine/store/store.h — the persistent key-value store: 32-bit integers, single-precision floats
// and strings by key, kept in one SQLite file (the save). Depends on engine/core (log) only; SQLite
// itself appears only in store.cpp.
//
// Game code uses the process-wide store, Store::Default(). Until the program opens it on a data
// folder (Store::Default().Open(dir), done once by engine/app at start from --data-dir or the
// default location) it is an empty in-memory store: a test or tool that forgets to open it can
// never touch the player's real save.
//
// Used from the main game thread only; no locking is done for the caller. Sets are committed by a
// writer thread of the store's own (see Set* and Flush), which the caller never has to manage.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

namespace iron {

class Store {
 public:
  // A stored value as the trace observer sees it.
  using Value = std::variant<std::int32_t, float, std::string>;
  // Called by every Set*, on the caller's thread as the set is made, with the key and the value.
  using Observer = std::function<void(std::string_view key, const Value& value)>;

  // Where the store lives right now.
  enum class Backing {
    Memory,  // nothing survives the process (not opened yet, or the folder was unusable)
    File,    // FilePath() holds the save
  };

  static constexpr const char* kFileName = "save.db";
  static constexpr std::uint32_t kApplicationId = 0x49524F4E;  // "IRON", PRAGMA application_id
  static constexpr int kSchemaVersion = 1;                     // PRAGMA user_version

  // A new store is an empty in-memory store.
  Store();
  ~Store();
  Store(const Store&) = delete;  // one connection, one owner
  Store& operator=(const Store&) = delete;

  // ---- Opening -------------------------------------------------------------------------------

  // Opens (or creates) `dir`/save.db, creating `dir` and its parents when missing. Whatever was
  // open before is closed first (every set queued for it committed to it, see Flush). Never fails
  // outright:
  //  - a file that is not SQLite, fails PRAGMA integrity_check, or carries another application id
  //    or a newer schema is renamed (never deleted) to save.db.damaged-YYYYMMDD-HHMMSS (local time;
  //    -N appended if that name is taken), with its -wal/-shm files moved along; one
  //    Log::Warning names the new path, and the store goes on from defaults in a fresh file;
  //  - a save.db that is not a plain file (a folder, a symbolic link, even one that points nowhere)
  //    is never followed or opened: it is renamed aside the same way, with one Log::Warning;
  //  - a save in a folder or on a file system this process may not write, or on a disk too full
  //    to open it for writing, is read: the store starts from its values and keeps every change
  //    in memory, with one Log::Warning; the file on disk is not touched;
  //  - a folder that cannot be used (or a save held locked by another process) leaves the store
  //    empty in memory, with one Log::Warning; the file on disk is not touched.
  // The folders it makes are 0700 and the save (with its -wal) 0600 whatever the umask; a save
  // made earlier under a looser umask is set to 0600.
  // While open, the file is held exclusively (no other process can read it) until Close().
  // Returns the resulting backing. Cost: a few milliseconds (integrity check of the whole file).
  Backing Open(const std::filesystem::path& dir);

  // Commits every queued set to the file (see Flush), closes it and starts again as an empty
  // in-memory store. Nothing else on disk changes. The destructor does the same.
  void OpenInMemory();

  // Same as OpenInMemory(): every set is committed, the file is closed, memory is empty.
  void Close() { OpenInMemory(); }

  Backing backing() const;
  // The open save file; empty when in memory.
  const std::filesystem::path& FilePath() const;

  // The folder the game uses when it is given no --data-dir: $XDG_DATA_HOME/ironshift when
  // XDG_DATA_HOME is set to an absolute path, else $HOME/.local/share/ironshift. Empty when
  // neither HOME nor the password database gives a home folder.
  static std::filesystem::path DefaultDataDir();
  // `explicitDir` when it is not empty (the program's --data-dir), else DefaultDataDir().
  static std::filesystem::path ResolveDataDir(const std::filesystem::path& explicitDir);

  // The process-wide store game code reads and writes. Starts in memory (see the top of this file).
  static Store& Default();

  // ---- Values --------------------------------------------------------------------------------
  // Keys are arbitrary byte strings (empty, quotes, SQL text, UTF-8, NUL bytes all fine); they and
  // the values are always bound as SQL parameters. Keep keys short and strings well under 1 MB:
  // this is a save, not an asset store.
  //
  // A getter returns `fallback` when the key is absent, or holds a value of another type (an int
  // read as a float, ...), or the store cannot be read; it never writes anything.

  std::int32_t GetInt(std::string_view key, std::int32_t fallback = 0) const;
  float GetFloat(std::string_view key, float fallback = 0.0f) const;
  std::string GetString(std::string_view key, std::string_view fallback = {}) const;
  // True when the key holds a value of any type.
  bool HasKey(std::string_view key) const;

  // A set takes effect at once for every get in the process (the store keeps the whole table in
  // memory), then is committed by the store's writer thread, in the order the sets were made, each
  // in its own transaction unless a Transaction groups it (upsert; the value replaces any earlier value and type under the key).
  // A set that would store exactly the value already there commits nothing (so per-frame setters
  // such as the volume sliders do not grow the log), but still notifies the observer. Floats are
  // kept exactly (NaN and infinities included). Cost on the caller's thread: about 5 µs (mostly
  // waking the writer), with no allocation for int/float values or for a key already in the save;
  // the commit follows within ~50 µs back to back, a few hundred at a real 60 Hz (bench/store). Only a burst of over a thousand sets in one go makes a set
  // wait for the writer.
  // Durability: a set is durable against a crash of the process once it is committed, which
  // Flush(), Checkpoint(), Close(), Open() and the destructor wait for; a crash may lose the sets
  // still queued (at one set per frame: the last one or none). After a power cut the last few sets
  // may be lost but the file stays consistent (WAL, synchronous=NORMAL).
  // A failing commit (disk full, I/O error) logs one Log::Error, on the caller's thread at a later
  // set or flush, until a commit succeeds again; the value stays readable for the rest of the run
  // but is not in the save.
  void SetInt(std::string_view key, std::int32_t value);
  void SetFloat(std::string_view key, float value);
  void SetString(std::string_view key, std::string_view value);

  // ---- Transactions --------------------------------------------------------------------------

  // The sets made while a Transaction lives are committed together, in one SQLite transaction:
  // a crash of the process, at any moment, leaves either all of them in the save or none. Each
  // set still takes effect at once for every get, and the caller's cost per set is unchanged; the
  // writer thread commits the group when it reaches the transaction's end. Scopes nest (only the
  // outermost one commits). Keep a scope to the sets that belong together: a Checkpoint() inside
  // is done once the group is committed, a Flush() inside waits for the group's sets so far but
  // they are durable only at its end, and an Open() or Close() inside commits the group first.
  // A set of the group that fails (disk full, I/O error) rolls the whole group back, with one
  // Log::Error as for a single set. In memory it changes nothing.
  class Transaction {
   public:
    explicit Transaction(Store& store);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

   private:
    Store& store_;
  };

  // ---- Maintenance ---------------------------------------------------------------------------

  // Waits until every set made so far is committed (durable against a crash of the process),
  // writing to the log whatever the writer had to report. Cost: nothing when the writer is idle,
  // else about 20 µs per queued set. Checkpoint, Close, Open and the destructor call it first.
  void Flush();

  // Flushes (see above), then copies the write-ahead log into the main file (with fsync) so the
  // log can be reused from its start; a log over 4 MB is truncated here too. Automatic
  // checkpoints are off so that a set never stalls a frame. Cost: ~1 ms after a few
  // writes, up to ~40 ms after thousands (it syncs the log they wrote), on the caller's thread; see
  // RequestCheckpoint for the one that costs the caller nothing. Returns false (and logs a
  // warning) when it could not complete; nothing is lost then, the log just keeps growing.
  // Safety net for an engine that never calls it: the writer thread checkpoints by itself once the
  // log holds kWalSafetyPages pages (one changed value per frame for about 4.5 minutes); the sets
  // behind that commit wait in the queue meanwhile, the caller does not.
  bool Checkpoint();
  // The same copy, done by the writer thread when it reaches this point of the queue: returns at
  // once, and the sets after it never wait for it. A failure is logged (at a later set or flush)
  // and loses nothing. The engine asks for one at every scene load.
  void RequestCheckpoint();
  static constexpr int kWalSafetyPages = 16384;  // ~64 MB of log at 4 KiB pages

  // ---- Trace seam ----------------------------------------------------------------------------

  // The app wires this to its --trace file ("value stored" events). Empty by default.
  void SetObserver(Observer observer);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace iron

// Why these choices:
// - WAL with synchronous=NORMAL commits without fsync (~15 µs) yet cannot be left half-written by a
//   crash; wal_autocheckpoint=0 removes the 9–11 ms spikes of automatic checkpoints (STACK-NOTES).
// - One table, kv(key TEXT PRIMARY KEY, type TEXT, value), with the type tag kept beside the value,
//   so a float 1.0 and an int 1 are told apart and a getter of the wrong type falls back.
// - A damaged save is renamed, never deleted: the player (or support) can still recover it.
// - Memory, not the real save, until opened: the safest default for tests and tools.
// - Write-behind: a commit paced at one per frame runs on a thread that has just woken from the
//   frame's sleep and costs ~110 µs there; queued for the store's writer thread it costs the game's
//   thread a few µs. The whole table is kept in memory so gets never wait for the writer.
