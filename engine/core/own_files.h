// engine/core/own_files.h — the files the engine keeps for the player (caches, the save's
// neighbours) and the files it is pointed at (scenarios): read only when they are plain files of
// a bounded size, written private to the player. Depends on nothing of ours.
//
// Reading follows no symbolic link in the last part of the path (unless asked) and never blocks: a named
// pipe, a device or a folder put where a file should be is refused at once, not waited on or
// read without end. Writing goes through a temporary file beside the target (mode 0600), renamed
// into place, so a reader never sees half a file; folders it makes are 0700.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace iron::own_files {

enum class ReadStatus {
  Ok,
  Absent,    // nothing there
  NotPlain,  // a link, folder, pipe, device or socket
  TooBig,    // over the bound given
  Failed,    // could not be opened or read (permissions, I/O)
};

enum class Links {
  Refuse,  // what the program keeps itself: a link there was not made by it
  Follow,  // a file the player names (a scenario): a link to a plain file is that file
};

// Reads all of `file` into `bytes` when it is a plain file of at most `maxBytes` bytes. On any
// other outcome `bytes` is empty and `why` (when given) says what was found, e.g. "a named pipe,
// not a plain file" or "over 1048576 bytes".
ReadStatus ReadPlainFile(const std::filesystem::path& file, size_t maxBytes, std::string& bytes,
                         std::string* why = nullptr, Links links = Links::Refuse);

// Creates `dir` and its missing parents, each made 0700 (folders already there keep their mode).
// False with `why` when it cannot, or when something other than a folder is in the way.
bool MakePrivateFolders(const std::filesystem::path& dir, std::string* why = nullptr);

// Replaces `file` with `bytes`: written to `file`.<pid>-<n>.part (0600, whatever the umask),
// every write and the close checked, then renamed over `file`. The folder is made as MakePrivateFolders does. False with
// `why` ("cannot write '...': No space left on device") when any step fails; the part is then
// removed and `file` is as it was.
bool WritePrivateFile(const std::filesystem::path& file, std::string_view bytes, std::string* why = nullptr);

// Removes the parts (see WritePrivateFile) in `dir` that an ended process left behind: those of
// a process no longer running, and any older than an hour. Returns how many went.
int RemoveStaleParts(const std::filesystem::path& dir);

// Sets a file or folder the program made earlier (under another umask) to 0600 / 0700. Links are
// left alone. False when it cannot.
bool MakePrivate(const std::filesystem::path& path);

}  // namespace iron::own_files
