// Scenario commands of the input module: `stick X Y`, `key NAME down|up`, `unfocus` (the window
// loses the focus, as when the player switches away), and the check `expect quit true|false` (the
// application has been asked to end: window closed, Device::Quit).
// Both take effect at the next frame, as a player's input would; neither runs frames itself.
#include <charconv>
#include <string>

#include "engine/core/commands.h"
#include "engine/input/input.h"

namespace iron {
namespace {

bool ParseFloat(const std::string& s, float* out) {
  const char* end = s.data() + s.size();
  auto [p, ec] = std::from_chars(s.data(), end, *out);
  return ec == std::errc() && p == end;
}

CommandResult Stick(CommandContext& c) {
  glm::vec2 v;
  if (c.args.size() != 2 || !ParseFloat(c.args[0], &v.x) || !ParseFloat(c.args[1], &v.y)) {
    c.message = "stick takes two numbers, each in -1..1";
    return CommandResult::ScriptError;
  }
  if (v.x < -1 || v.x > 1 || v.y < -1 || v.y > 1) {
    c.message = "stick values must lie in -1..1";
    return CommandResult::ScriptError;
  }
  Input::SetStick(v);
  return CommandResult::Ok;
}

CommandResult Key(CommandContext& c) {
  if (c.args.size() != 2 || (c.args[1] != "down" && c.args[1] != "up")) {
    c.message = "key takes a key name and down or up";
    return CommandResult::ScriptError;
  }
  if (!Input::InjectKey(c.args[0], c.args[1] == "down")) {
    c.message = "unknown key \"" + c.args[0] + "\" (see docs/ui.md for the key names)";
    return CommandResult::ScriptError;
  }
  return CommandResult::Ok;
}

CommandResult ExpectQuit(CommandContext& c) {
  if (c.args.size() != 1 || (c.args[0] != "true" && c.args[0] != "false")) {
    c.message = "expect quit takes true or false";
    return CommandResult::ScriptError;
  }
  c.expected = c.args[0];
  c.actual = Input::quitRequested() ? "true" : "false";
  c.message = "quit";
  return c.expected == c.actual ? CommandResult::Ok : CommandResult::CheckFailed;
}

CommandResult Unfocus(CommandContext& c) {
  if (!c.args.empty()) {
    c.message = "unfocus takes nothing";
    return CommandResult::ScriptError;
  }
  Input::LoseFocus();
  return CommandResult::Ok;
}

const CommandRegistrar kStick("stick", "stick X Y", Stick);
const CommandRegistrar kUnfocus("unfocus", "unfocus", Unfocus);
const CommandRegistrar kKey("key", "key NAME down|up", Key);
const CommandRegistrar kQuit("quit", "expect quit true|false", ExpectQuit, true);

}  // namespace
}  // namespace iron
