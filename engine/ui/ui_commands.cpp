// Scenario commands of the UI: pointer presses, releases, clicks and drags on UI objects named
// by path, exactly as a finger would make them (they go through Input and hit whatever is on
// top at the object's centre), and checks of buttons and fill images. See docs/ui.md.
#include <charconv>
#include <cmath>
#include <map>
#include <string>

#include "engine/core/commands.h"
#include "engine/core/game_object.h"
#include "engine/core/log.h"
#include "engine/core/transform.h"
#include "engine/core/world.h"
#include "engine/input/input.h"
#include "engine/ui/controls.h"
#include "engine/ui/graphics.h"
#include "engine/ui/layout.h"
#include "engine/ui/layout_check.h"
#include "engine/ui/ui_system.h"

namespace iron::ui {
namespace {

constexpr int kFirstScriptPointer = 1000;  // ids of the runner's pointers (fingers use 1..)
constexpr int kDefaultDragSteps = 5;
constexpr float kDefaultFillTolerance = 0.001f;

struct Held {
  int id;
  glm::vec2 position;
};

std::map<std::string, Held>& HeldPointers() {
  static std::map<std::string, Held> held;  // by path, from `press` until `release`
  return held;
}

int NextPointerId() {
  static int next = kFirstScriptPointer;
  return next++;
}

bool ParseFloat(const std::string& s, float* out) {
  const char* end = s.data() + s.size();
  auto [p, ec] = std::from_chars(s.data(), end, *out);
  return ec == std::errc() && p == end;
}

bool ParseInt(const std::string& s, int* out) {
  const char* end = s.data() + s.size();
  auto [p, ec] = std::from_chars(s.data(), end, *out);
  return ec == std::errc() && p == end;
}

CommandResult Fail(CommandContext& c, std::string message) {
  c.message = std::move(message);
  return CommandResult::ScriptError;
}

// The centre of `o` on screen now. False (with the reason) when it is not shown.
bool CentreOf(CommandContext& c, GameObject& o, glm::vec2* out) {
  UiSystem* ui = UiSystem::current();
  if (!ui) {
    c.message = "the UI is not running (no UiSystem in this world)";
    return false;
  }
  ui->Layout();
  Rect r;
  if (!ui->RectOf(o, &r)) {
    c.message = "\"" + o.Path() + "\" is not shown (inactive, or not under a canvas)";
    return false;
  }
  *out = r.center();
  // A player can only touch what is on top: say so when something else covers the centre.
  const UiSystem::Hit hit = ui->Raycast(*out);
  const bool onIt = (hit.object && hit.object->transform().IsChildOf(o.transform())) ||
                    (hit.control && &hit.control->gameObject() == &o);
  if (!onIt)
    Log::Warning(
        "UI: the centre of \"", o.Path(), "\" is covered by ",
        hit.object ? "\"" + hit.object->Path() + "\"" : std::string("nothing that takes pointers"));
  return true;
}

// `click PATH`: down at the centre, a frame, up, a frame.
CommandResult Click(CommandContext& c) {
  if (c.args.size() != 1) return Fail(c, "click takes one object path");
  GameObject* o = FindObject(c, c.args[0]);
  glm::vec2 p;
  if (!o || !CentreOf(c, *o, &p)) return CommandResult::ScriptError;
  const int id = NextPointerId();
  Input::InjectPointerDown(id, p);
  c.runFrames(1);
  Input::InjectPointerUp(id, p);
  c.runFrames(1);
  return CommandResult::Ok;
}

// `press PATH`: down at the centre and a frame; the pointer stays down until `release PATH`.
CommandResult Press(CommandContext& c) {
  if (c.args.size() != 1) return Fail(c, "press takes one object path");
  if (HeldPointers().count(c.args[0])) return Fail(c, "\"" + c.args[0] + "\" is already pressed");
  GameObject* o = FindObject(c, c.args[0]);
  glm::vec2 p;
  if (!o || !CentreOf(c, *o, &p)) return CommandResult::ScriptError;
  const int id = NextPointerId();
  HeldPointers()[c.args[0]] = Held{id, p};
  Input::InjectPointerDown(id, p);
  c.runFrames(1);
  return CommandResult::Ok;
}

// `release PATH`: up where `press PATH` went down (or where `hold` left it), and a frame.
CommandResult Release(CommandContext& c) {
  if (c.args.size() != 1) return Fail(c, "release takes one object path");
  auto it = HeldPointers().find(c.args[0]);
  if (it == HeldPointers().end())
    return Fail(c, "\"" + c.args[0] + "\" was not pressed (press PATH first)");
  const Held held = it->second;
  HeldPointers().erase(it);
  Input::InjectPointerUp(held.id, held.position);
  c.runFrames(1);
  return CommandResult::Ok;
}

// A finger put down on the centre of the object `PATH DX DY [STEPS]` names and moved, a STEPS-th
// of (DX, DY) a frame (DX right, DY up, in pixels); `verb` names the command in its usage error.
// Leaves the finger down; returns its id and where it ended, or false (the context says why).
bool DownAndMove(CommandContext& c, const char* verb, int* id, glm::vec2* end) {
  glm::vec2 d;
  int steps = kDefaultDragSteps;
  if (c.args.size() < 3 || c.args.size() > 4 || !ParseFloat(c.args[1], &d.x) ||
      !ParseFloat(c.args[2], &d.y) ||
      (c.args.size() == 4 && (!ParseInt(c.args[3], &steps) || steps < 1))) {
    Fail(c, std::string(verb) + " takes an object path, DX and DY in pixels, and optionally STEPS >= 1");
    return false;
  }
  GameObject* o = FindObject(c, c.args[0]);
  glm::vec2 p0;
  if (!o || !CentreOf(c, *o, &p0)) return false;
  *id = NextPointerId();
  Input::InjectPointerDown(*id, p0);
  c.runFrames(1);
  const glm::vec2 move(d.x, -d.y);  // window pixels are +y down
  for (int k = 1; k <= steps; ++k) {
    Input::InjectPointerMove(*id, p0 + move * (float(k) / steps));
    c.runFrames(1);
  }
  *end = p0 + move;
  return true;
}

// `hold PATH DX DY [STEPS]`: as `drag`, but the finger stays down where it moved to (a thumb held
// on a stick) until `release PATH` lifts it there.
CommandResult Hold(CommandContext& c) {
  if (!c.args.empty() && HeldPointers().count(c.args[0]))
    return Fail(c, "\"" + c.args[0] + "\" is already pressed");
  int id = 0;
  glm::vec2 end;
  if (!DownAndMove(c, "hold", &id, &end)) return CommandResult::ScriptError;
  HeldPointers()[c.args[0]] = Held{id, end};
  return CommandResult::Ok;
}

// `drag PATH DX DY [STEPS]`: down at the centre and a frame; STEPS frames that each move the
// pointer by a STEPS-th of (DX, DY); up and a frame.
CommandResult Drag(CommandContext& c) {
  int id = 0;
  glm::vec2 end;
  if (!DownAndMove(c, "drag", &id, &end)) return CommandResult::ScriptError;
  Input::InjectPointerUp(id, end);
  c.runFrames(1);
  return CommandResult::Ok;
}

// `expect interactable PATH true|false`
CommandResult ExpectInteractable(CommandContext& c) {
  if (c.args.size() != 2 || (c.args[1] != "true" && c.args[1] != "false"))
    return Fail(c, "expect interactable takes an object path and true or false");
  GameObject* o = FindObject(c, c.args[0]);
  if (!o) return CommandResult::ScriptError;
  auto* s = o->GetComponent<Selectable>();
  if (!s) return Fail(c, "\"" + c.args[0] + "\" has no button or slider");
  c.expected = c.args[1];
  c.actual = s->interactable ? "true" : "false";
  c.message = "interactable " + c.args[0];
  return c.expected == c.actual ? CommandResult::Ok : CommandResult::CheckFailed;
}

// `expect fill PATH VALUE [TOL]`
CommandResult ExpectFill(CommandContext& c) {
  float want = 0, tol = kDefaultFillTolerance;
  if (c.args.size() < 2 || c.args.size() > 3 || !ParseFloat(c.args[1], &want) ||
      (c.args.size() == 3 && (!ParseFloat(c.args[2], &tol) || tol < 0)))
    return Fail(c, "expect fill takes an object path, a value and optionally a tolerance");
  GameObject* o = FindObject(c, c.args[0]);
  if (!o) return CommandResult::ScriptError;
  auto* img = o->GetComponent<Image>();
  if (!img) return Fail(c, "\"" + c.args[0] + "\" has no image");
  c.expected = c.args[1] + (c.args.size() == 3 ? " +- " + c.args[2] : "");
  c.actual = std::to_string(img->fillAmount);
  c.message = "fill " + c.args[0];
  return std::fabs(img->fillAmount - want) <= tol ? CommandResult::Ok : CommandResult::CheckFailed;
}

// `expect layout ROOT [ROOT...]`: the screen made of these objects (a panel, the HUD and a form's
// controls) holds on this screen: see layout_check.h.
CommandResult ExpectLayout(CommandContext& c) {
  if (c.args.empty()) return Fail(c, "expect layout takes one or more object paths");
  UiSystem* ui = UiSystem::current();
  if (!ui) return Fail(c, "the UI is not running (no UiSystem in this world)");
  std::vector<GameObject*> roots;
  for (const std::string& path : c.args) {
    GameObject* o = FindObject(c, path);
    if (!o) return CommandResult::ScriptError;
    roots.push_back(o);
  }
  ui->Layout();
  for (GameObject* o : roots)
    if (Rect r; !ui->RectOf(*o, &r)) return Fail(c, "\"" + o->Path() + "\" is not shown (inactive, or not under a canvas)");
  const glm::vec2 size = Input::screenSize();
  const Rect screen{0, 0, size.x, size.y};
  const std::string fault = FirstLayoutFault(LayoutItems(*ui, roots), screen, SafeRect(size));
  c.message = "layout at " + std::to_string(int(size.x)) + "x" + std::to_string(int(size.y));
  c.expected = "every control and label inside the safe area, apart, its text inside its box";
  c.actual = fault.empty() ? c.expected : fault;
  return fault.empty() ? CommandResult::Ok : CommandResult::CheckFailed;
}

// `expect centred PATH OTHER [TOL]`: PATH's rect has its centre within TOL pixels (default 1) of
// OTHER's: a mark over the slot drawn for it.
CommandResult ExpectCentred(CommandContext& c) {
  float tol = 1;
  if (c.args.size() < 2 || c.args.size() > 3 || (c.args.size() == 3 && (!ParseFloat(c.args[2], &tol) || tol < 0)))
    return Fail(c, "expect centred takes two object paths and optionally a tolerance in pixels");
  UiSystem* ui = UiSystem::current();
  if (!ui) return Fail(c, "the UI is not running (no UiSystem in this world)");
  ui->Layout();
  Rect r[2];
  for (int k = 0; k < 2; ++k) {
    GameObject* o = FindObject(c, c.args[size_t(k)]);
    if (!o) return CommandResult::ScriptError;
    if (!ui->RectOf(*o, &r[k])) return Fail(c, "\"" + o->Path() + "\" is not shown (inactive, or not under a canvas)");
  }
  auto at = [](glm::vec2 p) { return std::to_string(int(std::lround(p.x))) + "," + std::to_string(int(std::lround(p.y))); };
  c.message = "centred " + c.args[0] + " on " + c.args[1];
  c.expected = at(r[1].center());
  c.actual = at(r[0].center());
  return glm::all(glm::lessThanEqual(glm::abs(r[0].center() - r[1].center()), glm::vec2(tol)))
             ? CommandResult::Ok
             : CommandResult::CheckFailed;
}

const CommandRegistrar kClick("click", "click PATH", Click);
const CommandRegistrar kPress("press", "press PATH", Press);
const CommandRegistrar kRelease("release", "release PATH", Release);
const CommandRegistrar kDrag("drag", "drag PATH DX DY [STEPS]", Drag);
const CommandRegistrar kHold("hold", "hold PATH DX DY [STEPS]", Hold);
const CommandRegistrar kInteractable("interactable", "expect interactable PATH true|false",
                                     ExpectInteractable, true);
const CommandRegistrar kCentred("centred", "expect centred PATH OTHER [TOL]", ExpectCentred, true);
const CommandRegistrar kLayout("layout", "expect layout ROOT [ROOT...]", ExpectLayout, true);
const CommandRegistrar kFill("fill", "expect fill PATH VALUE [TOL]", ExpectFill, true);

}  // namespace
}  // namespace iron::ui
