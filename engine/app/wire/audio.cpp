// Start-up of sound (the device, OpenAL Soft's null output when headless).
#include "engine/app/app.h"
#include "engine/audio/audio_system.h"

namespace iron {
namespace {
const bool registered = RegisterSystemModule<AudioSystem>("audio", 8);
}  // namespace
}  // namespace iron
