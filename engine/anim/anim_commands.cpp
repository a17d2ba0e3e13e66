// Scenario check of the animation module (docs/anim.md):
//   expect animstate PATH STATE [LAYER]   the object's Animator is in STATE (layer 0 by default)
// Parameters are set through the Animator's operations: `call PATH Animator.SetTrigger Attack`.
#include <charconv>

#include "engine/anim/animator.h"
#include "engine/core/commands.h"
#include "engine/core/game_object.h"
#include "engine/core/world.h"

namespace iron {
namespace {

CommandResult ExpectState(CommandContext& c) {
  int layer = 0;
  if (c.args.size() == 3) {
    const std::string& s = c.args[2];
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), layer);
    if (ec != std::errc() || p != s.data() + s.size()) c.args.clear();
  }
  if (c.args.size() != 2 && c.args.size() != 3) {
    c.message = "usage: expect animstate PATH STATE [LAYER]";
    return CommandResult::ScriptError;
  }
  GameObject* o = FindObject(c, c.args[0]);
  if (!o) return CommandResult::ScriptError;
  Animator* a = o->GetComponent<Animator>();
  if (!a) {
    c.message = "\"" + c.args[0] + "\" has no Animator";
    return CommandResult::ScriptError;
  }
  c.message = "animstate " + c.args[0] + " layer " + std::to_string(layer);
  c.expected = c.args[1];
  c.actual = a->currentStateName(layer);
  return c.expected == c.actual ? CommandResult::Ok : CommandResult::CheckFailed;
}

const CommandRegistrar kState("animstate", "expect animstate PATH STATE [LAYER]", ExpectState, true);

}  // namespace
}  // namespace iron
