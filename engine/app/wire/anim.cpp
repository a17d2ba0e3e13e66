// Start-up of animation (animators evaluate after the frame steps).
#include "engine/app/app.h"
#include "engine/anim/anim_system.h"

namespace iron {
namespace {
const bool registered = RegisterSystemModule<AnimSystem>("anim", 7);
}  // namespace
}  // namespace iron
