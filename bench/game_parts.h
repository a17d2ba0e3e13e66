// bench/game_parts.h — the program's engine parts around one world, as the game builds them, with
// sound made but sent to no device: what the scene benchmarks load their scenes into.
#pragma once

#include "engine/anim/anim_system.h"
#include "engine/audio/audio_system.h"
#include "engine/data/scene_manager.h"
#include "engine/nav/nav_system.h"
#include "engine/physics/physics_system.h"
#include "engine/ui/ui_system.h"

namespace iron::bench {

inline AudioSettings SilentAudio(bool preloadClips) {
  AudioSettings s;
  s.output = AudioOutput::None;
  s.preloadClips = preloadClips;
  return s;
}

struct GameParts {
  explicit GameParts(bool preloadClips = false) : audio(world, SilentAudio(preloadClips)) {}
  World world;
  SceneManager scenes{world};
  PhysicsSystem physics{world};
  NavSystem nav{world};
  AnimSystem anim{world};
  AudioSystem audio;
  ui::UiRuntime ui{world};
};

}  // namespace iron::bench
