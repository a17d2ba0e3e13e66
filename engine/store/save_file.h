// engine/store/save_file.h — the save's place on disk, as the store's opening sees it: what is at
// the path (a plain file, a folder, a link), whether this process may write there, and setting a
// file aside without ever deleting or overwriting one. Internal to engine/store; no SQLite here.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace iron::save_file {

namespace fs = std::filesystem;

std::string LocalTimestamp();                                    // "YYYYMMDD-HHMMSS", local time
fs::path WithSuffix(const fs::path& p, std::string_view suffix);  // "save.db" + "-wal"
// Whether anything is at `p`, a link that points nowhere included (a link is never followed).
bool Present(const fs::path& p);
bool AnyExists(const fs::path& base);  // `base`, `base`-wal or `base`-shm
// What `save` is when it is not a plain file (or absent): "a folder", "a symbolic link ...";
// null when it is one.
const char* NotAPlainFile(const fs::path& save);
// True when this process may not write the folder or the save in it (permissions, or a read-only
// file system). A save held by another process is writable, only locked.
bool Unwritable(const fs::path& dir, const fs::path& save);
// `p` as an SQLite file URI with `query` ("mode=ro"), every byte but the plain ones %-encoded.
std::string FileUri(const fs::path& p, std::string_view query);
// Renames `file` and its -wal/-shm companions (those that exist) to `<file>.<label>-<timestamp>`
// (plus -N when taken). Never overwrites. Returns the new main name, or empty with `error` set.
fs::path MoveAside(const fs::path& file, std::string_view label, std::string& error);
// Keeps an SQLite file the player's own whatever the umask: when absent it is made empty at 0600
// (SQLite then gives its -wal and -shm the same mode); when present it and its companions are set
// to 0600. A link is left alone (never followed).
void KeepPrivate(const fs::path& db);
// True when the file's first bytes are SQLite's header string (or the file is empty / absent,
// which SQLite treats as a new database).
bool LooksLikeSqlite(const fs::path& file);

}  // namespace iron::save_file
