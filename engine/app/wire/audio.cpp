// Start-up of sound: the device (OpenAL Soft's null output when headless), listener and sources.
#include <memory>

#include "engine/app/app.h"
#include "engine/audio/audio_system.h"

namespace iron {
namespace {
std::unique_ptr<AudioSystem> g_audio;

const bool registered = [] {
  RegisterAppModule({"audio", 8,
                     [](World& world, AppOptions&) {
                       g_audio = std::make_unique<AudioSystem>(world);
                       return true;
                     },
                     [] { g_audio.reset(); }, nullptr});
  return true;
}();
}  // namespace
}  // namespace iron
