// Feeds arbitrary bytes to the animation clip reader: it must refuse them with a message, never
// crash; a clip it accepts is sampled across its length.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/anim/anim_clip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  iron::AnimClip::Ptr clip = iron::AnimClip::Parse("fuzz", text, "fuzz.json", &error);
  if (!clip) return 0;
  for (const iron::AnimTrack& t : clip->tracks)
    for (float x = -0.5f; x <= 1.5f; x += 0.25f) {
      clip->Position(t, x * clip->length);
      clip->Rotation(t, x * clip->length);
      clip->Scale(t, x * clip->length);
    }
  glm::vec3 p;
  glm::quat q;
  clip->RootMotion(0, 2.5 * clip->length, p, q);
  return 0;
}
