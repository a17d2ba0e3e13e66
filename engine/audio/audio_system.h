// engine/audio/audio_system.h — the part of the engine that makes the sources heard: it opens
// the OpenAL Soft device, puts the listener on the main camera and, at the end of every frame,
// moves the sources' play heads on, places them and hands their sounds to the device.
//
// Outputs:
//   Device    the default output; ALSOFT_DRIVERS=null gives OpenAL Soft's null output (headless);
//   Loopback  OpenAL Soft's loopback device (ALC_SOFT_loopback): each frame renders exactly the
//             frame's length of sound, faster than real time, and can be captured (tests);
//   None      no device at all.
// When the device cannot be opened the system goes on without one: sources still play, stop and
// report isPlaying() exactly as with sound (audio_source.h says why), and nothing is heard.
//
// The app adds one per World: `AudioSystem audio(world);` (it adds and removes itself).
// OpenAL is in audio_system.cpp only.
#pragma once

#include <glm/glm.hpp>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/world.h"

namespace iron {

enum class AudioOutput { Device, Loopback, None };

struct AudioSettings {
  AudioOutput output = AudioOutput::Device;
  int loopbackRate = 48000;  // [Hz] Loopback only
  int maxVoices = 64;        // [1..255] device voices; beyond, the oldest one-shot is cut
  bool preloadClips = true;  // start AudioClip::PreloadAll() (content/sounds) in the background
};

class AudioSystem final : public System {
 public:
  explicit AudioSystem(World& world, AudioSettings settings = {});
  ~AudioSystem() override;

  // Opens the sound card and its context ahead, on any thread (start-up does it while the window
  // opens: a context takes ~9 ms to make); the next AudioSystem with AudioOutput::Device takes
  // them over instead of opening its own. Nothing happens when one is already waiting. A failure
  // is silent here: the system then opens the device itself and says why it could not.
  static void PrepareDevice();
  AudioSystem(const AudioSystem&) = delete;  // owns the device
  AudioSystem& operator=(const AudioSystem&) = delete;

  // A device (sound card, null output or loopback) is open.
  bool hasDevice() const;
  // "OpenAL Soft", "No Output", "Loopback"...; empty without a device.
  const std::string& deviceName() const;

  // Gain of everything heard [0..1]; 1 at start.
  void SetMasterVolume(float volume);
  float masterVolume() const;

  // Loopback only: keep every rendered frame (interleaved stereo floats at loopbackRate) until
  // TakeCapture() hands them over.
  void SetCapture(bool on);
  std::vector<float> TakeCapture();

  // Where the listener is (world space) as of the last frame, and whose pose that is (null: none
  // found, the listener stayed where it was).
  glm::vec3 listenerPosition() const;
  GameObject* listenerObject() const;
  // Device voices sounding now.
  int voicesInUse() const;
  // Deletes the device's copies of clips nobody holds any more (after AudioClip::
  // ForgetUnusedMusic, a scene's music that the next scene does not play). Returns how many.
  int ReleaseUnusedBuffers();

  void FrameEnd() override;

 private:
  struct Impl;
  // The stages of FrameEnd, in order.
  void PlaceListener(float dt);
  void AdvanceSources(float dt);
  void SyncVoices(float dt);
  void RenderLoopback(float dt);
  std::unique_ptr<Impl> impl_;
};

}  // namespace iron

// Distance attenuation and the Doppler shift are computed here, not by OpenAL's distance model:
// the game's roll-off laws (audio_source.h) are not all OpenAL's, the Doppler level is per
// source, and a source's loudness is then one number the tests can reason about. OpenAL still
// places each 3D voice for panning. World coordinates are left-handed (+Z forward); OpenAL's are
// right-handed (-Z forward), so Z is negated on the way in.
