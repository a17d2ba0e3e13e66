// Scenario check of the audio module (docs/audio.md):
//   expect playing PATH true|false   an AudioSource of the object is (not) sounding
#include "engine/audio/audio_source.h"
#include "engine/core/commands.h"
#include "engine/core/game_object.h"
#include "engine/core/world.h"

namespace iron {
namespace {

CommandResult ExpectPlaying(CommandContext& c) {
  if (c.args.size() != 2 || (c.args[1] != "true" && c.args[1] != "false")) {
    c.message = "usage: expect playing PATH true|false";
    return CommandResult::ScriptError;
  }
  GameObject* o = FindObject(c, c.args[0]);
  if (!o) return CommandResult::ScriptError;
  std::vector<AudioSource*> sources;
  o->GetComponents(sources);
  if (sources.empty()) {
    c.message = "\"" + c.args[0] + "\" has no AudioSource";
    return CommandResult::ScriptError;
  }
  bool playing = false;
  for (AudioSource* s : sources) playing = playing || s->isPlaying();
  c.message = "playing " + c.args[0];
  c.expected = c.args[1];
  c.actual = playing ? "true" : "false";
  return c.expected == c.actual ? CommandResult::Ok : CommandResult::CheckFailed;
}

const CommandRegistrar kPlaying("playing", "expect playing PATH true|false", ExpectPlaying, true);

}  // namespace
}  // namespace iron
