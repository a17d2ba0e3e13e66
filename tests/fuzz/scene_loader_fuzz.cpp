// Feeds arbitrary bytes to the scene builder: it must refuse them with a message, never crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/core/world.h"
#include "engine/data/scene_loader.h"

namespace iron {
namespace {
// A component with one field of every kind, so fuzzed scenes reach every value reader.
enum class Mode { A = 0, B = 1 };
class FuzzTarget : public Component {
  IRON_COMPONENT(FuzzTarget)
 public:
  bool b = false;
  int i = 0;
  float f = 0;
  std::string s;
  glm::vec2 v2{0};
  glm::vec3 v3{0};
  glm::vec4 v4{0};
  glm::quat q{1, 0, 0, 0};
  Color c;
  LayerMask m;
  Mode e = Mode::A;
  Ref<GameObject> o;
  Ref<Transform> t;
  Template tpl;
  std::vector<int> li;
  std::vector<Ref<GameObject>> lo;
};
IRON_REGISTER(FuzzTarget) {
  t.Field<&FuzzTarget::b>("b");
  t.Field<&FuzzTarget::i>("i");
  t.Field<&FuzzTarget::f>("f");
  t.Field<&FuzzTarget::s>("s");
  t.Field<&FuzzTarget::v2>("v2");
  t.Field<&FuzzTarget::v3>("v3");
  t.Field<&FuzzTarget::v4>("v4");
  t.Field<&FuzzTarget::q>("q");
  t.Field<&FuzzTarget::c>("c");
  t.Field<&FuzzTarget::m>("m");
  t.Field<&FuzzTarget::e>("e");
  t.Field<&FuzzTarget::o>("o");
  t.Field<&FuzzTarget::t>("t");
  t.Field<&FuzzTarget::tpl>("tpl");
  t.Field<&FuzzTarget::li>("li");
  t.Field<&FuzzTarget::lo>("lo");
}
// A component with required references, so fuzzed scenes reach the check of them.
class FuzzNeedy : public Component {
  IRON_COMPONENT(FuzzNeedy)
 public:
  Ref<GameObject> target;
  std::vector<Ref<Transform>> points;
};
IRON_REGISTER(FuzzNeedy) {
  t.Field<&FuzzNeedy::target>("target").Required();
  t.Field<&FuzzNeedy::points>("points").Required();
}
}  // namespace
}  // namespace iron

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  iron::Log::SetConsoleLevel(iron::LogLevel::Error);
  iron::World world;
  iron::LoadError error;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (iron::BuildScene(world, "fuzz.json", text, &error)) {
    for (int i = 0; i < 3; ++i) world.Frame(1.0f / 60);
  }
  return 0;
}
