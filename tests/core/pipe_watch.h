// tests/core/pipe_watch.h — catches a reader that waits on a named pipe put where a file should
// be, without hanging the test: after a second still inside `run`, the pipe is opened for
// writing (which only succeeds when someone has it open to read) and closed, so a reader blocked
// in open() or read() goes on with an empty file, and the wait is reported.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

namespace iron::test {

// Makes a named pipe at `at` (whatever was there is removed first).
inline bool MakePipe(const std::filesystem::path& at) {
  std::error_code ec;
  std::filesystem::remove_all(at, ec);
  return ::mkfifo(at.c_str(), 0600) == 0;
}

// True when something inside `run` held `fifo` open for reading a second or more.
inline bool WaitedOnPipe(const std::filesystem::path& fifo, const std::function<void()>& run) {
  std::atomic<bool> done{false}, waited{false};
  std::thread watch([&] {
    const auto start = std::chrono::steady_clock::now();
    while (!done.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (std::chrono::steady_clock::now() - start < std::chrono::seconds(1)) continue;
      const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) {
        waited = true;
        ::close(fd);
      }
    }
  });
  run();
  done = true;
  watch.join();
  return waited.load();
}

}  // namespace iron::test
