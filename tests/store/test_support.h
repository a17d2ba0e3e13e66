// tests/store/test_support.h — temp folders, file bytes and a raw SQLite look at a save, shared by
// the store tests. The raw look deliberately bypasses iron::Store so it can check what is on disk.
#pragma once

#include <sched.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace iron::test {

namespace fs = std::filesystem;

// A fresh folder under the system temp dir, removed with everything in it at scope exit.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "ironshift-store-XXXXXX").native();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const fs::path& p) const { return path_ / p; }

 private:
  fs::path path_;
};

inline std::string ReadBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

// Files in `dir` whose name starts with `prefix`.
inline std::vector<fs::path> FilesStartingWith(const fs::path& dir, const std::string& prefix) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().native().rfind(prefix, 0) == 0) out.push_back(e.path());
  return out;
}

// Opens a file with SQLite directly (no iron::Store) for checks and for making foreign files.
class RawDb {
 public:
  explicit RawDb(const fs::path& file) {
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr))
      throw std::runtime_error("cannot open " + file.native());
  }
  ~RawDb() { sqlite3_close_v2(db_); }
  RawDb(const RawDb&) = delete;
  RawDb& operator=(const RawDb&) = delete;

  void Exec(const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      std::string msg = err ? err : "?";
      sqlite3_free(err);
      throw std::runtime_error(sql + ": " + msg);
    }
  }
  // First column of the first row as text ("" when no row).
  std::string Scalar(const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr) != SQLITE_OK)
      throw std::runtime_error(sql + ": " + sqlite3_errmsg(db_));
    std::string out;
    if (sqlite3_step(s) == SQLITE_ROW && sqlite3_column_text(s, 0))
      out.assign(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)),
                 static_cast<size_t>(sqlite3_column_bytes(s, 0)));
    sqlite3_finalize(s);
    return out;
  }
  sqlite3* get() { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

// `check` run in a child process of its own, which returns what failed ("" for nothing); the
// child's failures come back through a pipe. A child that dies says so.
inline std::string InAChild(const std::function<std::string()>& check) {
  int pipe_[2];
  if (pipe(pipe_) != 0) return "no pipe";
  const pid_t child = fork();
  if (child == 0) {
    close(pipe_[0]);
    const std::string fails = check();
    if (!fails.empty() && write(pipe_[1], fails.data(), fails.size()) < 0) _exit(3);
    _exit(fails.empty() ? 0 : 1);
  }
  close(pipe_[1]);
  std::string fails;
  char buf[512];
  for (ssize_t n; (n = read(pipe_[0], buf, sizeof buf)) > 0;) fails.append(buf, size_t(n));
  close(pipe_[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (fails.empty() && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) fails = "the check did not finish";
  return fails;
}

// A full disk for real: `check` runs in a child process of its own mount namespace with a
// tmpfs of `options` ("size=1m,nr_inodes=64") mounted on `at`, and returns what failed ("" for
// nothing). Returns the child's failures; "skip" where this process may not mount (not root).
inline std::string OnASmallDisk(const fs::path& at, const std::string& options,
                                const std::function<std::string()>& check) {
  return InAChild([&]() -> std::string {
    if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) != 0)
      return "skip";
    return check();
  });
}

// Fills the disk under `dir`: its blocks with one file, then its inodes with empty ones.
inline void FillDisk(const fs::path& dir) {
  std::ofstream filler(dir / "filler", std::ios::binary);
  const std::string block(4096, '\0');
  while (filler.write(block.data(), std::streamsize(block.size()))) {}
  for (int i = 0;; ++i)
    if (!std::ofstream(dir / ("inode" + std::to_string(i)))) break;
}

}  // namespace iron::test
