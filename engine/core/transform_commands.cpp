// engine/core/transform_commands.cpp — the scenario check `expect yaw PATH DEGREES [TOL]`: the
// object's world yaw (Euler y), compared on the circle, so 359.9 and -0.1 agree.
#include <charconv>
#include <cmath>
#include <string>

#include "engine/core/commands.h"
#include "engine/core/transform.h"
#include "engine/core/world.h"

namespace iron {
namespace {

// Parses the arguments, looks up the object and compares its yaw with the wanted angle; bad
// arguments or a missing object give ScriptError, while a yaw outside the tolerance gives
// CheckFailed.
constexpr float kDefaultYawTolerance = 0.01f;  // [deg]

bool ParseDegrees(const std::string& s, float* out) {
  const char* end = s.data() + s.size();
  auto [p, ec] = std::from_chars(s.data(), end, *out);
  // Requiring p == end refuses trailing text such as "90deg", and isfinite refuses the "inf" and
  // "nan" that from_chars accepts.
  return ec == std::errc() && p == end && std::isfinite(*out);
}

CommandResult ExpectYaw(CommandContext& c) {
  float want = 0, tol = kDefaultYawTolerance;
  if (c.args.size() < 2 || c.args.size() > 3 || !ParseDegrees(c.args[1], &want) ||
      (c.args.size() == 3 && (!ParseDegrees(c.args[2], &tol) || tol < 0))) {
    c.message = "expect yaw takes an object path, degrees and optionally a tolerance";
    return CommandResult::ScriptError;
  }
  GameObject* o = FindObject(c, c.args[0]);
  if (!o) return CommandResult::ScriptError;
  const float yaw = o->transform().eulerAngles().y;
  c.message = "yaw " + c.args[0];
  c.expected = c.args[1] + (c.args.size() == 3 ? " +- " + c.args[2] : "");
  c.actual = std::to_string(yaw);
  // remainder gives the signed shortest turn: yaw 350 against 10 is 340, which becomes -20, so off
  // is 20.
  const float off = std::fabs(std::remainder(yaw - want, 360.0f));
  return off <= tol ? CommandResult::Ok : CommandResult::CheckFailed;
}

const CommandRegistrar kYaw("yaw", "expect yaw PATH DEGREES [TOL]", ExpectYaw, true);

}  // namespace
}  // namespace iron
