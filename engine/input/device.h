// engine/input/device.h — services of the device the game runs on: quitting the application and
// opening an external link (the rating page, the maker's games page).
//
// Links open through SDL's URL opener (SDL_OpenURL starts the desktop's handler without a shell),
// http and https only. Without a window (headless runs, tests) nothing is started: the link is
// logged and kept as lastOpenedUrl(), so scenarios can check it without a browser appearing.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace iron {

class Device {
 public:
  // Asks the application to end after this frame (Input::quitRequested() turns true).
  static void Quit();

  // Opens `url` in the device's browser. False (with a log line) when the link is refused (not
  // http/https, malformed) or the opener fails.
  static bool OpenURL(std::string_view url);
  // An http:// or https:// link with a host and no spaces, quotes or control characters.
  static bool IsOpenableUrl(std::string_view url);
  // The last link accepted by OpenURL (empty when none).
  static const std::string& lastOpenedUrl();

  // Replaces the opener (tests); the function returns whether the link opened. An empty
  // function restores SDL's.
  static void SetUrlOpener(std::function<bool(const std::string&)> opener);
};

}  // namespace iron
