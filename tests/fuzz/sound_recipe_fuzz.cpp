// Feeds arbitrary bytes to the sound recipe reader and synthesizer: a recipe is refused with a
// message or rendered within its limits, never a crash, a hang or gigabytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/audio/sound_recipe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  iron::SoundData out;
  std::string error;
  iron::SynthesizeRecipe(text, "fuzz.json", out, error);
  return 0;
}
