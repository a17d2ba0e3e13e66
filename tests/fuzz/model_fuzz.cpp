// Feeds arbitrary bytes to the model reader (and, through a model's "materials" block, to the
// material reader). Models it names are the game's own (content/models).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/log.h"
#include "engine/render/model.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  iron::Log::SetConsoleLevel(iron::LogLevel::Error);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  iron::CheckModelText("fuzz", text, &error);
  return 0;
}
