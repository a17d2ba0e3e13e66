// Scenario check of the renderer's shared materials:
//   expect texture MATERIAL SLOT NAME   the material's texture slot ("_MainTex", ...) holds the
//                                       texture of that name or recipe (`none`: holds none)
// A skin put on a shared material in one scene is seen by every later scene, which this shows.
#include <string>

#include "engine/core/commands.h"
#include "engine/render/material.h"

namespace iron {
namespace {

CommandResult ExpectTexture(CommandContext& c) {
  if (c.args.size() != 3) {
    c.message = "expect texture takes a material name, a texture slot and a texture name (or none)";
    return CommandResult::ScriptError;
  }
  Material* m = Materials::Find(c.args[0]);
  if (!m) {
    c.message = "no material \"" + c.args[0] + "\"";
    return CommandResult::ScriptError;
  }
  TexturePtr t = m->GetTexture(c.args[1]);
  c.expected = c.args[2];
  c.actual = t ? t->name() : "none";
  c.message = "texture " + c.args[0] + " " + c.args[1];
  return c.expected == c.actual ? CommandResult::Ok : CommandResult::CheckFailed;
}

const CommandRegistrar kTexture("texture", "expect texture MATERIAL SLOT NAME", ExpectTexture, true);

}  // namespace
}  // namespace iron
