/*
 * Keeps the list of enabled cameras and converts between world space and screen pixels. OnEnable
 * and OnDisable maintain the list that main() and allCameras() read. PixelRect turns the
 * normalised viewport into whole pixels; Aspect, ViewProjection and both screen conversions build
 * on it, so they agree on the same rounding. Viewports have their origin at the bottom left but
 * screen points at the top left, so each conversion flips y once.
 */
#include "engine/render/camera.h"

#include <algorithm>
#include <glm/gtc/matrix_transform.hpp>

#include "engine/core/game_object.h"
#include "engine/core/transform.h"
#include "engine/render/window.h"

namespace iron {
namespace {
// Built on first use, so it does not depend on the order of static initialisation. The pointers
// are not owned.
std::vector<Camera*>& Live() {
  static std::vector<Camera*> live;
  return live;
}
}  // namespace

IRON_REGISTER(Camera) {
  t.Field<&Camera::fieldOfView>("fieldOfView");
  t.Field<&Camera::nearClipPlane>("nearClipPlane");
  t.Field<&Camera::farClipPlane>("farClipPlane");
  t.Field<&Camera::clearFlags>("clearFlags");
  t.Field<&Camera::backgroundColor>("backgroundColor");
  t.Field<&Camera::depth>("depth");
  t.Field<&Camera::rect>("rect");
  t.Field<&Camera::orthographic>("orthographic");
  t.Field<&Camera::orthographicSize>("orthographicSize");
  t.Field<&Camera::cullingMask>("cullingMask");
}

// Takes the pointer out of the list before the object goes. Removing one that is not listed does
// nothing, so an earlier OnDisable does no harm.
Camera::~Camera() {
  OnDisable();
}

Camera* Camera::main() {
  for (Camera* c : Live())
    if (c->gameObject().CompareTag("MainCamera")) return c;
  return nullptr;
}

const std::vector<Camera*>& Camera::allCameras() {
  return Live();
}

void Camera::OnEnable() {
  auto& live = Live();
  // A repeated enable must not list the camera twice. One that is disabled and enabled again moves
  // to the end, which can change what main() returns.
  if (std::find(live.begin(), live.end(), this) == live.end()) live.push_back(this);
}

void Camera::OnDisable() {
  auto& live = Live();
  live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

// Adding 0.5 before the cast rounds to the nearest pixel. On 1280x720, a rect of (0.75, 0, 0.5, 1)
// gives x 960 and width 320: only 0.25 of the screen is left to the right of x.
glm::ivec4 Camera::PixelRect(glm::ivec2 screen) const {
  const glm::vec4 r = glm::clamp(rect, 0.0f, 1.0f);
  const int x = int(r.x * float(screen.x) + 0.5f), y = int(r.y * float(screen.y) + 0.5f);
  // At least one pixel each way, because Aspect and ScreenPointToRay divide by these sizes.
  const int w = std::max(1, int(std::min(r.z, 1.0f - r.x) * float(screen.x) + 0.5f));
  const int h = std::max(1, int(std::min(r.w, 1.0f - r.y) * float(screen.y) + 0.5f));
  return {x, y, w, h};
}

float Camera::Aspect(glm::ivec2 screen) const {
  const glm::ivec4 r = PixelRect(screen);
  return float(r.z) / float(std::max(1, r.w));
}

glm::mat4 Camera::ViewMatrix() const {
  // The inverse of the camera's pose without scale, then Z flipped: OpenGL looks down -Z.
  const Transform& t = transform();
  const glm::mat4 pose =
      glm::translate(glm::mat4(1.0f), t.position()) * glm::mat4_cast(t.rotation());
  // The rightmost matrix applies first: into camera space, then the flip. For an unrotated camera
  // at the origin, (0, 0, 5) becomes (0, 0, -5).
  return glm::scale(glm::mat4(1.0f), glm::vec3(1, 1, -1)) * glm::inverse(pose);
}

glm::mat4 Camera::ProjectionMatrix(float aspect) const {
  const float n = std::max(1e-4f, nearClipPlane);
  // Keeps far beyond near so that the depth range is never zero: near 0.3 with far 0.1 gives far
  // 0.3003.
  const float f = std::max(n * 1.001f, farClipPlane);
  if (orthographic) {
    // Half extents: size 5 at aspect 2 shows 20 m by 10 m.
    const float h = orthographicSize, w = h * aspect;
    return glm::ortho(-w, w, -h, h, n, f);
  }
  return glm::perspective(glm::radians(std::clamp(fieldOfView, 1.0f, 179.0f)), aspect, n, f);
}

glm::mat4 Camera::ViewProjection(glm::ivec2 screen) const {
  return ProjectionMatrix(Aspect(screen)) * ViewMatrix();
}

glm::vec3 Camera::WorldToScreenPoint(const glm::vec3& world) const {
  const glm::ivec2 screen = Window::Size();
  const glm::ivec4 r = PixelRect(screen);
  const glm::vec4 clip = ViewProjection(screen) * glm::vec4(world, 1.0f);
  // Measured along the view direction and not read from clip.w, which is 1 for every point of an
  // orthographic camera.
  const float distance = glm::dot(world - transform().position(), transform().forward());
  // A point in the plane of a perspective camera has no projection, and the divide below would
  // blow up.
  if (std::abs(clip.w) < 1e-6f) return {0, 0, distance};
  const glm::vec3 ndc = glm::vec3(clip) / clip.w;
  const float px = float(r.x) + (ndc.x * 0.5f + 0.5f) * float(r.z);
  const float pyUp = float(r.y) + (ndc.y * 0.5f + 0.5f) * float(r.w);
  return {px, float(screen.y) - pyUp, distance};
}

// Undoes the mapping of WorldToScreenPoint, then unprojects the pixel at the near and far planes
// (NDC z of -1 and 1). The ray therefore starts on the near plane, not at the camera, which serves
// both projections. With a full 1280x720 viewport, (640, 360) gives nx = ny = 0, the view axis.
Ray Camera::ScreenPointToRay(const glm::vec2& p) const {
  const glm::ivec2 screen = Window::Size();
  const glm::ivec4 r = PixelRect(screen);
  const float nx = (p.x - float(r.x)) / float(r.z) * 2.0f - 1.0f;
  const float ny = ((float(screen.y) - p.y) - float(r.y)) / float(r.w) * 2.0f - 1.0f;
  const glm::mat4 inv = glm::inverse(ViewProjection(screen));
  glm::vec4 a = inv * glm::vec4(nx, ny, -1.0f, 1.0f), b = inv * glm::vec4(nx, ny, 1.0f, 1.0f);
  a /= a.w;
  b /= b.w;
  return {glm::vec3(a), glm::normalize(glm::vec3(b - a))};
}

}  // namespace iron
