// Start-up of sound (the device, OpenAL Soft's null output when headless). Synthesized clips are
// kept in the user's cache folder, so a second start makes no sound at all.
#include "engine/app/app.h"
#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_system.h"

namespace iron {
namespace {
std::unique_ptr<AudioSystem> gAudio;

const bool registered = [] {
  RegisterAppModule({"audio", 8,
                     [](World& world, AppOptions&) {
                       AudioClip::SetDiskCache(AudioClip::DefaultDiskCache());
                       gAudio = std::make_unique<AudioSystem>(world);
                       return true;
                     },
                     [] { gAudio.reset(); }, nullptr, nullptr,
                     // The scene shown plays its own music: the last one's can go.
                     [] {
                       AudioClip::ForgetUnusedMusic();
                       if (gAudio) gAudio->ReleaseUnusedBuffers();
                     },
                     // The device and its context open beside the window.
                     [](const AppOptions&) { AudioSystem::PrepareDevice(); }});
  return true;
}();
}  // namespace
}  // namespace iron
