// game/enemies/soldier/ai_debug.cpp — the soldier's debug view through the engine's debug lines,
// and the switch that turns it on. It draws nothing into play: no query here changes a field.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/core/transform.h"
#include "engine/input/input.h"
#include "engine/nav/nav_mesh_agent.h"
#include "engine/render/debug_lines.h"
#include "game/enemies/soldier/ai.h"

namespace Robot {

namespace {
constexpr float kMarkRadius = 0.2f;   // [m] spheres at the feet and at the eye
constexpr float kAheadDistance = 0.6f;  // [m] the facing mark
constexpr int kCircleSegments = 12;
const glm::vec4 kRed{1, 0.15f, 0.1f, 1}, kGreen{0.2f, 1, 0.3f, 1}, kYellow{1, 0.9f, 0.2f, 1},
    kCyan{0.3f, 0.9f, 1, 1};

void Circle(iron::DebugLines& lines, const glm::vec3& c, float r, const glm::vec3& u,
            const glm::vec3& v, const glm::vec4& color) {
  for (int i = 0; i < kCircleSegments; ++i) {
    const float a0 = 6.2831853f * float(i) / kCircleSegments;
    const float a1 = 6.2831853f * float(i + 1) / kCircleSegments;
    lines.Add(c + r * (std::cos(a0) * u + std::sin(a0) * v),
              c + r * (std::cos(a1) * u + std::sin(a1) * v), color);
  }
}

void Sphere(iron::DebugLines& lines, const glm::vec3& c, float r, const glm::vec4& color) {
  Circle(lines, c, r, {1, 0, 0}, {0, 1, 0}, color);
  Circle(lines, c, r, {0, 1, 0}, {0, 0, 1}, color);
  Circle(lines, c, r, {1, 0, 0}, {0, 0, 1}, color);
}
}  // namespace

void AI::DrawDebug() const {
  iron::DebugLines& lines = iron::DebugLines::Current();
  if (!lines.enabled()) return;
  const glm::vec3 here = transform().position();
  const glm::vec3 eye = Eye();
  Sphere(lines, here, kMarkRadius, kCyan);
  Sphere(lines, eye, kMarkRadius, kCyan);
  // The tracked point means something only while there is a target or one is searched for; a
  // soldier that never had one would draw a line to the world's origin.
  if (target || Now() < timeout)
    lines.Add(eye, lastVisibleTargetPosition, LineBlocked(eye, lastVisibleTargetPosition) ? kRed : kGreen);
  if (target) lines.Add(eye, target->position() + target->up() * targetEyeHeight, kYellow);
  Sphere(lines, eye + transform().forward() * kAheadDistance, kMarkRadius, kYellow);
  const float r = agent ? agent->radius : 0.5f;
  Sphere(lines, eye - transform().right() * r, kMarkRadius, kCyan);
  Sphere(lines, eye + transform().right() * r, kMarkRadius, kCyan);
}

IRON_REGISTER(SoldierDebugView) {
  t.Field<&SoldierDebugView::key>("key");
  t.Field<&SoldierDebugView::startOn>("startOn");
  t.Op<&SoldierDebugView::Toggle>("Toggle");
}

void SoldierDebugView::SetOn(bool on) {
  AI::debugDrawAll = on;
  iron::DebugLines::Current().SetEnabled(on);
}

void SoldierDebugView::Toggle() {
  SetOn(!AI::debugDrawAll);
}

void SoldierDebugView::OnStart() {
  const char* env = std::getenv("IRONSHIFT_DEBUG_SOLDIERS");
  if (startOn || (env && std::strcmp(env, "1") == 0)) SetOn(true);
}

void SoldierDebugView::OnUpdate() {
  if (!key.empty() && iron::Input::GetKeyDown(key)) Toggle();
}

}  // namespace Robot
