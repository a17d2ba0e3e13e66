/*
 * Plays the shared sounds through one surviving instance and keeps the two volume settings in step
 * with the players. OnStart registers the first instance, subscribes it to the launchers' shot
 * event and applies the stored volumes; OnDestroy undoes the registration. Shots arrive by that
 * event and end in Firing, while clicks, pickups and music are called for directly. A player that
 * is not assigned is skipped.
 */
#include "game/frontend/audio_manager.h"

#include "game/progress/utils.h"

namespace Robot {

// Null before the first OnStart and after the registered instance is destroyed, so callers test it
// before use.
AudioManager* AudioManager::instance = nullptr;

void AudioManager::OnStart() {
  if (!instance) {
    instance = this;
    gameObject().DontDestroyOnLoad();
    weapons::Launcher::ShotFired.Add(this, &AudioManager::Launcher_ShotFired);
  } else {
    iron::Destroy(&gameObject());
  }
  // On a copy that is going away this only writes the same values back.
  OnMusicChange(Utils::GetMusicVolume());
  // Going through the handlers gives the players their saved volume at start, not only when a
  // setting changes.
  OnSoundChange(Utils::GetSoundVolume());
}

void AudioManager::OnDestroy() {
  // The registered instance lives until the program ends; a World torn down in tests ends it too.
  if (instance != this) return;
  // The event holds this object's address, so the handler must go before the object does.
  weapons::Launcher::ShotFired.Remove(this, &AudioManager::Launcher_ShotFired);
  instance = nullptr;
}

void AudioManager::Launcher_ShotFired(const weapons::Shot&) { Firing(); }

void AudioManager::OnMusicChange(float value) {
  Utils::SetMusicVolume(value);
  if (musicbg) musicbg->SetVolume(value);
}

void AudioManager::OnSoundChange(float value) {
  Utils::SetSoundVolume(value);
  // Players expect the effects slider to do something: it sets the effect players' volume.
  for (iron::AudioSource* s : {btnClick.get(), collection.get(), FireingSource.get(), MissileSource.get()})
    if (s) s->SetVolume(value);
}

void AudioManager::BtnClicked() {
  if (btnClick) btnClick->Play();
}

void AudioManager::OnCollected() {
  if (collection) collection->Play();
}

void AudioManager::GamplaySound() {
  if (!musicbg) return;
  musicbg->SetClip(gamePlay);
  musicbg->Play();
}

void AudioManager::Firing() {
  if (!FireingSource) return;
  FireingSource->SetClip(fireSound);
  FireingSource->PlayOneShot(fireSound);
}

void AudioManager::Missileing() {
  if (!MissileSource) return;
  MissileSource->SetClip(missileSound);
  MissileSource->PlayOneShot(missileSound);
}

IRON_REGISTER(AudioManager) {
  // Renaming a member does not change the string it is registered under.
  t.Field<&AudioManager::btnClick>("btnClick");
  t.Field<&AudioManager::collection>("collection");
  t.Field<&AudioManager::musicbg>("musicbg");
  t.Field<&AudioManager::FireingSource>("FireingSource");
  t.Field<&AudioManager::MissileSource>("MissileSource");
  t.Field<&AudioManager::gamePlay>("gamePlay");
  t.Field<&AudioManager::fireSound>("fireSound");
  t.Field<&AudioManager::missileSound>("missileSound");
  t.Op<&AudioManager::OnMusicChange>("OnMusicChange");
  t.Op<&AudioManager::OnSoundChange>("OnSoundChange");
  t.Op<&AudioManager::BtnClicked>("BtnClicked");
  t.Op<&AudioManager::OnCollected>("OnCollected");
  t.Op<&AudioManager::GamplaySound>("GamplaySound");
  t.Op<&AudioManager::Firing>("Firing");
  t.Op<&AudioManager::Missileing>("Missileing");
}

}  // namespace Robot
