// engine/render/shaders.h — GLSL ES 3.00 sources of the renderer's programs (internal).
#pragma once

namespace iron::shaders {

extern const char* const kLitVertex;
// With PLAIN_SURFACE defined (right after the #version line): a lit material with no maps.
extern const char* const kLitFragment;
extern const char* const kShadowVertex;
extern const char* const kShadowFragment;
extern const char* const kSkyVertex;
extern const char* const kSkyFragment;
extern const char* const kParticleVertex;
extern const char* const kParticleFragment;
extern const char* const kLineVertex;
extern const char* const kLineFragment;
extern const char* const kOverlayVertex;
extern const char* const kOverlayFragment;

}  // namespace iron::shaders
