/*
 * Tracks what each sound source is playing, in seconds of clip time and without touching a sound
 * device. A source has one main voice, started by Play, and a list of one-shots; each voice gets
 * its own serial. The audio system walks the shared lists of enabled sources and listeners every
 * frame, calls StopIfClipChanged and then AdvancePlayback, and matches its device voices to these
 * by serial.
 */
#include "engine/audio/audio_source.h"

#include <algorithm>
#include <cmath>

#include "engine/core/game_object.h"
#include "engine/core/log.h"

namespace iron {
namespace {

// SyncVoices clamps the device pitch to the same numbers; if the two ranges differ, the tracked
// position drifts from what is heard.
constexpr float kMinPitch = 0.05f, kMaxPitch = 4.0f;
constexpr float kMaxVolumeScale = 4.0f;

std::vector<AudioSource*>& EnabledSources() {
  static std::vector<AudioSource*> list;
  return list;
}
std::vector<AudioListener*>& EnabledListeners() {
  static std::vector<AudioListener*> list;
  return list;
}
// Removing an item that is not in the list does nothing, so OnDisable followed by the destructor
// is harmless.
template <class T>
void Forget(std::vector<T*>& list, T* item) {
  list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

}  // namespace

IRON_REGISTER(AudioSource) {
  t.Field<&AudioSource::clip>("clip");
  t.Field<&AudioSource::volume>("volume");
  t.Field<&AudioSource::pitch>("pitch");
  t.Field<&AudioSource::mute>("mute");
  t.Field<&AudioSource::loop>("loop");
  t.Field<&AudioSource::playOnAwake>("playOnAwake");
  t.Field<&AudioSource::spatialBlend>("spatialBlend");
  t.Field<&AudioSource::minDistance>("minDistance");
  t.Field<&AudioSource::maxDistance>("maxDistance");
  t.Field<&AudioSource::rolloffMode>("rolloffMode");
  t.Field<&AudioSource::dopplerLevel>("dopplerLevel");
  t.Op<&AudioSource::Play>("Play");
  t.Op<&AudioSource::Stop>("Stop");
  t.Op<&AudioSource::Pause>("Pause");
  t.Op<&AudioSource::UnPause>("UnPause");
  // PlayOneShot is overloaded, so the one-argument form is bound under its name, at scale 1.
  t.Op<&AudioSource::PlayOneShotByName>("PlayOneShot");
  t.Op<&AudioSource::SetVolume>("SetVolume");
  t.Op<&AudioSource::SetMute>("SetMute");
}

AudioSource::~AudioSource() {
  Forget(EnabledSources(), this);
}

const std::vector<AudioSource*>& AudioSource::Enabled() {
  return EnabledSources();
}

void AudioSource::OnEnable() {
  EnabledSources().push_back(this);
  oneShots_.reserve(kOneShotsAhead);  // a few overlapping shots or steps need no allocation
  // Otherwise the first frame after enabling would take the move made while disabled for motion
  // and shift the pitch.
  hasLastPosition_ = false;
  if (playOnAwake) Play();
}

void AudioSource::OnDisable() {
  Stop();
  Forget(EnabledSources(), this);
}

AudioClip::Ptr AudioSource::clipAsset() const {
  // A name that failed to load is tried again on each call; an empty name is not.
  if (resolvedName_ != clip || (!resolved_ && !clip.empty())) {
    resolvedName_ = clip;
    resolved_ = clip.empty() ? nullptr : AudioClip::Load(clip);
  }
  return resolved_;
}

// Clearing paused_ also lets one-shots held by Pause go on.
void AudioSource::Play() {
  if (!isActiveAndEnabled()) return;  // an inactive source makes no sound, as on a device
  mainPlaying_ = false;
  mainWaiting_ = false;
  paused_ = false;
  main_.clip = nullptr;
  // Recorded even when the clip is not ready, so that StopIfClipChanged can cancel a waiting start
  // too.
  playedClipName_ = clip;
  StartMain();
}

void AudioSource::StartMain() {
  AudioClip::Ptr c;
  if (resolvedName_ == clip && resolved_) {
    c = resolved_;
  } else if (!clip.empty()) {
    bool pending = false;
    c = AudioClip::LoadIfReady(clip, &pending);
    mainWaiting_ = pending;
    // The cache stays untouched here, so AdvancePlayback asks again next frame.
    if (pending) return;
    resolvedName_ = clip;
    resolved_ = c;
  }
  mainWaiting_ = false;
  if (!c) return;
  // The new serial makes HasVoice fail for the previous Play, which frees its device voice.
  main_ = Voice{c, 0.0, 1.0f, true, nextSerial_++, -1};
  mainPlaying_ = true;
}

void AudioSource::PlayOneShot(std::string_view clipName, float volumeScale) {
  if (clipName.empty()) return;
  PlayOneShot(AudioClip::Load(clipName), volumeScale);
}

void AudioSource::PlayOneShot(const AudioClip::Ptr& c, float volumeScale) {
  if (!isActiveAndEnabled() || !c) return;
  oneShots_.push_back(
      Voice{c, 0.0, std::clamp(volumeScale, 0.0f, kMaxVolumeScale), false, nextSerial_++, -1});
}

void AudioSource::Stop() {
  mainPlaying_ = false;
  mainWaiting_ = false;
  main_.clip = nullptr;
  oneShots_.clear();
  paused_ = false;
}

void AudioSource::Pause() {
  // Pausing a silent source does nothing; a second Pause keeps the first, as isPlaying() is
  // already false then.
  paused_ = isPlaying() || paused_;
}
void AudioSource::UnPause() {
  paused_ = false;
}

bool AudioSource::isPlaying() const {
  return !paused_ && (mainPlaying_ || mainWaiting_ || !oneShots_.empty());
}

float AudioSource::time() const {
  return mainPlaying_ ? float(main_.position) : 0.0f;
}

bool AudioSource::HasVoice(uint32_t serial) const {
  if (mainPlaying_ && main_.serial == serial) return true;
  for (const Voice& v : oneShots_)
    if (v.serial == serial) return true;
  return false;
}

// Setting `clip` and calling Play in one frame is no change here, because Play has recorded the
// new name.
void AudioSource::StopIfClipChanged() {
  if ((mainPlaying_ || mainWaiting_) && clip != playedClipName_) {
    mainPlaying_ = false;
    mainWaiting_ = false;
    main_.clip = nullptr;
  }
}

void AudioSource::AdvancePlayback(double seconds) {
  if (paused_) return;
  const double step = seconds * std::clamp(pitch, kMinPitch, kMaxPitch);
  bool justStarted = false;
  if (mainWaiting_) {
    StartMain();  // it starts at 0 this frame: nothing of it was heard yet
    justStarted = mainPlaying_;
  }
  if (mainPlaying_ && !justStarted) {
    main_.position += step;
    const double len = main_.clip->length();
    if (main_.position >= len) {
      // The overshoot is kept: a 2 s clip at 2.3 s goes on from 0.3 s. A clip of zero length ends
      // even when looping, since fmod by 0 gives no number.
      if (loop && len > 0) {
        main_.position = std::fmod(main_.position, len);
      } else {
        mainPlaying_ = false;
        main_.clip = nullptr;
      }
    }
  }
  for (Voice& v : oneShots_) v.position += step;
  std::erase_if(oneShots_, [](const Voice& v) { return v.position >= v.clip->length(); });
}

float AudioSource::DistanceGain(float distance) const {
  const float lo = std::max(minDistance, 0.0f);
  // Keeps hi above lo, so the linear divisor cannot be zero.
  const float hi = std::max(maxDistance, lo + 1e-3f);
  if (distance <= lo) return 1.0f;
  if (rolloffMode == RolloffMode::Linear)
    return std::clamp((hi - distance) / (hi - lo), 0.0f, 1.0f);
  // Logarithmic: the inverse-distance law, held at its value beyond maxDistance.
  if (lo <= 0.0f) return 0.0f;
  return lo / std::min(distance, hi);
}

// ---- AudioListener -----------------------------------------------------------------------

IRON_REGISTER(AudioListener) {}

AudioListener::~AudioListener() {
  Forget(EnabledListeners(), this);
}
void AudioListener::OnEnable() {
  EnabledListeners().push_back(this);
}
void AudioListener::OnDisable() {
  Forget(EnabledListeners(), this);
}
const std::vector<AudioListener*>& AudioListener::Enabled() {
  return EnabledListeners();
}

}  // namespace iron
