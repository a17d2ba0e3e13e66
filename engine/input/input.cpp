/*
 * Turns SDL events and injected input into per-frame state that game code polls through the static
 * Input calls. All of it sits in one State behind S(). InputSystem::FrameStart advances the frame
 * number, takes the window's size, polls SDL, applies the injected queue and last works out the
 * named buttons, which depend on the key changes of both. Presses and releases are stored as the
 * number of the frame they happened in; a Down or Up query compares that stamp with the current
 * frame, so edges expire without being cleared.
 */
#include "engine/input/input.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <map>

#include "engine/core/app_focus.h"

namespace iron {
namespace {

// ---- tuning ----------------------------------------------------------------------------------
constexpr glm::ivec2 kDefaultScreen{1280, 720};
constexpr float kPadDeadZone = 0.2f;  // gamepad stick deflection read as rest [0..1]

// Sources that can hold a virtual button.
enum SourceBit : uint32_t { kFromKeys = 1u, kFromPad = 2u, kFromVirtual = 4u };

// ---- keys ------------------------------------------------------------------------------------
struct KeyName {
  // Must be lower case: CompareName folds only the name it is given, not the table entry.
  const char* name;
  SDL_Scancode code;
};

// Sorted by lower-case name (binary search below).
constexpr KeyName kKeys[] = {
    {"0", SDL_SCANCODE_0},
    {"1", SDL_SCANCODE_1},
    {"2", SDL_SCANCODE_2},
    {"3", SDL_SCANCODE_3},
    {"4", SDL_SCANCODE_4},
    {"5", SDL_SCANCODE_5},
    {"6", SDL_SCANCODE_6},
    {"7", SDL_SCANCODE_7},
    {"8", SDL_SCANCODE_8},
    {"9", SDL_SCANCODE_9},
    {"a", SDL_SCANCODE_A},
    {"b", SDL_SCANCODE_B},
    {"backspace", SDL_SCANCODE_BACKSPACE},
    {"c", SDL_SCANCODE_C},
    {"d", SDL_SCANCODE_D},
    {"down", SDL_SCANCODE_DOWN},
    {"e", SDL_SCANCODE_E},
    {"escape", SDL_SCANCODE_ESCAPE},
    {"f", SDL_SCANCODE_F},
    {"f1", SDL_SCANCODE_F1},
    {"f10", SDL_SCANCODE_F10},
    {"f11", SDL_SCANCODE_F11},
    {"f12", SDL_SCANCODE_F12},
    {"f2", SDL_SCANCODE_F2},
    {"f3", SDL_SCANCODE_F3},
    {"f4", SDL_SCANCODE_F4},
    {"f5", SDL_SCANCODE_F5},
    {"f6", SDL_SCANCODE_F6},
    {"f7", SDL_SCANCODE_F7},
    {"f8", SDL_SCANCODE_F8},
    {"f9", SDL_SCANCODE_F9},
    {"g", SDL_SCANCODE_G},
    {"h", SDL_SCANCODE_H},
    {"i", SDL_SCANCODE_I},
    {"j", SDL_SCANCODE_J},
    {"k", SDL_SCANCODE_K},
    {"l", SDL_SCANCODE_L},
    {"left", SDL_SCANCODE_LEFT},
    {"leftalt", SDL_SCANCODE_LALT},
    {"leftctrl", SDL_SCANCODE_LCTRL},
    {"leftshift", SDL_SCANCODE_LSHIFT},
    {"m", SDL_SCANCODE_M},
    {"n", SDL_SCANCODE_N},
    {"o", SDL_SCANCODE_O},
    {"p", SDL_SCANCODE_P},
    {"q", SDL_SCANCODE_Q},
    {"r", SDL_SCANCODE_R},
    {"return", SDL_SCANCODE_RETURN},
    {"right", SDL_SCANCODE_RIGHT},
    {"rightalt", SDL_SCANCODE_RALT},
    {"rightctrl", SDL_SCANCODE_RCTRL},
    {"rightshift", SDL_SCANCODE_RSHIFT},
    {"s", SDL_SCANCODE_S},
    {"space", SDL_SCANCODE_SPACE},
    {"t", SDL_SCANCODE_T},
    {"tab", SDL_SCANCODE_TAB},
    {"u", SDL_SCANCODE_U},
    {"up", SDL_SCANCODE_UP},
    {"v", SDL_SCANCODE_V},
    {"w", SDL_SCANCODE_W},
    {"x", SDL_SCANCODE_X},
    {"y", SDL_SCANCODE_Y},
    {"z", SDL_SCANCODE_Z},
};
constexpr int kKeyCount = static_cast<int>(std::size(kKeys));

// Runs at compile time. The order is by character, not by number, so "f10" to "f12" stand between
// "f1" and "f2". The >= below also rejects a name entered twice.
constexpr bool KeysSorted() {
  for (int i = 1; i < kKeyCount; ++i) {
    const char* a = kKeys[i - 1].name;
    const char* b = kKeys[i].name;
    while (*a && *a == *b) ++a, ++b;
    if (static_cast<unsigned char>(*a) >= static_cast<unsigned char>(*b)) return false;
  }
  return true;
}
static_assert(KeysSorted(), "kKeys must stay sorted by name for the binary search");

// Case-insensitive compare of a name with a lower-case table entry.
int CompareName(std::string_view a, const char* lower) {
  size_t i = 0;
  for (; i < a.size() && lower[i]; ++i) {
    const int c = std::tolower(static_cast<unsigned char>(a[i]));
    if (c != lower[i]) return c < lower[i] ? -1 : 1;
  }
  // The name ran out first: it equals the entry if that ends here too, else it sorts before it.
  // "Left" matches four letters of "leftalt" and gives -1. An empty name gives -1 against every
  // entry, so KeyIndex finds nothing for it.
  if (i == a.size()) return lower[i] ? -1 : 0;
  return 1;
}

// Returns the position in kKeys, which is also the index into State::keys, or -1 for an unknown
// name. Callers must test for -1 before indexing.
int KeyIndex(std::string_view name) {
  int lo = 0, hi = kKeyCount - 1;
  while (lo <= hi) {
    const int mid = (lo + hi) / 2;
    const int c = CompareName(name, kKeys[mid].name);
    if (c == 0) return mid;
    if (c < 0)
      hi = mid - 1;
    else
      lo = mid + 1;
  }
  return -1;
}

int KeyIndexOfScancode(SDL_Scancode code) {
  // The reverse of kKeys, built on the first call, so a key event costs one array read. Scancodes
  // that have no name in kKeys stay at -1 and their events are ignored.
  static const auto table = [] {
    std::array<int16_t, SDL_NUM_SCANCODES> t{};
    t.fill(-1);
    for (int i = 0; i < kKeyCount; ++i) t[kKeys[i].code] = static_cast<int16_t>(i);
    return t;
  }();
  return code >= 0 && code < SDL_NUM_SCANCODES ? table[code] : -1;
}

// Keys that hold the named buttons.
struct ButtonKeys {
  const char* button;
  // Up to two keys can hold a button; nullptr marks an unused slot. The names must exist in kKeys,
  // or UpdateDeviceButtons treats the slot as empty. Button names, unlike key names, are matched
  // with exact case.
  const char* keys[2];
};
constexpr ButtonKeys kButtonKeys[] = {
    {"Jump", {"space", nullptr}},     {"Crouch", {"c", nullptr}},
    {"Fire1", {"leftctrl", nullptr}}, {"Submit", {"return", nullptr}},
    {"Cancel", {"escape", nullptr}},
};

// Gamepad buttons that hold the named buttons.
struct ButtonPad {
  const char* button;
  SDL_GameControllerButton pad;
};
constexpr ButtonPad kButtonPad[] = {
    {"Jump", SDL_CONTROLLER_BUTTON_A},      {"Crouch", SDL_CONTROLLER_BUTTON_B},
    {"Fire1", SDL_CONTROLLER_BUTTON_X},     {"Submit", SDL_CONTROLLER_BUTTON_START},
    {"Cancel", SDL_CONTROLLER_BUTTON_BACK},
};

// ---- state -----------------------------------------------------------------------------------
struct Edge {
  // Kept apart from the stamps because a key can go down and up in one frame: `held` is then false
  // while both stamps carry that frame.
  bool held = false;
  uint64_t downFrame = 0;  // 0: never
  uint64_t upFrame = 0;
};

// A named button. `sources` is a mask of SourceBit values and the button is held while it is not
// zero; the stamps mark the changes from and to zero, not those of each source.
struct ButtonRec {
  uint32_t sources = 0;
  uint64_t downFrame = 0;
  uint64_t upFrame = 0;
};

// One queued input, kept until ApplyInjected runs in the next FrameStart.
struct Injected {
  enum Kind { PointerDown, PointerMove, PointerUp, Key } kind;
  int id;  // pointer id or key index
  glm::vec2 position;
  // Read only for Key; for pointers the kind already tells the direction.
  bool down;
};

struct State {
  uint64_t frame = 0;
  std::array<Edge, kKeyCount> keys{};
  // The transparent comparator std::less<> lets find() take a string_view without building a
  // std::string for each query.
  std::map<std::string, ButtonRec, std::less<>> buttons;
  std::map<std::string, float, std::less<>> virtualAxes;
  glm::vec2 padStick{0};
  // Kept apart from padStick so that gamepad events and a loss of focus do not overwrite it.
  glm::vec2 scriptedStick{0};
  std::array<bool, SDL_CONTROLLER_BUTTON_MAX> padButtons{};
  std::vector<PointerEvent> events;
  // A released pointer stays here, with `down` false, until the next BeginFrame, so the frame of
  // its release can still read it.
  std::vector<PointerState> pointers;
  std::vector<Injected> injected;
  std::vector<std::pair<SDL_FingerID, int>> fingers;  // SDL finger -> pointer id
  std::array<Edge, 3> mouse{};
  glm::vec2 mousePosition{0};
  glm::ivec2 screen = kDefaultScreen;
  glm::vec2 mouseToPixels{1, 1};  // window coordinates -> drawable pixels
  bool quit = false;
  bool focused = true;  // false from a loss of focus until the window has it again
  Event<glm::ivec2> resized;
};

// Created on first use, so it is ready even when other static initialisers call Input.
State& S() {
  static State s;
  return s;
}

// Stamp 0 means "never". The frame number is 0 until the first FrameStart, so without the first
// test every untouched key would read as just pressed then.
bool IsNow(uint64_t stamp) {
  return stamp != 0 && stamp == S().frame;
}

void SetEdge(Edge& e, bool down) {
  // A held key sends repeated key-down events. Leaving here keeps them from stamping a new press
  // each time.
  if (e.held == down) return;
  e.held = down;
  (down ? e.downFrame : e.upFrame) = S().frame;
}

// Adds or removes one source of a button and stamps only the first press and the last release.
// With the key held the mask is 1; the gamepad joining makes it 3 with no new press; the key let
// go leaves 2 with no release; the gamepad let go gives 0 and stamps upFrame.
void SetSource(std::string_view button, uint32_t bit, bool on) {
  State& s = S();
  auto it = s.buttons.find(button);
  if (it == s.buttons.end()) {
    // Releasing a button nobody has pressed must not create an entry: UpdateDeviceButtons makes
    // such calls every frame.
    if (!on) return;
    it = s.buttons.emplace(std::string(button), ButtonRec{}).first;
  }
  ButtonRec& b = it->second;
  const uint32_t before = b.sources;
  b.sources = on ? (b.sources | bit) : (b.sources & ~bit);
  if (before == 0 && b.sources != 0) b.downFrame = s.frame;
  if (before != 0 && b.sources == 0) b.upFrame = s.frame;
}

float Clamp1(float v) {
  return std::clamp(v, -1.0f, 1.0f);
}

// The keys by index (KeyIndex of their names, looked up once by the caller).
float KeyAxis(int negA, int negB, int posA, int posB) {
  const auto& k = S().keys;
  // Two keys of one direction count once, and opposite directions held together cancel to 0. The
  // indices are used unchecked, so none may be -1.
  const bool neg = k[negA].held || k[negB].held;
  const bool pos = k[posA].held || k[posB].held;
  return float(pos) - float(neg);
}

float Strongest(float a, float b) {
  // On equal magnitude the first argument wins: Strongest(1, -1) is 1. The order in which callers
  // pass their sources is therefore their priority.
  return std::fabs(b) > std::fabs(a) ? b : a;
}

// ---- pointers --------------------------------------------------------------------------------
PointerState* FindPointer(int id) {
  // Only pointers that are still down match. An id pressed again in the frame of its release thus
  // gets a second entry instead of reviving the released one.
  for (auto& p : S().pointers)
    if (p.id == id && p.down) return &p;
  return nullptr;
}

// The one place where pointers change, shared by the mouse, fingers, injected input and loss of
// focus. An event is recorded only if it changed something: a move or release of a pointer that is
// not down is dropped, so a hovering mouse yields no pointer events.
void ApplyPointer(PointerEventType type, int id, glm::vec2 pos) {
  State& s = S();
  PointerState* p = FindPointer(id);
  switch (type) {
    case PointerEventType::Down:
      if (p) return ApplyPointer(PointerEventType::Move, id, pos);  // a repeated down moves it
      s.pointers.push_back(PointerState{id, pos, pos, glm::vec2(0), true, true, false});
      break;
    case PointerEventType::Move:
      if (!p || p->position == pos) return;
      // Added up, since several moves can arrive in a frame: x going 10, 14, 19 gives a delta of
      // 9.
      p->delta += pos - p->position;
      p->position = pos;
      break;
    case PointerEventType::Up:
    case PointerEventType::Cancel:
      if (!p) return;
      // The last step up to the release point counts in the delta, though no Move event is
      // recorded for it.
      p->delta += pos - p->position;
      p->position = pos;
      p->down = false;
      p->releasedThisFrame = true;
      break;
  }
  s.events.push_back(PointerEvent{type, id, pos});
}

// Maps SDL's finger id to a small pointer id. Only a finger-down passes `create`; for other events
// an unknown finger gives -1 and is skipped, such as one still touching after ReleaseAll emptied
// the list.
int PointerIdOfFinger(SDL_FingerID finger, bool create) {
  auto& f = S().fingers;
  for (auto& [sdl, id] : f)
    if (sdl == finger) return id;
  if (!create) return -1;
  // With ids 1 and 3 taken the new finger gets 2. Counting starts at 1 because 0 is the mouse.
  int id = 1;  // the smallest free id, so ids stay small
  while (std::any_of(f.begin(), f.end(), [&](auto& e) { return e.second == id; })) ++id;
  f.emplace_back(finger, id);
  return id;
}

void ForgetFinger(SDL_FingerID finger) {
  std::erase_if(S().fingers, [&](auto& e) { return e.first == finger; });
}

// Lets go of everything held: the window lost focus, so no key-up or finger-up will come.
void ReleaseAll() {
  State& s = S();
  for (auto& k : s.keys) SetEdge(k, false);
  for (auto& m : s.mouse) SetEdge(m, false);
  // Ids and positions are copied first, so the loop over the pointers is finished before
  // ApplyPointer changes them. Cancelling at the current position adds no movement.
  std::vector<std::pair<int, glm::vec2>> held;
  for (auto& p : s.pointers)
    if (p.down) held.emplace_back(p.id, p.position);
  for (auto& [id, pos] : held) ApplyPointer(PointerEventType::Cancel, id, pos);
  // Only after the cancels: a finger still on the glass must come down anew to be a pointer again.
  s.fingers.clear();
  s.padButtons.fill(false);
  s.padStick = glm::vec2(0);
}

// ---- SDL -------------------------------------------------------------------------------------
SDL_Window* MainWindow() {
  // Takes the window of the current OpenGL context if there is one, then the one with keyboard
  // focus, then the one under the mouse. The result can be null.
  if (SDL_Window* w = SDL_GL_GetCurrentWindow()) return w;
  if (SDL_Window* w = SDL_GetKeyboardFocus()) return w;
  return SDL_GetMouseFocus();
}

// FrameStart calls this before polling, because events are scaled by these values: the mouse by
// mouseToPixels, fingers by `screen`. It runs every frame, so with a window found its own size
// replaces one given to SetScreenSize.
void RefreshWindowSize() {
  SDL_Window* w = MainWindow();
  if (!w) return;
  int ww = 0, wh = 0, pw = 0, ph = 0;
  SDL_GetWindowSize(w, &ww, &wh);
  SDL_GetWindowSizeInPixels(w, &pw, &ph);
  // With no usable size the last good one stays, so `screen` never becomes zero here.
  if (pw <= 0 || ph <= 0) return;
  State& s = S();
  // SDL gives mouse positions in window coordinates, which differ from pixels on high-density
  // displays: a window 1280 wide with 2560 pixels has a factor of 2.
  s.mouseToPixels = glm::vec2(ww > 0 ? float(pw) / ww : 1.0f, wh > 0 ? float(ph) / wh : 1.0f);
  if (glm::ivec2(pw, ph) != s.screen) {
    // Stored before raising, so a listener that calls screenSize() gets the new size.
    s.screen = {pw, ph};
    s.resized.Raise(s.screen);
  }
}

float PadAxis(Sint16 raw) {
  // Raw values run from -32768 to 32767, so the lowest gives slightly less than -1 and needs the
  // clamp. The rest is not rescaled after the dead zone: 6553 reads as 0, 6554 as about 0.2.
  const float v = raw / 32767.0f;
  return std::fabs(v) < kPadDeadZone ? 0.0f : Clamp1(v);
}

void HandleSdlEvent(const SDL_Event& e) {
  State& s = S();
  switch (e.type) {
    case SDL_QUIT:
      s.quit = true;
      break;
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_CLOSE) s.quit = true;
      // Focus lost, minimised and hidden often come together: one loss, not three.
      if ((e.window.event == SDL_WINDOWEVENT_FOCUS_LOST || e.window.event == SDL_WINDOWEVENT_MINIMIZED ||
           e.window.event == SDL_WINDOWEVENT_HIDDEN) && s.focused) {
        // Cleared before the call and set again only by a focus gain, so the other events of the
        // same loss find it false.
        s.focused = false;
        Input::LoseFocus();
      }
      if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) s.focused = true;
      if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) RefreshWindowSize();
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      // Scancodes name the physical key, so "w" is the same place on the keyboard in every layout.
      if (int k = KeyIndexOfScancode(e.key.keysym.scancode); k >= 0)
        SetEdge(s.keys[k], e.type == SDL_KEYDOWN);
      break;
    case SDL_MOUSEMOTION:
      if (e.motion.which == SDL_TOUCH_MOUSEID) break;  // SDL's copy of a finger
      s.mousePosition = glm::vec2(e.motion.x, e.motion.y) * s.mouseToPixels;
      ApplyPointer(PointerEventType::Move, 0, s.mousePosition);
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      if (e.button.which == SDL_TOUCH_MOUSEID) break;
      const int b = e.button.button == SDL_BUTTON_LEFT     ? 0
                    : e.button.button == SDL_BUTTON_RIGHT  ? 1
                    : e.button.button == SDL_BUTTON_MIDDLE ? 2
                                                           : -1;
      if (b < 0) break;
      const bool down = e.type == SDL_MOUSEBUTTONDOWN;
      s.mousePosition = glm::vec2(e.button.x, e.button.y) * s.mouseToPixels;
      // All three buttons get edges, but only the left one also drives pointer 0.
      SetEdge(s.mouse[b], down);
      if (b == 0)
        ApplyPointer(down ? PointerEventType::Down : PointerEventType::Up, 0, s.mousePosition);
      break;
    }
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
      if (e.tfinger.touchId == SDL_MOUSE_TOUCHID) break;  // SDL's copy of the mouse
      // SDL gives finger positions as fractions of the window: x 0.5 on a screen 1280 wide is
      // pixel 640.
      const glm::vec2 pos = glm::vec2(e.tfinger.x, e.tfinger.y) * glm::vec2(s.screen);
      const int id = PointerIdOfFinger(e.tfinger.fingerId, e.type == SDL_FINGERDOWN);
      if (id < 0) break;
      if (e.type == SDL_FINGERDOWN)
        ApplyPointer(PointerEventType::Down, id, pos);
      else if (e.type == SDL_FINGERMOTION)
        ApplyPointer(PointerEventType::Move, id, pos);
      else {
        ApplyPointer(PointerEventType::Up, id, pos);
        // Forgotten only after the Up, which needed the id; the next finger may then take that id.
        ForgetFinger(e.tfinger.fingerId);
      }
      break;
    }
    case SDL_CONTROLLERDEVICEADDED:
      // SDL sends axis and button events only for controllers that have been opened.
      SDL_GameControllerOpen(e.cdevice.which);
      break;
    case SDL_CONTROLLERAXISMOTION:
      if (e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX) s.padStick.x = PadAxis(e.caxis.value);
      if (e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY)
        s.padStick.y = -PadAxis(e.caxis.value);  // SDL: +y down
      break;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
      // The event carries a plain byte, so it is checked against the array before indexing.
      if (e.cbutton.button < s.padButtons.size())
        s.padButtons[e.cbutton.button] = e.type == SDL_CONTROLLERBUTTONDOWN;
      break;
    default:
      break;
  }
}

// ---- frame -----------------------------------------------------------------------------------
void BeginFrame() {
  State& s = S();
  // First of all, so every change that follows is stamped with the new frame.
  ++s.frame;
  s.events.clear();
  // Drops the pointers released last frame. Those left are all down, which is why the loop below
  // has no releasedThisFrame to clear.
  std::erase_if(s.pointers, [](const PointerState& p) { return !p.down; });
  for (auto& p : s.pointers) {
    p.delta = glm::vec2(0);
    p.pressedThisFrame = false;
  }
}

void ApplyInjected() {
  State& s = S();
  auto queue = std::move(s.injected);
  // A moved-from vector is valid but its contents are not specified; clearing makes sure no event
  // is applied twice.
  s.injected.clear();
  for (const Injected& in : queue) {
    switch (in.kind) {
      case Injected::PointerDown:
        ApplyPointer(PointerEventType::Down, in.id, in.position);
        break;
      case Injected::PointerMove:
        ApplyPointer(PointerEventType::Move, in.id, in.position);
        break;
      case Injected::PointerUp:
        ApplyPointer(PointerEventType::Up, in.id, in.position);
        break;
      case Injected::Key:
        // The index needs no check here, because InjectKey refuses unknown names before queueing.
        SetEdge(s.keys[in.id], in.down);
        break;
    }
  }
}

// Device-held buttons follow the keys and the gamepad of this frame.
void UpdateDeviceButtons() {
  State& s = S();
  // The keys' indices, looked up once: -1 where a button has fewer keys.
  static const auto indices = [] {
    std::array<std::array<int, 2>, std::size(kButtonKeys)> out{};
    for (size_t i = 0; i < std::size(kButtonKeys); ++i)
      for (size_t j = 0; j < 2; ++j)
        out[i][j] = kButtonKeys[i].keys[j] ? KeyIndex(kButtonKeys[i].keys[j]) : -1;
    return out;
  }();
  for (size_t i = 0; i < std::size(kButtonKeys); ++i) {
    const ButtonKeys& b = kButtonKeys[i];
    bool held = false, tapped = false;
    for (const int k : indices[i]) {
      if (k < 0) continue;
      const Edge& key = s.keys[k];
      held = held || key.held;
      // Catches a key whose press and release both came in this frame, which `held` alone would
      // miss.
      tapped = tapped || IsNow(key.downFrame);
    }
    // Setting the source here and clearing it on the next line stamps both edges, so GetButtonDown
    // and GetButtonUp are both true this frame if no other source holds the button.
    if (tapped && !held) SetSource(b.button, kFromKeys, true);  // down and up within this frame
    SetSource(b.button, kFromKeys, held);
  }
  for (const ButtonPad& b : kButtonPad) SetSource(b.button, kFromPad, s.padButtons[b.pad]);
}

bool gControllerSubsystemOurs = false;
// Frames the window's input has been read in since the input system started; the gamepads are
// looked for from the second on (starting SDL's controller support reads its database of pads,
// a few ms that the program's first drawn frame does not wait for: a pad already plugged in is
// announced as soon as it starts). Tried once: a machine without the support is not asked again.
int gWindowFramesRead = 0;

}  // namespace

// ---- Input -----------------------------------------------------------------------------------

glm::vec2 Input::GetDeviceStick() {
  const State& s = S();
  static const int a = KeyIndex("a"), left = KeyIndex("left"), d = KeyIndex("d"),
                   right = KeyIndex("right"), sKey = KeyIndex("s"), down = KeyIndex("down"),
                   w = KeyIndex("w"), up = KeyIndex("up");
  const glm::vec2 keys(KeyAxis(a, left, d, right), KeyAxis(sKey, down, w, up));
  glm::vec2 v;
  for (int i = 0; i < 2; ++i)
    v[i] = Clamp1(Strongest(Strongest(keys[i], s.padStick[i]), s.scriptedStick[i]));
  return v;
}

float Input::GetAxis(std::string_view name) {
  const State& s = S();
  float v = 0;
  if (name == "Horizontal")
    v = GetDeviceStick().x;
  else if (name == "Vertical")
    v = GetDeviceStick().y;
  // Compared with the device value, not added to it: device 0.4 and virtual -0.7 give -0.7. A name
  // other than the two above has only its virtual value, or 0 if none was written.
  if (auto it = s.virtualAxes.find(name); it != s.virtualAxes.end()) v = Strongest(v, it->second);
  return Clamp1(v);
}

// Looks the name up without adding it, so asking for an unknown button leaves the map as it was.
bool Input::GetButton(std::string_view name) {
  auto it = S().buttons.find(name);
  return it != S().buttons.end() && it->second.sources != 0;
}
bool Input::GetButtonDown(std::string_view name) {
  auto it = S().buttons.find(name);
  return it != S().buttons.end() && IsNow(it->second.downFrame);
}
bool Input::GetButtonUp(std::string_view name) {
  auto it = S().buttons.find(name);
  return it != S().buttons.end() && IsNow(it->second.upFrame);
}

void Input::SetVirtualAxis(std::string_view name, float value) {
  auto& axes = S().virtualAxes;
  auto it = axes.find(name);
  if (it == axes.end()) it = axes.emplace(std::string(name), 0.0f).first;
  it->second = Clamp1(value);
}
// Takes effect at once, not through the injected queue. The press is stamped with the current
// frame, so GetButtonDown sees it until the next FrameStart and code that asked earlier in the
// frame misses it.
void Input::SetVirtualButton(std::string_view name, bool down) {
  SetSource(name, kFromVirtual, down);
}
void Input::SetStick(glm::vec2 value) {
  S().scriptedStick = glm::clamp(value, glm::vec2(-1), glm::vec2(1));
}

bool Input::GetKey(std::string_view name) {
  const int k = KeyIndex(name);
  return k >= 0 && S().keys[k].held;
}
bool Input::GetKeyDown(std::string_view name) {
  const int k = KeyIndex(name);
  return k >= 0 && IsNow(S().keys[k].downFrame);
}
bool Input::GetKeyUp(std::string_view name) {
  const int k = KeyIndex(name);
  return k >= 0 && IsNow(S().keys[k].upFrame);
}
bool Input::IsKeyName(std::string_view name) {
  return KeyIndex(name) >= 0;
}

// A reference to the live list, which the next FrameStart empties; copy what must last longer.
const std::vector<PointerEvent>& Input::pointerEvents() {
  return S().events;
}
const std::vector<PointerState>& Input::pointers() {
  return S().pointers;
}
glm::vec2 Input::mousePosition() {
  return S().mousePosition;
}
bool Input::GetMouseButton(int b) {
  return b >= 0 && b < 3 && S().mouse[b].held;
}
bool Input::GetMouseButtonDown(int b) {
  return b >= 0 && b < 3 && IsNow(S().mouse[b].downFrame);
}
bool Input::GetMouseButtonUp(int b) {
  return b >= 0 && b < 3 && IsNow(S().mouse[b].upFrame);
}

glm::ivec2 Input::screenSize() {
  return S().screen;
}
void Input::SetScreenSize(glm::ivec2 size) {
  // Raises each side to at least 1: (0, 600) becomes (1, 600).
  size = glm::max(size, glm::ivec2(1));
  State& s = S();
  if (size == s.screen) return;
  s.screen = size;
  s.resized.Raise(size);
}
Event<glm::ivec2>& Input::ScreenResized() {
  return S().resized;
}

bool Input::quitRequested() {
  return S().quit;
}
void Input::RequestQuit() {
  // The flag stays set until Reset clears it.
  S().quit = true;
}

void Input::LoseFocus() {
  // Released before the event is raised, so listeners find keys, mouse and pointers already let
  // go. Named buttons held by a key or the gamepad follow in UpdateDeviceButtons, which for a
  // window event comes later in the same FrameStart.
  ReleaseAll();
  AppFocus::Lost.Raise();
}

void Input::InjectPointerDown(int id, glm::vec2 p) {
  S().injected.push_back({Injected::PointerDown, id, p, true});
}
void Input::InjectPointerMove(int id, glm::vec2 p) {
  S().injected.push_back({Injected::PointerMove, id, p, true});
}
void Input::InjectPointerUp(int id, glm::vec2 p) {
  S().injected.push_back({Injected::PointerUp, id, p, false});
}
bool Input::InjectKey(std::string_view name, bool down) {
  // Resolved now rather than when applied, so the caller learns of an unknown name at once and
  // nothing is queued for it.
  const int k = KeyIndex(name);
  if (k < 0) return false;
  S().injected.push_back({Injected::Key, k, glm::vec2(0), down});
  return true;
}

uint64_t Input::frame() {
  return S().frame;
}

void Input::Reset() {
  State& s = S();
  // Counting starts again, so the key, button and mouse stamps must be cleared with it: an old
  // press stamped 5 would otherwise read as new when frame 5 comes round.
  s.frame = 0;
  s.keys = {};
  s.buttons.clear();
  s.virtualAxes.clear();
  s.padStick = s.scriptedStick = glm::vec2(0);
  s.padButtons.fill(false);
  s.events.clear();
  s.pointers.clear();
  s.injected.clear();
  s.fingers.clear();
  s.mouse = {};
  s.mousePosition = glm::vec2(0);
  // Assigned directly, so ScreenResized is not raised; its listeners stay subscribed.
  s.screen = kDefaultScreen;
  s.mouseToPixels = glm::vec2(1);
  s.quit = false;
}

// ---- InputSystem -----------------------------------------------------------------------------

InputSystem::InputSystem() = default;

InputSystem::~InputSystem() {
  // Shuts down controller support only if FrameStart started it and SDL still has it running, so a
  // subsystem started elsewhere is left alone.
  if (gControllerSubsystemOurs && SDL_WasInit(SDL_INIT_GAMECONTROLLER))
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  gControllerSubsystemOurs = false;
  // Lets a later InputSystem look for gamepads again.
  gWindowFramesRead = 0;
}

// The frame's input, in stages: forget last frame's edges, read the window's events, apply the
// injected ones after them, then let the device buttons follow the keys and the gamepad.
void InputSystem::FrameStart() {
  BeginFrame();
  if (SDL_WasInit(SDL_INIT_VIDEO)) {
    // The count goes 1, 2 and stops there, so the body can run only in the second frame with
    // video. If controller support is already running it is not started again and stays marked as
    // not ours.
    if (gWindowFramesRead < 2 && ++gWindowFramesRead == 2 && !SDL_WasInit(SDL_INIT_GAMECONTROLLER)) {
      gControllerSubsystemOurs = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
    }
    RefreshWindowSize();
    SDL_Event e;
    while (SDL_PollEvent(&e)) HandleSdlEvent(e);
  }
  // Outside the window check, so injected input also works in headless runs.
  ApplyInjected();
  // Must come last: it reads the key edges and gamepad state that the steps above have just set.
  UpdateDeviceButtons();
}

}  // namespace iron
