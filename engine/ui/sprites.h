// engine/ui/sprites.h — named pictures an Image can show.
//
// Built in (antialiased, white, tinted by the image's colour): "circle", "ring", "star",
// "triangle" (pointing right). Others are looked up in this order: registered by code
// (Register), then the file content/sprites/NAME.png (loaded once, kept). An unknown name logs
// one line and the image draws as plain colour.
#pragma once

#include <glm/glm.hpp>
#include <memory>
#include <string>
#include <string_view>

#include "engine/render/overlay.h"

namespace iron::ui {

struct Sprite {
  std::shared_ptr<OverlayTexture> texture;
  glm::vec2 uv0{0, 0}, uv1{1, 1};  // the sprite's part of the texture
};

class Sprites {
 public:
  // Null when the name is unknown (after trying the file).
  static const Sprite* Find(std::string_view name);
  // Makes `name` show (part of) a texture; replaces an earlier sprite of that name.
  static void Register(std::string name, Sprite sprite);
  // The content folder whose sprites/ holds the files (default: the game's, ContentDir()).
  static void SetContentDir(std::string dir);
};

}  // namespace iron::ui
