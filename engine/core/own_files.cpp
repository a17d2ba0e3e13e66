/*
 * Reads, writes and tidies files through direct POSIX calls, reporting failure by return value and
 * an optional text rather than by exceptions of its own. A read opens first and then judges the
 * open descriptor, so the thing checked is the thing read. A write makes the folders, fills a
 * uniquely named part beside the target and renames it last. The part's name carries the process
 * id, which the later clean-up parses to tell whether its writer still runs.
 */
#include "engine/core/own_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>

namespace iron::own_files {
namespace {

namespace fs = std::filesystem;

std::string Errno(int e) { return std::error_code(e, std::generic_category()).message(); }

const char* Kind(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISLNK(mode)) return "a symbolic link";
  return "not a plain file";
}

// Lets each failing branch set the reason and return its status in one statement; a null `why`
// drops the text.
ReadStatus Refuse(ReadStatus status, std::string* why, std::string text) {
  if (why) *why = std::move(text);
  return status;
}

// Owns one descriptor and closes it on every return path. A negative value means none is held,
// which is also what a failed open leaves here.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

}  // namespace

ReadStatus ReadPlainFile(const fs::path& file, size_t maxBytes, std::string& bytes, std::string* why,
                         Links links) {
  bytes.clear();
  // O_NONBLOCK: opening a pipe with no writer, or a device, returns at once; it is refused below.
  const int follow = links == Links::Refuse ? O_NOFOLLOW : 0;
  Fd fd(::open(file.c_str(), O_RDONLY | follow | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) {
    // Copied at once, because building the message strings may change errno.
    const int e = errno;
    if (e == ENOENT || e == ENOTDIR) return Refuse(ReadStatus::Absent, why, "no such file");
    if (e == ELOOP) return Refuse(ReadStatus::NotPlain, why, "a symbolic link, not a plain file");
    if (e == ENXIO) return Refuse(ReadStatus::NotPlain, why, "a socket, not a plain file");
    return Refuse(ReadStatus::Failed, why, "cannot open: " + Errno(e));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return Refuse(ReadStatus::Failed, why, "cannot look at it: " + Errno(errno));
  if (!S_ISREG(st.st_mode)) return Refuse(ReadStatus::NotPlain, why, std::string(Kind(st.st_mode)) + ", not a plain file");
  if (static_cast<unsigned long long>(st.st_size) > maxBytes)
    return Refuse(ReadStatus::TooBig, why, "over " + std::to_string(maxBytes) + " bytes");
  // A plain file never blocks; read to its end, one byte past the bound to see a file still growing.
  bytes.resize(static_cast<size_t>(st.st_size) + 1);
  size_t got = 0;
  for (;;) {
    // A full buffer means the file grew after fstat. With maxBytes 100 and a size of 10, the
    // buffer starts at 11 and then becomes min(101, 4118) = 101; if that fills too, the file is
    // over the bound.
    if (got == bytes.size()) {
      if (bytes.size() > maxBytes) {
        bytes.clear();
        return Refuse(ReadStatus::TooBig, why, "over " + std::to_string(maxBytes) + " bytes");
      }
      bytes.resize(std::min(maxBytes + 1, bytes.size() * 2 + 4096));
    }
    const ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int e = errno;
      bytes.clear();
      return Refuse(ReadStatus::Failed, why, "cannot read: " + Errno(e));
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  // Cuts off the spare byte, and more if the file shrank after fstat.
  bytes.resize(got);
  return ReadStatus::Ok;
}

bool MakePrivateFolders(const fs::path& dir, std::string* why) {
  // A bare file name has an empty parent path, so there is nothing to make.
  if (dir.empty()) return true;
  std::error_code ec;
  const auto st = fs::status(dir, ec);
  if (st.type() == fs::file_type::directory) return true;
  if (st.type() != fs::file_type::not_found) {
    if (why) *why = "'" + dir.string() + "' is in the way of a folder";
    return false;
  }
  // Parents come first, since mkdir makes one level only. The root is its own parent, so comparing
  // with `dir` ends the recursion.
  if (dir.has_parent_path() && dir.parent_path() != dir && !MakePrivateFolders(dir.parent_path(), why))
    return false;
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    if (why) *why = "cannot make the folder '" + dir.string() + "': " + Errno(errno);
    return false;
  }
  // mkdir takes the umask away; a umask never adds, so 0700 is what was asked and what is there.
  return true;
}

bool WritePrivateFile(const fs::path& file, std::string_view bytes, std::string* why) {
  auto fail = [&](std::string text) {
    if (why) *why = std::move(text);
    return false;
  };
  if (!MakePrivateFolders(file.parent_path(), why)) return false;
  // The pid separates processes and this counter separates writes within one, from any thread.
  static std::atomic<unsigned> writes{0};
  const fs::path part =
      file.native() + "." + std::to_string(::getpid()) + "-" + std::to_string(writes++) + ".part";
  Fd fd(::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0) return fail("cannot write '" + part.string() + "': " + Errno(errno));
  // The umask only takes bits away, so the part is 0600 or stricter; make it exactly 0600.
  ::fchmod(fd.get(), 0600);
  size_t put = 0;
  int error = 0;
  while (put < bytes.size()) {
    const ssize_t n = ::write(fd.get(), bytes.data() + put, bytes.size() - put);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns 0 sets no errno, so a code is supplied to leave the loop with an
      // error.
      error = n < 0 ? errno : ENOSPC;
      break;
    }
    put += static_cast<size_t>(n);
  }
  // Closed by hand because close can report a late write error; release() keeps the destructor
  // from closing the number again. An earlier write error takes precedence.
  if (::close(fd.release()) != 0 && !error) error = errno;
  std::error_code ec;
  if (error) {
    fs::remove(part, ec);
    return fail("cannot write '" + part.string() + "': " + Errno(error));
  }
  fs::rename(part, file, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(part, ignored);
    return fail("cannot put '" + file.string() + "' in place: " + ec.message());
  }
  return true;
}

int RemoveStaleParts(const fs::path& dir) {
  constexpr auto kOld = std::chrono::hours(1);
  int removed = 0;
  std::error_code ec;
  const auto now = fs::file_time_type::clock::now();
  // A folder that is missing or cannot be opened sets `ec`, so the loop is skipped and the result
  // is 0.
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    if (p.extension() != ".part" || !it->is_regular_file(ec)) continue;
    // NAME.<pid>-<n>.part
    const std::string middle = p.stem().extension().string();  // ".<pid>-<n>"
    // For "save.dat.4711-3.part" the middle is ".4711-3", and strtol stops at the dash with 4711.
    // Without a number the pid is 0, which counts as ended.
    const long pid = middle.size() > 1 ? std::strtol(middle.c_str() + 1, nullptr, 10) : 0;
    // Signal 0 delivers nothing and only tests for the process. Only ESRCH proves it is gone;
    // EPERM means it runs under another user.
    const bool ended = pid <= 0 || (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH);
    std::error_code timeEc;
    const auto written = fs::last_write_time(p, timeEc);
    const bool old = !timeEc && now - written > kOld;
    if ((ended || old) && fs::remove(p, timeEc)) ++removed;
  }
  return removed;
}

bool MakePrivate(const fs::path& path) {
  struct stat st {};
  // lstat looks at the link itself, where stat would report its target.
  if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return false;
  const mode_t want = S_ISDIR(st.st_mode) ? 0700 : 0600;
  // The mask includes the setuid, setgid and sticky bits, so those also force a chmod; a mode that
  // already matches needs no call.
  return (st.st_mode & 07777) == want || ::chmod(path.c_str(), want) == 0;
}

}  // namespace iron::own_files
