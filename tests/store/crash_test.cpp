// Kill -9 a writer at random moments, over and over, and check after every kill that the save
// reopens undamaged holding the last committed values. Real file, real process death. The store
// commits on a writer thread of its own, so the kills land with sets still queued, mid-commit and
// mid-flush.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>

#include "engine/core/log.h"
#include "engine/store/store.h"
#include "tests/store/test_support.h"

namespace iron {
namespace {

using test::FilesStartingWith;
using test::RawDb;
using test::TempDir;

constexpr int kKills = 150;
constexpr const char* kCounter = "counter";
constexpr const char* kCounterText = "counter_text";
// The child queues up to this many values (two sets each) before it flushes and reports.
constexpr int kMaxBurst = 8;

// The child: counts up for ever, queueing a burst of values (the counter, then its text, per
// value), and reports the last value of a burst through the pipe only after Flush() has returned,
// that is once every set of it is committed. Checkpoints now and then so kills land in those too.
[[noreturn]] void RunWriter(const std::filesystem::path& dir, int reportFd) {
  Store store;
  if (store.Open(dir) != Store::Backing::File) _exit(3);
  std::int32_t value = store.GetInt(kCounter, -1);
  for (;;) {
    const int burst = 1 + static_cast<int>((static_cast<unsigned>(value) * 2654435761u) >> 29);
    for (int i = 0; i < burst; ++i) {
      ++value;
      store.SetInt(kCounter, value);
      store.SetString(kCounterText, std::to_string(value));
      if (value % 97 == 0) store.Checkpoint();
    }
    store.Flush();
    if (write(reportFd, &value, sizeof value) != sizeof value) _exit(4);
  }
}

// Reads whole reports until `wanted` have arrived, EOF, or `timeoutMs`; updates `last`.
int ReadReports(int fd, int wanted, int timeoutMs, std::int32_t& last) {
  int got = 0;
  while (got < wanted) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) break;
    std::int32_t v;
    const ssize_t n = read(fd, &v, sizeof v);
    if (n != sizeof v) break;  // EOF (writes of 4 bytes on a pipe are atomic)
    last = v;
    ++got;
  }
  return got;
}

TEST(StoreCrash, AKilledWriterNeverLeavesADamagedSaveAndLosesNothingCommitted) {
  TempDir dir;
  const unsigned seed = static_cast<unsigned>(std::random_device{}());
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  // What the save must hold: the last reported (or last verified) value, or a later one the child
  // had already queued (at most one burst beyond it), since the kill may land anywhere between a
  // flush and the next report. Sets commit in order: counter(v), text(v), counter(v + 1), ...
  std::int32_t counterBase = -1, textBase = -1;
  int killsBeforeAReport = 0;

  for (int kill_ = 0; kill_ < kKills; ++kill_) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      RunWriter(dir.path(), fds[1]);
    }
    close(fds[1]);

    std::int32_t reported = -2;
    if (rng() % 4 == 0) {
      // Anywhere from before the child opened the save to some writes in.
      std::this_thread::sleep_for(std::chrono::microseconds(rng() % 2000));
    } else {
      ASSERT_GT(ReadReports(fds[0], 1 + static_cast<int>(rng() % 100), 2000, reported), 0)
          << "the writer stopped reporting";
      std::this_thread::sleep_for(std::chrono::microseconds(rng() % 100));
    }
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "writer exited by itself, status " << status;
    ReadReports(fds[0], 1 << 30, 0, reported);
    close(fds[0]);
    if (reported == -2) {
      ++killsBeforeAReport;
    } else {
      counterBase = textBase = reported;  // a report means every set up to that value committed
    }

    SCOPED_TRACE("kill " + std::to_string(kill_) + ", last reported " + std::to_string(reported));
    {
      RawDb raw(dir / "save.db");
      ASSERT_EQ(raw.Scalar("PRAGMA integrity_check"), "ok");
    }
    LogCapture log;
    Store store;
    ASSERT_EQ(store.Open(dir.path()), Store::Backing::File);
    ASSERT_TRUE(log.entries().empty()) << log.entries().front().text;
    ASSERT_TRUE(FilesStartingWith(dir.path(), "save.db.damaged-").empty());
    const std::int32_t counter = store.GetInt(kCounter, -1);
    const std::int32_t text = std::stoi(store.GetString(kCounterText, "-1"));
    ASSERT_TRUE(counter >= counterBase && counter <= counterBase + kMaxBurst)
        << "counter " << counter << ", expected " << counterBase << " to " << counterBase + kMaxBurst;
    // In order, nothing skipped: the text is the counter's own or, when the kill fell between
    // the two, the one before it (or, if this child committed only one counter, what was there).
    ASSERT_TRUE(text == counter || text == counter - 1 ||
                (text == textBase && counter <= counterBase + 1))
        << "text " << text << " with counter " << counter << " (before: " << textBase << ")";
    counterBase = counter;
    textBase = text;
  }
  const std::int32_t committed = counterBase;
  EXPECT_GT(committed, kKills) << "the writers hardly wrote anything";
  std::printf("%d kills, %d values committed, %d kills before the writer reported anything\n",
              kKills, committed + 1, killsBeforeAReport);
}

// The child of the test below: counts up for ever, storing each value under three keys in one
// transaction (and now and then asking for a checkpoint inside it), reporting after each flush.
[[noreturn]] void RunGroupWriter(const std::filesystem::path& dir, int reportFd) {
  Store store;
  if (store.Open(dir) != Store::Backing::File) _exit(3);
  std::int32_t value = store.GetInt("gold", 0);
  for (;;) {
    ++value;
    {
      Store::Transaction group(store);
      store.SetInt("gold", value);
      store.SetString("level", std::to_string(value));
      if (value % 61 == 0) store.Checkpoint();
      store.SetInt("stars", value);
    }
    if (value % 5 == 0) {
      store.Flush();
      if (write(reportFd, &value, sizeof value) != sizeof value) _exit(4);
    }
  }
}

TEST(StoreCrash, AKillNeverKeepsOneSetOfATransactionWithoutTheOthers) {
  TempDir dir;
  const unsigned seed = static_cast<unsigned>(std::random_device{}());
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  std::int32_t committed = 0;
  for (int kill_ = 0; kill_ < 60; ++kill_) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      RunGroupWriter(dir.path(), fds[1]);
    }
    close(fds[1]);
    std::int32_t reported = -2;
    ASSERT_GT(ReadReports(fds[0], 1 + static_cast<int>(rng() % 50), 2000, reported), 0)
        << "the writer stopped reporting";
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % 100));
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    close(fds[0]);

    SCOPED_TRACE("kill " + std::to_string(kill_) + ", last reported " + std::to_string(reported));
    Store store;
    ASSERT_EQ(store.Open(dir.path()), Store::Backing::File);
    const std::int32_t gold = store.GetInt("gold", -1);
    ASSERT_GE(gold, reported);
    ASSERT_EQ(store.GetString("level", "none"), std::to_string(gold));
    ASSERT_EQ(store.GetInt("stars", -1), gold);
    committed = gold;
  }
  EXPECT_GT(committed, 60) << "the writers hardly wrote anything";
}

}  // namespace
}  // namespace iron
