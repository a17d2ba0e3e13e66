// game/frontend/audio_manager.h — the game's shared sounds: button click, pickup, the music and
// its switch to the gameplay track, gunfire and missile launches; and the two volume settings.
//
// One instance lives for the whole run: the first to start registers itself and survives scene
// changes; a later copy (a scene loaded again) writes the stored volumes back and removes itself.
#pragma once

#include <string>

#include "engine/audio/audio_source.h"
#include "engine/core/world.h"
#include "kits/weapons/launcher.h"

namespace Robot {

class AudioManager : public iron::Component {
  IRON_COMPONENT(AudioManager)

 public:
  // Sound players, in declared order.
  iron::Ref<iron::AudioSource> btnClick;       // button click
  iron::Ref<iron::AudioSource> collection;     // pickup sound
  iron::Ref<iron::AudioSource> musicbg;        // background music
  iron::Ref<iron::AudioSource> FireingSource;  // gunfire
  iron::Ref<iron::AudioSource> MissileSource;  // missile launch
  // Clips (content/sounds/NAME.json).
  std::string gamePlay = "gameplay_music";
  std::string fireSound = "gunfire";
  std::string missileSound = "missile";

  // The registered instance; empty until the first audio manager starts, never cleared while
  // it lives.
  static AudioManager* instance;

  void OnMusicChange(float value);  // stores the music volume and applies it to musicbg
  void OnSoundChange(float value);  // stores the effect volume and applies it to the effect players
  void BtnClicked();
  void OnCollected();
  void GamplaySound();
  void Firing();
  void Missileing();

  void OnStart() override;
  void OnDestroy() override;

 private:
  // Every launcher that routes its shot sound here is heard through Firing.
  void Launcher_ShotFired(const weapons::Shot& shot);
};

}  // namespace Robot
