/*
 * Keeps commands and checks in two separate tables behind shared helpers, so a command and a check
 * may bear the same name. Registration fills a table, and a lookup returns a pointer into it.
 */
#include "engine/core/commands.h"

#include "engine/core/world.h"

#include <map>

namespace iron {
namespace {
struct Entry {
  std::string usage;
  CommandFn fn;
};
// Function-local statics are built on first use, so registrars running during static
// initialisation find them ready in whatever order they run.
std::map<std::string, Entry, std::less<>>& Table(bool checks) {
  static std::map<std::string, Entry, std::less<>> commands, checkTable;
  return checks ? checkTable : commands;
}
// The pointer stays valid as the map grows. An unknown name leaves `usage` untouched.
const CommandFn* Lookup(bool checks, std::string_view name, std::string* usage) {
  auto& t = Table(checks);
  auto it = t.find(name);
  if (it == t.end()) return nullptr;
  if (usage) *usage = it->second.usage;
  return &it->second.fn;
}
}  // namespace

void Commands::Register(std::string name, std::string usage, CommandFn fn) {
  // A repeated name replaces the earlier entry.
  Table(false)[std::move(name)] = Entry{std::move(usage), std::move(fn)};
}
void Commands::RegisterCheck(std::string name, std::string usage, CommandFn fn) {
  Table(true)[std::move(name)] = Entry{std::move(usage), std::move(fn)};
}
const CommandFn* Commands::Find(std::string_view name, std::string* usage) { return Lookup(false, name, usage); }
const CommandFn* Commands::FindCheck(std::string_view name, std::string* usage) {
  return Lookup(true, name, usage);
}

GameObject* FindObject(CommandContext& ctx, const std::string& path) {
  GameObject* o = ctx.world.FindByPath(path);
  if (!o) ctx.message = "no object \"" + path + "\"";
  return o;
}

}  // namespace iron
