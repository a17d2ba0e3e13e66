// engine/store/event_log.h — an append-only table of timestamped events in an SQLite file of its
// own, beside the save (the game's analytics stay on the device). Depends on engine/core (log);
// SQLite appears only in event_log.cpp.
//
// Append() never waits for the disk: events go to a queue that a writer thread of the log's own
// commits in batches (one transaction per batch). The queue holds at most kMaxQueued events;
// beyond that new events are dropped and counted (dropped()), so a flood can neither block the
// frame nor grow memory without end. A file that cannot be opened or written leaves the log
// keeping nothing, with one warning; the caller never sees an error.
//
// Main thread for every call; the writer thread is the log's own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace iron {

class EventLog {
 public:
  static constexpr size_t kMaxQueued = 4096;        // events waiting for the writer
  static constexpr size_t kMaxNameBytes = 256;      // longer names are cut
  // Free space the log leaves to the save on its disk: below it the file is not opened and
  // batches are dropped (one warning), so analytics never takes the room a commit of the save
  // needs (its log grows to 4 MB between checkpoints).
  static constexpr uint64_t kSaveReserveBytes = uint64_t(8) << 20;

  EventLog();
  ~EventLog();  // commits what is queued, then closes
  EventLog(const EventLog&) = delete;
  EventLog& operator=(const EventLog&) = delete;

  // Opens (or creates) `file`, with its table `table` (a plain identifier: letters, digits and
  // '_'). Whatever was open is committed and closed first. False (with a warning) when the file
  // cannot be used, the disk has less than kSaveReserveBytes free, or the table name is not an
  // identifier. As the save: a link at `file` is moved aside to `file`.damaged-TIMESTAMP, never
  // followed; folders it makes are 0700, the file 0600.
  bool Open(const std::filesystem::path& file, std::string_view table);
  void Close();
  bool isOpen() const;

  // Queues one event: the time [s since the epoch] and the name. Cost on the caller: one lock
  // and a copy of the name.
  void Append(std::string_view name);
  // Waits until every queued event is committed.
  void Flush();

  uint64_t dropped() const;  // events lost to a full queue since Open

  // Reads the committed names back, oldest first (tests, tools). Flushes first.
  std::vector<std::string> ReadAll();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace iron
