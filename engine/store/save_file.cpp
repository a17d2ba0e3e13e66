// The save's place on disk: what is at the path, whether it may be written, setting a file aside.
#include "engine/store/save_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <system_error>

#include "engine/core/log.h"
#include "engine/core/own_files.h"

namespace iron::save_file {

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

// Whether anything is at `p`, a link that points nowhere included (it is never followed).
bool Present(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

bool AnyExists(const fs::path& base) {
  return Present(base) || Present(WithSuffix(base, "-wal")) || Present(WithSuffix(base, "-shm"));
}

// What `save` is when it is not a plain file (or absent): null when it is one.
const char* NotAPlainFile(const fs::path& save) {
  std::error_code ec;
  switch (fs::symlink_status(save, ec).type()) {
    case fs::file_type::regular:
    case fs::file_type::not_found: return nullptr;
    case fs::file_type::symlink: return "a symbolic link (never followed)";
    case fs::file_type::directory: return "a folder";
    default: return "not a plain file";
  }
}

// True when this process may not write the folder or the save in it (permissions, or a read-only
// file system). A save held by another process is writable, only locked.
bool Unwritable(const fs::path& dir, const fs::path& save) {
  return access(dir.c_str(), W_OK) != 0 || (Present(save) && access(save.c_str(), W_OK) != 0);
}

// `p` as the path of a file: URI, every byte but the plain ones percent-encoded.
std::string FileUri(const fs::path& p, std::string_view query) {
  std::string out = "file:";
  for (const unsigned char c : p.native()) {
    if (std::isalnum(c) || c == '/' || c == '.' || c == '-' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out + "?" + std::string(query);
}

// Renames `file` and its -wal/-shm companions (those that exist) to `<file>.<label>-<timestamp>`
// (plus -N when taken). Never overwrites. Returns the new main name, or empty with `error` set.
fs::path MoveAside(const fs::path& file, std::string_view label, std::string& error) {
  const std::string stem = Log::Join(file.native(), ".", label, "-", LocalTimestamp());
  fs::path target = stem;
  for (int n = 1; AnyExists(target); ++n) target = Log::Join(stem, "-", n);

  std::error_code ec;
  if (Present(file)) {
    fs::rename(file, target, ec);
    if (ec) {
      error = ec.message();
      return {};
    }
  }
  for (const char* companion : {"-wal", "-shm"}) {
    const fs::path from = WithSuffix(file, companion);
    if (!Present(from)) continue;
    fs::rename(from, WithSuffix(target, companion), ec);
    if (ec) {
      error = Log::Join(from.native(), ": ", ec.message());
      return {};
    }
  }
  return target;
}

void KeepPrivate(const fs::path& db) {
  if (!Present(db)) {
    const int fd = ::open(db.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::fchmod(fd, 0600);  // the umask only takes bits away; this is exact
      ::close(fd);
    }
    return;
  }
  for (const char* suffix : {"", "-wal", "-shm"})
    if (const fs::path p = WithSuffix(db, suffix); Present(p) && !NotAPlainFile(p)) own_files::MakePrivate(p);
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

}  // namespace iron::save_file
