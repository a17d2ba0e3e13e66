// engine/render/camera.h — a view into the world. Several cameras may be active; each draws in
// order of `depth` (lower first) into its `rect` of the screen. The camera tagged "MainCamera"
// is the main one (Camera::main()), the one game code aims and moves.
//
// Conventions: the camera looks along its object's +Z with +Y up (the world is left-handed);
// only the view matrix flips Z for OpenGL. Headless runs keep cameras and their maths (screen
// points, rays) working against Window::Size().
#pragma once

#include <glm/glm.hpp>
#include <vector>

#include "engine/core/component.h"

namespace iron {

enum class CameraClear : int32_t {
  Skybox = 0,      // the sky gradient (and the sun disc)
  SolidColor = 1,  // backgroundColor
  DepthOnly = 2,   // keep the colour of cameras drawn before, clear depth (an overlay camera)
  Nothing = 3,
};

struct Ray {
  glm::vec3 origin;
  glm::vec3 direction;  // unit length
};

class Camera : public Component {
  IRON_COMPONENT(Camera)

 public:
  ~Camera() override;

  // ---- reflected fields ----
  float fieldOfView = 60.0f;     // [deg] vertical [Limit: 1..179]
  float nearClipPlane = 0.3f;    // [m] [Limit: > 0]
  float farClipPlane = 1000.0f;  // [m] [Limit: > near]
  CameraClear clearFlags = CameraClear::Skybox;
  Color backgroundColor{0.19f, 0.30f, 0.47f, 1.0f};
  float depth = 0.0f;  // draw order, lower first
  glm::vec4 rect{0.0f, 0.0f, 1.0f,
                 1.0f};  // viewport x, y, width, height [0..1], origin bottom-left
  bool orthographic = false;
  float orthographicSize = 5.0f;  // [m] half the view height when orthographic
  LayerMask cullingMask;          // layers this camera draws (default: all)

  // The first active camera tagged "MainCamera"; null when there is none.
  static Camera* main();
  // Active and enabled cameras, in the order they became active.
  static const std::vector<Camera*>& allCameras();

  // Viewport of this camera on a screen of `screen` pixels: x, y (bottom-left), width, height.
  glm::ivec4 PixelRect(glm::ivec2 screen) const;
  float Aspect(glm::ivec2 screen) const;
  glm::mat4 ViewMatrix() const;                       // world to OpenGL eye space
  glm::mat4 ProjectionMatrix(float aspect) const;     // OpenGL clip space
  glm::mat4 ViewProjection(glm::ivec2 screen) const;  // both, for that screen

  // Screen points are pixels of Window::Size(), origin top-left (the overlay's and the pointer's
  // convention); z of the result is the distance along the view [m], negative behind.
  glm::vec3 WorldToScreenPoint(const glm::vec3& world) const;
  Ray ScreenPointToRay(const glm::vec2& screenPixel) const;

  void OnEnable() override;
  void OnDisable() override;
};

}  // namespace iron

IRON_ENUM(iron::CameraClear, {"Skybox", 0}, {"SolidColor", 1}, {"DepthOnly", 2}, {"Nothing", 3});
