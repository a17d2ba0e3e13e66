// engine/core/app_focus.h — the program losing the player's attention: its window lost the
// keyboard focus, was minimised or hidden (on a phone: a call came in, the player switched apps).
// One static event any component may listen to; a game pauses on it. Raised by the input module
// from the window's events (and by the scenario command `unfocus`), on the main thread.
#pragma once

#include "engine/core/event.h"

namespace iron {

struct AppFocus {
  // Raised once per loss of attention; held inputs have already been let go when it is.
  static inline Event<> Lost;
};

}  // namespace iron
