// engine/core/transform_commands.cpp — scenario checks of poses:
//   `expect yaw PATH DEGREES [TOL]`: the object's world yaw (Euler y), compared on the circle, so
//     359.9 and -0.1 agree;
//   `expect heading PATH OTHER [TOL]`: the two objects look the same way over the ground (their
//     forward directions with the height taken out), within TOL degrees (default 1), e.g. the
//     robot and the camera that shows it;
//   `expect tilt PATH DEGREES [TOL]`: the angle between the object's up and the world's up
//     (0: standing upright), within TOL degrees (default 1);
//   `expect distance PATH OTHER MIN MAX`: the two objects' world positions are MIN..MAX metres
//     apart.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "engine/core/commands.h"
#include "engine/core/transform.h"
#include "engine/core/world.h"

namespace iron {
namespace {

constexpr float kDefaultYawTolerance = 0.01f;  // [deg]
constexpr float kDefaultAngleTolerance = 1.0f;  // [deg]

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

// Degrees east of north of a direction over the ground; false when it points straight up or down.
bool GroundHeading(glm::vec3 d, float* out) {
  d.y = 0;
  if (glm::length(d) < 1e-4f) return false;
  *out = glm::degrees(std::atan2(d.x, d.z));
  return true;
}

bool Tolerance(CommandContext& c, size_t index, float* tol) {
  *tol = kDefaultAngleTolerance;
  return c.args.size() <= index || (ParseDegrees(c.args[index], tol) && *tol >= 0);
}

CommandResult ExpectHeading(CommandContext& c) {
  float tol = 0;
  if (c.args.size() < 2 || c.args.size() > 3 || !Tolerance(c, 2, &tol)) {
    c.message = "expect heading takes two object paths and optionally a tolerance in degrees";
    return CommandResult::ScriptError;
  }
  GameObject* a = FindObject(c, c.args[0]);
  GameObject* b = a ? FindObject(c, c.args[1]) : nullptr;
  if (!a || !b) return CommandResult::ScriptError;
  float ha = 0, hb = 0;
  c.message = "heading " + c.args[0];
  c.expected = "the heading of " + c.args[1];
  if (!GroundHeading(a->transform().forward(), &ha) || !GroundHeading(b->transform().forward(), &hb)) {
    c.actual = "a forward straight up or down";
    return CommandResult::CheckFailed;
  }
  c.expected += " (" + std::to_string(hb) + ") +- " + std::to_string(tol);
  c.actual = std::to_string(ha);
  return std::fabs(std::remainder(ha - hb, 360.0f)) <= tol ? CommandResult::Ok : CommandResult::CheckFailed;
}

CommandResult ExpectTilt(CommandContext& c) {
  float want = 0, tol = 0;
  if (c.args.size() < 2 || c.args.size() > 3 || !ParseDegrees(c.args[1], &want) || !Tolerance(c, 2, &tol)) {
    c.message = "expect tilt takes an object path, degrees and optionally a tolerance";
    return CommandResult::ScriptError;
  }
  GameObject* o = FindObject(c, c.args[0]);
  if (!o) return CommandResult::ScriptError;
  const float cosTilt = std::clamp(glm::dot(glm::normalize(o->transform().up()), glm::vec3(0, 1, 0)), -1.0f, 1.0f);
  const float tilt = glm::degrees(std::acos(cosTilt));
  c.message = "tilt " + c.args[0];
  c.expected = c.args[1] + " +- " + std::to_string(tol);
  c.actual = std::to_string(tilt);
  return std::fabs(tilt - want) <= tol ? CommandResult::Ok : CommandResult::CheckFailed;
}

CommandResult ExpectDistance(CommandContext& c) {
  float lo = 0, hi = 0;
  if (c.args.size() != 4 || !ParseDegrees(c.args[2], &lo) || !ParseDegrees(c.args[3], &hi) || lo > hi) {
    c.message = "expect distance takes two object paths and MIN <= MAX in metres";
    return CommandResult::ScriptError;
  }
  GameObject* a = FindObject(c, c.args[0]);
  GameObject* b = a ? FindObject(c, c.args[1]) : nullptr;
  if (!a || !b) return CommandResult::ScriptError;
  const float d = glm::length(a->transform().position() - b->transform().position());
  c.message = "distance " + c.args[0] + " to " + c.args[1];
  c.expected = c.args[2] + " .. " + c.args[3];
  c.actual = std::to_string(d);
  return d >= lo && d <= hi ? CommandResult::Ok : CommandResult::CheckFailed;
}

const CommandRegistrar kYaw("yaw", "expect yaw PATH DEGREES [TOL]", ExpectYaw, true);
const CommandRegistrar kHeading("heading", "expect heading PATH OTHER [TOL]", ExpectHeading, true);
const CommandRegistrar kDistance("distance", "expect distance PATH OTHER MIN MAX", ExpectDistance, true);
const CommandRegistrar kTilt("tilt", "expect tilt PATH DEGREES [TOL]", ExpectTilt, true);

}  // namespace
}  // namespace iron
