// engine/ui/listeners.h — the listener lists that scene files give controls: which operation of
// which object a click, press, release, drag or value change calls, through the one registry of
// operations (engine/core/reflect.h).
//
// A list is two fields side by side (reflection has no structs):
//   "onClick":        ["GamHudController.PauseBtnHandler", "UIManager.levelBtnHandler:3", "Show"]
//   "onClickTargets": ["GameHud", "Menu"]
// Entry i calls on the object onClickTargets[i]; a missing or null target means the control's own
// object. A call is "Component.Operation", "Component.Operation:argument", or a bare
// "Operation[:argument]" sent as a message to every component of the target that has it. The
// argument is converted to what the operation takes (int, float, bool "true"/"false", string).
// With no argument written, an operation that takes one gets the control's value (a slider's
// float), or a zero value.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/core/ref.h"
#include "engine/core/reflect.h"

namespace iron::ui {

// Splits "Type.Op:arg". False for an empty call or a missing name.
struct ParsedCall {
  std::string_view type;  // empty for a bare operation (a message)
  std::string_view op;
  std::string_view arg;
  bool hasArg = false;
};
bool ParseCall(std::string_view call, ParsedCall* out);

// Calls every entry, in order. `owner` names the control in log lines; `list` the field
// ("onClick"). A call that names nothing (no such component or operation, a bad argument) is
// logged once per control and list, and skipped.
void InvokeListeners(Component& owner, std::string_view list,
                     const std::vector<Ref<GameObject>>& targets,
                     const std::vector<std::string>& calls, const Arg& value = {});

// Checks a list without calling it: one log line per entry that names nothing. Returns the
// number of bad entries.
int ValidateListeners(Component& owner, std::string_view list,
                      const std::vector<Ref<GameObject>>& targets,
                      const std::vector<std::string>& calls);

}  // namespace iron::ui
