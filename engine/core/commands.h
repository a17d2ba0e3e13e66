// engine/core/commands.h — named commands of the scenario language that engine modules add
// (the UI adds `click`, the renderer `screenshot`...). The scenario runner in engine/app looks
// them up here after its own commands.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace iron {

class World;
class GameObject;

struct CommandContext {
  World& world;
  std::vector<std::string> args;  // words after the command name (quotes removed)
  // Runs `frames` whole frames of the game (at the runner's frame time) before returning.
  std::function<void(int frames)> runFrames;
  // Filled by a command that fails.
  std::string message;   // script error text, or what was checked
  std::string expected;  // checks only
  std::string actual;    // checks only
};

enum class CommandResult {
  Ok,
  ScriptError,  // bad arguments, a path that names nothing: exit status 2
  CheckFailed,  // an `expect` that did not hold: exit status 1
};

using CommandFn = std::function<CommandResult(CommandContext&)>;

class Commands {
 public:
  // A command: `name ARGS...`. `usage` is shown in script errors ("click PATH").
  static void Register(std::string name, std::string usage, CommandFn fn);
  // A check: `expect name ARGS...`.
  static void RegisterCheck(std::string name, std::string usage, CommandFn fn);
  static const CommandFn* Find(std::string_view name, std::string* usage = nullptr);
  static const CommandFn* FindCheck(std::string_view name, std::string* usage = nullptr);
};

// The object a command names by `path` (FindByPath); null, with ctx.message saying so, when none.
GameObject* FindObject(CommandContext& ctx, const std::string& path);

// Registers at static-initialisation time: static CommandRegistrar r("click", "click PATH", fn);
struct CommandRegistrar {
  CommandRegistrar(std::string name, std::string usage, CommandFn fn, bool isCheck = false) {
    if (isCheck) Commands::RegisterCheck(std::move(name), std::move(usage), std::move(fn));
    else Commands::Register(std::move(name), std::move(usage), std::move(fn));
  }
};

}  // namespace iron
