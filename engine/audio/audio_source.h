// engine/audio/audio_source.h — the components that make sound: AudioSource (a sound player on an
// object) and AudioListener (the ears; without one the main camera hears).
//
// A source plays one clip at a time (Play restarts it from the beginning) and any number of
// one-shots on top of it and of each other. Its settings are plain fields, read by the audio
// system at the end of every frame, so a change is heard from that frame on. Depends on
// engine/core and audio_clip.h; AudioSystem (audio_system.h) turns all of this into OpenAL calls.
//
// Playback state is kept here, on the game's unscaled clock (frame time x pitch), not read back
// from the device: isPlaying() answers the same with a sound card, with the null output, and with
// no device at all, so that game logic such as "play the hit sound unless it is already playing"
// behaves identically in a window and in a headless run. Sounds ignore the time scale (a paused
// game still hears its menu clicks).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/audio/audio_clip.h"
#include "engine/core/component.h"

namespace iron {

enum class RolloffMode : int32_t {
  Logarithmic = 0,  // full volume within minDistance, then minDistance / distance, held beyond max
  Linear = 1,  // full volume within minDistance, falling in a straight line to 0 at maxDistance
};

class AudioSource final : public Component {
  IRON_COMPONENT(AudioSource)

 public:
  // ---- settings (reflected; scene files set them by these names) ----
  std::string clip;         // name of the clip Play() plays (content/sounds/NAME.json)
  float volume = 1;         // [0..1]
  float pitch = 1;          // playback rate [0.05..4]; 2 is an octave up and twice as fast
  bool mute = false;        // silences everything this source plays; playback goes on
  bool loop = false;        // the clip of Play() starts over at its end (one-shots never loop)
  bool playOnAwake = true;  // Play() whenever the source becomes active
  float spatialBlend = 0;   // [0..1] 0: heard the same everywhere (2D); 1: placed in the world
  float minDistance = 1;    // [m] >= 0, full volume within this distance
  float maxDistance = 500;  // [m] > minDistance, see RolloffMode
  RolloffMode rolloffMode = RolloffMode::Logarithmic;
  float dopplerLevel = 1;  // [0..5] pitch shift from relative motion; 0 turns it off

  // ---- playing ----
  // Plays `clip` from its beginning, stopping an earlier Play() of this source (one-shots go on).
  // A clip still being synthesized in the background (the music at start-up) is not waited for:
  // the source counts as playing, stays at time 0, and sounds from the start once it is made.
  void Play();
  // Plays `clipName` once on top of whatever this source plays, at volume x volumeScale [0..4].
  void PlayOneShot(std::string_view clipName, float volumeScale = 1);
  void PlayOneShot(const AudioClip::Ptr& clip, float volumeScale = 1);
  // Stops the clip and every one-shot.
  void Stop();
  // Holds everything where it is; UnPause goes on from there.
  void Pause();
  void UnPause();

  // The clip of Play() or a one-shot is sounding (paused counts as not playing).
  bool isPlaying() const;
  bool isPaused() const { return paused_; }
  // Position in the clip of Play() [s]; 0 when it is not playing.
  float time() const;
  // The clip `clip` names, loaded (null when the name is empty or cannot be loaded).
  AudioClip::Ptr clipAsset() const;
  // Equivalent to assigning `clip`. Either way a source whose clip changes stops that clip.
  void SetClip(std::string_view name) { clip = std::string(name); }
  // Number of one-shots still sounding.
  int oneShotCount() const { return int(oneShots_.size()); }

  // Reflected operations, for scene bindings and scenarios ("SetVolume" from a slider).
  void SetVolume(float v) { volume = v; }
  void SetMute(bool on) { mute = on; }
  void PlayOneShotByName(std::string name) { PlayOneShot(name, 1.0f); }

  void OnEnable() override;
  void OnDisable() override;

  // The distance gain of this source's settings at `distance` [m] from the listener, before
  // volume and spatial blend: 1 within minDistance, then as rolloffMode says.
  float DistanceGain(float distance) const;

  // Enabled sources of every world, in enabling order.
  static const std::vector<AudioSource*>& Enabled();
  ~AudioSource() override;

 private:
  friend class AudioSystem;
  // One sounding clip: the clip of Play() or a one-shot.
  struct Voice {
    AudioClip::Ptr clip;
    double position = 0;  // [s] into the clip
    float volumeScale = 1;
    bool main = false;    // the clip of Play()
    uint32_t serial = 0;  // never reused by this source; the system matches device voices by it
    int deviceSlot = -1;  // the system's device voice, -1 none yet
  };
  // Moves every voice on by `seconds` of clip time; ends voices that reached their clip's end.
  void AdvancePlayback(double seconds);
  bool HasVoice(uint32_t serial) const;
  void StopIfClipChanged();
  template <class F>
  void ForEachVoice(F&& f) {
    if (mainPlaying_) f(main_);
    for (Voice& v : oneShots_) f(v);
  }

  // Starts the clip of Play() if it is made; else waits for the background synthesis.
  void StartMain();

  static constexpr size_t kOneShotsAhead = 8;  // one-shots kept room for
  Voice main_;
  bool mainPlaying_ = false;
  bool mainWaiting_ = false;  // Play() came before its clip was made: it starts when it is
  bool paused_ = false;
  std::vector<Voice> oneShots_;
  std::string playedClipName_;       // `clip` when the playing clip was started
  mutable AudioClip::Ptr resolved_;  // cache of clipAsset()
  mutable std::string resolvedName_;
  uint32_t nextSerial_ = 1;
  // Kept by AudioSystem for the Doppler shift.
  glm::vec3 lastPosition_{0.0f};
  bool hasLastPosition_ = false;
};

// Marks the object whose pose is the ears of the game. Without an enabled one, the object tagged
// "MainCamera" hears; without that, the listener stays where it last was (the origin at first).
class AudioListener final : public Component {
  IRON_COMPONENT(AudioListener)

 public:
  ~AudioListener() override;
  void OnEnable() override;
  void OnDisable() override;
  // Enabled listeners of every world, in enabling order; the first of a world hears.
  static const std::vector<AudioListener*>& Enabled();
};

}  // namespace iron

IRON_ENUM(iron::RolloffMode, {"Logarithmic", 0}, {"Linear", 1});

// Why the play head lives here: the OpenAL device runs on its own clock (real time for a sound
// card or the null output, whatever we render for the loopback device); game logic must not
// depend on which one is present.
