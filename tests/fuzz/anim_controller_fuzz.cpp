// Feeds arbitrary bytes to the animator controller reader. Clips it names are the game's own
// (content/anims), so the seeds' state machines resolve.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/anim/anim_clip.h"
#include "engine/anim/anim_controller.h"
#include "engine/core/log.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  iron::Log::SetConsoleLevel(iron::LogLevel::Error);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  iron::AnimController::Parse("fuzz", text, "fuzz.controller.json", &error);
  return 0;
}
