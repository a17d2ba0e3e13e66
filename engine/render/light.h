// engine/render/light.h — the sun and the sky. One directional Light (the first active one) lights
// the world and casts the shadow map; SkySettings (the first active one, else its defaults) gives
// the sky gradient, the hemisphere ambient light and the distance fog, which fades into the
// horizon colour so that far things melt into the sky.
#pragma once

#include <glm/glm.hpp>
#include <vector>

#include "engine/core/component.h"

namespace iron {

class Light : public Component {
  IRON_COMPONENT(Light)

 public:
  ~Light() override;

  // ---- reflected fields ----
  Color color{1.0f, 0.95f, 0.86f, 1.0f};  // warm afternoon sun
  float intensity = 0.85f;                // [0..4]
  bool shadows = true;
  float shadowStrength = 0.75f;  // [0..1] how dark full shadow is (1: ambient light only)
  float shadowDistance = 70.0f;  // [m] from the camera; shadows fade out past it
  // [px] [Limit: 256..4096] shadow map side; 2048 costs about a third more frame time on llvmpipe
  int32_t shadowResolution = 1024;

  // Light travels along the object's forward (+Z): point it down at the scene.
  glm::vec3 direction() const;
  // The first active and enabled light; null when there is none.
  static Light* sun();
  static const std::vector<Light*>& All();

  void OnEnable() override;
  void OnDisable() override;
};

// The look of the sky, ambient light and fog.
struct SkyParams {
  Color skyTopColor{0.30f, 0.52f, 0.82f, 1.0f};         // zenith
  Color skyHorizonColor{0.78f, 0.86f, 0.93f, 1.0f};     // horizon, and the fog colour
  Color groundColor{0.55f, 0.56f, 0.55f, 1.0f};         // the sky below the horizon
  Color ambientSkyColor{0.40f, 0.45f, 0.54f, 1.0f};     // ambient light from above
  Color ambientGroundColor{0.26f, 0.25f, 0.23f, 1.0f};  // ambient light from below
  float ambientIntensity = 1.0f;                        // [0..2]
  bool fog = true;
  float fogStart = 40.0f;  // [m]
  float fogEnd = 260.0f;   // [m]
  bool sunDisc = true;     // draw the sun in the sky
};

class SkySettings : public Component, public SkyParams {
  IRON_COMPONENT(SkySettings)

 public:
  ~SkySettings() override;

  // The first active one's values, else the defaults of SkyParams.
  static const SkyParams& current();

  void OnEnable() override;
  void OnDisable() override;
};

}  // namespace iron
