// Scenario checks of the vehicles kit:
//   expect speed PATH MIN MAX                the object's body moves at MIN..MAX m/s (length of
//                                            its velocity)
//   expect inside PATH XMIN ZMIN XMAX ZMAX   the object's position lies in that ground rectangle
//                                            [m] (a street, a lane, the near side of a wall)
#include <cmath>
#include <string>

#include "engine/core/commands.h"
#include "engine/core/game_object.h"
#include "engine/core/transform.h"
#include "engine/core/world.h"
#include "engine/physics/rigidbody.h"

namespace vehicles {
namespace {

bool ParseNumber(const std::string& s, float* out) {
  try {
    size_t used = 0;
    *out = std::stof(s, &used);
    return used == s.size() && std::isfinite(*out);
  } catch (...) {
    return false;
  }
}

iron::CommandResult ExpectSpeed(iron::CommandContext& c) {
  float lo = 0, hi = 0;
  if (c.args.size() != 3 || !ParseNumber(c.args[1], &lo) || !ParseNumber(c.args[2], &hi) || lo > hi) {
    c.message = "usage: expect speed PATH MIN MAX (m/s, MIN <= MAX)";
    return iron::CommandResult::ScriptError;
  }
  iron::GameObject* o = iron::FindObject(c, c.args[0]);
  if (!o) return iron::CommandResult::ScriptError;
  auto* rb = o->GetComponent<iron::Rigidbody>();
  if (!rb) {
    c.message = "\"" + c.args[0] + "\" has no Rigidbody";
    return iron::CommandResult::ScriptError;
  }
  const float v = glm::length(rb->velocity());
  c.message = "speed " + c.args[0];
  c.expected = c.args[1] + " .. " + c.args[2] + " m/s";
  c.actual = std::to_string(v) + " m/s";
  return v >= lo && v <= hi ? iron::CommandResult::Ok : iron::CommandResult::CheckFailed;
}

iron::CommandResult ExpectInside(iron::CommandContext& c) {
  float r[4];
  bool ok = c.args.size() == 5;
  for (int i = 0; ok && i < 4; ++i) ok = ParseNumber(c.args[i + 1], &r[i]);
  if (!ok || r[0] > r[2] || r[1] > r[3]) {
    c.message = "usage: expect inside PATH XMIN ZMIN XMAX ZMAX (m, MIN <= MAX)";
    return iron::CommandResult::ScriptError;
  }
  iron::GameObject* o = iron::FindObject(c, c.args[0]);
  if (!o) return iron::CommandResult::ScriptError;
  const glm::vec3 p = o->transform().position();
  c.message = "inside " + c.args[0];
  c.expected = "x " + c.args[1] + " .. " + c.args[3] + ", z " + c.args[2] + " .. " + c.args[4];
  c.actual = "x " + std::to_string(p.x) + ", z " + std::to_string(p.z);
  const bool in = p.x >= r[0] && p.x <= r[2] && p.z >= r[1] && p.z <= r[3];
  return in ? iron::CommandResult::Ok : iron::CommandResult::CheckFailed;
}

const iron::CommandRegistrar kSpeed("speed", "expect speed PATH MIN MAX", ExpectSpeed, true);
const iron::CommandRegistrar kInside("inside", "expect inside PATH XMIN ZMIN XMAX ZMAX", ExpectInside, true);

}  // namespace
}  // namespace vehicles
